// Offset curves: each control point moves along the normal of the moving
// frame at its foot on the curve. The factor (1 + e kappa), with e the
// control point's distance from its foot, scales the control polygon of a
// circle about its centre, so rational circles offset exactly; elsewhere the
// offset is an approximation whose quality the refinements (knots inserted
// until the control points project in order and the curvature does not jump
// between neighbours) keep up.
#include <algorithm>
#include <cmath>
#include <vector>

#include "zarolib/GEOMETRY.h"
#include "zarolib/bspline.h"
#include "zarolib/bspline_bezier.h"
#include "zarolib/numeric.h"
#include "zarolib/valloc.h"

namespace {

constexpr uint32_t FRAME_CAPACITY = 100;
constexpr uint32_t PARAMETER_CAPACITY = 30;
constexpr uint32_t CORNER_CAPACITY = 20;
constexpr short CORNER_MODE = 2;  // every knot of full multiplicity
// Bounds of the repeated work: restarts after failed projections, passes of
// the curvature refinement, halvings towards the last curved frame, and
// calls of the zero-normal repair beyond the number of frames.
constexpr int MAX_RESTARTS = 20;
constexpr int MAX_REFINEMENTS = 100;
constexpr int MAX_HALVINGS = 100;
constexpr int EXTRA_REPAIRS = 2;
// Curvatures below the floor count as straight for the curvature ratio: the
// larger of 1 / (1000 x the curve's length) and 5 % of the largest
// curvature at the control points' feet, so that the refinement stops close
// to an inflection, where the curvature runs through 0 (and the offset of
// the nearly straight stretch is a shift, whatever the ratio).
constexpr double CURVATURE_FLOOR_LENGTHS = 1000.0;
constexpr double CURVATURE_FLOOR_FRACTION = 0.05;
// Neighbouring parameters closer than this get no knot between them.
constexpr double MIN_KNOT_SPACING = 1e-6;

bool zero(const V_VECTOR& v) { return v.x == 0.0 && v.y == 0.0 && v.z == 0.0; }

V_VECTOR neg(const V_VECTOR& v) { return {-v.x, -v.y, -v.z}; }

// Binormal = unit(tangent x normal) after the normal changed.
void follow_binormal(V_FRENET_FRAME* f) { naXb(&f->tangent, &f->normal, &f->binormal); }

void turn_normal(V_FRENET_FRAME* f, double angle)
{
    V_VECTOR n;
    nvector_rotate(&f->normal, &f->tangent, angle, &n);
    f->normal = n;
    follow_binormal(f);
}

std::vector<V_FRENET_FRAME> frames_of(List<V_FRENET_FRAME>* l)
{
    std::vector<V_FRENET_FRAME> v;
    for (uint32_t i = 1; i < l->next_free(); ++i) {
        V_FRENET_FRAME f;
        if (l->get(i, f)) v.push_back(f);
    }
    return v;
}

void store_frames(const std::vector<V_FRENET_FRAME>& v, List<V_FRENET_FRAME>* l)
{
    l->rewind();
    for (const V_FRENET_FRAME& f : v) l->append(f);
}

double interpolate(double start, double end, double s, double L)
{
    if (!(L > 0.0)) return start;
    return (1.0 - s / L) * start + (s / L) * end;
}

// The foot of control point i (1-based) on the spans i - k/2 .. i - k/2 + k:
// the nearest point of those spans, kept when the point lies on the curve or
// sees the foot square to the tangent (a foot at the edge of the spans that
// is not square is no projection).
bool local_foot(const bsp_bezier::SpanSource& src, int i, const V_POINT& P, double* t)
{
    const int k = src.k;
    const int first = std::min(src.spans, std::max(1, i - k / 2));
    const int last = std::max(first, std::min(src.spans, i - k / 2 + k));
    double best = 1e300, bu = 0.0;
    bsp_bezier::Bez bb;
    V_POINT bf{};
    for (int j = first; j <= last; ++j) {
        bsp_bezier::Bez B;
        if (!src.piece(j - 1, &B)) continue;
        V_POINT f;
        double u = 0.0;
        const double d = bsp_bezier::piece_nearest(B, P, true, &f, &u);
        if (d < best) {
            best = d;
            bu = u;
            bf = f;
            bb = B;
        }
    }
    if (best == 1e300) return false;
    *t = bu;
    if (best < zarotoll.linear) return true;
    V_POINT C;
    V_VECTOR T;
    bsp_bezier::evaluate(bb, bu, &C, &T);
    if (real_normalise(&T) != 0) return false;
    const V_VECTOR v{P.x - bf.x, P.y - bf.y, P.z - bf.z};
    return std::fabs(real_adotb(&v, &T)) < zarotoll.linear;
}

// Arc length from a to b: eight-point Gauss-Legendre quadrature of the speed
// on each knot span between them (the speed is smooth within a span).
constexpr int GAUSS_POINTS = 8;
constexpr double GAUSS_X[GAUSS_POINTS] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                                          -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                                          0.7966664774136267,  0.9602898564975363};
constexpr double GAUSS_W[GAUSS_POINTS] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                                          0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                                          0.2223810344533745, 0.1012285362903763};

