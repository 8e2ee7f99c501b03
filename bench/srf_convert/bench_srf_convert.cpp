// Writes IGES files of trimmed and bounded surfaces (rational B-spline
// surfaces trimmed by 144/142 in model space and bounded by 143/141 in
// parameter space, bounded planes, surfaces of revolution trimmed by their
// model-space edges), converts each the whole way (igs_convert_file) in a
// child process, and prints the speed and the child's peak memory.
//
//   bench_srf_convert [megabytes...] [-d folder] [-k]   (default 25, 50, 100 MB;
//   -k keeps the files of the last size)
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../common_igs/convert_run.h"

namespace {

constexpr double PI = 3.141592653589793;

// The file under way, entities added from their values.
struct Out {
    igsbench::IgesFile file;
    // Adds an entity; its directory number.
    long add(int type, const std::vector<double>& v, int form = 0, long status = 0, long matrix = 0)
    {
        std::string s = std::to_string(type);
        char b[40];
        for (double x : v) {
            std::snprintf(b, sizeof b, ",%.12g", x);
            s += b;
        }
        s += ";";
        return file.add(type, s, form, status, matrix);
    }
    long line(double x0, double y0, double z0, double x1, double y1, double z1, long status = 10000)
    {
        return add(110, {x0, y0, z0, x1, y1, z1}, 0, status);
    }
    // A loop of four lines as a composite.
    long loop(const double c[4][3], long status = 10000)
    {
        std::vector<double> m = {4};
        for (int k = 0; k < 4; ++k) {
            const double* a = c[k];
            const double* e = c[(k + 1) % 4];
            m.push_back(double(line(a[0], a[1], a[2], e[0], e[1], e[2], status)));
        }
        return add(102, m, 0, status);
    }
};

// A clamped rational cubic 8 x 8 over [0, 70]^2, flat at height h (weights
// vary, so it is resampled), trimmed by a 144 whose 142 has both curves.
void trimmed_128(Out& o, double x, double y, double h, long k)
{
    std::vector<double> v = {7, 7, 3, 3, 0, 0, 0, 0, 0};
    const double knots[12] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5};
    for (int d = 0; d < 2; ++d) v.insert(v.end(), knots, knots + 12);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) v.push_back(1.0 + 0.15 * std::sin(i + 2 * j + k));
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) v.insert(v.end(), {x + 10.0 * i, y + 10.0 * j, h});
    v.insert(v.end(), {0, 5, 0, 5});
    const long s = o.add(128, v, 0, 10000);
    // The same square in the parameters (x 14 in model space).
    const double p[4][3] = {{0.5, 0.5, 0}, {4.5, 0.5, 0}, {4.5, 4, 0}, {0.5, 4, 0}};
    double m[4][3];
    for (int c = 0; c < 4; ++c) m[c][0] = x + 14 * p[c][0], m[c][1] = y + 14 * p[c][1], m[c][2] = h;
    const long b = o.loop(p, 50000), c = o.loop(m);
    const long on = o.add(142, {0, double(s), double(b), double(c), 2});
    o.add(144, {double(s), 1, 0, double(on)});
}

// A uniform bicubic 9 x 9 hill, kept as it is, bounded by a 143 of one 141
// in parameter space with a hole.
void bounded_128(Out& o, double x, double y)
{
    std::vector<double> v = {8, 8, 3, 3, 0, 0, 1, 0, 0};
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i <= 12; ++i) v.push_back(i - 3.0);
    for (int k = 0; k < 81; ++k) v.push_back(1);
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i) v.insert(v.end(), {x + 8.0 * i, y + 8.0 * j, 6 * std::sin(0.4 * i) * std::cos(0.3 * j)});
    v.insert(v.end(), {0, 6, 0, 6});
    const long s = o.add(128, v, 0, 10000);
    const double outer[4][3] = {{0.3, 0.3, 0}, {5.7, 0.3, 0}, {5.7, 5.7, 0}, {0.3, 5.7, 0}};
    const double hole[4][3] = {{2, 2, 0}, {2, 4, 0}, {4, 4, 0}, {4, 2, 0}};
    const long a = o.loop(outer, 50000), b = o.loop(hole, 50000);
    const long ba = o.add(141, {0, 1, double(s), 1, 0, 1, 1, double(a)});
    const long bb = o.add(141, {0, 1, double(s), 1, 0, 1, 1, double(b)});
    o.add(143, {0, double(s), 2, double(ba), double(bb)});
}

// A plane bounded by a closed path of copious data.
void bounded_plane(Out& o, double x, double y)
{
    std::vector<double> v = {2, 9};
    for (int k = 0; k <= 8; ++k) {
        const double a = 2 * PI * k / 8;
        v.insert(v.end(), {x + 20 * std::cos(a), y + 20 * std::sin(a), 3});
    }
    const long b = o.add(106, v, 12, 10000);
    o.add(108, {0, 0, 1, 3, double(b), 0, 0, 0, 0}, 1);
}

// A half cylinder of revolution trimmed by its edges in model space.
void revolution(Out& o, double x, double y)
{
    const double r = 10, L = 40;
    const long axis = o.line(x, y, 0, x + 1, y, 0, 10000);
    const long gen = o.line(x, y + r, 0, x + L, y + r, 0, 10000);
    const long s = o.add(120, {double(axis), double(gen), 0, 2 * PI}, 0, 10000);
    // Edges: the arc at x, the line along the bottom, the arc at x + L and
    // the line back along the top, all on the half z >= 0 (the arcs in the
    // planes x = const by their matrices).
    const long m0 = o.add(124, {0, 0, 1, x, 1, 0, 0, y, 0, 1, 0, 0});
    const long m1 = o.add(124, {0, 0, 1, x + L, 1, 0, 0, y, 0, -1, 0, 0});
    std::vector<long> c;
    c.push_back(o.add(100, {0, 0, 0, r, 0, -r, 0}, 0, 10000, m0));
    c.push_back(o.line(x, y - r, 0, x + L, y - r, 0));
    c.push_back(o.add(100, {0, 0, 0, -r, 0, r, 0}, 0, 10000, m1));
    c.push_back(o.line(x + L, y + r, 0, x, y + r, 0));
    std::vector<double> m = {4};
    for (long e : c) m.push_back(double(e));
    const long comp = o.add(102, m, 0, 10000);
    const long on = o.add(142, {0, double(s), 0, double(comp), 2});
    o.add(144, {double(s), 1, 0, double(on)});
}

long generate(const std::string& path, double megabytes)
{
    Out o;
    if (!o.file.open(path, "Benchmark file of trimmed and bounded surfaces.")) return -1;
    const long target = static_cast<long>(megabytes * 1e6);
    for (long k = 0; o.file.bytes() < target; ++k) {
        const double x = 100.0 * static_cast<double>(k % 97), y = 100.0 * static_cast<double>(k / 97 % 89);
        switch (k % 4) {
        case 0: trimmed_128(o, x, y, static_cast<double>(k % 7), k); break;
        case 1: bounded_128(o, x, y); break;
        case 2: bounded_plane(o, x, y); break;
        default: revolution(o, x, y); break;
        }
    }
    return o.file.close() ? o.file.entities() : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    return igsbench::convert_benchmark(argc, argv, "bench_srf_convert", {25.0, 50.0, 100.0}, generate);
}
