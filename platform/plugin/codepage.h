// The ANSI code page, Windows-1252, both ways, for 16-bit strings (char16_t).
// Interface of the Win32 conversions: a length of -1 means the string with its
// terminator; an output size of 0 asks for the size needed; an output too
// small gives 0.
#pragma once

constexpr unsigned CP_ACP = 0;
constexpr unsigned CP_1252 = 1252;
constexpr unsigned long MB_PRECOMPOSED = 0x00000001ul;
constexpr unsigned long WC_COMPOSITECHECK = 0x00000200ul;
// The character written for one that the code page lacks.
constexpr char CP_DEFAULT_CHAR = '?';

// Narrow to wide. Every byte has a character (the five unassigned bytes of
// 1252 map to the C1 controls of the same value). Characters written, or 0.
int MultiByteToWideChar(unsigned codepage, unsigned long flags, const char* in, int in_len,
                        char16_t* out, int out_chars);
// Wide to narrow; unmappable characters become the default character ('?'
// when none given) and set *used_default. With WC_COMPOSITECHECK a base letter
// followed by a combining accent becomes the precomposed 1252 letter. Bytes
// written, or 0.
int WideCharToMultiByte(unsigned codepage, unsigned long flags, const char16_t* in, int in_len,
                        char* out, int out_bytes, const char* default_char, int* used_default);

// One character each way (1252; '?' when unmappable).
char16_t cp1252_to_wide(unsigned char c);
char wide_to_cp1252(char16_t c);
// 1 when c has a byte in 1252.
int wide_in_cp1252(char16_t c);
