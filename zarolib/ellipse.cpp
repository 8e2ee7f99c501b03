/*
 * Finds where an ellipse meets a line, a circle or another ellipse, and the feet of the normals
 * dropped on it from a point. The functions that take figures in space move them into the
 * ellipse's own frame, with the centre at the origin, the major axis along x and the minor axis
 * along y, solve there and move the points back. Lines and tangents are solved in closed form;
 * normal feet and crossings of two curves come mainly from bisection, steered by slopes or by
 * p_and_e, which classes a point as outside, on or inside. The search for feet expects a point
 * with x and y not negative, so its callers fold the point into the first quadrant and mirror the
 * results. The linear tolerance zarotoll.linear decides throughout what counts as on the curve or
 * as the same point.
 */
#include "zarolib/ellipse.h"

#include <cmath>

#include "zarolib/GEOMETRY.h"
#include "zarolib/numeric.h"

namespace {

constexpr double SLOPE_EPS = 1e-6;     // foot test: normal slope against the slope to the point
constexpr double TOUCH_EPS = 1e-6;     // a foot at the circle's radius touches
// Bounds the bisections, which otherwise stop only when a sample meets the tolerance.
constexpr int MAX_HALVINGS = 100;
constexpr double DEG_TO_RAD = 0.017453292519943295;
constexpr double HALF_DEGREE = 0.008726646259971648;
// Goes with HALF_DEGREE: 720 steps of half a degree make one turn.
constexpr double MAX_SAMPLES = 720.0;
constexpr double FINE_STEP_DIVISOR = 100.0;                // of the on-stretch walk
constexpr double FINE_ANGLE_FALLBACK = 100000.0;
constexpr double BAND_FACTOR = 1.5;
constexpr double MAX_FINE_PER_STEP = 10000.0;
// A point has at most four normals to an ellipse, and two different ellipses meet in at most four
// points. The callers' output arrays have this size too.
constexpr int MAX_POINTS = 4;

// Read at each use, so a changed tolerance applies from the next test on.
double tol() { return zarotoll.linear; }

// One halving of a bisection whose outside end is lo (mode 1) or hi (mode 2).
void halve(short mode, bool outside, double m, double* lo, double* hi)
{
    // In mode 1 an outside sample replaces lo, in mode 2 it replaces hi, and an inside sample
    // replaces the other end. The two ends therefore keep their different classes.
    if (outside == (mode == 1)) *lo = m;
    else *hi = m;
}

V_POINT xy(double x, double y)
{
    V_POINT p = {x, y, 0.0};
    return p;
}

// Intersections of the line through the origin at angle m (a ray foot).
short ray_points(double m, const V_ELLIPSE* e, V_POINT out[2])
{
    // The direction has length 1, so at least one component is well above the tolerance that el2b
    // uses to recognise a vertical line.
    V_LINE l = {{0.0, 0.0, 0.0}, {std::cos(m), std::sin(m), 0.0}};
    return el2b(&l, e, out);
}

// The ray foot at m with the larger (larger_x) or the smaller x.
bool ray_foot(double m, const V_ELLIPSE* e, bool larger_x, V_POINT* f)
{
    V_POINT p[2];
    short k = ray_points(m, e, p);
    if (k == 0) return false;
    *f = p[0];
    // On a vertical line both x are equal. Asking for the smaller x then gives p[1], the lower
    // point, which is what the third-quadrant search needs.
    if (k == 2 && ((p[1].x > p[0].x) == larger_x)) *f = p[1];
    return true;
}

// Foot test: the slope from F to the point against the ellipse's normal slope
// a^2 F.y / (b^2 F.x) at F.
bool foot_ok(double s1, const V_POINT& F, double a, double b, double* s2)
{
    *s2 = a * a * F.y / (b * b * F.x);
    // s2 is handed back so that the caller can choose the half to keep when the test fails.
    return std::fabs(s1 - *s2) < SLOPE_EPS;
}

// Collects feet in the order they are found, which intersect_CEl relies on. Duplicates are kept; a
// fifth foot would be dropped.
struct Feet {
    V_POINT p[MAX_POINTS];
    short n = 0;
    void add(double x, double y)
    {
        if (n < MAX_POINTS) p[n++] = xy(x, y);
    }
};

// The third-quadrant foot of a point (x, y >= 0); parametric feet for the
// inside search, ray feet for the outside one.
void third_quadrant_foot(double x, double y, const V_ELLIPSE* e, bool inside, short axis,
                         Feet& feet)
{
    const double a = e->major_radius, b = e->minor_radius;
    double lo = V_PI;
    // The foot lies between the negative major axis and the line from the point through the
    // centre. With x zero that line is the minor axis, and the division is avoided.
    double hi = x > 0.0 ? std::atan(y / x) + V_PI : V_THREE_HALF_PI;
    for (int i = 0; i < MAX_HALVINGS; ++i) {
        double m = (lo + hi) / 2.0;
        V_POINT F;
        if (inside) {
            F = xy(a * std::cos(m), b * std::sin(m));
        } else if (!ray_foot(m, e, false, &F)) {
            return;
        }
        double s1 = (y - F.y) / (x - F.x), s2;
        if (foot_ok(s1, F, a, b, &s2)) {
            feet.add(F.x, F.y);
            // A point on the minor axis sees both halves alike, so the foot's mirror image is a
            // foot too.
            if (axis == ELL_AXIS_MINOR) feet.add(-F.x, F.y);
            return;
        }
        // At the start of the range the normal is flat while the slope to the point is not
        // negative, so a larger s1 means that the foot lies at a larger angle.
        bool up = inside ? s1 >= s2 : s1 > s2;
        if (up) lo = m;
        else hi = m;
    }
}

// Feet in the fourth quadrant for a point under the arc of the evolute
// (c^2/a cos^3 t, c^2/b sin^3 t): the normals of the ellipse are the
// evolute's tangents.
void evolute_feet(double x, double y, const V_ELLIPSE* e, Feet& feet)
{
    const double a = e->major_radius, b = e->minor_radius;
    const double c2 = a * a - b * b;
    // The cusp of the evolute on the major axis. For radii 2 and 1, c2 is 3 and the cusp is at x =
    // 1.5.
    const double xe = c2 / a;
    // Also keeps the logarithm below away from zero. With equal radii xe is 0, so the function
    // returns here before anything is divided by c2.
    if (x <= tol() || x > xe) return;
    // Solves x = c^2/a cos^3 t for t, taking the cube root through the logarithm. With radii 2 and
    // 1, x = 0.1875 gives cos t = 0.5, so t is 60 degrees.
    auto theta_at = [&](double xv) { return std::acos(std::exp(std::log(xv * a / c2) / 3.0)); };
    double theta = theta_at(x);
    double yv = c2 * std::pow(std::sin(theta), 3) / b;
    // On the evolute itself two normals fall together, so one tangent gives one foot. The normal
    // runs down to the right, and the intersection with the larger x is the one in the fourth
    // quadrant.
    if (std::fabs(y - yv) < tol()) {
        double phi = std::atan((a / b) * std::tan(theta));
        V_LINE l = {{x, y, 0.0}, {std::cos(phi), -std::sin(phi), 0.0}};
        V_POINT p[2];
        short k = el2b(&l, e, p);
        if (k >= 1) {
            V_POINT f = (k == 2 && p[1].x > p[0].x) ? p[1] : p[0];
            feet.add(f.x, f.y);
        }
        return;
    }
    // From above the arc no tangent of it reaches the point, so there are no further feet.
    if (y > yv) return;
    // Under the arc two tangents pass through the point. The first pass looks for a touching point
    // left of x, the second for one between x and the cusp.
    for (int pass = 0; pass < 2; ++pass) {
        double lo = pass == 0 ? 0.0 : x;
        double hi = pass == 0 ? x : xe;
        for (int i = 0; i < MAX_HALVINGS; ++i) {
            double xm = (lo + hi) / 2.0;
            double th = theta_at(xm);
            double k = -(a / b) * std::tan(th);
            double phi = std::atan(k);
            double ym = c2 * std::pow(std::sin(th), 3) / b;
            // Intercept of the tangent y = k x + m0 at the trial point; d is the distance of the
            // given point from that line.
            double m0 = ym - k * xm;
            double d = std::fabs(k * x - y + m0) / std::sqrt(k * k + 1.0);
            if (d < SLOPE_EPS) {
                V_LINE l = {{x, y, 0.0}, {std::cos(phi), std::sin(phi), 0.0}};
                V_POINT p[2];
                // For a line that is not vertical el2b puts the larger x first, so p[0] is the
                // foot in the fourth quadrant.
                if (el2b(&l, e, p) >= 1) feet.add(p[0].x, p[0].y);
                break;
            }
            // Where the tangent reaches the point's height. Whether that is left or right of the
            // point tells which way to move the touching point, and the answer is reversed between
            // the two passes.
            double xi = (y - m0) / k;
            if (pass == 0) {
                if (xi <= x) lo = xm;
                else hi = xm;
            } else {
                if (xi <= x) hi = xm;
                else lo = xm;
            }
        }
    }
}

void outside_search(double x, double y, const V_ELLIPSE* e, short axis, Feet& feet)
{
    const double a = e->major_radius, b = e->minor_radius;
    const double ye = (a * a - b * b) / b;
    if (axis == ELL_AXIS_MAJOR) {
        // An outside point on the major axis lies beyond the evolute's cusp, so the vertices are
        // its only feet. The nearer one goes first.
        feet.add(a, 0.0);
        feet.add(-a, 0.0);
        return;
    }
    if (axis == ELL_AXIS_MINOR) {
        feet.add(0.0, b);
        feet.add(0.0, -b);
        // Below the cusp at ye two more normals exist. For radii 2 and 1, ye is 3: the point (0,
        // 2) has four feet, (0, 4) has two.
        if (y < ye) third_quadrant_foot(x, y, e, false, axis, feet);
        return;
    }
    // First-quadrant foot along the rays between the major axis and the point.
    double lo = 0.0, hi = std::atan(y / x);
    for (int i = 0; i < MAX_HALVINGS; ++i) {
        double m = (lo + hi) / 2.0;
        V_POINT F;
        if (!ray_foot(m, e, true, &F)) break;
        // The nearest foot lies left of the point. A larger angle moves F to the left, and
        // skipping the slope here avoids dividing by zero.
        if (std::fabs(x - F.x) < tol() || x - F.x < 0.0) {
            lo = m;
            continue;
        }
        double s1 = (y - F.y) / (x - F.x), s2;
        if (foot_ok(s1, F, a, b, &s2)) {
            feet.add(F.x, F.y);
            break;
        }
        if (s1 > s2) lo = m;
        else hi = m;
    }
    // This must follow the search above, so that the nearest foot stays first in the list.
    third_quadrant_foot(x, y, e, false, axis, feet);
    evolute_feet(x, y, e, feet);
}

void inside_search(double x, double y, const V_ELLIPSE* e, short relation, short axis,
                   Feet& feet)
{
    const double a = e->major_radius, b = e->minor_radius;
    const double c2 = a * a - b * b;
    const double xe = c2 / a, ye = c2 / b;
    // At or beyond the cusp the vertices are the only feet.
    if (axis == ELL_AXIS_MAJOR && x >= xe) {
        feet.add(a, 0.0);
        feet.add(-a, 0.0);
        return;
    }
    if (axis == ELL_AXIS_MINOR && y >= ye) {
        feet.add(0.0, b);
        feet.add(0.0, -b);
        return;
    }
    // A point on the ellipse is its own foot, so the first-quadrant search is left out for it.
    if (relation == ELL_ON) feet.add(x, y);
    if (relation != ELL_ON && axis != ELL_AXIS_MINOR) {
        double lo = std::atan(y / x), hi = V_HALF_PI;
        for (int i = 0; i < MAX_HALVINGS; ++i) {
            double m = (lo + hi) / 2.0;
            V_POINT F = xy(a * std::cos(m), b * std::sin(m));
            // Here the foot lies right of the point, so a sample that is not yet to its right asks
            // for a smaller parameter.
            if (std::fabs(F.x - x) < tol() || F.x - x < 0.0) {
                hi = m;
                continue;
            }
            double s1 = (F.y - y) / (F.x - x), s2;
            if (foot_ok(s1, F, a, b, &s2)) {
                feet.add(F.x, F.y);
                // The foot's mirror image and both vertices complete the four. With radii 2 and 1
                // the point (0.75, 0) has the feet (1, 0.866), (1, -0.866), (2, 0) and (-2, 0).
                if (axis == ELL_AXIS_MAJOR) {
                    feet.add(F.x, -F.y);
                    feet.add(a, 0.0);
                    feet.add(-a, 0.0);
                }
                break;
            }
            if (s1 <= s2) lo = m;
            else hi = m;
        }
    }
    if (axis == ELL_AXIS_MINOR) {
        // Drops the point itself, which was added above if it is on the ellipse; it is the same
        // foot as (0, b).
        feet.n = 0;
        feet.add(0.0, b);
        feet.add(0.0, -b);
    }
    if (axis != ELL_AXIS_MAJOR) third_quadrant_foot(x, y, e, true, axis, feet);
    if (axis == ELL_AXIS_NONE) evolute_feet(x, y, e, feet);
}

short axis_code(double x, double y)
{
    const double T = tol();
    // Tested first, because the centre would also pass either of the single-axis tests.
    if (std::fabs(x) < T && std::fabs(y) < T) return ELL_AXIS_CENTRE;
    if (std::fabs(x) < T) return ELL_AXIS_MINOR;
    if (std::fabs(y) < T) return ELL_AXIS_MAJOR;
    return ELL_AXIS_NONE;
}

// Quadrant of (x, y) and its mirroring.
short quadrant(double x, double y)
{
    // Points on a positive half axis count as first quadrant, so they are not mirrored.
    if (x >= 0.0) return y >= 0.0 ? 1 : 4;
    return y >= 0.0 ? 2 : 3;
}

void mirror(short quad, V_POINT* p)
{
    // Mirroring twice restores the point, so one function serves to undo the folding. A point (-3,
    // 2) is folded to (3, 2), and each of its feet then gets x negated.
    if (quad == 2 || quad == 3) p->x = -p->x;
    if (quad == 3 || quad == 4) p->y = -p->y;
}

V_PLANE ellipse_plane(const V_ELLIPSE* e)
{
    V_PLANE pl;
    pl.point = e->center;
    // The axes must be perpendicular unit vectors for this to be a unit normal.
    naXb(&e->major_axis, &e->minor_axis, &pl.normal);
    return pl;
}

V_POINT circle_point(const V_CIRCLE* k, double t)
{
    return xy(k->center.x + k->radius * std::cos(t), k->center.y + k->radius * std::sin(t));
}

short relation_at(const V_CIRCLE* k, const V_ELLIPSE* e, double t)
{
    V_POINT p = circle_point(k, t);
    double gap;
    return p_and_e(&p, e, &gap);
}

struct Found {
    V_POINT p[MAX_POINTS];
    short n = 0;
    bool full() const { return n >= MAX_POINTS; }
    // Adds a point unless an earlier one lies within the tolerance.
    bool add(const V_POINT& q)
    {
        // Full and duplicate are both answered with false, so a caller that needs to tell them
        // apart must ask full().
        if (full() || p_exist(n, &q, p)) return false;
        p[n++] = q;
        return true;
    }
};

// Bisection on the circle around one foot of a normal; outside_sense picks
// the class (outside for a centre outside, inside otherwise) that makes a
// neighbour sample a bracket end.
void near_foot(const V_CIRCLE* K, const V_ELLIPSE* e, const V_POINT& F, double step,
               bool centre_inside, Found& found)
{
    // Angle at which the circle's centre sees the foot. The circle runs closest to the foot there,
    // so a shallow crossing pair lies on both sides of this angle.
    double th = angle_p_c(K, &F);
    short want = centre_inside ? ELL_INSIDE : ELL_OUTSIDE;
    double angle;
    V_POINT p;
    // The neighbour sample must have the expected class, or there is no bracket on this side. For
    // a centre outside, th - step is the outside end and is the low one, hence mode 1; for a
    // centre inside it is the other way round.
    if (relation_at(K, e, th - step) == want &&
        iter_p(K, e, centre_inside ? 2 : 1, th - step, th, &angle, &p))
        found.add(p);
    if (found.full()) return;
    // On this side the neighbour is the high end, so the modes are exchanged.
    if (relation_at(K, e, th + step) == want &&
        iter_p(K, e, centre_inside ? 1 : 2, th, th + step, &angle, &p))
        found.add(p);
}

}  // namespace

