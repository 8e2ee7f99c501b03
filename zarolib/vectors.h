// Geometric value types of the plug-in family and the 3-D / 2-D vector operations.
// These records travel inside V_ELEMENT and the host protocol's records, so their
// field order, widths and sizes are part of the host interface (checked below).
#pragma once
#include <cstddef>
#include <cstdint>

#include "zarolib/numeric.h"

struct V_POINT {
    double x, y, z;
};
struct V_VECTOR {
    double x, y, z;
};
struct V_POINT2D {
    double x, y;
};
struct V_VECTOR2D {
    double x, y;
};

// Unbounded line: a point on it and a unit direction.
struct V_LINE {
    V_POINT point;
    V_VECTOR dir;
};
struct V_LINE2D {
    V_POINT2D point;
    V_VECTOR2D dir;
};

struct V_SEGM {
    V_POINT start;
    V_POINT end;
};
struct V_SEGM2D {
    V_POINT2D start;
    V_POINT2D end;
};

// A point of the plane and its unit normal.
struct V_PLANE {
    V_POINT point;
    V_VECTOR normal;
};

// Axis-aligned box: smallest and largest corner.
struct V_BOUNDS {
    V_POINT min;
    V_POINT max;
};

struct V_CIRCLE {
    V_POINT center;
    double radius;
    V_VECTOR normal;
};
struct V_CIRCLE2D {
    V_POINT2D center;
    double radius;
};

// Runs counter-clockwise about the normal from start to end; start == end is a full circle.
struct V_ARC {
    V_POINT center;
    double radius;
    V_VECTOR normal;
    V_POINT start;
    V_POINT end;
};
// The radius comes last here, unlike V_ARC.
struct V_ARC2D {
    V_POINT2D center;
    V_POINT2D start;
    V_POINT2D end;
    double radius;
};

// The plane normal is naXb(major_axis, minor_axis).
struct V_ELLIPSE {
    V_POINT center;
    V_VECTOR major_axis;   // unit
    V_VECTOR minor_axis;   // unit
    double major_radius;   // semi-axis
    double minor_radius;   // semi-axis
};
struct V_ELLIPTICALARC {
    V_POINT center;
    V_VECTOR major_axis;
    V_VECTOR minor_axis;
    double major_radius;
    double minor_radius;
    V_POINT start;
    V_POINT end;
};

// Local (u, v, w) maps to origin + u*xaxis + v*yaxis + w*zaxis.
constexpr int V_WORKPLANE_NAME_LEN = 16;
struct V_WORKPLANE {
    V_POINT origin;
    char16_t name[V_WORKPLANE_NAME_LEN];  // rest of the field zero
    V_VECTOR xaxis;
    V_VECTOR yaxis;
    V_VECTOR zaxis;  // the plane's normal
};

struct V_FRENET_FRAME {
    double param;
    V_POINT point;
    V_VECTOR tangent;
    V_VECTOR normal;    // principal normal
    V_VECTOR binormal;
    double curvature;
};

// Marks a value that is not given or not defined (azimuth on the Z axis, ...).
constexpr double V_UNDEFINED = 1e255;

struct V_SPHPOINT {
    double distance;  // from the origin
    double azimuth;   // about +Z from +X in [0, 2pi), V_UNDEFINED on the Z axis
    double polar;     // from +Z: acos(z / distance)
};

// A text placed in space; fills the whole element union. The text pointer is shared by copies.
struct V_TEXT {
    V_POINT point;        // insertion point
    V_VECTOR normal;      // unit normal of the text's plane
    V_VECTOR dir;         // unit baseline direction
    int16_t reserved72;
    char unused74[6];
    double height;        // character height
    double width;         // width factor times height
    double angle;         // rotation added to the baseline angle on output
    double angle2;
    double oblique;       // oblique angle of the characters
    double reserved120;
    double reserved128;
    unsigned char reserved136[16];
    unsigned char reserved152;
    unsigned char unused153;
    int16_t halign;       // 0 left, 1 centre, 2 right
    int16_t valign;       // 0 bottom, 1 baseline, 2 middle, 3 top
    int16_t reserved158;
    int16_t reserved160;
    unsigned char unused162[2];
#if UINTPTR_MAX == 0xFFFFFFFFu
    char16_t* text;       // zero-terminated
    int32_t reserved168;
    unsigned char reserved172[4];
#else
    // Wider pointers move the tail; the 32-bit layout is the interface.
    unsigned char unused164[4];
    char16_t* text;
    int32_t reserved168;
    unsigned char reserved172[4];
#endif
};

