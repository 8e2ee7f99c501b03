// Files by narrow path. Paths use '/' here; a '\\' that the system's code puts
// into a path is taken as a separator.
#pragma once
#include <cstddef>
#include <cstdio>

// Longest narrow path the wide file helpers pass on (bytes, terminator excluded).
constexpr size_t ZP_MAX_PATH = 255;

FILE* zp_fopen(const char* path, const char* mode);
int zp_remove(const char* path);
int zp_rename(const char* old_path, const char* new_path);
// Length of the file behind an open stream, from its descriptor (unflushed
// bytes not counted); -1 when it cannot be told.
long zp_file_size(FILE* stream);
// The path with every '\\' turned into '/', into out (size bytes); 0 when it
// does not fit.
int zp_native_path(const char* path, char* out, size_t size);
// 1 when the file exists.
int zp_file_exists(const char* path);
