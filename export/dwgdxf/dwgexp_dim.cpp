// Aggregates, dimensions and arrowheads. A dimension (aggregate of kind 15)
// becomes a block "D<n>" holding its members and a DIMENSION in model space
// that refers to it; lines and arcs of any aggregate that carry arrow codes
// get filled arrowheads (SOLID).
#include <cmath>
#include <cstdio>

#include "export/dwgdxf/dwgexp_state.h"
#include "import/dwgdxf/dwg_extrusion.h"
#include "zarolib/GEOMETRY.h"
#include "zarolib/numeric.h"

namespace {

constexpr int16_t kDimensionKind = ZARO_KIND_DIMENSION;
constexpr double kQuarterTurn = V_PI / 2.0;
constexpr double kTwoPi = 2.0 * V_PI;
constexpr double kDegree = 0.0174532925199433;
// The distance of an arc's direction point from its end (host units).
constexpr double kArcDirectionDistance = 10.0;
// An arrowhead of an opening angle with a sine below this has no sides.
constexpr double kFlatSine = 1e-12;
// Block names taken by blocks without a dimension header are skipped, at most this often.
constexpr int kNameTries = 1000;
// Release 12 numbers the blocks of its table (but the two spaces) in 15 bits;
// the dimensions beyond go into model space as their members.
constexpr int32_t kR12MaxBlocks = 0x7FFF;
constexpr int32_t kSpaceBlocks = 2;

// DIMENSION types (70).
constexpr int16_t kDimRotated = 0;
constexpr int16_t kDimAngular = 2;
constexpr int16_t kDimDiameter = 3;
constexpr int16_t kDimRadius = 4;

V_POINT offset(const V_POINT& p, const V_VECTOR& v, double d)
{
    return V_POINT{p.x + d * v.x, p.y + d * v.y, p.z + d * v.z};
}

// The plane of arrowheads and dimensions: the latest header's normal, the
// drawing's Z axis before the first.
V_VECTOR dim_normal(const DwgExport* x)
{
    return dwg_extrusion_direction(x->dim_normal.x, x->dim_normal.y, x->dim_normal.z);
}

void block_name(int32_t n, char* out, size_t size)
{
    std::snprintf(out, size, "D%ld", static_cast<long>(n));
}

// A direction of the dimension's plane from A: towards C when C is a point
// other than A, else towards the text position, else the plane's X axis.
V_VECTOR direction_from(const ZARO_DIM_HEADER* h, bool* from_c)
{
    V_VECTOR u;
    const V_POINT c{h->point_c.x, h->point_c.y, h->point_c.z};
    // The imports leave C zero (or two 16-bit flags) where it means nothing.
    const bool c_given = toll_testp(c.x) != 0.0 || toll_testp(c.y) != 0.0 || toll_testp(c.z) != 0.0;
    *from_c = c_given && nvector_PP(&h->point_a, &c, &u) == 0;
    if (*from_c) return u;
    if (nvector_PP(&h->point_a, &h->text_position, &u) == 0) return u;
    u = h->plane.xaxis;
    if (real_normalise(&u) != 0) u = V_VECTOR{1.0, 0.0, 0.0};
    return u;
}

// u within the plane of the circle whose normal is B (when B is a direction):
// a line through the centre cuts the circle only in its plane.
V_VECTOR in_circle_plane(const ZARO_DIM_HEADER* h, const V_VECTOR& u)
{
    V_VECTOR b{h->point_b.x, h->point_b.y, h->point_b.z};
    if (real_normalise(&b) != 0) return u;
    const double along = u.x * b.x + u.y * b.y + u.z * b.z;
    V_VECTOR v{u.x - along * b.x, u.y - along * b.y, u.z - along * b.z};
    return real_normalise(&v) == 0 ? v : u;
}

// Converted points of the DIMENSION by kind.
void dimension_points(DwgExport* x, const ZARO_DIM_HEADER* h, const V_VECTOR& n, AdDimension* d)
{
    auto put = [x](double out[3], const V_POINT& p) { dwgexp_put(out, dwgexp_scaled(x, p)); };
    switch (h->kind) {
    case ZARO_DIM_RADIUS: {
        d->dimtype = kDimRadius;
        bool from_c;
        const V_VECTOR u = in_circle_plane(h, direction_from(h, &from_c));
        put(d->defpt, h->point_a);
        // Of the two cuts of the circle by the line through its centre, the
        // one on the direction's side, whatever the value's sign.
        put(d->defpt4, offset(h->point_a, u, std::fabs(h->value)));
        put(d->textmidpt, h->text_position);
        return;
    }
    case ZARO_DIM_DIAMETER: {
        d->dimtype = kDimDiameter;
        bool from_c;
        V_VECTOR w = direction_from(h, &from_c);
        // C lies across the diameter; the fallbacks lie along it.
        if (from_c) nvector_rotate(&w, &n, kQuarterTurn, &w);
        w = in_circle_plane(h, w);
        const double r = std::fabs(h->value) / 2.0;
        put(d->defpt, offset(h->point_a, w, -r));
        put(d->defpt4, offset(h->point_a, w, r));
        put(d->textmidpt, h->text_position);
        return;
    }
    case ZARO_DIM_ANGULAR:
        d->dimtype = kDimAngular;
        put(d->defpt, h->point_a);
        put(d->defpt4, h->point_b);
        put(d->defpt2, V_POINT{h->point_c.x, h->point_c.y, h->point_c.z});
        put(d->defpt3, h->point_d);
        put(d->arcdefpt, h->point_e);
        put(d->textmidpt, h->text_position);
        return;
    default: break;
    }
    // Linear, and any other kind, so that its block is still shown.
    d->dimtype = kDimRotated;
    put(d->defpt2, h->point_a);
    put(d->defpt3, h->point_b);
    V_VECTOR c = h->point_c;
    if (real_normalise(&c) != 0) {
        c = h->plane.xaxis;
        if (real_normalise(&c) != 0) c = V_VECTOR{1.0, 0.0, 0.0};
    }
    V_VECTOR v;
    nvector_rotate(&c, &n, kQuarterTurn, &v);
    const V_LINE through_a{h->point_a, v};
    V_POINT foot;
    project_point_onto_line(&h->point_d, &through_a, &foot);
    put(d->defpt, foot);
    put(d->textmidpt, foot);
    V_VECTOR xaxis = h->plane.xaxis;
    if (real_normalise(&xaxis) != 0) xaxis = V_VECTOR{1.0, 0.0, 0.0};
    double theta = vector_angle(&c, &xaxis, &n);
    if (std::fabs(3.0 * kQuarterTurn - theta) <= zarotoll.angular) theta = kQuarterTurn;
    d->dimrotang = theta < kTwoPi ? kTwoPi - theta : theta - kTwoPi;
}

void write_solid(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const V_POINT corners[4])
{
    if (!dwgexp_begin_entity(x, AD_ENT_SOLID)) return;
    // SOLID corners lie in the object coordinates of the plane's normal.
    const V_VECTOR n = dim_normal(x);
    const bool tilted = dwg_extrusion_matrix(n.x, n.y, n.z) != 0;
    double* out[4] = {x->data->face.pt0, x->data->face.pt1, x->data->face.pt2, x->data->face.pt3};
    for (int i = 0; i < 4; ++i) {
        V_POINT p = corners[i];
        if (tilted) {
            const V_MATRIX& m = dwg_extrusion;
            p = V_POINT{p.x * m.m[0][0] + p.y * m.m[0][1] + p.z * m.m[0][2],
                        p.x * m.m[1][0] + p.y * m.m[1][1] + p.z * m.m[1][2],
                        p.x * m.m[2][0] + p.y * m.m[2][1] + p.z * m.m[2][2]};
        }
        dwgexp_put(out[i], dwgexp_scaled(x, p));
    }
    if (tilted) dwgexp_set_extrusion(x, &n);
    dwgexp_add_entity(x, dwgexp_chosen_attr(x, attr, x->dim_mode), x->dim_mode);
}

}  // namespace

