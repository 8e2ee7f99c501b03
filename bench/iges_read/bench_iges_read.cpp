// Writes a large IGES file of points, lines, arcs and rational B-spline
// curves, reads it back and prints the reading speed and the peak memory.
//
//   bench_iges_read [megabytes [path]]   (default 100 MB in the temp dir)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common_igs/iges_file.h"
#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_reader.h"

namespace {

constexpr int CURVE_POLES = 12;   // poles of each generated cubic 126

// Parameter text of entity k, and its type.
std::string params_of(long k, int* type) {
    char b[64];
    std::string s;
    auto num = [&](double v) {
        std::snprintf(b, sizeof b, "%.9g,", v);
        s += b;
    };
    double x = static_cast<double>(k % 1000) * 0.731, y = static_cast<double>(k % 777) * 1.37;
    switch (k % 4) {
    case 0:
        *type = 116;
        s = "116,";
        num(x), num(y), num(0.5);
        break;
    case 1:
        *type = 110;
        s = "110,";
        num(x), num(y), num(0.0), num(x + 10.25), num(y - 3.125), num(1.0);
        break;
    case 2:
        *type = 100;
        s = "100,";
        num(0.0), num(x), num(y), num(x + 5.0), num(y), num(x), num(y + 5.0);
        break;
    default: {
        *type = 126;
        const int k1 = CURVE_POLES - 1, m = 3;
        s = "126,";
        std::snprintf(b, sizeof b, "%d,%d,0,0,1,0,", k1, m);
        s += b;
        for (int i = 0; i < k1 + m + 2; ++i) num(i < m + 1 ? 0.0 : i > k1 ? 1.0 : (i - m) / double(k1 - m + 1));
        for (int i = 0; i <= k1; ++i) num(1.0);
        for (int i = 0; i <= k1; ++i) num(x + i * 1.5), num(y + (i % 3) * 0.75), num(i * 0.125);
        num(0.0), num(1.0), num(0.0), num(0.0), num(1.0);
        break;
    }
    }
    s.back() = ';';
    return s;
}

long generate(const std::string& path, double megabytes) {
    igsbench::IgesFile file;
    if (!file.open(path, "Benchmark file of points, lines, arcs and B-spline curves.")) return -1;
    const long target = static_cast<long>(megabytes * 1e6);
    for (long k = 0; file.bytes() < target; ++k) {
        int type;
        const std::string params = params_of(k, &type);
        file.add(type, params);
    }
    return file.close() ? file.entities() : -1;
}

long peak_rss_kb() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    double mb = argc > 1 ? std::atof(argv[1]) : 100.0;
    const char* tmp = std::getenv("TMPDIR");
    std::string path = argc > 2 ? argv[2] : std::string(tmp ? tmp : "/tmp") + "/bench_iges_read.igs";
    long entities = generate(path, mb);
    if (entities < 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    const double size = igsbench::file_bytes(path);

    long rss_before = peak_rss_kb();
    igs_text_table_create(IGS_TEXT_TABLE_ROOM);
    auto t0 = std::chrono::steady_clock::now();
    IgesGlobal* g = nullptr;
    IgesEntity* head = igs_read_entities(path.c_str(), &g);
    auto t1 = std::chrono::steady_clock::now();
    igs_entity_head = head;
    igs_index_entities();
    igs_pad_parameters(head);
    auto t2 = std::chrono::steady_clock::now();
    long rss_after = peak_rss_kb();

    long read = 0;
    for (IgesEntity* e = head; e; e = e->next) ++read;
    double secs = std::chrono::duration<double>(t1 - t0).count();
    double secs_prep = std::chrono::duration<double>(t2 - t1).count();
    std::printf("file            %.1f MB, %ld entities written, %ld read\n", size / 1e6, entities, read);
    std::printf("read            %.3f s, %.1f MB/s\n", secs, size / 1e6 / secs);
    std::printf("index + padding %.3f s\n", secs_prep);
    std::printf("peak memory     %.1f MB (%.2f x file size); %.1f MB before reading\n", rss_after / 1024.0,
                rss_after * 1024.0 / size, rss_before / 1024.0);
    igs_free_index();
    igs_free_entities(&head);
    igs_text_table_free();
    igs_free_value_buffer();
    igs_free_global();
    std::remove(path.c_str());
    return read == entities ? 0 : 1;
}
