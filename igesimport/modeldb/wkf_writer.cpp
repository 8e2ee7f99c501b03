/*
 * Writes the whole in-memory model as a WKF file and helps table compression follow S_SPLINE,
 * piece and contour links. wkf_write_file opens a temporary file and calls wkf_save, which binds
 * the stream, writes the header sections, then the directory, then one section for each open type
 * with confirmed rows. Output collects in g_out, and lengths, statuses and directory offsets are
 * patched once known. State lives in file-level variables, so one save runs at a time, and
 * wkf_set_stream must come before any section, record or patch call.
 */
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "igesimport/modeldb/wkf.h"
#include "igesimport/support/codec.h"
#include "igesimport/support/mesfile.h"
#include "igesimport/support/utils.h"

// wkf_write_file passes this name and the version below to wkf_save, and they land in the header
// section after the magic and format version.
char wkf_creator_name[32] = "IGS_ZARO";
char wkf_creator_version[32] = "2.34";
double wkf_limits[6] = {0, 0, 0, 0, 0, 0};

namespace {

constexpr size_t WKF_STREAM_BUFFER = 8192;
constexpr int MSG_ERR_CANNOT_OPEN = 2;
constexpr int MSG_WRITING = 7;
constexpr int MSG_WRITTEN = 8;
constexpr int MSG_FAILED = 9;
constexpr int SPINNER_PERIOD = 10;
constexpr int16_t STEP_MODEL = 10;
constexpr int16_t STEP_HEADER = 50;
// Suffix of the file the model is written to before it replaces the output.
constexpr const char* WKF_TEMP_SUFFIX = ".wkf~";

FILE* g_stream = nullptr;
// File positions, with -1 for none. One slot each means sections cannot nest in sections, nor
// records in records; a record may sit inside a section.
long g_section_start = -1;
long g_record_start = -1;
long g_directory_entries = -1;

// The file is built in this buffer and handed to the stream in large
// pieces: a record's length is patched here before its bytes leave, so a
// record costs no seek. Only section lengths and directory entries, a few
// per file, may need a seek back into what was already written.
// g_out's first g_used bytes are the file's next bytes; the rest is room.
std::vector<unsigned char> g_out;
size_t g_used = 0;
long g_flushed = -1;   // file position of g_out[0]; -1: no position
constexpr size_t WKF_FLUSH_BYTES = 64 * 1024;

// Logical end of the file, counting bytes still in g_out: with 65536 bytes flushed and 100
// buffered it is 65636. Section and record lengths are differences of this value, so they do not
// depend on when a flush happens.
long position() { return g_flushed < 0 ? -1 : g_flushed + static_cast<long>(g_used); }

// Empties the buffer into the stream and moves g_flushed past it. The count advances and the
// buffer is dropped even on a short write, so the error code must stop the save; there is no
// retry.
int flush_out()
{
    if (g_used == 0) return WKF_OK;
    size_t n = g_used;
    size_t done = std::fwrite(g_out.data(), 1, n, g_stream);
    g_flushed += static_cast<long>(n);
    g_used = 0;
    return done == n && !std::ferror(g_stream) ? WKF_OK : WKF_ERR_WRITE;
}

// Hands the buffer on once it is large, never inside an open record.
int flush_if_full()
{
    // An open record keeps its bytes in memory so that wkf_record_end can patch its length without
    // a seek. Otherwise 65535 buffered bytes stay and 65536 go out.
    if (g_record_start >= 0 || g_used < WKF_FLUSH_BYTES) return WKF_OK;
    return flush_out();
}

int seek_to(long pos) { return std::fseek(g_stream, pos, SEEK_SET) == 0 ? WKF_OK : WKF_ERR_WRITE; }

// Overwrites n bytes at file position pos, which lie before the end.
int patch(long pos, const unsigned char* bytes, size_t n)
{
    long end = position();
    if (pos < 0 || end < 0 || pos + static_cast<long>(n) > end) return WKF_ERR_WRITE;
    // The range straddles the flushed boundary, such as 4 bytes at 65534 with g_flushed at 65536.
    // Flushing first puts all of it in the stream, so one seek and one write do the job.
    if (pos < g_flushed && pos + static_cast<long>(n) > g_flushed) {
        int rc = flush_out();
        if (rc != WKF_OK) return rc;
    }
    if (pos >= g_flushed) {
        std::memcpy(g_out.data() + (pos - g_flushed), bytes, n);
        return WKF_OK;
    }
    // The stream stands at g_flushed: go back, write, return there.
    int rc = seek_to(pos);
    if (rc == WKF_OK && std::fwrite(bytes, 1, n, g_stream) != n) rc = WKF_ERR_WRITE;
    // Without the return seek the next flush_out would write over earlier parts of the file
    // instead of appending.
    if (rc == WKF_OK) rc = seek_to(g_flushed);
    return rc;
}

// Packs a 4-byte value exactly as wkf_put would and overwrites its placeholder. Any other packed
// size counts as a write error.
int patch_l(long pos, int32_t value)
{
    unsigned char b[4];
    return codec_pack_n(b, sizeof b, "l", value) == 4 ? patch(pos, b, 4) : WKF_ERR_WRITE;
}

int patch_i(long pos, int value)
{
    unsigned char b[2];
    return codec_pack_n(b, sizeof b, "i", value) == 2 ? patch(pos, b, 2) : WKF_ERR_WRITE;
}

int section_fixed_i(int16_t code, int value)
{
    int rc = wkf_section_begin(code, 1, 1);
    if (rc == WKF_OK) rc = wkf_put(2, "i", value);
    if (rc == WKF_OK) rc = wkf_section_end(0);
    return rc;
}

// Characters of a string that count towards a wkf_put size, capped at CODEC_STRING_MAX.
int clip_len(const char* s)
{
    size_t n = std::strlen(s);
    return static_cast<int>(n > CODEC_STRING_MAX ? CODEC_STRING_MAX : n);
}

// The name comes first and varies in length, so the size is worked out: 15 bytes for the c and i
// fields, one more for the string, plus its characters. A 5-character name gives 21.
int write_header_record(const ElementHeader* h)
{
    char name[DB_NAME_SIZE];
    // The stored name may fill its field without a terminator; the local copy always ends in one,
    // which strlen in clip_len relies on.
    std::memcpy(name, h->name, DB_NAME_SIZE - 1);
    name[DB_NAME_SIZE - 1] = '\0';
    uint32_t f = h->flags;
    int rc = wkf_put(clip_len(name) + 16, "sccicciiiccc", name,
                     static_cast<int>((f & HDR_STATE_MASK) >> HDR_STATE_SHIFT),
                     static_cast<int>(f & HDR_DEPENDENT), static_cast<int>(h->group_mark),
                     static_cast<int>((f & HDR_BIT1) ? 1 : 0), static_cast<int>((f & HDR_BIT2) ? 1 : 0),
                     static_cast<int>(h->reserved_word), static_cast<int>(h->colour),
                     static_cast<int>(h->attribute),
                     static_cast<int>((f & HDR_STYLE_MASK) >> HDR_STYLE_SHIFT),
                     static_cast<int>((f & HDR_ATTR2_MASK) >> HDR_ATTR2_SHIFT),
                     static_cast<int>((f & HDR_ATTR4_MASK) >> HDR_ATTR4_SHIFT));
    // The n code takes a repeat count and adds no bytes of its own, so the size is just 2 for each
    // layer slot.
    if (rc == WKF_OK) rc = wkf_put(2 * DB_LAYER_SLOTS, "ni", DB_LAYER_SLOTS, h->layers);
    if (rc == WKF_OK) rc = wkf_put(8, "ll", h->reserved_long, h->model);
    return rc;
}

// Each row has a fixed size, 4 bytes for the header row and 16 doubles of 8 bytes, 132 in all, so
// no record length is written. Headers vary in size and get one.
int save_models()
{
    for (int32_t r = 0; r < db_types[DB_MODEL].confirmed; ++r) {
        const ModelRec* m = static_cast<const ModelRec*>(db_row(DB_MODEL, r));
        if (!m) return WKF_ERR_ADDRESS;
        int rc = wkf_put(4, "l", m->header);
        if (rc == WKF_OK) rc = wkf_put(128, "nd", 16, m->local);
        if (rc != WKF_OK) return rc;
        progress_step(STEP_MODEL);
    }
    return WKF_OK;
}

int save_headers(int16_t* status)
{
    *status = 1;
    for (int32_t r = 0; r < db_types[DB_HEADER].confirmed; ++r) {
        const ElementHeader* h = static_cast<const ElementHeader*>(db_row(DB_HEADER, r));
        if (!h) return WKF_ERR_ADDRESS;
        int rc = wkf_record_begin();
        if (rc == WKF_OK) rc = write_header_record(h);
        if (rc == WKF_OK) rc = wkf_record_end();
        if (rc != WKF_OK) return rc;
        progress_step(STEP_HEADER);
    }
    return WKF_OK;
}

// The output must be a file we may replace: not a directory, not read-only.
bool output_replaceable(const char* path)
{
    FileInfo info;
    // Any failure of file_info counts as a missing file; if the path is unusable, opening the
    // temporary file or the rename reports it.
    if (file_info(path, &info) != 0) return true;   // does not exist yet
    if (info.mode & (FILE_MODE_DIR | FILE_MODE_CHAR)) return false;
    return (info.mode & FILE_MODE_WRITE) != 0;
}

}  // namespace

