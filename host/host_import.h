// `zarohost import`: drives a plug-in through the import protocol as the host
// does and prints one canonical line per call.
#pragma once
#include <string>

// Exit codes of every driver.
constexpr int HOST_EXIT_OK = 0;
constexpr int HOST_EXIT_USAGE = 1;      // bad arguments, plug-in not loadable
constexpr int HOST_EXIT_START = 2;      // the start failed
constexpr int HOST_EXIT_BREACH = 3;     // the plug-in broke the protocol

extern const char* const HOST_IMPORT_USAGE;

// args: the words after "import".
int host_import(int argc, char** argv, const std::string& host_dir);
