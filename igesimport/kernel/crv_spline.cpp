/*
 * Creates and edits curve spline records, turns segments, circles, arcs and curve splines into
 * uniform cubic poles in fdescr, and computes curve bounding boxes from those poles. The loader
 * writes from crv_first_pole on and sets crv_pole_count; the box code then reads both, so creating
 * a record also overwrites that part of the buffer. Poles have to be in table 31 before their
 * record is created, because the box is computed on creation. The _Tmp creators leave the
 * confirmed counts alone, while their counterparts raise them.
 */
#include "igesimport/kernel/crv_spline.h"

#include <cmath>
#include <cstdio>

#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/crv_interp.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/dbf.h"
#include "igesimport/support/lib_alloc.h"

namespace {

// One saved row count per element type; no nesting.
int32_t saved_rows[DB_TYPE_SLOTS];

bool type_ok(int16_t type)
{
    return type >= 0 && type < DB_TYPE_SLOTS;
}

void trace_count(const char* name, int16_t type)
{
    char line[64];
    std::snprintf(line, sizeof line, "%s %ld", name, static_cast<long>(db_types[type].confirmed));
    trace_line(line);
}

// A circle (in the plane through its centre parallel to xy) or an arc (in
// its frame) from the arc interpolation, placed at its centre.
bool load_arc_poles(int16_t type, int32_t row, int f)
{
    const void* rec = db_row(type, row);
    if (!rec) return false;
    Point3d centre;
    const double* frame = nullptr;
    int ok;
    if (type == DB_CIRCLE) {
        const CircleRec* c = static_cast<const CircleRec*>(rec);
        centre = {c->cx, c->cy, c->cz};
        ok = crv_arc_to_poles(c->radius, 0.0, VM_TWO_PI, 0, 0.0, 0.0);
    } else {
        const ArcRec* a = static_cast<const ArcRec*>(rec);
        centre = {a->cx, a->cy, a->cz};
        frame = a->orient;
        ok = crv_arc_to_poles(a->radius, a->start, a->end, 0, 0.0, 0.0);
    }
    if (!ok) return false;
    for (int k = 0; k < crv_pole_count; ++k) {
        Point3d& p = fdescr[f + k];
        // The rotation comes first because the poles still lie around the origin; after the shift
        // to the centre it would swing the whole arc around the origin instead.
        if (frame) mat3_transform(&p, frame, &p);
        vec3_add(&p, &centre);
    }
    return true;
}

}  // namespace

int32_t tbl_save_rows(int16_t type)
{
    // A type out of range answers 0, the same as an empty table.
    if (!type_ok(type)) return 0;
    saved_rows[type] = db_types[type].row_count;
    return saved_rows[type];
}

void tbl_restore_rows(int16_t type)
{
    if (type_ok(type)) db_types[type].row_count = saved_rows[type];
}

CrvScratchRows::CrvScratchRows() : first(db_types[DB_POLE_C_SPLINE].row_count) {}

// Just row_count goes back; the confirmed count stays. With nested objects the inner one is
// destroyed first, so the count returns step by step to the outermost value.
CrvScratchRows::~CrvScratchRows()
{
    db_types[DB_POLE_C_SPLINE].row_count = first;
}

int32_t db_Create_C_Spline_Tmp(uint8_t kind, int16_t pole_count, int32_t first_pole,
                               int32_t point_row, const ElementHeader* header)
{
    CSplineRec rec{};
    rec.kind = kind;
    rec.pole_count = pole_count;
    rec.first_pole = first_pole;
    rec.point_row = point_row;
    // Starts the box as empty instead of zeros, because the result of crv_update_box is not
    // checked here and a failed load leaves the box as it was.
    box_init(&rec.box);
    const int32_t row = db_create_with_header(DB_C_SPLINE, &rec, header);
    if (row < 0) return -1;
    crv_update_box(row);
    return row;
}

int32_t db_Create_C_Spline(uint8_t kind, int16_t pole_count, int32_t first_pole,
                           int32_t point_row, const ElementHeader* header)
{
    trace_count("db_Create_C_Spline", DB_C_SPLINE);
    if (db_Create_C_Spline_Tmp(kind, pole_count, first_pole, point_row, header) < 0) return -1;
    // The answer is the confirmed count before the step, so it names the new row when the table
    // held no unconfirmed rows beforehand.
    const int32_t before = db_types[DB_C_SPLINE].confirmed;
    db_types[DB_C_SPLINE].confirmed += 1;
    db_types[DB_HEADER].confirmed += 1;
    return before;
}

int32_t db_Modify_C_Spline(int32_t row, const CSplineRec* record)
{
    if (row < 0 || row >= db_types[DB_C_SPLINE].row_count) return -1;
    if (Dbf_Write(DB_C_SPLINE, static_cast<uint32_t>(row), record) != 0) return -1;
    // Summed in 64 bits so that a large first_pole cannot overflow. A record with first_pole 100
    // and 7 poles uses rows 100 to 106, so the confirmed count rises to 107 unless it is already
    // higher.
    const int64_t end = static_cast<int64_t>(record->pole_count) + record->first_pole;
    if (end > db_types[DB_POLE_C_SPLINE].confirmed)
        db_types[DB_POLE_C_SPLINE].confirmed = static_cast<int32_t>(end);
    return row;
}

int32_t db_Create_Pole_C_Spline_Tmp(const Point3d* point)
{
    return db_create_plain(DB_POLE_C_SPLINE, point);
}

