/*
 * Turns the 143 and 144 entities that refer to a surface into contours on its stored spline. An
 * index built from the entity list gives the referrers; restr_build_surface then puts their
 * contours on one record or gives them copies of it. A referrer leads to boundaries, a boundary to
 * lists of model and parameter curves, and restr_add_contour stores a finished contour. The steps
 * share globals: the target surface, the referrer slots, the contour flag and the preferred curve
 * space must be set before a boundary is run. A separate path samples model curves into a plain
 * block of points.
 */
#include "igesimport/convert/srf_types.h"
#include "igesimport/convert/srf_restrict.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "igesimport/convert/cnv_copious.h"
#include "igesimport/convert/cnv_poles.h"
#include "igesimport/convert/srf_curves.h"
#include "igesimport/convert/srf_model.h"
#include "igesimport/convert/srf_poles.h"
#include "igesimport/iges/igs_driver.h"
#include "igesimport/iges/igs_index.h"
#include "igesimport/kernel/crv_eval.h"
#include "igesimport/kernel/surf_box.h"
#include "igesimport/kernel/surf_trim.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/lib_alloc.h"

// Slot 0 holds the sequence number of the surface itself, which restr_classify_contours reads
// back; the referrers start at slot 1.
int32_t restr_referrers[RESTR_TABLE_SLOTS];
// The row now being restricted: the surface itself, or the copy made for the current referrer.
int32_t restr_surface = -1;
// 0 for the outer boundary and 1 for inner ones; restr_referrer sets it before it runs the
// boundaries.
int16_t restr_contour_flag = 0;
// When not zero, restr_boundary tries the parameter curves first, even if the import option does
// not ask for it.
uint8_t native_parameters = 0;

