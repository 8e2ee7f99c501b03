// Distances, closest points, point coincidence, arc measures and coplanarity.
#include <cmath>

#include "zarolib/GEOMETRY.h"

namespace {

// Measures distances between points, lines, planes and circles, finds nearest points, measures
// arcs and tests coincidence and coplanarity. The coplanarity tests come down to two questions,
// whether the directions agree and whether one point has distance zero from the plane; ellipses,
// elliptical arcs and segments are first turned into simpler shapes that answer them. Zero is
// compared exactly with 0.0, so these tests depend on the rounding done by the vector helpers.
// Directions and normals are expected to have unit length.
double tol() { return zarotoll.linear; }

// Length of the second point that closest_point_LC takes along the line.
constexpr double LINE_PROBE_LENGTH = 100.0;

// Samples of the circle and golden-section steps of the line-circle distance search.
constexpr int LC_SAMPLES = 128;
constexpr int LC_GOLDEN_STEPS = 80;

// Returns the moved point by value, so the result can go straight into an initialiser or over the
// point it came from.
V_POINT offset(const V_POINT* p, const V_VECTOR* v, double t)
{
    V_POINT r;
    project_point_on_vector(p, v, t, &r);
    return r;
}

// Accepts both senses, because a plane with its normal flipped is still the same plane.
short parallel_or_opposite(const V_VECTOR* a, const V_VECTOR* b)
{
    const short o = vector_orientation(a, b);
    return (o == 1 || o == -1) ? 1 : 0;
}

}  // namespace

// ---- Distances -----------------------------------------------------------------

double dist_PP(const V_POINT* p, const V_POINT* q)
{
    V_VECTOR v;
    vector_PP(p, q, &v);
    return modulus(&v);
}

