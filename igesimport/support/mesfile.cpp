/*
 * Loads the offset tables of a message file, fetches single texts from it by seeking, and turns
 * them into boxes, formatted strings and console output. mes_init builds the path from the
 * directory kept by set_program_dir, so that call comes first. load_mess fills g_file and
 * g_categories under g_lock and accepts the file only after its offsets and printf conversions
 * have been checked. A lookup then goes through get_locked for the stored bytes and text_locked
 * for the Windows characters. Functions ending in _locked expect the caller to hold g_lock. The
 * status line and the spinner share the g_spin_ variables.
 */
#include "igesimport/support/mesfile.h"

#include "igesimport/support/codec.h"
#include "igesimport/support/mesfile_check.h"
#include "igesimport/support/lib_alloc.h"
#include "igesimport/support/utils.h"
#include "platform/igs/console.h"
#include "platform/igs/filestat.h"
#include "platform/igs/msgbox.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// One lookup at a time moves the shared stream. Recursive, because a fatal
// end inside a lookup runs the release at exit on the same thread.
std::recursive_mutex g_lock;
FILE* g_file = nullptr;
// Each category's array keeps its message count at index 0 and the offsets of messages 1..n behind
// it, so a message number indexes the array directly, while a category number is lowered by one
// first.
int32_t** g_categories = nullptr;   // C + 1 entries, the last null
int16_t g_category_count = 0;
char g_program_dir[MES_DIR_SIZE] = "";
bool g_release_registered = false;

// Spinner state.
constexpr char kSpinner[] = "-\\|/";
constexpr int kSpinnerChars = 4;
constexpr int kSpinnerPeriod = 2;
int g_spin_period = kSpinnerPeriod;
int g_spin_counter = 0;
int g_spin_position = 0;
bool g_spin_shown = false;

const char* const kTagTable = "load_mess 1";
const char* const kTagCategory = "load mess 2";

// Also cleans up after a load that stopped halfway, and may run when nothing is loaded. Pointers
// and count are cleared so that a second call finds nothing to free and later lookups fail at
// their first test.
void release_locked() {
    if (g_categories) {
        for (int c = 0; c < g_category_count; ++c)
            if (g_categories[c]) l_lib_free(g_categories[c], kTagCategory);
        l_lib_free(g_categories, kTagTable);
    }
    g_categories = nullptr;
    g_category_count = 0;
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
}

// Reads the tables of an open file; a MES_LOAD_* code. On failure the
// caller releases what was built.
int read_tables(FILE* f, long file_size) {
    int16_t count = 0;
    if (codec_read(f, "i", &count) != 1 || count < 0) return MES_LOAD_DAMAGED;
    g_categories = static_cast<int32_t**>(l_lib_alloc(static_cast<uint32_t>(count) + 1, sizeof(int32_t*), kTagTable));
    if (!g_categories) return MES_LOAD_NO_MEMORY;
    // Set only once the table exists, because release_locked walks g_categories by this count.
    g_category_count = count;
    for (int c = 0; c < count; ++c) {
        int16_t n = 0;
        if (codec_read(f, "i", &n) != 1 || n < 0) return MES_LOAD_DAMAGED;
        // The table itself must lie inside the file.
        long table_end = std::ftell(f) + 4L * n;
        // Checked before the allocation, so a false count cannot ask for more entries than the
        // file could hold. With the position at 4 after reading n = 3, the table ends at 16, and a
        // file of 15 bytes is refused.
        if (table_end > file_size) return MES_LOAD_DAMAGED;
        int32_t* offsets = static_cast<int32_t*>(l_lib_alloc(static_cast<uint32_t>(n) + 1, sizeof(int32_t), kTagCategory));
        if (!offsets) return MES_LOAD_NO_MEMORY;
        g_categories[c] = offsets;
        offsets[0] = n;
        if (n > 0 && codec_read(f, "nl", static_cast<int>(n), offsets + 1) != n) return MES_LOAD_DAMAGED;
    }
    // Every text lies after the tables and inside the file.
    long header_end = std::ftell(f);
    // This needs a second pass: the end of the header is known only when the last category's table
    // has been read. An offset equal to header_end is valid, one equal to file_size is not.
    for (int c = 0; c < count; ++c)
        for (int k = 1; k <= g_categories[c][0]; ++k)
            if (g_categories[c][k] < header_end || g_categories[c][k] >= file_size) return MES_LOAD_DAMAGED;
    return MES_LOAD_OK;
}

