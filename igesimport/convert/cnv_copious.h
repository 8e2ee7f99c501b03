// Copious data (IGES 106): its points, as pairs at a common height, as
// triples, or as the point part of sextuples, with the entity's 124 matrix
// applied; into an array for polylines and boundaries, or into a linked
// point list for the trimming code.
#pragma once
#include <cstdint>

#include "igesimport/iges/igs_entity.h"
#include "igesimport/support/vecmat.h"

// Interpretation flags (value 1).
constexpr int32_t COPIOUS_PAIRS = 1;
constexpr int32_t COPIOUS_TRIPLES = 2;
constexpr int32_t COPIOUS_SEXTUPLES = 3;
// Form 63, a closed planar curve: a last point farther than this from the
// first in any coordinate gets a copy of the first appended.
constexpr int32_t COPIOUS_FORM_CLOSED = 63;
constexpr double COPIOUS_CLOSE_TOL = 1e-8;

// The number of points the entity declares (value 2); 0 when none or when
// its list does not hold them.
int32_t copious_point_count(const IgesEntity* entity);
// The N points into out (room for `room`); N, or 0 when the entity has no
// parameters, IP is not 1, 2 or 3, or its list does not hold N points.
int32_t copious_to_point_array(const IgesEntity* entity, IgesEntity* head, Point3d* out,
                               int32_t room);
// A new point list (freed with pt_list_free) of forms 1, 11, 63 with IP 1
// and 2, 12 with IP 2; null for any other combination or no parameters.
PtNode* copious_to_point_list(const IgesEntity* entity, IgesEntity* head);
