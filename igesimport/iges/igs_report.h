// The IGES import report: a text file beside the model file with the
// global section of the IGES file, the statistics of its entities by type
// and form, the elements created by class and visibility, the entities
// left unconverted and, once the model file is written, the two file sizes.
// Labels are texts of category 4 of the message file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_reader.h"

constexpr const char* REPORT_EXTENSION = ".doc";

// The report's name: the output path with the extension of its file name
// (from its last '.') replaced by ".doc", or ".doc" appended when the file
// name has none; the directory part is never changed. An output that is
// itself a ".doc" file gets ".doc" appended, so the report never replaces
// the model file.
std::string report_file_name(const char* output_path);

// Writes the report, replacing any file of that name. 1 written; 0 when it
// cannot be created (error message 2 names it).
int report_write(const char* report_path, const IgesGlobal* global);

// Appends the sizes of the input and the output. 1, or 0 when the report
// cannot be opened (error message 2).
int report_append_sizes(const char* input_path, const char* output_path,
                        const char* report_path);

// Confirmed elements of a type that have a header without the dependent
// bit: kept (state 1) and not kept.
void report_count_elements(int16_t type, int32_t* total, int32_t* kept, int32_t* not_kept);

// The unit of the file as its global section gives it (G14, and G15 for
// flag 3), in words from the message file: "metres", "inches", ...
std::string report_unit_name(const IgesGlobal* global);

// What the last read found missing (igs_read_completeness), one statement
// a line, without line ends; empty for a whole file.
std::vector<std::string> report_damage_lines();

// Most damaged entities listed one by one; the rest are counted.
constexpr size_t REPORT_DAMAGED_LIST_CAP = 10000;

// Label message of a statistics row (type - 100), 0 when it has none.
int report_type_label(int32_t row);
// IGES version number printed for the version flag G23.
double report_iges_version(int32_t flag);

// Entities left unconverted by this build, by type row (type - 100); the
// driver fills them, the report lists them.
extern int32_t report_unconverted[IGS_STAT_TYPE_ROWS];
void report_reset_unconverted();
