// Element records of the import's temporary files: a 16-bit type; for a
// polyline (type 20) a 32-bit count and that many points; for a spline
// (type 19) its order, flags, the counts of control points, knots and weights
// and then those values; for the other types the 176 bytes of the element's
// value; then the 44 bytes of its attribute record. Little-endian, doubles in
// binary64, written and read field by field. A text's string stays in memory:
// its record holds a 32-bit key into the table of pending strings.
#pragma once
#include <cstdint>
#include <cstdio>

#include "host/zaro_protocol.h"
#include "zarolib/List.h"
#include "zarolib/v_elem.h"
#include "zarolib/vectors.h"

constexpr int DXF_RECORD_VALUE_BYTES = 176;
constexpr int DXF_RECORD_ATTR_BYTES = 44;
constexpr int DXF_RECORD_POINT_BYTES = 24;

// The string of a text written to a file, kept until its record is read
// again. Keys start at 1; 0 is no string.
uint32_t dxf_pending_add(char16_t* text);
// The string of a key, handed over (the table forgets it); null when none.
char16_t* dxf_pending_take(uint32_t key);
// Frees the strings never delivered.
void dxf_pending_free_all();
// Strings waiting.
size_t dxf_pending_count();

// A file of element records: one anonymous temporary file, fully buffered,
// made when first needed and written over by each aggregate after it (so an
// import of many insertions makes one file, not one each). The records of a
// small aggregate stay in memory and reach the file only past
// DXF_RECORD_MEMORY bytes. "Closing" it ends its records; the file itself
// goes at the end of the import.
struct DXF_RECORD_FILE {
    FILE* stream;        // null until first needed
    bool open;           // records wait to be delivered
    long end;            // bytes of records written
    long at;             // reading position
    unsigned char* mem;  // the records while they fit in memory
    size_t capacity;
    bool in_file;        // the records are in the stream
};

// Records kept in memory at most (bytes).
constexpr long DXF_RECORD_MEMORY = 256 * 1024;
// Buffer of the temporary files.
constexpr size_t DXF_RECORD_BUFFER = 32767;

// Opens the records from their start; false when they cannot be kept
// (no memory and no temporary file).
bool dxf_records_begin(DXF_RECORD_FILE* r);
// Back to the first record, for reading.
void dxf_records_rewind(DXF_RECORD_FILE* r);
// Ends the records (the file stays for the next aggregate).
void dxf_records_close(DXF_RECORD_FILE* r);
// Closes the file itself, which deletes it.
void dxf_records_release(DXF_RECORD_FILE* r);

// Writes the element (types 1, 2, 4, 5, 14, 19, 20) with its attributes; a
// text's string goes to the pending table (the element no longer holds it).
// A closed polyline is written open with its first point again at the end.
// False for another type or when the file refuses the bytes.
bool dxf_record_write(DXF_RECORD_FILE* r, V_ELEMENT* element, const ZARO_ELEMENT_ATTR* attr);

// Results of dxf_record_read.
constexpr int DXF_RECORD_END = 0;      // no record left
constexpr int DXF_RECORD_READ = 1;
constexpr int DXF_RECORD_DAMAGED = -1; // cut, a bad type or a count past the end

// Reads the next record: a polyline's points make the element's open
// Polyline, a spline's values its Spline, a text takes its pending string
// (a missing one becomes " "); attr gets the 44 bytes.
int dxf_record_read(DXF_RECORD_FILE* r, V_ELEMENT* element, ZARO_ELEMENT_ATTR* attr);

// Reads the records from the current position to the first text (type 14)
// and gives its insertion point (the first 24 bytes of its value); false when
// the file ends first or a record is damaged. Strings stay pending.
bool dxf_record_find_text(DXF_RECORD_FILE* r, V_POINT* position);
