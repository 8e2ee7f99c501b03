/*
 * Holds the numbered texts of one message file in two arrays: g_texts stores the texts end to end,
 * each closed by a zero, and g_offsets gives for a message number where its text starts. Loading
 * allocates both, lets read_messages fill and trim them, and sets g_loaded last; lookups test that
 * flag first. A failed load releases everything, so another attempt starts clean. A second file
 * can be loaded only after msg_free, which also ends the life of the text pointers handed out.
 */
#include "msg/MSG.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msg/textline.h"
#include "zarolib/valloc.h"
#include "zarolib/wstring.h"

const char16_t* const MSG_NOT_AVAILABLE = u"import/export message not available";

namespace {

const char* const MSG_SOURCE = "MSG";
const char* const TAG_FIRST = "first ie message allocation";
const char* const TAG_PNT_GROW = "message ie pnt reallocation";
const char* const TAG_BLOCK = "message block reallocation";
const char* const TAG_PNT_CUT = "message pnt reallocation";
const char* const TAG_RELEASE_PNT = "ie message allocation";
const char* const TAG_FREE = "ie message";
const char16_t PLACEHOLDER[] = u"message not available";
constexpr uint32_t OFFSET_STEP = 500;
constexpr uint32_t TEXT_STEP = 2048;
constexpr size_t PATH_CHARS = 512;

short g_loaded = 0;
int32_t* g_offsets = nullptr;
uint32_t g_offset_count = 0;
char16_t* g_texts = nullptr;
uint32_t g_text_size = 0;
int32_t g_highest = 0;

// Leaves g_loaded alone: a failed load has not set it yet, and msg_free clears it itself.
void release(const char* tag)
{
    if (g_offsets) _v_free(g_offsets, MSG_SOURCE, __LINE__, tag);
    if (g_texts) _v_free(g_texts, MSG_SOURCE, __LINE__, tag);
    g_offsets = nullptr;
    g_texts = nullptr;
    g_offset_count = 0;
    g_text_size = 0;
    g_highest = 0;
}

bool grow_offsets(uint32_t needed)
{
    // The test is >= because needed is an index, not a count: number 500 with 500 entries grows
    // the array to 1000. New entries are zeroed, which marks them as numbers without text.
    while (needed >= g_offset_count) {
        uint32_t count = g_offset_count + OFFSET_STEP;
        void* p = _v_realloc(g_offsets, count * sizeof(int32_t), MSG_SOURCE, __LINE__, TAG_PNT_GROW);
        if (!p) return false;
        g_offsets = static_cast<int32_t*>(p);
        for (uint32_t i = g_offset_count; i < count; ++i) g_offsets[i] = 0;
        g_offset_count = count;
    }
    return true;
}

bool grow_texts(uint32_t needed)
{
    while (needed >= g_text_size) {
        uint32_t size = g_text_size + TEXT_STEP;
        void* p = _v_realloc(g_texts, size * sizeof(char16_t), MSG_SOURCE, __LINE__, TAG_BLOCK);
        if (!p) return false;
        g_texts = static_cast<char16_t*>(p);
        g_text_size = size;
    }
    return true;
}

// Number and text of one line; false for a line that defines nothing.
bool parse_line(const std::string& line, long* number, std::string* text)
{
    // Only the first comma separates, so the text itself may contain commas.
    size_t comma = line.find(',');
    if (comma == std::string::npos) return false;
    size_t start = comma + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    if (start == line.size()) return false;
    std::string head = line.substr(0, comma);
    long n = std::strtol(head.c_str(), nullptr, 10);
    if (n < 0 || n > MSG_MAX_NUMBER) return false;  // out of range: skipped, not wrapped
    *number = n;
    *text = line.substr(start);
    return true;
}

bool read_messages(FILE* f)
{
    std::string line, text;
    // The placeholder takes elements 0 to 21 (21 characters and the zero), so the first text
    // starts at 22. A real offset is therefore never 0.
    uint32_t next = static_cast<uint32_t>(sizeof PLACEHOLDER / sizeof PLACEHOLDER[0]);
    while (read_text_line(f, &line)) {
        long number;
        if (!parse_line(line, &number, &text)) continue;
        if (number > g_highest) g_highest = static_cast<int32_t>(number);
        uint32_t len = static_cast<uint32_t>(text.size());
        // Growing comes before any write and may move both arrays, which is why positions are kept
        // as offsets and not as pointers. For "7,  Hello" the text starts at 22, its zero lands at
        // 27 and next becomes 28.
        if (!grow_offsets(static_cast<uint32_t>(number)) || !grow_texts(next + len + 1)) return false;
        g_offsets[number] = static_cast<int32_t>(next);
        // The cast through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not
        // 0xFFE9.
        for (uint32_t i = 0; i < len; ++i)
            g_texts[next + i] = static_cast<unsigned char>(text[i]);
        g_texts[next + len] = 0;
        next += len + 1;
    }
    // Cut both arrays to what is used; a refused cut keeps the larger block.
    uint32_t count = static_cast<uint32_t>(g_highest) + 1;
    if (void* p = _v_realloc(g_offsets, count * sizeof(int32_t), MSG_SOURCE, __LINE__, TAG_PNT_CUT)) {
        g_offsets = static_cast<int32_t*>(p);
        g_offset_count = count;
    }
    if (void* p = _v_realloc(g_texts, (next + 1) * sizeof(char16_t), MSG_SOURCE, __LINE__, TAG_BLOCK)) {
        g_texts = static_cast<char16_t*>(p);
        g_text_size = next + 1;
    }
    return true;
}

}  // namespace