void ellipse_frame(const V_ELLIPSE* e, double frame[3][3])
{
    V_VECTOR n;
    naXb(&e->major_axis, &e->minor_axis, &n);
    // The rows are the unit axes and their normal. Such a matrix is undone by its transpose, which
    // is what point_from_xy applies.
    const V_VECTOR rows[3] = {e->major_axis, e->minor_axis, n};
    for (int i = 0; i < 3; ++i) {
        frame[i][0] = rows[i].x;
        frame[i][1] = rows[i].y;
        frame[i][2] = rows[i].z;
    }
}

void point_to_xy(const V_POINT* p, const V_POINT* origin, const double f[3][3], V_POINT* out)
{
    const double dx = p->x - origin->x, dy = p->y - origin->y, dz = p->z - origin->z;
    // Built in a local, so that the output may be the input point, as several callers here have
    // it.
    V_POINT r;
    r.x = f[0][0] * dx + f[0][1] * dy + f[0][2] * dz;
    r.y = f[1][0] * dx + f[1][1] * dy + f[1][2] * dz;
    r.z = f[2][0] * dx + f[2][1] * dy + f[2][2] * dz;
    *out = r;
}

void point_from_xy(const V_POINT* q, const V_POINT* origin, const double f[3][3], V_POINT* out)
{
    // Uses the columns where point_to_xy uses the rows. The local result allows the same point as
    // input and output.
    V_POINT r;
    r.x = origin->x + q->x * f[0][0] + q->y * f[1][0] + q->z * f[2][0];
    r.y = origin->y + q->x * f[0][1] + q->y * f[1][1] + q->z * f[2][1];
    r.z = origin->z + q->x * f[0][2] + q->y * f[1][2] + q->z * f[2][2];
    *out = r;
}