namespace {

using namespace srf_types;

constexpr int32_t FORM_COPIOUS_POINTS = 2;
constexpr int32_t FORM_COPIOUS_PATH = 12;
constexpr const char* TAG_CURVE_LIST = "tab_courbe";
// Curve samples of the plane's boundaries: span ends and quarters.
constexpr double SAMPLE_STEP = 0.25;
// Slightly above 1, so that the step at t = 1 is still taken and the one at 1.25 is not.
constexpr double SAMPLE_END = 1.01;

int32_t* g_curves = nullptr;
int32_t g_curve_room = 0;

// Referrers of every surface: surface DE -> 143 and 144 DEs, list order.
struct Index {
    // The list the index was built from; a call with another head rebuilds it.
    const IgesEntity* head = nullptr;
    bool built = false;
    std::unordered_map<int32_t, std::vector<int32_t>> users;
};
Index g_index;

int32_t value_de(const double* list, int32_t i)
{
    return srf_seq_rounded(param_value(list, i));
}

// The surface a referrer names: a 144's value 1, a 143's value 2.
int32_t referred_surface(const IgesEntity* e)
{
    if (!e->params) return 0;
    if (e->type == T_TRIMMED_SURFACE) return value_de(e->params, 1);
    if (e->type == T_BOUNDED_SURFACE) return value_de(e->params, 2);
    return 0;
}

// One walk over the list serves later lookups for any surface, instead of a walk for each.
// Entities without a positive surface number are left out.
void build_index(IgesEntity* head)
{
    g_index.users.clear();
    g_index.head = head;
    g_index.built = true;
    for (const IgesEntity* e = head; e; e = e->next) {
        const int32_t s = referred_surface(e);
        if (s > 0) g_index.users[s].push_back(e->seq);
    }
}

ElementHeader* header_of(int32_t row)
{
    return db_Get_Header(DB_S_SPLINE, row);
}

// A missing row counts as having no contours.
int16_t contour_count(int32_t row)
{
    const SSplineRec* s = srf_surface(row);
    return s ? s->contour_count : 0;
}

void only_layer_255(int32_t row)
{
    if (ElementHeader* h = header_of(row)) {
        db_Header_Clear_Layers(h);
        db_Header_Add_Layer(h, RESTR_NO_CONTOUR_LAYER);
    }
}

// The referrer's colour and levels on the surface's header (its layers
// cleared first when asked).
void take_attributes(int32_t row, IgesEntity* referrer, bool clear)
{
    ElementHeader* h = header_of(row);
    if (!h) return;
    igs_map_colour(referrer->colour, h);
    if (clear) db_Header_Clear_Layers(h);
    // The levels are collected from this referrer first and then assigned to the header, so the
    // two calls must stay together.
    igs_collect_levels(referrer);
    igs_assign_layers(referrer, h);
}

// The count at value i as a member count of stride 1 from value first.
int32_t members(const double* list, int32_t count_index, int32_t first)
{
    // A count that does not fit the list is taken as 0, so the loops over members simply do
    // nothing.
    int32_t n = 0;
    return param_member_count(list, count_index, first, 1, &n) ? n : 0;
}

// Curve samples for the plane: span 0 at 0, then every span at quarters.
bool sample_poles(int32_t p, std::vector<double>* pts)
{
    // Works on the p poles that the caller's pole call has just left in fdescr, so it must run
    // before another curve is loaded. Spans after the first start at 0.25, which avoids repeating
    // the shared ends: 5 poles make 2 spans and 1 + 2 * 4 = 9 points.
    if (p < 4 || !fdescr) return false;
    Point3d q;
    crv_eval_point(0, 0.0, &q);
    pts->insert(pts->end(), {q.x, q.y, q.z});
    for (int32_t s = 0; s < p - 3; ++s)
        for (double t = SAMPLE_STEP; t < SAMPLE_END; t += SAMPLE_STEP) {
            crv_eval_point(static_cast<int16_t>(s), t, &q);
            pts->insert(pts->end(), {q.x, q.y, q.z});
        }
    return true;
}

// The sample points of one model-space curve of a plane's boundary;
// composites add their members to the curve list.
bool curve_points(const IgesEntity* c, std::vector<int32_t>* curves, std::vector<double>* pts)
{
    if (!c) return false;
    switch (c->type) {
    case T_ARC:
    case T_CONIC:
    case T_LINE:
    case T_BSPLINE:
    case IGS_BSPLINE_PIECE:
    case IGS_POINTS_CURVE:
        return sample_poles(curve_poles(c, nullptr), pts);
    case T_COMPOSITE: {
        const int32_t n = members(c->params, 1, 2);
        if (!c->params || n == 0) return false;
        for (int32_t k = 0; k < n; ++k) {
            const int32_t de = value_de(c->params, 2 + k);
            const IgesEntity* m = igs_entity_by_de(de);
            if (!m) return false;
            switch (m->type) {
            case T_ARC: case T_CONIC: case T_LINE: case T_PARAMETRIC: case T_BSPLINE:
            case IGS_BSPLINE_SPLIT: case IGS_POINTS_SPLIT: case IGS_POINTS_CURVE: case IGS_DONE_POLYLINE:
                // The member is queued and sampled later by the walk in restr_boundary_points. A
                // composite inside a composite is refused below, so the queue cannot feed itself
                // without end.
                curves->push_back(de);
                break;
            default:
                return false;
            }
        }
        return true;
    }
    case T_COPIOUS: {
        if (c->form != FORM_COPIOUS_POINTS && c->form != FORM_COPIOUS_PATH) return false;
        const int32_t n = copious_point_count(c);
        if (n <= 0) return false;
        std::vector<Point3d> p(static_cast<size_t>(n));
        // Fewer points than announced may arrive, so the loop goes by got, not by n.
        const int32_t got = copious_to_point_array(c, nullptr, p.data(), n);
        if (got <= 0) return false;
        for (int32_t k = 0; k < got; ++k) pts->insert(pts->end(), {p[k].x, p[k].y, p[k].z});
        return true;
    }
    case T_PARAMETRIC: {
        std::vector<int32_t> rows;
        if (!srf_stored_rows(c, &rows)) return false;
        // The stored rows share one pole buffer; one is loaded and sampled before the next is
        // loaded.
        for (int32_t row : rows)
            if (!sample_poles(stored_curve_poles(c, row, nullptr), pts)) return false;
        return true;
    }
    case IGS_BSPLINE_SPLIT:
    case IGS_POINTS_SPLIT:
        for (const IgesEntity* piece : srf_pieces(c)) {
            if (!piece || (piece->type != IGS_BSPLINE_PIECE && piece->type != IGS_POINTS_PIECE)) return false;
            if (!sample_poles(curve_poles(piece, nullptr), pts)) return false;
        }
        return true;
    case IGS_DONE_POLYLINE: {
        std::vector<Point3d> p;
        if (!srf_polyline_points(c, &p)) return false;
        for (const Point3d& q : p) pts->insert(pts->end(), {q.x, q.y, q.z});
        return true;
    }
    default:
        return false;
    }
}

// Keeps the contours of row consecutive: when a record was appended after
// them (another surface's), they are copied to the end of table 33 first.
bool contours_at_end(SSplineRec* s)
{
    if (s->contour_count == 0) return true;
    const int32_t end = db_types[DB_CONT_S_SPLINE].row_count;
    // A surface knows its contours by first row and count, so a new one can be added just behind
    // them. With first 4 and count 2 an end of 6 is fine; with an end of 9 the two records are
    // copied to 9 and 10 and the first becomes 9. The copies name the same points, which do not
    // move.
    if (s->first_contour + s->contour_count == end) return true;
    std::vector<ContRec> copy;
    for (int32_t k = 0; k < s->contour_count; ++k) {
        const ContRec* c = static_cast<const ContRec*>(db_row(DB_CONT_S_SPLINE, s->first_contour + k));
        if (!c) return false;
        copy.push_back(*c);
    }
    const int32_t first = end;
    for (const ContRec& c : copy)
        if (db_Create_Cont_S_Spline_Tmp(c.flag, c.count, c.first_point) < 0) {
            db_types[DB_CONT_S_SPLINE].row_count = end;
            return false;
        }
    s->first_contour = first;
    return true;
}

// Twice the enclosed area with a sign, negative for a counter-clockwise outline: the unit square
// (0,0), (1,0), (1,1), (0,1) gives -2. Exchanging the axes mirrors the outline and so turns the
// sign. The first term closes the outline and is zero when the last point repeats the first. The
// list must not be empty.
double signed_sum(const std::vector<LimRec>& p, bool swap)
{
    const size_t m = p.size();
    auto x = [&](size_t j) { return swap ? p[j].v : p[j].u; };
    auto y = [&](size_t j) { return swap ? p[j].u : p[j].v; };
    double A = (x(0) - x(m - 1)) * (y(m - 1) + y(0));
    for (size_t j = 1; j < m; ++j) A += (x(j) - x(j - 1)) * (y(j) + y(j - 1));
    return A;
}

}  // namespace

