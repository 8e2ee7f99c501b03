/*
 * Builds, rewrites and measures the element rows of the model database. A create function fills a
 * record, works out its derived fields and hands it to db_create_with_header or db_create_plain,
 * which append it as a pending row by raising row_count. The wrappers without the _Tmp suffix
 * raise the confirmed count as well, so the choice of name decides whether the row stays pending.
 * The db_Update functions rewrite an existing row and recompute derived values such as lengths,
 * arc ends and boxes. The db_types table is the shared state, and db_Element_Box reads stored rows
 * to grow the boxes that list elements keep.
 */
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "igesimport/modeldb/db.h"
#include "igesimport/modeldb/db_util.h"
#include "igesimport/support/dbf.h"
#include "igesimport/support/lib_alloc.h"

namespace {

const double kIdentity3[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// A sweep this close to a full turn is a full circle.
constexpr double ARC_FULL_TOL = 1e-4;
// Flattening: an arc runs clockwise when its start exceeds its end by more
// than this (a full turn less 1e-5).
constexpr double ARC_FLAT_TURN = 6.283175307179587;
constexpr double TEXT_AXIS_TOL = 1e-4;

void trace_create(const char* name, int16_t type)
{
    char line[96];
    // The wrappers trace before they create, so the number shown is the confirmed count without
    // the new row.
    std::snprintf(line, sizeof line, "%s %ld", name, static_cast<long>(db_types[type].confirmed));
    trace_line(line);
}

// Counts a freshly created row as confirmed (the wrappers assume no pending
// rows); answers the confirmed count it had before.
int32_t confirm_created(int16_t type, int32_t row)
{
    // A failed create arrives as a negative row; leaving here keeps both confirmed counts as they
    // were.
    if (row < 0) return -1;
    int32_t before = db_types[type].confirmed;
    db_types[type].confirmed += 1;
    // db_create_with_header appended a header row along with the element, so the header table has
    // to be confirmed in step with it.
    if (db_types[type].flags & DB_HAS_HEADER) db_types[DB_HEADER].confirmed += 1;
    return before;
}

}  // namespace

// Appends a header row, then an element row that points to it, and answers the element's row or
// -1. The record must begin with an int32_t: the header's row number is written there, into the
// caller's memory, and db_Get_Header later follows it. A null h gives the element a default
// header.
int32_t db_create_with_header(int16_t type, void* record, const ElementHeader* h)
{
    if (!db_type_has_header(type) || !db_type_open(DB_HEADER)) return -1;
    ElementHeader defaults;
    if (!h) {
        db_header_defaults(&defaults);
        h = &defaults;
    }
    int32_t hrow = db_types[DB_HEADER].row_count;
    if (Dbf_Write(DB_HEADER, static_cast<uint32_t>(hrow), h) != 0) return -1;
    *static_cast<int32_t*>(record) = hrow;
    int32_t row = db_types[type].row_count;
    if (Dbf_Write(static_cast<uint16_t>(type), static_cast<uint32_t>(row), record) != 0) return -1;
    // Counts rise only after both writes have succeeded. If the element write fails, the header
    // already written lies at row_count, outside the table, and the next append writes over it.
    db_types[DB_HEADER].row_count += 1;
    db_types[type].counter += 1;
    db_types[type].row_count += 1;
    return row;
}

// Appends a row to a table whose records carry no header link, such as polyline points and spline
// poles. The record is written exactly as given.
int32_t db_create_plain(int16_t type, const void* record)
{
    if (!db_type_open(type)) return -1;
    int32_t row = db_types[type].row_count;
    if (Dbf_Write(static_cast<uint16_t>(type), static_cast<uint32_t>(row), record) != 0) return -1;
    db_types[type].row_count += 1;
    return row;
}

// ------------------------------------------------------------ derived fields

static double line_constant(const LineRec& l)
{
    // For a unit direction this is the signed offset of the line from the origin: through (3, 4)
    // along (1, 0) it gives 0 * 3 - 1 * 4 = -4. A line that leaves its z plane has no such
    // constant, which DBL_MAX marks.
    return l.dz == 0.0 ? l.dy * l.px - l.dx * l.py : DBL_MAX;
}

// The sign of the radius tells only the direction of travel, so the point is placed with its
// absolute value. The centre is added after the rotation because orient holds no translation.
static void arc_local_to_model(const ArcRec* a, double angle, Point3d* out)
{
    double R = std::fabs(a->radius);
    Point3d local = {R * std::cos(angle), R * std::sin(angle), 0.0};
    mat3_transform(out, a->orient, &local);
    out->x += a->cx;
    out->y += a->cy;
    out->z += a->cz;
}

// Hands on the signed radius, since a clockwise arc has its middle on the opposite side of the
// circle from a counter-clockwise arc with the same end angles.
static void arc_mid_model(const ArcRec* a, Point3d* out)
{
    Point3d local = {0, 0, 0};
    arc_mid_point(0.0, 0.0, a->radius, a->start, a->end, &local.x, &local.y);
    mat3_transform(out, a->orient, &local);
    out->x += a->cx;
    out->y += a->cy;
    out->z += a->cz;
}

// Normalises the angles and recomputes what follows from them: both end points, the middle and the
// rotated flag. Centre, radius, orient, start and end must be set before the call.
void db_arc_derive(ArcRec* a)
{
    // Taken before start is normalised, because end is rebuilt from it: from 7 to 8 the sweep of 1
    // survives whatever turn is taken off start.
    double sweep = a->end - a->start;
    // If only end is NaN or infinite, the zero sweep makes it equal to start.
    if (!std::isfinite(sweep)) sweep = 0.0;
    angle_normalize(&a->start);
    a->end = a->start + sweep;
    // A full circle keeps its end a whole turn away from start, as with 0 and 6.2832. Normalising
    // that end as well could fold it onto start and leave an arc of no length.
    if (!(std::fabs(std::fabs(sweep) - VM_TWO_PI) < ARC_FULL_TOL)) angle_normalize(&a->end);
    Point3d p;
    arc_local_to_model(a, a->start, &p);
    a->sx = p.x; a->sy = p.y; a->sz = p.z;
    arc_local_to_model(a, a->end, &p);
    a->ex = p.x; a->ey = p.y; a->ez = p.z;
    arc_mid_model(a, &p);
    a->mid[0] = static_cast<float>(p.x);
    a->mid[1] = static_cast<float>(p.y);
    a->mid[2] = static_cast<float>(p.z);
    // A bytewise comparison: a matrix holding -0.0 counts as rotated although its values equal the
    // identity. arc_flatten then decides by geometry.
    a->rotated = std::memcmp(a->orient, kIdentity3, sizeof kIdentity3) != 0 ? 1 : 0;
}

// Looks for the axis perpendicular to both directions and answers its number, 1 to 3, negative
// when dir x up points against it, or 0 for an oblique plane. With dir (1, 0, 0) and up (0, 1, 0)
// the z axis fits and the cross product is (0, 0, 1), giving 3; up (0, -1, 0) gives -3.
int16_t db_text_plane_code(const double* dir, const double* up)
{
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(dir[k]) < TEXT_AXIS_TOL && std::fabs(up[k]) < TEXT_AXIS_TOL) {
            Point3d d = {dir[0], dir[1], dir[2]}, u = {up[0], up[1], up[2]}, c;
            vec3_cross(&c, &d, &u);
            double ck = k == 0 ? c.x : (k == 1 ? c.y : c.z);
            return static_cast<int16_t>(ck >= 0.0 ? k + 1 : -(k + 1));
        }
    }
    return 0;
}

