#include "igesimport/iges/igs_annot.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_matrix.h"
#include "igesimport/iges/igs_pass1.h"
#include "igesimport/iges/igs_reader.h"
#include "igesimport/iges/igs_views.h"
#include "igesimport/modeldb/db.h"

namespace {

// Values of a 212 note: the string count, then eleven values per string
// (NC, WT, HT, FC, SL, A, M, VH, XS, YS, ZS); the text is in the table.
constexpr int32_t NOTE_COUNT = 1;
constexpr int32_t NOTE_FIRST = 2;
constexpr int32_t NOTE_STRIDE = 11;
enum NoteValue { NC = 0, WT = 1, HT = 2, FC = 3, ANGLE = 5, XS = 8, YS = 9, ZS = 10 };

// Values of a 214 leader: N, arrowhead height and width, ZT, the head,
// then N points.
constexpr int32_t LEADER_COUNT = 1;
constexpr int32_t LEADER_AH = 2, LEADER_AW = 3, LEADER_ZT = 4;
constexpr int32_t LEADER_HX = 5, LEADER_HY = 6;
constexpr int32_t LEADER_FIRST = 7;

// Values of a 106 witness or centre line: N, ZT, then N points (x, y).
constexpr int32_t LINE_COUNT = 2, LINE_ZT = 3, LINE_FIRST = 4;

// Values of a 202 angular dimension besides its note and witness lines:
// the vertex, the radius and the two leaders.
constexpr int32_t ANGULAR_VX = 4, ANGULAR_VY = 5, ANGULAR_RADIUS = 6;
constexpr int32_t ANGULAR_LEADERS[] = {7, 8};

// A font character and the code it becomes.
struct FontChar {
    unsigned char from, to;
};
const FontChar kFont1001[] = {{'$', 248}, {'#', '+'}, {'e', 9}, {'l', 193}, {'n', 237}, {'o', 9}};
// "g" and "x" both end as 234.
const FontChar kFont1002[] = {
    {'$', 248}, {'#', '+'}, {'b', 246}, {'c', 243}, {'d', 242}, {'e', 127}, {'f', 251},
    {'g', 234}, {'h', 240}, {'l', 'U'}, {'m', 239}, {'n', 247}, {'o', 228}, {'p', 24},
    {'q', 25},  {'r', 26},  {'s', 27},  {'t', 232}, {'u', 233}, {'v', 226}, {'x', 234},
    {'z', 224}, {'{', 235}, {'|', 230}, {'}', 227}, {'~', '_'}};

double value(const IgesEntity* e, int32_t i)
{
    return param_value(e->params, i);
}

bool finite(const Point3d& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// Whether a member reaching `extent` around p keeps the Dimension's box,
// which is made of floats, finite.
bool box_fits(const Point3d& p, double extent)
{
    const double most = FLT_MAX - std::fabs(extent);
    return finite(p) && std::isfinite(extent) && std::fabs(p.x) <= most &&
           std::fabs(p.y) <= most && std::fabs(p.z) <= most;
}

// The entity that value i names; null for 0 or a number naming none.
IgesEntity* named(const IgesEntity* e, int32_t i)
{
    const double v = value(e, i);
    if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(INT32_MAX)) return nullptr;
    const int32_t seq = static_cast<int32_t>(v);
    return seq == 0 ? nullptr : igs_entity_by_de(seq);
}

// Where the points of one part go: the annotation's matrix, then the
// placement into the view that the part names (drawing mode).
struct Frame {
    const double* matrix;
    IgsViewPlacement view;
    bool placed;
};

Frame frame_of(const IgesEntity* part, const double* matrix)
{
    Frame f{matrix, IgsViewPlacement{}, false};
    f.placed = igs_entity_placement(part, &f.view);
    return f;
}

Point3d to_model(const Frame& f, Point3d p)
{
    igs_matrix_apply(p.x, p.y, p.z, &p.x, &p.y, &p.z, f.matrix);
    if (f.placed) igs_view_place_point(&f.view, &p.x, &p.y, &p.z);
    return p;
}

// A direction through the matrix and the view's rotation, made unit
// length; false when nothing of it is left.
bool direction_to_model(const Frame& f, Point3d* v)
{
    igs_vector_apply(v->x, v->y, v->z, &v->x, &v->y, &v->z, f.matrix);
    if (f.placed) {
        double rot[9];
        igs_view_rotation(&f.view, rot);
        const Point3d w = *v;
        v->x = rot[0] * w.x + rot[1] * w.y + rot[2] * w.z;
        v->y = rot[3] * w.x + rot[4] * w.y + rot[5] * w.z;
        v->z = rot[6] * w.x + rot[7] * w.y + rot[8] * w.z;
    }
    const double len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (!(len > 0.0) || !std::isfinite(len)) return false;
    v->x /= len;
    v->y /= len;
    v->z /= len;
    return finite(*v);
}

bool refuse_not_finite(IgsMembers* m)
{
    m->failed = m->not_finite = true;
    return false;
}

bool add_segment(IgsMembers* m, const Point3d& a, const Point3d& b)
{
    if (m->failed) return false;
    if (!box_fits(a, 0.0) || !box_fits(b, 0.0)) return refuse_not_finite(m);
    const int32_t row = db_Create_Segment_Tmp(a.x, a.y, a.z, b.x, b.y, b.z, &m->line_header);
    if (row < 0) {
        m->failed = true;
        return false;
    }
    return igs_members_add(m, DB_SEGMENT, row);
}

// The members a part added, or 0 once the annotation has failed.
int added_since(const IgsMembers* m, size_t before)
{
    return m->failed ? 0 : static_cast<int>(m->refs.size() - before);
}

// The arrowhead of a leader: barbs B1, B2 = H + AH u +- (AW / 2) n, with u
// the unit vector from the head to the first point and n its normal. A
// first point on the head has no direction: no barbs.
void barbs(const IgesEntity* leader, const Frame& f, const Point3d& h, const Point3d& p1,
           IgsMembers* m)
{
    const double dx = p1.x - h.x, dy = p1.y - h.y;
    const double len = std::hypot(dx, dy);
    if (!(len > 0.0) || !std::isfinite(len)) return;
    const double ux = dx / len, uy = dy / len;
    const double nx = -uy, ny = ux;
    const double ah = value(leader, LEADER_AH), half = value(leader, LEADER_AW) / 2.0;
    const Point3d b1 = {h.x + ah * ux + half * nx, h.y + ah * uy + half * ny, h.z};
    const Point3d b2 = {h.x + ah * ux - half * nx, h.y + ah * uy - half * ny, h.z};
    const Point3d head = to_model(f, h);
    add_segment(m, head, to_model(f, b1));
    add_segment(m, head, to_model(f, b2));
}

// The number of points of a 214, false when it names none or is no leader.
bool leader_points(const IgesEntity* leader, int32_t* n)
{
    *n = 0;
    if (!leader || leader->type != IGS_TYPE_LEADER || !leader->params) return false;
    return param_member_count(leader->params, LEADER_COUNT, LEADER_FIRST, 2, n) && *n > 0;
}

Point3d leader_point(const IgesEntity* leader, int32_t k, double zt)
{
    return {value(leader, LEADER_FIRST + 2 * k), value(leader, LEADER_FIRST + 2 * k + 1), zt};
}

// The character size of a note: over the strings with characters, the
// smallest of WT / NC and HT; string 0 without characters takes WT.
double note_size(const IgesEntity* note, int32_t ns)
{
    double size = HUGE_VAL;
    for (int32_t k = 0; k < ns; ++k) {
        const int32_t at = NOTE_FIRST + NOTE_STRIDE * k;
        const double nc = value(note, at + NC), wt = value(note, at + WT), ht = value(note, at + HT);
        double s;
        if (nc > 0.0)
            s = std::min(wt / nc, ht);
        else if (k == 0)
            s = std::min(wt, ht);
        else
            continue;
        size = std::min(size, s);
    }
    return size;
}

// String k of a note: only its own strings, at most NC characters of it.
bool note_text(const IgesEntity* note, int32_t k, double nc, std::string* out)
{
    if (k >= note->text_count) return false;
    const char* text = igs_text_at(note->first_text + k);
    if (!text) return false;
    const size_t length = std::strlen(text);
    const size_t n = nc >= static_cast<double>(length) ? length : static_cast<size_t>(nc);
    out->assign(text, n);
    return n > 0;
}

int32_t font_of(double fc)
{
    if (!std::isfinite(fc) || std::fabs(fc) > static_cast<double>(INT32_MAX)) return 0;
    return static_cast<int32_t>(fc);
}

// Members of the parts a dimension names by value: notes, leaders and
// witness lines.
void note_part(const IgsPrepared* prep, int32_t i, IgsMembers* m)
{
    note_to_texts(named(prep->entity, i), m, prep->matrix);
}

void leader_part(const IgsPrepared* prep, int32_t i, IgsMembers* m)
{
    leader_segments(named(prep->entity, i), m, prep->matrix);
}

void witness_part(const IgsPrepared* prep, int32_t i, IgsMembers* m)
{
    witness_segments(named(prep->entity, i), m, prep->matrix);
}

int result_of(const IgsMembers* m)
{
    return m->failed ? 0 : static_cast<int>(m->refs.size());
}

void header_template(const IgsPrepared* prep, int style, ElementHeader* h)
{
    db_header_defaults(h);
    h->flags = (h->flags & ~HDR_STYLE_MASK) |
               ((static_cast<uint32_t>(style) << HDR_STYLE_SHIFT) & HDR_STYLE_MASK);
    igs_map_colour(prep->entity->colour, h);
    std::snprintf(h->name, sizeof h->name, "%s", prep->name);
}

}  // namespace

