/*
 * Loads a WKF model file into the tables of db_types, behind the rows they already hold.
 * wkf_read_file leads the work: it reads the file header, walks through the sections to collect
 * their starts and the directory, then lets the directory lead it to the headers and to the
 * section of each open table. The restore functions turn records into rows, and wkf_shift moves
 * row numbers of the file past the rows counted in wkf_rows_before, which must therefore be set
 * before the first restore. The reads share g_in and g_limit, the position none of them may pass.
 * References are checked only once the tables are loaded; a failure there or during loading puts
 * the tables back from a snapshot, and success ends with deriving values the file does not hold.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "igesimport/modeldb/wkf.h"
#include "igesimport/modeldb/wkf_restore.h"
#include "igesimport/support/codec.h"
#include "igesimport/support/dbf.h"
#include "igesimport/support/lib_alloc.h"

// Filled by wkf_read_header for the file being loaded; its format_version selects the record
// layouts further down.
WkfFileInfo wkf_info;
// Row counts of the tables just before the load. Rows in the file count from 0, so with 40 points
// already in the table, row 3 of the file becomes row 43.
int32_t wkf_rows_before[DB_TYPE_SLOTS];

namespace {

constexpr int16_t STEP_SMALL = 100;
constexpr int16_t STEP_ELEMENT = 10;
// Second mark for "no row" in fields that keep a row number as a double, next to -1.0. Both must
// stay unshifted, or the mark would turn into an ordinary number.
constexpr double NO_ROW_DOUBLE = 4294967295.0;
// Put into the point of dimensions from files up to version 203, whose records carry no such
// point.
constexpr double OLD_DIM_POINT = 999999.0;
// Must stay eight times OLD_LAYER_BYTES, since read_layers tests this many bits in a buffer of
// that many bytes.
constexpr int OLD_LAYER_BITS = 256;
constexpr int OLD_LAYER_BYTES = 32;
// Below this version colours go through kOldColours and layers are stored as a set of bits instead
// of a list.
constexpr int16_t V_OLD_COLOURS = 210;

FILE* g_in = nullptr;
long g_file_size = 0;
long g_limit = 0;   // no read may pass this position (end of section or record)

// One directory line: a section code and the file offset where that section starts. An offset of
// -1 stands for no section.
struct DirEntry {
    int16_t code;
    int32_t offset;
};
DirEntry g_dir[WKF_DIRECTORY_ENTRIES];
// Runs parallel to g_section_codes: index k in both describes the same section, so the two are
// cleared and extended together.
std::vector<long> g_section_starts;
std::vector<int16_t> g_section_codes;

const uint8_t kOldColours[16] = {1, 13, 25, 28, 18, 14, 6, 16, 17, 12, 10, 26, 4, 30, 8, 2};

// Only 0 to 15 are looked up; another value is kept and cut to its low byte, so 20 stays 20.
uint8_t old_colour(int v) { return (v >= 0 && v < 16) ? kOldColours[v] : static_cast<uint8_t>(v); }

int seek_in(long pos)
{
    // A position equal to the file size is allowed, because the last section ends exactly there.
    if (pos < 0 || pos > g_file_size) return WKF_ERR_READ;
    return std::fseek(g_in, pos, SEEK_SET) == 0 ? WKF_OK : WKF_ERR_READ;
}

long tell_in() { return std::ftell(g_in); }

// Reads a fixed form; the read must end within the current limit.
template <typename... Args>
int get_within(int expected, const char* format, Args... args)
{
    // The limit is tested after the read, so on an error the arguments may already hold values
    // from beyond the limit. Callers must drop them.
    if (wkf_get(expected, format, args...) != WKF_OK) return WKF_ERR_READ;
    long p = tell_in();
    return (p >= 0 && p <= g_limit) ? WKF_OK : WKF_ERR_READ;
}

// A string of the file cut to keep characters (buffer of keep + 1).
int get_string(char* out, size_t keep)
{
    char buf[CODEC_STRING_BUFFER];
    buf[0] = '\0';
    int rc = get_within(1, "s", buf);
    if (rc != WKF_OK) return rc;
    // Clearing keep + 1 bytes supplies the terminator, as at most keep bytes are copied. With keep
    // = 3 the text ABCDE becomes ABC and a zero.
    std::memset(out, 0, keep + 1);
    std::memcpy(out, buf, strnlen(buf, keep));
    return WKF_OK;
}

bool row_in(int16_t type, int32_t row)
{
    return db_type_open(type) && row >= 0 && row < db_types[type].row_count;
}

bool row_or_none(int16_t type, int32_t row) { return row == -1 || row_in(type, row); }

// Tests that rows first to first + count - 1 exist. An empty range passes whatever first holds,
// and the sum is made in 64 bits so that a huge first cannot wrap. With 10 rows, first 8 and count
// 2 passes, while count 3 fails.
bool range_in(int16_t type, int32_t first, int32_t count)
{
    if (count < 0) return false;
    if (count == 0) return true;
    return row_in(type, first) && static_cast<int64_t>(first) + count <= db_types[type].row_count;
}

int16_t version_number(const char* text)
{
    // Turns a text such as 2.11 into 211. The rounding matters because a product like 1.15 * 100
    // can land just below 115 and a plain cast would give 114. Text without a leading number gives
    // 0, and the negated comparison sends NaN the same way.
    double v = std::atof(text) * 100.0;
    if (!(v > 0.0) || v > INT16_MAX) return 0;
    return static_cast<int16_t>(std::lround(v));
}

// Appends a record at the row count of its table.
int append(int16_t type, const void* rec)
{
    int32_t row = db_types[type].row_count;
    if (Dbf_Write(static_cast<uint16_t>(type), static_cast<uint32_t>(row), rec) != 0) return WKF_ERR_MEMORY;
    // The row is counted only after the write succeeded, so after a failure the table does not
    // claim it and append_owning may release what the record owned.
    db_types[type].row_count += 1;
    return WKF_OK;
}

int read_box(FloatBox* b) { return wkf_read_box(b); }

// Counts of a file not yet checked against its sections: the sum saturates.
void progress_add(int32_t* value, int32_t n)
{
    if (n <= 0) return;
    *value = n > INT32_MAX - *value ? INT32_MAX : *value + n;
}

// Enters a variable record: its end becomes the limit of its reads.
int record_enter(long* section_limit)
{
    long end;
    int rc = wkf_read_record_length(&end);
    // On an error g_limit is still the section's and the caller has nothing to undo.
    if (rc != WKF_OK) return rc;
    *section_limit = g_limit;
    g_limit = end;
    return WKF_OK;
}

// Jumps to the end given by the record length, even if the body read less, so fields at the tail
// that no one asked for are passed over. The outer limit has to be back before the next record
// length is read.
int record_leave(long section_limit)
{
    long end = g_limit;
    g_limit = section_limit;
    return seek_in(end);
}

// Reads one variable record with its length in front: body runs with the
// record's end as its limit, and the reading goes on after the record.
template <typename Fn>
int in_record(Fn body)
{
    long outer;
    int rc = record_enter(&outer);
    if (rc != WKF_OK) return rc;
    rc = body();
    if (rc == WKF_OK) return record_leave(outer);
    // After an error only the limit is put back. The file position is left as it is, because the
    // error ends the load.
    g_limit = outer;
    return rc;
}

// ------------------------------------------------------------ restores

// Appends a record read with rc; the block it owns goes into the table with
// it, or is released when the reading or the append failed.
int append_owning(int16_t t, int rc, const void* rec, void* owned, const char* tag)
{
    // Takes over the block in either case, so callers must not free it afterwards. They start from
    // a zeroed record, which leaves owned null when the reading failed before a list was
    // allocated.
    if (rc == WKF_OK) rc = append(t, rec);
    if (rc != WKF_OK) s_lib_free(owned, tag);
    return rc;
}

// Calls one for each record and stops at the first error. Rows appended up to then stay in the
// table until wkf_read_file puts the snapshot back.
template <typename Fn>
int restore_rows(int32_t count, int16_t step, Fn one)
{
    for (int32_t k = 0; k < count; ++k) {
        int rc = one();
        if (rc != WKF_OK) return rc;
        progress_step(step);
    }
    return WKF_OK;
}

// Like the other restore functions it leaves the stream argument unnamed and reads through
// get_within. It relies on read_type_section to have consumed the section header and set g_limit.
// The header row is stored as read, since wkf_read_file shifts it later for all tables at once.
int restore_point(int16_t t, FILE*, int16_t, int32_t count)
{
    return restore_rows(count, STEP_SMALL, [t] {
        PointRec p{};
        int rc = get_within(4, "lddd", &p.header, &p.x, &p.y, &p.z);
        return rc == WKF_OK ? append(t, &p) : rc;
    });
}

int restore_line(int16_t t, FILE*, int16_t, int32_t count)
{
    return restore_rows(count, STEP_ELEMENT, [t] {
        LineRec l{};
        int rc = get_within(7, "ldddddd", &l.header, &l.px, &l.py, &l.pz, &l.dx, &l.dy, &l.dz);
        if (rc != WKF_OK) return rc;
        // For a line without a z direction this is the constant of its equation in the plane: the
        // point (2, 3) with direction (1, 0) gives 0 * 2 - 1 * 3 = -3. Other lines get the largest
        // double, as no such constant exists for them.
        l.k = l.dz == 0.0 ? l.dy * l.px - l.dx * l.py : 1.7976931348623157e308;
        return append(t, &l);
    });
}

int restore_segment(int16_t t, FILE*, int16_t v, int32_t count)
{
    return restore_rows(count, STEP_SMALL, [t, v] {
        SegmentRec s{};
        int rc;
        // Versions above 211 end the record with a 16 bit attribute. These records have no length
        // in front, so choosing the wrong layout would shift the reading of each record that
        // follows.
        if (v > 211) {
            rc = get_within(8, "lddddddi", &s.header, &s.sx, &s.sy, &s.sz, &s.ex, &s.ey, &s.ez, &s.attribute);
        } else {
            rc = get_within(7, "ldddddd", &s.header, &s.sx, &s.sy, &s.sz, &s.ex, &s.ey, &s.ez);
            s.attribute = 0;
        }
        if (rc != WKF_OK) return rc;
        // The length is not in the file and is computed from the two end points.
        s.length = dist_3d(s.sx, s.sy, s.sz, s.ex, s.ey, s.ez);
        return append(t, &s);
    });
}

int restore_circle(int16_t t, FILE*, int16_t, int32_t count)
{
    return restore_rows(count, STEP_ELEMENT, [t] {
        CircleRec c{};
        int rc = get_within(8, "lddddddd", &c.header, &c.cx, &c.cy, &c.cz, &c.radius, &c.nx, &c.ny, &c.nz);
        return rc == WKF_OK ? append(t, &c) : rc;
    });
}

int restore_arc(int16_t t, FILE*, int16_t v, int32_t count)
{
    return restore_rows(count, STEP_ELEMENT, [t, v] {
        ArcRec a{};
        double* m = a.orient;
        int rc;
        // Version 100 has three doubles where later versions have the nine of the matrix. They are
        // read only to keep the position right, and the arc gets the identity instead.
        if (v == 100) {
            double skip[3];
            rc = get_within(10, "lddddddddd", &a.header, &a.cx, &a.cy, &a.cz, &a.radius, &skip[0],
                            &skip[1], &skip[2], &a.start, &a.end);
            mat3_identity(m);
        } else {
            rc = get_within(16, "lddddddddddddddd", &a.header, &a.cx, &a.cy, &a.cz, &a.radius, &m[0],
                            &m[1], &m[2], &m[3], &m[4], &m[5], &m[6], &m[7], &m[8], &a.start, &a.end);
            // The attribute byte exists from version 129 on; older arcs keep the 0 of the cleared
            // record.
            if (rc == WKF_OK && v > 128) rc = get_within(1, "c", &a.attribute);
        }
        if (rc != WKF_OK) return rc;
        // Has to come after the matrix and both angles are set, since it works on the finished
        // record.
        db_arc_derive(&a);
        return append(t, &a);
    });
}

int restore_c_spline(int16_t t, FILE*, int16_t, int32_t count)
{
    return restore_rows(count, STEP_ELEMENT, [t] {
        CSplineRec c{};
        int rc = get_within(5, "lcill", &c.header, &c.kind, &c.pole_count, &c.first_pole, &c.point_row);
        if (rc == WKF_OK) rc = read_box(&c.box);
        if (rc != WKF_OK) return rc;
        // The poles may not be loaded yet at this point. That does no harm: the shift needs only
        // wkf_rows_before, and whether the rows exist is tested by loaded_row_ok at the end.
        c.first_pole = wkf_shift(DB_POLE_C_SPLINE, c.first_pole);
        c.point_row = wkf_shift(DB_POINT, c.point_row);
        return append(t, &c);
    });
}

int restore_s_spline(int16_t t, FILE*, int16_t, int32_t count)
{
    return restore_rows(count, STEP_ELEMENT, [t] {
        SSplineRec s{};
        int rc = get_within(9, "lcciilill", &s.header, &s.kind, &s.flag, &s.nu, &s.nv, &s.first_pole,
                            &s.contour_count, &s.first_contour, &s.facet_row);
        if (rc == WKF_OK) rc = read_box(&s.box);
        if (rc != WKF_OK) return rc;
        s.first_pole = wkf_shift(DB_POLE_S_SPLINE, s.first_pole);
        s.first_contour = wkf_shift(DB_CONT_S_SPLINE, s.first_contour);
        // The stored value was read only to get past its bytes; a loaded surface starts with no
        // facet row.
        s.facet_row = -1;
        return append(t, &s);
    });
}

int restore_set(int16_t t, FILE*, int16_t, int32_t count)
{
    return restore_rows(count, STEP_ELEMENT, [t] {
        SetRec s{};
        int16_t kind = 0;
        double* v = s.values;
        int rc = in_record([&] {
            int err = get_within(11, "liddddddddd", &s.header, &kind, &v[0], &v[1], &v[2], &v[3], &v[4],
                            &v[5], &v[6], &v[7], &v[8]);
            // The file holds a 16 bit word, of which the record keeps the low byte.
            s.kind = static_cast<uint8_t>(kind & 0xFF);
            if (err == WKF_OK) err = read_box(&s.box);
            if (err == WKF_OK) err = get_within(1, "i", &s.removals);
            if (err == WKF_OK) err = wkf_read_refs(&s.count, &s.members, g_limit);
            return err;
        });
        return append_owning(t, rc, &s, s.members, "Resto Elems");
    });
}

// Does for a row kept as a double what wkf_shift does for an integer. The caller must already know
// that the slot holds a row and not a measure.
void shift_double(double* v, int16_t table)
{
    // Neither "none" nor the "no row any more" of a deleted element is a row.
    if (*v == -1.0 || *v == NO_ROW_DOUBLE) return;
    // Written as a negated comparison so that NaN is caught too. The -2.0 is later refused by
    // double_row_ok, which accepts no negative value but -1.0.
    if (!(*v >= 0.0) || *v >= 2147483647.0) {
        *v = -2.0;   // not a row: refused when the references are checked
        return;
    }
    *v += wkf_rows_before[table];
}

int restore_profile(int16_t t, FILE*, int16_t v, int32_t count)
{
    return restore_rows(count, STEP_ELEMENT, [t, v] {
        ProfileRec p{};
        int16_t kind = 0, closed = 0, orient = 0;
        double* d = p.depth;
        double* a = p.values;
        double* n = p.dir;
        double* r = p.refs;
        int rc = in_record([&] {
            int err = get_within(19, "liiiddddddddddddddd", &p.header, &kind, &closed, &orient, &d[0], &d[1],
                            &d[2], &a[0], &a[1], &a[2], &n[0], &n[1], &n[2], &r[0], &r[1], &r[2], &r[3],
                            &r[4], &r[5]);
            p.kind = static_cast<uint8_t>(kind & 0xFF);
            // Only what the file states goes in here. The bits for the orientation actually found
            // are added by recompute_loaded once the members can be followed.
            p.flags = (closed ? PRF_CLOSED : 0u) | (orient ? PRF_ORIENT_ASKED : 0u);
            if (err == WKF_OK) err = read_box(&p.box);
            if (err == WKF_OK) err = wkf_read_refs(&p.count, &p.members, g_limit);
            return err;
        });
        if (rc == WKF_OK) {
            // The kind decides whether slot 2 of refs is a row and of which table; for other kinds
            // it is left alone. loaded_row_ok repeats this choice, so a kind added here has to be
            // added there as well.
            switch (p.kind) {
            case 7: case 10: shift_double(&r[2], DB_PROFILE); break;
            case 8: case 36: shift_double(&r[2], DB_TYPE_51); break;
            case 20: case 21: shift_double(&r[2], DB_PIECE); break;
            case 24:
                if (v > 201) {
                    shift_double(&r[2], DB_PROFILE);
                    shift_double(&r[4], DB_TYPE_51);
                } else {
                    r[4] = r[2] + wkf_rows_before[DB_TYPE_51];
                    r[2] = NO_ROW_DOUBLE;
                }
                break;
            default: break;
            }
        }
        return append_owning(t, rc, &p, p.members, "Resto Elems");
    });
}

int restore_text(int16_t t, FILE*, int16_t, int32_t count)
{
    return restore_rows(count, STEP_ELEMENT, [t] {
        TextRec x{};
        int8_t plane = 0, kind = 0;
        float* o = x.origin;
        float* d = x.dir;
        float* u = x.up;
        int rc = get_within(12, "lfffffffffcc", &x.header, &o[0], &o[1], &o[2], &d[0], &d[1], &d[2],
                            &u[0], &u[1], &u[2], &plane, &kind);
        if (rc != WKF_OK) return rc;
        x.plane_code = plane;
        x.size_kind = kind;
        // The size kind selects the layout: two bytes and a 32 bit value if it is not zero, a
        // single float height if it is. The string follows either form.
        if (kind != 0) {
            int8_t s0 = 0, s1 = 0;
            rc = get_within(3, "ccl", &s0, &s1, &x.tail);
            x.sizes[0] = s0;
            x.sizes[1] = s1;
        } else {
            rc = get_within(1, "f", &x.height);
        }
        char text[CODEC_STRING_BUFFER];
        if (rc == WKF_OK) rc = get_string(text, CODEC_STRING_MAX);
        if (rc != WKF_OK) return rc;
        // An empty text leaves x.text null, so such a row owns no block.
        if (text[0]) {
            x.text = s_lib_strdup(text, "txt->string");
            if (!x.text) return WKF_ERR_MEMORY;
        }
        // The reads have succeeded by now, hence the fixed WKF_OK. The call is still needed to
        // release the text if the append fails.
        return append_owning(t, WKF_OK, &x, x.text, "txt->string");
    });
}

int restore_polyline(int16_t t, FILE*, int16_t, int32_t count)
{
    return restore_rows(count, STEP_ELEMENT, [t] {
        PolylineRec p{};
        int rc = get_within(4, "lcil", &p.header, &p.flag, &p.count, &p.first_point);
        if (rc == WKF_OK) rc = read_box(&p.box);
        if (rc != WKF_OK) return rc;
        p.first_point = wkf_shift(DB_POINT_POLYLINE, p.first_point);
        return append(t, &p);
    });
}

int restore_dimension(int16_t t, FILE*, int16_t v, int32_t count)
{
    return restore_rows(count, STEP_ELEMENT, [t, v] {
        DimensionRec m{};
        double* p = m.point;
        double* a = m.values8;
        double* b = m.values2;
        float* f = m.floats;
        int rc = in_record([&] {
            int err = WKF_OK;
            // Versions above 203 store a point and ten doubles. Older ones have no point and store
            // the ten values as floats, which are widened into the same fields, eight in values8
            // and two in values2.
            if (v > 203) {
                err = get_within(20, "lcc ddd dddddddd dd fffc", &m.header, &m.kind, &m.flag, &p[0], &p[1],
                                &p[2], &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6], &a[7], &b[0], &b[1],
                                &f[0], &f[1], &f[2], &m.value8);
            } else {
                float g[10];
                err = get_within(17, "lcc ffffffff ff fffc", &m.header, &m.kind, &m.flag, &g[0], &g[1],
                                &g[2], &g[3], &g[4], &g[5], &g[6], &g[7], &g[8], &g[9], &f[0], &f[1], &f[2],
                                &m.value8);
                for (int k = 0; k < 8; ++k) a[k] = g[k];
                b[0] = g[8];
                b[1] = g[9];
                p[0] = p[1] = p[2] = OLD_DIM_POINT;
            }
            if (err == WKF_OK) err = read_box(&m.box);
            if (err == WKF_OK) err = wkf_read_refs(&m.count, &m.members, g_limit);
            return err;
        });
        return append_owning(t, rc, &m, m.members, "Resto Elems");
    });
}

// A count and that many rows, each shifted past the rows of table.
int read_rows(uint16_t* count, int32_t** rows, int16_t table, const char* tag)
{
    // The codec delivers a signed word, while the count is unsigned. A count of 40000 arrives as
    // -25536 and the cast brings it back.
    int16_t n = 0;
    *rows = nullptr;
    int rc = get_within(1, "i", &n);
    if (rc != WKF_OK) return rc;
    *count = static_cast<uint16_t>(n);
    if (*count == 0) return WKF_OK;
    long p = tell_in();
    // Each row takes 4 bytes, so a count of 100 needs 400 bytes before the limit. Testing this
    // first keeps a wrong count from causing a large allocation.
    if (p < 0 || static_cast<long>(*count) * 4 > g_limit - p) return WKF_ERR_READ;
    *rows = static_cast<int32_t*>(s_lib_alloc(*count, sizeof(int32_t), tag));
    if (!*rows) return WKF_ERR_MEMORY;
    for (uint16_t k = 0; k < *count; ++k) {
        rc = get_within(1, "l", &(*rows)[k]);
        if (rc != WKF_OK) {
            // The list is released here and the pointer cleared, because append_owning will
            // release whatever the record still points to.
            s_lib_free(*rows, tag);
            *rows = nullptr;
            return rc;
        }
        // With an unknown member type the table is -1; there is no row count to add and the rows
        // stay as read.
        if (table >= 0) (*rows)[k] = wkf_shift(table, (*rows)[k]);
    }
    return WKF_OK;
}

int restore_family(int16_t t, FILE*, int16_t, int32_t count)
{
    return restore_rows(count, STEP_ELEMENT, [t] {
        FamilyRec f{};
        int16_t code = 0;
        int rc = in_record([&] {
            int err = get_within(2, "li", &f.header, &code);
            // A code that no open table has gives -1 and the family is still loaded. This differs
            // from wkf_read_refs, where an unknown code ends the load.
            f.member_type = db_Type_Of_Code(code);
            if (err == WKF_OK) err = read_box(&f.box);
            if (err == WKF_OK) err = read_rows(&f.count, &f.rows, f.member_type, "Resto Family");
            return err;
        });
        return append_owning(t, rc, &f, f.rows, "Resto Family");
    });
}

int restore_group(int16_t t, FILE*, int16_t, int32_t count)
{
    return restore_rows(count, STEP_ELEMENT, [t] {
        GroupRec g{};
        int rc = in_record([&] {
            int err = get_within(1, "l", &g.header);
            if (err == WKF_OK) err = read_box(&g.box);
            if (err == WKF_OK) err = wkf_read_refs(&g.count, &g.members, g_limit);
            return err;
        });
        return append_owning(t, rc, &g, g.members, "Resto Elems");
    });
}

int restore_piece(int16_t t, FILE*, int16_t v, int32_t count)
{
    return restore_rows(count, STEP_ELEMENT, [t, v] {
        PieceRec p{};
        int rc = in_record([&] {
            int err = get_within(3, "lid", &p.header, &p.kind, &p.value);
            // The word is present in the record of older versions too, so it is read with the
            // rest, but its value is kept only from version 211 on.
            if (v <= 210) p.kind = 0;
            if (err == WKF_OK) err = read_box(&p.box);
            if (err == WKF_OK) err = read_rows(&p.count, &p.rows, DB_S_SPLINE, "Resto Piece");
            return err;
        });
        return append_owning(t, rc, &p, p.rows, "Resto Piece");
    });
}

// Serves three tables with the same layout of three doubles: the poles of curves, the poles of
// surfaces and the points of polylines. The argument t decides where the rows go.
int restore_xyz(int16_t t, FILE*, int16_t, int32_t count)
{
    return restore_rows(count, STEP_SMALL, [t] {
        Point3d p{};
        int rc = get_within(3, "ddd", &p.x, &p.y, &p.z);
        return rc == WKF_OK ? append(t, &p) : rc;
    });
}

int restore_contour(int16_t t, FILE*, int16_t, int32_t count)
{
    return restore_rows(count, STEP_ELEMENT, [t] {
        ContRec c{};
        int rc = get_within(3, "cil", &c.flag, &c.count, &c.first_point);
        if (rc != WKF_OK) return rc;
        c.first_point = wkf_shift(DB_LIM_S_SPLINE, c.first_point);
        return append(t, &c);
    });
}

// Gives 0 for -0.2 and 1 for 1.3. NaN would come out unchanged, which is why callers test for it
// before the call.
double clamp01(double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); }

int restore_trim_point(int16_t t, FILE*, int16_t, int32_t count)
{
    return restore_rows(count, STEP_SMALL, [t] {
        LimRec l{};
        int rc = get_within(2, "dd", &l.u, &l.v);
        if (rc != WKF_OK) return rc;
        // NaN fails both comparisons and becomes 0 here as well.
        l.u = std::isnan(l.u) ? 0.0 : clamp01(l.u);
        l.v = std::isnan(l.v) ? 0.0 : clamp01(l.v);
        return append(t, &l);
    });
}

// Called straight from read_type_section, as wkf_restore_for has no function for this table.
int restore_models(int32_t count)
{
    return restore_rows(count, STEP_ELEMENT, [] {
        ModelRec m{};
        int rc = get_within(1, "l", &m.header);
        if (rc == WKF_OK) rc = get_within(16, "nd", 16, m.local);
        if (rc != WKF_OK) return rc;
        // The local matrix stands in as the global one until recompute_loaded runs. A matrix
        // without an inverse gets the identity, so the field never keeps a half computed result.
        mat4_copy(m.global, m.local);
        if (!mat4_inverse(m.inverse, m.global)) mat4_identity(m.inverse);
        return append(DB_MODEL, &m);
    });
}

// ------------------------------------------------------------ headers

int read_header_fields(ElementHeader* h, int16_t v)
{
    // The fields come in a different order and number per version, so they are first read into
    // plain variables and then sorted into the header. Small values are packed into the single
    // flags word.
    uint8_t b[11] = {};
    int16_t group = 0, word = 0, colour = 0, attr = 0;
    int rc;
    uint32_t f = 0;
    // Shifts a value into its place in the flags; the mask cuts one that is too large, so it
    // cannot spill into the bits of its neighbours.
    auto bits = [&f](uint32_t value, int shift, uint32_t mask) { f |= (value << shift) & mask; };
    if (v == 100) {
        rc = get_within(8, "bbbbbbbb", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7]);
        f = b[0] ? HDR_DEPENDENT : 0u;
        h->group_mark = b[1];
        h->reserved_word = b[2];
        // Up to version 107 one stored byte serves as both colour and attribute. Later versions
        // store two separate words.
        h->colour = h->attribute = b[3];
        bits(b[4], HDR_STYLE_SHIFT, HDR_STYLE_MASK);
        bits(b[5], HDR_ATTR2_SHIFT, HDR_ATTR2_MASK);
        // Version 100 gets the fixed value 2 here; b[6] is read only to keep the position.
        bits(2, HDR_ATTR4_SHIFT, HDR_ATTR4_MASK);
        bits(b[7], HDR_STATE_SHIFT, HDR_STATE_MASK);
    } else if (v == 101) {
        rc = get_within(9, "bbbbbbbbb", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &b[8]);
        f = b[0] ? HDR_DEPENDENT : 0u;
        h->group_mark = b[1];
        h->reserved_word = b[2];
        h->colour = h->attribute = b[3];
        bits(b[4], HDR_STYLE_SHIFT, HDR_STYLE_MASK);
        bits(b[5], HDR_ATTR2_SHIFT, HDR_ATTR2_MASK);
        bits(b[6], HDR_ATTR4_SHIFT, HDR_ATTR4_MASK);
        bits(b[8], HDR_STATE_SHIFT, HDR_STATE_MASK);
    } else if (v >= 102 && v <= 107) {
        rc = get_within(10, "bbibbibbbb", &b[0], &b[1], &group, &b[2], &b[3], &word, &b[4], &b[5],
                        &b[6], &b[7]);
        bits(b[0], HDR_STATE_SHIFT, HDR_STATE_MASK);
        f |= b[1] ? HDR_DEPENDENT : 0u;
        h->group_mark = group;
        f |= b[2] ? HDR_BIT1 : 0u;
        f |= b[3] ? HDR_BIT2 : 0u;
        h->reserved_word = static_cast<uint16_t>(word);
        h->colour = h->attribute = b[4];
        bits(b[5], HDR_STYLE_SHIFT, HDR_STYLE_MASK);
        bits(b[6], HDR_ATTR2_SHIFT, HDR_ATTR2_MASK);
        bits(b[7], HDR_ATTR4_SHIFT, HDR_ATTR4_MASK);
    } else {
        // Reached from version 108 on, since wkf_read_header refuses numbers below 100.
        rc = get_within(11, "bbibbiiibbb", &b[0], &b[1], &group, &b[2], &b[3], &word, &colour, &attr,
                        &b[4], &b[5], &b[6]);
        bits(b[0], HDR_STATE_SHIFT, HDR_STATE_MASK);
        f |= b[1] ? HDR_DEPENDENT : 0u;
        h->group_mark = group;
        f |= b[2] ? HDR_BIT1 : 0u;
        f |= b[3] ? HDR_BIT2 : 0u;
        h->reserved_word = static_cast<uint16_t>(word);
        h->colour = static_cast<uint8_t>(colour);
        h->attribute = static_cast<uint8_t>(attr);
        bits(b[4], HDR_STYLE_SHIFT, HDR_STYLE_MASK);
        bits(b[5], HDR_ATTR2_SHIFT, HDR_ATTR2_MASK);
        bits(b[6], HDR_ATTR4_SHIFT, HDR_ATTR4_MASK);
    }
    h->flags = f;
    return rc;
}

int read_layers(ElementHeader* h, int16_t v)
{
    // The old form is a set of 256 bits in which a set bit i means layer i; it is turned into the
    // list form by adding the layers one at a time. Newer files hold the list itself,
    // DB_LAYER_SLOTS words long.
    if (v < V_OLD_COLOURS) {
        unsigned char set[OLD_LAYER_BYTES];
        int rc = get_within(OLD_LAYER_BYTES, "nb", OLD_LAYER_BYTES, set);
        if (rc != WKF_OK) return rc;
        db_Header_Clear_Layers(h);
        for (int i = 0; i < OLD_LAYER_BITS; ++i)
            if (bit_test(i, set)) db_Header_Add_Layer(h, static_cast<int16_t>(i));
        return WKF_OK;
    }
    return get_within(DB_LAYER_SLOTS, "ni", DB_LAYER_SLOTS, h->layers);
}

int read_one_header(int16_t v)
{
    long outer;
    int rc = record_enter(&outer);
    if (rc != WKF_OK) return rc;
    ElementHeader h;
    std::memset(&h, 0, sizeof h);
    rc = get_string(h.name, DB_NAME_SIZE - 1);
    if (rc == WKF_OK) rc = read_header_fields(&h, v);
    // Must use the same version border as read_layers. Both fields are mapped on their own, as
    // from version 108 to 209 they can differ.
    if (rc == WKF_OK && v < V_OLD_COLOURS) {
        h.colour = old_colour(h.colour);
        h.attribute = old_colour(h.attribute);
    }
    if (rc == WKF_OK) rc = read_layers(&h, v);
    if (rc == WKF_OK) db_Header_Check_Layers(&h);
    // Files up to version 131 store no model. The -1 set here then stays, because wkf_shift leaves
    // -1 alone.
    h.model = -1;
    if (rc == WKF_OK) {
        // The tail grew with the versions: a 16 bit word below 122, a 32 bit value from 122 to
        // 131, and the model row behind it from 132 on.
        if (v < 122) {
            int16_t word = 0;
            rc = get_within(1, "i", &word);
            h.reserved_long = word;
        } else if (v <= 131) {
            rc = get_within(1, "l", &h.reserved_long);
        } else {
            rc = get_within(2, "ll", &h.reserved_long, &h.model);
        }
    }
    if (rc != WKF_OK) {
        g_limit = outer;
        return rc;
    }
    // Our writer stores the Model row itself.
    h.model = wkf_shift(DB_MODEL, h.model);
    uint32_t a4 = (h.flags & HDR_ATTR4_MASK) >> HDR_ATTR4_SHIFT;
    // The values 3 and 4 of this field are stored as 2; the other flag bits are not touched.
    if (a4 == 3 || a4 == 4) h.flags = (h.flags & ~HDR_ATTR4_MASK) | (2u << HDR_ATTR4_SHIFT);
    rc = record_leave(outer);
    // Headers are appended in the order of the file. Header n therefore lands n rows after the old
    // row count, which is what wkf_shift assumes for the header rows of the elements.
    if (rc == WKF_OK) rc = append(DB_HEADER, &h);
    if (rc == WKF_OK) progress_step(STEP_SMALL);
    return rc;
}

// ------------------------------------------------------------ load bookkeeping

struct Snapshot {
    TypeDescriptor types[DB_TYPE_SLOTS];
};

void restore_snapshot(const Snapshot& s)
{
    for (int16_t t = 0; t < db_type_count; ++t) {
        if (!db_type_open(t)) continue;
        // The new rows are released before the descriptors are copied back, because afterwards the
        // row counts no longer tell which rows were added.
        for (int32_t r = s.types[t].row_count; r < db_types[t].row_count; ++r) db_Release_Record(t, r);
    }
    std::memcpy(db_types, s.types, sizeof db_types);
}

// A row of -1 passes as "none", while the -2 that wkf_shift gives for a bad row fails. A missing
// list is accepted only with a count of 0.
bool refs_ok(const ElementRef* m, uint16_t count)
{
    for (uint16_t k = 0; k < count; ++k) {
        if (!m) return false;
        if (!row_or_none(m[k].type, m[k].row)) return false;
    }
    return true;
}

bool double_row_ok(double v, int16_t table)
{
    if (v == -1.0 || v == NO_ROW_DOUBLE) return true;
    // Without an open table there is no row count to compare with, so only the sign can be tested.
    // Otherwise the value must be whole as well: 12.5 is refused even in a table of 100 rows.
    if (!db_type_open(table)) return v >= 0.0;   // a table this program never opens
    return v >= 0.0 && v == std::floor(v) && v < db_types[table].row_count;
}

// Every reference a loaded row holds must name an existing row.
bool loaded_row_ok(int16_t t, int32_t r)
{
    const void* rec = db_row(t, r);
    if (!rec) return false;
    // Relies on the header row being the first field of each record of such a type, and on
    // wkf_read_file having shifted it already.
    if (db_type_has_header(t) && !row_in(DB_HEADER, *static_cast<const int32_t*>(rec))) return false;
    switch (t) {
    case DB_HEADER:
        return row_or_none(DB_MODEL, static_cast<const ElementHeader*>(rec)->model);
    case DB_C_SPLINE: {
        const CSplineRec* c = static_cast<const CSplineRec*>(rec);
        return range_in(DB_POLE_C_SPLINE, c->first_pole, c->pole_count) && row_or_none(DB_POINT, c->point_row);
    }
    case DB_S_SPLINE: {
        const SSplineRec* s = static_cast<const SSplineRec*>(rec);
        if (s->nu < 0 || s->nv < 0 || s->contour_count < 0) return false;
        // Both factors are at most 32767, so the product, 1073676289 at most, still fits into 32
        // bits.
        return range_in(DB_POLE_S_SPLINE, s->first_pole, static_cast<int32_t>(s->nu) * s->nv) &&
               (s->contour_count == 0 || range_in(DB_CONT_S_SPLINE, s->first_contour, s->contour_count));
    }
    case DB_POLYLINE: {
        const PolylineRec* p = static_cast<const PolylineRec*>(rec);
        return range_in(DB_POINT_POLYLINE, p->first_point, p->count);
    }
    case DB_CONT_S_SPLINE: {
        const ContRec* c = static_cast<const ContRec*>(rec);
        return range_in(DB_LIM_S_SPLINE, c->first_point, c->count);
    }
    case DB_SET: {
        const SetRec* s = static_cast<const SetRec*>(rec);
        return refs_ok(s->members, s->count);
    }
    case DB_PROFILE: {
        const ProfileRec* p = static_cast<const ProfileRec*>(rec);
        // Must name the same table for each kind as the switch in restore_profile, or a row would
        // be compared with the count of the wrong table.
        int16_t table = (p->kind == 7 || p->kind == 10 || p->kind == 24) ? DB_PROFILE
                        : (p->kind == 20 || p->kind == 21)             ? DB_PIECE
                        : (p->kind == 8 || p->kind == 36)              ? DB_TYPE_51
                                                                       : -1;
        if (table >= 0 && !double_row_ok(p->refs[2], table)) return false;
        if (p->kind == 24 && !double_row_ok(p->refs[4], DB_TYPE_51)) return false;
        return refs_ok(p->members, p->count);
    }
    case DB_DIMENSION: {
        const DimensionRec* d = static_cast<const DimensionRec*>(rec);
        return refs_ok(d->members, d->count);
    }
    case DB_GROUP: {
        const GroupRec* g = static_cast<const GroupRec*>(rec);
        return refs_ok(g->members, g->count);
    }
    case DB_FAMILY: {
        const FamilyRec* f = static_cast<const FamilyRec*>(rec);
        if (f->count > 0 && !f->rows) return false;
        // Nothing is compared for a member type of -1, whose rows were never shifted and belong to
        // no known table.
        for (uint16_t k = 0; k < f->count && f->member_type >= 0; ++k)
            if (!row_or_none(f->member_type, f->rows[k])) return false;
        return true;
    }
    case DB_PIECE: {
        const PieceRec* p = static_cast<const PieceRec*>(rec);
        if (p->count > 0 && !p->rows) return false;
        // Stricter than for a family: -1 is not accepted, each entry must be a real surface row.
        for (uint16_t k = 0; k < p->count; ++k)
            if (!row_in(DB_S_SPLINE, p->rows[k])) return false;
        return true;
    }
    default:
        return true;
    }
}

// Looks only at rows added by this load, from the old row count upward.
bool loaded_refs_ok(const Snapshot& before)
{
    for (int16_t t = 0; t < db_type_count; ++t) {
        if (!db_type_open(t)) continue;
        for (int32_t r = before.types[t].row_count; r < db_types[t].row_count; ++r)
            if (!loaded_row_ok(t, r)) return false;
    }
    return true;
}

// The directory offset of a section with this code, or -1.
long directory_offset(int16_t code)
{
    // Unused directory entries carry code 0 and would otherwise match a request for code 0. The
    // first entry with the code wins.
    if (code == 0) return -1;
    for (const DirEntry& e : g_dir)
        if (e.code == code) return e.offset;
    return -1;
}

// The offset must be the exact start of a section met by scan_sections, with the same code. An
// offset into the middle of a section is thereby refused.
bool section_known(long offset, int16_t code)
{
    for (size_t k = 0; k < g_section_starts.size(); ++k)
        if (g_section_starts[k] == offset) return g_section_codes[k] == code;
    return false;
}

// Smallest size one record of a type section can have: a count that needs
// more than the section holds is refused before anything is read.
int min_record_bytes(int16_t t)
{
    // The sizes follow from the formats of the restore functions, taking the shortest version of
    // each: a point is 4 + 3 * 8 = 28 bytes, an arc of version 100 is 4 + 9 * 8 = 76. They must
    // follow a change of layout, as a size that is too large would refuse good files.
    switch (t) {
    case DB_POINT: return 28;
    case DB_LINE: return 52;
    case DB_SEGMENT: return 52;
    case DB_CIRCLE: return 60;
    case DB_ARC: return 76;
    case DB_C_SPLINE: return 39;
    case DB_S_SPLINE: return 48;
    case DB_MODEL: return 132;
    case DB_TEXT: return 47;
    case DB_POLYLINE: return 35;
    case DB_POLE_C_SPLINE: case DB_POLE_S_SPLINE: case DB_POINT_POLYLINE: return 24;
    case DB_CONT_S_SPLINE: return 7;
    case DB_LIM_S_SPLINE: return 16;
    default: return 2;   // a record length at least
    }
}

int read_type_section(int16_t t, int16_t v, int32_t flags)
{
    (void)flags;
    char line[64];
    std::snprintf(line, sizeof line, "Start reading entity type %d", t);
    trace_line(line);
    int rc = wkf_seek_type(t);
    int16_t code, status;
    long end;
    int32_t count, extra;
    // Taken before the section header is read, because the size of the body is counted from the
    // start of the section.
    long start = tell_in();
    if (rc == WKF_OK) rc = wkf_read_section_header(&code, &end, &count, &status, &extra);
    if (rc != WKF_OK) return rc;
    // The section found has to carry the code of the table; otherwise its records would be read
    // with the wrong layout.
    if (code != db_types[t].wkf_code || count < 0) return WKF_ERR_READ;
    long body = end - (start + WKF_SECTION_HEADER_BYTES);
    // The product is made in 64 bits so that a large count cannot wrap to a small one. A body of
    // 280 bytes holds at most 10 points, so a count of 11 is refused.
    if (body < 0 || static_cast<int64_t>(count) * min_record_bytes(t) > body) return WKF_ERR_READ;
    g_limit = end;
    if (db_callbacks[t].restore) {
        rc = db_callbacks[t].restore(t, g_in, v, count);
    } else if (t == DB_MODEL) {
        rc = restore_models(count);
    } else {
        // A table with no restore function has its records passed over. They were added to the
        // total by the scan, so they are counted as done here.
        progress_add(&progress_done, count);
    }
    // Reset before the result is looked at, so that an error does not leave the limit of this
    // section behind.
    g_limit = g_file_size;
    if (rc != WKF_OK) return rc;
    trace_line("End reading");
    // The counter is only ever raised, so loading a file with a lower one keeps the value the
    // table already had.
    if (extra > db_types[t].counter) db_types[t].counter = extra;
    return WKF_OK;
}

int read_headers(int16_t v)
{
    trace_line("Start reading WKF code 10");
    int rc = wkf_seek_type(DB_HEADER);
    int16_t code, status;
    long end;
    int32_t count, extra;
    long start = tell_in();
    if (rc == WKF_OK) rc = wkf_read_section_header(&code, &end, &count, &status, &extra);
    if (rc != WKF_OK) return rc;
    long body = end - (start + WKF_SECTION_HEADER_BYTES);
    // Two bytes is the least a header record can take, namely its length word.
    if (code != WKF_HEADER || count < 0 || static_cast<int64_t>(count) * 2 > body) return WKF_ERR_READ;
    g_limit = end;
    for (int32_t k = 0; k < count && rc == WKF_OK; ++k) rc = read_one_header(v);
    g_limit = g_file_size;
    if (rc == WKF_OK && extra > db_types[DB_HEADER].counter) db_types[DB_HEADER].counter = extra;
    return rc;
}

// Walks from the end of the file header to the end of the file, section by section, and reads the
// directory on the way. Tables are not filled here. The code handed back names the last section
// begun, which tells the caller where an error arose.
int scan_sections(int32_t flags, int16_t* code, bool* have_directory)
{
    *have_directory = false;
    for (;;) {
        long start = tell_in();
        // Only an exact hit on the file size ends the walk; a few bytes left over lead to a failed
        // section header and so to an error.
        if (start == g_file_size) return WKF_OK;
        int16_t c, status;
        long end;
        int32_t count, extra;
        if (wkf_read_section_header(&c, &end, &count, &status, &extra) != WKF_OK) return WKF_ERR_READ;
        *code = c;
        char line[64];
        std::snprintf(line, sizeof line, "Start reading WKF code %d", c);
        trace_line(line);
        g_section_starts.push_back(start);
        g_section_codes.push_back(c);
        // The scan sums every section's records; the fixed ones are done
        // as soon as they are read.
        progress_add(&progress_total, count);
        g_limit = end;
        int rc = WKF_OK;
        if (c == WKF_SEC_DIRECTORY) {
            // A second directory or one of another length is refused, because wkf_read_directory
            // reads exactly WKF_DIRECTORY_ENTRIES entries into g_dir.
            if (*have_directory || count != WKF_DIRECTORY_ENTRIES) return WKF_ERR_READ;
            rc = wkf_read_directory();
            *have_directory = rc == WKF_OK;
            progress_add(&progress_done, count);
        } else if (c == WKF_SEC_3 || c == WKF_SEC_40) {
            int16_t ignored;
            rc = get_within(1, "i", &ignored);
            progress_add(&progress_done, count);
        } else if (flags & 1) {
            rc = wkf_read_extra_section(g_in, wkf_info.format_version, c, count, flags);
        }
        g_limit = g_file_size;
        if (rc != WKF_OK) return rc;
        // Goes to the stated end no matter how much was read, which is also how sections nobody
        // reads here are skipped. The end always lies behind the section header, so each round
        // moves forward.
        if (seek_in(end) != WKF_OK) return WKF_ERR_READ;
        trace_line("End_reading");
    }
}

// Every directory entry must point at a section of its own code.
bool directory_ok()
{
    // Entries with offset -1 are passed over. Sections that the directory does not mention are no
    // error; they are just not loaded.
    for (const DirEntry& e : g_dir)
        if (e.offset != -1 && !section_known(e.offset, e.code)) return false;
    return true;
}

void recompute_loaded(const Snapshot& before)
{
    for (int32_t r = before.types[DB_MODEL].row_count; r < db_types[DB_MODEL].row_count; ++r) {
        const ElementHeader* h = db_Get_Header(DB_MODEL, r);
        const ModelRec* m = static_cast<const ModelRec*>(db_row(DB_MODEL, r));
        // Only models whose own header names no model are updated from here. The matrix goes
        // through a copy, so that db_Update_Model is not given a pointer into the row it is called
        // for.
        if (h && m && h->model == -1) {
            double local[16];
            mat4_copy(local, m->local);
            db_Update_Model(r, local);
        }
    }
    // Area and orientation are not stored: derive them again, keeping the
    // stored box.
    for (int32_t r = before.types[DB_PROFILE].row_count; r < db_types[DB_PROFILE].row_count; ++r) {
        ProfileRec* p = static_cast<ProfileRec*>(db_row(DB_PROFILE, r));
        if (!p) continue;
        double area = 0.0;
        int ccw = db_Profile_Area_Rec(p, &area);
        p->area = area;
        // Keeps the two bits taken from the file and drops the rest, so that the derived bits
        // below start from zero.
        p->flags &= PRF_CLOSED | PRF_ORIENT_ASKED;
        if (ccw) p->flags |= PRF_CCW;
        // A closed profile matches when the orientation asked for and the one found agree: both
        // set or both clear. An open profile never gets the bit.
        if ((p->flags & PRF_CLOSED) && ((p->flags & PRF_ORIENT_ASKED) != 0) == (ccw != 0))
            p->flags |= PRF_ORIENT_MATCH;
    }
}

}  // namespace

FILE* wkf_reader_stream() { return g_in; }

// Must run before any other read, as seek_in and the section headers depend on the size measured
// here. With no stream, or when the size cannot be found, it stays 0 and each section header is
// refused.
void wkf_reader_set_stream(FILE* stream)
{
    g_in = stream;
    g_file_size = 0;
    if (stream && std::fseek(stream, 0, SEEK_END) == 0) {
        g_file_size = std::ftell(stream);
        if (g_file_size < 0) g_file_size = 0;
        std::fseek(stream, 0, SEEK_SET);
    }
    g_limit = g_file_size;
}

// Turns a row of the file into a row of the table. -1 stays "none"; a negative row, a bad type or
// a sum beyond INT32_MAX gives -2, which row_or_none never accepts. The error thus shows up in the
// final check and not here.
int32_t wkf_shift(int16_t type, int32_t row)
{
    if (row == -1) return -1;
    if (row < 0 || type < 0 || type >= DB_TYPE_SLOTS) return -2;   // refused by the checks
    int64_t shifted = static_cast<int64_t>(row) + wkf_rows_before[type];
    return shifted > INT32_MAX ? -2 : static_cast<int32_t>(shifted);
}

// Leaves the file at the first byte of the body and gives back where the section ends. The length
// starts counting behind the code and itself, 2 + 4 bytes, so a section at 100 with length 50 ends
// at 156.
int wkf_read_section_header(int16_t* code, long* end, int32_t* count, int16_t* status, int32_t* extra)
{
    long start = tell_in();
    if (start < 0 || g_file_size - start < WKF_SECTION_HEADER_BYTES) return WKF_ERR_READ;
    int32_t length = 0;
    if (wkf_get(5, "illil", code, &length, count, status, extra) != WKF_OK) return WKF_ERR_READ;
    // The length counts from offset 6; it covers the rest of the header.
    if (length < WKF_SECTION_HEADER_BYTES - 6 || length > g_file_size - (start + 6)) return WKF_ERR_READ;
    *end = start + 6 + length;
    return WKF_OK;
}

int wkf_read_header(WkfFileInfo* info)
{
    std::memset(info, 0, sizeof *info);
    int16_t code, status;
    long end;
    int32_t count, extra;
    if (wkf_read_section_header(&code, &end, &count, &status, &extra) != WKF_OK) return WKF_ERR_NOT_WKF;
    if (code != WKF_SEC_HEADER) return WKF_ERR_NOT_WKF;
    g_limit = end;
    // The fields must be read in just this order, as strings vary in length and nothing but the
    // previous read tells where the next one starts.
    int rc = get_string(info->magic, WKF_INFO_TEXT);
    if (rc == WKF_OK) rc = get_string(info->version, WKF_INFO_TEXT);
    if (rc == WKF_OK) rc = get_within(1, "l", &info->time1);
    if (rc == WKF_OK) rc = get_string(info->creator, WKF_INFO_TEXT);
    if (rc == WKF_OK) rc = get_string(info->creator_version, WKF_INFO_TEXT);
    if (rc == WKF_OK) rc = get_within(1, "l", &info->time2);
    g_limit = g_file_size;
    if (rc != WKF_OK) return WKF_ERR_READ;
    if (std::strcmp(info->magic, WKF_MAGIC) != 0) return WKF_ERR_NOT_WKF;
    info->format_version = version_number(info->version);
    if (info->format_version < 100) return WKF_ERR_NOT_WKF;
    info->creator_number = version_number(info->creator_version);
    const char* blank = std::strchr(info->creator_version, ' ');
    // The creator's version may hold a second number after a blank: 3.10 0.05 gives 310 as
    // creator_number, where the conversion stops at the blank, and 5 as creator_sub.
    info->creator_sub = blank ? version_number(blank + 1) : 0;
    // The new spelling equals none of the old ones, so going on with the loop after a replacement
    // changes nothing more.
    if (info->format_version < 200) {
        static const char* const kOld[3][2] = {
            {"ZAROMILL", "ZARO-MILL"}, {"ZAROCAM", "ZARO-CAM"}, {"ZAROWIRE", "ZARO-WIRE"}};
        for (const auto& o : kOld)
            if (std::strcmp(info->creator, o[0]) == 0) std::strcpy(info->creator, o[1]);
    }
    // Any rest of the section is skipped, so that scan_sections starts at the next section header.
    return seek_in(end);
}

// Expects the file at the body of the directory section with g_limit set to its end, as
// scan_sections arranges it.
int wkf_read_directory()
{
    for (DirEntry& e : g_dir) {
        int rc = get_within(2, "il", &e.code, &e.offset);
        if (rc != WKF_OK) return rc;
    }
    return WKF_OK;
}

// Ends at the start of the section, so the caller has to read the section header before any
// record.
int wkf_seek_type(int16_t type)
{
    if (!db_type_open(type)) return WKF_ERR_READ;
    long off = directory_offset(db_types[type].wkf_code);
    if (off < 0) return WKF_ERR_READ;
    return seek_in(off);
}

// Files name types by code, tables go by index. Gives -1 for code 0 and for a code that no open
// table uses.
int16_t db_Type_Of_Code(int16_t code)
{
    if (code == 0) return -1;
    for (int16_t t = 0; t < db_type_count; ++t)
        if (db_type_open(t) && db_types[t].wkf_code == code) return t;
    return -1;
}

int wkf_read_record_length(long* end)
{
    int16_t length = 0;
    int rc = get_within(1, "i", &length);
    if (rc != WKF_OK) return rc;
    // The end is counted from behind the length word, which is taken as unsigned. A word at
    // position 200 holding 50 gives 202 + 50 = 252. An end beyond the current limit would reach
    // out of the section and is refused.
    long p = tell_in();
    long e = p + static_cast<uint16_t>(length);
    if (p < 0 || e > g_limit) return WKF_ERR_READ;
    *end = e;
    return WKF_OK;
}

int wkf_read_box(FloatBox* b)
{
    return get_within(6, "ffffff", &b->min[0], &b->min[1], &b->min[2], &b->max[0], &b->max[1], &b->max[2]);
}

// Allocates the list and hands it to the caller, who has to release it. With a count of 0 or on an
// error the list is null and the count 0, so a caller can pass both on without looking at the
// result first.
int wkf_read_refs(uint16_t* count, ElementRef** list, long limit)
{
    *list = nullptr;
    *count = 0;
    int16_t n = 0;
    int rc = get_within(1, "i", &n);
    if (rc != WKF_OK) return rc;
    uint16_t c = static_cast<uint16_t>(n);
    if (c == 0) return WKF_OK;
    long p = tell_in();
    // A reference takes 6 bytes, a 16 bit code and a 32 bit row; the count is held against the
    // room left before memory is asked for.
    if (p < 0 || static_cast<long>(c) * 6 > limit - p) return WKF_ERR_READ;
    ElementRef* refs = static_cast<ElementRef*>(s_lib_alloc(c, sizeof(ElementRef), "Resto Elems"));
    if (!refs) return WKF_ERR_MEMORY;
    for (uint16_t k = 0; k < c; ++k) {
        int16_t code = 0;
        int32_t row = 0;
        rc = get_within(2, "il", &code, &row);
        int16_t type = rc == WKF_OK ? db_Type_Of_Code(code) : -1;
        // Without a table the row could be neither shifted nor checked, so an unknown code ends
        // the load with an error of its own.
        if (rc == WKF_OK && type < 0) rc = WKF_ERR_CODE;
        if (rc != WKF_OK) {
            s_lib_free(refs, "Resto Elems");
            return rc;
        }
        refs[k] = {type, wkf_shift(type, row)};
    }
    *count = c;
    *list = refs;
    return WKF_OK;
}

// Reads nothing and reports success; scan_sections then moves on to the end of the section by
// itself.
int wkf_read_extra_section(FILE*, int16_t, int16_t, int32_t, int32_t) { return WKF_OK; }

// Loads the whole file or leaves the row counts as they were. On an error code tells which section
// was being dealt with. The stream stays open and belongs to the caller.
int wkf_read_file(FILE* stream, int32_t flags, int16_t* code)
{
    wkf_reader_set_stream(stream);
    g_section_starts.clear();
    g_section_codes.clear();
    // The directory is emptied first, or entries of an earlier file would still be found if this
    // one fails halfway.
    for (DirEntry& e : g_dir) e = {0, -1};
    *code = WKF_SEC_HEADER;
    if (!stream) return WKF_ERR_READ;
    int rc = wkf_read_header(&wkf_info);
    if (rc != WKF_OK) return rc;
    progress_start(0);
    bool have_directory = false;
    rc = scan_sections(flags, code, &have_directory);
    if (rc != WKF_OK) return rc;
    // A file without its directory cannot be a complete model file.
    if (!have_directory || !directory_ok()) return have_directory ? WKF_ERR_READ : WKF_ERR_NOT_WKF;

    Snapshot before;
    // Taken after the scan and before the first append. Errors up to this point have added no rows
    // and need no way back.
    std::memcpy(before.types, db_types, sizeof db_types);
    for (int t = 0; t < DB_TYPE_SLOTS; ++t) wkf_rows_before[t] = db_types[t].row_count;
    const int16_t v = wkf_info.format_version;

    *code = WKF_HEADER;
    // A missing header section is not an error in itself; elements that need a header then fail in
    // loaded_refs_ok.
    if (db_type_open(DB_HEADER) && directory_offset(WKF_HEADER) >= 0) rc = read_headers(v);
    // Tables are read in the order of their index, not in that of the file. Sections the directory
    // does not list are left out.
    for (int16_t t = 0; t < db_type_count && rc == WKF_OK; ++t) {
        if (t == DB_HEADER || !db_type_open(t) || directory_offset(db_types[t].wkf_code) < 0) continue;
        *code = db_types[t].wkf_code;
        rc = read_type_section(t, v, flags);
    }
    if (rc == WKF_OK) {
        // Header rows of the new records point into the new headers.
        for (int16_t t = 0; t < db_type_count; ++t) {
            if (!db_type_has_header(t)) continue;
            // Only the new rows are touched; older ones already hold table rows. The restore
            // functions must not shift this field as well, or it would move twice.
            for (int32_t r = before.types[t].row_count; r < db_types[t].row_count; ++r) {
                int32_t* rec = static_cast<int32_t*>(db_row(t, r));
                if (rec) *rec = wkf_shift(DB_HEADER, *rec);
            }
        }
        if (!loaded_refs_ok(before)) rc = WKF_ERR_READ;
    }
    if (rc != WKF_OK) {
        restore_snapshot(before);
        return rc;
    }
    // Done only after the checks have passed, so rows of a refused file are never marked as
    // confirmed.
    for (int16_t t = 0; t < db_type_count; ++t)
        if (db_type_open(t)) db_types[t].confirmed = db_types[t].row_count;
    // Comes last because it follows members and models, and those references are known to name
    // existing rows only now.
    recompute_loaded(before);
    return WKF_OK;
}

// Gives nullptr for types without a function here. Among them are the headers, read by
// read_headers, and the models, which read_type_section handles on its own.
DbRestoreFn wkf_restore_for(int16_t type)
{
    switch (type) {
    case DB_POINT: return restore_point;
    case DB_LINE: return restore_line;
    case DB_SEGMENT: return restore_segment;
    case DB_CIRCLE: return restore_circle;
    case DB_ARC: return restore_arc;
    case DB_C_SPLINE: return restore_c_spline;
    case DB_S_SPLINE: return restore_s_spline;
    case DB_SET: return restore_set;
    case DB_PROFILE: return restore_profile;
    case DB_TEXT: return restore_text;
    case DB_POLYLINE: return restore_polyline;
    case DB_DIMENSION: return restore_dimension;
    case DB_FAMILY: return restore_family;
    case DB_GROUP: return restore_group;
    case DB_PIECE: return restore_piece;
    case DB_POLE_C_SPLINE: case DB_POLE_S_SPLINE: case DB_POINT_POLYLINE: return restore_xyz;
    case DB_CONT_S_SPLINE: return restore_contour;
    case DB_LIM_S_SPLINE: return restore_trim_point;
    default: return nullptr;
    }
}
