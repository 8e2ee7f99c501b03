// Adaptive bisection of a parametric curve: a piece [a, b] is one segment
// when the curve stays within the chord limit of the segment at a quarter,
// the middle and three quarters of the piece, and its tangent turns by no
// more than the angle limit from a to b; otherwise it is halved. Three inner
// samples catch what the middle alone misses (an S-shaped cubic crosses its
// chord at the middle). The pieces start at the knots of a spline and at the
// quarter turns of an ellipse, so that each piece is smooth.
#include "export/dwgdxf/dwgexp_curve.h"

#include <cmath>

#include "zarolib/GEOMETRY.h"
#include "zarolib/numeric.h"

namespace {

constexpr double kSamples[] = {0.25, 0.5, 0.75};
// A chord limit that is not positive would never be met.
constexpr double kChordFloor = 1e-9;
constexpr int kEllipsePieces = 4;

struct Limits {
    double chord;
    double angle;  // 0: not applied
};

Limits limits()
{
    Limits l;
    l.chord = zarotoll.chord_error > 0.0 ? zarotoll.chord_error : std::fmax(zarotoll.linear, kChordFloor);
    l.angle = zarotoll.angle_error > 0.0 ? zarotoll.angle_error : 0.0;
    return l;
}

double dist_to_chord(const V_POINT& p, const V_POINT& a, const V_POINT& b)
{
    const V_VECTOR ab{b.x - a.x, b.y - a.y, b.z - a.z};
    const V_VECTOR ap{p.x - a.x, p.y - a.y, p.z - a.z};
    const double len2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
    double t = len2 > 0.0 ? (ap.x * ab.x + ap.y * ab.y + ap.z * ab.z) / len2 : 0.0;
    t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
    const V_VECTOR d{ap.x - t * ab.x, ap.y - t * ab.y, ap.z - t * ab.z};
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Angle between two tangents; 0 when either has no length (a cusp gives no turn to measure).
double turn(const V_VECTOR& u, const V_VECTOR& v)
{
    const double lu = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
    const double lv = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(lu > 0.0) || !(lv > 0.0)) return 0.0;
    double c = (u.x * v.x + u.y * v.y + u.z * v.z) / (lu * lv);
    c = c > 1.0 ? 1.0 : c < -1.0 ? -1.0 : c;
    return std::acos(c);
}

// eval(t, point, tangent) -> false when the curve cannot be evaluated there.
template <class Eval>
bool tessellate(Eval eval, const std::vector<double>& breaks, std::vector<V_POINT>* out)
{
    out->clear();
    if (breaks.size() < 2) return false;
    const Limits lim = limits();
    double a = breaks[0];
    V_POINT pa;
    V_VECTOR da;
    if (!eval(a, &pa, &da)) return false;
    out->push_back(pa);
    struct Item {
        double b;
        int depth;
    };
    std::vector<Item> stack;
    for (size_t i = 1; i < breaks.size(); ++i) {
        stack.push_back({breaks[i], 0});
        while (!stack.empty()) {
            const Item it = stack.back();
            V_POINT pb;
            V_VECTOR db;
            if (!eval(it.b, &pb, &db)) return false;
            const double m = a + (it.b - a) / 2.0;
            bool flat = true;
            if (it.depth < DWGEXP_TESS_MAX_DEPTH && out->size() < DWGEXP_TESS_MAX_POINTS && m > a && m < it.b) {
                if (lim.angle > 0.0 && turn(da, db) > lim.angle) flat = false;
                for (double s : kSamples) {
                    if (!flat) break;
                    V_POINT q;
                    V_VECTOR dq;
                    if (!eval(a + (it.b - a) * s, &q, &dq)) return false;
                    if (dist_to_chord(q, pa, pb) > lim.chord) flat = false;
                }
            }
            if (!flat) {
                stack.back().depth = it.depth + 1;
                stack.push_back({m, it.depth + 1});
                continue;
            }
            out->push_back(pb);
            a = it.b;
            pa = pb;
            da = db;
            stack.pop_back();
        }
    }
    return true;
}

}  // namespace