bool igs_members_add(IgsMembers* m, int16_t type, int32_t row)
{
    if (m->refs.size() >= static_cast<size_t>(IGS_DIM_MAX_MEMBERS)) {
        m->failed = m->too_many = true;
        return false;
    }
    m->refs.push_back({type, row});
    return true;
}

void igs_map_font(char* text, int32_t font)
{
    const FontChar* map = nullptr;
    size_t n = 0;
    if (font == IGS_FONT_SYMBOLS_1) {
        map = kFont1001;
        n = sizeof kFont1001 / sizeof kFont1001[0];
    } else if (font == IGS_FONT_SYMBOLS_2) {
        map = kFont1002;
        n = sizeof kFont1002 / sizeof kFont1002[0];
    }
    if (!map || !text) return;
    // No code of a map is itself mapped, so one look-up per character
    // gives what mapping the characters one after another would.
    for (char* c = text; *c; ++c)
        for (size_t k = 0; k < n; ++k)
            if (static_cast<unsigned char>(*c) == map[k].from) {
                *c = static_cast<char>(map[k].to);
                break;
            }
}

int note_to_texts(IgesEntity* note, IgsMembers* m, const double* matrix)
{
    if (!note || (note->type != IGS_TYPE_NOTE && note->type != IGS_TYPE_NEW_NOTE) || !note->params)
        return 0;
    const size_t before = m->refs.size();
    int32_t ns = 0;
    param_count_at(note->params, NOTE_COUNT, INT32_MAX, &ns);
    // Only the strings whose eleven values stand in the list.
    ns = std::min(ns, (param_count(note->params) - 1) / NOTE_STRIDE);
    const double size = note_size(note, ns);
    const Frame f = frame_of(note, matrix);
    for (int32_t k = 0; k < ns && !m->failed; ++k) {
        const int32_t at = NOTE_FIRST + NOTE_STRIDE * k;
        const double nc = value(note, at + NC);
        std::string text;
        if (!(nc > 0.0) || !note_text(note, k, nc, &text)) continue;
        igs_map_font(&text[0], font_of(value(note, at + FC)));
        const double a = value(note, at + ANGLE);
        Point3d dir = {std::cos(a), std::sin(a), 0.0}, up = {-std::sin(a), std::cos(a), 0.0};
        const Point3d origin =
            to_model(f, {value(note, at + XS), value(note, at + YS), value(note, at + ZS)});
        // The text's box reaches its length times the size along the
        // direction and the size along the up vector.
        const double reach = (static_cast<double>(text.size()) + 1.0) * size;
        if (!direction_to_model(f, &dir) || !direction_to_model(f, &up) || !box_fits(origin, reach)) {
            refuse_not_finite(m);
            break;
        }
        const double o[3] = {origin.x, origin.y, origin.z};
        const double d[3] = {dir.x, dir.y, dir.z}, u[3] = {up.x, up.y, up.z};
        const int32_t row = db_Create_Text_Tmp(o, d, u, text.c_str(), size, &m->text_header);
        if (row < 0) {
            m->failed = true;
            break;
        }
        igs_members_add(m, DB_TEXT, row);
    }
    // Converted once: neither a later dimension nor pass 2 takes it again.
    param_list_free(&note->params);
    return added_since(m, before);
}

