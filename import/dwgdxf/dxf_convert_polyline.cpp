// Polylines with their vertices (bulges tessellated, two-vertex arcs and
// circles recognised), polyface and polygon meshes as edges, and the
// four-corner entities SOLID, TRACE and 3DFACE.
#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

#include "geo_lib/GEO_CIR.h"
#include "import/dwgdxf/dxf_attr.h"
#include "import/dwgdxf/dxf_convert.h"
#include "import/dwgdxf/dxf_place.h"
#include "import/dwgdxf/dxf_start.h"
#include "import/dwgdxf/dxf_state.h"
#include "import/dwgdxf/dxf_stream.h"
#include "zarolib/GEOMETRY.h"
#include "zarolib/List.h"
#include "zarolib/matrix.h"
#include "zarolib/numeric.h"

namespace {

// POLYLINE flags (group 70).
constexpr int16_t kClosed = 1;
constexpr int16_t kSmoothed = 4;
constexpr int16_t kPolyline3D = 8;
constexpr int16_t kPolygonMesh = 16;
constexpr int16_t kMeshClosedN = 32;
constexpr int16_t kPolyfaceMesh = 64;
// VERTEX flags.
constexpr int16_t kSplineFrame = 16;
constexpr int16_t kMeshVertex = 64;
constexpr int16_t kFaceRecord = 128;

// Points of one polyline: the list's capacity and growth; a vertex is taken
// while the counter is below kVertexLimit, an arc piece's end while it is at
// most that (so at most 65533 vertices, 65534 points with arcs).
constexpr uint32_t kPointStep = 5000;
constexpr uint32_t kVertexLimit = 65534;
constexpr uint32_t kCornerStep = 10;
constexpr int kFaceCorners = 4;

V_POINT point3(const double p[3]) { return V_POINT{p[0], p[1], p[2]}; }

bool same_point(const V_POINT& a, const V_POINT& b) { return dist_PP(&a, &b) == 0.0; }

// ---- taking points

struct Taker {
    List<V_POINT>* points;
    uint32_t counter = 1;  // next position
    bool have_last = false;
    V_POINT last{0, 0, 0};