// ------------------------------------------------------------ pending creates

int32_t db_Create_Point_Tmp(double x, double y, double z, const ElementHeader* h)
{
    PointRec r{};
    r.x = x; r.y = y; r.z = z;
    return db_create_with_header(DB_POINT, &r, h);
}

int32_t db_Create_Line_2d_Tmp(double a, double b, double c, double z, const ElementHeader* h)
{
    LineRec r{};
    // The line is a * x - b * y = c, with a and b expected to form a unit vector. This point is
    // then the one nearest the origin, and line_constant would give c too. With a = 0, b = 1, c =
    // -4 the line passes through (0, 4) along x.
    r.px = c * a; r.py = -c * b; r.pz = z;
    r.dx = b; r.dy = a; r.dz = 0.0;
    r.k = c;
    return db_create_with_header(DB_LINE, &r, h);
}

int32_t db_Create_Line_3d_Tmp(double px, double py, double pz, double dx, double dy, double dz,
                              const ElementHeader* h)
{
    LineRec r{};
    r.px = px; r.py = py; r.pz = pz;
    r.dx = dx; r.dy = dy; r.dz = dz;
    r.k = line_constant(r);
    return db_create_with_header(DB_LINE, &r, h);
}

int32_t db_Create_Segment_Tmp(double sx, double sy, double sz, double ex, double ey, double ez,
                              const ElementHeader* h)
{
    SegmentRec r{};
    r.sx = sx; r.sy = sy; r.sz = sz;
    r.ex = ex; r.ey = ey; r.ez = ez;
    // Derived here, so db_Update_Segment has to recompute it whenever an end moves.
    r.length = dist_3d(sx, sy, sz, ex, ey, ez);
    r.attribute = 0;
    return db_create_with_header(DB_SEGMENT, &r, h);
}

int32_t db_Create_Circle_2d_Tmp(double cx, double cy, double cz, double r, const ElementHeader* h)
{
    return db_Create_Circle_3d_Tmp(cx, cy, cz, r, 0.0, 0.0, 1.0, h);
}

int32_t db_Create_Circle_3d_Tmp(double cx, double cy, double cz, double radius, double nx,
                                double ny, double nz, const ElementHeader* h)
{
    CircleRec r{};
    r.cx = cx; r.cy = cy; r.cz = cz;
    r.radius = radius;
    r.nx = nx; r.ny = ny; r.nz = nz;
    return db_create_with_header(DB_CIRCLE, &r, h);
}

int32_t db_Create_Arc_2d_Tmp(double cx, double cy, double cz, double r, double start, double end,
                             uint8_t attribute, const ElementHeader* h)
{
    return db_Create_Arc_3d_Tmp(cx, cy, cz, r, kIdentity3, start, end, attribute, h);
}