int leader_segments(const IgesEntity* leader, IgsMembers* m, const double* matrix)
{
    int32_t n;
    if (!leader_points(leader, &n)) return 0;
    const size_t before = m->refs.size();
    const double zt = value(leader, LEADER_ZT);
    const Point3d h = {value(leader, LEADER_HX), value(leader, LEADER_HY), zt};
    const Frame f = frame_of(leader, matrix);
    Point3d previous = leader_point(leader, 0, zt);
    barbs(leader, f, h, previous, m);
    Point3d from = to_model(f, previous);
    add_segment(m, to_model(f, h), from);
    for (int32_t k = 1; k < n && !m->failed; ++k) {
        const Point3d to = to_model(f, leader_point(leader, k, zt));
        add_segment(m, from, to);
        from = to;
    }
    return added_since(m, before);
}

int witness_segments(const IgesEntity* witness, IgsMembers* m, const double* matrix)
{
    if (!witness || witness->type != IGS_TYPE_COPIOUS || !witness->params) return 0;
    int32_t n = 0;
    if (!param_member_count(witness->params, LINE_COUNT, LINE_FIRST, 2, &n) || n < 2) return 0;
    const size_t before = m->refs.size();
    const double zt = value(witness, LINE_ZT);
    const Frame f = frame_of(witness, matrix);
    Point3d from = to_model(f, {value(witness, LINE_FIRST), value(witness, LINE_FIRST + 1), zt});
    for (int32_t k = 1; k < n && !m->failed; ++k) {
        const Point3d to = to_model(
            f, {value(witness, LINE_FIRST + 2 * k), value(witness, LINE_FIRST + 2 * k + 1), zt});
        const double len = std::sqrt((to.x - from.x) * (to.x - from.x) +
                                     (to.y - from.y) * (to.y - from.y) +
                                     (to.z - from.z) * (to.z - from.z));
        if (!(len <= IGS_WITNESS_MIN_LENGTH)) add_segment(m, from, to);
        from = to;
    }
    return added_since(m, before);
}