// The stored line of (category, number) into buffer; false when none.
bool get_locked(int category, int number, char* buffer) {
    if (!g_file || !g_categories) return false;
    if (category < 1 || category > g_category_count) return false;
    const int32_t* offsets = g_categories[category - 1];
    if (number < 1 || number > offsets[0]) return false;
    if (std::fseek(g_file, offsets[number], SEEK_SET) != 0) return false;
    char line[MES_BUFFER];
    // fgets takes at most 79 characters, so a longer line is cut there and its line break is never
    // seen. A line holding only a break becomes "" and still counts as found.
    if (!std::fgets(line, sizeof line, g_file)) return false;
    size_t len = std::strlen(line);
    // A trailing control character, or any byte of 128 and above, goes.
    if (len > 0 && static_cast<signed char>(line[len - 1]) < ' ') line[--len] = '\0';
    std::memcpy(buffer, line, len + 1);
    return true;
}

// Built once, on the first call, and shared afterwards. Everything starts as a space, then the
// known codes overwrite their entries, so the fill has to come first. Codes 128 to 175 come from
// k128: DOS 130 gives k128[2], which is 233. Only entry 0 yields 0, so a converted string keeps
// its length.
const unsigned char* windows_table() {
    static const unsigned char* table = [] {
        static unsigned char t[256];
        static const unsigned char k128[48] = {
            199, 252, 233, 226, 228, 224, 229, 231, 234, 235, 232, 239, 238, 236, 196, 197,
            201, 230, 198, 244, 246, 242, 251, 249, 255, 214, 220, 162, 163, 165, 158, 131,
            225, 237, 243, 250, 241, 209, 170, 186, 191, 169, 172, 189, 188, 161, 171, 187};
        t[0] = 0;
        for (int c = 1; c < 256; ++c) t[c] = ' ';
        for (int c = 9; c <= 13; ++c) t[c] = static_cast<unsigned char>(c);
        for (int c = 32; c <= 126; ++c) t[c] = static_cast<unsigned char>(c);
        t[15] = 164;
        t[20] = 182;
        t[21] = 167;
        for (int c = 0; c < 48; ++c) t[128 + c] = k128[c];
        t[225] = 223;
        t[230] = 181;
        t[241] = 177;
        t[246] = 247;
        t[248] = 176;
        t[253] = 178;
        return t;
    }();
    return table;
}

// Works in place and must run once per text: a second pass would treat Windows codes as DOS codes,
// turning 233 into a space.
void convert(char* text) {
    const unsigned char* t = windows_table();
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) *p = t[*p];
}

// mes_text under the lock held by the caller.
char* text_locked(int category, int number, char* buffer) {
    if (!get_locked(category, number, buffer)) buffer[0] = '\0';
    convert(buffer);
    return buffer;
}

// Every text the program formats may use the arguments it is given, in
// their order and kind, as the lookup hands it out (cut to 79 characters,
// converted); it may leave the last ones unused. A hand-edited "%s" too
// many would make printf read an argument that was never passed.
int check_texts_locked() {
    std::string letters;
    for (size_t k = 0; k < mes_signature_count; ++k) {
        const MesSignature& sig = mes_signatures[k];
        // A message that the file lacks is no damage here, since text_locked yields "" for it and
        // an empty format reads no arguments.
        if (sig.category < 1 || sig.category > g_category_count) continue;
        if (sig.number < 1 || sig.number > g_categories[sig.category - 1][0]) continue;
        char text[MES_BUFFER];
        text_locked(sig.category, sig.number, text);
        const std::string given = sig.args;
        // The letters wanted must be a prefix of those given. For "sd", a text using "s" or
        // nothing passes, while "d" or "sds" is refused. Checking the cut text matters, because a
        // cut at 79 characters can split a conversion.
        if (!mes_conversions(text, &letters) || letters.size() > given.size() ||
            given.compare(0, letters.size(), letters) != 0)
            return MES_LOAD_DAMAGED;
    }
    return MES_LOAD_OK;
}