int32_t db_Create_Arc_3d_Tmp(double cx, double cy, double cz, double r, const double* orient,
                             double start, double end, uint8_t attribute, const ElementHeader* h)
{
    ArcRec a{};
    a.cx = cx; a.cy = cy; a.cz = cz;
    a.radius = r;
    // A null orient means an arc parallel to the xy plane. db_arc_derive reads orient, centre and
    // radius besides the angles, so it runs after they are filled in.
    mat3_copy(a.orient, orient ? orient : kIdentity3);
    a.start = start;
    a.end = end;
    a.attribute = attribute;
    db_arc_derive(&a);
    return db_create_with_header(DB_ARC, &a, h);
}

// Serves both text creates. A size_kind of 0 stores the height and any other value the two sizes;
// the one not chosen keeps what the slot held. The row gets its own copy of the string, and an
// empty or null string is stored as a null pointer.
static int32_t create_text(const double* origin, const double* dir, const double* up,
                           const char* text, int16_t size_kind, double height, int16_t size1,
                           int16_t size2, const ElementHeader* h)
{
    if (!db_type_has_header(DB_TEXT) || !db_type_open(DB_HEADER)) return -1;
    // The slot is filled in place: the word that ends it is kept as found.
    int32_t row = db_types[DB_TEXT].row_count;
    // row_count is also the row db_create_with_header will write, so the bytes read here and the
    // record written later belong to the same slot.
    TextRec* slot = static_cast<TextRec*>(Dbf_Record_Address(DB_TEXT, static_cast<uint32_t>(row)));
    if (!slot) return -1;
    TextRec r = *slot;
    // The slot may hold a pointer from earlier use. Clearing it keeps the failure path below from
    // freeing a string this call did not allocate.
    r.text = nullptr;
    if (text && *text) {
        r.text = s_lib_strdup(text, "text->string");
        if (!r.text) return -1;
    }
    for (int k = 0; k < 3; ++k) {
        r.origin[k] = static_cast<float>(origin[k]);
        r.dir[k] = static_cast<float>(dir[k]);
        r.up[k] = static_cast<float>(up[k]);
    }
    r.plane_code = db_text_plane_code(dir, up);
    r.size_kind = size_kind;
    if (size_kind == 0) {
        r.height = static_cast<float>(height);
    } else {
        r.sizes[0] = size2;
        r.sizes[1] = size1;
    }
    int32_t got = db_create_with_header(DB_TEXT, &r, h);
    // Until the row is written the copy belongs to this function; after a successful create it
    // belongs to the row.
    if (got < 0) s_lib_free(r.text, "text->string");
    return got;
}

int32_t db_Create_Text_Tmp(const double* origin, const double* dir, const double* up,
                           const char* text, double height, const ElementHeader* h)
{
    return create_text(origin, dir, up, text, 0, height, 0, 0, h);
}

int32_t db_Create_Text_Sized_Tmp(const double* origin, const double* dir, const double* up,
                                 const char* text, int16_t size1, int16_t size2,
                                 const ElementHeader* h)
{
    return create_text(origin, dir, up, text, 1, 0.0, size1, size2, h);
}

// Members of a list element become dependent and normal once the list
// element itself exists, so that a failed create leaves them untouched.
static void mark_members_dependent(uint16_t count, const ElementRef* members)
{
    for (uint16_t k = 0; k < count; ++k) {
        ElementHeader* mh = db_Get_Header(members[k].type, members[k].row);
        // A member without a reachable header has nothing to mark and does not stop the others.
        if (!mh) continue;
        mh->flags |= HDR_DEPENDENT;
        if (hdr_state(mh) != 1) hdr_set_state(mh, 1);
    }
}

// Copies the member list, so the caller keeps its own array, and gathers the members' boxes into
// one. Members must therefore exist before the dimension does. Null value arrays are read as
// zeros, but a null member list with a count above 0 fails.
int32_t db_Create_Dimension_Tmp(uint8_t kind, uint8_t flag, uint16_t count,
                                const ElementRef* members, const double* point3,
                                const double* values8, const double* values2,
                                const double* floats3, uint8_t value8, const ElementHeader* h)
{
    DimensionRec r{};
    box_init(&r.box);
    r.kind = kind;
    r.flag = flag;
    if (count > 0) {
        if (!members) return -1;
        r.members = static_cast<ElementRef*>(s_lib_alloc(count, sizeof(ElementRef), "db_Create_Dimension"));
        if (!r.members) return -1;
        std::memcpy(r.members, members, count * sizeof(ElementRef));
        for (uint16_t k = 0; k < count; ++k) db_Element_Box(&r.box, members[k].type, members[k].row);
    }
    r.count = count;
    for (int k = 0; k < 3; ++k) r.point[k] = point3 ? point3[k] : 0.0;
    for (int k = 0; k < 8; ++k) r.values8[k] = values8 ? values8[k] : 0.0;
    for (int k = 0; k < 2; ++k) r.values2[k] = values2 ? values2[k] : 0.0;
    for (int k = 0; k < 3; ++k) r.floats[k] = static_cast<float>(floats3 ? floats3[k] : 0.0);
    r.value8 = value8;
    int32_t row = db_create_with_header(DB_DIMENSION, &r, h);
    if (row < 0) {
        // No row took over the copied list, so it has to be released here.
        s_lib_free(r.members, "db_Create_Dimension");
        return -1;
    }
    mark_members_dependent(count, members);
    return row;
}

