// The parameter file igs_zaro.par: eleven value lines, ten switches then
// the scale factor. A value line is not empty, does not begin with "'" and
// holds a ";"; its value is the text before the first ";".
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "igesimport/iges/igs_driver.h"

constexpr const char* PAR_FILE_NAME = "igs_zaro.par";
constexpr int PAR_SWITCH_COUNT = 10;
// Fatal messages of a parameter file that cannot be opened / is incomplete.
constexpr int PAR_FATAL_OPEN = 3;
constexpr int PAR_FATAL_BAD = 8;

// Reads all eleven options into import_options; ends the program with the
// fatal message (exit code 2) when the file cannot be opened or is
// incomplete.
void par_read_options(const char* path);

// As par_read_options, into *out, answering 0 or the fatal message number
// instead of ending the program (out is then unchanged).
int par_load_options(const char* path, ImportOptions* out);

// Readers over an open parameter file. The value text of the next value
// line (false at the end of the file); any line length is read whole.
bool par_next_value(FILE* file, std::string* value);
// The next value line as a switch; false when it holds no integer.
bool par_read_int(FILE* file, int16_t* out);
// A value text read as a decimal number: 0.0 when it is no number or the
// number is not finite.
double par_parse_number(const char* text);
// The next value line as a number (no number gives 0.0); false when the
// value text is empty.
bool par_read_double(FILE* file, double* out);