double pp2d(const V_POINT* p, const V_POINT* q)
{
    const double dx = q->x - p->x, dy = q->y - p->y;
    return std::sqrt(dx * dx + dy * dy);
}

// The ellipse's height at x, (b/a) sqrt(a^2 - x^2), against |y|.
short p_and_e(const V_POINT* p, const V_ELLIPSE* e, double* gap)
{
    const double a = e->major_radius, b = e->minor_radius;
    const double x = p->x, y = p->y;
    // Keeps the root below from a negative argument. For radii 5 and 3 the height at x = 4 is 0.6
    // * 3 = 1.8, so y = -1.8 is on the ellipse, 1 inside and 2 outside.
    if (std::fabs(x) > a || std::fabs(y) > b) return ELL_OUTSIDE;
    const double yE = (b / a) * std::sqrt(a * a - x * x);
    const double g = std::fabs(yE - std::fabs(y));
    if (g < tol()) {
        // The gap is measured along y, not as the shortest distance, and is written only for a
        // point on the ellipse; otherwise the caller's value stays.
        if (gap) *gap = g;
        return ELL_ON;
    }
    return yE < std::fabs(y) ? ELL_OUTSIDE : ELL_INSIDE;
}

// The line y = m x + c in x^2/a^2 + y^2/b^2 = 1 gives
// (a^2 m^2 + b^2) x^2 + 2 a^2 m c x + a^2 (c^2 - b^2) = 0, discriminant
// 4 a^2 b^2 D with D = a^2 m^2 + b^2 - c^2. A line parallel to the minor
// axis is solved for y directly.
short el2b(const V_LINE* line, const V_ELLIPSE* e, V_POINT out[2])
{
    const double a = e->major_radius, b = e->minor_radius;
    const double x0 = line->point.x, y0 = line->point.y;
    const double dx = line->dir.x, dy = line->dir.y;
    const double T = tol();
    if (std::fabs(dx) >= T) {
        const double m = dy / dx;
        const double c = y0 - m * x0;
        const double q = a * a * m * m + b * b;
        const double D = q - c * c;
        // A discriminant this close to zero counts as a double root: the line touches at one
        // point.
        if (std::fabs(D) < T) {
            const double x = -a * a * m * c / q;
            out[0] = xy(x, m * x + c);
            return 1;
        }
        if (D < 0.0) return 0;
        const double s = std::sqrt(D);
        const double x1 = (-a * a * m * c + a * b * s) / q;
        const double x2 = (-a * a * m * c - a * b * s) / q;
        // The root with the plus sign comes first, so out[0] has the larger x, and evolute_feet
        // counts on it. For radii 2 and 1 the line y = 0.6 has D = 0.64 and meets the ellipse at x
        // = 1.6 and -1.6.
        out[0] = xy(x1, m * x1 + c);
        out[1] = xy(x2, m * x2 + c);
        return 2;
    }
    // Tangent at either vertex of the major axis: one point.
    if (std::fabs(a - std::fabs(x0)) < T) {
        out[0] = xy(x0, 0.0);
        return 1;
    }
    if (std::fabs(x0) > a) return 0;
    // The argument is not negative, since |x0| is at most a here. The upper point comes first, an
    // order ray_foot depends on.
    const double y = std::sqrt(a * a * b * b - x0 * x0 * b * b) / a;
    out[0] = xy(x0, y);
    out[1] = xy(x0, -y);
    return 2;
}

