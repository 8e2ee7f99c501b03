// 4x4 transformation matrices (row-vector convention, translation in row 3).
#include "zarolib/matrix.h"

#include <cmath>
#include <cstring>

#include "zarolib/GEOMETRY.h"

namespace {

// Length of the probe vector used to carry directions through a matrix.
constexpr double VECTOR_PROBE_LENGTH = 100.0;
// Passed in place of the angle to ask the axis alignment for a mirror.
constexpr double MIRROR_MARKER = 1e255;

// 3x3 determinant of rows r[0..2] and columns c[0..2] of m (rule of Sarrus).
double det3(const V_MATRIX* m, const int r[3], const int c[3])
{
    const double(*a)[4] = m->m;
    return a[r[0]][c[0]] * (a[r[1]][c[1]] * a[r[2]][c[2]] - a[r[1]][c[2]] * a[r[2]][c[1]]) -
           a[r[0]][c[1]] * (a[r[1]][c[0]] * a[r[2]][c[2]] - a[r[1]][c[2]] * a[r[2]][c[0]]) +
           a[r[0]][c[2]] * (a[r[1]][c[0]] * a[r[2]][c[1]] - a[r[1]][c[1]] * a[r[2]][c[0]]);
}

// Minor of m without the given row and column.
double minor3(const V_MATRIX* m, int row, int col)
{
    int r[3], c[3];
    for (int i = 0, k = 0; i < 4; ++i)
        if (i != row) r[k++] = i;
    for (int j = 0, k = 0; j < 4; ++j)
        if (j != col) c[k++] = j;
    return det3(m, r, c);
}

double row_norm(const V_MATRIX* m, int row, int ncols)
{
    double s = 0.0;
    for (int j = 0; j < ncols; ++j) s += m->m[row][j] * m->m[row][j];
    return std::sqrt(s);
}

// Singularity judged independently of the matrix's scale: by Hadamard's inequality
// |det| <= product of the row lengths, with equality for orthogonal rows, so the
// ratio is the volume spanned by the unit rows. Rows that span less than the linear
// tolerance (the library's bound for sines) are dependent. An affine matrix
// (column 3 = (0, 0, 0, m33)) is judged on its 3x3 block, so that a translation's
// size does not enter, and singular when m33 is 0.
bool matrix_is_singular(const V_MATRIX* m)
{
    const double(*a)[4] = m->m;
    const double tol = zarotoll.linear;
    double det = 0.0;
    double bound = 1.0;
    if (a[0][3] == 0.0 && a[1][3] == 0.0 && a[2][3] == 0.0) {
        if (a[3][3] == 0.0) return true;
        static const int rc[3] = {0, 1, 2};
        det = det3(m, rc, rc);
        for (int i = 0; i < 3; ++i) bound *= row_norm(m, i, 3);
    } else {
        det = mat_determinant(m);
        for (int i = 0; i < 4; ++i) bound *= row_norm(m, i, 4);
    }
    if (bound == 0.0 || !std::isfinite(det)) return true;
    return std::fabs(det) < tol * bound || det == 0.0;
}

// Rotations that take a unit axis onto Z (cases X and Y) or X (case Z), and the
// rotation (or mirror) about that coordinate axis. Composing R1 R2 R3 R2^-1 R1^-1
// turns about (or mirrors in the plane normal to) the given axis.
void axis_alignment(const V_VECTOR* v, double angle, V_MATRIX* r1, V_MATRIX* r2, V_MATRIX* r3,
                    V_MATRIX* r2inv, V_MATRIX* r1inv)
{
    const bool mirror = angle == MIRROR_MARKER;
    const double hx = toll_testp(hypotenuse(v->y, v->z));
    const double hy = toll_testp(hypotenuse(v->x, v->z));
    const double hz = toll_testp(hypotenuse(v->x, v->y));
    mat_identity(r1);
    mat_identity(r2);
    mat_identity(r3);
    if (hz <= hx || hz <= hy) {
        if (hz <= hx) {
            r1->m[1][1] = v->z / hx;
            r1->m[1][2] = v->y / hx;
            r1->m[2][1] = -v->y / hx;
            r1->m[2][2] = v->z / hx;
            r2->m[0][0] = hx;
            r2->m[0][2] = v->x;
            r2->m[2][0] = -v->x;
            r2->m[2][2] = hx;
        } else {
            r1->m[0][0] = v->z / hy;
            r1->m[0][2] = v->x / hy;
            r1->m[2][0] = -v->x / hy;
            r1->m[2][2] = v->z / hy;
            r2->m[1][1] = hy;
            r2->m[1][2] = v->y;
            r2->m[2][1] = -v->y;
            r2->m[2][2] = hy;
        }
        if (mirror)
            r3->m[2][2] = -1.0;
        else
            mat_rotate(r3, angle, 'Z');
    } else {
        r1->m[0][0] = v->x / hz;
        r1->m[0][1] = -v->y / hz;
        r1->m[1][0] = v->y / hz;
        r1->m[1][1] = v->x / hz;
        r2->m[0][0] = hz;
        r2->m[0][2] = -v->z;
        r2->m[2][0] = v->z;
        r2->m[2][2] = hz;
        if (mirror)
            r3->m[0][0] = -1.0;
        else
            mat_rotate(r3, angle, 'X');
    }
    mat_inverse(r1, r1inv);
    mat_inverse(r2, r2inv);
}

void translation(const V_POINT* p, double sign, V_MATRIX* out)
{
    const V_POINT q = {sign * p->x, sign * p->y, sign * p->z};
    mat_translate(out, &q);
}

// T(-p) R1 R2 R3 R2^-1 R1^-1 T(p).
void about_axis(const V_POINT* p, const V_VECTOR* v, double angle, V_MATRIX* out)
{
    V_MATRIX r1, r2, r3, r2i, r1i, t;
    axis_alignment(v, angle, &r1, &r2, &r3, &r2i, &r1i);
    translation(p, -1.0, out);
    mat_mul(out, &r1, out);
    mat_mul(out, &r2, out);
    mat_mul(out, &r3, out);
    mat_mul(out, &r2i, out);
    mat_mul(out, &r1i, out);
    translation(p, 1.0, &t);
    mat_mul(out, &t, out);
}

}  // namespace