// Returns room for n bytes at the end of the buffer, or null without a stream or position. The
// pointer holds only until the next reserve, since resize can move the buffer. Nothing counts as
// written until wkf_commit.
unsigned char* wkf_reserve(size_t n)
{
    if (!g_stream || g_flushed < 0) return nullptr;
    if (n > g_out.size() - g_used) {
        // Only a record larger than the flush size (a long member list) gets here.
        size_t want = g_out.size() * 2;
        // Doubling may still be too small: with 131072 bytes of buffer, 60000 used and 300000
        // wanted, 262144 is not enough and 360000 is taken.
        if (want < g_used + n) want = g_used + n;
        g_out.resize(want);
    }
    return g_out.data() + g_used;
}

int wkf_commit(size_t reserved, int used)
{
    // A negative or zero count adds nothing, and a count above the reservation is cut to it, so
    // g_used cannot run past the reserved room.
    size_t keep = used > 0 ? static_cast<size_t>(used) : 0;
    g_used += keep < reserved ? keep : reserved;
    return flush_if_full();
}

void wkf_set_stream(FILE* stream)
{
    g_stream = stream;
    g_used = 0;
    g_flushed = -1;
    g_section_start = g_record_start = g_directory_entries = -1;
    if (!stream) return;
    // setvbuf must come before any other operation on the stream, hence before ftell. If ftell
    // fails, g_flushed becomes -1 and later begin, reserve and patch calls fail.
    std::setvbuf(stream, nullptr, _IOFBF, WKF_STREAM_BUFFER);
    if (g_out.size() < 2 * WKF_FLUSH_BYTES) g_out.resize(2 * WKF_FLUSH_BYTES);
    g_flushed = std::ftell(stream);
}

