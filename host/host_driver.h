// What every protocol driver of zarohost shares: its entry and exit codes.
// A driver lives in a source file of its own and has one row in zarohost.cpp.
#pragma once
#include <string>

constexpr int HOST_EXIT_OK = 0;
constexpr int HOST_EXIT_USAGE = 1;   // bad arguments, plug-in not loadable
constexpr int HOST_EXIT_START = 2;   // the start failed
constexpr int HOST_EXIT_BREACH = 3;  // the plug-in broke the protocol

// argc/argv: the words after the driver's own; host_dir: where zarohost lies.
typedef int (*HOST_DRIVER_FN)(int argc, char** argv, const std::string& host_dir);
