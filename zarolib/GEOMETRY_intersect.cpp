// Conversions between point and curve representations; intersections of lines,
// circles, planes and boxes; planes through points and lines.
#include <cmath>

#include "zarolib/GEOMETRY.h"

namespace {

// Converts points and curves between representations, intersects lines, circles, planes and boxes,
// and builds planes. Most intersection functions return the number of points written to out, with
// 0 for none; intersect_LC also uses -1 for a line piercing the circle's plane on the circle.
// Harder cases are reduced to simpler ones: circles in different planes go through the common line
// of the planes, and that line through a line-plane intersection. Directions and normals are
// expected to have unit length, so parameters along them are distances.
double tol() { return zarotoll.linear; }

// Index access lets the line and box code pick axes at run time; k must be 0, 1 or 2, as other
// values silently read z.
double coord(const V_POINT* p, int k) { return k == 0 ? p->x : (k == 1 ? p->y : p->z); }
double coord(const V_VECTOR* v, int k) { return k == 0 ? v->x : (k == 1 ? v->y : v->z); }

V_POINT offset(const V_POINT* p, const V_VECTOR* v, double t)
{
    V_POINT r;
    project_point_on_vector(p, v, t, &r);
    return r;
}

V_POINT2D offset2(const V_POINT2D* p, const V_VECTOR2D* v, double t)
{
    return V_POINT2D{p->x + t * v->x, p->y + t * v->y};
}

}  // namespace

// ---- Point conversions -----------------------------------------------------

void convert_P_SPH(const V_POINT* p, V_SPHPOINT* out)
{
    const double rho = hypotenuse(p->x, p->y);
    const double r = hypotenuse(rho, p->z);
    out->distance = r;
    // The origin has no direction, and dividing by r below would fail, so both angles are set to
    // 0.
    if (r == 0.0) {
        out->azimuth = 0.0;
        out->polar = 0.0;
        return;
    }
    if (rho > tol()) {
        static const V_VECTOR xaxis = {1.0, 0.0, 0.0};
        static const V_VECTOR zaxis = {0.0, 0.0, 1.0};
        V_VECTOR u = {p->x, p->y, 0.0};
        normalise(&u);
        out->azimuth = vector_angle(&xaxis, &u, &zaxis);
    } else {
        // On the z axis, within T, the azimuth is meaningless; convert_SPH_P recognises the mark
        // and puts x and y at 0.
        out->azimuth = V_UNDEFINED;
    }
    double c = p->z / r;
    // Rounding can push the ratio just past 1, where acos returns NaN. The polar angle runs from
    // +z: (0, 3, 4) has r = 5 and acos(0.8), about 0.64.
    if (c > 1.0) c = 1.0;
    if (c < -1.0) c = -1.0;
    out->polar = std::acos(c);
}

void convert_SPH_P(const V_SPHPOINT* s, V_POINT* out)
{
    const double b = std::fabs(s->distance * std::sin(s->polar));
    out->z = s->distance * std::cos(s->polar);
    out->x = 0.0;
    out->y = 0.0;
    if (s->azimuth != V_UNDEFINED) {
        out->x = b * std::cos(s->azimuth);
        out->y = b * std::sin(s->azimuth);
    }
}

// ---- Lines -------------------------------------------------------------------

