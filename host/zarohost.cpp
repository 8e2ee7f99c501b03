// zarohost: a stand-in for the CAD/CAM host. It loads a plug-in, drives one
// of the protocols as the host does and prints what it receives, so that the
// plug-ins can be run and tested without the host application.
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host_driver.h"
#include "host/host_export.h"
#include "host/host_import.h"
#include "host/host_plugin.h"

namespace {

// One row per protocol driver: the word that selects it, its entry and help.
struct Driver {
    const char* word;
    HOST_DRIVER_FN run;
    const char* const* usage;
};

const Driver kDrivers[] = {
    {"import", host_import, &HOST_IMPORT_USAGE},
    {"export", host_export, &HOST_EXPORT_USAGE},
};

void help(FILE* out)
{
    std::fprintf(out, "usage: zarohost DRIVER ...\n\n");
    for (const Driver& d : kDrivers) std::fprintf(out, "%s\n", *d.usage);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        help(stderr);
        return HOST_EXIT_USAGE;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
        help(stdout);
        return HOST_EXIT_OK;
    }
    const std::string host_dir = host_file_dir("/proc/self/exe");
    for (const Driver& d : kDrivers)
        if (!std::strcmp(argv[1], d.word)) return d.run(argc - 2, argv + 2, host_dir);
    std::fprintf(stderr, "zarohost: no driver \"%s\"\n", argv[1]);
    help(stderr);
    return HOST_EXIT_USAGE;
}
