// Tagged allocator of the library and its diagnostics (debugger text, error
// boxes, the assertion report).
//
// Every block of the library's modules goes through _v_calloc, _v_realloc and
// _v_free with the caller's source file, line and a short tag. With VDEBUG
// naming a file, each call writes one line to that allocation log.
#pragma once
#include <cstdint>

// Exported for the host; nothing in the library reads or writes it.
struct V_ERRORLOG {
    int32_t code;     // last error number the host chose to keep
    int32_t line;     // source line that set it
    char file[32];    // source file that set it (cut)
    char text[128];   // free text
};
extern V_ERRORLOG zaroerr;

// Development-mode flag values (zaro_development_mode).
constexpr short ZARO_MODE_UNDECIDED = 0;
constexpr short ZARO_MODE_DEVELOPMENT = 1;
constexpr short ZARO_MODE_NORMAL = 2;

// Size of the text buffer of debug_printf and debug_box; longer texts are cut.
constexpr int ZARO_DEBUG_TEXT_SIZE = 1024;

// count x size bytes, all 0; null when the pool cannot supply them or when
// count x size does not fit into 32 bits.
void* _v_calloc(unsigned count, unsigned size, const char* file, int line, const char* tag);
// Resized block (kept up to the smaller size, added bytes 0); null on failure,
// the old block then staying valid.
void* _v_realloc(void* block, unsigned new_size, const char* file, int line, const char* tag);
void _v_free(void* block, const char* file, int line, const char* tag);
// One message line in the allocation log.
void _v_add_message(const char* file, int line, const char* text);
// Consistency check of the pool (its verdict is not used).
void _v_mem_check();
// Bytes of the pool after its empty pages have been released.
uint32_t v_allocated_memory();

// Convenience forms that pass the caller's file and line.
#define v_calloc(count, size, tag) _v_calloc((count), (size), __FILE__, __LINE__, (tag))
#define v_realloc(block, size, tag) _v_realloc((block), (size), __FILE__, __LINE__, (tag))
#define v_free(block, tag) _v_free((block), __FILE__, __LINE__, (tag))
#define v_add_message(text) _v_add_message(__FILE__, __LINE__, (text))

// ZARO_MODE_DEVELOPMENT when ZC_DEVELOPEMENT existed at the first query,
// ZARO_MODE_NORMAL otherwise; decided once per process.
short zaro_development_mode();

// Formats take "%S" for a 16-bit string (platform/plugin/wformat.h).
// Development mode only: the formatted text (cut to 1023 characters) to the
// debugger output.
void debug_printf(const char* format, ...);
// The formatted text (cut to 1023 characters) in an error box with the given
// caption; returns at once (the box goes to the host's handler).
void debug_box(const char* caption, const char* format, ...);
// The assertion report: "ASSERT in file %s line %d" (development mode) or
// "FATAL ERROROR in file %s line %d\n" (normal mode); the caller then fails.
void zaro_assert_failed_in_line(const char* file, int line);

#define zaro_assert_failed() zaro_assert_failed_in_line(__FILE__, __LINE__)

// For tests only: forget the decided log mode and development flag (closing
// the log), so the next call reads VDEBUG and ZC_DEVELOPEMENT again.
void _v_reset_diagnostics();
