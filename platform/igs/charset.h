// Windows character set (code page 1252) to and from UTF-8, for showing
// texts on this platform; the program's own texts stay in code page 1252.
#pragma once
#include <cstddef>
#include <string>

// Code page 1252 to UTF-8. Bytes that code page leaves undefined show as
// '?'; with lines set, CR LF becomes LF and other control characters
// (except tab and LF) become blanks.
std::string igs_cp1252_to_utf8(const char* text, size_t length, bool lines);
// UTF-8 to code page 1252; characters it lacks, and malformed bytes,
// become '?'.
std::string igs_utf8_to_cp1252(const char* text, size_t length);