// The points are expected as consecutive rows of the point table: first 10 and count 3 mean rows
// 10, 11 and 12. Store them before this call, because a row that is not found is left out of the
// box without failing the create.
int32_t db_Create_Polyline_Tmp(uint8_t flag, int16_t count, int32_t first, const ElementHeader* h)
{
    PolylineRec r{};
    r.flag = flag;
    r.count = count;
    r.first_point = first;
    box_init(&r.box);
    for (int32_t k = 0; k < count; ++k) {
        const Point3d* p = static_cast<const Point3d*>(db_row(DB_POINT_POLYLINE, first + k));
        if (p) box_add_point(&r.box, p);
    }
    return db_create_with_header(DB_POLYLINE, &r, h);
}

int32_t db_Create_Point_Polyline_Tmp(const double* xyz)
{
    Point3d p = {xyz[0], xyz[1], xyz[2]};
    return db_create_plain(DB_POINT_POLYLINE, &p);
}

int32_t db_Create_S_Spline_Tmp(uint8_t kind, int16_t nu, int16_t nv, int32_t first_pole,
                               const ElementHeader* h)
{
    SSplineRec r{};
    r.kind = kind;
    r.flag = 0;
    r.nu = nu;
    r.nv = nv;
    r.first_pole = first_pole;
    r.contour_count = 0;
    // Here -1 stands for no row, since 0 is a valid row number. The poles are not read, so the box
    // stays as box_init leaves it.
    r.first_contour = -1;
    r.facet_row = -1;
    box_init(&r.box);
    return db_create_with_header(DB_S_SPLINE, &r, h);
}

int32_t db_Create_Pole_S_Spline_Tmp(const double* xyz)
{
    Point3d p = {xyz[0], xyz[1], xyz[2]};
    return db_create_plain(DB_POLE_S_SPLINE, &p);
}

// Records the range as given; whether the point rows exist is not checked.
int32_t db_Create_Cont_S_Spline_Tmp(uint8_t flag, int16_t count, int32_t first_point)
{
    ContRec c{};
    c.flag = flag;
    c.count = count;
    c.first_point = first_point;
    return db_create_plain(DB_CONT_S_SPLINE, &c);
}

int32_t db_Create_Lim_S_Spline_Tmp(double u, double v)
{
    LimRec l = {u, v};
    return db_create_plain(DB_LIM_S_SPLINE, &l);
}

int32_t db_Create_Fac_S_Spline_Tmp(const FacetRec* facet)
{
    return facet ? db_create_plain(DB_FAC_S_SPLINE, facet) : -1;
}

// Like a dimension, a piece owns a copy of its list, but the entries are bare DB_S_SPLINE rows and
// their headers are not marked dependent. A count of 0 leaves rows null and the box as box_init
// leaves it.
int32_t db_Create_Piece_Tmp(int16_t kind, double value, uint16_t count, const int32_t* rows,
                            const ElementHeader* h)
{
    PieceRec r{};
    r.kind = kind;
    r.value = value;
    box_init(&r.box);
    if (count > 0) {
        if (!rows) return -1;
        r.rows = static_cast<int32_t*>(s_lib_alloc(count, sizeof(int32_t), "db_Create_Piece"));
        if (!r.rows) return -1;
        std::memcpy(r.rows, rows, count * sizeof(int32_t));
        for (uint16_t k = 0; k < count; ++k) db_Element_Box(&r.box, DB_S_SPLINE, rows[k]);
    }
    r.count = count;
    int32_t row = db_create_with_header(DB_PIECE, &r, h);
    if (row < 0) s_lib_free(r.rows, "db_Create_Piece");
    return row;
}

// Global matrix of a Model: its parent's global matrix times its local one.
static void model_globals(ModelRec* m, int32_t parent)
{
    const ModelRec* p = static_cast<const ModelRec*>(db_row(DB_MODEL, parent));
    if (p) mat4_mul(m->global, p->global, m->local);
    else mat4_copy(m->global, m->local);
    // Computed after global, which it has to match. A matrix that cannot be inverted gets the
    // identity as its inverse.
    if (!mat4_inverse(m->inverse, m->global)) mat4_identity(m->inverse);
}

int32_t db_Create_Model_Tmp(const double* local, int32_t parent, const ElementHeader* h)
{
    ElementHeader hdr;
    if (h) hdr = *h;
    else db_header_defaults(&hdr);
    hdr.group_mark = 0;
    // The parent argument overrides the model named in the caller's header; hdr is a copy, so that
    // header stays unchanged. update_model later finds parent and children through this field.
    hdr.model = parent;
    ModelRec m{};
    if (local) mat4_copy(m.local, local);
    else mat4_identity(m.local);
    model_globals(&m, parent);
    return db_create_with_header(DB_MODEL, &m, &hdr);
}

// ------------------------------------------------------------ confirming wrappers

#define DB_CONFIRMING(name, type, call)       \
    {                                         \
        trace_create(name, type);             \
        return confirm_created(type, (call)); \
    }