// Takes the plain square root, with no helper in between, for callers that need the unprocessed
// length; dist_PP goes through vector_PP and modulus instead.
double real_dist_PP(const V_POINT* p, const V_POINT* q)
{
    const double dx = q->x - p->x, dy = q->y - p->y, dz = q->z - p->z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double dist_PP2D(const V_POINT2D* p, const V_POINT2D* q)
{
    V_VECTOR2D v;
    vector_PP2D(p, q, &v);
    return modulus_2D(&v);
}

double dist_PL(const V_POINT* p, const V_LINE* line)
{
    V_VECTOR u;
    // A point on the line has no perpendicular direction, so the failure code itself means
    // distance zero.
    if (nvector_PL(p, line, &u) != 0) return 0.0;
    V_VECTOR w;
    vector_PP(p, &line->point, &w);
    // Projecting the vector to any point of the line on the unit perpendicular drops the part
    // along the line. For the x axis and p = (5, 3, 0), w = (-5, -3, 0) and u = (0, -1, 0) give 3.
    return std::fabs(adotb(&u, &w));
}

double real_dist_PL(const V_POINT* p, const V_LINE* line)
{
    V_VECTOR v;
    vector_PL(p, line, &v);
    return real_modulus(&v);
}

// |(P2 - P1) . (D1 x D2)| / |D1 x D2|; parallel lines by a point's distance.
double dist_LL(const V_LINE* l1, const V_LINE* l2)
{
    V_VECTOR n;
    aXb(&l1->dir, &l2->dir, &n);
    const double m = modulus(&n);
    // Without a cross product there is no common perpendicular, and the division by m below would
    // fail.
    if (m == 0.0) return dist_PL(&l1->point, l2);
    V_VECTOR w;
    vector_PP(&l1->point, &l2->point, &w);
    return std::fabs(adotb(&w, &n) / m);
}

namespace {

// Distance from the circle point at angle th to the line: |(P(th) - L) x D|.
struct CircleLine {
    // x and y are unit axes of the circle's plane, lp and d the line's point and direction.
    // dist_LC fills them before the first call of at, whose result is a true distance only while d
    // has length 1.
    V_POINT c;
    V_VECTOR x, y;
    double r;
    V_POINT lp;
    V_VECTOR d;

    double at(double th) const
    {
        const double ct = r * std::cos(th), st = r * std::sin(th);
        const V_VECTOR w = {c.x + ct * x.x + st * y.x - lp.x, c.y + ct * x.y + st * y.y - lp.y,
                            c.z + ct * x.z + st * y.z - lp.z};
        V_VECTOR k;
        aXb(&w, &d, &k);
        return real_modulus(&k);
    }
};

// Golden-section search for the minimum of f on [a, b].
double golden_minimum(const CircleLine& f, double a, double b)
{
    // The golden ratio's inverse g satisfies g * g = 1 - g, so one inner point of the old interval
    // is also an inner point of the new one and each step costs one evaluation. On [0, 1] the
    // points are 0.382 and 0.618; keeping [0, 0.618] makes 0.382 the new x2 and 0.236 the new x1.
    // The interval must hold a single minimum.
    const double g = 0.6180339887498949;
    double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double f1 = f.at(x1), f2 = f.at(x2);
    for (int i = 0; i < LC_GOLDEN_STEPS; ++i) {
        if (f1 < f2) {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - g * (b - a);
            f1 = f.at(x1);
        } else {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + g * (b - a);
            f2 = f.at(x2);
        }
    }
    return std::fmin(f1, f2);
}

}  // namespace

// True distance between an unbounded line and a circle: the minimum over the circle's
// angle of the point-to-line distance. Its square is a trigonometric polynomial of
// degree 2, so it has at most two minima; a sampling of the circle brackets them and a
// golden-section search refines each.
double dist_LC(const V_LINE* line, const V_CIRCLE* circle)
{
    CircleLine f;
    f.c = circle->center;
    f.r = std::fabs(circle->radius);
    f.lp = line->point;
    f.d = line->dir;
    V_VECTOR n = circle->normal;
    // A line without direction is taken as its point.
    if (real_normalise(&f.d) != 0) f.d = {0.0, 0.0, 0.0};
    // A circle with no normal or no radius shrinks to its centre, leaving a point-to-point or
    // point-to-line distance.
    if (real_normalise(&n) != 0 || f.r == 0.0) {
        if (modulus(&f.d) == 0.0) return dist_PP(&f.lp, &f.c);
        return dist_PL(&f.c, line);
    }
    // The axes need the unit normal, so this has to follow the normalisation above.
    nvector_arbitraryaxis(&n, &f.x, &f.y);
    if (modulus(&f.d) == 0.0) {
        // A point: |d|^2 = r^2 + |w|^2 - 2 r |w_plane| with w from the centre to the point.
        V_VECTOR w;
        vector_PP(&f.c, &f.lp, &w);
        const double h = real_adotb(&w, &n);
        // Rounding can make the difference slightly negative, which would turn the square root
        // into NaN.
        const double inplane = std::sqrt(std::fmax(0.0, real_adotb(&w, &w) - h * h));
        // Combines the height above the plane with the radial gap: for r = 5, a point 3 above the
        // plane and 9 from the axis gives hypot(3, 4) = 5.
        return toll_testp(std::hypot(h, inplane - f.r));
    }
    double sample[LC_SAMPLES];
    const double step = V_TWO_PI / LC_SAMPLES;
    for (int i = 0; i < LC_SAMPLES; ++i) sample[i] = f.at(i * step);
    double best = sample[0];
    for (int i = 0; i < LC_SAMPLES; ++i) {
        // Neighbours wrap round the circle; adding LC_SAMPLES - 1 instead of subtracting 1 keeps
        // the index from going negative at i = 0.
        const double prev = sample[(i + LC_SAMPLES - 1) % LC_SAMPLES];
        const double next = sample[(i + 1) % LC_SAMPLES];
        if (sample[i] < best) best = sample[i];
        // Ties count as minima, otherwise a minimum midway between two equal samples would never
        // be refined.
        if (sample[i] <= prev && sample[i] <= next) {
            // The bracket spans both neighbours. At i = 0 it starts at a negative angle, which is
            // harmless because sine and cosine are periodic.
            const double m = golden_minimum(f, (i - 1) * step, (i + 1) * step);
            if (m < best) best = m;
        }
    }
    return toll_testp(best);
}

// Signed distance, positive on the side the normal points to.
double dist_PPl(const V_POINT* p, const V_PLANE* plane)
{
    V_VECTOR w;
    vector_PP(&plane->point, p, &w);
    return adotb(&plane->normal, &w);
}

// The sign follows dist_PPl: the plane z = 5 with its normal along +z gives -5, since the origin
// lies behind it.
double dist_PlOrigin(const V_PLANE* plane)
{
    const V_POINT origin = {0.0, 0.0, 0.0};
    return dist_PPl(&origin, plane);
}

// ---- Arc measures -------------------------------------------------------------

double arc_angle(const V_ARC* arc)
{
    // Uses just the directions from the centre, so the stored radius has no influence. A start or
    // end on the centre has no direction and yields 0.
    V_VECTOR u, v;
    if (nvector_PP(&arc->center, &arc->start, &u) != 0) return 0.0;
    if (nvector_PP(&arc->center, &arc->end, &v) != 0) return 0.0;
    return vector_angle(&u, &v, &arc->normal);
}

// Lifts the arc into z = 0 with the normal along +z, so the sweep is measured about that axis by
// the same code as in space.
double arc_angle_2D(const V_ARC2D* arc)
{
    V_ARC a;
    a.center = {arc->center.x, arc->center.y, 0.0};
    a.start = {arc->start.x, arc->start.y, 0.0};
    a.end = {arc->end.x, arc->end.y, 0.0};
    a.radius = arc->radius;
    a.normal = {0.0, 0.0, 1.0};
    return arc_angle(&a);
}

// The angle is in radians and the radius is taken without its sign: a quarter arc of radius 2
// measures about 3.14.
double arc_length(const V_ARC* arc) { return toll_testp(std::fabs(arc->radius) * arc_angle(arc)); }

double arc_length_2D(const V_ARC2D* arc) { return toll_testp(std::fabs(arc->radius) * arc_angle_2D(arc)); }

// ---- Closest points --------------------------------------------------------------

// Foot on line 1 of the common perpendicular: s = (a - b c) |w| / (1 - c^2) with the
// cosines a = w.D1, b = w.D2, c = D1.D2 of the unit vector w from P1 to P2.
void closest_point_LL(const V_LINE* l1, const V_LINE* l2, V_POINT* out)
{
    const V_POINT p1 = l1->point;
    double c = adotb(&l1->dir, &l2->dir);
    if (toll_testp(std::fabs(c) - 1.0) == 0.0) {
        *out = p1;
        return;
    }
    V_VECTOR w;
    vector_PP(&l1->point, &l2->point, &w);
    const double len = modulus(&w);
    // Both lines start at the same point, which is therefore the nearest one, and w has no
    // direction to work with.
    if (normalise(&w) != 0) {
        *out = p1;
        return;
    }
    const double a = adotb(&w, &l1->dir);
    const double b = adotb(&w, &l2->dir);
    c = adotb(&l2->dir, &l1->dir);
    const double s = (a - b * c) * len / (1.0 - c * c);
    *out = offset(&p1, &l1->dir, s);
}

// Nearest pair by candidates: where the line crosses the circle's plane, and the
// points where the line's projection on the plane meets the circle (or, when it
// misses, the circle points on the perpendicular from the centre).
void closest_point_LC(const V_LINE* line, const V_CIRCLE* circle, V_POINT* out)
{
    // Candidates replace the result when they are nearer, with out[0] on the line and out[1] on
    // the circle. Real distances must compare below V_UNDEFINED for the first one to be taken.
    double best = V_UNDEFINED;
    const V_PLANE plane = {circle->center, circle->normal};
    V_SEGM s = {line->point, offset(&line->point, &line->dir, LINE_PROBE_LENGTH)};

    V_POINT crossing;
    if (intersect_LPl(line, &plane, &crossing)) {
        out[0] = crossing;
        V_POINT on_circle;
        // From the centre every circle point is equally far, so the start point chosen by
        // convert_C_A stands for them, at distance |r|.
        if (coincident_points(&crossing, &circle->center) ||
            project_point_onto_circle(&crossing, circle, &on_circle) != 0) {
            V_ARC a;
            convert_C_A(circle, &a);
            out[1] = a.start;
            best = std::fabs(circle->radius);
        } else {
            out[1] = on_circle;
            best = dist_PP(&crossing, &on_circle);
        }
        // A line perpendicular to the plane projects to a single point. Continuing would leave the
        // two projected ends together and m without a direction.
        if (parallel_or_opposite(&circle->normal, &line->dir)) return;
    }
    if (coplaner_LPl(line, &plane) == 0) {
        project_point_onto_plane(&s.start, &plane, &s.start);
        project_point_onto_plane(&s.end, &plane, &s.end);
    }
    V_LINE m;
    convert_S_L(&s, &m);
    V_POINT x[2];
    const short k = intersect_LC(&m, circle, x);
    if (k > 0) {
        for (int i = 0; i < k && best != 0.0; ++i) {
            V_POINT f;
            // Measures back to the original line, not to its projection, so the height above the
            // plane is included.
            project_point_onto_line(&x[i], line, &f);
            const double d = dist_PP(&x[i], &f);
            if (d < best) {
                best = d;
                out[0] = f;
                out[1] = x[i];
            }
        }
        return;
    }
    V_LINE kline;
    kline.point = circle->center;
    // kline runs in the circle's plane through the centre, across m, so it meets m at the
    // projection's point nearest the centre.
    naXb(&circle->normal, &m.dir, &kline.dir);
    V_POINT g;
    if (intersect_LL(&kline, &m, &g) == 0) g = circle->center;
    V_POINT f;
    project_point_onto_line(&g, line, &f);
    V_POINT y[2];
    const short ky = intersect_LC(&kline, circle, y);
    if (ky == 0) return;
    V_POINT yn = y[0];
    // kline leaves the circle at two opposite points and the one nearer to f wins. For radius 2
    // about the origin and the line x = 5 in that plane, (2, 0, 0) beats (-2, 0, 0).
    if (ky == 2 && dist_PP(&y[1], &f) < dist_PP(&y[0], &f)) yn = y[1];
    if (dist_PP(&yn, &f) < best) {
        out[0] = f;
        out[1] = yn;
    }
}

// ---- Coincidence ---------------------------------------------------------------

short coincident_points(const V_POINT* p, const V_POINT* q)
{
    // Compares axis by axis with a strict limit: points 0.9 T apart on all three axes coincide
    // although they are about 1.56 T apart, while a difference of exactly T on one axis does not.
    const double t = tol();
    return (std::fabs(p->x - q->x) < t && std::fabs(p->y - q->y) < t && std::fabs(p->z - q->z) < t) ? 1 : 0;
}

short coincident_points_2D(const V_POINT2D* p, const V_POINT2D* q)
{
    const double t = tol();
    return (std::fabs(p->x - q->x) < t && std::fabs(p->y - q->y) < t) ? 1 : 0;
}

// ---- Coplanarity -----------------------------------------------------------------

short coplaner_PPl(const V_POINT* p, const V_PLANE* plane) { return dist_PPl(p, plane) == 0.0 ? 1 : 0; }

short coplaner_LPl(const V_LINE* line, const V_PLANE* plane)
{
    // The direction must be perpendicular to the normal (orientation code 2); then one point of
    // the line decides for the whole line.
    return (vector_orientation(&line->dir, &plane->normal) == 2 && coplaner_PPl(&line->point, plane)) ? 1 : 0;
}

short coplaner_SPl(const V_SEGM* s, const V_PLANE* plane)
{
    // A segment without length has no direction to test, so it is judged as a point.
    if (dist_PP(&s->start, &s->end) == 0.0) return coplaner_PPl(&s->start, plane);
    V_LINE l;
    convert_S_L(s, &l);
    return coplaner_LPl(&l, plane);
}

short coplaner_CPl(const V_CIRCLE* c, const V_PLANE* plane)
{
    return (parallel_or_opposite(&c->normal, &plane->normal) && coplaner_PPl(&c->center, plane)) ? 1 : 0;
}

short coplaner_APl(const V_ARC* a, const V_PLANE* plane)
{
    return (parallel_or_opposite(&a->normal, &plane->normal) && coplaner_PPl(&a->center, plane)) ? 1 : 0;
}

// Reuses the circle test with the normal built from the two axes. Their order affects just its
// sign, which coplaner_CPl ignores, and the radius plays no part there.
short coplaner_EPl(const V_ELLIPSE* e, const V_PLANE* plane)
{
    V_CIRCLE c;
    c.center = e->center;
    c.radius = e->major_radius;
    naXb(&e->major_axis, &e->minor_axis, &c.normal);
    return coplaner_CPl(&c, plane);
}

short coplaner_EaPl(const V_ELLIPTICALARC* ea, const V_PLANE* plane)
{
    V_ELLIPSE e;
    convert_Ea_E(ea, &e);
    return coplaner_EPl(&e, plane);
}

short coplaner_TPl(const V_TEXT* t, const V_PLANE* plane)
{
    return (coplaner_PPl(&t->point, plane) && parallel_or_opposite(&t->normal, &plane->normal)) ? 1 : 0;
}

short coplaner_PC(const V_POINT* p, const V_CIRCLE* c)
{
    const V_PLANE plane = {c->center, c->normal};
    return coplaner_PPl(p, &plane);
}

short coplaner_PA(const V_POINT* p, const V_ARC* a)
{
    const V_PLANE plane = {a->center, a->normal};
    return coplaner_PPl(p, &plane);
}

short coplaner_PE(const V_POINT* p, const V_ELLIPSE* e)
{
    V_PLANE plane;
    plane.point = e->center;
    naXb(&e->major_axis, &e->minor_axis, &plane.normal);
    return coplaner_PPl(p, &plane);
}

short coplaner_PEa(const V_POINT* p, const V_ELLIPTICALARC* ea)
{
    V_ELLIPSE e;
    convert_Ea_E(ea, &e);
    return coplaner_PE(p, &e);
}

namespace {

// Once the normals agree, one centre in the other's plane is enough. The normals go first because
// a lone centre can also lie in a tilted plane.
short same_plane(const V_POINT* c1, const V_VECTOR* n1, const V_POINT* c2, const V_VECTOR* n2)
{
    if (!parallel_or_opposite(n1, n2)) return 0;
    const V_PLANE plane = {*c1, *n1};
    return coplaner_PPl(c2, &plane);
}

}  // namespace

short coplaner_CC(const V_CIRCLE* c1, const V_CIRCLE* c2)
{
    return same_plane(&c1->center, &c1->normal, &c2->center, &c2->normal);
}

short coplaner_CA(const V_CIRCLE* c, const V_ARC* a)
{
    return same_plane(&c->center, &c->normal, &a->center, &a->normal);
}

short coplaner_AA(const V_ARC* a1, const V_ARC* a2)
{
    return same_plane(&a1->center, &a1->normal, &a2->center, &a2->normal);
}

// Tests both points, since normals that agree merely within tolerance can give different distances
// in the two directions; this keeps the answer independent of argument order.
short coplaner(const V_PLANE* p1, const V_PLANE* p2)
{
    if (!parallel_or_opposite(&p1->normal, &p2->normal)) return 0;
    return (coplaner_PPl(&p1->point, p2) && coplaner_PPl(&p2->point, p1)) ? 1 : 0;
}