double arc_length(const bsp_bezier::PieceCurve& c, double a, double b)
{
    double L = 0.0;
    for (const bsp_bezier::Bez& B : c.pieces) {
        const double lo = std::max(a, B.a), hi = std::min(b, B.b);
        if (!(hi > lo)) continue;
        const double h = (hi - lo) / 2.0, m = (hi + lo) / 2.0;
        for (int g = 0; g < GAUSS_POINTS; ++g) {
            V_POINT C;
            V_VECTOR D;
            bsp_bezier::evaluate(B, m + h * GAUSS_X[g], &C, &D);
            L += GAUSS_W[g] * h * real_modulus(&D);
        }
    }
    return L;
}

// Inserts the knots into the spline; 0 when the insertion fails.
short insert(Spline* s, const std::vector<double>& add)
{
    if (add.empty()) return 1;
    VLST l;
    bsp_list_clear(&l);
    if (!bsp_store_doubles(add, &l)) {
        bsp_list_release(&l);
        zaro_assert_failed();
        return 0;
    }
    const short r = s->insert_knots(&l);
    bsp_list_release(&l);
    return r;
}

// The parameter of every control point's foot on the curve, the search kept
// to the spans around it (on their Bezier form, so that each foot costs the
// same however long the curve); the last one is the end of the range. Where
// projections fail, knots are inserted evenly between the last good foot
// and the next one and the computation starts again (at most MAX_RESTARTS
// times). 0 when the feet go backwards or a projection cannot be had.
short cpt_parameters(Spline* s, std::vector<double>* params)
{
    for (int pass = 0; pass <= MAX_RESTARTS; ++pass) {
        params->clear();
        bsp_bezier::SpanSource src;
        double start = 0.0, end = 0.0;
        if (!src.load(*s) || !s->get_knot_start_end_intervals(&start, &end)) return 0;
        const int n = static_cast<int>(src.P.size());
        int failed = 0;
        double t0 = start;
        bool restart = false, last = false;
        for (int i = 1; i <= n; ++i) {
            double t = 0.0;
            last = local_foot(src, i, src.P[static_cast<size_t>(i - 1)], &t);
            if (!last) {
                ++failed;
                continue;
            }
            if (i == n) t = end;
            if (!params->empty() && t < params->back()) return 0;
            if (failed > 0) {
                std::vector<double> add;
                for (int j = 1; j <= failed + 1; ++j) add.push_back(t0 + (j - 0.5) * (t - t0) / (failed + 1));
                if (!insert(s, add)) return 0;
                restart = true;
                break;
            }
            params->push_back(t);
            t0 = t;
        }
        if (!restart) return (last && failed == 0) ? 1 : 0;
    }
    return 0;
}

