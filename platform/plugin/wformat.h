// Bounded formatted output with 16-bit strings (the C library's wide functions
// are 32-bit here).
//
// Narrow formats (zp_snprintf, zp_fprintf): printf conversions, plus "%S" and
// "%ls" for a 16-bit string (written in the ANSI code page) and "%C"/"%lc" for
// a 16-bit character. Wide formats (zp_swprintf), Windows style: "%s" and
// "%ls" take a 16-bit string, "%S" and "%hs" a narrow one, "%c" a 16-bit
// character, "%C"/"%hc" a narrow one. "%n" is refused (written as nothing).
// All give the length of the whole text, of which at most size - 1 characters
// and a terminator are written (nothing when size is 0); -1 for a bad format.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>

int zp_vsnprintf(char* out, size_t size, const char* format, va_list args);
int zp_snprintf(char* out, size_t size, const char* format, ...);
int zp_vfprintf(FILE* stream, const char* format, va_list args);
int zp_fprintf(FILE* stream, const char* format, ...);
int zp_vswprintf(char16_t* out, size_t size, const char16_t* format, va_list args);
int zp_swprintf(char16_t* out, size_t size, const char16_t* format, ...);