int32_t db_Create_Pole_C_Spline(const Point3d* point)
{
    trace_count("db_Create_Pole_C_Spline", DB_POLE_C_SPLINE);
    if (db_Create_Pole_C_Spline_Tmp(point) < 0) return -1;
    return db_types[DB_POLE_C_SPLINE].confirmed++;
}

// Free-ends interpolation of two points: (5a - b)/4 twice, (5b - a)/4 twice,
// a straight curve from a to b at uniform speed.
void crv_segment_poles(const Point3d* a, const Point3d* b, int k)
{
    // On a uniform cubic the point at parameter 0 is (p0 + 4 p1 + p2) / 6, here (5p + q) / 6 = a,
    // and by symmetry the other end is b. With a = 0 and b = 4, p is -1 and q is 5: (-5 + 5) / 6 =
    // 0 and (-1 + 25) / 6 = 4.
    const Point3d p = {(5.0 * a->x - b->x) / 4.0, (5.0 * a->y - b->y) / 4.0,
                       (5.0 * a->z - b->z) / 4.0};
    const Point3d q = {(5.0 * b->x - a->x) / 4.0, (5.0 * b->y - a->y) / 4.0,
                       (5.0 * b->z - a->z) / 4.0};
    fdescr_put(k, &p);
    fdescr_put(k + 1, &p);
    fdescr_put(k + 2, &q);
    fdescr_put(k + 3, &q);
}

int crv_load_poles(int16_t type, int32_t row)
{
    const int f = crv_first_pole;
    if (fdescr) {
        if (type == DB_SEGMENT) {
            const SegmentRec* s = static_cast<const SegmentRec*>(db_row(DB_SEGMENT, row));
            if (s && fd_range_ok(f, CRV_MIN_POLES, FD_DESCR_POINTS)) {
                const Point3d a = {s->sx, s->sy, s->sz}, b = {s->ex, s->ey, s->ez};
                crv_segment_poles(&a, &b, f);
                crv_pole_count = CRV_MIN_POLES;
                return 1;
            }
        } else if (type == DB_CIRCLE || type == DB_ARC) {
            if (load_arc_poles(type, row, f)) return 1;
        } else if (type == DB_C_SPLINE) {
            const CSplineRec* c = static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, row));
            if (c && c->pole_count >= CRV_MIN_POLES &&
                fd_range_ok(f, c->pole_count, FD_DESCR_POINTS)) {
                for (int k = 0; k < c->pole_count; ++k) {
                    const Point3d* p =
                        static_cast<const Point3d*>(db_row(DB_POLE_C_SPLINE, c->first_pole + k));
                    // A missing pole row ends the load with the buffer partly overwritten and
                    // crv_pole_count still at its old value.
                    if (!p) {
                        crv_first_pole = 0;
                        return 0;
                    }
                    fdescr[f + k] = *p;
                }
                crv_pole_count = c->pole_count;
                return 1;
            }
        }
    }
    crv_first_pole = 0;
    return 0;
}

// Extremes of one coordinate of a span: unless the span's poles already lie
// inside [lo, hi] (convex hull), the curve is evaluated where the
// coordinate's derivative vanishes.
void crv_span_extremes(int16_t span, int c, double* lo, double* hi)
{
    if (!fdescr || span < 0 || span + 3 >= FD_DESCR_POINTS) return;
    const Point3d* p = fdescr + span;
    const double p0 = crv_coord(p[0], c), p1 = crv_coord(p[1], c), p2 = crv_coord(p[2], c),
                 p3 = crv_coord(p[3], c);
    if (in_interval_tol(p0, *lo, *hi, 0.0) && in_interval_tol(p1, *lo, *hi, 0.0) &&
        in_interval_tol(p2, *lo, *hi, 0.0) && in_interval_tol(p3, *lo, *hi, 0.0))
        return;
    double roots[2];
    const int n = crv_derivative_roots(p0, p1, p2, p3, roots);
    const double tol = crv_knot_tolerance();
    for (int k = 0; k < n; ++k)
        if (std::fabs(roots[k] - 0.5) < 0.5 + tol)
            minmax_update(crv_eval_coord(span, roots[k], c), lo, hi);
}

int crv_update_box(int32_t row)
{
    if (!crv_load_poles(DB_C_SPLINE, row)) return 0;
    CSplineRec* rec = static_cast<CSplineRec*>(db_row(DB_C_SPLINE, row));
    if (!rec) return 0;
    const int16_t f = crv_first_pole;
    const int16_t n = crv_pole_count;
    Point3d start, end;
    crv_eval_point(f, 0.0, &start);
    // Span n - 3 at parameter 0 is the end of the last span n - 4, since the fourth pole has
    // weight 0 there. With 4 poles that is span 1, resting on poles 1 to 3.
    crv_eval_point(static_cast<int16_t>(f + n - 3), 0.0, &end);
    double lo[3] = {start.x, start.y, start.z}, hi[3] = {start.x, start.y, start.z};
    // Both end points go in before the spans, so a span whose poles lie between them is skipped
    // without solving for roots.
    for (int c = 0; c < 3; ++c) minmax_update(crv_coord(end, c), &lo[c], &hi[c]);
    for (int i = 0; i <= n - 4; ++i)
        for (int c = 0; c < 3; ++c)
            crv_span_extremes(static_cast<int16_t>(f + i), c, &lo[c], &hi[c]);
    for (int c = 0; c < 3; ++c) {
        rec->box.min[c] = static_cast<float>(lo[c]);
        rec->box.max[c] = static_cast<float>(hi[c]);
    }
    return 1;
}
