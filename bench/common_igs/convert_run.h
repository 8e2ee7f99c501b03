// The conversion benchmarks' runner: each file written by the benchmark's
// generator is converted the whole way (igs_convert_file: reading, the
// passes, the report and the model file) in a child process of its own, so
// that the peak memory is the conversion's alone.
//
//   bench_<name> [megabytes...] [-d folder] [-k]   (-k keeps the files of
//   the last size)
#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "iges_file.h"
#include "igesimport/convert/cnv_install.h"
#include "igesimport/iges/igs_driver.h"

namespace igsbench {

// One conversion in a child: its seconds, peak memory (kB) and processor
// seconds through a pipe; the result of the conversion as its exit code.
inline bool convert_in_child(const std::string& in, const std::string& out, double* secs, long* peak_kb,
                             double* cpu, int* result)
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
                     read(fd[0], peak_kb, sizeof *peak_kb) == sizeof *peak_kb &&
                     read(fd[0], cpu, sizeof *cpu) == sizeof *cpu;
    close(fd[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    *result = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return got;
}

// Writes the file of each size asked for (generate answers its entity
// count, -1 when it cannot be written), converts it and prints the speed
// and the peak memory; the exit code of the benchmark.
inline int convert_benchmark(int argc, char** argv, const char* name, std::vector<double> sizes,
                             long (*generate)(const std::string& path, double megabytes))
{
    std::vector<double> asked;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = tmp ? tmp : "/tmp";
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-d") == 0 && i + 1 < argc)
            dir = argv[++i];
        else if (std::strcmp(argv[i], "-k") == 0)
            keep = true;
        else
            asked.push_back(std::atof(argv[i]));
    }
    if (!asked.empty()) sizes = asked;
    const std::string stem = dir + "/" + name;
    const std::string in = stem + ".igs", out = stem + ".wkf";
    int failures = 0;
    for (double mb : sizes) {
        const long entities = generate(in, mb);
        if (entities < 0) {
            std::fprintf(stderr, "cannot write %s\n", in.c_str());
            return 1;
        }
        const double size = file_bytes(in);
        double secs = 0, cpu = 0;
        long peak = 0;
        int result = -1;
        if (!convert_in_child(in, out, &secs, &peak, &cpu, &result) || result != 0) {
            std::fprintf(stderr, "conversion of %.0f MB failed (%d)\n", mb, result);
            ++failures;
        } else {
            std::printf("%6.1f MB, %ld entities: %.2f s, %.2f MB/s (processor %.2f s, %.2f MB/s), peak %.1f MB = %.2f x file\n",
                        size / 1e6, entities, secs, size / 1e6 / secs, cpu, size / 1e6 / cpu, peak / 1024.0,
                        peak * 1024.0 / size);
        }
        if (keep && mb == sizes.back()) continue;
        std::remove(in.c_str());
        std::remove(out.c_str());
        std::remove((stem + ".doc").c_str());
    }
    return failures ? 1 : 0;
}

}  // namespace igsbench
