// format: a double as 16-bit text under a request record (rounding, leading
// zeros, decimals shown, separator, sign character).
#pragma once
#include <cstddef>
#include <cstdint>

// Filled by the caller; 24 bytes on the 32-bit host.
struct FORMAT_STRUCTURE {
    double value;         // 0
    char16_t* output;     // 8: the caller's buffer
    int16_t decimals;     // 12: rounded to and printed with this many decimals
    int16_t min_digits;   // 14: minimum integer digits; < 0: 1 for a zero value, else 0
    int16_t shown;        // 16: decimals shown; < 0 strips trailing zeros
    char16_t separator;   // 18: decimal separator; 0 none
    int16_t keep_separator; // 20: 1 keeps the separator when stripping leaves no decimal
    char16_t sign;        // 22: put before a value that is not negative; 0 none
};
static_assert(offsetof(FORMAT_STRUCTURE, value) == 0, "FORMAT_STRUCTURE layout");
static_assert(offsetof(FORMAT_STRUCTURE, output) == 8, "FORMAT_STRUCTURE layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(FORMAT_STRUCTURE, decimals) == 12, "FORMAT_STRUCTURE layout");
static_assert(offsetof(FORMAT_STRUCTURE, min_digits) == 14, "FORMAT_STRUCTURE layout");
static_assert(offsetof(FORMAT_STRUCTURE, shown) == 16, "FORMAT_STRUCTURE layout");
static_assert(offsetof(FORMAT_STRUCTURE, separator) == 18, "FORMAT_STRUCTURE layout");
static_assert(offsetof(FORMAT_STRUCTURE, keep_separator) == 20, "FORMAT_STRUCTURE layout");
static_assert(offsetof(FORMAT_STRUCTURE, sign) == 22, "FORMAT_STRUCTURE layout");
static_assert(sizeof(FORMAT_STRUCTURE) == 24, "FORMAT_STRUCTURE is 24 bytes");
#endif

// The text buffer of format, terminator included: the caller's output holds
// at least this many characters.
constexpr size_t FORMAT_TEXT_SIZE = 80;
// More decimals than a double carries are not rounded to or printed.
constexpr int16_t FORMAT_MAX_DECIMALS = 15;

// Writes the text into the output (at most FORMAT_TEXT_SIZE characters with
// the terminator); a text that does not fit is written as an empty string.
void format(FORMAT_STRUCTURE* request);
// The same with the caller's buffer size in characters; 1 when the whole text
// was written, 0 when it did not fit (the output then empty when size > 0).
short format_n(FORMAT_STRUCTURE* request, size_t size);
