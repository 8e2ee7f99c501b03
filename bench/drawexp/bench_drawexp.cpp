// Exports a million elements (lines, arcs, circles, texts, polylines and
// dimensions with arrowheads) through zarohost and drawexp to DWG release 12
// and 13, each run in a process of its own so that its peak memory is its
// alone. Prints elements a second (the median of three runs, by the clock and
// by processor time) and the peak memory against the file's size; runs of
// the same script into a plug-in that keeps nothing give zarohost's own share.
//   bench_drawexp [elements] [folder] [keep]
#include <sys/stat.h>
#include <unistd.h>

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
// Elements of one round of the script, by kind.
constexpr int kRound = 10;

using bench::Run;
using bench::run_host;

// Rounds of three lines, two arcs, two circles, a text, a polyline of four
// points and a dimension (a line with two arrowheads and its text), on
// eight layers and sixteen colours.
bool write_script(const std::string& path, long n)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    for (int l = 1; l <= 8; ++l) std::fprintf(f, "layer L%d\n", l);
    for (long i = 0; i < n; ++i) {
        const double x = static_cast<double>(i % 1009) * 0.0123456789, y = static_cast<double>(i / 1009) * 0.0071;
        const long layer = 1 + i % 8, colour = i % 16, style = i % 5;
        switch (i % kRound) {
        case 0: case 1: case 2:
            std::fprintf(f, "segment %.9g %.9g 0 %.9g %.9g 0 layers=%ld colour=%ld style=%ld\n", x, y, x + 0.01,
                         y + 0.004, layer, colour, style);
            break;
        case 3: case 4:
            std::fprintf(f, "arc %.9g %.9g 0 0.005 0 0 1 %.9g %.9g 0 %.9g %.9g 0 layers=%ld colour=%ld\n", x, y,
                         x + 0.005, y, x, y + 0.005, layer, colour);
            break;
        case 5: case 6:
            std::fprintf(f, "circle %.9g %.9g 0 0.003 0 0 1 layers=%ld colour=%ld\n", x, y, layer, colour);
            break;
        case 7:
            std::fprintf(f, "text %.9g %.9g 0 0 0 1 1 0 0 0.0025 0.0025 \"Part %ld\" layers=%ld\n", x, y, i, layer);
            break;
        case 8:
            std::fprintf(f, "polyline %.9g %.9g 0 %.9g %.9g 0 %.9g %.9g 0 %.9g %.9g 0 layers=%ld\n", x, y, x + 0.01,
                         y, x + 0.01, y + 0.005, x, y + 0.005, layer);
            break;
        default:
            std::fprintf(f,
                         "aggregate 15\ndimension 1 layers=%ld a=%.9g,%.9g,0 b=%.9g,%.9g,0 c=1,0,0 d=%.9g,%.9g,0\n"
                         "member segment %.9g %.9g 0 %.9g %.9g 0 arrows=1,1\n"
                         "member text %.9g %.9g 0 0 0 1 1 0 0 0.0025 0.0025 \"10\"\nend-aggregate\n",
                         layer, x, y, x + 0.01, y, x, y + 0.006, x, y + 0.006, x + 0.01, y + 0.006, x + 0.004,
                         y + 0.0065);
            break;
        }
    }
    return std::fclose(f) == 0;
}

bool write_config(const std::string& dir, int release)
{
    const std::string data = std::string(ZARO_RUNTIME_DIR) + "/adinit.dat";
    const std::string copy = "cp '" + data + "' '" + dir + "/adinit.dat'";
    if (std::system(copy.c_str()) != 0) return false;
    FILE* f = std::fopen((dir + "/DWGDXF.CFG").c_str(), "w");
    if (!f) return false;
    std::fprintf(f,
                 "[EXPORT_DIMENSIONS]\n# ARROW_HEIGHT = 0.003\n# ARROW_ANGLE = 15\n# DIST_TXT_DIMENSION = 0.001\n"
                 "[EXPORT_PRECISION]\n# NUM_DECIMALS = 4\n[EXPORT_VERSION]\n# DXF_AUTOCAD_REL = %d\n",
                 release);
    return std::fclose(f) == 0;
}

Run median(std::vector<Run> runs, double* cpu)
{
    std::vector<double> c;
    for (const Run& r : runs) c.push_back(r.cpu);
    std::sort(c.begin(), c.end());
    *cpu = c[c.size() / 2];
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const long n = argc > 1 ? std::atol(argv[1]) : kDefaultElements;
    const std::string dir = argc > 2 ? argv[2] : "/tmp";
    const bool keep = argc > 3;
    const std::string script = dir + "/bench_drawexp.txt", plugin = dir + "/bench_drawexp_plugin";
    mkdir(plugin.c_str(), 0755);
    if (n <= 0 || !write_script(script, n)) {
        std::fprintf(stderr, "bench_drawexp: cannot write %s\n", script.c_str());
        return 1;
    }
    // zarohost reading the script and calling a plug-in that keeps nothing.
    std::vector<Run> none;
    for (int i = 0; i < kRuns; ++i)
        none.push_back(run_host({"export", "bench_null_export", dir + "/bench_drawexp.none", script, "--quiet"}));
    double none_cpu = 0;
    median(none, &none_cpu);
    for (int release : {12, 13}) {
        if (!write_config(plugin, release)) {
            std::fprintf(stderr, "bench_drawexp: cannot write the configuration in %s\n", plugin.c_str());
            return 1;
        }
        const std::string drawing = dir + "/bench_drawexp_r" + std::to_string(release) + ".dwg";
        std::vector<Run> runs;
        for (int i = 0; i < kRuns; ++i) {
            runs.push_back(run_host({"export", "drawexp", drawing, script, "--quiet", "--plugin-dir", plugin}));
            if (runs.back().status != 0) {
                std::fprintf(stderr, "bench_drawexp: the export failed (%d)\n", runs.back().status);
                return 1;
            }
        }
        struct stat st {};
        stat(drawing.c_str(), &st);
        const double file_mb = static_cast<double>(st.st_size) / kMB;
        double cpu = 0;
        const Run m = median(runs, &cpu);
        double peak = 0;
        for (const Run& r : runs) peak = std::max(peak, r.peak_mb);
        std::printf("release %d: %ld elements in %.3f s (median of %d) = %.0f elements/s; %.3f s of processor = "
                    "%.0f elements/s; drawexp's share %.3f s of processor (zarohost's %.3f s) = %.0f elements/s; "
                    "file %.1f MB, peak %.1f MB = %.2f x the file\n",
                    release, n, m.seconds, kRuns, n / m.seconds, cpu, n / cpu, cpu - none_cpu, none_cpu,
                    n / std::max(1e-9, cpu - none_cpu), file_mb, peak, peak / file_mb);
        if (!keep) std::remove(drawing.c_str());
    }
    if (!keep) {
        std::remove(script.c_str());
        std::remove((plugin + "/adinit.dat").c_str());
        std::remove((plugin + "/DWGDXF.CFG").c_str());
        rmdir(plugin.c_str());
    }
    return 0;
}