    // A point equal to the one just taken is not taken again: it replaces
    // it, so that a tessellation's last piece gives way to the exact vertex.
    // Past the limit a point is counted and dropped.
    void take(const V_POINT& p, bool within)
    {
        if (have_last && same_point(p, last)) {
            points->put(points->next_free() - 1, p);
            last = p;
            return;
        }
        if (within && points->put(counter, p)) {
            last = p;
            have_last = true;
        } else if (!within) {
            dxf.warnings[DXF_WARN_POLYLINE_POINTS] = 1;
        }
        ++counter;
    }
    void take_vertex(const V_POINT& p) { take(p, counter < kVertexLimit); }
    void take_piece(const V_POINT& p) { take(p, counter <= kVertexLimit); }
    uint32_t taken() const { return points->next_free() - 1; }
};

// The tessellation hands its pieces to a plain function.
Taker* g_taker = nullptr;
void take_piece_end(V_SUNION* piece, short)
{
    if (g_taker) g_taker->take_piece(piece->segm.end);
}

// ---- bulges

// The arc of the format's bulge from one point to the next (bulge: tangent
// of a quarter of the included angle, positive counter-clockwise about the
// normal): the circle through both ends and the arc's middle point, which
// lies a sagitta |bulge| x chord / 2 to the right of the chord when the arc
// runs counter-clockwise. False when the points leave no circle.
bool bulge_arc(V_POINT from, V_POINT to, double bulge, const V_VECTOR& normal, V_ARC* out)
{
    const double d = real_dist_PP(&from, &to);
    const double sagitta = std::fabs(bulge) * d * 0.5;
    if (bulge < 0.0) std::swap(from, to);
    V_VECTOR u;
    if (nvector_PP(&from, &to, &u) != 0) return false;
    V_POINT mid;
    project_point_on_vector(&from, &u, d / 2.0, &mid);
    V_VECTOR w;
    if (naXb(&u, &normal, &w) != 0) return false;
    V_POINT q;
    project_point_on_vector(&mid, &w, sagitta, &q);
    V_ELEMENT circle;
    short n = 0;
    if (cir_PPP(&from, &q, &to, &n, &circle) != CIR_OK || n != 1) return false;
    out->center = circle.circle.center;
    out->radius = circle.circle.radius;
    out->normal = circle.circle.normal;
    out->start = from;
    out->end = to;
    return std::isfinite(out->radius) && out->radius > 0.0;
}

// ---- the polyline being converted

struct Pline {
    AdEntHeader header;
    AdPolyline data;
    DXF_PLACING placing;
    bool flat;          // a 2-D polyline: its vertices lie at its elevation
    V_VECTOR normal;    // of its bulge arcs, placed
};

Pline pline_of_entity()
{
    Pline p;
    p.header = *dxf.ent_header;
    p.data = dxf.ent_data->pline;
    p.flat = (p.data.flags & (kPolyline3D | kPolygonMesh | kPolyfaceMesh)) == 0;
    p.placing = dxf_placing(p.header.extrusion, p.flat);
    p.normal = dxf_place_normal(p.placing.normal);
    return p;
}

// The vertex in the work buffers, placed.
V_POINT place_vertex(const Pline& p, const AdVertex& v)
{
    V_POINT q = point3(v.pt0);
    if (p.flat) q.z = p.data.elev[2];
    return dxf_place(p.placing, q);
}

// Reads the next entity of the current list: its type, AD_ENT_NONE when the
// list has none.
int16_t read_next()
{
    if (!dxf.list || !ad_next_entity(dxf.list, dxf.ent_header, dxf.ent_data)) return AD_ENT_NONE;
    return dxf.ent_header->enttype;
}

// The walk stopped on an entity of its own: it is the next one to convert.
void keep_for_stream(int16_t type)
{
    if (type != AD_ENT_NONE && type != AD_ENT_SEQEND) dxf.entity_waiting = true;
}

// ---- two-vertex shapes: an arc, or a circle of two half circles

int16_t two_vertex_shape(const Pline& p, V_ELEMENT* element)
{
    int16_t t = read_next();
    if (t != AD_ENT_VERTEX && t != AD_ENT_NONE) t = read_next();
    if (t != AD_ENT_VERTEX) return DXF_DONE;
    const AdVertex va = dxf.ent_data->vertex;
    if ((va.flags & kSplineFrame) || va.bulge == 0.0) return DXF_DONE;
    const V_POINT a = place_vertex(p, va);
    if (read_next() != AD_ENT_VERTEX) return DXF_DONE;
    const AdVertex vb = dxf.ent_data->vertex;
    if (vb.flags & kSplineFrame) return DXF_DONE;
    const V_POINT b = place_vertex(p, vb);
    const bool closed = (p.data.flags & kClosed) != 0;
    t = read_next();
    if (t == AD_ENT_SEQEND && !closed) {
        V_ARC arc;
        if (!bulge_arc(a, b, va.bulge, p.normal, &arc)) return DXF_DONE;
        element->arc = arc;
        return DXF_POLYLINE_ARC;
    }
    if (t == AD_ENT_VERTEX && !closed) {
        const V_POINT c = place_vertex(p, dxf.ent_data->vertex);
        if (!same_point(a, c)) return DXF_DONE;
        t = read_next();
    }
    if (t != AD_ENT_SEQEND) return DXF_DONE;
    if (toll_testp(va.bulge) != 1.0 || toll_testp(vb.bulge) != 1.0) return DXF_DONE;
    V_ARC first, second;
    if (!bulge_arc(a, b, va.bulge, p.normal, &first) || !bulge_arc(b, a, vb.bulge, p.normal, &second) ||
        !same_point(first.center, second.center))
        return DXF_DONE;
    element->circle = V_CIRCLE{first.center, first.radius, first.normal};
    return DXF_POLYLINE_CIRCLE;
}

// ---- the vertex walk

// Tessellates a bulge arc from `from` to `to` into the taker.
void tessellate(V_MATRIXSTACK* stack, bool* stack_ready, const V_POINT& from, const V_POINT& to, double bulge,
                const V_VECTOR& normal, Taker* taker)
{
    V_ARC arc;
    if (!bulge_arc(from, to, bulge, normal, &arc)) return;
    if (real_dist_PP(&arc.end, &from) < real_dist_PP(&arc.start, &from)) {
        arc.start = from;
        arc.end = to;
        arc.normal = V_VECTOR{-arc.normal.x, -arc.normal.y, -arc.normal.z};
    }
    if (!*stack_ready) {
        if (matst_init(stack) != MATST_OK) return;
        *stack_ready = true;
    }
    g_taker = taker;
    matst_transform_arc(stack, MATST_WORLD, &arc, take_piece_end);
    g_taker = nullptr;
}

int16_t walk_vertices(const Pline& p, V_ELEMENT* element)
{
    if (!ad_entity_by_handle(dxf.dwg, dxf.list, p.header.handle, dxf.ent_header, dxf.ent_data)) return DXF_POLYLINE_NOTHING;
    List<V_POINT> points(kPointStep);
    Taker taker;
    taker.points = &points;
    V_MATRIXSTACK stack;
    bool stack_ready = false;
    const bool closed = (p.data.flags & kClosed) != 0;
    bool have_first = false;
    V_POINT first{0, 0, 0};

    int16_t t = read_next();
    while (t == AD_ENT_VERTEX) {
        const AdVertex v = dxf.ent_data->vertex;
        if (v.flags & kSplineFrame) {
            t = read_next();
            continue;
        }
        const V_POINT at = place_vertex(p, v);
        if (!have_first) first = at, have_first = true;
        taker.take_vertex(at);
        if (toll_testp(v.bulge) == 0.0 || !std::isfinite(v.bulge)) {
            t = read_next();
            continue;
        }
        // A bulged segment ends at the next vertex, or closes on the first.
        t = read_next();
        V_POINT to;
        if (t == AD_ENT_VERTEX) {
            to = place_vertex(p, dxf.ent_data->vertex);
        } else if (closed) {
            to = first;
        } else {
            break;
        }
        tessellate(&stack, &stack_ready, at, to, v.bulge, p.normal, &taker);
    }
    keep_for_stream(t);
    if (stack_ready) matst_free(&stack);

    // A closed polyline does not end on its start again.
    while (closed && points.next_free() > 2) {
        V_POINT last;
        if (!points.get(points.next_free() - 1, last) || !same_point(last, first)) break;
        points.remove(points.next_free() - 1);
        points.compact();
    }
    if (points.next_free() <= 2) return DXF_POLYLINE_NOTHING;
    if (!element->polyline.create(&points, closed ? 1 : 0)) return DXF_POLYLINE_NOTHING;
    return DXF_DONE;
}

// ---- meshes

struct EdgeKey {
    size_t operator()(uint64_t k) const { return std::hash<uint64_t>()(k); }
};

struct Mesh {
    std::vector<V_POINT> vertices;
    std::unordered_set<uint64_t, EdgeKey> seen;