void mat_identity(V_MATRIX* m)
{
    mat_zero(m);
    for (int i = 0; i < 4; ++i) m->m[i][i] = 1.0;
}

void mat_zero(V_MATRIX* m)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) m->m[i][j] = 0.0;
}

void mat_scale(V_MATRIX* m, double s)
{
    mat_identity(m);
    m->m[3][3] = 1.0 / s;
}

void mat_nuscale(V_MATRIX* m, double sx, double sy, double sz)
{
    mat_identity(m);
    m->m[0][0] = sx;
    m->m[1][1] = sy;
    m->m[2][2] = sz;
}

void mat_translate(V_MATRIX* m, const V_POINT* p)
{
    mat_identity(m);
    m->m[3][0] = p->x;
    m->m[3][1] = p->y;
    m->m[3][2] = p->z;
}

void mat_rotate(V_MATRIX* m, double angle, char axis)
{
    mat_identity(m);
    if (axis >= 'a' && axis <= 'z') axis = static_cast<char>(axis - 'a' + 'A');
    const double c = std::cos(angle), s = std::sin(angle);
    switch (axis) {
        case 'X':
            m->m[1][1] = c;
            m->m[1][2] = s;
            m->m[2][1] = -s;
            m->m[2][2] = c;
            break;
        case 'Y':
            m->m[0][0] = c;
            m->m[0][2] = -s;
            m->m[2][0] = s;
            m->m[2][2] = c;
            break;
        case 'Z':
            m->m[0][0] = c;
            m->m[0][1] = s;
            m->m[1][0] = -s;
            m->m[1][1] = c;
            break;
        default: break;
    }
}

void mat_shear(V_MATRIX* m, double a, double b, double c, double d, double e, double f)
{
    mat_identity(m);
    m->m[1][0] = a;
    m->m[2][0] = b;
    m->m[0][1] = c;
    m->m[2][1] = d;
    m->m[0][2] = e;
    m->m[1][2] = f;
}

void mat_mul(const V_MATRIX* a, const V_MATRIX* b, V_MATRIX* out)
{
    V_MATRIX t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += a->m[i][k] * b->m[k][j];
            t.m[i][j] = s;
        }
    *out = t;
}

// Laplace expansion along column 0.
double mat_determinant(const V_MATRIX* m)
{
    return m->m[0][0] * minor3(m, 0, 0) - m->m[1][0] * minor3(m, 1, 0) +
           m->m[2][0] * minor3(m, 2, 0) - m->m[3][0] * minor3(m, 3, 0);
}

double mat_cofactor(const V_MATRIX* m, int row, int col)
{
    const double sign = ((row + col) % 2 == 0) ? 1.0 : -1.0;
    return sign * minor3(m, row, col);
}

// Adjugate over determinant.
short mat_inverse(const V_MATRIX* m, V_MATRIX* out)
{
    if (matrix_is_singular(m)) return MAT_SINGULAR;
    const double det = mat_determinant(m);
    if (det == 0.0) return MAT_SINGULAR;
    V_MATRIX t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) t.m[i][j] = mat_cofactor(m, j, i) / det;
    *out = t;
    return 0;
}

