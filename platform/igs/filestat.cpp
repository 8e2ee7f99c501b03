/*
 * Turns Windows-style paths into native ones, reads a file's status and finds the running
 * executable. Failures give -1 without a reason.
 */
#include "platform/igs/filestat.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

int igs_native_path(const char* path, char* out, size_t size) {
    if (!out || size == 0) return -1;
    // out is emptied before path is read, so the two must not be the same buffer.
    out[0] = '\0';
    if (!path) return -1;
    size_t len = std::strlen(path);
    // One byte is kept for the zero: size 4 takes at most 3 characters.
    if (len >= size) return -1;
    for (size_t i = 0; i <= len; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
    return 0;
}

int igs_file_stat(const char* path, IgsFileStat* out) {
    const size_t kPathSize = 4096;
    char native[kPathSize];
    if (!out || igs_native_path(path, native, sizeof native) != 0) return -1;
    struct stat st;
    if (stat(native, &st) != 0) return -1;
    out->is_regular = S_ISREG(st.st_mode);
    out->is_directory = S_ISDIR(st.st_mode);
    out->is_char_device = S_ISCHR(st.st_mode);
    // These are the owner's permission bits, not a test of what this process may do.
    out->readable = (st.st_mode & S_IRUSR) != 0;
    out->writable = (st.st_mode & S_IWUSR) != 0;
    out->executable = (st.st_mode & S_IXUSR) != 0;
    out->size = static_cast<uint64_t>(st.st_size);
    out->mtime = static_cast<int64_t>(st.st_mtime);
    out->file_id = (static_cast<uint64_t>(st.st_dev) << 40) ^ static_cast<uint64_t>(st.st_ino);
    return 0;
}

int igs_module_path(char* out, size_t size) {
    if (!out || size == 0) return -1;
    out[0] = '\0';
    ssize_t n = readlink("/proc/self/exe", out, size);
    // readlink adds no zero and cuts a long path silently, so a completely filled buffer counts as
    // too long.
    if (n <= 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return -1;
    }
    out[n] = '\0';
    return 0;
}