// The lock covers just the two lookups and is free again before the caller shows its box, so an
// open box does not block other lookups. Both texts go in as arguments, so a percent sign in them
// stays literal. The result is cut to 255 characters.
void compose_box(int category, int number, const char* extra, char* out) {
    char heading[MES_BUFFER], text[MES_BUFFER];
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        text_locked(category, MES_HEADING, heading);
        text_locked(category, number, text);
    }
    if (extra)
        std::snprintf(out, MES_BOX_CHARS + 1, "%s %d: %s %s", heading, number, text, extra);
    else
        std::snprintf(out, MES_BOX_CHARS + 1, "%s %d: %s", heading, number, text);
}

// Message (4, number) formatted with ap into out (size bytes).
void vformat(char* out, size_t size, int number, va_list ap) {
    char text[MES_BUFFER];
    // The text is copied out under the lock and formatted after it is released. A missing message
    // gives an empty format and so an empty result.
    mes_text(MES_CAT_TEXT, number, text);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(out, size, text, ap);
#pragma GCC diagnostic pop
}

void vprint(int number, va_list ap, bool newline) {
    char line[MES_PRINT_CHARS + 1];
    vformat(line, sizeof line, number, ap);
    // fputs, since the line is already formatted and a percent sign that came in with an argument
    // must not be read as a conversion.
    std::fputs(line, stdout);
    if (newline) std::fputc('\n', stdout);
}

void console_write(const char* text, size_t len) {
    if (!igs_stdout_is_terminal()) return;
    std::fwrite(text, 1, len, stdout);
    // The text carries no newline, so without the flush it could stay in the stdio buffer.
    std::fflush(stdout);
}

}  // namespace

void set_program_dir(const char* program_path) {
    char drive[PATH_DRIVE_SIZE], dir[PATH_DIR_SIZE];
    path_split(program_path, drive, dir, nullptr, nullptr);
    std::snprintf(g_program_dir, sizeof g_program_dir, "%s%s", drive, dir);
}

const char* program_dir() { return g_program_dir; }

int mes_init() {
    // The 16 extra bytes hold the 12-character file name and the terminator even when the
    // directory fills its field.
    char path[MES_DIR_SIZE + 16];
    std::snprintf(path, sizeof path, "%s%s", g_program_dir, MES_FILE_NAME);
    int code = load_mess(path);
    if (code != MES_LOAD_OK) {
        if (code == MES_LOAD_DAMAGED)
            std::fprintf(stderr, "\nFatal Error: message file %s damaged\n", path);
        else
            std::fprintf(stderr, "\nFatal Error: message file %s not find\n", path);
        return 0;
    }
    // Keeps a repeated successful call from registering the release again.
    if (!g_release_registered) {
        g_release_registered = true;
        std::atexit(mes_release);
    }
    return 1;
}

int load_mess(const char* path) {
    char work[PATH_WORK_SIZE];
    if (!path || std::strlen(path) >= sizeof work) return MES_LOAD_CANNOT_OPEN;
    std::strcpy(work, path);
    if (path_add_ext(work, sizeof work, "mes") < 0) return MES_LOAD_CANNOT_OPEN;
    char native[PATH_WORK_SIZE];
    if (igs_native_path(work, native, sizeof native) != 0) return MES_LOAD_CANNOT_OPEN;

    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // The old file goes before the new one is opened, so after a failed load no messages are
    // available at all, not the previous ones.
    release_locked();
    FILE* f = std::fopen(native, "rb");
    if (!f) return MES_LOAD_CANNOT_OPEN;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return MES_LOAD_CANNOT_OPEN;
    }
    // Stored before the tables are read: from here on release_locked closes the file on failure,
    // and check_texts_locked needs g_file for its lookups.
    g_file = f;
    int code = read_tables(f, size);
    if (code == MES_LOAD_OK) code = check_texts_locked();
    if (code != MES_LOAD_OK) release_locked();
    return code;
}