// Null means that nothing refers to the surface. The answer points into the index, so it lasts
// until the next rebuild or reset.
const std::vector<int32_t>* restr_users_of(int32_t seq, IgesEntity* head)
{
    if (!g_index.built || g_index.head != head) build_index(head);
    const auto it = g_index.users.find(seq);
    return it == g_index.users.end() ? nullptr : &it->second;
}

// The index notices a different head but not changes inside the same list, so it must be reset
// after those.
void restr_index_reset()
{
    g_index = Index{};
}

int32_t restr_find_users(const IgesEntity* e, IgesEntity* head)
{
    if (!e) return 0;
    if (!head) head = igs_entity_head;
    const std::vector<int32_t>* users = restr_users_of(e->seq, head);
    if (!users) return 0;
    const int32_t n = static_cast<int32_t>(users->size());
    // Slots up to 4999 are filled as the walk would; a 5000th disables it.
    for (int32_t k = 0; k < n && k < RESTR_MAX_REFERRERS; ++k) restr_referrers[k + 1] = (*users)[static_cast<size_t>(k)];
    return n > RESTR_MAX_REFERRERS ? 0 : n;
}

// Restricts the surface in one of two ways: with the duplicate option and several referrers, these
// get separate surfaces; otherwise the contours of all referrers gather on S. A surface left
// without contours goes to the layer kept for that. Without referrers the header and layers stay
// as they were.
void restr_build_surface(IgesEntity* e, int32_t S, IgesEntity* head, uint8_t flag)
{
    if (!import_options.restrictions || !e || !srf_surface(S)) return;
    restr_surface = S;
    restr_referrers[0] = e->seq;
    const int32_t n = restr_find_users(e, head);
    if (n == 0) return;
    native_parameters = flag;
    if (import_options.duplicate_restrictions && n > 1) {
        // Copies made below get rows from r0 on, which lets the last loop find them.
        const int32_t r0 = db_types[DB_S_SPLINE].row_count;
        int32_t T = S;
        for (int32_t k = 1; k <= n; ++k) {
            IgesEntity* R = igs_entity_by_de(restr_referrers[k]);
            if (!R) continue;
            // Answers T itself while it has no contours, so the first referrer uses S. Three
            // referrers with contours end up on S, r0 and r0 + 1; one that yields no contour
            // leaves its surface to the next.
            T = restr_alloc_patches(T);
            if (T < 0) break;
            restr_surface = T;
            restr_referrer(T, R);
            take_attributes(T, R, true);
            db_Confirm_All_Tmp();
            surf_update_box(T);
        }
        if (contour_count(S) == 0) only_layer_255(S);
        for (int32_t r = r0; r < db_types[DB_S_SPLINE].confirmed; ++r)
            if (contour_count(r) == 0) only_layer_255(r);
        return;
    }
    // The layers are cleared once, before the loop, so that the levels of several referrers add
    // up; clearing inside it would keep those of the last one.
    if (ElementHeader* h = header_of(S)) db_Header_Clear_Layers(h);
    for (int32_t k = 1; k <= n; ++k) {
        IgesEntity* R = igs_entity_by_de(restr_referrers[k]);
        if (!R) continue;
        restr_referrer(S, R);
        take_attributes(S, R, false);
    }
    if (contour_count(S) == 0) only_layer_255(S);
    db_Confirm_All_Tmp();
    surf_update_box(S);
}

