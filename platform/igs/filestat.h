// File status and paths of igesimport on this platform. Paths arrive in the
// Windows form; '/' separates directories here and '\\' is accepted too.
#pragma once
#include <cstddef>
#include <cstdint>

struct IgsFileStat {
    bool is_regular;
    bool is_directory;
    bool is_char_device;
    bool readable;     // owner may read
    bool writable;     // owner may write
    bool executable;   // owner may execute (search, for a directory)
    uint64_t size;     // bytes
    int64_t mtime;     // seconds since 1 January 1970
    uint64_t file_id;  // tells two files of one name apart (a replaced file has another)
};

// 0 and the status of the path, or -1 when it cannot be obtained.
int igs_file_stat(const char* path, IgsFileStat* out);

// The path with every '\\' turned into '/'. 0, or -1 when it does not fit
// into size bytes (out then holds an empty string).
int igs_native_path(const char* path, char* out, size_t size);

// Full path of the running executable. 0, or -1 when unknown or too long
// for size bytes (out then holds an empty string).
int igs_module_path(char* out, size_t size);
