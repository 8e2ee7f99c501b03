// What the surface converters read of curves converted before them: the
// points of a curve pass 1 made a polyline of (200014), the pieces of a
// split curve, the curve splines of a parametric spline curve, directory
// numbers held in lists, and a guard against composite curves that
// contain themselves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "igesimport/iges/igs_entity.h"
#include "igesimport/support/vecmat.h"

// Directory numbers in a list are doubles: truncated after adding this
// (second lists), or rounded (composite members).
constexpr double SRF_SEQ_ROUNDING = 0.1;
int32_t srf_seq_truncated(double v);
int32_t srf_seq_rounded(double v);

double srf_distance(const Point3d& a, const Point3d& b);

// The vertices of the polyline pass 1 made of a 200014 entity (the first
// member of its Profile). False when the entity, its Profile or its
// Polyline is missing.
bool srf_polyline_points(const IgesEntity* entity, std::vector<Point3d>* out);
// The entities listed in the second list of a split curve (200002,
// 200006), in order; null entries where a piece is missing.
std::vector<IgesEntity*> srf_pieces(const IgesEntity* entity);
// The C_Spline rows listed in the second list of a 112. False without it.
bool srf_stored_rows(const IgesEntity* entity, std::vector<int32_t>* rows);

// Composites being followed (a composite met again is a cycle).
struct SrfVisit {
    std::vector<const IgesEntity*> open;
    // False when e is open already (a cycle); otherwise it is opened.
    bool enter(const IgesEntity* e);
    void leave() { open.pop_back(); }
};
// Depth at which a chain of nested composites is given up.
constexpr size_t SRF_MAX_NESTING = 64;