char* mes_get(int category, int number, char* buffer) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return get_locked(category, number, buffer) ? buffer : nullptr;
}

char* mes_text(int category, int number, char* buffer) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return text_locked(category, number, buffer);
}

void mes_release() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    release_locked();
}

void mes_fatal(int number, const char* extra) {
    char box[MES_BOX_CHARS + 1];
    compose_box(MES_CAT_FATAL, number, extra, box);
    igs_message_box(box, MES_FATAL_CAPTION, IGS_MB_ICONSTOP);
    std::exit(MES_FATAL_EXIT);
}

void mes_error(int number, const char* extra) {
    char box[MES_BOX_CHARS + 1];
    compose_box(MES_CAT_ERROR, number, extra, box);
    igs_message_box(box, MES_ERROR_CAPTION, IGS_MB_ICONSTOP);
}

void mes_print(int number, ...) {
    va_list ap;
    va_start(ap, number);
    vprint(number, ap, false);
    va_end(ap);
}

void mes_print_nl(int number, ...) {
    va_list ap;
    va_start(ap, number);
    vprint(number, ap, true);
    va_end(ap);
}

char* mes_format(char* out, size_t size, int number, ...) {
    // With a size of 0 there is no room even for a terminator, so out stays untouched.
    if (!out || size == 0) return out;
    out[0] = '\0';
    if (number == -1) return out;
    va_list ap;
    va_start(ap, number);
    vformat(out, size, number, ap);
    va_end(ap);
    return out;
}

void mes_print_status(int number, ...) {
    // The rewritten line wipes out the spinner, so its next tick must reserve columns anew.
    g_spin_shown = false;
    char line[1 + MES_STATUS_WIDTH + MES_PRINT_CHARS + 1];
    line[0] = '\r';
    line[1] = '\0';
    // The leading return counts towards the width of 80, which leaves 79 blanks, so an 80-column
    // console does not wrap. The second return then overwrites the terminator at index 80, and the
    // message starts at 81 with 1024 bytes left.
    str_pad(line, MES_STATUS_WIDTH, ' ');
    if (number != -1) {
        size_t len = std::strlen(line);
        line[len++] = '\r';
        va_list ap;
        va_start(ap, number);
        vformat(line + len, sizeof line - len, number, ap);
        va_end(ap);
    }
    console_write(line, std::strlen(line));
}

void console_spinner_reset(int period) {
    // Each run starts here: it asks afresh whether the console is a terminal.
    igs_stdout_recheck();
    g_spin_period = period;
    g_spin_shown = false;
}

void console_spinner(int flag) {
    if (!flag) {
        // Undoes what the ticks drew: one step back onto the tick, a blank over it, then two steps
        // back to the column where the two reserved spaces began.
        console_write("\b \b\b", 4);
        g_spin_position = 0;
        g_spin_counter = 0;
        g_spin_shown = false;
        return;
    }
    if (!g_spin_shown) {
        console_write("  ", 2);
        g_spin_shown = true;
    }
    // The old counter value is compared, so a tick is drawn on every call number period + 1: with
    // period 2 the calls see 0, 1 and 2, and the third one draws.
    if (g_spin_counter++ == g_spin_period) {
        char tick[2] = {'\b', kSpinner[g_spin_position]};
        console_write(tick, 2);
        g_spin_counter = 0;
        g_spin_position = (g_spin_position + 1) % kSpinnerChars;
    }
}

// A string already as long as the width is returned unchanged, never cut. "7" with width 3 and '0'
// becomes "700", with width -3 it becomes "007".
char* str_pad(char* string, int width, char fill) {
    size_t target = static_cast<size_t>(width < 0 ? -static_cast<long>(width) : width);
    size_t len = std::strlen(string);
    if (len >= target) return string;
    if (width > 0) {
        std::memset(string + len, fill, target - len);
    } else {
        // memmove, because the old and new places of the text can overlap.
        std::memmove(string + (target - len), string, len);
        std::memset(string, fill, target - len);
    }
    string[target] = '\0';
    return string;
}

unsigned char dos_to_windows_char(unsigned char dos) { return windows_table()[dos]; }
