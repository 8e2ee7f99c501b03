// Small utilities of igesimport: trimming, paths, file status, exchanges and
// a growable byte buffer. Paths are in the Windows form (drive, directories
// separated by '\\', file name, extension); '/' separates directories too.
#pragma once
#include <cstddef>
#include <cstdint>

// trim_chars modes.
constexpr int TRIM_END = -79;
constexpr int TRIM_START = -71;
// Removes characters whose unsigned code lies in [low, high] from the end
// (TRIM_END) or the start (TRIM_START) of s; other modes change nothing.
char* trim_chars(char* s, int low, int high, int mode);

// Sizes of the parts of path_split (terminator included).
constexpr size_t PATH_DRIVE_SIZE = 3;
constexpr size_t PATH_DIR_SIZE = 256;
constexpr size_t PATH_FNAME_SIZE = 256;
constexpr size_t PATH_EXT_SIZE = 256;
// The work copy of a path.
constexpr size_t PATH_WORK_SIZE = 260;

// Splits path into drive ("C:"), directory (with its trailing separator),
// file name and extension (with its dot). Each output needs the size above
// (longer parts are cut); a null output goes to an internal buffer.
void path_split(const char* path, char* drive, char* dir, char* fname, char* ext);

// Appends "." and ext to path (a buffer of size bytes) when ext is not empty
// and the file name part has no '.'. 1 appended, 0 unchanged, -1 no room
// (unchanged).
int path_add_ext(char* path, size_t size, const char* ext);

// True when the path names an existing regular file.
bool is_regular_file(const char* path);

// Mode flags of FileInfo.
constexpr uint16_t FILE_MODE_CHAR = 2048;
constexpr uint16_t FILE_MODE_DIR = 1024;
constexpr uint16_t FILE_MODE_REGULAR = 256;
constexpr uint16_t FILE_MODE_READ = 1;
constexpr uint16_t FILE_MODE_WRITE = 2;
constexpr uint16_t FILE_MODE_EXEC = 4;
constexpr size_t FILE_INFO_NAME_SIZE = 512;

struct FileInfo {
    char name[FILE_INFO_NAME_SIZE];   // file name and extension
    uint16_t mode;
    uint32_t size;                    // bytes; larger files give 0xFFFFFFFF
    uint32_t mtime;                   // seconds since 1 January 1970
};

// 0 and the record filled, or -1 when the file status fails.
int file_info(const char* path, FileInfo* out);

void swap_shorts(int16_t* a, int16_t* b);
void swap_doubles(double* a, double* b);

// Growable byte buffer on the plain heap; step 0 makes it unusable.
struct ByteBuf {
    uint32_t capacity;
    uint32_t used;
    uint32_t step;
    unsigned char* data;
};
int bytebuf_init(ByteBuf* buf, uint32_t capacity, uint32_t step);
unsigned char* bytebuf_reserve(ByteBuf* buf, uint32_t n);
unsigned char* bytebuf_shrink(ByteBuf* buf);
// Releases the block; the buffer becomes empty and unusable.
void bytebuf_release(ByteBuf* buf);