// Knots between neighbouring control points whose curvatures differ by the
// ratio limit or more, until none is wanted (at most MAX_REFINEMENTS passes).
short curvature_refinement(Spline* s, double limit, std::vector<double>* params)
{
    bsp_bezier::PieceCurve curve;
    if (!curve.build(*s)) return 0;
    const double L = arc_length(curve, curve.start, curve.end);
    double floor = L > 0.0 ? 1.0 / (CURVATURE_FLOOR_LENGTHS * L) : 0.0;
    const double ktol = zarotoll.knot;
    for (int pass = 0; pass <= MAX_REFINEMENTS; ++pass) {
        if (params->size() != static_cast<size_t>(s->cpt_count()) && !cpt_parameters(s, params)) return 0;
        if (!curve.build(*s)) return 0;
        List<V_KNOT_DISCONTINUITY> corners(CORNER_CAPACITY);
        s->knot_discontinuities(CORNER_MODE, &corners);
        auto at_corner = [&corners, ktol](double t) {
            for (uint32_t i = 1; i < corners.next_free(); ++i) {
                V_KNOT_DISCONTINUITY d;
                if (corners.get(i, d) && std::fabs(d.parameter - t) <= ktol) return true;
            }
            return false;
        };
        std::vector<double> kappa;
        for (double t : *params) {
            V_FRENET_FRAME f;
            if (!curve.frame(t, &f)) return 0;
            kappa.push_back(f.curvature);
        }
        if (pass == 0 && !kappa.empty())
            floor = std::max(floor, CURVATURE_FLOOR_FRACTION * *std::max_element(kappa.begin(), kappa.end()));
        std::vector<double> add;
        double k_prev = 0.0;
        for (size_t i = 0; i < params->size(); ++i) {
            const double k_cur = kappa[i];
            if (i > 0) {
                double ratio = 1.0;
                if (k_cur > floor && k_prev > floor) {
                    ratio = k_cur / k_prev;
                    if (ratio < 1.0) ratio = 1.0 / ratio;
                }
                const double t = (*params)[i], tp = (*params)[i - 1];
                if (ratio >= limit && !at_corner(t) && t - tp >= MIN_KNOT_SPACING) add.push_back((tp + t) / 2.0);
            }
            k_prev = k_cur;
        }
        if (add.empty()) return 1;
        // A knot next to one already there (or to another new one) would
        // only raise a multiplicity.
        std::vector<double> have;
        bsp_load_doubles(&s->knots, &have);
        std::sort(add.begin(), add.end());
        std::vector<double> fresh;
        for (double x : add) {
            bool near = !fresh.empty() && x - fresh.back() < MIN_KNOT_SPACING;
            for (double h : have) near = near || std::fabs(h - x) < MIN_KNOT_SPACING;
            if (!near) fresh.push_back(x);
        }
        if (fresh.empty()) return 1;
        params->clear();
        if (!insert(s, fresh)) return 0;
    }
    return 0;
}