// 4x4 row-major; a point is a row vector on the left, translation in row 3.
struct V_MATRIX {
    double m[4][4];
};

// Layouts fixed by the host interface.
static_assert(sizeof(V_POINT) == 24, "");
static_assert(sizeof(V_VECTOR) == 24, "");
static_assert(sizeof(V_POINT2D) == 16, "");
static_assert(sizeof(V_VECTOR2D) == 16, "");
static_assert(sizeof(V_LINE) == 48 && offsetof(V_LINE, dir) == 24, "");
static_assert(sizeof(V_LINE2D) == 32 && offsetof(V_LINE2D, dir) == 16, "");
static_assert(sizeof(V_SEGM) == 48 && offsetof(V_SEGM, end) == 24, "");
static_assert(sizeof(V_SEGM2D) == 32 && offsetof(V_SEGM2D, end) == 16, "");
static_assert(sizeof(V_PLANE) == 48 && offsetof(V_PLANE, normal) == 24, "");
static_assert(sizeof(V_BOUNDS) == 48 && offsetof(V_BOUNDS, max) == 24, "");
static_assert(sizeof(V_CIRCLE) == 56 && offsetof(V_CIRCLE, radius) == 24 &&
              offsetof(V_CIRCLE, normal) == 32, "");
static_assert(sizeof(V_CIRCLE2D) == 24 && offsetof(V_CIRCLE2D, radius) == 16, "");
static_assert(sizeof(V_ARC) == 104 && offsetof(V_ARC, radius) == 24 &&
              offsetof(V_ARC, normal) == 32 && offsetof(V_ARC, start) == 56 &&
              offsetof(V_ARC, end) == 80, "");
static_assert(sizeof(V_ARC2D) == 56 && offsetof(V_ARC2D, start) == 16 &&
              offsetof(V_ARC2D, end) == 32 && offsetof(V_ARC2D, radius) == 48, "");
static_assert(sizeof(V_ELLIPSE) == 88 && offsetof(V_ELLIPSE, major_axis) == 24 &&
              offsetof(V_ELLIPSE, minor_axis) == 48 && offsetof(V_ELLIPSE, major_radius) == 72 &&
              offsetof(V_ELLIPSE, minor_radius) == 80, "");
static_assert(sizeof(V_ELLIPTICALARC) == 136 && offsetof(V_ELLIPTICALARC, minor_radius) == 80 &&
              offsetof(V_ELLIPTICALARC, start) == 88 && offsetof(V_ELLIPTICALARC, end) == 112, "");
static_assert(sizeof(V_WORKPLANE) == 128 && offsetof(V_WORKPLANE, name) == 24 &&
              offsetof(V_WORKPLANE, xaxis) == 56 && offsetof(V_WORKPLANE, yaxis) == 80 &&
              offsetof(V_WORKPLANE, zaxis) == 104, "");
static_assert(sizeof(V_FRENET_FRAME) == 112 && offsetof(V_FRENET_FRAME, point) == 8 &&
              offsetof(V_FRENET_FRAME, tangent) == 32 && offsetof(V_FRENET_FRAME, normal) == 56 &&
              offsetof(V_FRENET_FRAME, binormal) == 80 && offsetof(V_FRENET_FRAME, curvature) == 104, "");
static_assert(sizeof(V_SPHPOINT) == 24 && offsetof(V_SPHPOINT, azimuth) == 8 &&
              offsetof(V_SPHPOINT, polar) == 16, "");