// Two lines in space: solve in the coordinate plane where D1 x D2 is largest, then
// check the dropped coordinate for skew lines. Worked relative to the midpoint of the
// two line points to keep far-off coordinates from eating the precision.
short intersect_LL(const V_LINE* l1, const V_LINE* l2, V_POINT* out)
{
    const V_VECTOR* d1 = &l1->dir;
    const V_VECTOR* d2 = &l2->dir;
    V_VECTOR n;
    aXb(d1, d2, &n);
    int k = 2;
    double nk = std::fabs(n.z);
    if (std::fabs(n.x) > nk) {
        k = 0;
        nk = std::fabs(n.x);
    }
    if (std::fabs(n.y) > nk) {
        k = 1;
        nk = std::fabs(n.y);
    }
    // For unit directions this is a test on a nearly vanishing sine, so parallel lines return 0,
    // even when they coincide.
    if (nk < tol()) return 0;
    const double n_k = coord(&n, k);

    V_POINT m;
    point_parametric_PP(&l1->point, &l2->point, 0.5, &m);
    const V_POINT p1 = {l1->point.x - m.x, l1->point.y - m.y, l1->point.z - m.z};
    const V_POINT p2 = {l2->point.x - m.x, l2->point.y - m.y, l2->point.z - m.z};

    // The cyclic order i, j, k makes n_k equal to d1_i * d2_j - d1_j * d2_i, the determinant the
    // next lines divide by with the right sign.
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    const double dpi = coord(&p2, i) - coord(&p1, i);
    const double dpj = coord(&p2, j) - coord(&p1, j);
    const double t = (dpi * coord(d1, j) - dpj * coord(d1, i)) / n_k;
    // Divides by the larger component of D1. They cannot both be zero here, since n_k would then
    // be zero as well.
    const int c = std::fabs(coord(d1, i)) > std::fabs(coord(d1, j)) ? i : j;
    const double s = ((coord(&p2, c) - coord(&p1, c)) + coord(d2, c) * t) / coord(d1, c);
    // Solving in two coordinates ignores the third; the gap there tells crossing lines from skew
    // ones.
    const double gap = (coord(&p1, k) + s * coord(d1, k)) - (coord(&p2, k) + t * coord(d2, k));
    if (std::fabs(gap) > tol()) return 0;
    out->x = m.x + p1.x + s * d1->x;
    out->y = m.y + p1.y + s * d1->y;
    out->z = m.z + p1.z + s * d1->z;
    return 1;
}

// Cramer's rule on P1 + s D1 = P2 + t D2.
short intersect_LL2D(const V_LINE2D* l1, const V_LINE2D* l2, V_POINT2D* out)
{
    const V_VECTOR2D& d1 = l1->dir;
    const V_VECTOR2D& d2 = l2->dir;
    const double det = d1.x * d2.y - d1.y * d2.x;
    // With unit directions det is the sine of the angle between the lines, so nearly parallel ones
    // are refused before the division.
    if (std::fabs(det) < tol()) return 0;
    const double t = ((l2->point.x - l1->point.x) * d1.y + (l1->point.y - l2->point.y) * d1.x) / det;
    *out = offset2(&l2->point, &d2, t);
    return 1;
}

// P + t D with t = N.(Q - P) / N.D.
short intersect_LPl(const V_LINE* line, const V_PLANE* plane, V_POINT* out)
{
    const double d = adotb(&line->dir, &plane->normal);
    // Also covers a line lying in the plane, where no single point can be named.
    if (d == 0.0) return 0;
    V_VECTOR w;
    vector_PP(&line->point, &plane->point, &w);
    // For the plane z = 5 and a line from (0, 0, 1) along (0, 0.6, 0.8), t = 4 / 0.8 = 5 and the
    // point is (0, 3, 5).
    const double t = real_adotb(&plane->normal, &w) / d;
    *out = offset(&line->point, &line->dir, t);
    return 1;
}