// One call of the repair of zero normals: 1 when none is left, 0 when it
// must be called again; -1 when the halving towards the last curved frame
// did not reach the knot tolerance within its bound.
short repair_zero_normals(const bsp_bezier::PieceCurve& curve, std::vector<V_FRENET_FRAME>* F)
{
    const size_t n = F->size();
    size_t first_zero = n, last_good = n;
    bool any_good = false;
    for (size_t i = 0; i < n; ++i) {
        if (zero((*F)[i].normal)) {
            if (first_zero == n) first_zero = i;
        } else {
            any_good = true;
            last_good = i;
        }
    }
    if (first_zero == n) return 1;
    if (!any_good) {
        // Straight everywhere: the work plane's z axis, or the arbitrary-axis
        // pair of the tangent (also when no work plane is set).
        V_VECTOR z = wpl.zaxis;
        const bool have_z = real_normalise(&z) == 0;
        for (V_FRENET_FRAME& f : *F) {
            if (have_z && adotb(&f.tangent, &z) == 0.0 && !zero(f.tangent)) {
                f.binormal = z;
                naXb(&z, &f.tangent, &f.normal);
            } else {
                nvector_arbitraryaxis(&f.tangent, &f.normal, &f.binormal);
            }
        }
        return 1;
    }
    if (first_zero > last_good) {
        // The curve runs out straight after frame g: the binormal of the last
        // curved place before frame g + 1, found by halving.
        const size_t g = last_good;
        double lo = (*F)[g].param, hi = (*F)[g + 1].param;
        V_FRENET_FRAME best = (*F)[g];
        int h = 0;
        for (; h < MAX_HALVINGS && hi - lo >= zarotoll.knot; ++h) {
            const double m = (lo + hi) / 2.0;
            V_FRENET_FRAME f;
            if (curve.frame(m, &f) && f.curvature > 0.0 && !zero(f.normal)) {
                lo = m;
                best = f;
            } else {
                hi = m;
            }
        }
        if (hi - lo >= zarotoll.knot) return -1;
        V_VECTOR normal;
        naXb(&best.binormal, &(*F)[g + 1].tangent, &normal);
        for (size_t i = g + 1; i < n; ++i) {
            (*F)[i].normal = normal;
            follow_binormal(&(*F)[i]);
        }
        return 1;
    }
    // The first run of zero normals takes those of the frame after it.
    size_t j = first_zero;
    while (j < n && zero((*F)[j].normal)) ++j;
    for (size_t i = first_zero; i < j; ++i) {
        (*F)[i].normal = (*F)[j].normal;
        (*F)[i].binormal = (*F)[j].binormal;
    }
    for (const V_FRENET_FRAME& f : *F)
        if (zero(f.normal)) return 0;
    return 1;
}

// Normals turned about their tangents into the plane perpendicular to v.
void plane_adjustment(std::vector<V_FRENET_FRAME>* F, const V_VECTOR& v)
{
    const V_PLANE across{{0.0, 0.0, 0.0}, v};
    for (V_FRENET_FRAME& f : *F) {
        const short on = vector_orientation(&f.normal, &v);
        if (on == 2) continue;
        const short along = vector_orientation(&f.tangent, &v);
        if (along == 1 || along == -1) continue;
        if (on == 1 || on == -1) {
            turn_normal(&f, V_HALF_PI);
            continue;
        }
        const V_LINE line{{f.normal.x, f.normal.y, f.normal.z}, f.binormal};
        V_POINT cut;
        V_VECTOR to;
        if (intersect_LPl(&line, &across, &cut) == 1 && nvector_PP(&across.point, &cut, &to) == 0)
            turn_normal(&f, vector_angle(&f.normal, &to, &f.tangent));
        else
            turn_normal(&f, V_HALF_PI);
    }
}

// The normal of the reference frame, turned about this frame's tangent.
void take_normal(V_FRENET_FRAME* f, const V_VECTOR& reference)
{
    const double t = real_adotb(&reference, &f->tangent);
    V_VECTOR n{reference.x - t * f->tangent.x, reference.y - t * f->tangent.y, reference.z - t * f->tangent.z};
    if (real_normalise(&n) != 0) return;
    f->normal = n;
    follow_binormal(f);
}

// Frames whose tangent runs along v take the normal of the nearest frame
// before them whose tangent does not (the first such frame for those
// before it).
void parallel_tangent_adjustment(std::vector<V_FRENET_FRAME>* F, const V_VECTOR& v)
{
    auto along = [&v](const V_FRENET_FRAME& f) {
        const short o = vector_orientation(&f.tangent, &v);
        return o == 1 || o == -1;
    };
    size_t first = F->size();
    for (size_t i = 0; i < F->size(); ++i)
        if (!along((*F)[i])) {
            first = i;
            break;
        }
    if (first == F->size()) return;
    V_VECTOR reference = (*F)[first].normal;
    for (size_t i = 0; i < F->size(); ++i) {
        V_FRENET_FRAME& f = (*F)[i];
        if (!along(f)) {
            reference = f.normal;
            continue;
        }
        take_normal(&f, i < first ? (*F)[first].normal : reference);
    }
}