    // The edge between two vertices (1-based), once.
    void edge(uint32_t a, uint32_t b)
    {
        if (a == b || a < 1 || b < 1 || a > vertices.size() || b > vertices.size()) return;
        const uint64_t key = static_cast<uint64_t>(std::min(a, b)) << 32 | std::max(a, b);
        if (!seen.insert(key).second) return;
        const DXF_EDGE e{vertices[a - 1], vertices[b - 1]};
        VLST_put(&dxf.edges, dxf.edges.next_free, &e);
    }
};

struct Face {
    int16_t index[kFaceCorners];
};

// A face's edges: 0 ends the face, an index past the vertices is left out, a
// negative one starts an edge that is not seen.
void face_edges(Mesh* mesh, const Face& f)
{
    int32_t loop[kFaceCorners];
    int n = 0;
    for (int i = 0; i < kFaceCorners; ++i) {
        const int32_t v = f.index[i];
        if (v == 0) break;
        if (static_cast<uint32_t>(std::abs(v)) > mesh->vertices.size()) continue;
        loop[n++] = v;
    }
    if (n < 2) return;
    const int edges = n == 2 ? 1 : n;
    for (int k = 0; k < edges; ++k) {
        const int32_t a = loop[k], b = loop[(k + 1) % n];
        if (a > 0) mesh->edge(static_cast<uint32_t>(a), static_cast<uint32_t>(std::abs(b)));
    }
}

void start_mesh()
{
    VLST_rewind(&dxf.vertices);
    VLST_rewind(&dxf.edges);
    dxf.edge_cursor = 1;
}

// The mesh's vertex points in the vertex table (in the drawing's order), its
// faces as records; the table is empty again at the end.
void keep_vertex(Mesh* mesh, const V_POINT& p)
{
    mesh->vertices.push_back(p);
    DXF_VERTEX rec = {};
    rec.point = p;
    VLST_put(&dxf.vertices, dxf.vertices.next_free, &rec);
}

int16_t polyface_mesh(const Pline& p)
{
    start_mesh();
    Mesh mesh;
    std::vector<Face> faces;
    int16_t t = read_next();
    for (; t == AD_ENT_VERTEX; t = read_next()) {
        const AdVertex& v = dxf.ent_data->vertex;
        if ((v.flags & kFaceRecord) && !(v.flags & kMeshVertex)) {
            faces.push_back(Face{{v.face[0], v.face[1], v.face[2], v.face[3]}});
        } else {
            // Mesh points are in world coordinates.
            keep_vertex(&mesh, dxf_place(p.placing, v.pt0));
        }
    }
    keep_for_stream(t);
    for (const Face& f : faces) face_edges(&mesh, f);
    VLST_rewind(&dxf.vertices);
    return DXF_POLYLINE_MESH;
}

// A polygon mesh of m x n vertices (row by row): the edges of its grid, the
// rows and columns closed as its flags say.
int16_t polygon_mesh(const Pline& p)
{
    start_mesh();
    Mesh mesh;
    int16_t t = read_next();
    for (; t == AD_ENT_VERTEX; t = read_next()) {
        const AdVertex& v = dxf.ent_data->vertex;
        if (!(v.flags & kSplineFrame)) keep_vertex(&mesh, dxf_place(p.placing, v.pt0));
    }
    keep_for_stream(t);
    const uint64_t count = mesh.vertices.size();
    uint32_t m = static_cast<uint32_t>(std::max<int16_t>(p.data.meshm, 1));
    uint32_t n = static_cast<uint32_t>(std::max<int16_t>(p.data.meshn, 1));
    // A smoothed mesh keeps its surface points at the density's size.
    if ((p.data.flags & kSmoothed) && p.data.densitym > 0 && p.data.densityn > 0 &&
        static_cast<uint64_t>(p.data.densitym) * static_cast<uint64_t>(p.data.densityn) == count) {
        m = static_cast<uint32_t>(p.data.densitym);
        n = static_cast<uint32_t>(p.data.densityn);
    }
    const bool closed_m = (p.data.flags & kClosed) != 0, closed_n = (p.data.flags & kMeshClosedN) != 0;
    // Only the vertices read are visited, whatever the counts claim.
    for (uint64_t idx = 0; idx < count; ++idx) {
        const uint64_t i = idx / n, j = idx % n;
        if (i >= m) break;
        const uint32_t here = static_cast<uint32_t>(idx + 1);
        if (j + 1 < n)
            mesh.edge(here, here + 1);
        else if (closed_n && n > 2)
            mesh.edge(here, static_cast<uint32_t>(i * n + 1));
        if (i + 1 < m)
            mesh.edge(here, static_cast<uint32_t>(idx + n + 1));
        else if (closed_m && m > 2)
            mesh.edge(here, static_cast<uint32_t>(j + 1));
    }
    VLST_rewind(&dxf.vertices);
    return DXF_POLYLINE_MESH;
}

}  // namespace

