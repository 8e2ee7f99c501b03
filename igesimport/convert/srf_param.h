// The parameter-space route of the restriction step: the boundary's curves
// given in the IGES surface's own parameters, sampled at fifths of their
// spans and each sample mapped into the converted surface's normalised
// square. A surface that kept its IGES parameters divides by its span
// counts; a refitted B-spline surface (128) and a surface of revolution
// (120) evaluate the IGES surface at the sample and invert the point onto
// the converted one; a parametric spline surface (114) maps through its
// breakpoints piece by piece. On any other surface the route fails (the
// model-space route is used).
#pragma once
#include <cstdint>

#include "igesimport/iges/igs_entity.h"

// Span samples: t grows by 0.2 below 1.0, and to 1.0 on the last span.
constexpr double PARAM_SAMPLE_STEP = 0.2;
constexpr double PARAM_SAMPLE_END = 1.0;
constexpr double PARAM_SAMPLE_LAST_END = 1.02;
constexpr double PARAM_PROJECT_TOL = 0.08;   // x unit_factor

int restr_project_curves(int32_t n, const int32_t* list);
// The route's curve kinds; 1, or 0 when the curve cannot be sampled.
int restr_param_curve(const IgesEntity* e);
int restr_param_composite(const IgesEntity* e);
int restr_param_spline(const IgesEntity* e);
int restr_param_points(const IgesEntity* e);
