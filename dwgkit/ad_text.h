// Text of the drawing as bytes: where a string may be cut without splitting
// a character.
#pragma once

#include <cstddef>

namespace adk {

// The length of the longest start of s of at most max bytes that ends
// between two characters: never inside a "\U+XXXX" or "\M+NXXXX" escape, a
// UTF-8 sequence (when s is UTF-8) or a double-byte character of the code
// page named (the DXF $DWGCODEPAGE name, e.g. "ANSI_932"; null: single-byte).
size_t text_cut(const char* s, size_t max, const char* codepage);

}  // namespace adk
