// The entities that pass 1 converts itself: points (116), lines (110),
// circular arcs (100), copious data below form 20 (106) and degree-1
// rational B-spline curves as polylines, and the curve splines the geometry
// conversion makes (126, the pieces of split curves, point curves, and
// through pass1_finish_curves the 104 and 112 of that conversion): each is
// moved by its 124 matrix, placed into its view in drawing mode or copied
// into the views, and given the driver's attributes. Each converter answers
// the number of elements made, 0 for nothing, IGS_NOT_CONVERTED when the
// entity is left unconverted (a trace line says why).
#pragma once
#include <cstdint>

#include "igesimport/iges/igs_driver.h"
#include "igesimport/support/vecmat.h"

// Copious data: the forms pass 1 takes.
constexpr int32_t IGS_COPIOUS_LAST_CURVE_FORM = 19;
// Status texts of the pieces of split curves.
constexpr int IGS_MSG_PIECE_POINTS = 65;
constexpr int IGS_MSG_PIECE_CURVE = 68;
// Kind of the Profile that carries a polyline.
constexpr uint8_t IGS_PROFILE_POLYLINE = 14;

// A converter's answer for an entity left unconverted: the driver counts it.
constexpr int IGS_NOT_CONVERTED = -1;

// Operations of the geometry conversion that pass 1 hands work to; null
// until that code installs them (the entities are then left unconverted).
// The rational B-spline conversion: entity (126 or a 200001 piece), its name
// (in/out, 128 bytes), create flag, out point count and point table (tag
// "tab_point", the caller's) for degree 1; 0 when nothing was made, else 1
// (points) or the pole count of the C_Spline it created, the last row of
// table 5, left pending for pass 1 to place and confirm.
typedef int (*IgsBsplineCurveFn)(IgesEntity* entity, char* name, int create, int32_t* count,
                                 Point3d** table);
// A pending C_Spline through n poles (the last row); its row, or -1.
typedef int32_t (*IgsPolesCurveFn)(const Point3d* poles, int32_t n);
// The points of a 106 with its matrix applied, at most room of them; the
// number written (0: none).
typedef int32_t (*IgsCopiousPointsFn)(const IgesEntity* entity, IgesEntity* head, Point3d* out,
                                      int32_t room);
extern IgsBsplineCurveFn igs_hook_bspline_curve;
extern IgsPolesCurveFn igs_hook_poles_curve;
extern IgsCopiousPointsFn igs_hook_copious_points;

int pass1_point(IgsPrepared* prep);
int pass1_line(IgsPrepared* prep);
int pass1_arc(IgsPrepared* prep);
int pass1_copious(IgsPrepared* prep);
int pass1_bspline(IgsPrepared* prep);
int pass1_split_curve(IgsPrepared* prep);
int pass1_points_curve(IgsPrepared* prep);
int pass1_split_points(IgsPrepared* prep);

// The count of curve splines just made for the prepared entity, pending as
// the last `count` rows of table 5: the matrix (the entity's, or the one
// given), the placement into its view, the check that every pole is finite,
// confirmation, attributes with the line style and the curve-spline state
// rule, and the view copies. Answers count, or IGS_NOT_CONVERTED (nothing
// left) when a pole would not be finite. With every_row the first row
// becomes the entity's element row and each row is appended to its second
// list (a 112's pieces). *first_row (when given) receives the first row.
int pass1_finish_curves(IgsPrepared* prep, int32_t count, const double* matrix, int style,
                        bool every_row, int32_t* first_row = nullptr);

// The number of points a 106 declares (value 2), 0 when none or damaged.
int32_t pass1_copious_count(const IgesEntity* entity);

// A path of points as one Polyline (kept only while referenced) inside a
// Profile of kind 14 with these depths and header (null: defaults); all
// pending. The Profile's row, or -1 (nothing left pending).
int32_t igs_polyline_profile_tmp(const Point3d* points, int32_t n, const double* depths3,
                                 const ElementHeader* header);

// A curve whose parameters its conversion used up gives them and its label
// back (later passes read the curve splines made from it); the second
// list stays.
void pass1_release_lists(IgesEntity* entity);

// Orientation of an arc under a 124 matrix: its rotation part, row by row.
void pass1_matrix_rotation(const double* matrix, double* m3);
// One printf-style trace line naming an entity left unconverted.
void pass1_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
