// Runs the built zarohost as a process and gives back its exit code and output.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct HostResult {
    int code = -1;
    std::string out;
    std::string err;
};

inline std::string host_read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void host_write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string host_quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// exe and args run with their output in scratch (a directory), stdin closed,
// in the directory cwd when one is given.
inline HostResult run_host(const std::string& exe, const std::vector<std::string>& args,
                           const std::string& scratch, const std::string& cwd = "")
{
    std::string cmd = cwd.empty() ? "" : "cd " + host_quote(cwd) + " && ";
    cmd += host_quote(exe);
    for (const std::string& a : args) cmd += " " + host_quote(a);
    const std::string out = scratch + "/host_stdout.txt", err = scratch + "/host_stderr.txt";
    cmd += " </dev/null >" + host_quote(out) + " 2>" + host_quote(err);
    const int st = std::system(cmd.c_str());
    HostResult r;
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = host_read_file(out);
    r.err = host_read_file(err);
    return r;
}

// What zarohost printed for one call, in order: the rest of each line that
// starts with the call's name.
inline std::vector<std::string> host_answers(const std::string& out, const std::string& call)
{
    std::vector<std::string> got;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, call.size() + 1, call + " ") == 0) got.push_back(line.substr(call.size() + 1));
    return got;
}

// A script of the same text n times over.
inline std::string host_repeat(const std::string& text, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}