// In these wrappers the macro traces, creates and then confirms. The answer is the confirmed count
// from before the create, which is the new row's number as long as nothing was pending: with 7
// rows, all confirmed, row 7 is written and 7 is returned.
int32_t db_Create_Point(double x, double y, double z, const ElementHeader* h)
DB_CONFIRMING("db_Create_Point", DB_POINT, db_Create_Point_Tmp(x, y, z, h))
int32_t db_Create_Line_2d(double a, double b, double c, double z, const ElementHeader* h)
DB_CONFIRMING("db_Create_Line_2d", DB_LINE, db_Create_Line_2d_Tmp(a, b, c, z, h))
int32_t db_Create_Line_3d(double px, double py, double pz, double dx, double dy, double dz,
                          const ElementHeader* h)
DB_CONFIRMING("db_Create_Line_3d", DB_LINE, db_Create_Line_3d_Tmp(px, py, pz, dx, dy, dz, h))
int32_t db_Create_Segment(double sx, double sy, double sz, double ex, double ey, double ez,
                          const ElementHeader* h)
DB_CONFIRMING("db_Create_Segment", DB_SEGMENT, db_Create_Segment_Tmp(sx, sy, sz, ex, ey, ez, h))
int32_t db_Create_Circle_2d(double cx, double cy, double cz, double r, const ElementHeader* h)
DB_CONFIRMING("db_Create_Circle_2d", DB_CIRCLE, db_Create_Circle_2d_Tmp(cx, cy, cz, r, h))
int32_t db_Create_Circle_3d(double cx, double cy, double cz, double r, double nx, double ny,
                            double nz, const ElementHeader* h)
DB_CONFIRMING("db_Create_Circle_3d", DB_CIRCLE,
              db_Create_Circle_3d_Tmp(cx, cy, cz, r, nx, ny, nz, h))
int32_t db_Create_Arc_2d(double cx, double cy, double cz, double r, double start, double end,
                         uint8_t attribute, const ElementHeader* h)
DB_CONFIRMING("db_Create_Arc_2d", DB_ARC,
              db_Create_Arc_2d_Tmp(cx, cy, cz, r, start, end, attribute, h))
int32_t db_Create_Arc_3d(double cx, double cy, double cz, double r, const double* orient,
                         double start, double end, uint8_t attribute, const ElementHeader* h)
DB_CONFIRMING("db_Create_Arc_3d", DB_ARC,
              db_Create_Arc_3d_Tmp(cx, cy, cz, r, orient, start, end, attribute, h))
int32_t db_Create_Text(const double* origin, const double* dir, const double* up,
                       const char* text, double height, const ElementHeader* h)
DB_CONFIRMING("db_Create_Text", DB_TEXT, db_Create_Text_Tmp(origin, dir, up, text, height, h))
int32_t db_Create_Text_Sized(const double* origin, const double* dir, const double* up,
                             const char* text, int16_t size1, int16_t size2,
                             const ElementHeader* h)
DB_CONFIRMING("db_Create_Text", DB_TEXT,
              db_Create_Text_Sized_Tmp(origin, dir, up, text, size1, size2, h))
int32_t db_Create_Dimension(uint8_t kind, uint8_t flag, uint16_t count, const ElementRef* members,
                            const double* point3, const double* values8, const double* values2,
                            const double* floats3, uint8_t value8, const ElementHeader* h)
DB_CONFIRMING("db_Create_Dimension", DB_DIMENSION,
              db_Create_Dimension_Tmp(kind, flag, count, members, point3, values8, values2,
                                      floats3, value8, h))
int32_t db_Create_Polyline(uint8_t flag, int16_t count, int32_t first, const ElementHeader* h)
DB_CONFIRMING("db_Create_Polyline", DB_POLYLINE, db_Create_Polyline_Tmp(flag, count, first, h))
int32_t db_Create_Point_Polyline(const double* xyz)
DB_CONFIRMING("db_Create_Point_Polyline", DB_POINT_POLYLINE, db_Create_Point_Polyline_Tmp(xyz))
int32_t db_Create_S_Spline(uint8_t kind, int16_t nu, int16_t nv, int32_t first_pole,
                           const ElementHeader* h)
DB_CONFIRMING("db_Create_S_Spline", DB_S_SPLINE, db_Create_S_Spline_Tmp(kind, nu, nv, first_pole, h))
int32_t db_Create_Pole_S_Spline(const double* xyz)
DB_CONFIRMING("db_Create_Pole_S_Spline", DB_POLE_S_SPLINE, db_Create_Pole_S_Spline_Tmp(xyz))
int32_t db_Create_Cont_S_Spline(uint8_t flag, int16_t count, int32_t first_point)
DB_CONFIRMING("db_Create_Cont_S_Spline", DB_CONT_S_SPLINE,
              db_Create_Cont_S_Spline_Tmp(flag, count, first_point))
int32_t db_Create_Lim_S_Spline(double u, double v)
DB_CONFIRMING("db_Create_Lim_S_Spline", DB_LIM_S_SPLINE, db_Create_Lim_S_Spline_Tmp(u, v))
int32_t db_Create_Fac_S_Spline(const FacetRec* facet)
DB_CONFIRMING("db_Create_Fac_S_Spline", DB_FAC_S_SPLINE, db_Create_Fac_S_Spline_Tmp(facet))
int32_t db_Create_Piece(int16_t kind, double value, uint16_t count, const int32_t* rows,
                        const ElementHeader* h)