short intersect_LEl(const V_LINE* line, const V_ELLIPSE* e, V_POINT out[2])
{
    V_PLANE pl = ellipse_plane(e);
    if (coplaner_LPl(line, &pl) == 0) return 0;
    double f[3][3];
    ellipse_frame(e, f);
    V_POINT p0 = line->point, p1;
    // The direction is carried into the frame by moving a second point of the line and taking the
    // unit vector between the two moved points.
    p1.x = p0.x + e->major_radius * line->dir.x;
    p1.y = p0.y + e->major_radius * line->dir.y;
    p1.z = p0.z + e->major_radius * line->dir.z;
    V_LINE fl;
    point_to_xy(&p0, &e->center, f, &p0);
    point_to_xy(&p1, &e->center, f, &p1);
    fl.point = p1;
    if (nvector_PP(&p1, &p0, &fl.dir) != 0) return 0;
    short k = el2b(&fl, e, out);
    // Converted in place, from the frame back to space.
    for (short i = 0; i < k; ++i) point_from_xy(&out[i], &e->center, f, &out[i]);
    return k;
}

short ellipse_normal_feet(const V_POINT* q, const V_ELLIPSE* e, short* relation, short* axis,
                          V_POINT out[4])
{
    const double a = e->major_radius, b = e->minor_radius;
    const double x = q->x, y = q->y;
    V_POINT p = xy(x, y);
    double gap;
    short rel = p_and_e(&p, e, &gap);
    short ax = axis_code(x, y);
    Feet feet;
    // The point must be in the ellipse's frame with x and y not negative. At the centre no slope
    // can steer a search, so the four vertices are given directly.
    if (rel == ELL_OUTSIDE) {
        outside_search(x, y, e, ax, feet);
    } else if (rel == ELL_INSIDE && ax == ELL_AXIS_CENTRE) {
        feet.add(0.0, b);
        feet.add(-a, 0.0);
        feet.add(0.0, -b);
        feet.add(a, 0.0);
    } else {
        inside_search(x, y, e, rel, ax, feet);
    }
    *relation = rel;
    *axis = ax;
    for (short i = 0; i < feet.n; ++i) out[i] = feet.p[i];
    return feet.n;
}

