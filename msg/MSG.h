// Message catalogue: the numbered texts of one message file, in memory.
// One catalogue per plug-in, process-global and not locked.
//
// Message file: narrow text, one "number,text" per line; the blanks behind
// the first comma are skipped, lines without a comma or without text and
// numbers outside 0..32767 are skipped, a later line replaces an earlier
// text of the same number.
#pragma once
#include <cstdint>

// Highest message number a file can define.
constexpr int32_t MSG_MAX_NUMBER = 32767;
// The answer for a number without text.
extern const char16_t* const MSG_NOT_AVAILABLE;

// 1 when the file directory\file_name was read; 0 when a catalogue is
// already loaded, the file does not open or memory runs out (nothing kept).
short msg_load_file(const char16_t* directory, const char16_t* file_name);
// The text of the message (owned by the catalogue until msg_free); null when
// nothing is loaded.
const char16_t* msg_get_text(short number);
void msg_free();
// Highest number read (0 for none); -1 when nothing is loaded.
int32_t msg_highest_number();