// The line against the six face planes, each face widened by the tolerance.
short intersect_LB(const V_LINE* line, const V_BOUNDS* box, V_POINT* out)
{
    const double c[3] = {(box->min.x + box->max.x) / 2, (box->min.y + box->max.y) / 2,
                         (box->min.z + box->max.z) / 2};
    // Half sizes are taken without sign, so a box with minimum and maximum swapped is treated the
    // same.
    const double h[3] = {std::fabs(box->min.x - box->max.x) / 2, std::fabs(box->min.y - box->max.y) / 2,
                         std::fabs(box->min.z - box->max.z) / 2};
    // Faces in the order upper z, lower z, upper x, lower x, upper y, lower y.
    static const int axes[3] = {2, 0, 1};
    const double t = tol();
    short count = 0;
    for (int a = 0; a < 3; ++a) {
        const int k = axes[a];
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        for (int side = 0; side < 2; ++side) {
            const double sign = side == 0 ? 1.0 : -1.0;
            double q[3] = {c[0], c[1], c[2]};
            q[k] += sign * h[k];
            V_PLANE face = {{q[0], q[1], q[2]}, {0.0, 0.0, 0.0}};
            if (k == 0) face.normal.x = 1.0;
            if (k == 1) face.normal.y = 1.0;
            if (k == 2) face.normal.z = 1.0;
            V_POINT p;
            if (intersect_LPl(line, &face, &p) != 1) continue;
            const double pi = coord(&p, i), pj = coord(&p, j);
            if (pi < c[i] - h[i] - t || pi > c[i] + h[i] + t) continue;
            if (pj < c[j] - h[j] - t || pj > c[j] + h[j] + t) continue;
            if (out) out[count] = p;
            // A line through an edge meets two faces at one place and counts twice, so both points
            // can be equal. A single hit ends in 0 although out[0] may have been written; out may
            // be null when the answer alone matters.
            if (++count == 2) return 2;
        }
    }
    return 0;
}

// Line and circle: a line through the circle's plane can meet it only where it
// crosses the plane (-1); a line in the plane by the chord through the foot of the
// perpendicular from the centre.
short intersect_LC(const V_LINE* line, const V_CIRCLE* circle, V_POINT* out)
{
    const V_PLANE plane = {circle->center, circle->normal};
    if (coplaner_LPl(line, &plane) == 0) {
        V_POINT p;
        if (intersect_LPl(line, &plane, &p) == 0) return 0;
        if (std::fabs(dist_PP(&circle->center, &p) - circle->radius) > tol()) return 0;
        out[0] = p;
        // The negative count sets a piercing point apart from the single touching point of a line
        // in the plane.
        return -1;
    }
    const double d = std::fabs(dist_PL(&circle->center, line));
    const double r = std::fabs(circle->radius);
    if (r + tol() < d) return 0;
    // Within the tolerance d may slightly exceed r, making the difference negative; fabs keeps the
    // root real.
    const double h = std::sqrt(std::fabs(r * r - d * d));
    V_VECTOR u;
    nvector_PL(&circle->center, line, &u);
    // A vanishing half-chord means the line touches. The point is put at distance r from the
    // centre, on the circle itself and not on the line's foot.
    if (h < tol()) {
        out[0] = offset(&circle->center, &u, r);
        return 1;
    }
    const V_POINT f = offset(&circle->center, &u, d);
    // Points come in the order of the line's direction: r = 5 and d = 3 give h = 4, so they lie 4
    // before and 4 after the foot.
    out[0] = offset(&f, &line->dir, -h);
    out[1] = offset(&f, &line->dir, h);
    return 2;
}

short intersect_LC2D(const V_LINE2D* line, const V_CIRCLE2D* circle, V_POINT2D* out)
{
    const double d = std::fabs(dist_PL2D(&circle->center, line));
    const double r = std::fabs(circle->radius);
    if (r + tol() < d) return 0;
    V_VECTOR2D u;
    nvector_PL2D(&circle->center, line, &u);
    // Touching is judged by d here, not by the half-chord as in intersect_LC. With r = 5 and T =
    // 0.001, chords up to a half-length of about 0.1 count as one point.
    if (d >= r - tol()) {
        out[0] = offset2(&circle->center, &u, r);
        return 1;
    }
    const double h = std::sqrt(std::fabs(r * r - d * d));
    const V_POINT2D f = offset2(&circle->center, &u, d);
    // The first point lies ahead along the line, the reverse of the order in intersect_LC.
    out[0] = offset2(&f, &line->dir, h);
    out[1] = offset2(&f, &line->dir, -h);
    return 2;
}