DB_CONFIRMING("db_Create_Piece", DB_PIECE, db_Create_Piece_Tmp(kind, value, count, rows, h))
int32_t db_Create_Model(const double* local, int32_t parent, const ElementHeader* h)
DB_CONFIRMING("db_Create_Model", DB_MODEL, db_Create_Model_Tmp(local, parent, h))

#undef DB_CONFIRMING

// ------------------------------------------------------------ rewrites

template <typename Rec>
static int32_t write_row(int16_t type, int32_t row, const Rec* rec, bool check_bound = true)
{
    if (!db_type_open(type) || row < 0) return -1;
    // Rows at or beyond row_count are refused unless the caller turns the check off, as
    // db_Update_Polyline does. An update does not raise row_count.
    if (check_bound && row >= db_types[type].row_count) return -1;
    if (Dbf_Write(static_cast<uint16_t>(type), static_cast<uint32_t>(row), rec) != 0) return -1;
    return row;
}

// Updates replace the whole record, including the header row in its first field. Start rec as a
// copy of the current row, or the element ends up linked to another header.
int32_t db_Update_Point(int32_t row, const PointRec* rec) { return write_row(DB_POINT, row, rec); }

int32_t db_Update_Line_2d(int32_t row, const LineRec* rec)
{
    LineRec r = *rec;
    // Unlike the 3D update, this one keeps the caller's k, which therefore has to match the new
    // point and direction.
    r.dz = 0.0;
    return write_row(DB_LINE, row, &r);
}

int32_t db_Update_Line_3d(int32_t row, const LineRec* rec)
{
    LineRec r = *rec;
    r.k = line_constant(r);
    return write_row(DB_LINE, row, &r);
}

int32_t db_Update_Segment(int32_t row, const SegmentRec* rec)
{
    SegmentRec r = *rec;
    r.length = dist_3d(r.sx, r.sy, r.sz, r.ex, r.ey, r.ez);
    return write_row(DB_SEGMENT, row, &r);
}

int32_t db_Update_Circle_2d(int32_t row, const CircleRec* rec)
{
    CircleRec r = *rec;
    // For an arc a negative radius means clockwise; a circle row updated here keeps only the size.
    r.radius = std::fabs(r.radius);
    r.nx = 0.0; r.ny = 0.0; r.nz = 1.0;
    return write_row(DB_CIRCLE, row, &r);
}

int32_t db_Update_Circle_3d(int32_t row, const CircleRec* rec)
{
    CircleRec r = *rec;
    r.radius = std::fabs(r.radius);
    return write_row(DB_CIRCLE, row, &r);
}

int32_t db_Update_Arc_2d(int32_t row, const ArcRec* rec)
{
    ArcRec r = *rec;
    // Set before db_arc_derive, which uses the orientation for the end points, the middle and the
    // rotated flag.
    mat3_copy(r.orient, kIdentity3);
    db_arc_derive(&r);
    return write_row(DB_ARC, row, &r);
}

int32_t db_Update_Arc_3d(int32_t row, const ArcRec* rec)
{
    ArcRec r = *rec;
    db_arc_derive(&r);
    return write_row(DB_ARC, row, &r);
}

int32_t db_Update_Polyline(int32_t row, const PolylineRec* rec)
{
    PolylineRec r = *rec;
    // The box in rec is ignored and rebuilt from the point rows, so change the points first and
    // call this afterwards.
    box_init(&r.box);
    for (int32_t k = 0; k < r.count; ++k) {
        const Point3d* p = static_cast<const Point3d*>(db_row(DB_POINT_POLYLINE, r.first_point + k));
        if (p) box_add_point(&r.box, p);
    }
    return write_row(DB_POLYLINE, row, &r, false);
}

int32_t db_Update_S_Spline(int32_t row, const SSplineRec* rec)
{
    return write_row(DB_S_SPLINE, row, rec);
}

// Stores the local matrix in place, refreshes global and inverse, then descends to the models
// whose header names this row as parent. The parent goes first because model_globals multiplies by
// its stored global matrix. Each call scans the confirmed rows for children.
static int32_t update_model(int32_t row, const double* local, int depth)
{
    ModelRec* m = static_cast<ModelRec*>(db_row(DB_MODEL, row));
    ElementHeader* h = db_Get_Header(DB_MODEL, row);
    if (!m) return -1;
    mat4_copy(m->local, local);
    model_globals(m, h ? h->model : -1);
    // A parent chain never runs deeper than the table; a loop stops there.
    if (depth >= db_types[DB_MODEL].confirmed) return row;
    for (int32_t k = 0; k < db_types[DB_MODEL].confirmed; ++k) {
        if (k == row) continue;
        ElementHeader* kh = db_Get_Header(DB_MODEL, k);
        const ModelRec* child = static_cast<const ModelRec*>(db_row(DB_MODEL, k));
        if (kh && child && kh->model == row) {
            double l[16];
            // In the recursive call child->local is the very matrix being written, so a copy is
            // passed to keep source and target apart.
            mat4_copy(l, child->local);
            update_model(k, l, depth + 1);
        }
    }
    return row;
}