bool restr_referrer_boundaries(const IgesEntity* R, std::vector<int32_t>* out)
{
    if (!R || !R->params) return false;
    const double* v = R->params;
    if (R->type == T_TRIMMED_SURFACE) {
        // Value 2 of a 144 is zero when the outer boundary is the edge of the surface itself, and
        // then there is no outer curve to list. The inner ones are counted at value 3 and start at
        // value 5.
        if (param_value(v, 2) != 0.0) out->push_back(value_de(v, 4));
        const int32_t n2 = members(v, 3, 5);
        for (int32_t k = 0; k < n2; ++k) out->push_back(value_de(v, 5 + k));
        return true;
    }
    if (R->type != T_BOUNDED_SURFACE) return false;
    const int32_t n = members(v, 3, 4);
    for (int32_t k = 0; k < n; ++k) out->push_back(value_de(v, 4 + k));
    return true;
}

// Splits a boundary into its model curves and, when param is given, its parameter curves. A false
// answer may leave part of the curves in the lists, so callers drop them.
bool restr_boundary_curves(const IgesEntity* b, std::vector<int32_t>* model, std::vector<int32_t>* param)
{
    if (!b || !b->params) return false;
    const double* v = b->params;
    if (b->type == T_CURVE_ON_SURFACE) {
        if (param) param->push_back(value_de(v, 3));
        model->push_back(value_de(v, 4));
        return true;
    }
    if (b->type != T_BOUNDARY) return false;
    int32_t n = 0;
    if (!param_count_at(v, 4, param_count(v), &n)) return false;
    int32_t at = 5;
    for (int32_t k = 0; k < n; ++k) {
        int32_t K = 0;
        // Both the count K and the last of its K curves must lie inside the parameters before they
        // are read.
        if (at + 2 > param_count(v) || !param_count_at(v, at + 2, param_count(v), &K) ||
            at + 2 + K > param_count(v))
            return false;
        model->push_back(value_de(v, at));
        if (param)
            for (int32_t j = 0; j < K; ++j) param->push_back(value_de(v, at + 3 + j));
        // A group is a model curve, a sense value not read here, K and K parameter curves.
        // Starting at 5 with K = 2, the parameter curves are values 8 and 9, and the next group
        // starts at 10.
        at += 3 + K;
    }
    return true;
}

