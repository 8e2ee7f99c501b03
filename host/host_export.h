// `zarohost export`: drives a plug-in through the export protocol from a call
// script, one protocol call per line, and prints each answer.
#pragma once
#include <string>

#include "host/host_driver.h"

// The export's end answered something else than 0.
constexpr int HOST_EXIT_END = 4;

extern const char* const HOST_EXPORT_USAGE;

// args: the words after "export".
int host_export(int argc, char** argv, const std::string& host_dir);
