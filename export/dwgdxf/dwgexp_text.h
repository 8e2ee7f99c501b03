// Texts on their way from the host into the drawing: the codes of the
// special characters and the conversion to the ANSI code page.
#pragma once
#include <cstddef>
#include <string>

// Characters of a host text taken at most (a longer one is cut there).
constexpr size_t DWGEXP_HOST_TEXT_MAX = 65536;

// Every diameter character becomes "%%c", every degree character "%%d" and
// every character 241 "%%p", in one pass (a code is never looked at again); a
// character of 0 matches nothing.
void dwgexp_text_codes(std::u16string* text, char16_t diameter_char, char16_t degree_char);

// The n characters of text in the ANSI code page (Windows-1252). False when a
// character has no byte there (written as '?').
bool dwgexp_to_ansi(const char16_t* text, size_t n, std::string* out);

// A name or text for a fixed field of the toolkit: cut at AD_MAX_STR bytes,
// never inside a "%%" code.
void dwgexp_cut_field(std::string* text);

// The host's zero-terminated text, at most DWGEXP_HOST_TEXT_MAX characters;
// empty for none.
std::u16string dwgexp_host_text(const char16_t* text);
// The same into *out, reusing its storage.
void dwgexp_host_text(const char16_t* text, std::u16string* out);
