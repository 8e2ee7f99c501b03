/*
 * Wraps the platform heap with optional tracing, tracking and heap checks. The S and L entry
 * points differ only in the letter recorded and the trace switch consulted; both end in do_alloc,
 * do_realloc and do_free, which hold one lock from the heap call to the bookkeeping. While
 * tracking is on, those three keep a table of live blocks with running and peak totals. Trace text
 * goes through write_trace, whose first call reads the environment and settles where the log goes,
 * until trace_log_reset returns everything to the unset state.
 */
#include "igesimport/support/lib_alloc.h"

#include "platform/igs/filestat.h"
#include "platform/igs/heap.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

int16_t lib_track_on = 0;
int16_t lib_trace_s = 0;
int16_t lib_trace_l = 0;

namespace {

constexpr char kStateUnset = '?';
constexpr char kStateNoLog = '*';
constexpr char kStateHeld = '#';
constexpr size_t kLineSize = 160;
constexpr size_t kEntryText = 30;     // "%c %27.27s" and its terminator

// One lock for the trace-log state, the held stream and the tracking table.
// Recursive: an allocator call writes trace lines while holding it.
std::recursive_mutex g_lock;

// The first character doubles as the state: unset, no log, or stream held open. Any other first
// character means a plain file name, reopened for each write.
char g_name[LIB_TRACE_NAME_SIZE] = {kStateUnset, '\0'};
bool g_initialised = false;
FILE* g_stream = nullptr;
int16_t g_heap_check = 0;
bool g_heap_failed = false;   // the process is ending after a bad heap

// Tracking table: three parallel arrays.
void** g_addr = nullptr;
long* g_size = nullptr;
char (*g_text)[kEntryText] = nullptr;
int32_t g_entries = 0;
int32_t g_capacity = 0;
int32_t g_peak_entries = 0;
long g_total = 0;
// Highest g_total reached; removing entries does not lower it.
long g_peak_total = 0;

FILE* open_trace(const char* name, const char* mode) {
    char native[LIB_TRACE_NAME_SIZE];
    if (igs_native_path(name, native, sizeof native) != 0) return nullptr;
    return std::fopen(native, mode);
}

// Runs once, at the first write. false: this write is dropped.
bool init_trace() {
    // Set before anything can fail, so a log that could not be opened is not set up again until
    // trace_log_reset.
    if (g_initialised) return true;
    g_initialised = true;
    // Read before TRACE, so heap checks can be enabled even when no log is wanted.
    if (std::getenv("TRACE_CHECK")) g_heap_check = 1;
    const char* trace = std::getenv("TRACE");
    if (!trace) {
        g_name[0] = kStateNoLog;
        g_name[1] = '\0';
        return false;
    }
    std::snprintf(g_name, sizeof g_name, "%s", trace);
    if (g_name[0] == kStateHeld) {
        // With TRACE set to "#run.log", the marker is skipped and run.log stays open in g_stream.
        g_stream = open_trace(g_name + 1, "w");
        return g_stream != nullptr;
    }
    // Opening for writing empties an earlier log; later writes then append to it.
    FILE* f = open_trace(g_name, "w");
    if (!f) return false;
    std::fclose(f);
    return true;
}

void write_trace(const char* text, bool newline) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!init_trace()) return;
    if (g_name[0] == kStateNoLog) return;
    if (g_name[0] == kStateHeld) {
        if (!g_stream) return;
        std::fputs(text, g_stream);
        if (newline) std::fputc('\n', g_stream);
        // Flushed per write because the stream stays open; the text would otherwise sit in the
        // buffer if the process died.
        std::fflush(g_stream);
        return;
    }
    FILE* f = open_trace(g_name, "a");
    if (!f) return;
    std::fputs(text, f);
    if (newline) std::fputc('\n', f);
    std::fclose(f);
}

void trace_fmt(bool newline, const char* format, ...) __attribute__((format(printf, 2, 3)));
void trace_fmt(bool newline, const char* format, ...) {
    char line[kLineSize];
    va_list ap;
    va_start(ap, format);
    // Text longer than 159 characters is cut, not overrun.
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    write_trace(line, newline);
}

const char* safe_tag(const char* tag) { return tag ? tag : ""; }

// Does nothing until init_trace has seen TRACE_CHECK, which happens at the first trace write. A
// bad heap ends the process.
void heap_check(const char* tag) {
    if (!g_heap_check || g_heap_failed) return;
    int report = igs_heap_check();
    if (report == IGS_HEAP_OK || report == IGS_HEAP_EMPTY) return;
    // Set before exit, since exit handlers may call the allocator again and must not re-enter exit
    // from here.
    g_heap_failed = true;
    trace_fmt(true, "Heap check bad   %s  %d\n", safe_tag(tag), report);
    std::exit(LIB_HEAP_BAD_EXIT);
}