// Normals kept on one side: a frame whose normal turned by more than a
// right angle from the previous one's is reversed.
void harmonise(std::vector<V_FRENET_FRAME>* F)
{
    for (size_t i = 1; i < F->size(); ++i) {
        if (inflection_between_ff(&(*F)[i - 1], &(*F)[i])) {
            (*F)[i].normal = neg((*F)[i].normal);
            (*F)[i].binormal = neg((*F)[i].binormal);
        }
    }
}

}  // namespace

short inflection_between_ff(V_FRENET_FRAME* a, V_FRENET_FRAME* b)
{
    if (!a || !b) return 0;
    return inflection_between_vectors(&a->normal, &b->normal);
}

void rotate_FF_normals_around_tangent(List<V_FRENET_FRAME>* frames, List<double>* lengths, double a1, double a2)
{
    if (!frames) return;
    const double atol = zarotoll.angular;
    if (std::fabs(a1) < atol && std::fabs(a2) < atol) return;
    std::vector<V_FRENET_FRAME> F = frames_of(frames);
    double L = 0.0;
    if (lengths && lengths->next_free() > 1) lengths->get(lengths->next_free() - 1, L);
    for (size_t i = 0; i < F.size(); ++i) {
        double s = 0.0;
        if (lengths) lengths->get(static_cast<uint32_t>(i + 1), s);
        turn_normal(&F[i], interpolate(a1, a2, s, L));
    }
    store_frames(F, frames);
}

void first_good_FF(Spline* spline, short i, V_FRENET_FRAME* frame, V_FRENET_FRAME* next, V_FRENET_FRAME* result)
{
    if (!spline || !frame || !result) return;
    std::vector<V_POINT> P;
    bsp_load_points(&spline->cpts, &P);
    for (size_t j = static_cast<size_t>(std::max<short>(i, 0)); j < P.size(); ++j) {
        double t = 0.0;
        V_POINT p = P[j];
        V_FRENET_FRAME f;
        if (!spline->project_point_onto(&p, nullptr, nullptr, &t, nullptr) || !spline->frenet_frame(t, &f) ||
            zero(f.normal))
            continue;
        *result = f;
        result->tangent = frame->tangent;
        naXb(&result->binormal, &result->tangent, &result->normal);
        return;
    }
    if (!next) {
        *result = *frame;
        nvector_arbitraryaxis(&frame->tangent, &result->normal, &result->binormal);
        return;
    }
    *result = *next;
    result->tangent = frame->tangent;
    naXb(&result->binormal, &result->tangent, &result->normal);
}

short Spline::inflection_between_cpts(short i)
{
    const short n = cpt_count();
    if (i < 2 || i > n - 1) return 0;
    const V_POINT a = cpt(i - 1), b = cpt(i);
    V_POINT pts[3] = {a, {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, (a.z + b.z) / 2.0}, b};
    V_FRENET_FRAME f[3];
    for (int j = 0; j < 3; ++j) {
        double t = 0.0;
        if (!project_point_onto(&pts[j], nullptr, nullptr, &t, nullptr) || !frenet_frame(t, &f[j])) return 0;
    }
    return (vector_angle(&f[0].normal, &f[1].normal, nullptr) > V_HALF_PI ||
            vector_angle(&f[1].normal, &f[2].normal, nullptr) > V_HALF_PI)
               ? 1
               : 0;
}