short project_point_onto_ellipse(const V_POINT* p, const V_ELLIPSE* e, short* relation,
                                 short* axis, short* count, V_POINT out[4])
{
    short result = 0;
    V_POINT q = *p;
    V_PLANE pl = ellipse_plane(e);
    if (coplaner_PPl(p, &pl) == 0) {
        // Tells the caller that the point was off the plane. Relation, axis and feet then belong
        // to its projection onto the plane.
        result = 2;
        project_point_onto_plane(p, &pl, &q);
    }
    double f[3][3];
    ellipse_frame(e, f);
    point_to_xy(&q, &e->center, f, &q);
    short quad = quadrant(q.x, q.y);
    // The ellipse is symmetric in both axes, so the folded point has the same feet up to the signs
    // that mirror puts back.
    V_POINT r = xy(std::fabs(q.x), std::fabs(q.y));
    V_POINT feet[MAX_POINTS];
    short n = ellipse_normal_feet(&r, e, relation, axis, feet);
    for (short i = 0; i < n; ++i) {
        mirror(quad, &feet[i]);
        point_from_xy(&feet[i], &e->center, f, &out[i]);
    }
    *count = n;
    return result;
}

// 1 degree up to a radius of 180/pi, then an arc of length 1, and never
// more than 720 samples a turn.
double step_v(double x)
{
    double v = 1.0;
    // Radius 30 keeps 1 degree. Radius 100 gives 0.573 degrees, about 628 samples. Radius 1000
    // would need 6283 samples and is held at half a degree.
    if (V_PI * x / 180.0 > 1.0) v = 180.0 / (V_PI * x);
    v *= DEG_TO_RAD;
    if (V_TWO_PI / v > MAX_SAMPLES) v = HALF_DEGREE;
    return v;
}

double angle_p_c(const V_CIRCLE* c, const V_POINT* p)
{
    // The coordinate along the normal is dropped if the normal is exactly a coordinate axis; any
    // other normal is measured in x and y.
    const V_VECTOR& n = c->normal;
    double dx, dy;
    if (n.z == 1.0 || n.z == -1.0) {
        dx = p->x - c->center.x;
        dy = p->y - c->center.y;
    } else if (n.y == 1.0 || n.y == -1.0) {
        dx = p->x - c->center.x;
        dy = p->z - c->center.z;
    } else if (n.x == 1.0 || n.x == -1.0) {
        dx = p->y - c->center.y;
        dy = p->z - c->center.z;
    } else {
        dx = p->x - c->center.x;
        dy = p->y - c->center.y;
    }
    // Avoids the division for a point straight above or below the centre. The centre itself gets a
    // quarter turn.
    if (std::fabs(dx) < tol()) return dy >= 0.0 ? V_HALF_PI : V_THREE_HALF_PI;
    // Angle to the nearest half of the x axis, placed in its quadrant below. For dx = dy = -1 it
    // is 45 degrees and the result is 225.
    const double alpha = std::atan(std::fabs(dy) / std::fabs(dx));
    if (dx >= 0.0 && dy >= 0.0) return alpha;
    if (dx <= 0.0 && dy >= 0.0) return V_PI - alpha;
    if (dx <= 0.0 && dy < 0.0) return V_PI + alpha;
    return V_TWO_PI - alpha;
}

