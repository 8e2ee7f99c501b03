// Writes IGES files of trimmed and bounded surfaces (rational B-spline
// surfaces trimmed by 144/142 in model space and bounded by 143/141 in
// parameter space, bounded planes, surfaces of revolution trimmed by their
// model-space edges), converts each the whole way (igs_convert_file) in a
// child process, and prints the speed and the child's peak memory.
//
//   bench_srf_convert [megabytes...] [-d folder] [-k]   (default 25, 50, 100 MB;
//   -k keeps the files of the last size)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "igesimport/convert/cnv_install.h"
#include "igesimport/iges/igs_driver.h"

namespace {

constexpr double PI = 3.141592653589793;

class Writer {
public:
    explicit Writer(std::FILE* f) : f_(f) {}
    void record(const std::string& data, char letter, long seq)
    {
        std::fprintf(f_, "%-72.72s%c%7ld\n", data.c_str(), letter, seq);
    }
    void directory(int type, long pointer, int lines, int form, long status, long matrix, long de)
    {
        char a[128], b[128];
        std::snprintf(a, sizeof a, "%8d%8ld%8d%8d%8d%8d%8ld%8d%08ld", type, pointer, 0, 1, 1, 0, matrix, 0, status);
        std::snprintf(b, sizeof b, "%8d%8d%8d%8d%8d%8s%8s%8s%8d", type, 0, 0, lines, form, "", "", "", 0);
        record(a, 'D', de);
        record(b, 'D', de + 1);
    }

private:
    std::FILE* f_;
};

std::vector<std::string> cut(const std::string& text)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t n = text.size() - pos;
        if (n > 64) n = text.find_last_of(",;", pos + 63) + 1 - pos;
        out.push_back(text.substr(pos, n));
        pos += n;
    }
    return out;
}

// The file under way: directory records to one stream, parameter records
// to another appended behind it.
struct Out {
    Writer d, p;
    long de = 1, pseq = 1, entities = 0, bytes = 0;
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
        const std::vector<std::string> lines = cut(s);
        d.directory(type, pseq, static_cast<int>(lines.size()), form, status, matrix, de);
        for (const std::string& l : lines) {
            char r[128];
            std::snprintf(r, sizeof r, "%-64.64s%8ld", l.c_str(), de);
            p.record(r, 'P', pseq++);
        }
        bytes += 81L * (2 + static_cast<long>(lines.size()));
        ++entities;
        de += 2;
        return de - 2;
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
    std::FILE* f = std::fopen(path.c_str(), "w");
    const std::string ptmp = path + ".p";
    std::FILE* pf = std::fopen(ptmp.c_str(), "w");
    if (!f || !pf) return -1;
    Out o{Writer(f), Writer(pf)};
    o.d.record("Benchmark file of trimmed and bounded surfaces.", 'S', 1);
    o.d.record("1H,,1H;,5HBENCH,9Hbench.igs,5HBENCH,3H1.0,32,38,6,308,15,5HBENCH,1.,2,2HMM,1,", 'G', 1);
    o.d.record("1.,15H20240101.000000,1.E-6,1000.,6HAUTHOR,3HORG,11,0;", 'G', 2);
    const long target = static_cast<long>(megabytes * 1e6);
    for (long k = 0; o.bytes < target; ++k) {
        const double x = 100.0 * static_cast<double>(k % 97), y = 100.0 * static_cast<double>(k / 97 % 89);
        switch (k % 4) {
        case 0: trimmed_128(o, x, y, static_cast<double>(k % 7), k); break;
        case 1: bounded_128(o, x, y); break;
        case 2: bounded_plane(o, x, y); break;
        default: revolution(o, x, y); break;
        }
    }
    std::fclose(pf);
    pf = std::fopen(ptmp.c_str(), "r");
    std::vector<char> buf(1 << 20);
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pf)) > 0) std::fwrite(buf.data(), 1, n, f);
    std::fclose(pf);
    std::remove(ptmp.c_str());
    char t[128];
    std::snprintf(t, sizeof t, "S%7dG%7dD%7ldP%7ld", 1, 2, o.de - 1, o.pseq - 1);
    o.d.record(t, 'T', 1);
    std::fclose(f);
    return o.entities;
}

// One conversion in a child: its seconds, peak memory (kB) and processor
// seconds through a pipe; the result of the conversion as its exit code.
bool convert_in_child(const std::string& in, const std::string& out, double* secs, long* peak_kb, double* cpu,
                      int* result)
{
    int fd[2];
    if (pipe(fd) != 0) return false;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        close(fd[0]);
        if (!std::freopen("/dev/null", "w", stdout)) _exit(99);
        igs_convert_install();
        import_options = ImportOptions{0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1.0};
        const auto t0 = std::chrono::steady_clock::now();
        const int r = igs_convert_file(in.c_str(), out.c_str());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        rusage u;
        getrusage(RUSAGE_SELF, &u);
        const long peak = u.ru_maxrss;
        const double c = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
        if (write(fd[1], &s, sizeof s) != sizeof s || write(fd[1], &peak, sizeof peak) != sizeof peak ||
            write(fd[1], &c, sizeof c) != sizeof c)
            _exit(98);
        _exit(r);
    }
    close(fd[1]);
    const bool got = read(fd[0], secs, sizeof *secs) == sizeof *secs &&
                     read(fd[0], peak_kb, sizeof *peak_kb) == sizeof *peak_kb && read(fd[0], cpu, sizeof *cpu) == sizeof *cpu;
    close(fd[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    *result = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return got;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<double> sizes;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp ? tmp : "/tmp";
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-d") == 0 && i + 1 < argc)
            dir = argv[++i];
        else if (std::strcmp(argv[i], "-k") == 0)
            keep = true;
        else
            sizes.push_back(std::atof(argv[i]));
    }
    if (sizes.empty()) sizes = {25.0, 50.0, 100.0};
    int failures = 0;
    for (double mb : sizes) {
        const std::string in = dir + "/bench_srf_convert.igs", out = dir + "/bench_srf_convert.wkf";
        const long entities = generate(in, mb);
        if (entities < 0) {
            std::fprintf(stderr, "cannot write %s\n", in.c_str());
            return 1;
        }
        std::FILE* f = std::fopen(in.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        const double size = static_cast<double>(std::ftell(f));
        std::fclose(f);
        double secs = 0, cpu = 0;
        long peak = 0;
        int result = -1;
        if (!convert_in_child(in, out, &secs, &peak, &cpu, &result) || result != 0) {
            std::fprintf(stderr, "conversion of %.0f MB failed (%d)\n", mb, result);
            ++failures;
        } else {
            std::printf("%6.1f MB, %ld entities: %.2f s, %.2f MB/s (processor %.2f s), peak %.1f MB = %.2f x file\n",
                        size / 1e6, entities, secs, size / 1e6 / secs, cpu, peak / 1024.0, peak * 1024.0 / size);
        }
        if (keep && mb == sizes.back()) continue;
        std::remove(in.c_str());
        std::remove(out.c_str());
        std::remove((dir + "/bench_srf_convert.doc").c_str());
    }
    return failures ? 1 : 0;
}