short Spline::create_FF_List(double ratio, List<V_FRENET_FRAME>* frames, V_VECTOR* normal,
                             List<V_FRENET_FRAME>* second, List<double>* lengths)
{
    std::vector<double> params;
    if (!cpt_parameters(this, &params)) return 0;
    if (ratio != BSP_NOT_GIVEN && !curvature_refinement(this, ratio, &params)) return 0;
    if (params.size() != static_cast<size_t>(cpt_count()) && !cpt_parameters(this, &params)) return 0;
    bsp_bezier::PieceCurve curve;
    if (!curve.build(*this)) return 0;
    std::vector<V_FRENET_FRAME> F;
    for (double t : params) {
        V_FRENET_FRAME f;
        if (!curve.frame(t, &f)) return 0;
        F.push_back(f);
    }
    error = 0;
    short repaired = 0;
    for (size_t call = 0; call < F.size() + EXTRA_REPAIRS && !repaired; ++call) {
        repaired = repair_zero_normals(curve, &F);
        if (repaired < 0) return 0;
    }
    if (!repaired) return 0;
    if (second) {
        std::vector<V_FRENET_FRAME> G = F;
        if (normal) {
            V_VECTOR v = *normal;
            if (real_normalise(&v) == 0) {
                plane_adjustment(&G, v);
                parallel_tangent_adjustment(&G, v);
            }
        }
        harmonise(&G);
        store_frames(G, second);
    }
    harmonise(&F);
    if (frames) store_frames(F, frames);
    if (lengths) {
        // Summed span by span from the first foot (the length of the whole
        // curve at the last one).
        lengths->rewind();
        double s = 0.0;
        for (size_t i = 0; i < params.size(); ++i) {
            if (i > 0) s += arc_length(curve, params[i - 1], params[i]);
            lengths->append(s);
        }
    }
    return 1;
}

short Spline::compute_offsets(double d1, double d2, List<V_FRENET_FRAME>* frames, List<double>* lengths,
                              Spline* result)
{
    if (!result || !frames) return 0;
    if (!result->assign(*this)) return 0;
    const std::vector<V_FRENET_FRAME> F = frames_of(frames);
    std::vector<V_POINT> P;
    if (!bsp_load_points(&cpts, &P) || F.size() != P.size()) return 0;
    const bool varying = std::fabs(d1 - d2) > zarotoll.linear;
    double L = 0.0;
    if (lengths && lengths->next_free() > 1) lengths->get(lengths->next_free() - 1, L);
    for (size_t i = 0; i < P.size(); ++i) {
        const V_FRENET_FRAME& f = F[i];
        const double e = real_dist_PP(&P[i], &f.point);
        double s = 0.0;
        if (varying && lengths) lengths->get(static_cast<uint32_t>(i + 1), s);
        const double d = varying ? interpolate(d1, d2, s, L) : d1;
        const double m = d * (1.0 + e * f.curvature);
        P[i] = {P[i].x + m * f.normal.x, P[i].y + m * f.normal.y, P[i].z + m * f.normal.z};
    }
    BS_PARAMS bp;
    get_bsp_param(&bp);
    if (is_periodic()) {
        // The repeated control points stay copies of the first ones.
        const size_t k = static_cast<size_t>(order);
        for (size_t j = 0; j + 1 < k && j + k - 1 < P.size(); ++j) P[P.size() - (k - 1) + j] = P[j];
    } else if (bp.closed && !varying && P.size() > 1) {
        const V_POINT a = P.front(), b = P.back();
        P.front() = P.back() = {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, (a.z + b.z) / 2.0};
    }
    return bsp_store_points(P, &result->cpts) ? 1 : 0;
}

short Spline::offset(double d1, double d2, double a1, double a2, double ratio, V_VECTOR* normal, Spline* r1,
                     Spline* r2)
{
    Spline work;
    if (!work.assign(*this)) return 0;
    const bool varying = std::fabs(d1 - d2) > zarotoll.linear || std::fabs(a1) > zarotoll.angular ||
                         std::fabs(a2) > zarotoll.angular;
    List<V_FRENET_FRAME> frames(FRAME_CAPACITY);
    List<V_FRENET_FRAME> local(FRAME_CAPACITY);
    List<double> lengths(PARAMETER_CAPACITY);
    List<double>* len = varying ? &lengths : nullptr;
    const short made = normal ? work.create_FF_List(ratio, &local, normal, &frames, len)
                              : work.create_FF_List(ratio, &frames, nullptr, nullptr, len);
    if (!made) return 0;
    if (normal) rotate_FF_normals_around_tangent(&frames, len, a1, a2);
    short result = 0;
    if (r1 && work.compute_offsets(d1, d2, &frames, len, r1)) result = 1;
    if (r2 && work.compute_offsets(-d1, -d2, &frames, len, r2)) result = static_cast<short>(result + 2);
    return result;
}