int wkf_section_begin(int16_t code, int32_t count, int32_t extra)
{
    long p = position();
    if (p < 0) return WKF_ERR_WRITE;
    g_section_start = p;
    // The header holds the code at offset 0, length at 2, count at 6, status at 10 and extra at
    // 12. Length and status go out as 0 and are filled in by wkf_section_end.
    return wkf_put(WKF_SECTION_HEADER_BYTES, "illil", static_cast<int>(code), 0, count, 0, extra);
}

int wkf_section_end(int16_t status)
{
    long e = position();
    if (e < 0 || g_section_start < 0) return WKF_ERR_WRITE;
    // The length leaves out the code and the length field itself, 6 bytes, but includes the rest
    // of the header. A section with 2 bytes of data after its 16-byte header gets length 12.
    int32_t length = static_cast<int32_t>(e - (g_section_start + 6));
    int rc = patch_l(g_section_start + 2, length);
    if (rc == WKF_OK) rc = patch_i(g_section_start + 10, static_cast<int>(status));
    return rc;
}

int wkf_record_begin()
{
    long p = position();
    if (p < 0) return WKF_ERR_WRITE;
    g_record_start = p;
    return wkf_put(2, "i", 0);
}

// A record longer than its 16-bit length can hold would make the file
// unreadable: the save fails instead.
int wkf_record_end()
{
    long e = position();
    long start = g_record_start;
    // Closed before anything can fail, and before flush_if_full, which would refuse to flush while
    // a record is open.
    g_record_start = -1;
    if (e < 0 || start < 0) return WKF_ERR_WRITE;
    // The 2-byte length does not count itself: a record from 1000 to 1042 stores 40.
    long length = e - start - 2;
    if (length > WKF_MAX_RECORD) return WKF_ERR_WRITE;
    int rc = patch_i(start, static_cast<int>(length));
    if (rc == WKF_OK) rc = flush_if_full();
    return rc;
}

