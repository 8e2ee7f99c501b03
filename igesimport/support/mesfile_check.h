// What the program passes to each message text that it uses as a printf
// format. The build's message generator writes the table from the texts'
// source; the loader refuses a message file whose texts want other
// arguments, since printf would read arguments that were never passed.
#pragma once
#include <cstddef>
#include <string>

// Arguments as letters: s text, d int, f double ("" for none).
struct MesSignature {
    short category;
    short number;
    const char* args;
};
// Generated: every message of the source, by category, then number.
extern const MesSignature mes_signatures[];
extern const size_t mes_signature_count;

// The argument letters of a text's conversions ("%%" is none). False for a
// conversion the program never passes (a "*" width, a length modifier, an
// unknown letter, a lone "%" at the end).
bool mes_conversions(const char* text, std::string* letters);
