// IGES file reader: the fixed 80-column ASCII form into IgesGlobal, the
// IgesEntity list and the text table of Hollerith strings. It only
// tokenises; it also pads parameter lists to what each type needs and
// clamps huge values once the list stands.
//
// Files from real systems are read tolerantly: any run of control bytes
// (CR, LF, CR LF or none) separates records, short lines are padded, a
// missing T section, lower-case exponents and trailing blanks are accepted.
// What was odd is written to the trace log.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "igesimport/iges/igs_entity.h"

constexpr int IGS_RECORD_SIZE = 80;
constexpr int IGS_DATA_COLUMNS = 72;        // columns of S and G text
constexpr int IGS_PARAM_COLUMNS = 64;       // columns of P text
constexpr char IGS_DEFAULT_PARAM_DELIM = ',';
constexpr char IGS_DEFAULT_RECORD_DELIM = ';';
constexpr int IGS_UNITS_INCH = 1;
constexpr double IGS_INCH_UNIT_FACTOR = 0.04;
// Messages: error 2 names a file that cannot be opened; text 450 is the
// percentage read.
constexpr int IGS_MSG_CANNOT_OPEN = 2;
constexpr int IGS_MSG_READ_PERCENT = 450;
// Clamping: values of at least the largest double become +-this.
constexpr double IGS_CLAMP_VALUE = 1.7976931348623156e305;

struct IgesGlobal {
    char* start_text;
    char param_delim;             // G1
    char record_delim;            // G2
    char* product_id;             // G3
    char* file_name;              // G4
    char* system_id;              // G5
    char* preprocessor_version;   // G6
    int32_t integer_bits;         // G7
    int32_t single_magnitude;     // G8
    int32_t single_significance;  // G9
    int32_t double_magnitude;     // G10
    int32_t double_significance;  // G11
    char* receiving_id;           // G12
    double model_scale;           // G13
    int32_t units_flag;           // G14
    char* units_name;             // G15
    int32_t line_weight_count;    // G16
    double line_weight_max;       // G17
    char* date;                   // G18
    double min_resolution;        // G19
    double max_coordinate;        // G20
    char* author;                 // G21
    char* organisation;           // G22
    int32_t iges_version;         // G23
    int32_t drafting_standard;    // G24
};

// The record of the run (null before the first read).
extern IgesGlobal* igs_global;
// Delimiters of the file being read; both start as ',' and ';'.
extern char igs_param_delim;
extern char igs_record_delim;
// Counters of generated curve and surface names ("C" and "S" names).
extern int16_t igs_curve_name_counter;
extern int16_t igs_surface_name_counter;

// Text table: every Hollerith string of every parameter record, in file order.
struct IgsTextTable {
    char** items;
    int32_t count;
    int32_t capacity;
};
extern IgsTextTable tableau_text_global;
constexpr int32_t IGS_TEXT_TABLE_ROOM = 100;
// Creates the (empty) table with room for room strings.
void igs_text_table_create(int32_t room);
// Appends an owned string; the table is created when missing. Its index.
int32_t igs_text_table_add(char* text);
// The string of index i, null outside the table.
const char* igs_text_at(int32_t i);
// Releases every string and the table.
void igs_text_table_free();

// Releases the reader's value buffer.
void igs_free_value_buffer();

// What the last read found missing. A file is incomplete when it has no
// terminate section; it is damaged when entities lost data (they are then
// converted by nothing) or records were ignored. The driver says so once on
// standard error and the report lists it.
struct IgsDamagedEntity {
    int32_t seq;        // DE number
    int32_t type;
    uint32_t damage;    // IGS_DAMAGE_* bits
};
struct IgsReadCompleteness {
    bool opened;              // the file could be read at all
    bool any_record;          // it holds a record of a known section
    bool terminated;          // a T record was read
    bool ends_in_record;      // the last bytes are a record cut short
    char last_letter;         // section of the last whole record, 0 for none
    int32_t last_seq;         // and its sequence number
    int32_t orphan_records;   // P records naming no directory entry
    int32_t unknown_records;  // non-blank records of no known section
    int32_t after_terminate;  // non-blank records after the T record
    std::vector<IgsDamagedEntity> damaged;   // as found (the report sorts them)
};
extern IgsReadCompleteness igs_read_completeness;
// Clears it (every read starts with this).
void igs_completeness_reset();
// Records a damaged entity (the reader and the padding call it, once each).
void igs_note_damaged(const IgesEntity* e);
// True when the last read was incomplete or damaged in any of the ways above.
bool igs_read_damaged();

// Reading progress: called with the percentage read whenever it grows
// (the progress dialog's reading bar). Null: nothing is sent.
typedef void (*IgsReadProgressFn)(int percent);
void igs_set_read_progress(IgsReadProgressFn fn);

void igs_init_global();
void igs_free_global();
// Start and global sections of a file. 1, or 0 when it cannot be opened
// (error message 2 names the path).
int igs_read_global(const char* path);
// The whole file: global section, entities, nested 124 matrices composed.
// Null when the file cannot be read or holds no entity.
IgesEntity* igs_read_entities(const char* path, IgesGlobal** global_out);
// The same from a buffer in memory (name is only used in messages).
IgesEntity* igs_read_entities_mem(const char* data, size_t size, const char* name,
                                  IgesGlobal** global_out);

// Tokenisers. Texts are [text, end); in parameter data a '\n' marks the
// end of a record: it ends a number and is passed over inside a string.
//
// Hollerith string "nH...": leading blanks skipped; the n characters after
// the H, however many, as far as the text goes. Null when there is no
// string (no digits, no H, n = 0, or digits running to the end: then the
// missing-H flag is set). The declared length n is handed back in any case.
char* igs_parse_hollerith(const char* text, const char* end, const char** cursor,
                          int32_t* declared, bool* missing_h);
// Real of the global section: up to the next delimiter, digits, signs and
// points are collected, D/d/E/e as E, anything else dropped. 1 and the
// value when something was collected, else 0; the cursor stops on the
// delimiter (or the end).
int igs_parse_real(const char* text, const char* end, const char** cursor, double* value);
// Decimal reading of a number at the start of a field, in the manner of a
// C conversion (leading blanks, trailing garbage ignored; D as exponent).
// The value, 0.0 when there is none.
double igs_decimal(const char* text, const char* end);

// Tokenises the parameter data of one entity (after its type field) into
// the value buffer and the strings into the text table. The values read,
// with their count in element 0, or null when there were none; the buffer
// stays the reader's (copy it before the next call).
const double* igs_parse_parameters(const char* text, const char* end);

// Fills every entity's list up to what its type needs (see the table in
// igs_pad.cpp) and checks the counts that the driver loops over; an entity
// with a negative or impossible count loses its parameters (it is then
// skipped by every pass) with a trace line.
void igs_pad_parameters(IgesEntity* head);
// Replaces every value of magnitude >= the largest double (and NaN, by 0)
// by +-IGS_CLAMP_VALUE. 1 when nothing was clamped.
int igs_clamp_parameters(IgesEntity* entity);
// Digit k (1..8, from the left) of the status number written with 8 digits.
int igs_status_digit(int32_t status, int k);
