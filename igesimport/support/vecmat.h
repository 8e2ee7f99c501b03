// Small geometric toolbox of igesimport: 3-vectors, 3x3 and 4x4 matrices of
// doubles, planar angles and arcs, float boxes and point-list thinning.
// Everything works on plain arrays passed by address; only the arc
// tessellations allocate (L family of the checked allocator).
#pragma once
#include <cstdint>

struct Point3d {
    double x, y, z;
};
static_assert(sizeof(Point3d) == 24, "Point3d is three doubles");

// Minimum x, y, z then maximum x, y, z. Empty while min x holds FLT_MAX.
struct FloatBox {
    float min[3];
    float max[3];
};
static_assert(sizeof(FloatBox) == 24, "FloatBox is six floats");

constexpr double VM_TWO_PI = 6.283185307179586;
constexpr double VM_PI = 3.141592653589793;
constexpr double VM_DEG_TO_RAD = 0.017453292519943295;
// Coincidence of lengths and coordinates, and of angles; not scaled by the
// unit factor.
constexpr double VM_NEAR = 1e-4;
constexpr double VM_ANGLE_TOL = 1e-5;
// Sine and cosine below this are taken as exact zeros in rotations.
constexpr double VM_ROT_SNAP = 1e-15;
// Largest float, the minimum of an empty box (bit pattern 0x7F7FFFFF).
constexpr float VM_BOX_EMPTY = 3.4028235e38f;
// Chords per full turn of an arc tessellation: limits.
constexpr int VM_ARC_MIN_CHORDS = 8;
constexpr int VM_ARC_MAX_CHORDS = 360;

// Vectors ("out" may be an input as well).
void vec3_zero(Point3d* v);
void vec3_axis(Point3d* v, int k);
void vec3_copy(Point3d* out, const Point3d* v);
void vec3_diff(Point3d* out, const Point3d* a, const Point3d* b);      // b - a
void vec3_unit_diff(Point3d* out, const Point3d* a, const Point3d* b);
void vec3_scale(Point3d* v, double s);
void vec3_add(Point3d* v, const Point3d* w);
void vec3_sub(Point3d* v, const Point3d* w);
void vec3_add_scaled(Point3d* v, const Point3d* w, double s);
void vec3_cross(Point3d* out, const Point3d* a, const Point3d* b);
double vec3_dot(const Point3d* a, const Point3d* b);
double vec3_length(const Point3d* v);
void vec3_set_length(Point3d* v, double length);
void vec3_from_floats(Point3d* out, const float* f);
double dist_3d(double x1, double y1, double z1, double x2, double y2, double z2);

// 3x3 matrices (nine doubles, row by row; vectors are columns).
void mat3_copy(double* dst, const double* src);
void mat3_identity(double* m);
void mat3_mul(double* out, const double* a, const double* b);
void mat3_transform(Point3d* out, const double* m, const Point3d* v);
int mat3_inverse(double* out, const double* m);
double det3(double a, double b, double c, double d, double e, double f,
            double g, double h, double i);

// 4x4 matrices (sixteen doubles, row by row; translation in elements 3, 7, 11).
void mat4_from_mat3(double* out, const double* m3, const Point3d* t);
void mat4_copy(double* dst, const double* src);
void mat4_identity(double* m);
void mat4_mul(double* out, const double* a, const double* b);
void mat4_rotate_vector(Point3d* out, const double* m, const Point3d* v);
void mat4_transform_point(Point3d* out, const double* m, const Point3d* p);
int mat4_inverse(double* out, const double* m);
void mat4_rotation(double* out, int axis, double angle);
void mat4_get_mat3(double* out3, const double* m);

// Angles and arcs in a plane.
double deg_to_rad(double d);
void angle_normalize(double* a);
bool near_equal(double a, double b);
double sign(double x);
double angle_2d(double x1, double y1, double x2, double y2);
double param_split(double t, int16_t* span);
void arc_point_angles(double cx, double cy, double x1, double y1, double x2, double y2,
                      double* a1, double* a2);
void arc_end_points(double cx, double cy, double r, double a1, double a2,
                    double* x1, double* y1, double* x2, double* y2);
bool arc_angle_inside(double x, double y, double cx, double cy, double start, double end,
                      double r);
bool arc_point_is_on(double x, double y, double cx, double cy, double start, double end,
                     double r);
int arc_mid_point(double cx, double cy, double r, double start, double end, double* x,
                  double* y);
double arc_sweep_angle(double r, double cx, double cy, double x1, double y1, double x2,
                       double y2);
double arc_area_to_line(double cx, double cy, double r, double x1, double y1, double x2,
                        double y2, double h);
int arc_point_count(double start, double end, double r, double tol);
int Arc2dToPolylineNb(double cx, double cy, double z, double start, double end, double r,
                      int n, Point3d** out);
int arc3d_to_polyline_nb(const Point3d* centre, double start, double end, double r,
                         const double* orientation, int n, Point3d** out);
int arc3d_to_polyline(const Point3d* centre, double start, double end, double r,
                      const double* orientation, double tol, Point3d** out);

// Boxes.
void box_init(FloatBox* box);
bool box_is_empty(const FloatBox* box);
int box_add_point(FloatBox* box, const Point3d* p);
int box_add_xyz(FloatBox* box, double x, double y, double z);
int box_merge(FloatBox* box, const FloatBox* other);
void box_transform(FloatBox* out, const double* m4, const FloatBox* box);

// Point lists.
bool bit_test(int i, const unsigned char* bytes);
double point_line_distance(const Point3d* a, const Point3d* b, const Point3d* c);
int polyline_thin(int n, Point3d* points, double limit);
