// Superimposition of elements, validation (and repair) of elements before use,
// tessellation-limit tests, duplicate removal and small angle helpers.
// T below is the linear tolerance and A the angular tolerance of zarotoll.
#pragma once
#include <cstdint>

#include "zarolib/List.h"
#include "zarolib/VLIST.h"
#include "zarolib/vectors.h"

class V_ELEMENT;

// Results of check_superimposed.
constexpr short SUPERIMPOSED_NONE = 0;
constexpr short SUPERIMPOSED_PARTLY = 1;
constexpr short SUPERIMPOSED_SECOND_IN_FIRST = 2;
constexpr short SUPERIMPOSED_FIRST_IN_SECOND = 3;
constexpr short SUPERIMPOSED_SAME = 4;
constexpr short SUPERIMPOSED_SAME_REVERSED = 5;

// Defect codes of validate_E (the first defect found is reported).
constexpr short VALID_OK = 0;
constexpr short VALID_BAD_VECTOR = 1;
constexpr short VALID_OUT_OF_RANGE = 2;
constexpr short VALID_UNKNOWN_TYPE = 3;
constexpr short VALID_ZERO_LENGTH = 4;
constexpr short VALID_SMALL_RADIUS = 5;
constexpr short VALID_NEGATIVE_RADIUS = 6;
constexpr short VALID_OFF_PLANE = 7;
constexpr short VALID_NOT_PERPENDICULAR = 8;
constexpr short VALID_BAD_TEXT_OR_SPLINE = 9;
constexpr short VALID_OFF_CIRCLE = 10;

// Largest coordinate magnitude an element may carry.
constexpr double VALID_COORD_LIMIT = 100000.0;

short check_superimposed(V_ELEMENT* first, V_ELEMENT* second);
short validate_E(V_ELEMENT* element, short mode);
short validate_P(V_POINT* point);
short validate_V(V_VECTOR* vector, short mode);
double angle_relative(double a, double b);
short angle_in_range(double angle, double start, double end);
void workplane_to_world(V_WORKPLANE* workplane, V_POINT* local, V_POINT* out);
void world_to_workplane(V_WORKPLANE* workplane, V_POINT* world, V_POINT* out);
short chord_tolerance_in_limits(V_SEGM* chord, V_POINT* point, double limit);
short angular_tolerance_in_limits(V_VECTOR* u, V_VECTOR* v, double limit);
uint32_t delete_duplicated_points(VLST* points, short mode);
uint32_t delete_duplicated_circles(VLST* circles, short mode);
void point_on_ellipse(V_ELLIPSE* ellipse, double angle, V_POINT* out);
double min_dist_PP(List<V_POINT>* points);
