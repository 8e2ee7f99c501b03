// `zarohost import`: drives a plug-in through the import protocol as the host
// does and prints one canonical line per call.
#pragma once
#include <string>

#include "host/host_driver.h"

extern const char* const HOST_IMPORT_USAGE;

int host_import(int argc, char** argv, const std::string& host_dir);