// Points closer than the linear tolerance in both x and y are one point.
short p_exist(short n, const V_POINT* p, const V_POINT list[])
{
    const double T = tol();
    // Compares x and y only, so the points must be in the ellipse's frame. An empty list gives 0.
    for (short i = 0; i < n; ++i)
        if (std::fabs(p->x - list[i].x) < T && std::fabs(p->y - list[i].y) < T) return 1;
    return 0;
}

// Tangent points from q: the polar line of q, x q.x / a^2 + y q.y / b^2 = 1,
// meets the ellipse there.
short tang_p_e(const V_POINT* q, const V_ELLIPSE* e, V_POINT out[2])
{
    const double a = e->major_radius, b = e->minor_radius;
    if (p_and_e(q, e, nullptr) != ELL_OUTSIDE) return 0;
    const double a2 = a * a, b2 = b * b;
    // The polar line is vertical here, and the general formula would divide by q.y. For radii 2
    // and 1, the point (4, 0) gives X = 1 and Y = 0.866 with both signs.
    if (q->y == 0.0) {
        const double X = a2 / q->x;
        const double Y = (b / a) * std::sqrt(a2 - X * X);
        out[0] = xy(X, Y);
        out[1] = xy(X, -Y);
        return 2;
    }
    // Positive exactly for points outside. For radii 2 and 1 and the point (2, 1), D is 4 and the
    // tangent points are (2, 0) and (0, 1).
    const double D = b2 * q->x * q->x + a2 * q->y * q->y - a2 * b2;
    if (D <= 0.0) return 0;
    const double s = a2 * q->y * std::sqrt(D);
    const double den = a2 * q->y * q->y + b2 * q->x * q->x;
    const double X1 = (a2 * b2 * q->x + s) / den;
    const double X2 = (a2 * b2 * q->x - s) / den;
    out[0] = xy(X1, (a2 * b2 - b2 * X1 * q->x) / (a2 * q->y));
    out[1] = xy(X2, (a2 * b2 - b2 * X2 * q->x) / (a2 * q->y));
    return 2;
}

short iter_p(const V_CIRCLE* K, const V_ELLIPSE* e, short mode, double lo, double hi,
             double* angle, V_POINT* point)
{
    // The classes at lo and hi must differ in the way mode says. The search ends at the first
    // sample within tolerance of the ellipse; if none comes, angle and point stay unwritten.
    for (int i = 0; i < MAX_HALVINGS; ++i) {
        const double m = (lo + hi) / 2.0;
        V_POINT P = circle_point(K, m);
        short k = p_and_e(&P, e, nullptr);
        if (k == ELL_ON) {
            *point = P;
            *angle = m;
            return 1;
        }
        halve(mode, k == ELL_OUTSIDE, m, &lo, &hi);
    }
    return 0;
}