bool angular_leader(const IgesEntity* leader, IgsMembers* m, const double* matrix, Point3d* head,
                    Point3d* first)
{
    int32_t n;
    if (!leader_points(leader, &n)) return false;
    const double zt = value(leader, LEADER_ZT);
    *head = {value(leader, LEADER_HX), value(leader, LEADER_HY), zt};
    *first = leader_point(leader, 0, zt);
    barbs(leader, frame_of(leader, matrix), *head, *first, m);
    return true;
}

// ------------------------------------------------------------ converters

int note_dimension(IgsPrepared* prep, IgsMembers* m)
{
    note_to_texts(prep->entity, m, prep->matrix);
    return result_of(m);
}

int leader_dimension(IgsPrepared* prep, IgsMembers* m)
{
    leader_segments(prep->entity, m, prep->matrix);
    return result_of(m);
}

// Segments between the points 1 and 2, 3 and 4, ...; a last odd point is
// left alone.
int centre_line(IgsPrepared* prep, IgsMembers* m)
{
    const IgesEntity* e = prep->entity;
    int32_t n = 0;
    if (!e->params || !param_member_count(e->params, LINE_COUNT, LINE_FIRST, 2, &n)) return 0;
    const double zt = value(e, LINE_ZT);
    const Frame f = frame_of(e, prep->matrix);
    for (int32_t k = 0; k + 1 < n && !m->failed; k += 2) {
        const int32_t at = LINE_FIRST + 2 * k;
        add_segment(m, to_model(f, {value(e, at), value(e, at + 1), zt}),
                    to_model(f, {value(e, at + 2), value(e, at + 3), zt}));
    }
    return result_of(m);
}

// The note, the two witness lines, and per leader its barbs and an Arc
// about the vertex from the angle of its head to that of its first point,
// with a negative radius when that turn is clockwise.
int angular_dimension(IgsPrepared* prep, IgsMembers* m)
{
    const IgesEntity* e = prep->entity;
    note_part(prep, 1, m);
    witness_part(prep, 2, m);
    witness_part(prep, 3, m);
    const double radius = value(e, ANGULAR_RADIUS);
    const Frame dim = frame_of(e, nullptr);
    for (int32_t i : ANGULAR_LEADERS) {
        Point3d h, p;
        if (m->failed || !angular_leader(named(e, i), m, prep->matrix, &h, &p)) continue;
        Point3d v = {value(e, ANGULAR_VX), value(e, ANGULAR_VY), h.z};
        // The angles and the turn are those of the arc's own plane, or of
        // the drawing once the dimension is placed.
        Point3d hv = h, pv = p, vv = v;
        double orient[9];
        mat3_identity(orient);
        double r = radius;
        if (prep->matrix) {
            for (Point3d* q : {&v, &h, &p}) igs_matrix_apply(q->x, q->y, q->z, &q->x, &q->y, &q->z, prep->matrix);
            pass1_matrix_rotation(prep->matrix, orient);
        }
        if (dim.placed) {
            for (Point3d* q : {&v, &h, &p}) igs_view_place_point(&dim.view, &q->x, &q->y, &q->z);
            mat3_identity(orient);
            r *= dim.view.scale;
            hv = h;
            pv = p;
            vv = v;
        }
        const double a1 = angle_2d(vv.x, vv.y, hv.x, hv.y);
        const double a2 = angle_2d(vv.x, vv.y, pv.x, pv.y);
        const double cross = (hv.x - vv.x) * (pv.y - vv.y) - (hv.y - vv.y) * (pv.x - vv.x);
        if (cross < 0.0) r = -r;
        if (!box_fits(v, r) || !std::isfinite(a1) || !std::isfinite(a2)) {
            refuse_not_finite(m);
            break;
        }
        const int32_t row =
            db_Create_Arc_3d_Tmp(v.x, v.y, v.z, r, orient, a1, a2, 0, &m->line_header);
        if (row < 0) {
            m->failed = true;
            break;
        }
        igs_members_add(m, DB_ARC, row);
    }
    return result_of(m);
}