namespace {

// Circles in different planes meet only on the line common to both planes: the
// points that line has on both circles.
short intersect_CC_spatial(const V_CIRCLE* c1, const V_CIRCLE* c2, V_POINT* out)
{
    const V_PLANE pl1 = {c1->center, c1->normal};
    const V_PLANE pl2 = {c2->center, c2->normal};
    V_LINE l;
    if (intersect_PlPl(&pl1, &pl2, &l) == 0) return 0;
    V_POINT pts[4];
    const short m1 = intersect_LC(&l, c1, pts);
    // Stores the second circle's points behind the first's, so pts[m1 + b] addresses them below.
    const short m2 = intersect_LC(&l, c2, pts + (m1 > 0 ? m1 : 0));
    if (m1 <= 0 || m2 <= 0 || m1 != m2) return 0;
    short n = 0;
    for (int a = 0; a < m1; ++a)
        for (int b = 0; b < m2; ++b)
            if (dist_PP(&pts[a], &pts[m1 + b]) == 0.0) {
                out[n++] = pts[a];
                // Stopping at the first match keeps a point of the first circle from being
                // reported twice.
                break;
            }
    return n;
}

}  // namespace

// Coplanar circles by the law of cosines: the common chord lies at distance x from
// the smaller circle's centre, half-chord h = sqrt(ra^2 - x^2).
short intersect_CC(const V_CIRCLE* c1, const V_CIRCLE* c2, V_POINT* out)
{
    const double r1 = std::fabs(c1->radius), r2 = std::fabs(c2->radius);
    const double d = dist_PP(&c1->center, &c2->center);
    const double t = tol();
    // Refuses concentric circles, tiny radii, circles too far apart and one inside the other:
    // radii 5 and 2 need d between 3 and 7. This holds for tilted circles too, because a common
    // point lies r1 and r2 from the centres and the triangle inequality applies.
    if (d == 0.0 || r1 < t || r2 < t || d - r1 - r2 > t || d - std::fabs(r1 - r2) < -t) return 0;
    if (coplaner_CC(c1, c2) == 0) return intersect_CC_spatial(c1, c2, out);

    const V_CIRCLE* a = c1;
    const V_CIRCLE* b = c2;
    if (r2 < r1) {
        a = c2;
        b = c1;
    }
    const double ra = std::fabs(a->radius), rb = std::fabs(b->radius);
    const double cos_a = (ra * ra + d * d - rb * rb) / (2 * ra * d);
    const double cos_b = (rb * rb + d * d - ra * ra) / (2 * rb * d);
    // Both terms are the same distance, computed from either centre, and averaging them evens out
    // rounding. Radii 3 and 4 with d = 5 give 1.8 and 5 - 3.2 = 1.8, then h = 2.4. A negative x
    // puts the chord behind the smaller circle's centre.
    const double x = (ra * cos_a + (d - rb * cos_b)) / 2;
    if (ra - std::fabs(x) < -t) return 0;
    V_VECTOR u;
    nvector_PP(&a->center, &b->center, &u);
    const V_POINT f = offset(&a->center, &u, x);
    out[0] = f;
    const double h = toll_testp(std::sqrt(std::fabs(ra * ra - x * x)));
    if (h == 0.0) return 1;
    V_VECTOR v;
    // At right angles to both the normal and the centre line, v runs along the common chord. Its
    // sense, and so the order of the two points, follows the smaller circle's normal.
    naXb(&a->normal, &u, &v);
    out[0] = offset(&f, &v, h);
    out[1] = offset(&f, &v, -h);
    return 2;
}

