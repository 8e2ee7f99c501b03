// The plug-in benchmarks' runner: a program run as a child process of its
// own, so that its peak memory is its alone.
#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Run {
    double seconds = 0;
    double cpu = 0;  // user + system, steadier than the clock on a shared machine
    double peak_mb = 0;
    int status = -1;  // the exit status; -1 when it did not exit
};

// args[0] run with the rest of args, its output to the file given (thrown
// away by default); the wall time, its processor time and peak memory.
inline Run run_process(const std::vector<std::string>& args, const std::string& output = "/dev/null")
{
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Run r;
    if (args.empty()) return r;
    // Nothing buffered may be written twice.
    std::fflush(stdout);
    const auto t = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(output.c_str(), "w", stdout)) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage use {};
    if (pid < 0 || wait4(pid, &status, 0, &use) != pid) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    r.peak_mb = static_cast<double>(use.ru_maxrss) * 1024.0 / 1e6;
    r.cpu = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
            static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

#ifdef ZARO_RUNTIME_DIR
// zarohost of the build with the words, its output thrown away.
inline Run run_host(const std::vector<std::string>& words)
{
    std::vector<std::string> args{std::string(ZARO_RUNTIME_DIR) + "/zarohost"};
    args.insert(args.end(), words.begin(), words.end());
    return run_process(args);
}
#endif

}  // namespace bench