// The circle sampled at angular steps in the ellipse's frame, bisected where
// its class against the ellipse changes; the feet of the normals from its
// centre catch touching and nearly touching circles first.
short intersect_CEl(const V_CIRCLE* C, const V_ELLIPSE* e, V_POINT out[4])
{
    V_PLANE pl = ellipse_plane(e);
    // The normals may point the same or opposite ways; the circle must also lie in the ellipse's
    // plane.
    if (std::abs(vector_orientation(&C->normal, &pl.normal)) != 1 ||
        coplaner_PPl(&C->center, &pl) == 0)
        return 0;
    const double a = e->major_radius;
    const double r = C->radius;
    const double step = step_v(r);
    double f[3][3];
    ellipse_frame(e, f);
    V_POINT q;
    point_to_xy(&C->center, &e->center, f, &q);
    const short quad = quadrant(q.x, q.y);
    // Only the centre is folded, since a circle is its own mirror image. The points found are
    // mirrored back at the end.
    q = xy(std::fabs(q.x), std::fabs(q.y));
    V_CIRCLE K;
    K.center = q;
    K.radius = r;
    K.normal.x = 0.0;
    K.normal.y = 0.0;
    K.normal.z = 1.0;
    V_POINT F[MAX_POINTS];
    short relation, axis;
    const short nf = ellipse_normal_feet(&q, e, &relation, &axis, F);
    double d[MAX_POINTS];
    for (short i = 0; i < nf; ++i) d[i] = pp2d(&q, &F[i]);
    // By the half-angle formula this is r (1 - cos step), the height of the circle's arc over one
    // step to either side. A crossing pair shallower than this can fall between two samples.
    // Radius 10 with a step of 1 degree gives about 0.0015.
    const double s = r - r * std::sqrt((std::cos(2.0 * step) + 1.0) / 2.0);
    bool marked[MAX_POINTS] = {false, false, false, false};
    Found found;

    auto touching = [&]() {
        for (short i = 0; i < nf; ++i)
            if (std::fabs(d[i] - r) < TOUCH_EPS && found.n < 2 && found.add(F[i])) marked[i] = true;
    };

    double start, end;
    if (relation != ELL_INSIDE) {
        V_POINT origin = xy(0.0, 0.0);
        // For a centre not inside, the first foot is the nearest, so a shorter radius cannot reach
        // the ellipse.
        if (nf > 0 && d[0] > r) return 0;
        if (pp2d(&q, &origin) > a + r) return 0;
        touching();
        // The circle dips only slightly past the nearest foot, so its two crossings are looked for
        // around that foot.
        if (nf > 0 && r - d[0] < s && !marked[0]) near_foot(&K, e, F[0], step, false, found);
        if (nf >= 2 && !found.full())
            for (short i = 1; i < nf && !found.full(); ++i)
                if (!marked[i] && d[i] > r && d[i] - r < s) near_foot(&K, e, F[i], step, false, found);
        start = 0.0;
        end = V_TWO_PI;
        V_POINT T[2];
        // Seen from outside, the ellipse lies between the two tangent points, so only that range
        // of angles is sampled. From a centre in the first quadrant the direction of angle 0 leads
        // away from the ellipse, so the range does not run across 0.
        if (relation == ELL_OUTSIDE && tang_p_e(&q, e, T) == 2) {
            double t0 = angle_p_c(&K, &T[0]), t1 = angle_p_c(&K, &T[1]);
            start = t0 < t1 ? t0 : t1;
            end = t0 < t1 ? t1 : t0;
        }
        // One extra step lets the last bracket close beyond the end of the range.
        end += step;
    } else {
        touching();
        if (nf >= 2 && !found.full())
            for (short i = 0; i < nf && !found.full(); ++i)
                if (!marked[i] && d[i] < r && r - d[i] < s) near_foot(&K, e, F[i], step, true, found);
        start = 0.0;
        end = V_TWO_PI + step;
    }

    // State 1 means that the last class was outside, 2 that it was not. These are also the
    // bisection modes, because prev, the older sample, is the low end of the bracket.
    short state = relation_at(&K, e, 0.0) == ELL_OUTSIDE ? 1 : 2;
    double prev = start;
    for (double th = start; th <= end && !found.full(); th += step) {
        short k = relation_at(&K, e, th);
        // A sample on the ellipse counts as a change in either state. If the very first sample is
        // on it, prev equals th and the bisection returns that point.
        if ((state == 1 && k != ELL_OUTSIDE) || (state == 2 && k != ELL_INSIDE)) {
            double angle;
            V_POINT p;
            if (iter_p(&K, e, state, prev, th, &angle, &p)) found.add(p);
            if (found.full()) break;
            while (th <= end && (k = relation_at(&K, e, th)) == ELL_ON) th += step / FINE_STEP_DIVISOR;
            // Taken from the first sample after the stretch on the ellipse, so that the stretch is
            // not reported again.
            state = k == ELL_OUTSIDE ? 1 : 2;
        }
        prev = th;
    }

    for (short i = 0; i < found.n; ++i) {
        V_POINT p = found.p[i];
        mirror(quad, &p);
        point_from_xy(&p, &e->center, f, &out[i]);
    }
    return found.n;
}

namespace {

// The second ellipse seen from the first one's frame.
struct SecondEllipse {
    const V_ELLIPSE* e;
    // Centre and rows are given in the first ellipse's frame, so relation takes points in that
    // frame.
    V_POINT c2;
    double rows[3][3];
    short relation(const V_POINT& p, double* gap) const
    {
        V_POINT q;
        point_to_xy(&p, &c2, rows, &q);
        return p_and_e(&q, e, gap);
    }
};

V_POINT e1_point(const V_ELLIPSE* e1, double t)
{
    // t is the ellipse's parameter, not the angle at which the point is seen from the centre.
    return xy(e1->major_radius * std::cos(t), e1->minor_radius * std::sin(t));
}

// Bisection on the first ellipse between parameters of the two classes.
bool bisect_e1(const V_ELLIPSE* e1, const SecondEllipse& s, short mode, double lo, double hi,
               V_POINT* p, double* gap)
{
    // Works like iter_p, but also returns the gap, which on_stretch needs for comparing samples.
    for (int i = 0; i < MAX_HALVINGS; ++i) {
        double m = (lo + hi) / 2.0;
        V_POINT P = e1_point(e1, m);
        double g = 0.0;
        short k = s.relation(P, &g);
        if (k == ELL_ON) {
            *p = P;
            *gap = g;
            return true;
        }
        halve(mode, k == ELL_OUTSIDE, m, &lo, &hi);
    }
    return false;
}

// After a point was found at parameter t: walk the stretch on E2 by fine
// steps, keeping the sample of the smallest gap; the new state and t.
void on_stretch(const V_ELLIPSE* e1, const SecondEllipse& s, double fine, double* t,
                V_POINT* p, double* gap, short* state)
{
    *t += fine;
    short k;
    double g = 0.0;
    // The class is taken before the limit is tested, so the new state is valid even when the walk
    // ends at a full turn.
    while ((k = s.relation(e1_point(e1, *t), &g)) == ELL_ON && *t <= V_TWO_PI) {
        if (g < *gap) {
            *gap = g;
            *p = e1_point(e1, *t);
        }
        *t += fine;
    }
    *state = k == ELL_OUTSIDE ? 1 : 2;
}

bool class_changed(short state, short k)
{
    // A point on the second ellipse differs from both states, so reaching the curve is already a
    // change.
    return (state == 1 && k != ELL_OUTSIDE) || (state == 2 && k != ELL_INSIDE);
}

}  // namespace