void attention() { write_trace("\n### Attention l'allocation n'a pas ete effectuee avec *lib_alloc", true); }

// Grows the three arrays together; false (tracking stopped) when one fails.
bool grow_table() {
    int32_t cap = g_capacity + LIB_TRACK_STEP;
    void* a = igs_heap_realloc(g_addr, sizeof(void*) * cap);
    // Each pointer is stored as soon as its own realloc succeeds, because the old address is no
    // longer valid. If a later array fails, g_capacity keeps the old value, which all three arrays
    // still cover.
    if (a) g_addr = static_cast<void**>(a);
    void* s = a ? igs_heap_realloc(g_size, sizeof(long) * cap) : nullptr;
    if (s) g_size = static_cast<long*>(s);
    void* t = s ? igs_heap_realloc(g_text, kEntryText * cap) : nullptr;
    if (!t) {
        write_trace("\nTrop d'allocations, arret", true);
        lib_track_on = 0;
        return false;
    }
    g_text = static_cast<char(*)[kEntryText]>(t);
    g_capacity = cap;
    return true;
}

// Fills a slot only; the callers adjust g_total and the peaks.
void set_entry(int32_t i, void* block, long size, char letter, const char* tag) {
    g_addr[i] = block;
    g_size[i] = size;
    std::snprintf(g_text[i], kEntryText, "%c %27.27s", letter, tag);
}

void add_entry(void* block, long size, char letter, const char* tag) {
    // When the table cannot grow, the block goes unrecorded but the caller still receives it.
    if (g_entries == g_capacity && !grow_table()) return;
    set_entry(g_entries++, block, size, letter, tag);
    g_total += size;
    if (g_entries > g_peak_entries) g_peak_entries = g_entries;
    if (g_total > g_peak_total) g_peak_total = g_total;
}

int32_t find_entry(const void* block) {
    for (int32_t i = 0; i < g_entries; ++i)
        if (g_addr[i] == block) return i;
    return -1;
}

// Closes the gap in all three arrays so that index i keeps describing one block. With 5 entries
// and i = 1, the 3 later ones move down one place; the ranges overlap, hence memmove.
void remove_entry(int32_t i) {
    g_total -= g_size[i];
    int32_t later = g_entries - i - 1;
    std::memmove(g_addr + i, g_addr + i + 1, sizeof(void*) * later);
    std::memmove(g_size + i, g_size + i + 1, sizeof(long) * later);
    std::memmove(g_text + i, g_text + i + 1, kEntryText * later);
    --g_entries;
}

// count x size in 64 bits: a product beyond 32 bits is refused.
bool block_size(uint32_t count, uint32_t size, long* bytes) {
    uint64_t product = static_cast<uint64_t>(count) * size;
    // For example, 65536 x 65536 is 2^32, one more than the limit, and is refused rather than
    // wrapping to 0.
    if (product > UINT32_MAX) return false;
    *bytes = static_cast<long>(product);
    return true;
}

void* do_alloc(char letter, int16_t sw, uint32_t count, uint32_t size, const char* tag) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    tag = safe_tag(tag);
    long bytes = 0;
    bool fits = block_size(count, size, &bytes);
    void* p = fits ? igs_heap_alloc(static_cast<size_t>(bytes)) : nullptr;
    // First half of a trace line, without a newline. The number is the slot the block will take if
    // tracked, so this must come before add_entry. A refused size shows as 0 bytes.
    if (sw) trace_fmt(false, "%3d %calloc   %31.31s  %6ld bytes", g_entries, letter, tag, bytes);
    if (!p) {
        // The leading newline ends the half line above when tracing is on. This message is written
        // whatever the switch says.
        trace_fmt(true, "\nAllocation error %31.31s", tag);
        return nullptr;
    }
    if (lib_track_on) add_entry(p, bytes, letter, tag);
    if (sw) trace_fmt(true, " %p total %ld", p, g_total);
    heap_check(tag);
    return p;
}