void restr_referrer(int32_t S, const IgesEntity* R)
{
    if (!R || !R->params || (R->type != T_BOUNDED_SURFACE && R->type != T_TRIMMED_SURFACE)) return;
    if (ElementHeader* h = header_of(S)) hdr_set_state(h, 1);
    const double* v = R->params;
    if (R->type == T_TRIMMED_SURFACE) {
        // A 144 tells outer from inner by position, so the flag is known before the boundaries run
        // and no classification follows.
        const double n1 = param_value(v, 2);
        if (n1 != 0.0) {
            restr_contour_flag = 0;
            const int32_t pto = value_de(v, 4);
            if (pto != 0) restr_boundary(pto);
        }
        const int32_t n2 = members(v, 3, 5);
        if (n2 > 0) {
            restr_contour_flag = 1;
            for (int32_t k = 0; k < n2; ++k) restr_boundary(value_de(v, 5 + k));
        }
        return;
    }
    const int32_t n = members(v, 3, 4);
    if (n == 0) return;
    // A 143 does not say which boundary is the outer one, so its contours are sorted afterwards by
    // their turning sense. Counting from here keeps contours of earlier referrers out of that.
    const int32_t from = contour_count(S);
    restr_contour_flag = 0;
    for (int32_t k = 0; k < n; ++k) restr_boundary(value_de(v, 4 + k));
    restr_classify_contours(S, from);
}

int restr_boundary(int32_t D)
{
    const IgesEntity* b = igs_entity_by_de(D);
    if (!b || !b->params || (b->type != T_BOUNDARY && b->type != T_CURVE_ON_SURFACE)) return 0;
    const bool param_first = import_options.parametric_restrictions != 0 || native_parameters != 0;
    std::vector<int32_t> model, param;
    if (!restr_boundary_curves(b, &model, &param)) return 0;
    // Refills the shared curve list from the vectors, so a second attempt starts from the original
    // curves whatever the first did to the list. At least one slot is asked for even when there
    // are no curves.
    auto run = [&](bool in_param) {
        const std::vector<int32_t>& l = in_param ? param : model;
        int32_t* list = restr_curve_list(std::max<int32_t>(1, static_cast<int32_t>(l.size())));
        if (!list) return 0;
        std::copy(l.begin(), l.end(), list);
        const int32_t n = static_cast<int32_t>(l.size());
        return in_param ? restr_project_curves(n, list) : restr_model_boundary(n, list);
    };
    const int first = run(param_first);
    // The other curve space is tried just when the first gives nothing, so a boundary is not added
    // twice.
    return first ? first : run(!param_first);
}

