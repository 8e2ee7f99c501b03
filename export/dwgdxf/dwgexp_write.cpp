// The element writers: each host element becomes one toolkit entity (a
// polyline its POLYLINE, VERTEX ... SEQEND, a text of several lines one TEXT
// a line) in model space or, in dimension mode, in the open block.
#include <cmath>
#include <cstring>

#include "export/dwgdxf/dwgexp_curve.h"
#include "export/dwgdxf/dwgexp_state.h"
#include "export/dwgdxf/dwgexp_text.h"
#include "import/dwgdxf/dwg_extrusion.h"
#include "zarolib/GEOMETRY.h"
#include "zarolib/bspline.h"
#include "zarolib/numeric.h"

namespace {

constexpr double kQuarterTurn = V_PI / 2.0;
// Positions of the host's layer set.
constexpr int kLayerBits = ZARO_HOST_LAYERS;
// An element with no layer bit set counts as being on layer 1, the number of the first layer sent.
constexpr int kNoLayerBit = 1;
// Host colours 0 to 15 become colour numbers 1 to 16.
constexpr int16_t kColourOffset = 1;

// TEXT justification.
constexpr int16_t kJustvInDimension = 1;
constexpr int16_t kJustvBottom = 1;
constexpr int16_t kJustvBaseline = 0;
constexpr uint16_t kLowByte = 0x00FF;
constexpr char kBlank[] = " ";
constexpr char kLineBreak = '\r';
constexpr char kLineFeed = '\n';

// POLYLINE and VERTEX flags.
constexpr int16_t kPolyline3d = 8;
constexpr int16_t kPolylineClosed = 1;
constexpr int16_t kVertex3d = 32;

// SPLINE flags.
constexpr int16_t kSplineRational = 4;

// Object coordinates of an entity whose extrusion is n: the rows of the
// shared extrusion matrix are the object axes, an orthonormal frame, so the
// inverse is the transpose.
struct Ocs {
    // While this is false, to_ocs returns points unchanged and the world axes below stand.
    bool tilted = false;
    V_VECTOR n{0.0, 0.0, 1.0};
    V_VECTOR ax{1.0, 0.0, 0.0};
    V_VECTOR ay{0.0, 1.0, 0.0};
};

// The rows are copied out of the shared dwg_extrusion straight after the call that sets it, so the
// returned frame does not change when another normal is processed. In the tilted case n is
// replaced by the third row, so that the three axes come from one matrix.
Ocs ocs_of(const V_VECTOR& normal)
{
    Ocs o;
    o.n = dwg_extrusion_direction(normal.x, normal.y, normal.z);
    o.tilted = dwg_extrusion_matrix(o.n.x, o.n.y, o.n.z) != 0;
    if (o.tilted) {
        o.ax = V_VECTOR{dwg_extrusion.m[0][0], dwg_extrusion.m[0][1], dwg_extrusion.m[0][2]};
        o.ay = V_VECTOR{dwg_extrusion.m[1][0], dwg_extrusion.m[1][1], dwg_extrusion.m[1][2]};
        o.n = V_VECTOR{dwg_extrusion.m[2][0], dwg_extrusion.m[2][1], dwg_extrusion.m[2][2]};
    }
    return o;
}

// Each object coordinate is the dot product of the point with one axis. With ax (0,1,0), ay
// (0,0,1) and n (1,0,0), the point (5,2,3) becomes (2,3,5). The frame has no origin of its own and
// no scale, so callers can turn first and scale to drawing units afterwards.
V_POINT to_ocs(const Ocs& o, const V_POINT& p)
{
    if (!o.tilted) return p;
    return V_POINT{p.x * o.ax.x + p.y * o.ax.y + p.z * o.ax.z, p.x * o.ay.x + p.y * o.ay.y + p.z * o.ay.z,
                   p.x * o.n.x + p.y * o.n.y + p.z * o.n.z};
}

V_POINT offset(const V_POINT& p, const V_VECTOR& v, double d)
{
    return V_POINT{p.x + d * v.x, p.y + d * v.y, p.z + d * v.z};
}

bool finite(const double* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

bool finite(const V_POINT& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Every number of the entity a drawing can hold: the host's NaN or infinity
// would reach every reader of the file as such.
bool finite_record(const AdEntHeader& h, const AdEntData& d)
{
    if (!finite(h.extrusion, 3)) return false;
    switch (h.enttype) {
    case AD_ENT_LINE: return finite(d.line.pt0, 3) && finite(d.line.pt1, 3);
    case AD_ENT_POINT: return finite(d.point.pt0, 3);
    case AD_ENT_CIRCLE: return finite(d.circle.pt0, 3) && std::isfinite(d.circle.radius);
    case AD_ENT_ARC:
        return finite(d.arc.pt0, 3) && std::isfinite(d.arc.radius) && std::isfinite(d.arc.stang) &&
               std::isfinite(d.arc.endang);
    case AD_ENT_TEXT:
        return finite(d.text.pt0, 3) && finite(d.text.pt1, 3) && std::isfinite(d.text.height) &&
               std::isfinite(d.text.rotang) && std::isfinite(d.text.widthfactor) && std::isfinite(d.text.oblique);
    case AD_ENT_SOLID:
        return finite(d.face.pt0, 3) && finite(d.face.pt1, 3) && finite(d.face.pt2, 3) && finite(d.face.pt3, 3);
    case AD_ENT_VERTEX: return finite(d.vertex.pt0, 3);
    case AD_ENT_DIMENSION:
        return finite(d.dim.defpt, 3) && finite(d.dim.textmidpt, 3) && finite(d.dim.defpt2, 3) &&
               finite(d.dim.defpt3, 3) && finite(d.dim.defpt4, 3) && finite(d.dim.arcdefpt, 3) &&
               std::isfinite(d.dim.dimrotang);
    // POLYLINE, SEQEND and SPLINE pass here without a look at their data. write_vertices and
    // dwgexp_write_spline test their numbers before they start the entity; another type that
    // carries coordinates needs its own case above.
    default: return true;
    }
}

// The lowest layer bit set, kNoLayerBit when none.
int layer_number(const ZARO_ELEMENT_ATTR* attr)
{
    // Bits count up from the lowest bit of byte 0, so byte 1 with bit 2 as its lowest gives 8 + 2
    // = 10. Bit 0 gives 0, which is no layer number; dwgexp_set_layer_linetype then takes the
    // first layer.
    for (int byte = 0; byte < ZARO_LAYER_SET_BYTES; ++byte) {
        const unsigned b = attr->layers[byte];
        if (!b) continue;
        for (int bit = 0; bit < 8; ++bit)
            if (b & (1u << bit)) return byte * 8 + bit;
    }
    static_assert(ZARO_LAYER_SET_BYTES * 8 == kLayerBits, "one bit per host layer");
    return kNoLayerBit;
}

// The text's vertical justification (73) outside dimension mode; codes
// beyond 0 to 3 stay on the baseline.
int16_t vertical_justification(int16_t code)
{
    // Codes 0 and 1 change places: the host's 0 is bottom, which the toolkit numbers 1, and the
    // host's 1 is the baseline, numbered 0. Codes 2 and 3 mean the same on both sides.
    switch (code) {
    case 0: return kJustvBottom;
    case 1: return kJustvBaseline;
    case 2: return 2;
    case 3: return 3;
    default: return kJustvBaseline;
    }
}

// Takes points in host units and writes the sequence POLYLINE, VERTEX ..., SEQEND into one list.
// The order matters, since a reader ties vertices to their polyline by position alone. attr must
// already be the record chosen for the mode, because dim here selects just the list.
void write_vertices(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const std::vector<V_POINT>& pts, bool closed,
                    bool dim)
{
    if (pts.empty()) return;
    // One vertex that no drawing can hold leaves the whole polyline out.
    for (const V_POINT& p : pts)
        if (!finite(dwgexp_scaled(x, p))) return;
    if (!dwgexp_begin_entity(x, AD_ENT_POLYLINE)) return;
    // A closed polyline gets 8 | 1 = 9, an open one 8. The flag draws the closing segment, so no
    // first vertex is repeated here.
    x->data->pline.flags = static_cast<int16_t>(kPolyline3d | (closed ? kPolylineClosed : 0));
    x->data->pline.vertsfollow = 1;
    dwgexp_add_entity(x, attr, dim);
    // Every vertex takes the polyline's properties.
    const AdHandle layer = x->ent->layer, ltype = x->ent->ltype;
    // This and the two handles above are saved before the loop, because dwgexp_init_entity
    // overwrites the whole header with the template for each vertex.
    const int16_t color = x->ent->color;
    AdList* list = dwgexp_target_list(x, dim);
    for (const V_POINT& p : pts) {
        if (!dwgexp_init_entity(x, AD_ENT_VERTEX)) return;
        x->data->vertex.flags = kVertex3d;
        dwgexp_put(x->data->vertex.pt0, dwgexp_scaled(x, p));
        x->ent->layer = layer;
        x->ent->ltype = ltype;
        x->ent->color = color;
        dwgexp_add_to(x, list);
    }
    // SEQEND ends the run of vertices. It keeps the layer, line type and colour of the toolkit's
    // template.
    if (!dwgexp_init_entity(x, AD_ENT_SEQEND)) return;
    dwgexp_add_to(x, list);
}

// One TEXT of one line at the host point p.
void write_text_line(DwgExport* x, const ZARO_ELEMENT_ATTR* props, const Ocs& o, const V_POINT& p,
                     const AdText& fields, const char* text, size_t n, bool dim)
{
    if (!dwgexp_begin_entity(x, AD_ENT_TEXT)) return;
    AdText& t = x->data->text;
    // The assignment below replaces the whole record, and the caller's fields carry no style.
    // Saving the handle keeps the toolkit's default style for the text.
    const AdHandle style = t.style;
    t = fields;
    t.style = style;
    const V_POINT q = dwgexp_scaled(x, to_ocs(o, p));
    dwgexp_put(t.pt0, q);
    // With both justifications 0 the text is placed by pt0. With any other pair the format places
    // it by the alignment point pt1, so the same point goes into both.
    if (t.justh != 0 || t.justv != 0) dwgexp_put(t.pt1, q);
    // An empty line, as between two returns, is written as one blank and so still gets its TEXT.
    x->narrow.assign(n ? text : kBlank, n ? n : 1);
    // The cut bounds the copy below to AD_MAX_STR bytes and a terminator; without it a long line
    // would run past the fixed field.
    dwgexp_cut_field(&x->narrow);
    std::memcpy(t.text, x->narrow.data(), x->narrow.size());
    t.text[x->narrow.size()] = '\0';
    dwgexp_set_extrusion(x, &o.n);
    dwgexp_add_entity(x, props, dim);
}

// Bytes of the entity data a type uses (the toolkit reads no more of it).
size_t record_size(int16_t type)
{
    // dwgexp_init_entity copies this many bytes of the template. A size too small for its type
    // would leave values of the previous entity in the shared work record.
    switch (type) {
    case AD_ENT_LINE: return sizeof(AdLine);
    case AD_ENT_POINT: return sizeof(AdPoint);
    case AD_ENT_CIRCLE: return sizeof(AdCircle);
    case AD_ENT_ARC: return sizeof(AdArc);
    case AD_ENT_TEXT: return sizeof(AdText);
    case AD_ENT_SOLID: return sizeof(AdFace);
    case AD_ENT_POLYLINE: return sizeof(AdPolyline);
    case AD_ENT_VERTEX: return sizeof(AdVertex);
    case AD_ENT_SPLINE: return sizeof(AdSpline);
    case AD_ENT_BLOCK: return sizeof(AdBlock);
    case AD_ENT_DIMENSION: return sizeof(AdDimension);
    // Unlisted types, SEQEND among them, copy the full record, which costs time but leaves nothing
    // stale.
    default: return sizeof(AdEntData);
    }
}

}  // namespace

// Multiplies each coordinate by the factor set at the start: 0.25 m becomes 250 in a millimetre
// drawing.
V_POINT dwgexp_scaled(const DwgExport* x, const V_POINT& p)
{
    return V_POINT{host_length_to_dwg(x, p.x), host_length_to_dwg(x, p.y), host_length_to_dwg(x, p.z)};
}

void dwgexp_put(double out[3], const V_POINT& p)
{
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

const ZARO_ELEMENT_ATTR* dwgexp_chosen_attr(const DwgExport* x, const ZARO_ELEMENT_ATTR* attr, bool dim)
{
    return dim ? &x->dim_attr : attr;
}

AdList* dwgexp_target_list(DwgExport* x, bool dim)
{
    // Dimension mode without an open block falls back to model space, so the entity is still
    // drawn.
    return dim && x->block_open && x->block_list ? x->block_list : x->model_space;
}

// Fills x->ent and x->data from a per-type template. The toolkit is asked once for a type and
// later entities copy the stored result. dwgexp_free empties template_ready, and the size test
// below then rebuilds the set for the next drawing. The type indexes the three vectors, hence the
// range test first.
bool dwgexp_init_entity(DwgExport* x, int16_t type)
{
    if (type <= AD_ENT_NONE || type >= AD_ENT_TYPE_COUNT) return false;
    if (x->template_ready.size() != AD_ENT_TYPE_COUNT) {
        x->template_ready.assign(AD_ENT_TYPE_COUNT, 0);
        x->template_header.resize(AD_ENT_TYPE_COUNT);
        x->template_data.resize(AD_ENT_TYPE_COUNT);
    }
    const size_t t = static_cast<size_t>(type);
    if (!x->template_ready[t]) {
        if (!ad_init_entity(x->dwg, type, &x->template_header[t], &x->template_data[t])) return false;
        // Marked after the toolkit has succeeded, so a failed initialisation is tried again by the
        // next entity of the type.
        x->template_ready[t] = 1;
    }
    std::memcpy(x->ent, &x->template_header[t], sizeof(AdEntHeader));
    std::memcpy(x->data, &x->template_data[t], record_size(type));
    return true;
}

void dwgexp_add_to(DwgExport* x, AdList* list)
{
    // A record with a NaN or an infinity is dropped silently here, and the export goes on without
    // that entity.
    if (!finite_record(*x->ent, *x->data)) return;
    // A handle of 0 makes the toolkit assign a new one; the work record may still hold that of an
    // earlier entity.
    x->ent->handle = 0;
    ad_add_entity(x->dwg, list, x->ent, x->data);
}

// The gate for starting an entity: no work record is touched before an export runs with a drawing
// and its model space. VERTEX and SEQEND go straight to dwgexp_init_entity, since their POLYLINE
// has passed this test.
bool dwgexp_begin_entity(DwgExport* x, int16_t type)
{
    if (!x->running || !x->dwg || !x->model_space) return false;
    return dwgexp_init_entity(x, type);
}

void dwgexp_set_layer_linetype(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, AdEntHeader* hdr)
{
    if (x->layer_count > 0) {
        const int n = layer_number(attr);
        DWGEXP_LAYER* rec = nullptr;
        // Layer numbers are positions in the list, from 1. With 3 layers sent, a lowest bit of 2
        // finds layer 2, while 0 or 7 falls back to layer 1.
        const bool sent = n >= 1 && n <= x->layer_count &&
                          VLST_getptr_void(&x->layers, static_cast<uint32_t>(n), reinterpret_cast<void**>(&rec));
        if (!sent) VLST_getptr_void(&x->layers, 1, reinterpret_cast<void**>(&rec));
        // A layer without a drawing handle leaves the template's layer in the header.
        if (rec && rec->handle) hdr->layer = rec->handle;
    }
    const unsigned style = (attr->flags & ZARO_ATTR_STYLE_MASK) >> ZARO_ATTR_STYLE_SHIFT;
    // Styles 1 to 4 pick DASHED, DOT, DASHDOT and BORDER at indexes 0 to 3; style 0 and those
    // above 4 are drawn CONTINUOUS.
    const AdHandle lt = style >= 1 && style <= DWGEXP_LINETYPES ? x->linetype[style - 1] : x->continuous;
    if (lt) hdr->ltype = lt;
    hdr->color = static_cast<int16_t>(attr->colour + kColourOffset);
}

// The last step of a writer, once its geometry is in the work records. props must already come
// from dwgexp_chosen_attr; dim selects the list and has no effect on the properties.
void dwgexp_add_entity(DwgExport* x, const ZARO_ELEMENT_ATTR* props, bool dim)
{
    dwgexp_set_layer_linetype(x, props, x->ent);
    dwgexp_add_to(x, dwgexp_target_list(x, dim));
}

// Stores the direction as given and marks it valid, for +Z too. It must follow
// dwgexp_begin_entity, whose template copy would overwrite it. n has to be of unit length, as
// ocs_of supplies it.
void dwgexp_set_extrusion(DwgExport* x, const V_VECTOR* n)
{
    x->ent->extrusion[0] = n->x;
    x->ent->extrusion[1] = n->y;
    x->ent->extrusion[2] = n->z;
    x->ent->extrusion_valid = 1;
}

void dwgexp_write_point(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const V_POINT* p, bool dim)
{
    if (!dwgexp_begin_entity(x, AD_ENT_POINT)) return;
    dwgexp_put(x->data->point.pt0, dwgexp_scaled(x, *p));
    dwgexp_add_entity(x, dwgexp_chosen_attr(x, attr, dim), dim);
}

void dwgexp_write_line(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const V_SEGM* s, bool dim)
{
    const V_POINT a = dwgexp_scaled(x, s->start), b = dwgexp_scaled(x, s->end);
    // Too short to draw in drawing units.
    if (real_dist_PP(&a, &b) < zarotoll.linear) return;
    if (!dwgexp_begin_entity(x, AD_ENT_LINE)) return;
    dwgexp_put(x->data->line.pt0, a);
    dwgexp_put(x->data->line.pt1, b);
    dwgexp_add_entity(x, dwgexp_chosen_attr(x, attr, dim), dim);
}

void dwgexp_write_circle(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const V_CIRCLE* c, bool dim)
{
    if (!dwgexp_begin_entity(x, AD_ENT_CIRCLE)) return;
    const Ocs o = ocs_of(c->normal);
    // The format keeps a circle's centre in object coordinates, so it is turned into the frame of
    // the same normal that is written as the extrusion.
    dwgexp_put(x->data->circle.pt0, dwgexp_scaled(x, to_ocs(o, c->center)));
    x->data->circle.radius = host_length_to_dwg(x, c->radius);
    dwgexp_set_extrusion(x, &o.n);
    dwgexp_add_entity(x, dwgexp_chosen_attr(x, attr, dim), dim);
}

void dwgexp_write_arc(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const V_ARC* a, bool dim)
{
    V_VECTOR n = dwg_extrusion_direction(a->normal.x, a->normal.y, a->normal.z);
    V_POINT start = a->start, end = a->end;
    // An arc about -Z is the same arc about +Z, run the other way.
    const V_VECTOR z{0.0, 0.0, 1.0};
    // Take an arc about -Z from (1,0) to (0,1), three quarters of a turn. It becomes the arc about
    // +Z from (0,1) to (1,0), with a start angle of a quarter turn and an end angle of 0. Turning
    // the normal without exchanging the ends would draw the other quarter.
    if (vector_orientation(&n, &z) == -1) {
        n = V_VECTOR{-n.x, -n.y, -n.z};
        start = a->end;
        end = a->start;
    }
    // An end on the centre gives no angle: such an arc is not written.
    V_VECTOR to_start, to_end;
    if (nvector_PP(&a->center, &start, &to_start) != 0 || nvector_PP(&a->center, &end, &to_end) != 0) return;
    if (!dwgexp_begin_entity(x, AD_ENT_ARC)) return;
    V_VECTOR ax, ay;
    // The format measures an arc's angles from this axis. It is derived from n after the possible
    // reversal, as is the frame for the centre, so that angles, centre and extrusion agree.
    nvector_arbitraryaxis(&n, &ax, &ay);
    const Ocs o = ocs_of(n);
    AdArc& d = x->data->arc;
    d.stang = vector_angle(&ax, &to_start, &n);
    d.endang = vector_angle(&ax, &to_end, &n);
    dwgexp_put(d.pt0, dwgexp_scaled(x, to_ocs(o, a->center)));
    d.radius = host_length_to_dwg(x, a->radius);
    dwgexp_set_extrusion(x, &o.n);
    dwgexp_add_entity(x, dwgexp_chosen_attr(x, attr, dim), dim);
}

void dwgexp_write_text(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const V_TEXT* t, bool dim)
{
    if (!x->running || !x->dwg) return;
    const Ocs o = ocs_of(t->normal);
    V_VECTOR dir = t->dir;
    V_VECTOR ax, ay;
    nvector_arbitraryaxis(&o.n, &ax, &ay);
    // A direction that cannot be normalised is replaced by the object X axis, which leaves
    // t->angle as the whole rotation.
    if (real_normalise(&dir) != 0) dir = ax;

    AdText f{};
    // In dimension mode the host's vertical code is not used for the justification, though a code
    // of 0 still shifts the point below.
    f.justv = dim ? kJustvInDimension : vertical_justification(t->valign);
    // The horizontal code is the low byte alone: 0x0102 gives 2.
    f.justh = static_cast<int16_t>(static_cast<uint16_t>(t->halign) & kLowByte);
    V_POINT p = t->point;
    V_VECTOR up, down;
    nvector_rotate(&dir, &o.n, kQuarterTurn, &up);
    nvector_rotate(&dir, &o.n, -kQuarterTurn, &down);
    // Bottom-aligned texts get the configured distance along up, the writing direction turned a
    // quarter about the normal. Point and distance are both still in host units; scaling follows
    // in write_text_line.
    if (t->valign == 0) project_point_on_vector(&p, &up, x->dist_txt_dimension, &p);
    f.height = host_length_to_dwg(x, t->height);
    // A text of no height has no proportion to keep.
    const double factor = t->height != 0.0 ? t->width / t->height : 1.0;
    // A width of 0.002 with a height of 0.004 gives 0.5. A zero, negative or non-finite quotient
    // becomes 1, since finite_record would drop a text with a non-finite factor.
    f.widthfactor = std::isfinite(factor) && factor > 0.0 ? factor : 1.0;
    f.oblique = t->oblique;
    // The angle of the writing direction from the object X axis, with the text's own angle added.
    f.rotang = vector_angle(&ax, &dir, &o.n) + t->angle;

    dwgexp_host_text(t->text, &x->wide);
    if (x->wide.empty()) x->wide.assign(1, u' ');
    dwgexp_text_codes(&x->wide, x->diameter_char, x->degree_char);
    // The lines below are slices of this buffer. write_text_line uses x->narrow as its scratch, so
    // the slices stay valid from one line to the next.
    std::string& text = x->ansi;
    // The result is ignored on purpose: a text with an unconvertible character is still drawn,
    // with "?" in its place.
    dwgexp_to_ansi(x->wide.data(), x->wide.size(), &text);

    // One TEXT a line; the lines step down by the height.
    const ZARO_ELEMENT_ATTR* lines_attr = dwgexp_chosen_attr(x, attr, dim);
    size_t begin = 0;
    for (;;) {
        // "AB", return, line feed, "CD" gives "AB" at the point and "CD" one height lower. A line
        // feed without a return before it does not split the text, and a return at the very end
        // leaves a last line of one blank.
        const size_t cr = text.find(kLineBreak, begin);
        if (cr == std::string::npos) break;
        write_text_line(x, lines_attr, o, p, f, text.data() + begin, cr - begin, dim);
        p = offset(p, down, t->height);
        begin = cr + 1;
        // A line feed after the return is part of the break.
        if (begin < text.size() && text[begin] == kLineFeed) ++begin;
    }
    write_text_line(x, attr, o, p, f, text.data() + begin, text.size() - begin, dim);
}

void dwgexp_write_polyline(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, const Polyline* p, bool dim)
{
    std::vector<V_POINT>& pts = x->points;
    pts.clear();
    if (p->points) {
        const uint32_t next = p->points->next_free();
        // Positions count from 1 and next_free is one past the last, so 4 means positions 1 to 3.
        // With A set, the second missing and C set, the vertices are A, A, C, which keeps the
        // count.
        for (uint32_t i = 1; i < next; ++i) {
            V_POINT q;
            // A position not set repeats the vertex before it; none comes
            // before the first that is set.
            if (p->points->get(i, q))
                pts.push_back(q);
            else if (!pts.empty())
                pts.push_back(pts.back());
        }
    }
    // A closed value other than 1 is taken as open.
    write_vertices(x, dwgexp_chosen_attr(x, attr, dim), pts, p->closed == 1, dim);
}

void dwgexp_write_spline(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, Spline* s, bool dim)
{
    // The test for 0 keeps the unsigned subtraction from wrapping to a huge count when a list has
    // no positions, as the weights of a spline without them may.
    const uint32_t n = s->cpts.next_free ? s->cpts.next_free - 1 : 0;
    // The knots must number the control points plus the order: order 4 with 7 points needs 11.
    // Both counts must also fit the 16-bit fields of the entity.
    const uint32_t m = s->knots.next_free ? s->knots.next_free - 1 : 0;
    const bool rational = (s->flags & BSP_RATIONAL) != 0;
    const uint32_t w = s->weights.next_free ? s->weights.next_free - 1 : 0;
    // Counts a SPLINE cannot hold are a spline no reader could draw.
    if (s->order < 2 || n < 2 || n < static_cast<uint32_t>(s->order) || m != n + static_cast<uint32_t>(s->order) ||
        (rational && w < n) || n > INT16_MAX || m > INT16_MAX)
        return;
    // All numbers are gathered and tested before the entity begins, so a missing or non-finite one
    // returns with no list created in the drawing. finite_record does not look into a SPLINE,
    // which makes this the place where its values are tested.
    std::vector<double>& v = x->numbers;
    v.clear();
    for (uint32_t i = 1; i <= m; ++i) {
        double k = 0.0;
        if (!VLST_get(&s->knots, i, &k) || !std::isfinite(k)) return;
        // Knots are parameter values and go in unscaled, unlike the control points below.
        v.push_back(k);
    }
    for (uint32_t i = 1; i <= n; ++i) {
        V_POINT p;
        if (!VLST_get(&s->cpts, i, &p)) return;
        const V_POINT q = dwgexp_scaled(x, p);
        if (!finite(q)) return;
        v.insert(v.end(), {q.x, q.y, q.z});
        // A weight follows directly after its point, as x, y, z, w. Order 4 with 7 weighted points
        // gives 11 + 7 * 4 = 39 numbers. Weights, like knots, have no length to scale.
        if (rational) {
            double wt = 1.0;
            if (!VLST_get(&s->weights, i, &wt) || !std::isfinite(wt)) return;
            v.push_back(wt);
        }
    }
    if (!dwgexp_begin_entity(x, AD_ENT_SPLINE)) return;
    AdSpline& d = x->data->spline;
    // Order 4 is degree 3, a cubic.
    d.degree = static_cast<int16_t>(s->order - 1);
    d.flags = rational ? kSplineRational : 0;
    d.nknots = static_cast<int16_t>(m);
    d.nctrlpts = static_cast<int16_t>(n);
    d.nfitpts = 0;
    // The knots, then each control point (and its weight), as gathered above.
    d.numlist = ad_numlist_create(x->dwg);
    for (double k : v) ad_numlist_append_double(x->dwg, d.numlist, k);
    dwgexp_add_entity(x, dwgexp_chosen_attr(x, attr, dim), dim);
}

void dwgexp_write_curve_polyline(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, V_ELEMENT* e, bool dim)
{
    if (!x->running || !x->dwg) return;
    // Shares its scratch vector with dwgexp_write_polyline. write_vertices reads it by reference
    // while it adds entities, so nothing called from there may refill it.
    std::vector<V_POINT>& out = x->points;
    bool whole = false, ok = false;
    if (e->type == V_ELEM_ELLIPSE) {
        // A full ellipse is converted to the arc form, so one tessellation serves both; whole then
        // also closes the polyline.
        V_ELLIPTICALARC a;
        convert_E_Ea(&e->ellipse, &a);
        whole = true;
        ok = dwgexp_tessellate_ellipse(a, whole, &out);
    } else if (e->type == V_ELEM_ELLIPTICALARC) {
        // An arc from a point back to it is the whole ellipse.
        whole = coincident_points(&e->ellarc.start, &e->ellarc.end) != 0;
        ok = dwgexp_tessellate_ellipse(e->ellarc, whole, &out);
    } else if (e->type == V_ELEM_SPLINE) {
        ok = dwgexp_tessellate_spline(&e->spline, &out);
    }
    // Other element types leave ok false and end here, as does a curve with fewer than two points.
    if (!ok || out.size() < 2) return;
    write_vertices(x, dwgexp_chosen_attr(x, attr, dim), out, whole, dim);
}

void dwgexp_write(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, V_ELEMENT* e, bool dim, bool member)
{
    switch (e->type) {
    case V_ELEM_POINT: dwgexp_write_point(x, attr, &e->point, dim); break;
    case V_ELEM_SEGM: {
        // The arrowheads move the ends of the line, so a copy is changed and the host's element
        // keeps its own. They must be written first, because the line is then drawn between the
        // moved ends.
        V_SEGM s = e->segm;
        if (member) dwgexp_line_arrows(x, attr, &s);
        dwgexp_write_line(x, attr, &s, dim);
        break;
    }
    case V_ELEM_CIRCLE: dwgexp_write_circle(x, attr, &e->circle, dim); break;
    case V_ELEM_ARC:
        // Unlike a line, the arc is passed on unchanged and keeps its full length under the
        // arrowheads.
        if (member) dwgexp_arc_arrows(x, attr, &e->arc);
        dwgexp_write_arc(x, attr, &e->arc, dim);
        break;
    case V_ELEM_TEXT: dwgexp_write_text(x, attr, &e->text, dim); break;
    case V_ELEM_POLYLINE: dwgexp_write_polyline(x, attr, &e->polyline, dim); break;
    case V_ELEM_SPLINE:
        // Release 12 of the format has no SPLINE entity, so there the curve is written as a
        // POLYLINE.
        if (x->release == AD_VER_R13)
            dwgexp_write_spline(x, attr, &e->spline, dim);
        else
            dwgexp_write_curve_polyline(x, attr, e, dim);
        break;
    case V_ELEM_ELLIPSE:
    case V_ELEM_ELLIPTICALARC: dwgexp_write_curve_polyline(x, attr, e, dim); break;
    default: break;  // unbounded lines and user-defined elements have no entity
    }
}

int16_t dwgexp_send_element(DwgExport* x, const ZARO_ELEMENT_ATTR* attr, V_ELEMENT* element)
{
    // Cleared before the test below, so even a refused element ends the dimension mode.
    x->dim_mode = false;
    if (!x->running || !x->dwg) return ZARO_EX_FAILED;
    dwgexp_write(x, attr, element, false, false);
    // A configuration error is reported once, by the first element after it.
    if (x->cfg_error_unreported) {
        // The element has already gone through dwgexp_write by now, so this failure does not mean
        // that it is missing from the drawing. With the flag cleared, the next element is answered
        // as done.
        x->cfg_error_unreported = false;
        return ZARO_EX_FAILED;
    }
    return ZARO_EX_DONE;
}
