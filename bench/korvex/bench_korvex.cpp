// Exports a million lines on two workplanes through zarohost and korvexexp,
// imports the drawing back through korveximp, each run in a process of its
// own so that its peak memory is its alone. Prints elements a second each way
// (the median of three runs, by the clock and by processor time) and the
// peak memory against the file's size.
//   bench_korvex [elements] [folder] [keep]
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/bench_process.h"

namespace {

constexpr long kDefaultElements = 1000000;
constexpr int kRuns = 3;
constexpr double kMB = 1e6;

using bench::Run;
using bench::run_host;

// Lines of full precision, alternately on the two workplanes (z = 0 and z = 1).
bool write_script(const std::string& path, long n)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "workplane 0 0 0 1 0 0 0 1 0 0 0 1\nworkplane 0 0 1 1 0 0 0 1 0 0 0 1\n");
    for (long i = 0; i < n; ++i) {
        const double x = static_cast<double>(i % 10007) * 0.0012345678901234 + 0.0005;
        const double y = static_cast<double>(i / 10007) * 0.0007071067811865476;
        const int z = static_cast<int>(i % 2);
        std::fprintf(f, "segment %.17g %.17g %d %.17g %.17g %d layers=%ld colour=%ld\n", x, y, z, x + 0.000333,
                     y + 0.0004142, z, 1 + i % 7, i % 16);
    }
    return std::fclose(f) == 0;
}

void report(const char* what, long n, std::vector<Run> runs, double file_mb)
{
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    const Run& m = runs[runs.size() / 2];
    std::vector<double> cpu;
    double peak = 0;
    for (const Run& r : runs) {
        peak = std::max(peak, r.peak_mb);
        cpu.push_back(r.cpu);
    }
    std::sort(cpu.begin(), cpu.end());
    const double c = cpu[cpu.size() / 2];
    std::printf("%s: %ld elements in %.3f s (median of %zu; %.3f to %.3f) = %.0f elements/s;"
                " %.3f s of processor = %.0f elements/s; peak %.1f MB = %.2f x the file\n",
                what, n, m.seconds, runs.size(), runs.front().seconds, runs.back().seconds, n / m.seconds, c, n / c,
                peak, peak / file_mb);
}

}  // namespace

int main(int argc, char** argv)
{
    const long n = argc > 1 ? std::atol(argv[1]) : kDefaultElements;
    const std::string dir = argc > 2 ? argv[2] : "/tmp";
    const bool keep = argc > 3;
    const std::string script = dir + "/bench_korvex.txt", drawing = dir + "/bench_korvex.kvx";
    if (n <= 0 || !write_script(script, n)) {
        std::fprintf(stderr, "bench_korvex: cannot write %s\n", script.c_str());
        return 1;
    }
    std::vector<Run> out, in;
    for (int i = 0; i < kRuns; ++i) {
        out.push_back(run_host({"export", "korvexexp", drawing, script, "--quiet"}));
        if (out.back().status != 0) {
            std::fprintf(stderr, "bench_korvex: the export failed (%d)\n", out.back().status);
            return 1;
        }
    }
    struct stat st {};
    stat(drawing.c_str(), &st);
    const double file_mb = static_cast<double>(st.st_size) / kMB;
    for (int i = 0; i < kRuns; ++i) {
        in.push_back(run_host({"import", "korveximp", drawing, "--quiet"}));
        if (in.back().status != 0) {
            std::fprintf(stderr, "bench_korvex: the import failed (%d)\n", in.back().status);
            return 1;
        }
    }
    std::printf("drawing %s: %.1f MB\n", drawing.c_str(), file_mb);
    report("export", n, out, file_mb);
    report("import", n, in, file_mb);
    if (!keep) {
        std::remove(script.c_str());
        std::remove(drawing.c_str());
    }
    return 0;
}