bool dwgexp_arrowhead(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const V_POINT* tip, const V_POINT* towards,
                      V_POINT* base)
{
    V_VECTOR u;
    if (nvector_PP(tip, towards, &u) != 0) return false;
    const double a = x->arrow_angle * kDegree;
    const double sine = std::sin(a);
    if (!(std::fabs(sine) >= kFlatSine)) return false;
    const double s = x->arrow_height / sine;
    const V_VECTOR n = dim_normal(x);
    V_VECTOR u1, u2;
    nvector_rotate(&u, &n, -a, &u1);
    nvector_rotate(&u, &n, a, &u2);
    const V_POINT side1 = offset(*tip, u1, s), side2 = offset(*tip, u2, s);
    // The base: the foot of side 1's end on the line of the tip.
    const V_LINE line{*tip, u};
    project_point_onto_line(&side1, &line, base);
    const V_POINT corners[4] = {side2, *tip, side1, side1};
    write_solid(x, attr, corners);
    return true;
}

void dwgexp_line_arrows(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, V_SEGM* s)
{
    if (attr->flags & ZARO_ATTR_ARROW1_MASK) {
        V_POINT base;
        if (dwgexp_arrowhead(x, attr, &s->start, &s->end, &base)) s->start = base;
    }
    if (attr->flags & ZARO_ATTR_ARROW2_MASK) {
        // The line then runs from its shortened second end to its first.
        V_POINT base;
        if (dwgexp_arrowhead(x, attr, &s->end, &s->start, &base)) {
            s->end = s->start;
            s->start = base;
        }
    }
}