int diameter_dimension(IgsPrepared* prep, IgsMembers* m)
{
    note_part(prep, 1, m);
    leader_part(prep, 2, m);
    leader_part(prep, 3, m);
    return result_of(m);
}

int label_dimension(IgsPrepared* prep, IgsMembers* m)
{
    note_part(prep, 1, m);
    int32_t n = 0;
    if (param_member_count(prep->entity->params, 2, 3, 1, &n))
        for (int32_t k = 0; k < n && !m->failed; ++k) leader_part(prep, 3 + k, m);
    return result_of(m);
}

int linear_dimension(IgsPrepared* prep, IgsMembers* m)
{
    note_part(prep, 1, m);
    leader_part(prep, 2, m);
    leader_part(prep, 3, m);
    witness_part(prep, 4, m);
    witness_part(prep, 5, m);
    return result_of(m);
}

int ordinate_dimension(IgsPrepared* prep, IgsMembers* m)
{
    note_part(prep, 1, m);
    const IgesEntity* part = named(prep->entity, 2);
    if (part && part->type == IGS_TYPE_COPIOUS)
        witness_part(prep, 2, m);
    else
        leader_part(prep, 2, m);
    return result_of(m);
}

int point_dimension(IgsPrepared* prep, IgsMembers* m)
{
    note_part(prep, 1, m);
    leader_part(prep, 2, m);
    return result_of(m);
}

int radius_dimension(IgsPrepared* prep, IgsMembers* m)
{
    note_part(prep, 1, m);
    leader_part(prep, 2, m);
    return result_of(m);
}

// The note and the leaders; the NG geometry entities before the leader
// count are not converted.
int symbol_dimension(IgsPrepared* prep, IgsMembers* m)
{
    const double* params = prep->entity->params;
    note_part(prep, 1, m);
    int32_t ng = 0, nl = 0;
    if (!param_member_count(params, 2, 3, 1, &ng)) return result_of(m);
    const int32_t at = 3 + ng;
    if (param_member_count(params, at, at + 1, 1, &nl))
        for (int32_t k = 0; k < nl && !m->failed; ++k) leader_part(prep, at + 1 + k, m);
    return result_of(m);
}

// ------------------------------------------------------------ the driver's step

int igs_annotation_dimension(IgsPrepared* prep, uint8_t kind, IgsAnnotationFn fn)
{
    IgesEntity* e = prep->entity;
    IgsMembers m;
    header_template(prep, igs_line_style(e->line_font), &m.line_header);
    header_template(prep, 0, &m.text_header);
    const int n = fn(prep, &m);
    if (m.too_many || m.not_finite) {
        if (m.too_many)
            pass1_trace("D%d (type %d) not converted: more than %d members, which one Dimension of "
                        "the model file cannot hold",
                        static_cast<int>(e->seq), static_cast<int>(e->type),
                        static_cast<int>(IGS_DIM_MAX_MEMBERS));
        else
            pass1_trace("D%d (type %d) not converted: its coordinates are not finite where placed",
                        static_cast<int>(e->seq), static_cast<int>(e->type));
        db_Rollback_All();
        return IGS_NOT_CONVERTED;
    }
    if (m.failed || n <= 0 || m.refs.empty()) {
        db_Rollback_All();
        return 0;
    }
    const int32_t row = db_Create_Dimension_Tmp(kind, IGS_DIM_FLAG, static_cast<uint16_t>(m.refs.size()),
                                                m.refs.data(), nullptr, nullptr, nullptr, nullptr, 0,
                                                nullptr);
    if (row < 0) {
        db_Rollback_All();
        return 0;
    }
    db_Confirm_All_Tmp();
    igs_set_curve_attributes(prep, DB_DIMENSION, row, 0, false);
    return 1;
}
