// Narrow-path file operations; '\\' separators become '/'.
#include "platform/plugin/files.h"

#include <sys/stat.h>

#include <cstring>

namespace {

// Room for a longest path and its terminator.
constexpr size_t PATH_BUFFER = ZP_MAX_PATH + 1;

}  // namespace

int zp_native_path(const char* path, char* out, size_t size)
{
    if (!path || !out || size == 0) return 0;
    size_t n = std::strlen(path);
    if (n >= size) return 0;
    for (size_t i = 0; i <= n; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
    return 1;
}

FILE* zp_fopen(const char* path, const char* mode)
{
    char native[PATH_BUFFER];
    if (!mode || !zp_native_path(path, native, sizeof native)) return nullptr;
    return std::fopen(native, mode);
}

int zp_remove(const char* path)
{
    char native[PATH_BUFFER];
    if (!zp_native_path(path, native, sizeof native)) return -1;
    return std::remove(native);
}

int zp_rename(const char* old_path, const char* new_path)
{
    char from[PATH_BUFFER];
    char to[PATH_BUFFER];
    if (!zp_native_path(old_path, from, sizeof from) || !zp_native_path(new_path, to, sizeof to))
        return -1;
    return std::rename(from, to);
}

long zp_file_size(FILE* stream)
{
    if (!stream) return -1;
    // From the descriptor, as the system's code expects: bytes still in the
    // stream's buffer are not counted.
    struct stat st;
    if (fstat(fileno(stream), &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

int zp_file_exists(const char* path)
{
    char native[PATH_BUFFER];
    if (!zp_native_path(path, native, sizeof native)) return 0;
    struct stat st;
    return stat(native, &st) == 0 ? 1 : 0;
}
