/*
 * Builds, edits and measures the records that gather other elements: profiles, sets, families and
 * groups, which own a member array and carry a box, and volumes, which own a chain of point nodes.
 * The _Tmp creators copy the caller's members, fill a record on the stack, compute its box and
 * hand it to db_create_with_header. The plain creators call them and then raise the confirmed
 * counters of the type and of DB_HEADER. Insert, append and remove run through shared templates.
 * Profiles also get an area and orientation flags, and their outline points feed Build_Volume.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "igesimport/modeldb/db.h"
#include "igesimport/modeldb/db_util.h"
#include "igesimport/support/dbf.h"
#include "igesimport/support/lib_alloc.h"

namespace {

// Chord tolerance of the polyline that stands for a curve spline in the
// area sum.
constexpr double PRF_CURVE_CHORD = 0.01;
// Below this squared horizontal length a direction counts as vertical.
constexpr double PLANE_VERTICAL = 1e-5;
// Tolerances of a volume's own profile outline.
constexpr double VOL_ARC_TOL = 0.01;
constexpr double VOL_CURVE_TOL = 0.01;

// Copies count items into a new block for the record to own. Null alone can't tell an empty list
// from a failure, so failed does: count 0 gives null with failed false, a null src or a refused
// allocation gives null with failed true. Item must be plain data, as its bytes go through memcpy.
template <typename Item>
Item* copy_items(uint16_t count, const Item* src, const char* tag, bool* failed)
{
    *failed = false;
    if (count == 0) return nullptr;
    if (!src) {
        *failed = true;
        return nullptr;
    }
    Item* items = static_cast<Item*>(s_lib_alloc(count, sizeof(Item), tag));
    if (!items) {
        *failed = true;
        return nullptr;
    }
    std::memcpy(items, src, count * sizeof(Item));
    return items;
}

void members_box(FloatBox* box, uint16_t count, const ElementRef* members)
{
    if (!members) return;
    for (uint16_t k = 0; k < count; ++k) db_Element_Box(box, members[k].type, members[k].row);
}

// Grows a box by itself shifted along a direction.
void box_extrude(FloatBox* box, const Point3d& dir, double length)
{
    // An empty box has no real bounds to shift, so it stays empty.
    if (box_is_empty(box)) return;
    // Merging the shifted copy with the original covers both ends of the sweep: z from 0 to 2
    // moved 10 along +z gives 0 to 12.
    FloatBox shifted = *box;
    for (int k = 0; k < 3; ++k) {
        double d = (k == 0 ? dir.x : (k == 1 ? dir.y : dir.z)) * length;
        shifted.min[k] = static_cast<float>(shifted.min[k] + d);
        shifted.max[k] = static_cast<float>(shifted.max[k] + d);
    }
    box_merge(box, &shifted);
}

// Rebuilds the box from the members, then sweeps it along dir by depth[2] - depth[0]. Members, dir
// and depth must be set before the call.
void profile_box(ProfileRec* p)
{
    box_init(&p->box);
    members_box(&p->box, p->count, p->members);
    Point3d dir = {p->dir[0], p->dir[1], p->dir[2]};
    box_extrude(&p->box, dir, p->depth[2] - p->depth[0]);
}

// Derives the area and the orientation bits. PRF_CLOSED and PRF_ORIENT_ASKED are inputs and
// survive the mask; the derived bits are cleared first so that a repeated call can't keep a stale
// one.
void profile_orientation(ProfileRec* p)
{
    double area = 0.0;
    int ccw = db_Profile_Area_Rec(p, &area);
    p->area = area;
    p->flags &= PRF_CLOSED | PRF_ORIENT_ASKED;
    if (ccw) p->flags |= PRF_CCW;
    bool asked = (p->flags & PRF_ORIENT_ASKED) != 0;
    // The match bit means that the asked and the found orientation agree: both counter-clockwise
    // or both not. An open profile doesn't get it.
    if ((p->flags & PRF_CLOSED) && asked == ((p->flags & PRF_CCW) != 0)) p->flags |= PRF_ORIENT_MATCH;
}

// Record access of the list types for the shared member operations.
template <typename Rec>
Rec* list_rec(int16_t type, int32_t row)
{
    return static_cast<Rec*>(db_row(type, row));
}

// Inserts an item before pos (0 to count) into an owned list; false when
// the position is beyond the count, the list is full or memory runs out.
template <typename Item>
bool list_insert(Item** list, uint16_t* count, uint16_t pos, const Item& item, const char* tag)
{
    // pos == count is allowed and appends. A count of UINT16_MAX is refused because the increment
    // below would wrap it to 0.
    if (pos > *count || *count == UINT16_MAX) return false;
    // The list pointer and the count change only once the allocation has succeeded, so the caller
    // can go on using the record after a failure.
    void* grown = s_lib_realloc(*list, *count + 1u, sizeof(Item), tag);
    if (!grown) return false;
    *list = static_cast<Item*>(grown);
    // The ranges overlap, hence memmove. With count 3 and pos 1, two items move from index 1 to
    // index 2.
    std::memmove(*list + pos + 1, *list + pos, (*count - pos) * sizeof(Item));
    (*list)[pos] = item;
    *count += 1;
    return true;
}

// Removes the member at pos and rebuilds the box from the others.
bool list_remove(ElementRef* list, uint16_t* count, uint16_t pos, FloatBox* box)
{
    if (!list || *count == 0 || pos >= *count) return false;
    box_init(box);
    uint16_t j = 0;
    // A box can't be shrunk by one member, so it is built anew from those that stay. The list
    // closes up in place, as j never passes k: taking index 1 out of three members writes the
    // third to index 1 and leaves count 2. The block keeps its size.
    for (uint16_t k = 0; k < *count; ++k) {
        if (k == pos) continue;
        list[j++] = list[k];
        db_Element_Box(box, list[k].type, list[k].row);
    }
    *count = j;
    return true;
}

// A member's first point joins only an empty chain: otherwise it repeats
// the previous member's last point.
// The member operations shared by the list types: insert before pos (the
// box grows by the new member) and remove at pos (the box is rebuilt).
template <typename Rec, typename Item>
int32_t member_insert(int16_t type, int32_t row, uint16_t pos, const Item& item, int16_t box_type,
                      int32_t box_row, Item* Rec::*list, uint16_t Rec::*count, const char* tag)
{
    // Member pointers let one body serve records whose arrays differ. The item and the box's type
    // and row are separate arguments because a family stores bare row numbers.
    Rec* r = list_rec<Rec>(type, row);
    if (!r || !list_insert(&(r->*list), &(r->*count), pos, item, tag)) return -1;
    // Growing is enough, as an insert can't make the box smaller. A profile's area and flags are
    // not touched here; db_Update_Profile recomputes them.
    db_Element_Box(&r->box, box_type, box_row);
    return pos;
}

// Turns an append into an insert at the current count. A full list is then refused by list_insert.
template <typename Rec>
int32_t member_append(int16_t type, int32_t row, uint16_t Rec::*count,
                      int32_t (*insert)(int32_t, uint16_t, int16_t, int32_t), int16_t mtype,
                      int32_t mrow)
{
    Rec* r = list_rec<Rec>(type, row);
    return r ? insert(row, r->*count, mtype, mrow) : -1;
}

// Needs a record with an ElementRef array called members, so families, which keep rows, can't use
// it. A failed removal returns -1 and changes nothing.
template <typename Rec>
int32_t member_remove(int16_t type, int32_t row, uint16_t pos)
{
    Rec* r = list_rec<Rec>(type, row);
    if (!r || !list_remove(r->members, &r->count, pos, &r->box)) return -1;
    return pos;
}

// With members_first set, the point is dropped unless pts is still empty. The join is assumed, not
// compared, so members must be stored in chain order.
void push_point(std::vector<Point3d>& pts, const Point3d& p, bool members_first)
{
    if (!members_first || pts.empty()) pts.push_back(p);
}

}  // namespace

// ------------------------------------------------------------ profiles

void plane_matrix(const Point3d* n, double* m3)
{
    // The rows are the plane's x axis, y axis and normal, so the matrix takes a point into a frame
    // with the normal as z. n is copied as given and must have unit length. For n = (1, 0, 0) the
    // x axis is z cross n = (0, 1, 0) and the y axis is n cross x = (0, 0, 1).
    if (n->x * n->x + n->y * n->y >= PLANE_VERTICAL) {
        Point3d z = {0, 0, 1}, u, v;
        vec3_cross(&u, &z, n);
        vec3_set_length(&u, 1.0);
        vec3_cross(&v, n, &u);
        double r[9] = {u.x, u.y, u.z, v.x, v.y, v.z, n->x, n->y, n->z};
        mat3_copy(m3, r);
    } else if (n->z > 0.0) {
        // Near the vertical, z cross n is almost zero and gives no usable axis, so fixed axes are
        // used.
        mat3_identity(m3);
    } else {
        // A half turn about x: y flips together with z, which keeps the frame right-handed.
        // Flipping z alone would mirror the outline and swap its orientation.
        double r[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
        mat3_copy(m3, r);
    }
}

namespace {

// The points a member contributes to the area sum, in the plane frame:
// segment ends, polyline points or the polyline of a curve spline.
bool member_chain(const ElementRef& m, const double* pm, std::vector<Point3d>& pts)
{
    pts.clear();
    const void* rec = db_row(m.type, m.row);
    if (!rec) return false;
    if (m.type == DB_SEGMENT) {
        const SegmentRec* s = static_cast<const SegmentRec*>(rec);
        pts.push_back({s->sx, s->sy, s->sz});
        pts.push_back({s->ex, s->ey, s->ez});
    } else if (m.type == DB_POLYLINE) {
        const PolylineRec* pl = static_cast<const PolylineRec*>(rec);
        for (int32_t k = 0; k < pl->count; ++k) {
            const Point3d* p = static_cast<const Point3d*>(db_row(DB_POINT_POLYLINE, pl->first_point + k));
            if (p) pts.push_back(*p);
        }
    } else if (m.type == DB_C_SPLINE && db_hook_curve_polyline) {
        // Without the hook a curve spline takes the last branch and contributes nothing. The array
        // the hook hands over is freed here after copying.
        Point3d* arr = nullptr;
        int n = db_hook_curve_polyline(m.row, PRF_CURVE_CHORD, &arr);
        for (int k = 0; k < n && arr; ++k) pts.push_back(arr[k]);
        s_lib_free(arr, "pt_spline");
    } else {
        return false;
    }
    for (Point3d& p : pts) mat3_transform(&p, pm, &p);
    return true;
}

// A flattened arc in the plane frame: centre, ends, signed radius.
bool member_arc(const ElementRef& m, const double* pm, Point3d* c, Point3d* s, Point3d* e,
                double* r)
{
    if (m.type != DB_ARC) return false;
    const ArcRec* rec = static_cast<const ArcRec*>(db_row(m.type, m.row));
    if (!rec) return false;
    // Flattening fills a local copy, so the stored arc stays as it is.
    ArcRec a;
    arc_flatten(rec, &a);
    *c = {a.cx, a.cy, a.cz};
    *s = {a.sx, a.sy, a.sz};
    *e = {a.ex, a.ey, a.ez};
    mat3_transform(c, pm, c);
    mat3_transform(s, pm, s);
    mat3_transform(e, pm, e);
    *r = a.radius;
    return true;
}

}  // namespace

// Shoelace sum of the trapezoids between each edge and the lowest line,
// with exact circle strips for arcs.
int db_Profile_Area_Rec(const ProfileRec* p, double* area)
{
    *area = 0.0;
    // An open profile gives area 0 and result 0. For a closed one the result is 1 for
    // counter-clockwise, seen with dir towards the viewer, and 0 for clockwise or a zero sum; a
    // lone member that is no readable arc gives -1 and area 0.
    if (!(p->flags & PRF_CLOSED)) return 0;
    double pm[9];
    Point3d n = {p->dir[0], p->dir[1], p->dir[2]};
    plane_matrix(&n, pm);
    // A lone arc in a closed profile is taken as a full circle. Its area comes from the radius and
    // its direction from the radius's sign: 2 and -2 both give 12.566, with results 1 and 0.
    if (p->count == 1 && p->members) {
        const ArcRec* a = static_cast<const ArcRec*>(db_row(p->members[0].type, p->members[0].row));
        if (p->members[0].type == DB_ARC && a) {
            *area = VM_PI * a->radius * a->radius;
            return a->radius > 0.0 ? 1 : 0;
        }
        return -1;
    }
    std::vector<Point3d> pts;
    bool any = false;
    double ymin = 0.0;
    // The first value replaces the starting 0 whatever its size; otherwise an outline wholly above
    // y = 0 would keep 0 as its lowest line.
    auto low = [&](double y) {
        if (!any || y < ymin) ymin = y;
        any = true;
    };
    // The first pass finds the lowest y. An arc counts with the bottom of its full circle, which
    // may lie below the arc itself but not above it.
    for (uint16_t k = 0; k < p->count && p->members; ++k) {
        Point3d c, s, e;
        double r;
        if (member_arc(p->members[k], pm, &c, &s, &e, &r)) {
            low(c.y - std::fabs(r));
        } else if (member_chain(p->members[k], pm, pts)) {
            for (const Point3d& q : pts) low(q.y);
        }
    }
    double sum = 0.0;
    // The second pass adds the signed area between each usable member and the lowest line: running
    // right adds, running left subtracts. For the square (0,0), (1,0), (1,1), (0,1), ymin is 0,
    // the bottom and upright edges give 0 and the top gives (1 + 1) * (0 - 1) / 2 = -1.
    for (uint16_t k = 0; k < p->count && p->members; ++k) {
        Point3d c, s, e;
        double r;
        if (member_arc(p->members[k], pm, &c, &s, &e, &r)) {
            sum += arc_area_to_line(c.x, c.y, r, s.x, s.y, e.x, e.y, ymin);
        } else if (member_chain(p->members[k], pm, pts)) {
            for (size_t i = 1; i < pts.size(); ++i)
                sum += (pts[i - 1].y + pts[i].y - 2.0 * ymin) * (pts[i].x - pts[i - 1].x) / 2.0;
        }
    }
    // A negative sum means that the upper side runs right to left, which is counter-clockwise; the
    // square above gives area 1 and result 1.
    if (sum < 0.0) {
        *area = -sum;
        return 1;
    }
    *area = sum;
    return 0;
}

// A missing profile gives the same area 0 and result 0 as an open one, so the result alone doesn't
// tell them apart.
int db_Profile_Area(int32_t profile, double* area)
{
    const ProfileRec* p = list_rec<ProfileRec>(DB_PROFILE, profile);
    if (!p) {
        *area = 0.0;
        return 0;
    }
    return db_Profile_Area_Rec(p, area);
}

// Creates a pending profile with its own copy of the members. The three number arrays are optional
// and count as zeros when null. A negative result means that no profile was made.
int32_t db_Create_Profile_Tmp(uint8_t kind, uint16_t count, const ElementRef* members,
                              const double* depths3, const double* values3,
                              const double* refs6, int closed, int orient,
                              const ElementHeader* h)
{
    ProfileRec r{};
    bool failed;
    r.members = copy_items(count, members, "db_Create_Profile_Tmp", &failed);
    if (failed) return -1;
    r.kind = kind;
    r.count = count;
    for (int k = 0; k < 3; ++k) r.depth[k] = depths3 ? depths3[k] : 0.0;
    for (int k = 0; k < 3; ++k) r.values[k] = values3 ? values3[k] : 0.0;
    for (int k = 0; k < 6; ++k) r.refs[k] = refs6 ? refs6[k] : 0.0;
    r.dir[0] = 0.0;
    r.dir[1] = 0.0;
    r.dir[2] = 1.0;
    r.flags = (closed ? PRF_CLOSED : 0u) | (orient ? PRF_ORIENT_ASKED : 0u);
    // Both calls read the fields filled above, so they come last; without PRF_CLOSED in place the
    // orientation step would report no area.
    profile_box(&r);
    profile_orientation(&r);
    int32_t row = db_create_with_header(DB_PROFILE, &r, h);
    // The record did not reach the table, so nothing else owns the member copy.
    if (row < 0) s_lib_free(r.members, "db_Create_Profile_Tmp");
    return row;
}

// Creates a profile and confirms it by raising both counters. This relies on the new row being the
// first pending one: with 5 confirmed rows and none pending, the profile lands in row 5, confirmed
// becomes 6 and 5 is returned.
int32_t db_Create_Profile(uint8_t kind, uint16_t count, const ElementRef* members,
                          const double* depths3, const double* values3, const double* refs6,
                          int closed, int orient, const ElementHeader* h)
{
    char line[64];
    std::snprintf(line, sizeof line, "db_Create_Profile %ld", static_cast<long>(db_types[DB_PROFILE].confirmed));
    trace_line(line);
    int32_t row = db_Create_Profile_Tmp(kind, count, members, depths3, values3, refs6, closed, orient, h);
    if (row < 0) return -1;
    int32_t before = db_types[DB_PROFILE].confirmed++;
    db_types[DB_HEADER].confirmed++;
    return before;
}

// Refreshes the box, area and flags of src first, so that the copy in dst carries current values.
// With dst == src it is a recomputation in place, useful after members were inserted or removed.
int32_t db_Update_Profile(int32_t dst, int32_t src)
{
    ProfileRec* s = list_rec<ProfileRec>(DB_PROFILE, src);
    if (!s || !list_rec<ProfileRec>(DB_PROFILE, dst)) return -1;
    profile_box(s);
    profile_orientation(s);
    if (dst != src &&
        !db_copy_list_to_row(DB_PROFILE, dst, s, &ProfileRec::members, &ProfileRec::count, "db_Update_Profile"))
        return -1;
    return dst;
}

int32_t db_Profile_Insert_Element(int32_t profile, uint16_t pos, int16_t type, int32_t row)
{
    return member_insert(DB_PROFILE, profile, pos, ElementRef{type, row}, type, row,
                         &ProfileRec::members, &ProfileRec::count, "db_Profile_Insert_Element");
}

int32_t db_Profile_Append_Element(int32_t profile, int16_t type, int32_t row)
{
    return member_append(DB_PROFILE, profile, &ProfileRec::count, db_Profile_Insert_Element, type, row);
}

int32_t db_Profile_Remove_Element(int32_t profile, uint16_t pos)
{
    return member_remove<ProfileRec>(DB_PROFILE, profile, pos);
}

// Reports the first match; later duplicates go unmentioned. Without a match pos is -1 and the
// result 0.
int db_Profile_Find_Element(int16_t type, int32_t row, int32_t profile, int32_t* pos)
{
    *pos = -1;
    const ProfileRec* p = list_rec<ProfileRec>(DB_PROFILE, profile);
    if (!p || !p->members) return 0;
    for (uint16_t k = 0; k < p->count; ++k) {
        if (p->members[k].type == type && p->members[k].row == row) {
            *pos = k;
            return 1;
        }
    }
    return 0;
}

// Searches the confirmed rows in order, so the lowest matching row wins. A kind of 0 or below
// matches profiles of any kind.
int32_t db_Find_Profile(int kind, const char* name)
{
    if (!db_type_open(DB_PROFILE) || !name) return -1;
    for (int32_t r = 0; r < db_types[DB_PROFILE].confirmed; ++r) {
        const ProfileRec* p = list_rec<ProfileRec>(DB_PROFILE, r);
        const ElementHeader* h = db_Get_Header(DB_PROFILE, r);
        if (!p || !h || hdr_state(h) != 1 || (h->flags & HDR_DEPENDENT)) continue;
        if (kind > 0 && p->kind != kind) continue;
        if (std::strncmp(h->name, name, DB_NAME_SIZE) == 0) return r;
    }
    return -1;
}

// Signed length of a transformed depth point along the transformed
// direction: sqrt(|p|^2 - |n x p|^2) with the sign of n . p.
int db_Profile_Depths(int32_t profile, double* d1, double* d2, double* d3)
{
    const ProfileRec* p = list_rec<ProfileRec>(DB_PROFILE, profile);
    const ElementHeader* h = db_Get_Header(DB_PROFILE, profile);
    if (!p) return 0;
    double* out[3] = {d1, d2, d3};
    // The stored depths are the answer when the profile belongs to the current model or its model
    // has no record; otherwise the loop below replaces them.
    for (int k = 0; k < 3; ++k) *out[k] = p->depth[k];
    int32_t model = h ? h->model : -1;
    const ModelRec* pm = static_cast<const ModelRec*>(db_row(DB_MODEL, model));
    if (model == db_current_model || !pm) return 1;
    double m[16];
    const ModelRec* cm = static_cast<const ModelRec*>(db_row(DB_MODEL, db_current_model));
    // From the profile's model to the global frame, then into the current model. Without a current
    // model the result stays in the global frame.
    if (cm) mat4_mul(m, cm->inverse, pm->global);
    else mat4_copy(m, pm->global);
    Point3d dir = {p->dir[0], p->dir[1], p->dir[2]}, n;
    mat4_rotate_vector(&n, m, &dir);
    // The formula below holds for a unit vector only, and the matrix may contain scaling.
    vec3_set_length(&n, 1.0);
    for (int k = 0; k < 3; ++k) {
        Point3d q = dir, t, c;
        vec3_scale(&q, p->depth[k]);
        mat4_transform_point(&t, m, &q);
        vec3_cross(&c, &n, &t);
        // For unit n this is the square of n . t. With n = (0, 0, 1) and t = (3, 0, 4) it is 25 -
        // 9 = 16, so the depth is 4. Rounding can push it slightly below 0, which must not reach
        // the root.
        double along2 = vec3_dot(&t, &t) - vec3_dot(&c, &c);
        double along = along2 > 0.0 ? std::sqrt(along2) : 0.0;
        *out[k] = vec3_dot(&n, &t) < 0.0 ? -along : along;
    }
    return 1;
}

// A missing row or an unhandled type leaves start and end as they were, so the caller has to
// preset them or know the type.
void db_Member_End_Points(int16_t type, int32_t row, Point3d* start, Point3d* end)
{
    const void* rec = db_row(type, row);
    if (!rec) return;
    if (type == DB_SEGMENT) {
        const SegmentRec* s = static_cast<const SegmentRec*>(rec);
        *start = {s->sx, s->sy, s->sz};
        *end = {s->ex, s->ey, s->ez};
    } else if (type == DB_ARC) {
        const ArcRec* a = static_cast<const ArcRec*>(rec);
        *start = {a->sx, a->sy, a->sz};
        *end = {a->ex, a->ey, a->ez};
    } else if (type == DB_C_SPLINE) {
        if (db_hook_curve_end_points) db_hook_curve_end_points(row, start, end);
    } else if (type == DB_POLYLINE) {
        const PolylineRec* pl = static_cast<const PolylineRec*>(rec);
        const Point3d* a = static_cast<const Point3d*>(db_row(DB_POINT_POLYLINE, pl->first_point));
        const Point3d* b =
            static_cast<const Point3d*>(db_row(DB_POINT_POLYLINE, pl->first_point + pl->count - 1));
        if (a && b) {
            *start = *a;
            *end = *b;
        }
    }
}

// Chains the members into one new block, which the caller frees with s_lib_free. A join is stored
// once: a closed triangle of three segments gives 2 + 1 + 1 = 4 points, the last equal to the
// first. Returns the number of points, or 0 with a null out when there are none or memory runs
// out.
int ProfileToPolyline(const ProfileRec* p, double arc_tol, double curve_tol, Point3d** out)
{
    *out = nullptr;
    std::vector<Point3d> pts;
    for (uint16_t k = 0; k < p->count && p->members; ++k) {
        const ElementRef& m = p->members[k];
        const void* rec = db_row(m.type, m.row);
        if (!rec) continue;
        if (m.type == DB_SEGMENT) {
            const SegmentRec* s = static_cast<const SegmentRec*>(rec);
            push_point(pts, {s->sx, s->sy, s->sz}, true);
            pts.push_back({s->ex, s->ey, s->ez});
        } else if (m.type == DB_ARC) {
            const ArcRec* a = static_cast<const ArcRec*>(rec);
            Point3d c = {a->cx, a->cy, a->cz};
            Point3d* arr = nullptr;
            int n = arc3d_to_polyline(&c, a->start, a->end, a->radius, a->orient, arc_tol, &arr);
            for (int i = 0; i < n && arr; ++i) push_point(pts, arr[i], i == 0);
            // Arc points go back through l_lib_free and spline points through s_lib_free; keep
            // each release with its source.
            l_lib_free(arr, "ProfileToPolyline");
        } else if (m.type == DB_C_SPLINE && db_hook_curve_polyline) {
            Point3d* arr = nullptr;
            int n = db_hook_curve_polyline(m.row, curve_tol, &arr);
            for (int i = 0; i < n && arr; ++i) push_point(pts, arr[i], i == 0);
            s_lib_free(arr, "pt_spline");
        } else if (m.type == DB_POLYLINE) {
            const PolylineRec* pl = static_cast<const PolylineRec*>(rec);
            for (int32_t i = 0; i < pl->count; ++i) {
                const Point3d* q = static_cast<const Point3d*>(db_row(DB_POINT_POLYLINE, pl->first_point + i));
                if (q) push_point(pts, *q, i == 0);
            }
        }
    }
    if (pts.empty()) return 0;
    Point3d* arr = static_cast<Point3d*>(
        s_lib_alloc(static_cast<uint32_t>(pts.size()), sizeof(Point3d), "ProfileToPolyline"));
    if (!arr) return 0;
    std::memcpy(arr, pts.data(), pts.size() * sizeof(Point3d));
    *out = arr;
    return static_cast<int>(pts.size());
}

// ------------------------------------------------------------ sets

int32_t db_Create_Set_Tmp(uint8_t kind, uint16_t count, const ElementRef* members,
                          const double* values9, const ElementHeader* h)
{
    SetRec r{};
    bool failed;
    r.members = copy_items(count, members, "db_Create_Set_Tmp", &failed);
    if (failed) return -1;
    r.kind = kind;
    r.count = count;
    for (int k = 0; k < 9; ++k) r.values[k] = values9 ? values9[k] : 0.0;
    r.removals = 0;
    box_init(&r.box);
    members_box(&r.box, count, r.members);
    int32_t row = db_create_with_header(DB_SET, &r, h);
    if (row < 0) s_lib_free(r.members, "db_Create_Set_Tmp");
    return row;
}

// Raises the counters of the type and of the headers together, since an element and its header are
// made as a pair. A failed creation leaves both alone. The number returned is the new row,
// provided that nothing else of the type was pending.
static int32_t confirm_list(const char* name, int16_t type, int32_t before_confirmed, int32_t row)
{
    (void)name;
    if (row < 0) return -1;
    db_types[type].confirmed++;
    db_types[DB_HEADER].confirmed++;
    return before_confirmed;
}

static void trace_list(const char* name, int16_t type)
{
    char line[64];
    std::snprintf(line, sizeof line, "%s %ld", name, static_cast<long>(db_types[type].confirmed));
    trace_line(line);
}

int32_t db_Create_Set(uint8_t kind, uint16_t count, const ElementRef* members,
                      const double* values9, const ElementHeader* h)
{
    trace_list("db_Create_Set", DB_SET);
    int32_t before = db_types[DB_SET].confirmed;
    return confirm_list("db_Create_Set", DB_SET, before, db_Create_Set_Tmp(kind, count, members, values9, h));
}

// As with profiles, src is refreshed before it is copied, and dst == src means a refresh in place.
int32_t db_Update_Set(int32_t dst, int32_t src)
{
    SetRec* s = list_rec<SetRec>(DB_SET, src);
    if (!s || !list_rec<SetRec>(DB_SET, dst)) return -1;
    box_init(&s->box);
    members_box(&s->box, s->count, s->members);
    if (dst != src && !db_copy_list_to_row(DB_SET, dst, s, &SetRec::members, &SetRec::count, "db_Update_Set"))
        return -1;
    return dst;
}

int32_t db_Set_Insert_Element(int32_t set, uint16_t pos, int16_t type, int32_t row)
{
    return member_insert(DB_SET, set, pos, ElementRef{type, row}, type, row, &SetRec::members,
                         &SetRec::count, "db_Set_Insert_Element");
}

int32_t db_Set_Append_Element(int32_t set, int16_t type, int32_t row)
{
    return member_append(DB_SET, set, &SetRec::count, db_Set_Insert_Element, type, row);
}

int32_t db_Set_Remove_Element(int32_t set, uint16_t pos)
{
    int32_t r = member_remove<SetRec>(DB_SET, set, pos);
    // Counts successful removals only. The lookup needs no null test because member_remove has
    // just found the same row.
    if (r >= 0) list_rec<SetRec>(DB_SET, set)->removals += 1;
    return r;
}

// ------------------------------------------------------------ families

int32_t db_Create_Family_Tmp(int16_t member_type, uint16_t count, const int32_t* rows,
                             const ElementHeader* h)
{
    FamilyRec r{};
    bool failed;
    r.rows = copy_items(count, rows, "db_Create_Family_Tmp", &failed);
    if (failed) return -1;
    r.member_type = member_type;
    r.count = count;
    box_init(&r.box);
    // members_box expects type and row pairs, while a family keeps one type for its whole list of
    // rows.
    for (uint16_t k = 0; k < count; ++k) db_Element_Box(&r.box, member_type, r.rows[k]);
    int32_t row = db_create_with_header(DB_FAMILY, &r, h);
    if (row < 0) s_lib_free(r.rows, "db_Create_Family_Tmp");
    return row;
}

int32_t db_Create_Family(int16_t member_type, uint16_t count, const int32_t* rows,
                         const ElementHeader* h)
{
    trace_list("db_Create_Family", DB_FAMILY);
    int32_t before = db_types[DB_FAMILY].confirmed;
    return confirm_list("db_Create_Family", DB_FAMILY, before,
                        db_Create_Family_Tmp(member_type, count, rows, h));
}

// The list stores the row alone; type serves the box. It has to equal the family's member_type, or
// the stored row would later be read as a different element.
int32_t db_Family_Insert_Element(int32_t family, uint16_t pos, int16_t type, int32_t row)
{
    return member_insert(DB_FAMILY, family, pos, row, type, row, &FamilyRec::rows, &FamilyRec::count,
                         "db_Family_Insert_Element");
}

int32_t db_Family_Append_Element(int32_t family, int16_t type, int32_t row)
{
    return member_append(DB_FAMILY, family, &FamilyRec::count, db_Family_Insert_Element, type, row);
}

// ------------------------------------------------------------ groups

int32_t db_Create_Group_Tmp(uint16_t count, const ElementRef* members, const ElementHeader* h)
{
    GroupRec r{};
    bool failed;
    r.members = copy_items(count, members, "db_Create_Group_Tmp", &failed);
    if (failed) return -1;
    r.count = count;
    box_init(&r.box);
    members_box(&r.box, count, r.members);
    int32_t row = db_create_with_header(DB_GROUP, &r, h);
    if (row < 0) s_lib_free(r.members, "db_Create_Group_Tmp");
    return row;
}

int32_t db_Create_Group(uint16_t count, const ElementRef* members, const ElementHeader* h)
{
    trace_list("db_Create_Group", DB_GROUP);
    int32_t before = db_types[DB_GROUP].confirmed;
    return confirm_list("db_Create_Group", DB_GROUP, before, db_Create_Group_Tmp(count, members, h));
}

int32_t db_Group_Insert_Element(int32_t group, uint16_t pos, int16_t type, int32_t row)
{
    return member_insert(DB_GROUP, group, pos, ElementRef{type, row}, type, row, &GroupRec::members,
                         &GroupRec::count, "db_Group_Insert_Element");
}

int32_t db_Group_Append_Element(int32_t group, int16_t type, int32_t row)
{
    return member_append(DB_GROUP, group, &GroupRec::count, db_Group_Insert_Element, type, row);
}

int32_t db_Group_Remove_Element(int32_t group, uint16_t pos)
{
    return member_remove<GroupRec>(DB_GROUP, group, pos);
}

// Returns the first position. A group can hold an element more than once, so a caller that wants
// it gone repeats the search until DB_NOT_FOUND.
uint16_t db_Group_Find_Element(int32_t group, int16_t type, int32_t row)
{
    const GroupRec* g = list_rec<GroupRec>(DB_GROUP, group);
    if (!g || !g->members || g->count == 0) return DB_NOT_FOUND;
    for (uint16_t k = 0; k < g->count; ++k)
        if (g->members[k].type == type && g->members[k].row == row) return k;
    return DB_NOT_FOUND;
}

// ------------------------------------------------------------ volumes

namespace {

// Indices into a volume's params; note that D comes after F.
enum VolumeParam { VP_A = 4, VP_B = 5, VP_C = 6, VP_E = 7, VP_F = 8, VP_D = 9 };

void local_box(FloatBox* box, double x0, double x1, double y0, double y1, double z0, double z1)
{
    box_add_xyz(box, x0, y0, z0);
    box_add_xyz(box, x1, y1, z1);
}

}  // namespace

// Grows box by the extent of a volume without resetting it, so callers run box_init first. Kind 0
// takes its extent from the node chain or a profile; the other listed kinds span a box in the
// local frame, which is then placed. An unlisted kind adds nothing.
void db_volume_box(const VolumeRec* v, FloatBox* box)
{
    const double* q = v->params;
    double a = q[VP_A], b = q[VP_B], c = q[VP_C], e = q[VP_E], f = q[VP_F], d = q[VP_D];
    FloatBox lb;
    box_init(&lb);
    switch (v->kind) {
    case 0: {
        // -1 means that the shape is in the nodes; otherwise the same double holds a profile row.
        if (a == -1.0) {
            for (const VolumeNode* n = v->nodes; n; n = n->next) {
                for (int k = 0; k < n->count && n->points; ++k) {
                    // Node points are local. Each is placed as it is and again with the extrusion
                    // added, so both ends of the sweep count.
                    Point3d p = n->points[k], t;
                    mat4_transform_point(&t, v->placement, &p);
                    box_add_point(box, &t);
                    vec3_add(&p, &n->extrusion);
                    mat4_transform_point(&t, v->placement, &p);
                    box_add_point(box, &t);
                }
            }
        } else {
            const ProfileRec* p = static_cast<const ProfileRec*>(db_row(DB_PROFILE, static_cast<int32_t>(a)));
            if (!p) return;
            // A copy keeps the profile's stored box from being stretched. It is merged without the
            // placement, because the outline isn't in the volume's frame; Build_Volume needs the
            // inverse placement to bring it there.
            FloatBox pb = p->box;
            Point3d dir = {p->dir[0], p->dir[1], p->dir[2]};
            box_extrude(&pb, dir, c - b);
            box_merge(box, &pb);
        }
        return;
    }
    // The kinds differ in where the local origin sits. With a = 4, b = 6 and c = 10, kind 1 spans
    // x -2 to 2, y -3 to 3 and z -10 to 0.
    case 1: local_box(&lb, -a / 2, a / 2, -b / 2, b / 2, -c, 0); break;
    case 2: local_box(&lb, -a / 2, a / 2, -a / 2, a / 2, -b, 0); break;
    case 3: local_box(&lb, -c / 2, c / 2, -a / 2, a / 2, 0, b); break;
    case 4: local_box(&lb, 0, a, 0, a, 0, a); break;
    case 5: {
        // R is the radius of the circle on which a chord of length d spans e degrees: d = 10 and e
        // = 60 give 5 / 0.5 = 10. With f = 1 and b = 4, y then runs from 9 to 13. A zero sine
        // would divide by zero, so R is 0 then.
        double s = std::sin(deg_to_rad(e) / 2.0);
        double R = s != 0.0 ? (d / 2.0) / s : 0.0;
        local_box(&lb, -a / 2, a / 2, R - f, R + b - f, 0, c);
        break;
    }
    case 8: local_box(&lb, 0, b, -c / 2, c / 2, 0, a); break;
    case 9:
    case 10: local_box(&lb, 0, b, -a / 2, a / 2, 0, c); break;
    default: return;
    }
    FloatBox tb;
    // The box is transformed, not the body, so for a rotated volume the result can be larger than
    // the body.
    box_transform(&tb, v->placement, &lb);
    box_merge(box, &tb);
}

// A null placement means the identity and null params mean zeros; otherwise params must have the
// full length of the record's array. The node chain starts empty, so a kind 0 volume with -1 in
// VP_A has an empty box at first.
int32_t db_Create_Volume_Tmp(uint8_t kind, const double* placement, const double* params,
                             const ElementHeader* h)
{
    if (!db_type_open(DB_VOLUME)) return -1;
    VolumeRec r{};
    r.kind = kind;
    if (placement) mat4_copy(r.placement, placement);
    else mat4_identity(r.placement);
    if (params) std::memcpy(r.params, params, sizeof r.params);
    box_init(&r.box);
    db_volume_box(&r, &r.box);
    return db_create_with_header(DB_VOLUME, &r, h);
}

int32_t db_Create_Volume(uint8_t kind, const double* placement, const double* params,
                         const ElementHeader* h)
{
    trace_list("db_Create_Volume", DB_VOLUME);
    if (!db_type_open(DB_VOLUME)) return -1;
    int32_t before = db_types[DB_VOLUME].confirmed;
    return confirm_list("db_Create_Volume", DB_VOLUME, before,
                        db_Create_Volume_Tmp(kind, placement, params, h));
}

// next is read before the node is freed, as the node is out of reach afterwards.
void db_Free_Volume_Elems(VolumeNode* chain)
{
    while (chain) {
        VolumeNode* next = chain->next;
        s_lib_free(chain->points, "points of volumes");
        s_lib_free(chain, "volume elem");
        chain = next;
    }
}

// Deep copy in the same order, with separate point blocks. On failure the partial copy is freed,
// out is null and the result is -1.
int db_Copy_Volume_Elems(const VolumeNode* chain, VolumeNode** out)
{
    *out = nullptr;
    // tail is where the next node's address goes: out at first, then the next field of the last
    // copy, so the head needs no special case.
    VolumeNode** tail = out;
    for (; chain; chain = chain->next) {
        VolumeNode* n = static_cast<VolumeNode*>(s_lib_alloc(1, sizeof(VolumeNode), "Copy Volume"));
        if (!n) {
            db_Free_Volume_Elems(*out);
            *out = nullptr;
            return -1;
        }
        *n = *chain;
        // The struct copy took over the source's pointers. They are cleared before the node is
        // linked, or freeing a half-built copy would release the source's points.
        n->next = nullptr;
        n->points = nullptr;
        *tail = n;
        tail = &n->next;
        if (chain->count > 0 && chain->points) {
            n->points = static_cast<Point3d*>(
                s_lib_alloc(static_cast<uint32_t>(chain->count), sizeof(Point3d), "Copy Pts"));
            if (!n->points) {
                db_Free_Volume_Elems(*out);
                *out = nullptr;
                return -1;
            }
            std::memcpy(n->points, chain->points, chain->count * sizeof(Point3d));
        } else {
            n->count = 0;
        }
    }
    return 0;
}

int32_t db_Update_Volume(int32_t dst, int32_t src)
{
    VolumeRec* s = static_cast<VolumeRec*>(db_row(DB_VOLUME, src));
    VolumeRec* d = static_cast<VolumeRec*>(db_row(DB_VOLUME, dst));
    if (!s || !d) return -1;
    box_init(&s->box);
    db_volume_box(s, &s->box);
    if (dst == src) return dst;
    VolumeNode* copy = nullptr;
    // The copy is made before dst gives up its own nodes, so running out of memory leaves dst
    // whole.
    if (db_Copy_Volume_Elems(s->nodes, &copy) != 0) return -1;
    db_Free_Volume_Elems(d->nodes);
    *d = *s;
    // The assignment left d->nodes on the source's chain; two records owning one chain would free
    // it twice.
    d->nodes = copy;
    return dst;
}

// Puts one node of geometry in front of the volume's chain. Kind 0 with a profile row uses that
// profile's polyline and sweep; other kinds leave the node to the hook. Without geometry the node
// is freed and the chain stays as it was.
int Build_Volume(VolumeRec* v)
{
    VolumeNode* n = static_cast<VolumeNode*>(s_lib_alloc(1, sizeof(VolumeNode), "Build_Volume"));
    if (!n) return 1;
    bool geometry = false;
    const ProfileRec* p = v->kind == 0 && v->params[VP_A] != -1.0
                              ? static_cast<const ProfileRec*>(db_row(DB_PROFILE, static_cast<int32_t>(v->params[VP_A])))
                              : nullptr;
    if (p) {
        Point3d* pts = nullptr;
        int count = ProfileToPolyline(p, VOL_ARC_TOL, VOL_CURVE_TOL, &pts);
        double inv[16];
        // The node's count is an int16_t, so an outline of more than 32767 points is not taken,
        // nor is one whose placement has no inverse.
        if (count > 0 && count <= INT16_MAX && mat4_inverse(inv, v->placement)) {
            // Into the volume's frame, since db_volume_box applies the placement to node points.
            for (int k = 0; k < count; ++k) mat4_transform_point(&pts[k], inv, &pts[k]);
            // The outline moves into a block of the volume's own tag.
            n->points = static_cast<Point3d*>(s_lib_alloc(static_cast<uint32_t>(count), sizeof(Point3d), "Build_Volume"));
            if (n->points) {
                std::memcpy(n->points, pts, count * sizeof(Point3d));
                n->count = static_cast<int16_t>(count);
                n->extrusion = {p->dir[0], p->dir[1], p->dir[2]};
                vec3_scale(&n->extrusion, p->depth[2] - p->depth[0]);
                geometry = true;
            }
        }
        s_lib_free(pts, "ProfileToPolyline");
    } else if (v->kind != 0) {
        geometry = db_hook_volume_geometry(v, n) != 0;
    }
    if (!geometry) {
        s_lib_free(n, "Build_Volume");
        return 1;
    }
    n->next = v->nodes;
    v->nodes = n;
    return 1;
}
