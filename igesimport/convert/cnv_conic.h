// Conic arcs (IGES 104): an ellipse, hyperbola or parabola in standard
// position in the plane z = ZT, from a start to an end point. The arc is
// sampled in 40 steps of its natural parameter (41 samples) with its exact
// end tangents and the samples are interpolated by a uniform cubic.
#pragma once
#include <cstdint>

#include "igesimport/iges/igs_entity.h"
#include "igesimport/support/vecmat.h"

// Kinds (the entity's forms 1 to 3; 0 asks for the classification).
constexpr int CONIC_UNSPECIFIED = 0;
constexpr int CONIC_ELLIPSE = 1;
constexpr int CONIC_HYPERBOLA = 2;
constexpr int CONIC_PARABOLA = 3;
constexpr int CONIC_REJECTED = -1;
// Steps of a sampled arc, and their share of its span.
constexpr int CONIC_STEPS = 40;
constexpr double CONIC_STEP_SHARE = 0.025;
// A last sum nearer the end than this share of a step is not a sample.
constexpr double CONIC_LAST_STEP_SHARE = 0.5;
// Smallest semi-axis and span (absolute), and the tolerance of the
// classification and of the standard-position tests, which compare the
// coefficients made dimensionless by the arc's extent and the equation's
// largest coefficient.
constexpr double CONIC_MIN_LENGTH = 1e-4;
constexpr double CONIC_CLASS_TOL = 1e-10;
constexpr double CONIC_POSITION_TOL = 1e-8;
constexpr const char* CONIC_TAG_SAMPLES = "contour";
constexpr int32_t CONIC_ROOM = 42;
constexpr int32_t CONIC_ROOM_ELLIPSE = 50;
constexpr int32_t CONIC_GROWTH = 10;

// The kind of the conic A x^2 + B x y + C y^2 + D x + E y + F = 0 (form 0
// classifies, forms 1 to 3 are taken as stated, other forms are rejected);
// (x1, y1) and (x2, y2) are the arc's ends, whose extent gives the scale.
int conic_kind(int form, const double* coeffs6, double x1, double y1, double x2, double y2);

// Poles of the 104's arc in a new block (tag "poles", the caller's). 1 and
// the poles; 0 when the conic cannot be used or gives fewer than two
// samples (a trace line says why).
int conic_to_poles(const IgesEntity* entity, Point3d** poles, int32_t* count);
// The samples (tag "contour", the caller's) and the two end tangents. 1,
// also with no sample when no opening fits; 0 for a conic that cannot be
// used.
int conic_to_points(const IgesEntity* entity, Point3d* start_tangent, Point3d* end_tangent,
                    Point3d** samples, int32_t* count);
// Samples of the ellipse arc (a cos t, b sin t, z) for t from t0 to t1,
// rotated by angle about the origin, moved by the centre and transformed
// by the 124 matrix when one is given. 1, or 0 when the span or a
// semi-axis is too small.
int ellipse_to_points(double a, double b, double t0, double t1, double angle, double xc,
                      double yc, double z, const double* matrix, Point3d* start_tangent,
                      Point3d* end_tangent, Point3d** samples, int32_t* count);
