// 16-bit wide strings (char16_t, zero-terminated): conversion to and from the
// ANSI code page, files by wide path, and in-place editing helpers.
#pragma once
#include <cstddef>
#include <cstdio>

// Longest narrow path (bytes, terminator excluded) the file helpers open; a
// longer one fails rather than being cut.
constexpr unsigned WPATH_MAX_BYTES = 255;

// The whole string with its terminator; bytes (characters) written, terminator
// included, or 0 when it does not fit or cannot be converted.
unsigned unicode_to_ascii(char* out, const char16_t* in, unsigned out_size);
unsigned ascii_to_unicode(char16_t* out, const char* in, unsigned out_chars);

// Null (or non-zero for wremove and wrename) when a path's narrow form does
// not fit into 255 bytes.
FILE* fwopen(const char16_t* path, const char* mode);
int wremove(const char16_t* path);
int wrename(const char16_t* old_path, const char16_t* new_path);
// Length in bytes of the file behind an open stream.
long get_file_size(FILE* stream);

// Editing helpers: in place, giving s; the caller's buffer holds the result.
// n > 0 appends n copies of c; n < 0 puts -n copies in front.
char16_t* strpad(char16_t* s, short n, char16_t c);
char16_t* strstripch(char16_t* s, char16_t c);
// Sides of strunpad.
constexpr short STRUNPAD_START = 1;
constexpr short STRUNPAD_END = -1;
char16_t* strunpad(char16_t* s, char16_t c, short side);
// Kinds of strjustify.
constexpr short STRJUSTIFY_LEFT = 0;
constexpr short STRJUSTIFY_CENTRE = 1;
constexpr short STRJUSTIFY_RIGHT = 2;
char16_t* strjustify(char16_t* s, short width, short kind);
char16_t* struprzaro(char16_t* s);
char16_t* strlwrzaro(char16_t* s);

// The C library's wide functions are 32-bit here: these work on char16_t.
size_t wstrlen(const char16_t* s);
char16_t* wstrcpy(char16_t* dst, const char16_t* src);
// Copies at most size - 1 characters and always terminates (size > 0); gives
// 0 when src had to be cut, else 1.
int wstrcpy_n(char16_t* dst, const char16_t* src, size_t size);
char16_t* wstrcat(char16_t* dst, const char16_t* src);
int wstrcmp(const char16_t* a, const char16_t* b);
int wstrncmp(const char16_t* a, const char16_t* b, size_t n);
// Comparison ignoring the case of a to z.
int wstricmp(const char16_t* a, const char16_t* b);
const char16_t* wstrchr(const char16_t* s, char16_t c);
const char16_t* wstrrchr(const char16_t* s, char16_t c);
const char16_t* wstrstr(const char16_t* s, const char16_t* find);
// Case mapping of one character (the default locale: a to z only).
char16_t wtoupper(char16_t c);
char16_t wtolower(char16_t c);