// The first ellipse sampled by its parameter, bisected where its class
// against the second changes; near the second ellipse (within a band of its
// focal-distance sum 2 a2) the samples are refined so that two crossings
// within one step are not missed.
short intersect_ElEl(const V_ELLIPSE* E1, const V_ELLIPSE* E2, V_POINT out[4])
{
    V_PLANE pl1 = ellipse_plane(E1);
    V_PLANE pl2 = ellipse_plane(E2);
    if (std::abs(vector_orientation(&pl2.normal, &pl1.normal)) != 1 ||
        coplaner_PPl(&E2->center, &pl1) == 0)
        return 0;
    const double a1 = E1->major_radius, b1 = E1->minor_radius;
    const double a2 = E2->major_radius, b2 = E2->minor_radius;
    const double T = tol();
    const double focus = std::sqrt(a2 * a2 - b2 * b2);
    // Smallest and largest radius of curvature of the first ellipse. For radii 2 and 1 they are
    // 0.5 and 4.
    const double rho1 = b1 * b1 / a1, rho2 = a1 * a1 / b1;
    const double step = step_v(a1);
    // One and a half times the chord of one step on a circle of the largest curvature radius. For
    // radii 2 and 1 with a step of 1 degree it is about 0.105.
    const double band = BAND_FACTOR * 2.0 * rho2 * std::sin(step / 2.0);
    // Angle whose arc of radius rho1 rises a hundredth of the tolerance above its chord.
    double fine = 2.0 * std::acos((rho1 - T / FINE_STEP_DIVISOR) / rho1);
    // The negated comparison also catches NaN, which acos gives when the tolerance is very large
    // against rho1.
    if (fine == 0.0 || !(fine > 0.0)) fine = zarotoll.angular / FINE_ANGLE_FALLBACK;
    // Bounded below, so that a tiny (or zero) tolerance cannot make the fine
    // scan of one step endless.
    if (!(fine >= step / MAX_FINE_PER_STEP)) fine = step / MAX_FINE_PER_STEP;

    double f1[3][3];
    ellipse_frame(E1, f1);
    SecondEllipse s;
    s.e = E2;
    point_to_xy(&E2->center, &E1->center, f1, &s.c2);
    V_POINT pu, pv;
    pu.x = E2->center.x + a2 * E2->major_axis.x;
    pu.y = E2->center.y + a2 * E2->major_axis.y;
    pu.z = E2->center.z + a2 * E2->major_axis.z;
    pv.x = E2->center.x + b2 * E2->minor_axis.x;
    pv.y = E2->center.y + b2 * E2->minor_axis.y;
    pv.z = E2->center.z + b2 * E2->minor_axis.z;
    point_to_xy(&pu, &E1->center, f1, &pu);
    point_to_xy(&pv, &E1->center, f1, &pv);
    V_VECTOR u, v;
    // An axis that yields no direction ends the search with no points.
    if (nvector_PP(&s.c2, &pu, &u) != 0 || nvector_PP(&s.c2, &pv, &v) != 0) return 0;
    // The ellipses share a plane, so z stays as it is. Opposite normals only mirror the second
    // frame, which p_and_e does not notice.
    const V_VECTOR rows[3] = {u, v, {0.0, 0.0, 1.0}};
    for (int i = 0; i < 3; ++i) {
        s.rows[i][0] = rows[i].x;
        s.rows[i][1] = rows[i].y;
        s.rows[i][2] = rows[i].z;
    }
    const V_POINT f_plus = xy(focus, 0.0), f_minus = xy(-focus, 0.0);

    Found found;
    double g = 0.0;
    short state = s.relation(e1_point(E1, 0.0), &g) == ELL_OUTSIDE ? 1 : 2;
    double prev = 0.0;
    for (double t = 0.0; t <= V_TWO_PI && !found.full(); t += step) {
        // The loop variable is moved forward inside the body too, past stretches that lie on the
        // second ellipse.
        short k = s.relation(e1_point(E1, t), &g);
        if (class_changed(state, k)) {
            V_POINT p;
            double gap;
            if (bisect_e1(E1, s, state, prev, t, &p, &gap)) {
                on_stretch(E1, s, fine, &t, &p, &gap, &state);
                found.add(p);
            }
        } else {
            V_POINT P = e1_point(E1, t), Q;
            point_to_xy(&P, &s.c2, s.rows, &Q);
            // On the second ellipse the sum of the distances to the foci is exactly 2 a2. A sum
            // near it means that the curve may have been crossed twice since prev, with the same
            // class at both ends, so this step is scanned again finely.
            if (std::fabs(pp2d(&Q, &f_plus) + pp2d(&Q, &f_minus) - 2.0 * a2) < band) {
                double before = prev;
                for (double phi = prev; phi <= t; phi += fine) {
                    short kf = s.relation(e1_point(E1, phi), &g);
                    if (class_changed(state, kf)) {
                        V_POINT p;
                        double gap;
                        if (bisect_e1(E1, s, state, before, phi, &p, &gap)) {
                            on_stretch(E1, s, fine, &phi, &p, &gap, &state);
                            found.add(p);
                            // The outer loop goes on from the end of the stretch with the new
                            // state, so a second crossing shows as a change of class at a later
                            // sample.
                            t = phi;
                            break;
                        }
                    }
                    before = phi;
                }
            }
        }
        // Set after t may have moved, so the next bracket starts behind the crossing already
        // found.
        prev = t;
    }
    // The first ellipse's frame was used without folding, so no mirroring is needed here.
    for (short i = 0; i < found.n; ++i) point_from_xy(&found.p[i], &E1->center, f1, &out[i]);
    return found.n;
}