int wkf_write_box(const FloatBox* b)
{
    return wkf_put(24, "ffffff", static_cast<double>(b->min[0]), static_cast<double>(b->min[1]),
                   static_cast<double>(b->min[2]), static_cast<double>(b->max[0]),
                   static_cast<double>(b->max[1]), static_cast<double>(b->max[2]));
}

// Writes a count and then 6 bytes for each reference, so 3 references take 20 bytes. With null
// refs the count still stands and each entry is code 0, row -1, which keeps the layout matching
// the count.
int wkf_write_refs(uint16_t count, const ElementRef* refs)
{
    int rc = wkf_put(2, "i", static_cast<int>(count));
    for (uint16_t k = 0; k < count && rc == WKF_OK; ++k) {
        int16_t t = refs ? refs[k].type : -1;
        int code = (t >= 0 && t < DB_TYPE_SLOTS) ? db_types[t].wkf_code : 0;
        rc = wkf_put(6, "il", code, refs ? refs[k].row : -1);
    }
    return rc;
}

// Reserves one entry per type number, each a 2-byte code and a 4-byte offset of -1. A type without
// rows keeps the -1; a type that is not open also has code 0.
int wkf_directory()
{
    int rc = wkf_section_begin(WKF_SEC_DIRECTORY, WKF_DIRECTORY_ENTRIES, 1);
    if (rc != WKF_OK) return rc;
    g_directory_entries = position();
    if (g_directory_entries < 0) return WKF_ERR_WRITE;
    for (int t = 0; t < WKF_DIRECTORY_ENTRIES && rc == WKF_OK; ++t) {
        int code = db_type_open(static_cast<int16_t>(t)) ? db_types[t].wkf_code : 0;
        rc = wkf_put(WKF_DIRECTORY_ENTRY_BYTES, "il", code, -1);
    }
    if (rc == WKF_OK) rc = wkf_section_end(0);
    return rc;
}

// Stores the current end of file as the type's offset, so it must run right before that type's
// wkf_section_begin. Entries are 6 bytes and the offset follows the code: type 5 is patched 32
// bytes in. The type must be below WKF_DIRECTORY_ENTRIES.
int wkf_directory_patch(int16_t type)
{
    long p = position();
    if (p < 0 || g_directory_entries < 0) return WKF_ERR_WRITE;
    return patch_l(g_directory_entries + WKF_DIRECTORY_ENTRY_BYTES * type + 2, static_cast<int32_t>(p));
}

int wkf_write_extras(FILE*, int32_t)
{
    int rc = wkf_section_begin(WKF_SEC_MODEL_ROW, 1, 1);
    if (rc == WKF_OK) rc = wkf_put(4, "l", db_current_model);
    if (rc == WKF_OK) rc = wkf_section_end(0);
    if (rc == WKF_OK) rc = section_fixed_i(WKF_SEC_100, -1);
    if (rc == WKF_OK) rc = wkf_section_begin(WKF_SEC_LIMITS, 1, 1);
    if (rc == WKF_OK) rc = wkf_put(48, "nd", 6, wkf_limits);
    if (rc == WKF_OK) rc = wkf_section_end(0);
    return rc;
}

