// Vector operations on the geometric value types.
#include "zarolib/vectors.h"

#include <cmath>

V_WORKPLANE wpl = {};

namespace {

// Limits of the DXF arbitrary-axis algorithm: a normal this close to +-Z uses the Y axis.
constexpr double ARBITRARY_AXIS_LIMIT = 1.0 / 64.0;

double tol_linear() { return zarotoll.linear; }
double tol_angular() { return zarotoll.angular; }

void set_zero(V_VECTOR* v) { v->x = v->y = v->z = 0.0; }

}  // namespace

// ---- Products and lengths --------------------------------------------------

void aXb(const V_VECTOR* a, const V_VECTOR* b, V_VECTOR* out)
{
    // Computed in full first: out may alias a or b.
    const double x = a->y * b->z - a->z * b->y;
    const double y = a->z * b->x - a->x * b->z;
    const double z = a->x * b->y - a->y * b->x;
    out->x = x;
    out->y = y;
    out->z = z;
}

short naXb(const V_VECTOR* a, const V_VECTOR* b, V_VECTOR* out)
{
    aXb(a, b, out);
    return normalise(out);
}

double real_adotb(const V_VECTOR* a, const V_VECTOR* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

double adotb(const V_VECTOR* a, const V_VECTOR* b) { return toll_testp(real_adotb(a, b)); }

double adotbXc(const V_VECTOR* a, const V_VECTOR* b, const V_VECTOR* c)
{
    V_VECTOR bc;
    aXb(b, c, &bc);
    return toll_testp(real_adotb(a, &bc));
}

void vector_add(const V_VECTOR* a, const V_VECTOR* b, V_VECTOR* out)
{
    out->x = a->x + b->x;
    out->y = a->y + b->y;
    out->z = a->z + b->z;
}

void vector_sub(const V_VECTOR* a, const V_VECTOR* b, V_VECTOR* out)
{
    out->x = a->x - b->x;
    out->y = a->y - b->y;
    out->z = a->z - b->z;
}

void vector_mul(const V_VECTOR* a, double factor, V_VECTOR* out)
{
    out->x = a->x * factor;
    out->y = a->y * factor;
    out->z = a->z * factor;
}

double real_modulus(const V_VECTOR* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

double modulus(const V_VECTOR* v) { return toll_testp(real_modulus(v)); }

double modulus_2D(const V_VECTOR2D* v) { return toll_testp(hypotenuse(v->x, v->y)); }

double real_modulus_2D(const V_VECTOR2D* v) { return std::sqrt(v->x * v->x + v->y * v->y); }

double real_dist_VV(const V_VECTOR* a, const V_VECTOR* b)
{
    V_VECTOR d;
    vector_sub(a, b, &d);
    return real_modulus(&d);
}

short normalise(V_VECTOR* v)
{
    const double len = modulus(v);
    if (len == 0.0) {
        set_zero(v);
        return 1;
    }
    v->x /= len;
    v->y /= len;
    v->z /= len;
    return 0;
}

// Normalise without tolerance: tiny vectors are scaled up by powers of ten first so
// that the sum of squares cannot underflow.
short real_normalise(V_VECTOR* v)
{
    double x = v->x, y = v->y, z = v->z;
    set_zero(v);
    if (std::fabs(x) + std::fabs(y) + std::fabs(z) == 0.0) return 1;
    while (std::fabs(x) < 1.0 && std::fabs(y) < 1.0 && std::fabs(z) < 1.0) {
        x *= 10.0;
        y *= 10.0;
        z *= 10.0;
    }
    const double f = 1.0 / std::sqrt(x * x + y * y + z * z);
    v->x = x * f;
    v->y = y * f;
    v->z = z * f;
    return 0;
}

short normalise_2D(V_VECTOR2D* v)
{
    if (std::fabs(v->y) < tol_linear()) v->y = 0.0;
    const double len = modulus_2D(v);
    if (len == 0.0) {
        v->x = v->y = 0.0;
        return 1;
    }
    v->x /= len;
    v->y /= len;
    return 0;
}

// ---- Vectors between things -----------------------------------------------

void vector_PP(const V_POINT* p, const V_POINT* q, V_VECTOR* out)
{
    const double x = q->x - p->x, y = q->y - p->y, z = q->z - p->z;
    out->x = x;
    out->y = y;
    out->z = z;
}

short nvector_PP(const V_POINT* p, const V_POINT* q, V_VECTOR* out)
{
    vector_PP(p, q, out);
    return normalise(out);
}

short nvector_dist_PP(const V_POINT* p, const V_POINT* q, V_VECTOR* out, double* distance)
{
    vector_PP(p, q, out);
    *distance = modulus(out);
    return normalise(out);
}

void vector_PP2D(const V_POINT2D* p, const V_POINT2D* q, V_VECTOR2D* out)
{
    const double x = q->x - p->x, y = q->y - p->y;
    out->x = x;
    out->y = y;
}

short nvector_PP2D(const V_POINT2D* p, const V_POINT2D* q, V_VECTOR2D* out)
{
    vector_PP2D(p, q, out);
    return normalise_2D(out);
}

// Perpendicular direction from the point to the line: the unscaled foot
// vector normalised. The point lies on the line when that vector's length is
// below T. Working from the unit vector towards the point instead would lose
// a point far along the line and slightly off it (its cross product with the
// direction falls below T while its distance does not).
short nvector_PL(const V_POINT* point, const V_LINE* line, V_VECTOR* out)
{
    vector_PL(point, line, out);
    if (toll_testp(real_modulus(out)) == 0.0 || real_normalise(out) != 0) {
        set_zero(out);
        return 1;
    }
    return 0;
}

void vector_PL(const V_POINT* point, const V_LINE* line, V_VECTOR* out)
{
    set_zero(out);
    V_VECTOR v;
    vector_PP(point, &line->point, &v);
    if (real_modulus(&v) == 0.0) return;
    V_VECTOR c;
    aXb(&line->dir, &v, &c);
    if (real_modulus(&c) == 0.0) return;
    real_normalise(&c);
    V_VECTOR d;
    aXb(&c, &line->dir, &d);
    real_normalise(&d);
    vector_mul(&d, std::fabs(real_adotb(&d, &v)), out);
}

double dist_PL2D(const V_POINT2D* p, const V_LINE2D* line)
{
    const double ax = line->point.x - p->x, ay = line->point.y - p->y;
    return toll_testp(ax * line->dir.y - ay * line->dir.x);
}

short nvector_PL2D(const V_POINT2D* p, const V_LINE2D* line, V_VECTOR2D* out)
{
    const short s = dsgn(dist_PL2D(p, line));
    if (s == 0) {
        out->x = out->y = 0.0;
        return 1;
    }
    out->x = s * line->dir.y;
    out->y = -s * line->dir.x;
    return 0;
}

short nvector_tangent_C(const V_CIRCLE* circle, const V_POINT* point, V_VECTOR* out)
{
    out->x = 0.0;
    out->y = 0.0;
    out->z = 1.0;
    V_VECTOR r;
    if (nvector_PP(&circle->center, point, &r) != 0) return 1;
    naXb(&circle->normal, &r, out);
    return 0;
}

// Rotation of a unit vector orthogonal to a unit axis: whole quarter turns first,
// then the remainder r < pi/2 as base + tan(r) * (axis x base), normalised.
void nvector_rotate(const V_VECTOR* v, const V_VECTOR* axis, double angle, V_VECTOR* out)
{
    const V_VECTOR src = *v;  // out may alias v
    // An angle that is no number leaves the vector as it is.
    if (!std::isfinite(angle)) {
        *out = src;
        return;
    }
    ang0_2pi(&angle);
    if (angle < tol_angular()) {
        *out = src;
        return;
    }
    const int q = static_cast<int>(angle / V_HALF_PI);
    const double r = angle - q * V_HALF_PI;
    V_VECTOR base;
    switch (q) {
        case 0: base = src; break;
        case 1: naXb(axis, &src, &base); break;
        case 2: vector_mul(&src, -1.0, &base); break;
        case 3:
            naXb(axis, &src, &base);
            vector_mul(&base, -1.0, &base);
            break;
        default: *out = src; return;
    }
    V_VECTOR w;
    naXb(axis, &base, &w);
    vector_mul(&w, std::tan(r), &w);
    vector_add(&base, &w, out);
    normalise(out);
}

// The arbitrary-axis algorithm of the DXF format.
void nvector_arbitraryaxis(const V_VECTOR* normal, V_VECTOR* xaxis, V_VECTOR* yaxis)
{
    static const V_VECTOR world_y = {0.0, 1.0, 0.0};
    static const V_VECTOR world_z = {0.0, 0.0, 1.0};
    V_VECTOR ax, ay;
    if (std::fabs(normal->x) < ARBITRARY_AXIS_LIMIT && std::fabs(normal->y) < ARBITRARY_AXIS_LIMIT)
        naXb(&world_y, normal, &ax);
    else
        naXb(&world_z, normal, &ax);
    naXb(normal, &ax, &ay);
    if (xaxis) *xaxis = ax;
    if (yaxis) *yaxis = ay;
}

// ---- Angles and relations -------------------------------------------------

short vector_orientation(const V_VECTOR* a, const V_VECTOR* b)
{
    const double d = adotb(a, b);
    if (d == 0.0) return 2;
    if (toll_testp(std::fabs(d) - 1.0) == 0.0) return dsgn(d);
    return 3;
}

// Angle between unit vectors by acos of the dot product. The 0 and pi bands are
// judged on the angle itself (a cosine difference of A would hide angles of
// order sqrt(2A), several degrees for the usual tolerances).
double vector_angle(const V_VECTOR* a, const V_VECTOR* b, const V_VECTOR* reference)
{
    double d = adotb(a, b);
    if (std::fabs(d) > 1.0) d = dsgn(d);
    double c = std::acos(d);
    if (c < tol_angular()) return 0.0;
    if (V_PI - c < tol_angular()) return V_PI;
    if (reference == nullptr) return toll_testa(c);
    V_VECTOR n;
    naXb(a, b, &n);
    if (vector_orientation(reference, &n) != 1) c = V_TWO_PI - c;
    return toll_testa(c);
}

double real_vector_angle(const V_VECTOR* a, const V_VECTOR* b, const V_VECTOR* reference)
{
    double d = adotb(a, b);
    if (std::fabs(d) > 1.0) d = dsgn(d);
    const double c = std::acos(d);
    if (reference == nullptr) return c;
    V_VECTOR n;
    naXb(a, b, &n);
    if (real_dist_VV(reference, &n) > 1.0) return V_TWO_PI - c;
    return c;
}

double vector_angle_2D(const V_VECTOR2D* v)
{
    V_VECTOR2D u = *v;
    normalise_2D(&u);
    const double t = tol_linear();
    if (u.x > t || u.x < -t) {
        double a = std::atan2(u.y, u.x);
        ang0_2pi(&a);
        return toll_testa(a);
    }
    if (u.x > -t && u.x < t && u.y > 0.0) return V_HALF_PI;
    return V_THREE_HALF_PI;
}

double vector_angle_LPl(const V_LINE* line, const V_PLANE* plane)
{
    return toll_testa(V_HALF_PI - vector_angle(&plane->normal, &line->dir, nullptr));
}

short inflection_between_vectors(const V_VECTOR* a, const V_VECTOR* b)
{
    if (modulus(a) == 0.0 || modulus(b) == 0.0) return 0;
    V_VECTOR n;
    if (naXb(a, b, &n) != 0) return vector_orientation(a, b) == -1 ? 1 : 0;
    const double angle = vector_angle(a, b, &n);
    return (angle > V_HALF_PI && angle < V_THREE_HALF_PI) ? 1 : 0;
}