int32_t* restr_curve_list(int32_t n)
{
    // Keeps the room of n + 10 entries within the 16-bit range.
    if (n < 0 || n > INT16_MAX - 10) return nullptr;
    if (n > g_curve_room || !g_curves) {
        const int32_t room = n + 10;
        int32_t* grown = static_cast<int32_t*>(
            s_lib_realloc(g_curves, static_cast<uint32_t>(room), sizeof(int32_t), TAG_CURVE_LIST));
        if (!grown) return nullptr;
        // The block does not shrink and is reused, so old numbers can follow the n entries of the
        // current boundary; only newly gained slots are zeroed.
        for (int32_t k = g_curve_room; k < room; ++k) grown[k] = 0;
        g_curves = grown;
        g_curve_room = room;
    }
    return g_curves;
}

int restr_add_contour(int32_t count, int16_t flag, int32_t row)
{
    if (count <= 0) return 0;
    const int32_t f = db_types[DB_LIM_S_SPLINE].row_count;
    SSplineRec* s = srf_surface(row);
    int32_t n = count;
    // The thinned points occupy rows f to f + n - 1, so cutting the row count back to f removes
    // them on failure. n goes in as the raw count and comes back as the thinned one, which must
    // fit the 16-bit count of the record. Moving older contours comes last, after the points have
    // passed.
    if (!s || !surf_thin_contour_n(f, &n) || n < RESTR_MIN_CONTOUR_POINTS || n > INT16_MAX ||
        !contours_at_end(s)) {
        db_types[DB_LIM_S_SPLINE].row_count = f;
        return 0;
    }
    // The thinning ends on the first point or within 1e-6 of it: exactly on it.
    const LimRec* first = static_cast<const LimRec*>(db_row(DB_LIM_S_SPLINE, f));
    LimRec* last = static_cast<LimRec*>(db_row(DB_LIM_S_SPLINE, f + n - 1));
    if (!first || !last) {
        db_types[DB_LIM_S_SPLINE].row_count = f;
        return 0;
    }
    *last = *first;
    if (db_Create_Cont_S_Spline_Tmp(static_cast<uint8_t>(flag), static_cast<int16_t>(n), f) < 0) {
        db_types[DB_LIM_S_SPLINE].row_count = f;
        return 0;
    }
    s = srf_surface(row);
    // Just the first contour sets the start; later ones are consecutive thanks to contours_at_end.
    if (s->contour_count == 0) s->first_contour = db_types[DB_CONT_S_SPLINE].row_count - 1;
    ++s->contour_count;
    db_Confirm_All_Tmp();
    return 1;
}

void restr_classify_contours(int32_t row, int32_t from)
{
    SSplineRec* s = srf_surface(row);
    // A single contour keeps the flag 0 it was made with, whichever way it turns.
    if (!s || s->contour_count - from < 2 || from < 0) return;
    const IgesEntity* surface = igs_entity_by_de(restr_referrers[0]);
    // For surfaces other than a B-spline surface u and v are exchanged before the turning sense is
    // taken, which reverses the sign. An entity that is not found is treated the same way. It is
    // looked up through slot 0, which must still name this surface.
    const bool swap = !surface || surface->type != T_BSPLINE_SURFACE;
    for (int32_t c = from; c < s->contour_count; ++c) {
        ContRec* rec = static_cast<ContRec*>(db_row(DB_CONT_S_SPLINE, s->first_contour + c));
        // Fewer than 3 points enclose no area, so such a contour keeps its flag and place.
        if (!rec || rec->count < 3) continue;
        std::vector<LimRec> p;
        for (int32_t k = 0; k < rec->count; ++k) {
            const LimRec* q = static_cast<const LimRec*>(db_row(DB_LIM_S_SPLINE, rec->first_point + k));
            if (!q) break;
            p.push_back(*q);
        }
        if (p.size() != static_cast<size_t>(rec->count)) continue;
        // A counter-clockwise contour, or one without area, becomes an outer one and moves to the
        // front of this referrer's contours. A hole followed by an outline ends up as outline,
        // hole. The record that takes its place at c was already classified, so the loop can go
        // on.
        if (signed_sum(p, swap) <= 0.0) {
            rec->flag = 0;
            if (c != from) {
                ContRec* first = static_cast<ContRec*>(db_row(DB_CONT_S_SPLINE, s->first_contour + from));
                if (first) std::swap(*first, *rec);
            }
        } else {
            rec->flag = 1;
        }
    }
}