static_assert(offsetof(V_TEXT, normal) == 24 && offsetof(V_TEXT, dir) == 48 &&
              offsetof(V_TEXT, reserved72) == 72 && offsetof(V_TEXT, height) == 80 &&
              offsetof(V_TEXT, width) == 88 && offsetof(V_TEXT, angle) == 96 &&
              offsetof(V_TEXT, angle2) == 104 && offsetof(V_TEXT, oblique) == 112 &&
              offsetof(V_TEXT, reserved120) == 120 && offsetof(V_TEXT, reserved128) == 128 &&
              offsetof(V_TEXT, reserved136) == 136 && offsetof(V_TEXT, reserved152) == 152 &&
              offsetof(V_TEXT, halign) == 154 && offsetof(V_TEXT, valign) == 156 &&
              offsetof(V_TEXT, reserved158) == 158 && offsetof(V_TEXT, reserved160) == 160, "");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(V_TEXT, text) == 164 && offsetof(V_TEXT, reserved168) == 168 &&
              offsetof(V_TEXT, reserved172) == 172 && sizeof(V_TEXT) == 176, "");
#endif
static_assert(sizeof(V_MATRIX) == 128, "");

// The current work plane of the plug-in; zeros until a plug-in sets it.
extern V_WORKPLANE wpl;

constexpr double V_PI = 3.141592653589793;
constexpr double V_HALF_PI = 1.5707963267948966;
constexpr double V_THREE_HALF_PI = 4.71238898038469;
constexpr double V_TWO_PI = 6.283185307179586;

// Products and lengths. Operations whose name begins with n (and normalise,
// real_normalise, normalise_2D) return 0 when they wrote a unit vector, 1 when
// the input leaves no direction.
void aXb(const V_VECTOR* a, const V_VECTOR* b, V_VECTOR* out);
short naXb(const V_VECTOR* a, const V_VECTOR* b, V_VECTOR* out);
double adotb(const V_VECTOR* a, const V_VECTOR* b);
double real_adotb(const V_VECTOR* a, const V_VECTOR* b);
double adotbXc(const V_VECTOR* a, const V_VECTOR* b, const V_VECTOR* c);
void vector_add(const V_VECTOR* a, const V_VECTOR* b, V_VECTOR* out);
void vector_sub(const V_VECTOR* a, const V_VECTOR* b, V_VECTOR* out);
void vector_mul(const V_VECTOR* a, double factor, V_VECTOR* out);
double modulus(const V_VECTOR* v);
double real_modulus(const V_VECTOR* v);
double modulus_2D(const V_VECTOR2D* v);
double real_modulus_2D(const V_VECTOR2D* v);
double real_dist_VV(const V_VECTOR* a, const V_VECTOR* b);
short normalise(V_VECTOR* v);
short real_normalise(V_VECTOR* v);
short normalise_2D(V_VECTOR2D* v);

// Vectors between things.
void vector_PP(const V_POINT* p, const V_POINT* q, V_VECTOR* out);
short nvector_PP(const V_POINT* p, const V_POINT* q, V_VECTOR* out);
short nvector_dist_PP(const V_POINT* p, const V_POINT* q, V_VECTOR* out, double* distance);
void vector_PP2D(const V_POINT2D* p, const V_POINT2D* q, V_VECTOR2D* out);
short nvector_PP2D(const V_POINT2D* p, const V_POINT2D* q, V_VECTOR2D* out);
short nvector_PL(const V_POINT* point, const V_LINE* line, V_VECTOR* out);
void vector_PL(const V_POINT* point, const V_LINE* line, V_VECTOR* out);
double dist_PL2D(const V_POINT2D* p, const V_LINE2D* line);
short nvector_PL2D(const V_POINT2D* p, const V_LINE2D* line, V_VECTOR2D* out);
short nvector_tangent_C(const V_CIRCLE* circle, const V_POINT* point, V_VECTOR* out);
void nvector_rotate(const V_VECTOR* v, const V_VECTOR* axis, double angle, V_VECTOR* out);
void nvector_arbitraryaxis(const V_VECTOR* normal, V_VECTOR* xaxis, V_VECTOR* yaxis);

// Angles and relations.
short vector_orientation(const V_VECTOR* a, const V_VECTOR* b);
double vector_angle(const V_VECTOR* a, const V_VECTOR* b, const V_VECTOR* reference);
double real_vector_angle(const V_VECTOR* a, const V_VECTOR* b, const V_VECTOR* reference);
double vector_angle_2D(const V_VECTOR2D* v);
double vector_angle_LPl(const V_LINE* line, const V_PLANE* plane);
short inflection_between_vectors(const V_VECTOR* a, const V_VECTOR* b);
