// Whole-line reading of the plug-ins' narrow text files.
#pragma once
#include <cstdio>
#include <string>

// The next line of the stream without its line end ("\n" or "\r\n"), however
// long; false at the end of the file. A last line without a line feed counts.
bool read_text_line(FILE* stream, std::string* line);