short msg_load_file(const char16_t* directory, const char16_t* file_name)
{
    if (g_loaded) return 0;
    if (!directory || !file_name) return 0;
    size_t dl = wstrlen(directory), fl = wstrlen(file_name);
    // The 2 covers a separator and the closing zero, so both names together may have at most 510
    // characters.
    if (dl + fl + 2 > PATH_CHARS) return 0;
    char16_t path[PATH_CHARS];
    wstrcpy(path, directory);
    // The length test must come first, since directory[dl - 1] would read before an empty string.
    if (dl == 0 || directory[dl - 1] != u'\\') wstrcat(path, u"\\");
    wstrcat(path, file_name);
    FILE* f = fwopen(path, "r");
    if (!f) return 0;
    g_offsets = static_cast<int32_t*>(_v_calloc(OFFSET_STEP, sizeof(int32_t), MSG_SOURCE, __LINE__, TAG_FIRST));
    if (!g_offsets) {
        std::fclose(f);
        return 0;
    }
    g_texts = static_cast<char16_t*>(_v_calloc(TEXT_STEP, sizeof(char16_t), MSG_SOURCE, __LINE__, TAG_FIRST));
    if (!g_texts) {
        _v_free(g_offsets, MSG_SOURCE, __LINE__, TAG_RELEASE_PNT);
        g_offsets = nullptr;
        std::fclose(f);
        return 0;
    }
    g_offset_count = OFFSET_STEP;
    g_text_size = TEXT_STEP;
    g_highest = 0;
    std::memcpy(g_texts, PLACEHOLDER, sizeof PLACEHOLDER);
    bool ok = read_messages(f);
    std::fclose(f);
    // Running out of memory halfway drops the messages read so far; a partly read catalogue is not
    // kept.
    if (!ok) {
        release(TAG_FREE);
        return 0;
    }
    g_loaded = 1;
    return 1;
}

const char16_t* msg_get_text(short number)
{
    if (!g_loaded) return nullptr;
    if (number < 0 || number > g_highest || static_cast<uint32_t>(number) >= g_offset_count)
        return MSG_NOT_AVAILABLE;
    int32_t at = g_offsets[number];
    // Zero marks a gap: if a file defines only 1 and 5, numbers 0 and 2 to 4 end here.
    if (at <= 0) return MSG_NOT_AVAILABLE;
    return g_texts + at;
}

void msg_free()
{
    if (!g_loaded) return;
    release(TAG_FREE);
    g_loaded = 0;
}

int32_t msg_highest_number() { return g_loaded ? g_highest : -1; }
