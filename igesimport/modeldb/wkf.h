// The WKF model file: the binary output of igesimport. Sections with a
// 16-byte header ("illil": code, length from offset 6, count, status,
// extra), the header section with the magic "GEOMETRY" and version "2.12",
// a directory of 256 entries ("il": WKF code, section offset) and one
// section per element type with confirmed rows, in ascending type order.
// Little-endian, written and read field by field through the record codec.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "igesimport/modeldb/db.h"
#include "igesimport/support/codec.h"

// Writer results.
constexpr int WKF_OK = 0;
constexpr int WKF_ERR_ADDRESS = 16;   // a record cannot be addressed
constexpr int WKF_ERR_CREATE = 17;    // the output cannot be created
constexpr int WKF_ERR_WRITE = 61;     // write, seek or position failure
// Reader results.
constexpr int WKF_ERR_MEMORY = 4;
constexpr int WKF_ERR_NOT_WKF = 44;   // no header section, bad magic, no directory
constexpr int WKF_ERR_CODE = 47;      // a member names a code no open type has
constexpr int WKF_ERR_READ = 62;      // short read, failed seek, damaged section

// Section codes of the fixed sections.
constexpr int16_t WKF_SEC_HEADER = 1;
constexpr int16_t WKF_SEC_DIRECTORY = 2;
constexpr int16_t WKF_SEC_3 = 3;
constexpr int16_t WKF_SEC_40 = 40;
constexpr int16_t WKF_SEC_MODEL_ROW = 126;
constexpr int16_t WKF_SEC_100 = 100;
constexpr int16_t WKF_SEC_LIMITS = 122;
constexpr int WKF_SECTION_HEADER_BYTES = 16;
constexpr int WKF_DIRECTORY_ENTRIES = 256;
constexpr int WKF_DIRECTORY_ENTRY_BYTES = 6;
constexpr const char* WKF_MAGIC = "GEOMETRY";
constexpr const char* WKF_VERSION = "2.12";
constexpr int16_t WKF_FORMAT_VERSION = 212;
constexpr const char* WKF_CREATOR = "IGS_ZARO";
// Longest record body that its 16-bit length can describe.
constexpr long WKF_MAX_RECORD = 0xFFFF;

// Creator name and version text written into the header section (set by
// the program's start-up; "IGS_ZARO" and "2.34" by default).
extern char wkf_creator_name[32];
extern char wkf_creator_version[32];
// Minimum and maximum written into section 122 when flags bit 0 is set.
extern double wkf_limits[6];

int wkf_write_file(const char* path, int32_t flags);
int wkf_save(FILE* stream, const char* creator, const char* version, int32_t time_value,
             int32_t flags, int16_t* code);
void wkf_set_stream(FILE* stream);
int wkf_section_begin(int16_t code, int32_t count, int32_t extra);
int wkf_section_end(int16_t status);
int wkf_record_begin();
int wkf_record_end();
int wkf_write_box(const FloatBox* box);
int wkf_write_refs(uint16_t count, const ElementRef* refs);
int wkf_directory();
int wkf_directory_patch(int16_t type);
int wkf_write_extras(FILE* stream, int32_t flags);
int wkf_mark_dependents(int16_t type, int32_t row);
int wkf_remap_dependents(int16_t type);
// The save builds the file in memory ahead of the stream: n bytes at its
// end (null without a stream), then the first used of them kept; the
// result is 0 or 61 (the buffer could not be handed on).
unsigned char* wkf_reserve(size_t n);
int wkf_commit(size_t reserved, int used);
// Packs with the codec and checks the byte count: 0 or 61.
template <typename... Args>
int wkf_put(int expected, const char* format, Args... args)
{
    if (expected < 0) return WKF_ERR_WRITE;
    const size_t n = static_cast<size_t>(expected);
    unsigned char* out = wkf_reserve(n);
    if (!out) return WKF_ERR_WRITE;
    const int used = codec_pack_n(out, n, format, args...);
    const int rc = wkf_commit(n, used);
    return used == expected ? rc : WKF_ERR_WRITE;
}

// Reader.
constexpr int WKF_INFO_TEXT = 20;
struct WkfFileInfo {
    char magic[WKF_INFO_TEXT + 1];
    char version[WKF_INFO_TEXT + 1];
    char creator[WKF_INFO_TEXT + 1];
    char creator_version[WKF_INFO_TEXT + 1];
    int32_t time1, time2;
    int16_t format_version;    // 212 for "2.12"
    int16_t creator_number;
    int16_t creator_sub;
};
extern WkfFileInfo wkf_info;

int wkf_read_file(FILE* stream, int32_t flags, int16_t* code);
void wkf_reader_set_stream(FILE* stream);
int wkf_read_header(WkfFileInfo* info);
int wkf_read_section_header(int16_t* code, long* end, int32_t* count, int16_t* status,
                            int32_t* extra);
int wkf_read_directory();
int wkf_seek_type(int16_t type);
int16_t db_Type_Of_Code(int16_t code);
int wkf_read_record_length(long* end);
int wkf_read_box(FloatBox* box);
int wkf_read_refs(uint16_t* count, ElementRef** list, long limit);
int wkf_read_extra_section(FILE* stream, int16_t version, int16_t code, int32_t count,
                           int32_t flags);
// The stream of the current read.
FILE* wkf_reader_stream();
// Reads with the codec and checks the item count: 0 or 62.
template <typename... Args>
int wkf_get(int expected, const char* format, Args... args)
{
    return codec_read(wkf_reader_stream(), format, args...) == expected ? WKF_OK : WKF_ERR_READ;
}
// Rows each table had when the reading of types began.
extern int32_t wkf_rows_before[DB_TYPE_SLOTS];
// Shifts a stored row past the rows of its table that existed before the
// load; -1 stays -1. False when the result does not fit the table's new
// rows (checked after the load).
int32_t wkf_shift(int16_t type, int32_t row);
