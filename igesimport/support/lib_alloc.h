// Checked allocator and trace log of igesimport. Every heap block is taken,
// grown and released here under an allocation tag; failures (and, with the
// diagnostic switches on, every call) are written to the trace log named by
// the environment variable TRACE. TRACE_CHECK adds a heap check after every
// call once the log has been opened.
//
// A failed allocation never stops the program: it is logged and null is
// returned; the caller decides.
#pragma once
#include <cstdint>

// S family: the program's own blocks (trace letter 'S').
void* s_lib_alloc(uint32_t count, uint32_t size, const char* tag);
void* s_lib_realloc(void* block, uint32_t count, uint32_t size, const char* tag);
void s_lib_free(void* block, const char* tag);
char* s_lib_strdup(const char* text, const char* tag);

// L family: record files, message file, arc-to-polyline (trace letter 'L').
void* l_lib_alloc(uint32_t count, uint32_t size, const char* tag);
void* l_lib_realloc(void* block, uint32_t count, uint32_t size, const char* tag);
void l_lib_free(void* block, const char* tag);

// Trace log: the text and a newline / the text alone; nothing without a log.
void trace_line(const char* text);
void trace_text(const char* text);

// Longest tag part written to the log and kept in the tracking table.
constexpr int LIB_TAG_LOG_CHARS = 31;
constexpr int LIB_TAG_TABLE_CHARS = 27;
// Size of the trace file-name field (its first character is the state).
constexpr int LIB_TRACE_NAME_SIZE = 264;
// The tracking table grows by this many entries.
constexpr int LIB_TRACK_STEP = 100;
// Exit code after a corrupt heap, as after any fatal error.
constexpr int LIB_HEAP_BAD_EXIT = 2;

// Diagnostic switches (off at start; the program never turns them on).
extern int16_t lib_track_on;    // keep the tracking table
extern int16_t lib_trace_s;     // one line per S-family call
extern int16_t lib_trace_l;     // one line per L-family call

// Figures of the tracking table.
struct LibTrackStats {
    int32_t entries;        // tracked blocks now
    int32_t capacity;       // entries the arrays hold
    int32_t peak_entries;   // largest number of entries reached
    long total;             // bytes in tracked blocks now
    long peak_total;        // largest total reached
};
LibTrackStats lib_track_stats();

// Returns the trace log to its start state ('?', held stream closed,
// heap-check switch off) and empties the tracking table. The program never
// calls it; tests do, to start each case afresh.
void trace_log_reset();

// The trace state character: '?', '*', '#' or the first letter of the name.
char trace_log_state();