void* do_realloc(char letter, int16_t sw, void* block, uint32_t count, uint32_t size, const char* tag) {
    // A null block is a plain allocation, and is traced as one.
    if (!block) return do_alloc(letter, sw, count, size, tag);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    tag = safe_tag(tag);
    long bytes = 0;
    bool fits = block_size(count, size, &bytes);
    bool tracking = lib_track_on != 0;
    // Looked up before the heap call, while the old address still identifies the entry.
    int32_t index = tracking ? find_entry(block) : -1;
    bool not_found = tracking && index < 0;
    if (sw) trace_fmt(false, "%3d %crealloc %31.31s  %6ld bytes %p", index >= 0 ? index : g_entries, letter, tag, bytes, block);
    void* p = fits ? igs_heap_realloc(block, static_cast<size_t>(bytes)) : nullptr;
    // On failure the entry and the totals stay as they were, still describing the old block.
    if (!p) {
        trace_fmt(true, "\nReallocation error %31.31s %p", tag, block);
        return nullptr;
    }
    if (tracking) {
        if (index >= 0) {
            // Only the difference counts: growing a 100-byte block to 250 takes a total of 300 to
            // 450.
            g_total += bytes - g_size[index];
            set_entry(index, p, bytes, letter, tag);
            if (g_total > g_peak_total) g_peak_total = g_total;
        } else {
            // A block the table does not know, such as one allocated while tracking was off, is
            // recorded from here on and reported.
            add_entry(p, bytes, letter, tag);
            attention();
            // With tracing off the first half of the line was not written, so it is supplied here
            // for the ending below.
            if (!sw) trace_fmt(false, "%3d %crealloc %31.31s  %6ld bytes %p", g_entries, letter, tag, bytes, block);
        }
    }
    if (sw || not_found) trace_fmt(true, " %p total %ld", p, g_total);
    heap_check(tag);
    return p;
}

void do_free(char letter, int16_t sw, void* block, const char* tag) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    tag = safe_tag(tag);
    if (block) {
        bool found = true;
        if (lib_track_on) {
            int32_t index = find_entry(block);
            if (index >= 0) {
                // The entry goes before the block is released. The lock is held across both, so
                // another thread cannot be given this address and record it while the old entry
                // remains.
                remove_entry(index);
            } else {
                found = false;
                attention();
            }
        }
        if (sw || !found)
            trace_fmt(true, "%3d %cfree    %31.31s               %p total %ld", g_entries, letter, tag, block, g_total);
        // Blocks missing from the table are reported but released all the same.
        igs_heap_free(block);
    } else {
        // Freeing null is logged even with tracing off, and the heap is not called.
        trace_fmt(true, "Free Error %31.31s", tag);
    }
    heap_check(tag);
}

}  // namespace

void* s_lib_alloc(uint32_t count, uint32_t size, const char* tag) { return do_alloc('S', lib_trace_s, count, size, tag); }
void* s_lib_realloc(void* block, uint32_t count, uint32_t size, const char* tag) {
    return do_realloc('S', lib_trace_s, block, count, size, tag);
}
void s_lib_free(void* block, const char* tag) { do_free('S', lib_trace_s, block, tag); }

char* s_lib_strdup(const char* text, const char* tag) {
    if (!text) return nullptr;
    size_t len = std::strlen(text);
    // Keeps len + 1 within the 32-bit count. The copy is an S block like any other and belongs to
    // the caller.
    if (len >= UINT32_MAX) return nullptr;
    char* copy = static_cast<char*>(s_lib_alloc(static_cast<uint32_t>(len + 1), 1, tag));
    if (copy) std::memcpy(copy, text, len + 1);
    return copy;
}

void* l_lib_alloc(uint32_t count, uint32_t size, const char* tag) { return do_alloc('L', lib_trace_l, count, size, tag); }
void* l_lib_realloc(void* block, uint32_t count, uint32_t size, const char* tag) {
    return do_realloc('L', lib_trace_l, block, count, size, tag);
}
void l_lib_free(void* block, const char* tag) { do_free('L', lib_trace_l, block, tag); }

void trace_line(const char* text) { write_trace(text ? text : "", true); }
void trace_text(const char* text) { write_trace(text ? text : "", false); }

LibTrackStats lib_track_stats() {
    // Taken under the lock so that the five figures belong to the same moment.
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return LibTrackStats{g_entries, g_capacity, g_peak_entries, g_total, g_peak_total};
}

// Forgets the tracked blocks without freeing them; if tracking is still on, releasing one later is
// reported as unknown. The tracking and trace switches keep their values, and the next write reads
// the environment again and empties the log file.
void trace_log_reset() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (g_stream) std::fclose(g_stream);
    g_stream = nullptr;
    g_name[0] = kStateUnset;
    g_name[1] = '\0';
    g_initialised = false;
    g_heap_check = 0;
    g_heap_failed = false;
    igs_heap_free(g_addr);
    igs_heap_free(g_size);
    igs_heap_free(g_text);
    g_addr = nullptr;
    g_size = nullptr;
    g_text = nullptr;
    g_entries = g_capacity = g_peak_entries = 0;
    g_total = g_peak_total = 0;
}

// Gives '?' before the first write, '*' without a log, '#' for a held stream, otherwise the first
// character of the file name.
char trace_log_state() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return g_name[0];
}