short intersect_CC2D(const V_CIRCLE2D* c1, const V_CIRCLE2D* c2, V_POINT2D* out)
{
    const double r1 = std::fabs(c1->radius), r2 = std::fabs(c2->radius);
    const double d = dist_PP2D(&c1->center, &c2->center);
    const double t = tol();
    if (d == 0.0 || r1 < t || r2 < t || d - r1 - r2 > t || d - std::fabs(r1 - r2) < -t) return 0;
    const double cos_a = (r1 * r1 + d * d - r2 * r2) / (2 * r1 * d);
    const double cos_b = (r2 * r2 + d * d - r1 * r1) / (2 * r2 * d);
    // Measured from the first circle's centre whichever is smaller, so the order of the points
    // depends on the argument order.
    const double x = (r1 * cos_a + (d - r2 * cos_b)) / 2;
    if (r1 - std::fabs(x) < -t) return 0;
    V_VECTOR2D u;
    nvector_PP2D(&c1->center, &c2->center, &u);
    const V_POINT2D f = offset2(&c1->center, &u, x);
    out[0] = f;
    const double h = toll_testp(std::sqrt(std::fabs(r1 * r1 - x * x)));
    if (h == 0.0 || r1 - std::fabs(x) < t) return 1;
    // A left turn of u, which puts out[0] to the left when looking from c1 to c2.
    const V_VECTOR2D v = {-u.y, u.x};
    out[0] = offset2(&f, &v, h);
    out[1] = offset2(&f, &v, -h);
    return 2;
}

// ---- Planes --------------------------------------------------------------------

// Direction N1 x N2; the point where a line of plane 1 across that direction
// meets plane 2.
short intersect_PlPl(const V_PLANE* p1, const V_PLANE* p2, V_LINE* out)
{
    // Parallel planes have no single common line, and identical planes are refused in the same
    // way.
    if (naXb(&p1->normal, &p2->normal, &out->dir) != 0) return 0;
    V_LINE aux;
    aux.point = p1->point;
    // This line stays in plane 1 and runs across the common line, so it heads straight for it; the
    // point found is the one nearest to p1's own point.
    naXb(&out->dir, &p1->normal, &aux.dir);
    return intersect_LPl(&aux, p2, &out->point);
}

// Returns 0 as well when the common line of the first two planes runs parallel to the third.
short intersect_PlPlPl(const V_PLANE* p1, const V_PLANE* p2, const V_PLANE* p3, V_POINT* out)
{
    V_LINE l;
    if (intersect_PlPl(p1, p2, &l) == 0) return 0;
    return intersect_LPl(&l, p3, out);
}

short overlap_BB(const V_BOUNDS* a, const V_BOUNDS* b)
{
    const double t = tol();
    const double amin[3] = {a->min.x, a->min.y, a->min.z}, amax[3] = {a->max.x, a->max.y, a->max.z};
    const double bmin[3] = {b->min.x, b->min.y, b->min.z}, bmax[3] = {b->max.x, b->max.y, b->max.z};
    bool equal = true, inside = true;
    for (int c = 0; c < 3; ++c) {
        const double dmin = amin[c] - bmin[c], dmax = amax[c] - bmax[c];
        if (dsgn(dmin) != 0 || dsgn(dmax) != 0) equal = false;
        if (!(dmin > -t && dmax < t)) inside = false;
    }
    // Equality has to be tested first, since equal boxes also pass the inside test. BB_INSIDE
    // means a within b; the opposite nesting falls through to BB_OVERLAP.
    if (equal) return BB_EQUAL;
    if (inside) return BB_INSIDE;
    for (int c = 0; c < 3; ++c)
        if (amax[c] + t < bmin[c] || amin[c] - t > bmax[c]) return BB_APART;
    return BB_OVERLAP;
}