void dwgexp_arc_arrows(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const V_ARC* a)
{
    const V_VECTOR n = dim_normal(x);
    // The tangent at an end: the radius direction turned a quarter turn.
    auto tangent = [&](const V_POINT& p, V_VECTOR* t) {
        V_VECTOR r;
        if (nvector_PP(&a->center, &p, &r) != 0) return false;
        nvector_rotate(&r, &n, kQuarterTurn, t);
        return true;
    };
    V_VECTOR t;
    V_POINT base;
    if ((attr->flags & ZARO_ATTR_ARROW1_MASK) && tangent(a->start, &t)) {
        const V_POINT q = offset(a->start, t, kArcDirectionDistance);
        dwgexp_arrowhead(x, attr, &a->start, &q, &base);
    }
    if ((attr->flags & ZARO_ATTR_ARROW2_MASK) && tangent(a->end, &t)) {
        const V_POINT q = offset(a->end, t, -kArcDirectionDistance);
        dwgexp_arrowhead(x, attr, &a->end, &q, &base);
    }
}

void dwgexp_close_block(DwgExport* x)
{
    if (x->block_open && x->block_list && x->dwg && dwgexp_init_entity(x, AD_ENT_ENDBLK))
        dwgexp_add_to(x, x->block_list);
    x->block_open = false;
    x->block_list = nullptr;
    x->dim_mode = false;
}

int16_t dwgexp_start_aggregate(DwgExport* x, int16_t kind)
{
    if (kind != kDimensionKind) {
        x->dim_mode = false;
        return ZARO_EX_DONE;
    }
    // A block left open by a dimension without its end is closed first.
    if (x->block_open) dwgexp_close_block(x);
    x->dim_mode = true;
    if (!x->running || !x->dwg) return ZARO_EX_DONE;
    if (x->release == AD_VER_R12 && ad_table_count(x->dwg, AD_TAB_BLOCK) - kSpaceBlocks >= kR12MaxBlocks)
        return ZARO_EX_DONE;
    // A name taken by a block that got no dimension header is passed over.
    char name[AD_STR];
    AdTableEntry* t = x->entry;
    bool added = false;
    for (int i = 0; i < kNameTries && !added; ++i) {
        block_name(x->dim_counter, name, sizeof name);
        ad_table_clear_entry(t);
        ad_strcpy(t->block.name, name);
        t->block.flags = 0;
        added = ad_new_handle(x->dwg, &t->handle) && ad_add_block(x->dwg, t);
        if (!added && !ad_table_find(x->dwg, AD_TAB_BLOCK, name, t)) return ZARO_EX_DONE;
        if (!added) ++x->dim_counter;
    }
    if (!added) return ZARO_EX_DONE;
    x->block = t->handle;
    x->block_list = ad_block_list(x->dwg, x->block);
    if (!x->block_list || !dwgexp_init_entity(x, AD_ENT_BLOCK)) return ZARO_EX_DONE;
    ad_strcpy(x->data->block.name, name);
    dwgexp_add_to(x, x->block_list);
    x->block_open = true;
    return ZARO_EX_DONE;
}

int16_t dwgexp_send_aggregate(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    dwgexp_write(x, attr, element, x->dim_mode, true);
    return ZARO_EX_DONE;
}

int16_t dwgexp_end_aggregate(DwgExport* x)
{
    dwgexp_close_block(x);
    return ZARO_EX_DONE;
}

int16_t dwgexp_send_dim_header(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const ZARO_DIM_HEADER* h)
{
    x->dim_attr = *attr;
    x->dim_normal = h->plane.zaxis;
    const V_VECTOR n = dim_normal(x);
    // Only a dimension whose block is open has something to show.
    if (x->block_open && dwgexp_begin_entity(x, AD_ENT_DIMENSION)) {
        AdDimension& d = x->data->dim;
        d.block = x->block;
        d.text[0] = '\0';
        dimension_points(x, h, n, &d);
        dwgexp_add_entity(x, attr, false);
    }
    ++x->dim_counter;
    return DWGEXP_DIM_TAKEN;
}
