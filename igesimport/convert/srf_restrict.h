// The restriction step: once a surface has been made, every 143 (bounded
// surface) and 144 (trimmed surface) that refers to it gives its
// boundaries, each turned into one closed trim contour in the surface's
// normalised parameter square, by the model-space route (space curves
// inverted onto the surface) or the parameter-space route (the boundary's
// curves in the IGES surface's own parameters), one tried after the other.
// The contours go to the surface, or to one copy of it per referrer when
// duplicates are asked for. Also the sample points of every boundary of a
// plane, from which the plane conversion sizes its patch.
//
// The referrers of every surface are indexed once per entity list, in list
// order.
#pragma once
#include <cstdint>
#include <vector>

#include "igesimport/iges/igs_entity.h"

constexpr int32_t T_BOUNDED_SURFACE = 143;
constexpr int32_t T_TRIMMED_SURFACE = 144;
constexpr int32_t T_BOUNDARY = 141;
constexpr int32_t T_CURVE_ON_SURFACE = 142;
// At most this many referrers; one more disables the restriction.
constexpr int32_t RESTR_MAX_REFERRERS = 4999;
constexpr int32_t RESTR_TABLE_SLOTS = 5001;
// The layer of a surface that ends without a contour.
constexpr int16_t RESTR_NO_CONTOUR_LAYER = 255;
// A contour of fewer stored points bounds nothing and is not kept.
constexpr int32_t RESTR_MIN_CONTOUR_POINTS = 4;

// Slot 0: the surface entity being restricted; 1 .. n its referrers.
extern int32_t restr_referrers[RESTR_TABLE_SLOTS];
// The S_Spline that receives contours, the flag of the next contour (0
// outer, 1 hole) and whether the surface kept its IGES parameters.
extern int32_t restr_surface;
extern int16_t restr_contour_flag;
extern uint8_t native_parameters;

// Trims the S_Spline `row` made from entity by its referrers (nothing when
// the Restrictions option is off or nothing refers to it).
void restr_build_surface(IgesEntity* entity, int32_t row, IgesEntity* head, uint8_t native);
// The number of referrers of the entity (0 for none or for more than
// 4999); fills slots 1 .. n.
int32_t restr_find_users(const IgesEntity* entity, IgesEntity* head);
// The referrers of a surface as the index holds them (list order), null
// when none. The index is built on the first call for a list.
const std::vector<int32_t>* restr_users_of(int32_t seq, IgesEntity* head);
void restr_index_reset();
// The boundaries a referrer lists, appended as they stand (0 kept): a
// 144's outer one when N1 is not 0, then its holes; a 143's boundaries.
// False for anything but a 143 or 144 with parameters.
bool restr_referrer_boundaries(const IgesEntity* referrer, std::vector<int32_t>* out);
// The curves of a 141 or 142 appended: model-space ones, and the
// parameter-space ones when param is given. False for another entity or
// counts beyond its list.
bool restr_boundary_curves(const IgesEntity* boundary, std::vector<int32_t>* model, std::vector<int32_t>* param);
// The contours of one referrer on S_Spline row.
void restr_referrer(int32_t row, const IgesEntity* referrer);
// One boundary (a 141 or 142) into one contour: nonzero when it was made.
int restr_boundary(int32_t de);
// The shared curve list with room for n directory numbers; null when it
// cannot grow.
int32_t* restr_curve_list(int32_t n);
// Thins the count raw trim points written from table 34's row count and
// stores them as one contour of S_Spline row (its contours kept
// consecutive). 1 stored; 0 for count 0, a contour left with fewer than
// 4 points or one that cannot be stored (its raw points are dropped).
int restr_add_contour(int32_t count, int16_t flag, int32_t row);
// The bounded surface's contours from contour index `from` on: each
// outer or a hole by the sense it runs in; the first outer one moved to
// index `from`.
void restr_classify_contours(int32_t row, int32_t from);
// The surface the next referrer fills: row itself while it has no
// contour, else a new copy of its net and header.
int32_t restr_alloc_patches(int32_t row);
// Sample points (x, y, z a point) of the boundaries of the n referrers in
// the table; the count, *out owned by the caller (tag "tab_pt"); 0 on any
// failure (nothing to release).
int32_t restr_boundary_points(int32_t n, double** out);
constexpr const char* RESTR_TAG_POINTS = "tab_pt";
// Releases of the route tables and of the curve list (end of the import).
void restr_free_tables();
void restr_free_curve_list();

// The routes (model space, parameter space): one contour from n curves.
int restr_model_boundary(int32_t n, const int32_t* list);
int restr_project_curves(int32_t n, const int32_t* list);
