/*
 * Computes with 3D vectors, row-major 3x3 and 4x4 matrices, planar arcs, float boxes and
 * polylines. Matrices act on column vectors, and a 4x4 keeps its translation in elements 3, 7 and
 * 11. For arcs the sign of r gives the direction: positive runs counterclockwise from start to
 * end, negative clockwise. arc3d_to_polyline takes its chord count from arc_point_count, generates
 * the points in the arc's own plane and turns them into space. Nothing is remembered between
 * calls, and the point list allocated for an arc goes to the caller.
 */
#include "igesimport/support/vecmat.h"

#include <cmath>
#include <cstring>

#include "igesimport/support/lib_alloc.h"

// ---------------------------------------------------------------- vectors

void vec3_zero(Point3d* v) { v->x = v->y = v->z = 0.0; }

// A k other than 0, 1 or 2 leaves the zero vector.
void vec3_axis(Point3d* v, int k)
{
    vec3_zero(v);
    if (k == 0) v->x = 1.0;
    else if (k == 1) v->y = 1.0;
    else if (k == 2) v->z = 1.0;
}

void vec3_copy(Point3d* out, const Point3d* v) { *out = *v; }

// Gives b - a, the vector from a to b. Building it in r first lets out be a or b.
void vec3_diff(Point3d* out, const Point3d* a, const Point3d* b)
{
    Point3d r = {b->x - a->x, b->y - a->y, b->z - a->z};
    *out = r;
}

void vec3_unit_diff(Point3d* out, const Point3d* a, const Point3d* b)
{
    vec3_diff(out, a, b);
    double len = vec3_length(out);
    // Coincident points leave the zero vector, so the result has length 1 or 0.
    if (len != 0.0) vec3_scale(out, 1.0 / len);
}

void vec3_scale(Point3d* v, double s)
{
    v->x *= s;
    v->y *= s;
    v->z *= s;
}

void vec3_add(Point3d* v, const Point3d* w)
{
    v->x += w->x;
    v->y += w->y;
    v->z += w->z;
}

void vec3_sub(Point3d* v, const Point3d* w)
{
    v->x -= w->x;
    v->y -= w->y;
    v->z -= w->z;
}

void vec3_add_scaled(Point3d* v, const Point3d* w, double s)
{
    v->x += s * w->x;
    v->y += s * w->y;
    v->z += s * w->z;
}

void vec3_cross(Point3d* out, const Point3d* a, const Point3d* b)
{
    // Each component needs old values of the others, so writing straight to out would spoil the
    // product when out is a or b.
    Point3d r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z,
                 a->x * b->y - a->y * b->x};
    *out = r;
}