void mat_transform_point(const V_POINT* p, const V_MATRIX* m, V_POINT* out)
{
    const double(*a)[4] = m->m;
    double x = p->x * a[0][0] + p->y * a[1][0] + p->z * a[2][0] + a[3][0];
    double y = p->x * a[0][1] + p->y * a[1][1] + p->z * a[2][1] + a[3][1];
    double z = p->x * a[0][2] + p->y * a[1][2] + p->z * a[2][2] + a[3][2];
    const double w = a[3][3];
    if (w != 1.0 && w != 0.0) {
        x /= w;
        y /= w;
        z /= w;
    }
    out->x = x;
    out->y = y;
    out->z = z;
}

void mat_transform_vector(const V_VECTOR* v, const V_MATRIX* m, V_VECTOR* out)
{
    const V_POINT origin = {0.0, 0.0, 0.0};
    V_POINT p1;
    project_point_on_vector(&origin, v, VECTOR_PROBE_LENGTH, &p1);
    V_POINT q0, q1;
    mat_transform_point(&origin, m, &q0);
    mat_transform_point(&p1, m, &q1);
    nvector_PP(&q0, &q1, out);
}

void mat_transform_radius(double r, const V_MATRIX* m, const V_VECTOR* dir, double* out)
{
    const V_POINT origin = {0.0, 0.0, 0.0};
    V_POINT p1;
    project_point_on_vector(&origin, dir, r, &p1);
    V_POINT q0, q1;
    mat_transform_point(&origin, m, &q0);
    mat_transform_point(&p1, m, &q1);
    *out = dist_PP(&q0, &q1);
}

void mat_WorkPlane_World(const V_WORKPLANE* wp, V_MATRIX* world_to_plane, V_MATRIX* plane_to_world)
{
    mat_identity(plane_to_world);
    const V_VECTOR* rows[3] = {&wp->xaxis, &wp->yaxis, &wp->zaxis};
    for (int i = 0; i < 3; ++i) {
        plane_to_world->m[i][0] = rows[i]->x;
        plane_to_world->m[i][1] = rows[i]->y;
        plane_to_world->m[i][2] = rows[i]->z;
    }
    plane_to_world->m[3][0] = wp->origin.x;
    plane_to_world->m[3][1] = wp->origin.y;
    plane_to_world->m[3][2] = wp->origin.z;
    mat_inverse(plane_to_world, world_to_plane);
}

void mat_PlaneWorld(const V_PLANE* plane, V_MATRIX* world_to_plane, V_MATRIX* plane_to_world)
{
    V_WORKPLANE wp = {};
    wp.origin = plane->point;
    wp.zaxis = plane->normal;
    nvector_arbitraryaxis(&plane->normal, &wp.xaxis, &wp.yaxis);
    mat_WorkPlane_World(&wp, world_to_plane, plane_to_world);
}

void mat_arbitrary_axis_rotation(const V_POINT* p, const V_VECTOR* axis, double angle, V_MATRIX* out)
{
    mat_identity(out);
    if (modulus(axis) == 0.0) return;
    about_axis(p, axis, angle, out);
}

void mat_mirror(const V_PLANE* plane, V_MATRIX* out)
{
    mat_identity(out);
    if (modulus(&plane->normal) == 0.0) return;
    about_axis(&plane->point, &plane->normal, MIRROR_MARKER, out);
}

// Rotation about the axis through `from`, uniform scale about it (through the
// homogeneous term), then the move of `from` onto `to`.
void mat_general_transformation(const V_POINT* from, const V_VECTOR* axis, const V_POINT* to,
                                double angle, double scale, V_MATRIX* out)
{
    mat_identity(out);
    const bool rotate = angle != 0.0;
    V_MATRIX r1, r2, r3, r2i, r1i;
    if (rotate) {
        if (modulus(axis) == 0.0 || std::fabs(scale) < zarotoll.linear) return;
        axis_alignment(axis, angle, &r1, &r2, &r3, &r2i, &r1i);
    } else if (scale == 0.0) {
        // 1/0 in the homogeneous term: leave the identity.
        return;
    }
    translation(from, -1.0, out);
    if (rotate) {
        mat_mul(out, &r1, out);
        mat_mul(out, &r2, out);
        mat_mul(out, &r3, out);
    }
    if (scale != 1.0) {
        V_MATRIX s;
        mat_scale(&s, scale);
        mat_mul(out, &s, out);
    }
    if (rotate) {
        mat_mul(out, &r2i, out);
        mat_mul(out, &r1i, out);
    }
    V_MATRIX t;
    translation(to, 1.0, &t);
    mat_mul(out, &t, out);
}