namespace {

// The directory has to precede the type sections because each one patches its entry there. On
// failure, code tells the caller which section was being written; it stays at the header code
// until the first type section starts.
int save_sections(FILE* stream, const char* creator, const char* version, int32_t time_value,
                  int32_t flags, int16_t* code)
{
    *code = WKF_SEC_HEADER;
    if (!creator) creator = "";
    if (!version) version = "";
    int rc = wkf_section_begin(WKF_SEC_HEADER, 1, 1);
    if (rc == WKF_OK) rc = wkf_put(18, "ssl", WKF_MAGIC, WKF_VERSION, time_value);
    if (rc == WKF_OK)
        rc = wkf_put(6 + clip_len(creator) + clip_len(version), "ssl", creator, version, time_value);
    if (rc == WKF_OK) rc = wkf_section_end(0);
    if (rc == WKF_OK) rc = section_fixed_i(WKF_SEC_40, 1);
    if (rc == WKF_OK) rc = section_fixed_i(WKF_SEC_3, 0);
    if (rc == WKF_OK && (flags & 1)) rc = wkf_write_extras(stream, flags);
    if (rc == WKF_OK) rc = wkf_directory();
    if (rc != WKF_OK) return rc;
    progress_start(db_Record_Total());
    for (int16_t t = 0; t < db_type_count; ++t) {
        if (!db_type_open(t) || db_types[t].confirmed == 0) continue;
        *code = db_types[t].wkf_code;
        rc = wkf_directory_patch(t);
        if (rc == WKF_OK) rc = wkf_section_begin(db_types[t].wkf_code, db_types[t].confirmed, db_types[t].counter);
        if (rc != WKF_OK) return rc;
        int16_t status = 0;
        // A save callback must add its bytes through the buffered writer, not the stream it
        // receives: direct writes would land ahead of what g_out holds and make position() wrong.
        if (db_callbacks[t].save) rc = db_callbacks[t].save(t, stream, &status);
        if (rc == WKF_OK && t == DB_MODEL) rc = save_models();
        if (rc == WKF_OK && t == DB_HEADER) rc = save_headers(&status);
        if (rc == WKF_OK) rc = wkf_section_end(status);
        if (rc != WKF_OK) return rc;
    }
    return WKF_OK;
}

}  // namespace

int wkf_save(FILE* stream, const char* creator, const char* version, int32_t time_value,
             int32_t flags, int16_t* code)
{
    wkf_set_stream(stream);
    int rc = save_sections(stream, creator, version, time_value, flags, code);
    // What was built goes to the stream even after a failure, as it would
    // have been written straight.
    int flushed = g_stream ? flush_out() : WKF_OK;
    g_used = 0;
    std::vector<unsigned char>().swap(g_out);
    // The first error wins; the result of the final flush matters only when the sections
    // themselves succeeded.
    return rc != WKF_OK ? rc : flushed;
}