int32_t db_Update_Model(int32_t row, const double* local)
{
    // Copied for the same reason: local may point into the row that is about to change.
    double l[16];
    mat4_copy(l, local);
    return update_model(row, l, 0);
}

// Refreshes the box of src from its members and then copies src over dst. With dst equal to src
// only the box is refreshed, which suits a dimension whose members have moved.
int32_t db_Update_Dimension(int32_t dst, int32_t src)
{
    DimensionRec* s = static_cast<DimensionRec*>(db_row(DB_DIMENSION, src));
    if (!s || !db_row(DB_DIMENSION, dst)) return -1;
    box_init(&s->box);
    for (uint16_t k = 0; k < s->count; ++k)
        if (s->members) db_Element_Box(&s->box, s->members[k].type, s->members[k].row);
    if (dst != src &&
        !db_copy_list_to_row(DB_DIMENSION, dst, s, &DimensionRec::members, &DimensionRec::count,
                          "db_Update_Dimension"))
        return -1;
    return dst;
}

// ------------------------------------------------------------ boxes

// Box of an arc: its ends and the extreme points of its circle that lie
// within its angular range.
static void arc_box(FloatBox* box, const ArcRec* src)
{
    ArcRec a;
    int flat = arc_flatten(src, &a);
    Point3d s = {a.sx, a.sy, a.sz}, e = {a.ex, a.ey, a.ez};
    box_add_point(box, &s);
    box_add_point(box, &e);
    double R = std::fabs(a.radius);
    if (flat) {
        // A flat circle has its extremes at 0, 90, 180 and 270 degrees. A unit arc from 0 to 120
        // degrees ends at (1, 0) and (-0.5, 0.866); its point (0, 1) lifts the top of the box from
        // 0.866 to 1.
        for (int k = 0; k < 4; ++k) {
            double x = a.cx + R * std::cos(k * VM_PI / 2.0);
            double y = a.cy + R * std::sin(k * VM_PI / 2.0);
            if (arc_angle_inside(x, y, a.cx, a.cy, a.start, a.end, a.radius))
                box_add_xyz(box, x, y, a.cz);
        }
        return;
    }
    double place[16], inv[16];
    Point3d centre = {a.cx, a.cy, a.cz};
    mat4_from_mat3(place, a.orient, &centre);
    // Without an inverse the box receives just the two end points.
    if (!mat4_inverse(inv, place)) return;
    for (int i = 0; i < 3; ++i) {
        Point3d axis, local;
        vec3_axis(&axis, i);
        mat4_rotate_vector(&local, inv, &axis);
        // The circle reaches farthest along a model axis in the direction of that axis projected
        // onto the arc's plane. If local y maps to model z, axis 2 becomes (0, 1, 0) and theta is
        // 90 degrees. An axis perpendicular to the plane has no projection; the whole circle is
        // level along it, so angle 0 serves.
        double theta = (local.x == 0.0 && local.y == 0.0) ? 0.0 : std::atan2(local.y, local.x);
        // theta gives the maximum along the axis and the opposite angle the minimum; either counts
        // only where the arc passes through it.
        for (int side = 0; side < 2; ++side) {
            double t = theta + side * VM_PI;
            Point3d p = {R * std::cos(t), R * std::sin(t), 0.0};
            if (!arc_angle_inside(p.x, p.y, 0.0, 0.0, a.start, a.end, a.radius)) continue;
            mat4_transform_point(&p, place, &p);
            box_add_point(box, &p);
        }
    }
}

// Adds the corners of the text rectangle, taking each character to be as wide as the text is high:
// ABC with height 2 spans 6 along dir and 2 along up. Text created with sizes is treated as having
// no height and adds only its origin.
static void text_box(FloatBox* box, const TextRec* t)
{
    double hgt = t->size_kind == 0 ? t->height : 0.0;
    double w = t->text ? std::strlen(t->text) * hgt : 0.0;
    Point3d o, d, u;
    vec3_from_floats(&o, t->origin);
    vec3_from_floats(&d, t->dir);
    vec3_from_floats(&u, t->up);
    Point3d p = o;
    box_add_point(box, &p);
    vec3_add_scaled(&p, &d, w);
    box_add_point(box, &p);
    vec3_add_scaled(&p, &u, hgt);
    box_add_point(box, &p);
    p = o;
    vec3_add_scaled(&p, &u, hgt);
    box_add_point(box, &p);
}

