// Drawing views: in drawing mode an entity that names a 410 view is placed
// into it where it is converted (the view's matrix, then its scale and its
// origin on the drawing); an entity that names no view, or a 402 form 3
// list of visible views, is converted in model space and then copied into
// each of its views, the copies clipped against the view's window. Nothing
// here runs in model mode.
#pragma once
#include <cstdint>

#include "igesimport/iges/igs_driver.h"
#include "igesimport/iges/igs_entity.h"
#include "igesimport/support/vecmat.h"

constexpr int32_t IGS_TYPE_VIEW = 410;
constexpr int32_t IGS_TYPE_PLANE = 108;
constexpr int32_t IGS_TYPE_ASSOCIATIVITY = 402;
constexpr int32_t IGS_FORM_VIEWS_VISIBLE = 3;
// A view scale at most this is no scale (1 is taken).
constexpr double IGS_VIEW_MIN_SCALE = 1e-6;
// An arc copy whose span lies this near 0 or a full turn is a full circle.
constexpr double IGS_VIEW_FULL_TOL = 1e-4;
// line_intersection: parallel below this share of the direction sizes; a
// line whose |dx| is at most the second is vertical.
constexpr double IGS_PARALLEL_TOL = 1e-4;
constexpr double IGS_VERTICAL_TOL = 2e-4;
// Length of the boundary lines the clipping intersects with.
constexpr double IGS_CLIP_LINE_LENGTH = 100.0;
constexpr const char* IGS_TAG_VISIBLE_VIEWS = "tableau_view_visible";

// A view's placement: scale, origin on the drawing, matrix (the view's 124
// parameters, or null), window, depth range and whether to clip.
struct IgsViewPlacement {
    double scale, x0, y0;
    const double* matrix;
    double xmin, ymin, xmax, ymax, zmin, zmax;
    int clip;
};

// The placement of view `view` (a sequence number). 1 placed; 0 when not
// in drawing mode, without a list, for view 0, a number that names no 410,
// or a clipping plane that names no 108.
int igs_view_transform(IgesEntity* head, int32_t view, double* scale, double* x0, double* y0,
                       const double** matrix, double* xmin, double* ymin, double* xmax,
                       double* ymax, double* zmin, double* zmax, int* clip);
int igs_view_placement(IgesEntity* head, int32_t view, IgsViewPlacement* out);
// q = V(p), then (s qx + x0, s qy + y0, qz).
void igs_view_place_point(const IgsViewPlacement* v, double* x, double* y, double* z);
// The view's rotation (identity without a matrix), row by row.
void igs_view_rotation(const IgsViewPlacement* v, double* m3);

// Where the entity converted in pass 1 goes: placed into its view (drawing
// mode, status digit 6 not 5, a view field naming a 410): true and the
// placement; false otherwise.
bool igs_entity_placement(const IgesEntity* entity, IgsViewPlacement* out);
// Whether the elements made from the prepared entity are copied into views
// (drawing mode, status digit 6 not 5, view field 0 or a 402 form 3, some
// view in the file, neither a subfigure member nor a drawing annotation).
bool igs_wants_view_copies(const IgsPrepared* prep);

// Copies of a created element into the views: those of the 402 form 3 the
// view field names, or every view of the file. Each copy takes the
// element's header as its template and is clipped when its view clips;
// pending rows are confirmed. Answers the number of copies made.
int view_copy_point(int32_t row, const int32_t* views, int32_t view_count, int32_t view_field);
int view_copy_line(int32_t row, const int32_t* views, int32_t view_count, int32_t view_field);
int view_copy_arc(int32_t row, const int32_t* views, int32_t view_count, int32_t view_field,
                  const Point3d* centre, double radius, const double* orient, double start,
                  double end);
int view_copy_curve(int32_t row, const int32_t* views, int32_t view_count, int32_t view_field);
// Profile row made from the points (model space, after the entity's matrix).
int view_copy_points_curve(int32_t row, const int32_t* views, int32_t view_count,
                           int32_t view_field, const Point3d* points, int32_t n);
// The copies pass 1 makes of an element just created from the prepared
// entity, after which the element itself gets state 0; nothing when the
// entity wants none. type is DB_POINT, DB_SEGMENT, DB_C_SPLINE (arcs and
// point tables have their own forms).
void igs_copy_into_views(const IgsPrepared* prep, int16_t type, int32_t row);

// Clips one copy against the window (bounds inside): a Point or a Segment
// outside is dropped (state 0), a Segment that leaves the window is
// replaced by its inside part, an Arc (its bounding square), C_Spline or
// Profile (its stored box) wholly outside is dropped.
void view_clip_element(int16_t type, int32_t row, double xmin, double xmax, double ymin,
                       double ymax);
// The part of the segment (x1, y1)-(x2, y2) in seg[0..3] inside the
// window, written back; 0 when no part is inside.
int clip_segment(double* seg, double xmin, double xmax, double ymin, double ymax);
int clip_segment_x(double* seg, double xmin, double xmax);
int clip_segment_y(double* seg, double ymin, double ymax);
// The intersection of the line through (x1, y1), (x2, y2) with the one
// through (x3, y3), (x4, y4); 0 for parallel lines.
int line_intersection(double x1, double y1, double x2, double y2, double x3, double y3,
                      double x4, double y4, double* x, double* y);

// The pole transforms of the geometry conversion the copies use: a 124
// matrix, then the scale and the origin, on the poles of a C_Spline row.
// Each answers 1 done, 0 nothing to do, -1 refused (a pole would not be
// finite; nothing written). Null until the conversion installs them.
extern int (*igs_hook_transform_curve)(int32_t row, const double* matrix);
extern int (*igs_hook_scale_curve)(int32_t row, double s, double ox, double oy, double oz);
// A placement of a C_Spline row through the hooks: V, then s and the
// origin. 1 done (or nothing to do), 0 when a pole would not be finite or
// the hooks are missing.
int igs_place_curve(int32_t row, const IgsViewPlacement* v);