int16_t dxf_convert_polyline(ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element, int16_t)
{
    const Pline p = pline_of_entity();
    int16_t code;
    if (p.data.flags & kPolyfaceMesh)
        code = polyface_mesh(p);
    else if (p.data.flags & kPolygonMesh)
        code = polygon_mesh(p);
    else {
        code = two_vertex_shape(p, element);
        if (code == DXF_DONE) code = walk_vertices(p, element);
    }
    switch (code) {
    case DXF_DONE:
        element->type = V_ELEM_POLYLINE;
        break;
    case DXF_POLYLINE_MESH:
        element->type = V_ELEM_SEGM;
        break;
    case DXF_POLYLINE_CIRCLE:
        element->type = V_ELEM_CIRCLE;
        dxf_set_kind(attr, ZARO_KIND_CIRCLE);
        break;
    case DXF_POLYLINE_ARC:
        element->type = V_ELEM_ARC;
        dxf_set_kind(attr, ZARO_KIND_ARC);
        break;
    default:
        break;
    }
    return code;
}

int16_t dxf_convert_corners(ZARO_ELEMENT_ATTR*, V_ELEMENT* element, int16_t)
{
    const AdFace& f = dxf.ent_data->face;
    // SOLID and TRACE are in object coordinates and run 1, 2, 4, 3 round
    // their outline; a 3DFACE is in world coordinates and runs 1, 2, 3, 4.
    const bool face3d = dxf.ent_header->enttype == AD_ENT_FACE3D;
    const DXF_PLACING pl = dxf_placing_of_entity(!face3d);
    const V_POINT c3 = point3(f.pt2), c4 = point3(f.pt3);
    const bool four = toll_testp(real_dist_PP(&c3, &c4)) != 0.0;
    const double* order[kFaceCorners] = {f.pt0, f.pt1, face3d ? f.pt2 : f.pt3, face3d ? f.pt3 : f.pt2};
    // Without a distinct fourth corner: 1, 2, 3.
    const double* triangle[3] = {f.pt0, f.pt1, f.pt2};
    List<V_POINT> points(kCornerStep);
    Taker taker;
    taker.points = &points;
    for (int i = 0; i < (four ? kFaceCorners : 3); ++i) taker.take_vertex(dxf_place(pl, four ? order[i] : triangle[i]));
    V_POINT first, last;
    if (points.next_free() > 3 && points.get(1, first) && points.get(points.next_free() - 1, last) &&
        same_point(first, last))
        points.remove(points.next_free() - 1), points.compact();
    if (points.next_free() <= 2 || !element->polyline.create(&points, 1)) return DXF_NOTHING;
    return DXF_DONE;
}