// Grows the given box without clearing it, so callers run box_init first and can gather several
// elements in one box. A row that is not found leaves the box alone. Sets, profiles, dimensions,
// families and groups contribute the box stored in their record, which must therefore be current.
void db_Element_Box(FloatBox* box, int16_t type, int32_t row)
{
    const void* rec = db_row(type, row);
    if (!rec) return;
    switch (type) {
    case DB_POINT: {
        const PointRec* p = static_cast<const PointRec*>(rec);
        box_add_xyz(box, p->x, p->y, p->z);
        break;
    }
    case DB_LINE: {
        const LineRec* l = static_cast<const LineRec*>(rec);
        box_add_xyz(box, l->k * l->dy, -l->k * l->dx, l->pz);
        break;
    }
    case DB_SEGMENT: {
        const SegmentRec* s = static_cast<const SegmentRec*>(rec);
        box_add_xyz(box, s->sx, s->sy, s->sz);
        box_add_xyz(box, s->ex, s->ey, s->ez);
        break;
    }
    case DB_CIRCLE: {
        const CircleRec* c = static_cast<const CircleRec*>(rec);
        box_add_xyz(box, c->cx + c->radius, c->cy + c->radius, c->cz);
        box_add_xyz(box, c->cx - c->radius, c->cy - c->radius, c->cz);
        break;
    }
    case DB_ARC:
        arc_box(box, static_cast<const ArcRec*>(rec));
        break;
    case DB_C_SPLINE:
        box_merge(box, &static_cast<const CSplineRec*>(rec)->box);
        break;
    case DB_SET:
        box_merge(box, &static_cast<const SetRec*>(rec)->box);
        break;
    case DB_PROFILE:
        box_merge(box, &static_cast<const ProfileRec*>(rec)->box);
        break;
    case DB_DIMENSION:
        box_merge(box, &static_cast<const DimensionRec*>(rec)->box);
        break;
    case DB_FAMILY:
        box_merge(box, &static_cast<const FamilyRec*>(rec)->box);
        break;
    case DB_GROUP:
        box_merge(box, &static_cast<const GroupRec*>(rec)->box);
        break;
    case DB_TEXT:
        text_box(box, static_cast<const TextRec*>(rec));
        break;
    case DB_POLYLINE: {
        const PolylineRec* pl = static_cast<const PolylineRec*>(rec);
        // Measured from the points rather than pl->box, so a point changed since the last polyline
        // update is still seen.
        for (int32_t k = 0; k < pl->count; ++k) {
            const Point3d* p = static_cast<const Point3d*>(db_row(DB_POINT_POLYLINE, pl->first_point + k));
            if (p) box_add_point(box, p);
        }
        break;
    }
    default:
        db_hook_box(box, type, row);
        break;
    }
}

// Tries to restate a rotated arc with the identity orientation. Answers 1 with the flat arc in
// out, or 0 with out a plain copy when the arc does not lie in a plane of constant z.
int arc_flatten(const ArcRec* arc, ArcRec* out)
{
    *out = *arc;
    if (arc->rotated == 0) return 1;
    if (!near_equal(arc->cz, arc->sz) || !near_equal(arc->cz, arc->ez) ||
        !near_equal(arc->cz, arc->mid[2]))
        return 0;
    double end = arc->end;
    // Ends the loop below after 64 turns, since an end of minus infinity would never reach start.
    int guard = 0;
    while (end < arc->start && guard++ < 64) end += VM_TWO_PI;
    double sweep = std::fabs(end - arc->start);
    // A clockwise arc covers the rest of the turn: from 0 to 90 degrees with radius -5 the sweep
    // is 270 degrees.
    if (arc->radius < 0.0) sweep = VM_TWO_PI - sweep;
    // A full circle tilted about the line from its start to its middle passes the z test above,
    // because centre, ends and middle all lie on that line. A point a quarter of the sweep along
    // lies off it and reveals the tilt.
    double theta = arc->start + sign(arc->radius) * sweep / 4.0;
    double R = std::fabs(arc->radius);
    Point3d local = {R * std::cos(theta), R * std::sin(theta), 0.0}, m;
    mat3_transform(&m, arc->orient, &local);
    // m was rotated but not moved to the centre, hence the comparison with 0 and not with cz.
    if (!near_equal(m.z, 0.0)) return 0;   // the plane is tilted

    double ns, ne;
    arc_point_angles(arc->cx, arc->cy, arc->sx, arc->sy, arc->ex, arc->ey, &ns, &ne);
    if (near_equal(ne - ns, VM_TWO_PI)) ne -= VM_TWO_PI;
    else if (near_equal(ns - ne, VM_TWO_PI)) ns -= VM_TWO_PI;

    Point3d P;
    // Recomputed because arc->mid holds only float precision.
    arc_mid_model(arc, &P);
    bool clockwise = false;
    if (ns - ne > ARC_FLAT_TURN) {
        clockwise = true;
    } else if (!(ne - ns > ARC_FLAT_TURN)) {
        // (rx, ry) lies opposite the middle of the arc. Up to half a turn, finding it inside the
        // counter-clockwise range from ns to ne means the arc runs the other way: from 90 to 0
        // degrees with its middle at 45, the opposite point at 225 is inside, so it is clockwise.
        // Longer arcs test the middle itself. Either way the tested point is at least 90 degrees
        // from both ends.
        double rx = 2.0 * arc->cx - P.x, ry = 2.0 * arc->cy - P.y;
        if (sweep <= VM_PI) clockwise = arc_angle_inside(rx, ry, arc->cx, arc->cy, ns, ne, R);
        else clockwise = !arc_angle_inside(P.x, P.y, arc->cx, arc->cy, ns, ne, R);
    }
    // An orientation that turns the arc over reverses its direction in the model plane, and the
    // sign of the radius records this. Angles, orient and rotated have to change together, as ns
    // and ne are measured from the model's x axis.
    out->radius = clockwise ? -R : R;
    out->start = ns;
    out->end = ne;
    out->rotated = 0;
    mat3_copy(out->orient, kIdentity3);
    return 1;
}