// Once the temporary file is open, the model tables are freed whether or not the save works, so
// the caller cannot retry from memory. The two earlier error returns leave them intact.
int wkf_write_file(const char* path, int32_t flags)
{
    if (!path || !*path || !output_replaceable(path)) {
        mes_error(MSG_ERR_CANNOT_OPEN, path ? path : "");
        return WKF_ERR_CREATE;
    }
    // Written beside the output and moved over it only when complete, so a
    // failed write never leaves a damaged model file behind.
    const std::string temp = std::string(path) + WKF_TEMP_SUFFIX;
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        mes_error(MSG_ERR_CANNOT_OPEN, path);
        return WKF_ERR_CREATE;
    }
    std::fputc('\n', stdout);
    mes_print(MSG_WRITING, path);
    console_spinner_reset(SPINNER_PERIOD);
    int16_t code = 0;
    int rc = wkf_save(f, wkf_creator_name, wkf_creator_version,
                      static_cast<int32_t>(std::time(nullptr)), flags, &code);
    if (rc == WKF_OK && std::fflush(f) != 0) rc = WKF_ERR_WRITE;
    console_spinner(0);
    std::fputc('\n', stdout);
    // Closing can still fail while pushing out buffered bytes, so its result is checked before the
    // rename.
    if (std::fclose(f) != 0 && rc == WKF_OK) rc = WKF_ERR_WRITE;
    g_stream = nullptr;
    db_Free_Tables();
    if (rc != WKF_OK) {
        std::remove(temp.c_str());
        mes_print_nl(MSG_FAILED);
        return rc;
    }
    if (std::rename(temp.c_str(), path) != 0) {
        // Platforms whose rename does not replace an existing file.
        std::remove(path);
        if (std::rename(temp.c_str(), path) != 0) {
            std::remove(temp.c_str());
            mes_error(MSG_ERR_CANNOT_OPEN, path);
            return WKF_ERR_CREATE;
        }
    }
    mes_print_nl(MSG_WRITTEN, path);
    std::fputc('\n', stdout);
    return WKF_OK;
}

// ------------------------------------------------------------ compression support

int wkf_mark_dependents(int16_t type, int32_t row)
{
    if (type != DB_S_SPLINE) return 1;
    const SSplineRec* s = static_cast<const SSplineRec*>(db_row(type, row));
    if (!s) return 1;
    // Poles form one run of nu times nv rows: 4 by 5 starting at row 100 marks rows 100 to 119.
    int32_t poles = static_cast<int32_t>(s->nu) * s->nv;
    for (int32_t k = 0; k < poles; ++k) db_compress_mark(DB_POLE_S_SPLINE, s->first_pole + k);
    for (int32_t c = 0; c < s->contour_count; ++c) {
        int32_t crow = s->first_contour + c;
        db_compress_mark(DB_CONT_S_SPLINE, crow);
        const ContRec* cr = static_cast<const ContRec*>(db_row(DB_CONT_S_SPLINE, crow));
        if (!cr) continue;
        for (int32_t k = 0; k < cr->count; ++k) db_compress_mark(DB_LIM_S_SPLINE, cr->first_point + k);
    }
    if (s->facet_row != -1) db_compress_mark(DB_FAC_S_SPLINE, s->facet_row);
    return 1;
}

// Rewrites stored row numbers after marking. For poles, contours and limit points only the first
// row of a run is mapped while the counts stay, so runs must remain contiguous and in order
// through compression.
int wkf_remap_dependents(int16_t type)
{
    if (!db_type_open(type)) return 1;
    for (int32_t r = 0; r < db_types[type].confirmed; ++r) {
        void* rec = db_row(type, r);
        if (!rec) continue;
        if (type == DB_S_SPLINE) {
            SSplineRec* s = static_cast<SSplineRec*>(rec);
            s->first_pole = db_compress_map(DB_POLE_S_SPLINE, s->first_pole);
            // With no contours, first_contour refers to no row, so it is left alone, as is a
            // facet_row of -1 below.
            if (s->contour_count > 0) s->first_contour = db_compress_map(DB_CONT_S_SPLINE, s->first_contour);
            if (s->facet_row != -1) s->facet_row = db_compress_map(DB_FAC_S_SPLINE, s->facet_row);
        } else if (type == DB_PIECE) {
            PieceRec* p = static_cast<PieceRec*>(rec);
            // A piece lists its spline rows one by one, not as a run, so each number is mapped
            // separately; a null list is skipped.
            for (uint16_t k = 0; k < p->count && p->rows; ++k)
                p->rows[k] = db_compress_map(DB_S_SPLINE, p->rows[k]);
        } else if (type == DB_CONT_S_SPLINE) {
            ContRec* c = static_cast<ContRec*>(rec);
            c->first_point = db_compress_map(DB_LIM_S_SPLINE, c->first_point);
        }
    }
    return 1;
}