// The normal follows the right-hand rule through p1, p2, p3: the origin, (1, 0, 0) and (0, 1, 0)
// give +z. Coincident or collinear points leave no normal and report PLANE_DEGENERATE.
short plane_PPP(const V_POINT* p1, const V_POINT* p2, const V_POINT* p3, V_PLANE* out)
{
    out->point = *p1;
    V_VECTOR u, v;
    nvector_PP(p1, p2, &u);
    nvector_PP(p1, p3, &v);
    naXb(&u, &v, &out->normal);
    return modulus(&out->normal) == 0.0 ? PLANE_DEGENERATE : PLANE_OK;
}

short plane_PL(const V_POINT* p, const V_LINE* line, V_PLANE* out)
{
    V_VECTOR w;
    // A point on the line leaves the plane free to turn about it, so no normal exists.
    if (nvector_PL(p, line, &w) != 0) return PLANE_DEGENERATE;
    out->point = *p;
    naXb(&w, &line->dir, &out->normal);
    return PLANE_OK;
}

short plane_LL(const V_LINE* l1, const V_LINE* l2, V_PLANE* out)
{
    // The plane is anchored at the crossing point, so parallel lines are reported as degenerate
    // just like skew ones.
    if (intersect_LL(l1, l2, &out->point) == 0) return PLANE_DEGENERATE;
    naXb(&l1->dir, &l2->dir, &out->normal);
    return PLANE_OK;
}

// ---- Curve conversions -------------------------------------------------------

void convert_S_L(const V_SEGM* s, V_LINE* out)
{
    out->point = s->start;
    // A segment without length gives no usable direction; coplaner_SPl tests for that before
    // calling.
    nvector_PP(&s->start, &s->end, &out->dir);
}

void convert_A_C(const V_ARC* a, V_CIRCLE* out)
{
    out->center = a->center;
    out->radius = a->radius;
    out->normal = a->normal;
}

void convert_C_A(const V_CIRCLE* c, V_ARC* out)
{
    // The copy lets c and out share storage.
    const V_CIRCLE src = *c;
    out->center = src.center;
    out->radius = src.radius;
    out->normal = src.normal;
    V_VECTOR x;
    // The same axis from which point_in_arc_extents measures its angles, so the start sits at
    // angle zero. Equal start and end mark the full circle for the extent test and bbox_arc.
    nvector_arbitraryaxis(&src.normal, &x, nullptr);
    out->start = offset(&src.center, &x, std::fabs(src.radius));
    out->end = out->start;
}

void convert_Ea_E(const V_ELLIPTICALARC* ea, V_ELLIPSE* out)
{
    out->center = ea->center;
    out->major_axis = ea->major_axis;
    out->minor_axis = ea->minor_axis;
    out->major_radius = ea->major_radius;
    out->minor_radius = ea->minor_radius;
}

void convert_E_Ea(const V_ELLIPSE* e, V_ELLIPTICALARC* out)
{
    const V_ELLIPSE src = *e;
    out->center = src.center;
    out->major_axis = src.major_axis;
    out->minor_axis = src.minor_axis;
    out->major_radius = src.major_radius;
    out->minor_radius = src.minor_radius;
    // Starts at the tip of the major axis; equal start and end again stand for the whole curve.
    out->start = offset(&src.center, &src.major_axis, src.major_radius);
    out->end = out->start;
}

// Corners 0 to 3 go round the lower face, counter-clockwise seen from +z, and corner i + 4 lies
// directly above corner i. out must have room for eight points.
void convert_BOUNDS_P(const V_BOUNDS* b, V_POINT* out)
{
    const V_POINT lo = b->min, hi = b->max;
    out[0] = {lo.x, lo.y, lo.z};
    out[1] = {hi.x, lo.y, lo.z};
    out[2] = {hi.x, hi.y, lo.z};
    out[3] = {lo.x, hi.y, lo.z};
    out[4] = {lo.x, lo.y, hi.z};
    out[5] = {hi.x, lo.y, hi.z};
    out[6] = {hi.x, hi.y, hi.z};
    out[7] = {lo.x, hi.y, hi.z};
}