bool dwgexp_tessellate_spline(Spline* s, std::vector<V_POINT>* out)
{
    const uint32_t n = s->cpts.next_free ? s->cpts.next_free - 1 : 0;
    const uint32_t m = s->knots.next_free ? s->knots.next_free - 1 : 0;
    const uint32_t k = s->order > 0 ? static_cast<uint32_t>(s->order) : 0;
    if (k < 2 || n < k || m != n + k || n > INT16_MAX || m > INT16_MAX) return false;
    std::vector<double> knots(m);
    for (uint32_t i = 0; i < m; ++i)
        if (!VLST_get(&s->knots, i + 1, &knots[i])) return false;
    for (uint32_t i = 1; i <= n; ++i)
        if (!VLST_is_element_set(&s->cpts, i)) return false;
    // The curve runs over knots k to n + 1 (1-based); each distinct knot
    // between starts a smooth piece.
    const double lo = knots[k - 1], hi = knots[n];
    if (!(hi > lo)) return false;
    std::vector<double> breaks{lo};
    for (uint32_t i = k; i < n; ++i)
        if (knots[i] > breaks.back() && knots[i] < hi) breaks.push_back(knots[i]);
    breaks.push_back(hi);
    auto eval = [s](double t, V_POINT* p, V_VECTOR* d) { return s->point_derivatives(t, p, d, nullptr) == 1; };
    if (!tessellate(eval, breaks, out)) return false;
    // A clamped end is its control point (the evaluation stops a knot
    // tolerance short of the last knot).
    bool clamped_start = true, clamped_end = true;
    for (uint32_t i = 0; i < k; ++i) {
        clamped_start = clamped_start && knots[i] == lo;
        clamped_end = clamped_end && knots[m - 1 - i] == hi;
    }
    if (clamped_start) VLST_get(&s->cpts, 1, &out->front());
    if (clamped_end) VLST_get(&s->cpts, n, &out->back());
    return true;
}

bool dwgexp_tessellate_ellipse(const V_ELLIPTICALARC& e, bool whole, std::vector<V_POINT>* out)
{
    const double a = e.major_radius, b = e.minor_radius;
    if (!(a > 0.0) || !(b > 0.0) || !std::isfinite(a) || !std::isfinite(b)) return false;
    const V_VECTOR u = e.major_axis, v = e.minor_axis;
    // The angle parameter of a point of the ellipse.
    auto param = [&](const V_POINT& p) {
        const V_VECTOR r{p.x - e.center.x, p.y - e.center.y, p.z - e.center.z};
        return std::atan2((r.x * v.x + r.y * v.y + r.z * v.z) / b, (r.x * u.x + r.y * u.y + r.z * u.z) / a);
    };
    double t0 = 0.0, t1 = 2.0 * V_PI;
    if (!whole) {
        t0 = param(e.start);
        t1 = param(e.end);
        // Both lie in [-pi, pi]: one turn at most is added.
        if (t1 <= t0) t1 += 2.0 * V_PI;
    }
    std::vector<double> breaks;
    for (int i = 0; i <= kEllipsePieces; ++i) breaks.push_back(t0 + (t1 - t0) * i / kEllipsePieces);
    auto eval = [&](double t, V_POINT* p, V_VECTOR* d) {
        const double c = std::cos(t), s = std::sin(t);
        *p = V_POINT{e.center.x + a * c * u.x + b * s * v.x, e.center.y + a * c * u.y + b * s * v.y,
                     e.center.z + a * c * u.z + b * s * v.z};
        *d = V_VECTOR{-a * s * u.x + b * c * v.x, -a * s * u.y + b * c * v.y, -a * s * u.z + b * c * v.z};
        return true;
    };
    if (!tessellate(eval, breaks, out)) return false;
    if (whole && out->size() > 1) out->pop_back();
    return out->size() >= 2;
}
