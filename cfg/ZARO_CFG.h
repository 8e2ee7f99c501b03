// Parameter files: named sections ("[NAME]") of typed variables
//   <marker> NAME = item, item, ... ; comment
// with the markers $ # ! @ * & (type codes 1 to 6). One file is remembered
// and one section loaded at a time; the state is process-global.
#pragma once
#include <cstdint>

#include "zarolib/VARLST.h"

// Characters of a record's name and value (79 and a terminator); an item fits too.
constexpr int RP_TEXT_CHARS = 80;
// Characters of a record's comment (256 and a terminator).
constexpr int RP_COMMENT_CHARS = 257;
// Characters of the full-name buffer.
constexpr int RP_FULL_NAME_CHARS = 512;
// Words RP_get_param_from_list looks at.
constexpr int RP_MAX_WORDS = 127;

// One variable line of the loaded section.
struct RP_PARAM {
    char16_t name[RP_TEXT_CHARS];       // upper case, trimmed
    char16_t value[RP_TEXT_CHARS];      // trimmed, the items separated by commas
    int16_t type;                       // code of the marker
    char16_t comment[RP_COMMENT_CHARS]; // after the first ";"
    RP_PARAM* next;
};

// directory (trailing blanks dropped), "\" and name in the full-name buffer,
// which the next call overwrites; null when that file does not open or the
// path does not fit.
char16_t* RP_get_zaro_full_name(const char16_t* directory, const char16_t* file_name);
uint8_t RP_load_file_param(const char16_t* path);
// header: the section's name in brackets, compared case-sensitively with
// the beginning of each line.
uint8_t RP_load_section(const char16_t* header);
void RP_free_file_param();
void RP_free_file();
// name is trimmed and upper-cased on a copy; out holds RP_TEXT_CHARS.
uint8_t RP_get_first_param(const char16_t* name, char16_t* out);
uint8_t RP_get_next_param(char16_t* out);
// These three compare the name as it stands (upper case, no blanks).
uint8_t RP_get_num_par(const char16_t* name, int32_t* count);
uint8_t RP_get_type_var(const char16_t* name, int16_t* type);
// out holds RP_COMMENT_CHARS.
uint8_t RP_get_comment_var(const char16_t* name, char16_t* out);
// Position of the first word (compared in upper case) equal to the
// variable's first item; -1 when none or the variable is absent. The list
// ends at a null or empty word; the words are not changed.
int16_t RP_get_param_from_list(const char16_t* name, const char16_t* const* words);
// One target per letter: b, c char16_t*; d double*; f float*; i int16_t*;
// l int32_t*; s char16_t* (RP_TEXT_CHARS); other letters skip an item and
// take no target. 1 when every letter received an item and every number
// evaluated; 0 otherwise (what was stored stays).
uint8_t RP_fget_params(const char16_t* name, const char16_t* format, ...);
uint8_t RP_section_list(VARLST* list);
uint8_t RP_variable_list(VARLST* list);

// The first record of the loaded section (null when none), for walking it.
const RP_PARAM* RP_first_record();