double vec3_dot(const Point3d* a, const Point3d* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

double vec3_length(const Point3d* v) { return std::sqrt(vec3_dot(v, v)); }

void vec3_set_length(Point3d* v, double length)
{
    double len = vec3_length(v);
    // A zero vector has no direction to keep and stays zero; a negative length reverses v.
    if (len != 0.0) vec3_scale(v, length / len);
}

void vec3_from_floats(Point3d* out, const float* f)
{
    out->x = f[0];
    out->y = f[1];
    out->z = f[2];
}

// Takes bare coordinates so that planar code can pass 0 for both z values, as arc_area_piece does.
double dist_3d(double x1, double y1, double z1, double x2, double y2, double z2)
{
    double dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// ---------------------------------------------------------------- 3x3

void mat3_copy(double* dst, const double* src) { std::memmove(dst, src, 9 * sizeof(double)); }

void mat3_identity(double* m)
{
    // Elements 0, 4 and 8 form the diagonal.
    for (int i = 0; i < 9; ++i) m[i] = (i % 4 == 0) ? 1.0 : 0.0;
}

void mat3_mul(double* out, const double* a, const double* b)
{
    // Collected aside so that out may be a or b. With vectors on the right, the product applies b
    // first, then a.
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    mat3_copy(out, r);
}

void mat3_transform(Point3d* out, const double* m, const Point3d* v)
{
    Point3d r = {m[0] * v->x + m[1] * v->y + m[2] * v->z,
                 m[3] * v->x + m[4] * v->y + m[5] * v->z,
                 m[6] * v->x + m[7] * v->y + m[8] * v->z};
    *out = r;
}

double det3(double a, double b, double c, double d, double e, double f, double g, double h,
            double i)
{
    // Expansion along the first row, a b c, with alternating signs.
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Inverse as the adjugate (transposed cofactors) over the determinant.
int mat3_inverse(double* out, const double* m)
{
    double det = det3(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
    // Only an exact zero counts as singular; a nearly singular matrix is still inverted, into
    // large elements. On 0, out is left untouched.
    if (det == 0.0) return 0;
    double r[9] = {
        (m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
        (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
        (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
        (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
        (m[0] * m[4] - m[1] * m[3]) / det};
    mat3_copy(out, r);
    return 1;
}

// ---------------------------------------------------------------- 4x4

void mat4_from_mat3(double* out, const double* m3, const Point3d* t)
{
    double r[16] = {m3[0], m3[1], m3[2], t->x, m3[3], m3[4], m3[5], t->y,
                    m3[6], m3[7], m3[8], t->z, 0.0,   0.0,   0.0,   1.0};
    mat4_copy(out, r);
}

void mat4_copy(double* dst, const double* src) { std::memmove(dst, src, 16 * sizeof(double)); }

void mat4_identity(double* m)
{
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

void mat4_mul(double* out, const double* a, const double* b)
{
    double r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += a[4 * i + k] * b[4 * k + j];
            r[4 * i + j] = s;
        }
    mat4_copy(out, r);
}

// Uses the upper left 3x3 only, so directions are turned but not shifted by the translation.
void mat4_rotate_vector(Point3d* out, const double* m, const Point3d* v)
{
    Point3d r = {m[0] * v->x + m[1] * v->y + m[2] * v->z,
                 m[4] * v->x + m[5] * v->y + m[6] * v->z,
                 m[8] * v->x + m[9] * v->y + m[10] * v->z};
    *out = r;
}

// The bottom row is not read and nothing is divided by w, so m must be affine, with 0 0 0 1 there.
void mat4_transform_point(Point3d* out, const double* m, const Point3d* p)
{
    // The result is complete before out is written, so out may be p; box_transform relies on that.
    Point3d r;
    mat4_rotate_vector(&r, m, p);
    r.x += m[3];
    r.y += m[7];
    r.z += m[11];
    *out = r;
}

// Cofactor of element (row, col): the signed 3x3 minor without that row and
// column.
static double mat4_cofactor(const double* m, int row, int col)
{
    double e[9];
    int k = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == row) continue;
        for (int j = 0; j < 4; ++j) {
            if (j == col) continue;
            e[k++] = m[4 * i + j];
        }
    }
    double minor = det3(e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8]);
    // The signs alternate as on a chessboard: element (0, 1) has an odd sum and takes the minus.
    return ((row + col) % 2 == 0) ? minor : -minor;
}

// Inverse as the adjugate over the determinant (Laplace expansion along the
// first row).
int mat4_inverse(double* out, const double* m)
{
    double cof[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) cof[4 * i + j] = mat4_cofactor(m, i, j);
    // The first row's cofactors already exist, so the determinant costs only four more products.
    double det = m[0] * cof[0] + m[1] * cof[1] + m[2] * cof[2] + m[3] * cof[3];
    if (det == 0.0) return 0;
    double r[16];
    // Reading cof with row and column swapped does the transposing that the adjugate needs.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[4 * i + j] = cof[4 * j + i] / det;
    mat4_copy(out, r);
    return 1;
}

void mat4_rotation(double* out, int axis, double angle)
{
    double s = std::sin(angle), c = std::cos(angle);
    // The cosine of the double nearest to pi / 2 is about 6e-17, not 0. Snapping such values keeps
    // quarter and half turns free of tiny off-axis terms.
    if (std::fabs(s) < VM_ROT_SNAP) s = 0.0;
    if (std::fabs(c) < VM_ROT_SNAP) c = 0.0;
    mat4_identity(out);
    // Only the four elements of the turning plane are replaced; an axis other than 0, 1 or 2
    // leaves the identity.
    if (axis == 0) {
        out[5] = c; out[6] = -s; out[9] = s; out[10] = c;
    } else if (axis == 1) {
        out[0] = c; out[2] = s; out[8] = -s; out[10] = c;
    } else if (axis == 2) {
        out[0] = c; out[1] = -s; out[4] = s; out[5] = c;
    }
}

void mat4_get_mat3(double* out3, const double* m)
{
    double r[9] = {m[0], m[1], m[2], m[4], m[5], m[6], m[8], m[9], m[10]};
    mat3_copy(out3, r);
}

// ---------------------------------------------------------------- angles

double deg_to_rad(double d) { return d * VM_DEG_TO_RAD; }

// Beyond this many turns the stepping loop is replaced by one remainder, so
// that huge values cannot keep it running.
constexpr double VM_NORMALIZE_LOOP_LIMIT = 64.0 * VM_TWO_PI;

void angle_normalize(double* a)
{
    double v = *a;
    if (!std::isfinite(v)) {
        *a = 0.0;   // no angle to speak of: a defined value
        return;
    }
    // fmod keeps the sign of v, so the loops still have to lift negatives. -1 becomes 5.283 and 7
    // becomes 0.717, while exactly 2 pi stays, as the second loop tests with >.
    if (std::fabs(v) > VM_NORMALIZE_LOOP_LIMIT) v = std::fmod(v, VM_TWO_PI);
    while (v < 0.0) v += VM_TWO_PI;
    while (v > VM_TWO_PI) v -= VM_TWO_PI;
    *a = v;
}

bool near_equal(double a, double b) { return std::fabs(a - b) < VM_NEAR; }

double sign(double x) { return x < 0.0 ? -1.0 : (x > 0.0 ? 1.0 : 0.0); }

double angle_2d(double x1, double y1, double x2, double y2)
{
    double dx = x2 - x1, dy = y2 - y1;
    double len = std::sqrt(dx * dx + dy * dy);
    // Coincident points define no direction; returning here also avoids the division by len.
    if (near_equal(len, 0.0)) return 0.0;
    double c = dx / len;
    // Rounding can push the quotient just past 1, where acos would give NaN.
    if (c > 1.0) c = 1.0;
    if (c < -1.0) c = -1.0;
    double a = std::acos(c);
    // acos covers only the upper half, so directions pointing down are mirrored: (0, -1) gives
    // 1.571 and then 4.712.
    if (dy < 0.0) a = VM_TWO_PI - a;
    // For a tiny downward slope the subtraction can round to a full turn; 0 keeps the range half
    // open.
    if (a >= VM_TWO_PI) a = 0.0;
    return a;
}

double param_split(double t, int16_t* span)
{
    // Splits toward zero, so the fraction has the sign of t: 3.25 gives 3 and 0.25, -2.75 gives -2
    // and -0.75.
    double ip = std::trunc(t);
    if (!std::isfinite(ip)) ip = 0.0;
    // Converting a value outside int16_t would be undefined, so it is limited first. The fraction
    // comes from t itself: 40000.5 gives span 32767 and still 0.5.
    if (ip > INT16_MAX) ip = INT16_MAX;
    if (ip < INT16_MIN) ip = INT16_MIN;
    *span = static_cast<int16_t>(ip);
    double frac = t - std::trunc(t);
    return std::isfinite(frac) ? frac : 0.0;
}

// Angle of a point around a centre in [0, 2 pi); points straight above or
// below the centre get exactly pi/2 or 3 pi/2.
static double point_angle(double cx, double cy, double x, double y)
{
    // The centre itself also ends here and gets 3 pi / 2, since y > cy fails.
    if (near_equal(x, cx)) return (y > cy) ? VM_PI / 2.0 : 3.0 * VM_PI / 2.0;
    double a = std::atan2(y - cy, x - cx);
    if (a < 0.0) a += VM_TWO_PI;
    if (a >= VM_TWO_PI) a = 0.0;
    return a;
}

void arc_point_angles(double cx, double cy, double x1, double y1, double x2, double y2,
                      double* a1, double* a2)
{
    *a1 = point_angle(cx, cy, x1, y1);
    *a2 = point_angle(cx, cy, x2, y2);
}

void arc_end_points(double cx, double cy, double r, double a1, double a2, double* x1,
                    double* y1, double* x2, double* y2)
{
    // The angles alone fix the positions; the sign of r only tells the direction between them.
    double R = std::fabs(r);
    *x1 = cx + R * std::cos(a1);
    *y1 = cy + R * std::sin(a1);
    *x2 = cx + R * std::cos(a2);
    *y2 = cy + R * std::sin(a2);
}

bool arc_angle_inside(double x, double y, double cx, double cy, double start, double end,
                      double r)
{
    // A clockwise arc from start to end covers the same points as a counterclockwise one from end
    // to start.
    if (r < 0.0) {
        double t = start;
        start = end;
        end = t;
    }
    // The centre has no angle of its own and is taken as inside.
    if (near_equal(x, cx) && near_equal(y, cy)) return true;
    double a = std::atan2(y - cy, x - cx);
    // A single turn is added, so bounds below -2 pi would stay negative.
    if (end < 0.0) end += VM_TWO_PI;
    if (start < 0.0) start += VM_TWO_PI;
    // From 5.5 to 1.0, end becomes 7.283. A point at 0.5 is raised to 6.783 and lies inside; one
    // at 3.0 is raised by the test after this block to 9.283 and lies outside.
    if (end < start) {   // the range crosses angle 0
        if (a < end + VM_ANGLE_TOL) a += VM_TWO_PI;
        end += VM_TWO_PI;
    }
    if (a < 0.0 || a < start - VM_ANGLE_TOL) a += VM_TWO_PI;
    return start - VM_ANGLE_TOL <= a && a <= end + VM_ANGLE_TOL;
}

bool arc_point_is_on(double x, double y, double cx, double cy, double start, double end,
                     double r)
{
    // On a full circle both ends coincide and there is no chord to test against, so every point
    // counts.
    if (std::fabs(std::fabs(end - start) - VM_TWO_PI) < VM_ANGLE_TOL) return true;
    double sx, sy, ex, ey;
    arc_end_points(cx, cy, r, start, end, &sx, &sy, &ex, &ey);
    double ux = x - sx, uy = y - sy, vx = ex - x, vy = ey - y;
    double lu = std::sqrt(ux * ux + uy * uy), lv = std::sqrt(vx * vx + vy * vy);
    // At an end point one of the two vectors has no direction, and the ends belong to the arc.
    if (lu < VM_NEAR || lv < VM_NEAR) return true;
    // Tells on which side of the chord the point lies, which decides the matter only for points
    // already on the circle. For the unit quarter from 0 to pi / 2, the point at 45 degrees makes
    // a left turn, giving a positive cross product that matches r > 0.
    double cross = (ux / lu) * (vy / lv) - (uy / lu) * (vx / lv);
    return r * cross > 0.0;
}

int arc_mid_point(double cx, double cy, double r, double start, double end, double* x,
                  double* y)
{
    double R = std::fabs(r);
    // The mean of the angles may fall on the opposite side of the circle. From 5.5 to 1.0 with r >
    // 0 it is 3.25, which arc_point_is_on rejects; adding pi gives 6.392, halfway between 5.5 and
    // 7.283.
    double mean = (start + end) / 2.0;
    *x = cx + R * std::cos(mean);
    *y = cy + R * std::sin(mean);
    if (arc_point_is_on(*x, *y, cx, cy, start, end, r)) return 1;
    *x = cx + R * std::cos(mean + VM_PI);
    *y = cy + R * std::sin(mean + VM_PI);
    // 0 reports that the opposite point was taken, not a failure; x and y are set in both cases.
    return 0;
}

double arc_sweep_angle(double r, double cx, double cy, double x1, double y1, double x2,
                       double y2)
{
    // Without a radius, the division by r2 below would have no meaning.
    if (near_equal(r, 0.0)) return 0.0;
    double ux = x1 - cx, uy = y1 - cy, vx = x2 - cx, vy = y2 - cy;
    // Both points are expected on the circle: their radius vectors then have length |r|, and
    // dividing by r2 turns the dot and cross products into the cosine and sine of the sweep.
    double r2 = r * r;
    double C = (ux * vx + uy * vy) / r2;
    double S = (ux * vy - uy * vx) / r2;
    double a;
    // S / C would blow up here, so the sign of the sine picks the quarter or three-quarter turn.
    if (near_equal(C, 0.0)) {
        a = (S <= 0.0) ? 3.0 * VM_PI / 2.0 : VM_PI / 2.0;
    } else {
        a = std::atan(S / C);
        // atan knows only the right half plane. C = -0.5 and S = 0.866 give -1.047, and adding pi
        // gives the true 2.094.
        if (C < 0.0) a += VM_PI;
        else if (a < 0.0) a += VM_TWO_PI;
    }
    // The clockwise sweep is the rest of the turn, so coincident points give 2 pi for r < 0 but 0
    // for r > 0.
    if (r < 0.0) a = VM_TWO_PI - a;
    return a;
}

// Antiderivative of sqrt(R^2 - u^2): the area under a circle's upper half
// from 0 to u, saturated at the quadrant area beyond the circle.
static double circle_strip(double u, double R)
{
    // Rounding can put u slightly past R, where sqrt and asin would return NaN.
    if (u >= R) return R * R * VM_PI / 4.0;
    if (u <= -R) return -R * R * VM_PI / 4.0;
    return (u * std::sqrt(R * R - u * u) + R * R * std::asin(u / R)) / 2.0;
}

// Distance from the circle beyond which a point is not taken as on it.
constexpr double VM_AREA_ON_CIRCLE = 1e-3;
// A piece ends at each of the four axis points at most once, so the split
// never needs more than this many levels.
constexpr int VM_AREA_MAX_PIECES = 6;

static double arc_area_piece(double cx, double cy, double r, double x1, double y1, double x2,
                             double y2, double h, int depth)
{
    // The arc is cut at the first axis point it meets and the rest is handled by recursion. Each
    // piece then stays in one quadrant, where x runs one way and the arc keeps to one side of the
    // centre line.
    double R = std::fabs(r);
    if (std::fabs(dist_3d(cx, cy, 0, x1, y1, 0) - R) >= VM_AREA_ON_CIRCLE ||
        std::fabs(dist_3d(cx, cy, 0, x2, y2, 0) - R) >= VM_AREA_ON_CIRCLE)
        return 0.0;
    // The axis points are ranked by their sweep from the start, so the smallest one strictly
    // between 0 and T is met first. Strictness leaves out an axis point that is already the start
    // or the end.
    double T = arc_sweep_angle(r, cx, cy, x1, y1, x2, y2);
    const double ax[4] = {cx + r, cx, cx - r, cx};
    const double ay[4] = {cy, cy + r, cy, cy - r};
    int best = -1;
    double best_sweep = 0.0;
    if (depth < VM_AREA_MAX_PIECES) {
        for (int k = 0; k < 4; ++k) {
            double s = arc_sweep_angle(r, cx, cy, x1, y1, ax[k], ay[k]);
            if (s > 0.0 && s < T && (best < 0 || s < best_sweep)) {
                best = k;
                best_sweep = s;
            }
        }
    }
    double xe = best >= 0 ? ax[best] : x2;
    double ye = best >= 0 ? ay[best] : y2;
    double I = circle_strip(xe - cx, R) - circle_strip(x1 - cx, R);
    // Points level with the centre count as low, so a lower piece starting or ending there is
    // still recognised; an upper piece has one end that is clearly above.
    auto low = [cy](double y) { return y <= cy - VM_NEAR || near_equal(y, cy); };
    // The rectangle from h up to the centre line plus the strip between that line and the arc,
    // signed by the direction of x. For the unit circle at the origin with h = 0, going from (1,
    // 0) to (0, 1) gives 0 + (0 - 0.785) = -0.785.
    double area = (xe - x1) * (cy - h) + ((low(y1) && low(ye)) ? -I : I);
    if (best >= 0) area += arc_area_piece(cx, cy, r, xe, ye, x2, y2, h, depth + 1);
    return area;
}

double arc_area_to_line(double cx, double cy, double r, double x1, double y1, double x2,
                        double y2, double h)
{
    return arc_area_piece(cx, cy, r, x1, y1, x2, y2, h, 0);
}

// Returns a number of chords, not of points; arc3d_to_polyline adds 1 for the closing point.
int arc_point_count(double start, double end, double r, double tol)
{
    // Raises one bound by a turn so that the difference is the sweep in the direction of r, as
    // arc_points_planar does; both must agree.
    if (r > 0.0 && start > end) end += VM_TWO_PI;
    if (r < 0.0 && start < end) start += VM_TWO_PI;
    double sweep = std::fabs(end - start), radius = std::fabs(r);
    double n;
    if (!(tol > 0.0) || !std::isfinite(radius)) {
        n = VM_ARC_MAX_CHORDS;   // no usable tolerance: the finest division
    } else if (tol > radius) {
        n = VM_ARC_MIN_CHORDS;
    } else {
        // A chord spanning twice this half angle departs from the circle by exactly tol. With
        // radius 10 and tol 0.1, half is 0.1415 and n is 22.
        double half = std::acos(1.0 - tol / radius);
        n = (half > 0.0) ? std::trunc(VM_TWO_PI / (2.0 * half)) : VM_ARC_MAX_CHORDS;
        if (n > 4.0 * VM_ARC_MAX_CHORDS) n = 4.0 * VM_ARC_MAX_CHORDS;
    }
    // Goes to the next multiple of 4 above n, so 22 becomes 24 and 24 would become 28; a full turn
    // then divides evenly into quarters.
    n = 4.0 * std::trunc(n / 4.0) + 4.0;
    if (n < VM_ARC_MIN_CHORDS) n = VM_ARC_MIN_CHORDS;
    if (n > VM_ARC_MAX_CHORDS) n = VM_ARC_MAX_CHORDS;
    // n is for a full circle; the arc gets its share, so a half circle takes half the chords.
    double count = std::trunc(n * sweep / VM_TWO_PI);
    if (!(count >= 2.0)) count = 2.0;   // also for a sweep that is not a number
    if (count > VM_ARC_MAX_CHORDS * 1000.0) count = VM_ARC_MAX_CHORDS * 1000.0;
    return static_cast<int>(count);
}

// Points of a planar arc by rotating the radius vector step by step.
static void arc_points_planar(double cx, double cy, double z, double start, double end,
                              double r, int n, Point3d* pts)
{
    if (r > 0.0 && start > end) end += VM_TWO_PI;
    if (r < 0.0 && start < end) start += VM_TWO_PI;
    double R = std::fabs(r);
    // n points enclose n - 1 steps: a quarter turn with n = 4 advances by pi / 6. A single point
    // is just the start, with no division by 0.
    double step = n > 1 ? std::fabs(end - start) / (n - 1) : 0.0;
    if (r < 0.0) step = -step;
    // Sine and cosine of the step are computed once; every further point costs only a small
    // rotation.
    double c = std::cos(step), s = std::sin(step);
    double vx = R * std::cos(start), vy = R * std::sin(start);
    for (int i = 0; i < n; ++i) {
        pts[i].x = cx + vx;
        pts[i].y = cy + vy;
        pts[i].z = z;
        // The new x is held back because the next line still needs the old vx.
        double nx = vx * c - vy * s;
        vy = vx * s + vy * c;
        vx = nx;
    }
}

int Arc2dToPolylineNb(double cx, double cy, double z, double start, double end, double r,
                      int n, Point3d** out)
{
    *out = nullptr;
    if (n < 1) return 0;
    // The caller takes over this block; on each failure path *out stays null and the result is 0.
    Point3d* pts = static_cast<Point3d*>(
        l_lib_alloc(static_cast<uint32_t>(n), sizeof(Point3d), "Arc2dToPolylineNb"));
    if (!pts) return 0;
    arc_points_planar(cx, cy, z, start, end, r, n, pts);
    *out = pts;
    return n;
}

int arc3d_to_polyline_nb(const Point3d* centre, double start, double end, double r,
                         const double* orientation, int n, Point3d** out)
{
    *out = nullptr;
    double inv[9];
    // A singular orientation has no local frame to work in, so no points are made.
    if (!mat3_inverse(inv, orientation)) return 0;
    Point3d local;
    // The centre comes in space coordinates, while the angles refer to the orientation's own axes.
    // In that frame the arc lies at constant z, and the planar routine applies.
    mat3_transform(&local, inv, centre);
    if (!Arc2dToPolylineNb(local.x, local.y, local.z, start, end, r, n, out)) return 0;
    // Turning each point back in place works because mat3_transform finishes its result before
    // writing it.
    for (int i = 0; i < n; ++i) mat3_transform(&(*out)[i], orientation, &(*out)[i]);
    return n;
}

int arc3d_to_polyline(const Point3d* centre, double start, double end, double r,
                      const double* orientation, double tol, Point3d** out)
{
    // The added 1 turns chords into points: 6 chords need 7 points.
    return arc3d_to_polyline_nb(centre, start, end, r, orientation,
                                arc_point_count(start, end, r, tol) + 1, out);
}

// ---------------------------------------------------------------- boxes

void box_init(FloatBox* box)
{
    // The reversed bounds mark the box as empty; box_is_empty looks only at min[0], so that value
    // must not be used as a real coordinate.
    for (int k = 0; k < 3; ++k) {
        box->min[k] = VM_BOX_EMPTY;
        box->max[k] = -VM_BOX_EMPTY;
    }
}

bool box_is_empty(const FloatBox* box) { return box->min[0] == VM_BOX_EMPTY; }

int box_add_xyz(FloatBox* box, double x, double y, double z)
{
    const double c[3] = {x, y, z};
    // The first point sets both bounds; after that min never exceeds max, so the else below cannot
    // miss a change.
    if (box_is_empty(box)) {
        for (int k = 0; k < 3; ++k) box->min[k] = box->max[k] = static_cast<float>(c[k]);
        return 1;
    }
    int changed = 0;
    for (int k = 0; k < 3; ++k) {
        if (c[k] < box->min[k]) {
            box->min[k] = static_cast<float>(c[k]);
            changed = 1;
        } else if (c[k] > box->max[k]) {
            box->max[k] = static_cast<float>(c[k]);
            changed = 1;
        }
    }
    return changed;
}

int box_add_point(FloatBox* box, const Point3d* p) { return box_add_xyz(box, p->x, p->y, p->z); }

int box_merge(FloatBox* box, const FloatBox* other)
{
    // An empty box takes over the other one whole and reports a change, even if the other is empty
    // too.
    if (box_is_empty(box)) {
        *box = *other;
        return 1;
    }
    int changed = 0;
    for (int k = 0; k < 3; ++k) {
        if (other->min[k] < box->min[k]) {
            box->min[k] = other->min[k];
            changed = 1;
        }
        if (other->max[k] > box->max[k]) {
            box->max[k] = other->max[k];
            changed = 1;
        }
    }
    return changed;
}

void box_transform(FloatBox* out, const double* m4, const FloatBox* box)
{
    // Built aside so that out may be the input box; an empty input yields an empty result instead
    // of transformed marker values.
    FloatBox r;
    box_init(&r);
    if (!box_is_empty(box)) {
        // Three bits choose min or max per axis: corner 5 is binary 101, so max x, min y, max z.
        // All eight are needed, as a rotation can bring any of them to the outside. The result
        // encloses the turned box and may be larger than it.
        for (int corner = 0; corner < 8; ++corner) {
            Point3d p = {(corner & 1) ? box->max[0] : box->min[0],
                         (corner & 2) ? box->max[1] : box->min[1],
                         (corner & 4) ? box->max[2] : box->min[2]};
            mat4_transform_point(&p, m4, &p);
            box_add_point(&r, &p);
        }
    }
    *out = r;
}

// ---------------------------------------------------------------- point lists

bool bit_test(int i, const unsigned char* bytes)
{
    // Bits count from the top of each byte: i = 10 reads byte 1 with mask 0x20. i must be
    // non-negative and within the array.
    return (bytes[i >> 3] & (0x80u >> (i & 7))) != 0;
}

double point_line_distance(const Point3d* a, const Point3d* b, const Point3d* c)
{
    Point3d u, w, x;
    vec3_diff(&u, a, b);
    double len = vec3_length(&u);
    // Without two distinct points there is no line, and the distance is reported as 0.
    if (len == 0.0) return 0.0;
    vec3_scale(&u, 1.0 / len);
    // Crossing a unit direction with the vector from a to c gives its part perpendicular to the
    // line. The line has no ends here, so a c beyond b is still measured sideways only.
    vec3_diff(&w, a, c);
    vec3_cross(&x, &u, &w);
    return vec3_length(&x);
}

static double point_dist(const Point3d& a, const Point3d& b)
{
    return dist_3d(a.x, a.y, a.z, b.x, b.y, b.z);
}

// Drops points within VM_NEAR of the last kept one; the end point stays.
static int thin_coincident(int n, Point3d* p)
{
    const Point3d last = p[n - 1];
    int kept = 1;
    // Comparing with the last kept point, not the direct neighbour, means a run of very small
    // steps still yields a point once it has moved far enough.
    for (int i = 1; i <= n - 2; ++i)
        if (point_dist(p[i], p[kept - 1]) > VM_NEAR) p[kept++] = p[i];
    if (kept == n - 1) return n;   // nothing dropped, the end is in place
    p[kept++] = last;
    return kept;
}

// One deviation pass: a candidate between its anchor and the next point is
// dropped when it lies within limit of their chord. Returns the new count,
// or n when nothing was dropped.
static int thin_deviation_pass(int n, Point3d* p, double limit)
{
    // Works in place: cand is i - 1 throughout and w never passes cand, so no point is overwritten
    // before it is read.
    const Point3d last = p[n - 1];
    Point3d anchor = p[0];
    int cand = 1;
    int w = 1;
    bool dropped = false;
    int i = 2;
    while (i < n) {
        const Point3d next = p[i];
        const Point3d mid = p[cand];
        // When next falls back onto the anchor there is no chord, and the candidate goes without a
        // deviation test.
        if (point_dist(anchor, next) > VM_NEAR &&
            point_line_distance(&anchor, &next, &mid) > limit) {
            p[w++] = mid;
            anchor = mid;
            cand = i;
            i += 1;
        } else {
            dropped = true;
            // next is kept untested and becomes the anchor, so two neighbouring points are never
            // dropped in one pass.
            p[w++] = next;
            anchor = next;
            cand = i + 1;
            i += 2;
        }
    }
    if (!dropped) return n;
    // The end is still unwritten when the loop stopped with it as the candidate; otherwise it is
    // already the last point written.
    if (point_dist(p[w - 1], last) > VM_NEAR) p[w++] = last;
    return w;
}

int polyline_thin(int n, Point3d* points, double limit)
{
    if (n < 3) return n;
    n = thin_coincident(n, points);
    // A pass removes at most every other inner point, so passes repeat until one drops nothing.
    // Five points on a line, 0 to 4, become 0, 2, 4 and then 0, 4. The limit is measured against
    // the points left by the previous pass.
    while (n >= 3) {
        int m = thin_deviation_pass(n, points, limit);
        if (m == n) break;
        n = m;
    }
    return n;
}
