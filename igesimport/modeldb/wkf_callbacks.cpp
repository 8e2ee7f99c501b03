/*
 * Supplies the per-type functions that the database calls through db_callbacks: writing rows to
 * the WKF file, releasing and measuring the memory a row owns, duplicating, changing state,
 * removing members and confirming pending rows. db_register_callbacks at the end ties them to the
 * types. Saves write only confirmed rows, while duplicates append rows at the table ends and
 * return the new row or -1. Elements with members recurse through the same callback table, so a
 * group copies its members by their own duplicate functions. Composite duplicates take a savepoint
 * first and roll every open table back if a later step fails.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "igesimport/modeldb/db.h"
#include "igesimport/modeldb/db_callbacks.h"
#include "igesimport/modeldb/wkf.h"
#include "igesimport/modeldb/wkf_restore.h"
#include "igesimport/support/dbf.h"
#include "igesimport/support/lib_alloc.h"

namespace {

// Progress intervals of the saves.
constexpr int16_t STEP_ELEMENT = 10;
constexpr int16_t STEP_TABLE = 100;
// Stored in a reference double to say "no row any more".
constexpr double DB_NO_ROW_DOUBLE = 4294967295.0;
// An index into ProfileRec::refs. save_profile writes three depths, three values and three
// direction numbers first, so refs[2] comes at place 9 + 3 = 12.
constexpr int PRF_PIECE_REF = 2;   // the twelfth of the fifteen doubles

// A type outside the table gives code 0 instead of reading past the array.
int16_t code_of(int16_t type)
{
    return (type >= 0 && type < DB_TYPE_SLOTS) ? db_types[type].wkf_code : 0;
}

// The cast is unchecked: Rec has to be the record struct of the given type. The result can be
// null, and callers that have not already checked the row test for it.
template <typename Rec>
const Rec* rec_at(int16_t type, int32_t row)
{
    return static_cast<const Rec*>(db_row(type, row));
}

template <typename Rec>
Rec* rec_mut(int16_t type, int32_t row)
{
    return static_cast<Rec*>(db_row(type, row));
}

// ------------------------------------------------------------ saves

// Runs one record writer over every confirmed row of the type.
template <typename Rec, typename Fn>
int save_rows(int16_t type, int16_t step, Fn write)
{
    // Pending rows, those from confirmed up to row_count, are not written. The first failing row
    // ends the save, and its result code is passed on.
    for (int32_t r = 0; r < db_types[type].confirmed; ++r) {
        const Rec* rec = rec_at<Rec>(type, r);
        if (!rec) return WKF_ERR_ADDRESS;
        int rc = write(*rec);
        if (rc != WKF_OK) return rc;
        progress_step(step);
    }
    return WKF_OK;
}

// A variable record: length placeholder, body, patched length.
template <typename Fn>
int in_record(Fn body)
{
    // Each step runs only if the one before it succeeded, so a failed body leaves the length
    // unpatched and its error code reaches the caller.
    int rc = wkf_record_begin();
    if (rc == WKF_OK) rc = body();
    if (rc == WKF_OK) rc = wkf_record_end();
    return rc;
}

// Status is 0 for types whose records all have the same length and 1 for those whose length
// varies; the saves below follow this. The first argument of wkf_put is the expected byte count,
// here 4 for the header plus 3 times 8 for the doubles, 28. Format and count must be changed
// together, or wkf_put returns 61.
int save_point(int16_t t, FILE*, int16_t* status)
{
    *status = 0;
    return save_rows<PointRec>(t, STEP_ELEMENT, [](const PointRec& p) {
        return wkf_put(28, "lddd", p.header, p.x, p.y, p.z);
    });
}

int save_line(int16_t t, FILE*, int16_t* status)
{
    *status = 0;
    return save_rows<LineRec>(t, STEP_ELEMENT, [](const LineRec& l) {
        return wkf_put(52, "ldddddd", l.header, l.px, l.py, l.pz, l.dx, l.dy, l.dz);
    });
}

// Two end points take 48 bytes, the header 4 and the attribute 2, which makes 54.
int save_segment(int16_t t, FILE*, int16_t* status)
{
    *status = 0;
    return save_rows<SegmentRec>(t, STEP_ELEMENT, [](const SegmentRec& s) {
        return wkf_put(54, "lddddddi", s.header, s.sx, s.sy, s.sz, s.ex, s.ey, s.ez,
                       static_cast<int>(s.attribute));
    });
}

int save_circle(int16_t t, FILE*, int16_t* status)
{
    *status = 0;
    return save_rows<CircleRec>(t, STEP_ELEMENT, [](const CircleRec& c) {
        // The file gets the radius without its sign: a circle stored with -5 is written with 5.
        return wkf_put(60, "lddddddd", c.header, c.cx, c.cy, c.cz, std::fabs(c.radius), c.nx,
                       c.ny, c.nz);
    });
}

// Fifteen doubles are written: centre 3, radius 1, orientation 9 and the two angles. With the
// header and the attribute byte that is 4 + 120 + 1 = 125.
int save_arc(int16_t t, FILE*, int16_t* status)
{
    *status = 0;
    return save_rows<ArcRec>(t, STEP_ELEMENT, [](const ArcRec& a) {
        const double* m = a.orient;
        return wkf_put(125, "ldddddddddddddddc", a.header, a.cx, a.cy, a.cz, a.radius, m[0],
                       m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], a.start, a.end,
                       static_cast<int>(a.attribute));
    });
}

// The poles are not written here; the record only points at them by first row and count. The fixed
// part is 4 + 1 + 2 + 4 + 4 = 15 bytes, followed by the box.
int save_c_spline(int16_t t, FILE*, int16_t* status)
{
    *status = 0;
    return save_rows<CSplineRec>(t, STEP_ELEMENT, [](const CSplineRec& c) {
        int rc = wkf_put(15, "lcill", c.header, static_cast<int>(c.kind),
                         static_cast<int>(c.pole_count), c.first_pole, c.point_row);
        return rc == WKF_OK ? wkf_write_box(&c.box) : rc;
    });
}

// Poles, contours and facets are given by row numbers into their own tables. The 24 bytes are 4 +
// 1 + 1 + 2 + 2 + 4 + 2 + 4 + 4, in the order of the format letters.
int save_s_spline(int16_t t, FILE*, int16_t* status)
{
    *status = 0;
    return save_rows<SSplineRec>(t, STEP_ELEMENT, [](const SSplineRec& s) {
        int rc = wkf_put(24, "lcciilill", s.header, static_cast<int>(s.kind),
                         static_cast<int>(s.flag), static_cast<int>(s.nu),
                         static_cast<int>(s.nv), s.first_pole, static_cast<int>(s.contour_count),
                         s.first_contour, s.facet_row);
        return rc == WKF_OK ? wkf_write_box(&s.box) : rc;
    });
}

int save_set(int16_t t, FILE*, int16_t* status)
{
    *status = 1;
    return save_rows<SetRec>(t, STEP_ELEMENT, [](const SetRec& s) {
        return in_record([&] {
            const double* v = s.values;
            // The cast reads the low byte of kind as signed, so 0xFF goes out as -1 in the 16-bit
            // field. The fixed part is 4 + 2 + 9 times 8 = 78 bytes.
            int rc = wkf_put(78, "liddddddddd", s.header, static_cast<int>(static_cast<int8_t>(s.kind)),
                             v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
            if (rc == WKF_OK) rc = wkf_write_box(&s.box);
            if (rc == WKF_OK) rc = wkf_put(2, "i", static_cast<int>(s.removals));
            if (rc == WKF_OK) rc = wkf_write_refs(s.count, s.members);
            return rc;
        });
    });
}

int save_profile(int16_t t, FILE*, int16_t* status)
{
    *status = 1;
    return save_rows<ProfileRec>(t, STEP_ELEMENT, [](const ProfileRec& p) {
        return in_record([&] {
            const double* d = p.depth;
            const double* v = p.values;
            const double* n = p.dir;
            const double* r = p.refs;
            // The two flag bits are written as separate 16-bit numbers, 0 or 1. With kind that
            // makes 6 bytes, plus 4 for the header and 120 for fifteen doubles, 130 in all.
            int rc = wkf_put(130, "liiiddddddddddddddd", p.header,
                             static_cast<int>(static_cast<int8_t>(p.kind)),
                             (p.flags & PRF_CLOSED) ? 1 : 0, (p.flags & PRF_ORIENT_ASKED) ? 1 : 0,
                             d[0], d[1], d[2], v[0], v[1], v[2], n[0], n[1], n[2], r[0], r[1],
                             r[2], r[3], r[4], r[5]);
            if (rc == WKF_OK) rc = wkf_write_box(&p.box);
            if (rc == WKF_OK) rc = wkf_write_refs(p.count, p.members);
            return rc;
        });
    });
}

// The records vary in length but are not wrapped in in_record, so no length stands in front of
// them. A reader has to work the length out from size_kind and from the text itself.
int save_text(int16_t t, FILE* stream, int16_t* status)
{
    *status = 1;
    return save_rows<TextRec>(t, STEP_ELEMENT, [stream](const TextRec& x) {
        const float* o = x.origin;
        const float* d = x.dir;
        const float* u = x.up;
        int rc = wkf_put(42, "lfffffffffcc", x.header, o[0], o[1], o[2], d[0], d[1], d[2], u[0],
                         u[1], u[2], static_cast<int>(x.plane_code & 0xFF),
                         static_cast<int>(x.size_kind & 0xFF));
        // An error already pending on the stream is reported here even though packing the bytes
        // succeeded.
        if (rc == WKF_OK && std::ferror(stream)) rc = WKF_ERR_WRITE;
        if (rc != WKF_OK) return rc;
        // The size part has two forms: 4 bytes for a height when size_kind is 0, otherwise 6 bytes
        // for two size bytes and a 4-byte number.
        if (x.size_kind == 0) rc = wkf_put(4, "f", static_cast<double>(x.height));
        else
            rc = wkf_put(6, "ccl", static_cast<int>(x.sizes[0] & 0xFF),
                         static_cast<int>(x.sizes[1] & 0xFF), x.tail);
        if (rc != WKF_OK) return rc;
        const char* text = x.text ? x.text : "";
        size_t len = std::strlen(text);
        // The expected length is one byte more than the text, with the text counted up to 255
        // characters: "ABC" must pack to 4 bytes, and a text of 300 characters to 256. A null text
        // is written as an empty one.
        if (len > 255) len = 255;
        return wkf_put(static_cast<int>(1 + len), "s", text);
    });
}

int save_polyline(int16_t t, FILE*, int16_t* status)
{
    *status = 0;
    return save_rows<PolylineRec>(t, STEP_ELEMENT, [](const PolylineRec& p) {
        int rc = wkf_put(11, "lcil", p.header, static_cast<int>(p.flag),
                         static_cast<int>(p.count), p.first_point);
        return rc == WKF_OK ? wkf_write_box(&p.box) : rc;
    });
}

int save_dimension(int16_t t, FILE* stream, int16_t* status)
{
    *status = 1;
    return save_rows<DimensionRec>(t, STEP_ELEMENT, [stream](const DimensionRec& m) {
        return in_record([&] {
            const double* p = m.point;
            const double* a = m.values8;
            const double* b = m.values2;
            const float* f = m.floats;
            // The blanks in the format only group the letters and add nothing to the count: 4 + 1
            // + 1 + 24 + 64 + 16 + 12 + 1 = 123.
            int rc = wkf_put(123, "lcc ddd dddddddd dd fffc", m.header, static_cast<int>(m.kind),
                             static_cast<int>(m.flag), p[0], p[1], p[2], a[0], a[1], a[2], a[3],
                             a[4], a[5], a[6], a[7], b[0], b[1], static_cast<double>(f[0]),
                             static_cast<double>(f[1]), static_cast<double>(f[2]),
                             static_cast<int>(m.value8));
            if (rc == WKF_OK && std::ferror(stream)) rc = WKF_ERR_WRITE;
            if (rc == WKF_OK) rc = wkf_write_box(&m.box);
            if (rc == WKF_OK) rc = wkf_write_refs(m.count, m.members);
            return rc;
        });
    });
}

// Writes a 2-byte count and then 4 bytes for each row, so three rows take 14 bytes. Without an
// array, -1 is written for each, which keeps the count and the number of entries in step.
int write_rows(uint16_t count, const int32_t* rows)
{
    int rc = wkf_put(2, "i", static_cast<int>(count));
    for (uint16_t k = 0; k < count && rc == WKF_OK; ++k)
        rc = wkf_put(4, "l", rows ? rows[k] : -1);
    return rc;
}

int save_family(int16_t t, FILE*, int16_t* status)
{
    *status = 1;
    return save_rows<FamilyRec>(t, STEP_ELEMENT, [](const FamilyRec& f) {
        return in_record([&] {
            // The member type goes out as its WKF code and not as the internal type number. All
            // members of a family share this one type, so plain row numbers are enough for the
            // list.
            int rc = wkf_put(6, "li", f.header, static_cast<int>(code_of(f.member_type)));
            if (rc == WKF_OK) rc = wkf_write_box(&f.box);
            if (rc == WKF_OK) rc = write_rows(f.count, f.rows);
            return rc;
        });
    });
}

int save_group(int16_t t, FILE*, int16_t* status)
{
    *status = 1;
    return save_rows<GroupRec>(t, STEP_ELEMENT, [](const GroupRec& g) {
        return in_record([&] {
            int rc = wkf_put(4, "l", g.header);
            if (rc == WKF_OK) rc = wkf_write_box(&g.box);
            if (rc == WKF_OK) rc = wkf_write_refs(g.count, g.members);
            return rc;
        });
    });
}

int save_piece(int16_t t, FILE*, int16_t* status)
{
    *status = 1;
    return save_rows<PieceRec>(t, STEP_ELEMENT, [](const PieceRec& p) {
        return in_record([&] {
            // The fixed part is 4 + 2 + 8 = 14 bytes; box and row list follow.
            int rc = wkf_put(14, "lid", p.header, static_cast<int>(p.kind), p.value);
            if (rc == WKF_OK) rc = wkf_write_box(&p.box);
            if (rc == WKF_OK) rc = write_rows(p.count, p.rows);
            return rc;
        });
    });
}

// Serves three tables, spline poles, surface poles and polyline points, whose rows are three
// doubles without an element header.
int save_xyz(int16_t t, FILE*, int16_t* status)
{
    *status = 0;
    return save_rows<Point3d>(t, STEP_TABLE, [](const Point3d& p) {
        return wkf_put(24, "ddd", p.x, p.y, p.z);
    });
}

int save_contour(int16_t t, FILE*, int16_t* status)
{
    *status = 0;
    return save_rows<ContRec>(t, STEP_TABLE, [](const ContRec& c) {
        // One byte, a 2-byte count and a 4-byte row make 7 bytes. The points themselves are rows
        // of the trim point table, saved by save_trim_point.
        return wkf_put(7, "cil", static_cast<int>(c.flag), static_cast<int>(c.count), c.first_point);
    });
}

int save_trim_point(int16_t t, FILE*, int16_t* status)
{
    *status = 0;
    return save_rows<LimRec>(t, STEP_TABLE, [](const LimRec& l) {
        return wkf_put(16, "dd", l.u, l.v);
    });
}

// ------------------------------------------------------------ release and size

template <typename Rec, typename Item>
void release_list(int16_t type, int32_t row, Item* Rec::*list, uint16_t Rec::*count,
                  const char* tag)
{
    // Pointer and count are cleared together, so a second release finds nothing to free and no
    // loop runs over a missing list. The members named in the list are left alone.
    Rec* r = rec_mut<Rec>(type, row);
    if (!r) return;
    if (r->*list) s_lib_free(r->*list, tag);
    r->*list = nullptr;
    r->*count = 0;
}

void release_set(int16_t t, int32_t row) { release_list(t, row, &SetRec::members, &SetRec::count, "db_Free_Elem set"); }
void release_profile(int16_t t, int32_t row) { release_list(t, row, &ProfileRec::members, &ProfileRec::count, "db_Free_Elem prf"); }
void release_dimension(int16_t t, int32_t row) { release_list(t, row, &DimensionRec::members, &DimensionRec::count, "db_Free_Elem dim"); }
void release_family(int16_t t, int32_t row) { release_list(t, row, &FamilyRec::rows, &FamilyRec::count, "db_Free_Elem fam"); }
void release_group(int16_t t, int32_t row) { release_list(t, row, &GroupRec::members, &GroupRec::count, "db_Free_Elem grp"); }
void release_piece(int16_t t, int32_t row) { release_list(t, row, &PieceRec::rows, &PieceRec::count, "piece elem"); }

void release_text(int16_t t, int32_t row)
{
    TextRec* r = rec_mut<TextRec>(t, row);
    if (!r) return;
    if (r->text) s_lib_free(r->text, "db_Free_Elem text");
    r->text = nullptr;
}

// The facets belong to the surface, so their three arrays go with it. The facet row itself stays
// in its table with null arrays, and the surface forgets it by setting facet_row to -1.
void release_s_spline(int16_t t, int32_t row)
{
    SSplineRec* s = rec_mut<SSplineRec>(t, row);
    if (!s || s->facet_row == -1) return;
    FacetRec* f = rec_mut<FacetRec>(DB_FAC_S_SPLINE, s->facet_row);
    if (f) {
        if (f->points) s_lib_free(f->points, "lib carreau");
        if (f->flags) s_lib_free(f->flags, "lib fl carreau");
        if (f->triangles) s_lib_free(f->triangles, "lib triang");
        f->points = nullptr;
        f->flags = nullptr;
        f->triangles = nullptr;
    }
    s->facet_row = -1;
}

// The size functions return the bytes a row owns outside its record: 8 for each member reference
// and 4 for each row number. Three members come to 24 bytes in a set and 12 in a family. A missing
// row counts as 0.
int32_t size_set(int16_t t, int32_t row) { auto r = rec_at<SetRec>(t, row); return r ? 8 * r->count : 0; }
int32_t size_profile(int16_t t, int32_t row) { auto r = rec_at<ProfileRec>(t, row); return r ? 8 * r->count : 0; }
int32_t size_dimension(int16_t t, int32_t row) { auto r = rec_at<DimensionRec>(t, row); return r ? 8 * r->count : 0; }
int32_t size_group(int16_t t, int32_t row) { auto r = rec_at<GroupRec>(t, row); return r ? 8 * r->count : 0; }
int32_t size_family(int16_t t, int32_t row) { auto r = rec_at<FamilyRec>(t, row); return r ? 4 * r->count : 0; }
int32_t size_piece(int16_t t, int32_t row) { auto r = rec_at<PieceRec>(t, row); return r ? 4 * r->count : 0; }

int32_t size_text(int16_t t, int32_t row)
{
    auto r = rec_at<TextRec>(t, row);
    // The terminating zero is counted too, so "ABC" gives 4 and an empty text 1.
    return (r && r->text) ? static_cast<int32_t>(std::strlen(r->text) + 1) : 0;
}

// Adds up only the arrays that exist. A 3 by 4 grid has 12 points: 288 bytes of coordinates and 12
// of flags, 300 together, before any triangles.
int32_t size_facet(int16_t t, int32_t row)
{
    auto f = rec_at<FacetRec>(t, row);
    if (!f) return 0;
    int32_t nm = static_cast<int32_t>(f->n) * f->m;
    int32_t s = 0;
    if (f->points) s += 24 * nm;
    if (f->flags) s += nm;
    if (f->triangles) s += FACET_TRIANGLE_BYTES * f->triangle_count;
    return s;
}

// ------------------------------------------------------------ duplicates

// Row counts of every table before a duplicate: a failed duplicate gives
// back every pending row it appended, so it leaves nothing behind.
struct Savepoint {
    int32_t rows[DB_TYPE_SLOTS];
    // Kept next to the row counts because undo_to has to put back both.
    int32_t counters[DB_TYPE_SLOTS];
};

void save_point_in_time(Savepoint* s)
{
    for (int t = 0; t < DB_TYPE_SLOTS; ++t) {
        s->rows[t] = db_types[t].row_count;
        s->counters[t] = db_types[t].counter;
    }
}

// Each added row is passed to db_Release_Record while it still lies inside the table, and only
// then is row_count cut back; the other way round, the rows would be out of the table before they
// were released. The result is -1 in every case, so callers can return it directly as their
// failure.
int32_t undo_to(const Savepoint* s)
{
    for (int16_t t = 0; t < db_type_count; ++t) {
        if (!db_type_open(t)) continue;
        for (int32_t r = s->rows[t]; r < db_types[t].row_count; ++r) db_Release_Record(t, r);
        if (db_types[t].row_count > s->rows[t]) db_types[t].row_count = s->rows[t];
        db_types[t].counter = s->counters[t];
    }
    return -1;
}

// The source header with its reserved word cleared, for the copy.
bool copy_header(int16_t type, int32_t row, ElementHeader* out)
{
    const ElementHeader* h = db_Get_Header(type, row);
    if (!h) return false;
    *out = *h;
    out->reserved_word = 0;
    return true;
}

// Goes through the callback table, which lets members have members of their own. A type without a
// duplicate function, such as DB_PIECE as registered here, gives -1, and that makes the copy of
// the whole parent fail.
int32_t dup_member(const ElementRef& m)
{
    if (m.type < 0 || m.type >= DB_TYPE_SLOTS || !db_callbacks[m.type].duplicate) return -1;
    return db_callbacks[m.type].duplicate(m.type, m.row);
}

// Appends copies of count consecutive rows of a table; the first new row.
int32_t copy_rows(int16_t type, int32_t first, int32_t count)
{
    // The copies are consecutive because nothing else is appended to the table in the loop, so the
    // first row and the count describe them fully. With a count of 0 the result is the current end
    // of the table. On failure the rows already added stay until the caller's undo_to.
    int32_t start = db_types[type].row_count;
    for (int32_t k = 0; k < count; ++k) {
        const void* rec = db_row(type, first + k);
        if (!rec) return -1;
        // The row goes through a buffer so that db_create_plain is not handed a pointer into the
        // very table it is extending.
        std::vector<unsigned char> buf(static_cast<const unsigned char*>(rec),
                                       static_cast<const unsigned char*>(rec) + Dbf_Descriptor(type)->record_size);
        if (db_create_plain(type, buf.data()) < 0) return -1;
    }
    return start;
}

// Copies elements that refer to no other rows. One new row is appended at most, so no savepoint is
// taken.
int32_t dup_simple(int16_t t, int32_t row)
{
    ElementHeader h;
    if (!copy_header(t, row, &h)) return -1;
    switch (t) {
    case DB_POINT: {
        auto p = rec_at<PointRec>(t, row);
        return db_Create_Point_Tmp(p->x, p->y, p->z, &h);
    }
    case DB_LINE: {
        auto l = rec_at<LineRec>(t, row);
        return db_Create_Line_3d_Tmp(l->px, l->py, l->pz, l->dx, l->dy, l->dz, &h);
    }
    case DB_SEGMENT: {
        auto s = rec_at<SegmentRec>(t, row);
        // Read before the new row is created, so the source pointer is not needed afterwards. The
        // creator takes no attribute, which is why it is set on the new row.
        int16_t attr = s->attribute;
        int32_t r = db_Create_Segment_Tmp(s->sx, s->sy, s->sz, s->ex, s->ey, s->ez, &h);
        if (r >= 0) rec_mut<SegmentRec>(t, r)->attribute = attr;
        return r;
    }
    case DB_CIRCLE: {
        auto c = rec_at<CircleRec>(t, row);
        return db_Create_Circle_3d_Tmp(c->cx, c->cy, c->cz, c->radius, c->nx, c->ny, c->nz, &h);
    }
    case DB_ARC: {
        // The whole record is copied to a local because its orientation matrix is passed on as a
        // pointer while the same table grows.
        ArcRec a = *rec_at<ArcRec>(t, row);
        return db_Create_Arc_3d_Tmp(a.cx, a.cy, a.cz, a.radius, a.orient, a.start, a.end, a.attribute, &h);
    }
    default:
        return -1;
    }
}

// The points are copied first, because the new polyline needs their first row. The box is the same
// for equal points and is copied over instead of being worked out again.
int32_t dup_polyline(int16_t t, int32_t row)
{
    ElementHeader h;
    if (!copy_header(t, row, &h)) return -1;
    Savepoint sp;
    save_point_in_time(&sp);
    PolylineRec src = *rec_at<PolylineRec>(t, row);
    int32_t first = copy_rows(DB_POINT_POLYLINE, src.first_point, src.count);
    if (first < 0) return undo_to(&sp);
    int32_t r = db_Create_Polyline_Tmp(src.flag, src.count, first, &h);
    if (r < 0) return undo_to(&sp);
    rec_mut<PolylineRec>(t, r)->box = src.box;
    return r;
}

int32_t dup_c_spline(int16_t t, int32_t row)
{
    ElementHeader h;
    if (!copy_header(t, row, &h)) return -1;
    Savepoint sp;
    save_point_in_time(&sp);
    CSplineRec c = *rec_at<CSplineRec>(t, row);
    int32_t first = copy_rows(DB_POLE_C_SPLINE, c.first_pole, c.pole_count);
    if (first < 0) return undo_to(&sp);
    // The point is optional and -1 means none. If there is one, the copy gets its own, so the two
    // splines share no rows.
    int32_t point = -1;
    if (c.point_row != -1) {
        point = dup_member({DB_POINT, c.point_row});
        if (point < 0) return undo_to(&sp);
    }
    CSplineRec n = c;
    n.first_pole = first;
    n.point_row = point;
    int32_t r = db_create_with_header(DB_C_SPLINE, &n, &h);
    return r < 0 ? undo_to(&sp) : r;
}

// Copies the facet record and its arrays into a new facet row and returns that row, or -1. On
// success the arrays pass to the new row and are not freed here.
int32_t dup_facet(int32_t facet_row)
{
    const FacetRec* f = rec_at<FacetRec>(DB_FAC_S_SPLINE, facet_row);
    if (!f) return -1;
    FacetRec c = *f;
    // The pointers still name the source's arrays after the struct copy. They are cleared first so
    // that the clean-up below can free only blocks made here.
    c.points = nullptr;
    c.flags = nullptr;
    c.triangles = nullptr;
    // Negative grid sizes count as 0, which keeps them from becoming huge unsigned numbers.
    uint32_t nm = static_cast<uint32_t>(f->n > 0 ? f->n : 0) * static_cast<uint32_t>(f->m > 0 ? f->m : 0);
    bool ok = true;
    if (f->points) {
        c.points = static_cast<float*>(s_lib_alloc(nm, FACET_POINT_FLOATS * sizeof(float), "alloc_carreau"));
        ok = c.points != nullptr;
        if (ok) std::memcpy(c.points, f->points, nm * FACET_POINT_FLOATS * sizeof(float));
    }
    if (ok && f->flags) {
        c.flags = static_cast<uint8_t*>(s_lib_alloc(nm, 1, "alloc flags carreau"));
        ok = c.flags != nullptr;
        if (ok) std::memcpy(c.flags, f->flags, nm);
    }
    if (ok && f->triangles && f->triangle_count > 0) {
        uint32_t tc = static_cast<uint32_t>(f->triangle_count);
        c.triangles = static_cast<float*>(s_lib_alloc(tc, FACET_TRIANGLE_BYTES, "alloc_fac_triang"));
        ok = c.triangles != nullptr;
        if (ok) std::memcpy(c.triangles, f->triangles, tc * FACET_TRIANGLE_BYTES);
    }
    int32_t r = ok ? db_Create_Fac_S_Spline_Tmp(&c) : -1;
    if (r < 0) {
        s_lib_free(c.points, "lib carreau");
        s_lib_free(c.flags, "lib fl carreau");
        s_lib_free(c.triangles, "lib triang");
    }
    return r;
}

int32_t dup_s_spline(int16_t t, int32_t row)
{
    ElementHeader h;
    if (!copy_header(t, row, &h)) return -1;
    Savepoint sp;
    save_point_in_time(&sp);
    SSplineRec s = *rec_at<SSplineRec>(t, row);
    // The poles form a grid stored row after row, so a surface with nu 4 and nv 5 copies 20
    // consecutive rows.
    int32_t first = copy_rows(DB_POLE_S_SPLINE, s.first_pole, static_cast<int32_t>(s.nu) * s.nv);
    if (first < 0) return undo_to(&sp);
    int32_t r = db_Create_S_Spline_Tmp(s.kind, s.nu, s.nv, first, &h);
    if (r < 0) return undo_to(&sp);
    // Facets are not essential to the copy: if they cannot be copied, the new surface simply has
    // facet_row -1 and the duplicate goes on.
    int32_t facet = s.facet_row != -1 ? dup_facet(s.facet_row) : -1;
    int32_t first_contour = -1;
    for (int16_t k = 0; k < s.contour_count; ++k) {
        const ContRec* c = rec_at<ContRec>(DB_CONT_S_SPLINE, s.first_contour + k);
        if (!c) return undo_to(&sp);
        ContRec cc = *c;
        int32_t pts = copy_rows(DB_LIM_S_SPLINE, cc.first_point, cc.count);
        if (pts < 0) return undo_to(&sp);
        int32_t cr = db_Create_Cont_S_Spline_Tmp(cc.flag, cc.count, pts);
        if (cr < 0) return undo_to(&sp);
        // Only the first contour row is kept. The others follow it directly, since the trim points
        // copied in between go to a different table. A surface without contours keeps -1.
        if (k == 0) first_contour = cr;
    }
    // The new row is filled in last, when the facets and all contours exist. The pointer is
    // fetched here and not right after creation, because many rows have been appended since.
    SSplineRec* n = rec_mut<SSplineRec>(t, r);
    n->facet_row = facet;
    n->contour_count = s.contour_count;
    n->first_contour = first_contour;
    n->box = s.box;
    n->flag = s.flag;
    return r;
}

int32_t dup_text(int16_t t, int32_t row)
{
    ElementHeader h;
    if (!copy_header(t, row, &h)) return -1;
    const TextRec* x = rec_at<TextRec>(t, row);
    // The record holds these as floats while the creators take doubles, so they are widened into
    // local arrays.
    double o[3], d[3], u[3];
    for (int k = 0; k < 3; ++k) {
        o[k] = x->origin[k];
        d[k] = x->dir[k];
        u[k] = x->up[k];
    }
    // A size_kind other than 0 means the two size bytes apply in place of the height, the same
    // choice that save_text makes.
    if (x->size_kind != 0) return db_Create_Text_Sized_Tmp(o, d, u, x->text, x->sizes[1], x->sizes[0], &h);
    return db_Create_Text_Tmp(o, d, u, x->text, x->height, &h);
}

// Copies of every member of a list, in a temporary array under tag.
bool dup_members(uint16_t count, const ElementRef* members, const char* tag,
                 ElementRef** out)
{
    *out = nullptr;
    // An empty list succeeds with a null array, while a count without a list is a failure. When a
    // member fails, only the array is freed here; the members already copied stay until the
    // caller's undo_to.
    if (count == 0) return true;
    if (!members) return false;
    ElementRef* copies = static_cast<ElementRef*>(s_lib_alloc(count, sizeof(ElementRef), tag));
    if (!copies) return false;
    for (uint16_t k = 0; k < count; ++k) {
        int32_t r = dup_member(members[k]);
        if (r < 0) {
            s_lib_free(copies, tag);
            return false;
        }
        copies[k] = {members[k].type, r};
    }
    *out = copies;
    return true;
}

// Copies an element whose members are copied with it; create makes the new
// element from the record and the copies. Whatever was made is undone when
// a step fails.
template <typename Rec, typename Create>
int32_t dup_with_members(int16_t t, int32_t row, const char* tag, Create create)
{
    // The order matters: the savepoint is taken before the first member is copied, and the members
    // exist before create refers to them. Rec must have the fields count and members.
    ElementHeader h;
    if (!copy_header(t, row, &h)) return -1;
    Savepoint sp;
    save_point_in_time(&sp);
    // Taken by value because copying members can append rows to this same table, as with a group
    // inside a group.
    const Rec rec = *rec_at<Rec>(t, row);
    ElementRef* copies;
    if (!dup_members(rec.count, rec.members, tag, &copies)) return undo_to(&sp);
    const int32_t r = create(rec, copies, &h);
    // The array is only on loan to create and is freed whether or not the element was made.
    s_lib_free(copies, tag);
    return r < 0 ? undo_to(&sp) : r;
}

int32_t dup_set(int16_t t, int32_t row)
{
    return dup_with_members<SetRec>(t, row, "set list", [](const SetRec& s, const ElementRef* copies,
                                                          const ElementHeader* h) {
        return db_Create_Set_Tmp(s.kind, s.count, copies, s.values, h);
    });
}

int32_t dup_dimension(int16_t t, int32_t row)
{
    return dup_with_members<DimensionRec>(t, row, "dim list", [](const DimensionRec& m,
                                                                  const ElementRef* copies,
                                                                  const ElementHeader* h) {
        // The record stores three floats, but the creator expects an array of doubles.
        const double f[3] = {m.floats[0], m.floats[1], m.floats[2]};
        return db_Create_Dimension_Tmp(m.kind, m.flag, m.count, copies, m.point, m.values8, m.values2, f,
                                       m.value8, h);
    });
}

int32_t dup_group(int16_t t, int32_t row)
{
    return dup_with_members<GroupRec>(t, row, "elements", [](const GroupRec& g, const ElementRef* copies,
                                                            const ElementHeader* h) {
        return db_Create_Group_Tmp(g.count, copies, h);
    });
}

// A family stores bare row numbers of one type, so the copies are row numbers too and
// dup_with_members does not fit.
int32_t dup_family(int16_t t, int32_t row)
{
    ElementHeader h;
    if (!copy_header(t, row, &h)) return -1;
    FamilyRec f = *rec_at<FamilyRec>(t, row);
    if (f.member_type < 0 || f.member_type >= DB_TYPE_SLOTS || !db_callbacks[f.member_type].duplicate)
        return -1;
    Savepoint sp;
    save_point_in_time(&sp);
    int32_t* copies = nullptr;
    if (f.count > 0) {
        if (!f.rows) return -1;
        copies = static_cast<int32_t*>(s_lib_alloc(f.count, sizeof(int32_t), "elements"));
        // Nothing has been appended yet at this point, so a plain -1 is enough and no undo is
        // needed.
        if (!copies) return -1;
        for (uint16_t k = 0; k < f.count; ++k) {
            copies[k] = dup_member({f.member_type, f.rows[k]});
            if (copies[k] < 0) {
                s_lib_free(copies, "elements");
                return undo_to(&sp);
            }
        }
    }
    int32_t r = db_Create_Family_Tmp(f.member_type, f.count, copies, &h);
    s_lib_free(copies, "elements");
    return r < 0 ? undo_to(&sp) : r;
}

// Unlike the other containers, the profile is created empty and its copied members are appended
// one by one with db_Profile_Append_Element. Any failure on the way undoes the profile together
// with the members copied so far.
int32_t dup_profile(int16_t t, int32_t row)
{
    ElementHeader h;
    if (!copy_header(t, row, &h)) return -1;
    Savepoint sp;
    save_point_in_time(&sp);
    ProfileRec p = *rec_at<ProfileRec>(t, row);
    int32_t r = db_Create_Profile_Tmp(p.kind, 0, nullptr, p.depth, p.values, p.refs,
                                      (p.flags & PRF_CLOSED) ? 1 : 0,
                                      (p.flags & PRF_ORIENT_ASKED) ? 1 : 0, &h);
    if (r < 0) return undo_to(&sp);
    ProfileRec* n = rec_mut<ProfileRec>(t, r);
    // The creator has no argument for the direction, so it is carried over by hand.
    for (int k = 0; k < 3; ++k) n->dir[k] = p.dir[k];
    for (uint16_t k = 0; k < p.count && p.members; ++k) {
        int32_t m = dup_member(p.members[k]);
        if (m < 0 || db_Profile_Append_Element(r, p.members[k].type, m) < 0) return undo_to(&sp);
    }
    ElementHeader* nh = db_Get_Header(t, r);
    if (nh) nh->reserved_word = 0;
    // Called last, when all members are attached, because an update made earlier would see an
    // incomplete profile.
    db_Update_Profile(r, r);
    return r;
}

// ------------------------------------------------------------ attribute, state, remove

void attribute_style(int16_t t, int32_t row)
{
    ElementHeader* h = db_Get_Header(t, row);
    // Clears the style bits before setting them to 1, so the other bits of flags keep their
    // values.
    if (h) h->flags = (h->flags & ~HDR_STYLE_MASK) | (1u << HDR_STYLE_SHIFT);
}

// Writes straight into the members' headers and does not go through their state callbacks, so
// members of members are not reached. Members without a header are skipped.
void set_member_states(uint16_t count, const ElementRef* members, int state)
{
    for (uint16_t k = 0; k < count && members; ++k) {
        ElementHeader* h = db_Get_Header(members[k].type, members[k].row);
        if (h) hdr_set_state(h, state);
    }
}

void state_set(int16_t t, int32_t row, int state)
{
    const SetRec* s = rec_at<SetRec>(t, row);
    if (s) set_member_states(s->count, s->members, state);
    // The set's own row is reported after its members have been changed. state_profile does the
    // same, while state_dimension changes the members only.
    db_hook_point_state(t, row, state);
}

void state_profile(int16_t t, int32_t row, int state)
{
    const ProfileRec* p = rec_at<ProfileRec>(t, row);
    if (p) set_member_states(p->count, p->members, state);
    db_hook_point_state(t, row, state);
}

void state_dimension(int16_t t, int32_t row, int state)
{
    const DimensionRec* m = rec_at<DimensionRec>(t, row);
    if (m) set_member_states(m->count, m->members, state);
}

// Acts only when the state becomes 0. Then each profile of kind 20 or 21, pending rows included,
// that refers to this row loses the reference: for row 7, a refs[2] of 7.0 is replaced by the
// no-row value. An int32_t is exact in a double, so comparing with == works, and the no-row value
// is larger than any row number.
void state_piece(int16_t, int32_t row, int state)
{
    if (state != 0 || !db_type_open(DB_PROFILE)) return;
    for (int32_t r = 0; r < db_types[DB_PROFILE].row_count; ++r) {
        ProfileRec* p = rec_mut<ProfileRec>(DB_PROFILE, r);
        if (p && (p->kind == 20 || p->kind == 21) && p->refs[PRF_PIECE_REF] == static_cast<double>(row))
            p->refs[PRF_PIECE_REF] = DB_NO_ROW_DOUBLE;
    }
}

void remove_members(uint16_t count, const ElementRef* members)
{
    if (!members) return;
    // Runs from the last member to the first. The index is a signed int because a uint16_t could
    // not drop below 0 to end the loop.
    for (int k = static_cast<int>(count) - 1; k >= 0; --k) db_Remove_Tmp(members[k].type, members[k].row);
}

// Removes only the members; the set's own row and its list are not touched here. The profile and
// dimension versions work the same way.
void remove_set(int16_t t, int32_t row)
{
    const SetRec* s = rec_at<SetRec>(t, row);
    if (s) remove_members(s->count, s->members);
}

void remove_profile(int16_t t, int32_t row)
{
    const ProfileRec* p = rec_at<ProfileRec>(t, row);
    if (p) remove_members(p->count, p->members);
}

void remove_dimension(int16_t t, int32_t row)
{
    const DimensionRec* m = rec_at<DimensionRec>(t, row);
    if (m) remove_members(m->count, m->members);
}

// ------------------------------------------------------------ commit

// Moves count rows of a pole table from first down to its confirmed count
// and confirms them there; the new first row or -1.
int32_t settle_rows(int16_t table, int32_t first, int32_t count)
{
    // With 100 rows confirmed, 150 in the table and 20 new ones from row 130, the rows move to 100
    // to 119, confirmed becomes 120 and the result is 100. Whatever pending rows stood at the
    // target are overwritten.
    TypeDescriptor& d = db_types[table];
    int32_t P = d.confirmed;
    // Written as a subtraction so that first + count cannot overflow.
    if (count < 0 || first < 0 || first > d.row_count - count) return -1;
    if (first != P) {
        uint16_t size = Dbf_Descriptor(table)->record_size;
        // All rows are read before the first is written, because source and target can overlap: 20
        // rows from 105 moved to 100 share rows 105 to 119.
        std::vector<unsigned char> buf(static_cast<size_t>(count) * size);
        for (int32_t k = 0; k < count; ++k)
            if (Dbf_Read(table, static_cast<uint32_t>(first + k), &buf[static_cast<size_t>(k) * size]) != 0)
                return -1;
        for (int32_t k = 0; k < count; ++k)
            if (Dbf_Write(table, static_cast<uint32_t>(P + k), &buf[static_cast<size_t>(k) * size]) != 0)
                return -1;
    }
    // Reached only after every write succeeded, so a failed move confirms nothing. Rows already in
    // place, with first equal to confirmed, need just this step.
    d.confirmed = P + count;
    // Needed when the source lies in the confirmed part at the table's end: rows 90 to 99 of 100
    // are copied to 100 to 109, and the table now has 110 rows.
    if (d.row_count < d.confirmed) d.row_count = d.confirmed;
    return P;
}

// Confirms the poles and stores their new first row, because settle_rows may have moved them. The
// result is 1, or -1 on failure.
int commit_c_spline(int16_t t, int32_t row)
{
    CSplineRec* c = rec_mut<CSplineRec>(t, row);
    if (!c) return -1;
    int32_t P = settle_rows(DB_POLE_C_SPLINE, c->first_pole, c->pole_count);
    if (P < 0) return -1;
    c->first_pole = P;
    // A point that is already confirmed stays where it is; settling it again would make a second
    // copy.
    if (c->point_row != -1 && c->point_row >= db_types[DB_POINT].confirmed) {
        int32_t Q = settle_rows(DB_POINT, c->point_row, 1);
        if (Q < 0) return -1;
        c->point_row = Q;
    }
    return 1;
}

// Settles the nu times nv poles only. Contours, trim points and facets keep their rows here.
int commit_s_spline(int16_t t, int32_t row)
{
    SSplineRec* s = rec_mut<SSplineRec>(t, row);
    if (!s) return -1;
    int32_t P = settle_rows(DB_POLE_S_SPLINE, s->first_pole, static_cast<int32_t>(s->nu) * s->nv);
    if (P < 0) return -1;
    s->first_pole = P;
    return 1;
}

}  // namespace

// The type indexes the callback table directly, so it must be a valid slot. Callbacks not named in
// a case are left as they are in the table, and code that uses them has to test for null, as
// dup_member does.
void db_register_callbacks(int16_t type)
{
    TypeCallbacks& c = db_callbacks[type];
    c.restore = wkf_restore_for(type);
    switch (type) {
    case DB_POINT:
        c.save = save_point; c.duplicate = dup_simple; c.state = db_hook_point_state;
        break;
    case DB_LINE:
        c.save = save_line; c.duplicate = dup_simple; c.attribute = attribute_style;
        break;
    case DB_SEGMENT:
        c.save = save_segment; c.duplicate = dup_simple;
        break;
    case DB_CIRCLE:
        c.save = save_circle; c.duplicate = dup_simple; c.attribute = attribute_style;
        break;
    case DB_ARC:
        c.save = save_arc; c.duplicate = dup_simple;
        break;
    case DB_C_SPLINE:
        c.save = save_c_spline; c.duplicate = dup_c_spline; c.commit = commit_c_spline;
        break;
    case DB_S_SPLINE:
        c.save = save_s_spline; c.release = release_s_spline; c.duplicate = dup_s_spline;
        c.commit = commit_s_spline;
        break;
    case DB_SET:
        c.save = save_set; c.release = release_set; c.size = size_set; c.duplicate = dup_set;
        c.state = state_set; c.remove = remove_set;
        break;
    case DB_PROFILE:
        c.save = save_profile; c.release = release_profile; c.size = size_profile;
        c.duplicate = dup_profile; c.state = state_profile; c.remove = remove_profile;
        break;
    case DB_TEXT:
        c.save = save_text; c.release = release_text; c.size = size_text; c.duplicate = dup_text;
        break;
    case DB_POLYLINE:
        c.save = save_polyline; c.duplicate = dup_polyline;
        break;
    case DB_DIMENSION:
        c.save = save_dimension; c.release = release_dimension; c.size = size_dimension;
        c.duplicate = dup_dimension; c.state = state_dimension; c.remove = remove_dimension;
        break;
    case DB_FAMILY:
        c.save = save_family; c.release = release_family; c.size = size_family;
        c.duplicate = dup_family;
        break;
    case DB_GROUP:
        c.save = save_group; c.release = release_group; c.size = size_group; c.duplicate = dup_group;
        break;
    case DB_PIECE:
        c.save = save_piece; c.release = release_piece; c.size = size_piece; c.state = state_piece;
        break;
    case DB_POLE_C_SPLINE:
    case DB_POLE_S_SPLINE:
    case DB_POINT_POLYLINE:
        c.save = save_xyz;
        break;
    case DB_CONT_S_SPLINE:
        c.save = save_contour;
        break;
    case DB_LIM_S_SPLINE:
        c.save = save_trim_point;
        break;
    case DB_FAC_S_SPLINE:
        // Facet rows get no save function here, and the restore function set above is taken back,
        // so this table only reports its size.
        c.restore = nullptr;
        c.size = size_facet;
        break;
    default:
        // Types not listed get no callbacks from this function, not even the restore function
        // looked up before the switch.
        c.restore = nullptr;
        break;
    }
}