// Gives the next referrer an empty surface: T itself, or a pending copy with its own poles and
// header but no contours carried over. A failure while copying cuts the pole table back and
// answers -1.
int32_t restr_alloc_patches(int32_t T)
{
    const SSplineRec* t = srf_surface(T);
    if (!t) return -1;
    if (t->contour_count == 0) return T;
    // Taken by value, so that the copy does not depend on the address of a record in a table that
    // is about to get a new row.
    const SSplineRec src = *t;
    const ElementHeader* h = header_of(T);
    if (!h) return -1;
    ElementHeader copy = *h;
    copy.reserved_word = 0;
    const int32_t f = db_types[DB_POLE_S_SPLINE].row_count;
    const int32_t n = static_cast<int32_t>(src.nu) * src.nv;
    for (int32_t k = 0; k < n; ++k) {
        const Point3d* p = static_cast<const Point3d*>(db_row(DB_POLE_S_SPLINE, src.first_pole + k));
        // The pole is copied out first, because the call that appends a row to the same table
        // could move the one p points to.
        const Point3d q = p ? *p : Point3d{0, 0, 0};
        if (!p || db_Create_Pole_S_Spline_Tmp(&q.x) < 0) {
            db_types[DB_POLE_S_SPLINE].row_count = f;
            return -1;
        }
    }
    const int32_t row = db_Create_S_Spline_Tmp(src.kind, src.nu, src.nv, f, &copy);
    if (row < 0) {
        db_types[DB_POLE_S_SPLINE].row_count = f;
        return -1;
    }
    SSplineRec* s = srf_surface(row);
    s->flag = src.flag;
    s->box = src.box;
    return row;
}

// All or nothing: a referrer without boundaries, a missing entity or a curve of another type gives
// 0 and leaves *out null, so the caller does not get part of an outline. Otherwise the caller owns
// the block and must free it under RESTR_TAG_POINTS.
int32_t restr_boundary_points(int32_t n, double** out)
{
    *out = nullptr;
    std::vector<int32_t> boundaries;
    for (int32_t k = 1; k <= n && k <= RESTR_MAX_REFERRERS; ++k) {
        const size_t before = boundaries.size();
        if (!restr_referrer_boundaries(igs_entity_by_de(restr_referrers[k]), &boundaries) ||
            boundaries.size() == before)
            return 0;
    }
    std::vector<int32_t> curves;
    for (int32_t d : boundaries)
        if (d == 0 || !restr_boundary_curves(igs_entity_by_de(d), &curves, nullptr)) return 0;
    // The list grows while it is walked (members of composites).
    std::vector<double> pts;
    // Indexed rather than iterated, since curve_points may append to the list and move its
    // storage.
    for (size_t k = 0; k < curves.size(); ++k)
        if (!curve_points(igs_entity_by_de(curves[k]), &curves, &pts)) return 0;
    // The block holds x, y, z in turn: 27 numbers are answered as 9 points.
    const int32_t count = static_cast<int32_t>(pts.size() / 3);
    if (count == 0) return 0;
    double* block = static_cast<double*>(s_lib_alloc(static_cast<uint32_t>(pts.size()), sizeof(double), RESTR_TAG_POINTS));
    if (!block) return 0;
    std::copy(pts.begin(), pts.end(), block);
    *out = block;
    return count;
}

void restr_free_tables()
{
    tp_l_free();
    restr_index_reset();
}

void restr_free_curve_list()
{
    if (g_curves) s_lib_free(g_curves, TAG_CURVE_LIST);
    // Clearing the address and the room together makes the next restr_curve_list allocate afresh.
    g_curves = nullptr;
    g_curve_room = 0;
}
