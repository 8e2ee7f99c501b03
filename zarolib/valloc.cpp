// Tagged allocator over the heap kit's private pool, the allocation log named
// by VDEBUG, and the diagnostics (debugger text, boxes, assertion report).
#include "zarolib/valloc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/plugin/diag.h"
#include "platform/plugin/heapkit.h"
#include "platform/plugin/wformat.h"

// Hands out blocks from one private heap pool and reports what happens to them. Allocator, message
// and pool-query calls first run ensure_pool, so whichever comes first creates the pool. The
// logging ones then ask log_open whether a line is wanted and flush after writing it. Log mode and
// development mode are read from the environment on first use and kept until _v_reset_diagnostics
// clears them. The debugger text and the assertion report depend on the development mode alone.
V_ERRORLOG zaroerr;

namespace {

// Log modes.
constexpr short LOG_UNDECIDED = 0;
constexpr short LOG_OFF = 1;
constexpr short LOG_ON = 2;

// The first field of every log line.
constexpr const char* LOG_ORIGIN = "UNKNOW";

MEM_POOL g_pool = nullptr;
short g_log_mode = LOG_UNDECIDED;
FILE* g_log = nullptr;
short g_dev_mode = ZARO_MODE_UNDECIDED;

void ensure_pool()
{
    if (g_pool) return;
    g_pool = MemPoolInit(MEM_POOL_DEFAULT);
    // Read as the heap kit's check switch; its value is not used.
    (void)std::getenv("V_MEMCHECK");
}

// Decides the log mode on first use; true when a line is to be written.
bool log_open()
{
    if (g_log_mode == LOG_OFF) return false;
    if (g_log_mode == LOG_UNDECIDED) {
        const char* name = std::getenv("VDEBUG");
        if (!name) {
            g_log_mode = LOG_OFF;
            return false;
        }
        // Mode "w" empties an existing file, so reopening the same name after a reset discards the
        // earlier lines.
        g_log = std::fopen(name, "w");
        // Set even when fopen failed: the file is not tried again, and the null test below keeps
        // logging silent.
        g_log_mode = LOG_ON;
    }
    return g_log != nullptr;
}

const char* text_or_empty(const char* s)
{
    return s ? s : "";
}

void log_flush()
{
    // Lines leave the stdio buffer at once, so those written before a crash are in the file. g_log
    // must not be null here, as fflush(nullptr) would flush every output stream.
    std::fflush(g_log);
}

}  // namespace

void* _v_calloc(unsigned count, unsigned size, const char* file, int line, const char* tag)
{
    ensure_pool();
    // A product beyond 32 bits would wrap to a small block: refuse it.
    uint64_t bytes = static_cast<uint64_t>(count) * size;
    void* block = nullptr;
    // 65536 x 65536 gives 4294967296, one more than UINT32_MAX, so block stays null; the refused
    // request is still logged.
    if (g_pool && bytes <= UINT32_MAX)
        block = MemAllocPtr(g_pool, static_cast<size_t>(bytes), MEM_LIBRARY_FLAGS);
    if (log_open()) {
        std::fprintf(g_log, "%-6.6s (%4.4d)%-30.30s %5p -alloc   %4.4d %4.4d \"%-30.30s\"\n",
                     LOG_ORIGIN, line, text_or_empty(file), block, count, size,
                     text_or_empty(tag));
        log_flush();
    }
    return block;
}

void* _v_realloc(void* block, unsigned new_size, const char* file, int line, const char* tag)
{
    ensure_pool();
    // A null block gives null, not a new allocation as the standard realloc would.
    void* moved = block ? MemReAllocPtr(block, new_size, MEM_LIBRARY_FLAGS) : nullptr;
    if (log_open()) {
        std::fprintf(g_log, "%-6.6s (%4.4d)%-30.30s %5p -realloc ---- %4.4d \"%-30.30s\"\n",
                     LOG_ORIGIN, line, text_or_empty(file), moved, new_size, text_or_empty(tag));
        log_flush();
    }
    return moved;
}

void _v_free(void* block, const char* file, int line, const char* tag)
{
    ensure_pool();
    if (block) MemFreePtr(block);
    if (log_open()) {
        std::fprintf(g_log, "%-6.6s (%4.4d)%-30.30s %5p -free    ---- ---- \"%-30.30s\"\n",
                     LOG_ORIGIN, line, text_or_empty(file), block, text_or_empty(tag));
        log_flush();
    }
}

void _v_add_message(const char* file, int line, const char* text)
{
    ensure_pool();
    if (log_open()) {
        std::fprintf(g_log, "%-6.6s (%4.4d)%-30.30s -------- -message %-50.50s\n", LOG_ORIGIN,
                     line, text_or_empty(file), text_or_empty(text));
        log_flush();
    }
}

void _v_mem_check()
{
    ensure_pool();
    (void)MemPoolCheck(g_pool);
}

uint32_t v_allocated_memory()
{
    ensure_pool();
    // Shrinking comes first so that the size does not count empty pages.
    MemPoolShrink(g_pool);
    size_t n = MemPoolSize(g_pool);
    // Saturates where a plain cast would wrap to a small number.
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

short zaro_development_mode()
{
    // Only the existence of the variable counts, not its value.
    if (g_dev_mode == ZARO_MODE_UNDECIDED)
        g_dev_mode = std::getenv("ZC_DEVELOPEMENT") ? ZARO_MODE_DEVELOPMENT : ZARO_MODE_NORMAL;
    return g_dev_mode;
}

void debug_printf(const char* format, ...)
{
    if (zaro_development_mode() != ZARO_MODE_DEVELOPMENT) return;
    char text[ZARO_DEBUG_TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    int n = zp_vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (n < 0) return;
    OutputDebugStringA(text);
}

void debug_box(const char* caption, const char* format, ...)
{
    char text[ZARO_DEBUG_TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    int n = zp_vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The box still appears when formatting fails, with an empty text in place of undefined buffer
    // contents.
    if (n < 0) text[0] = 0;
    MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR);
}

void zaro_assert_failed_in_line(const char* file, int line)
{
    if (zaro_development_mode() == ZARO_MODE_DEVELOPMENT)
        debug_box("ASSERT", "ASSERT in file %s line %d", text_or_empty(file), line);
    else
        debug_box("FATAL ERROR", "FATAL ERROROR in file %s line %d\n", text_or_empty(file), line);
}

void _v_reset_diagnostics()
{
    // The pool is left alone, so blocks handed out earlier stay valid.
    if (g_log) std::fclose(g_log);
    g_log = nullptr;
    g_log_mode = LOG_UNDECIDED;
    g_dev_mode = ZARO_MODE_UNDECIDED;
}
