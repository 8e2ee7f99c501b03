// Surface pole nets of the conversion: a surface spline built through rows
// of points (each row interpolated, then each column of the row poles),
// the transposition that brings a freshly built net into the database
// order, the 124 matrix or a view's scale and origin applied to a stored
// net, the frame of an axis and the point of an IGES surface of revolution,
// and the releases of the row tables the surface converters keep for the
// whole import.
#pragma once
#include <cstdint>

#include "igesimport/iges/igs_entity.h"
#include "igesimport/modeldb/db_records.h"
#include "igesimport/support/vecmat.h"

// Allocation tags of the row tables and of the transposition's block.
constexpr const char* SRF_TAG_ROWS = "r_poles_surface";
constexpr const char* SRF_TAG_ROW = "r_poles_surface_i";
constexpr const char* SRF_TAG_ROW_SIZES = "tab_r_poles_surface_size";
constexpr const char* SRF_TAG_ND_ROWS = "nd_poles_surface";
constexpr const char* SRF_TAG_ND_ROW = "nd_poles_surface_i";
constexpr const char* SRF_TAG_ND_ROW_SIZES = "tab_nd_poles_surface_size";
constexpr const char* SRF_TAG_ANGLES = "tab_courbe";
constexpr const char* SRF_TAG_TRANSPOSE = "tab_poles";
// Row tables grow to the rows asked for plus this, row buffers likewise.
constexpr int32_t SRF_ROWS_SLACK = 10;

// Surface kinds of the S_Spline record.
constexpr uint8_t SRF_KIND_PARAMETRIC = 1;
constexpr uint8_t SRF_KIND_RULED = 6;
constexpr uint8_t SRF_KIND_TABULATED = 7;
constexpr uint8_t SRF_KIND_BSPLINE = 13;
constexpr uint8_t SRF_KIND_PLANE = 14;
constexpr uint8_t SRF_KIND_REVOLUTION = 16;
// A surface of revolution of a polyline carries the B-spline kind.
constexpr uint8_t SRF_KIND_REVOLVED_POLYLINE = 13;

// A growable table of point rows (the tables of surface_from_rows and of
// the swept surfaces): rows grow, nothing shrinks until released.
struct SrfRowTable {
    Point3d** rows;
    uint16_t* sizes;     // capacity of each row, in points
    int32_t count;       // rows the table holds
    const char* tag_table;
    const char* tag_row;
    const char* tag_sizes;
};
extern SrfRowTable r_poles_surface;
extern SrfRowTable nd_poles_surface;
// Row i of the table with room for n points (the table grown to hold it);
// null when a block cannot grow or n does not fit a 16-bit capacity.
Point3d* srf_row(SrfRowTable* table, int32_t i, int32_t n);

// The S_Spline record of row, null when the table is closed or the row
// missing.
SSplineRec* srf_surface(int32_t row);

// Builds one S_Spline of kind through m rows of n points: each row is
// interpolated with free ends into n + 2 poles, each column of those poles
// into m + 2; nu = m + 2 (across the rows), nv = n + 2 (along a row). The
// surface is confirmed with its header reset and its box computed. 1 done;
// 0 when m or n is below 2, a point is not finite, an interpolation or an
// allocation fails: nothing is left in the tables.
int surface_from_rows(Point3d* const* rows, uint8_t kind, int32_t m, int32_t n);
// The same, leaving the new surface pending (the last row of table 6);
// its row or -1.
int32_t surface_from_rows_tmp(Point3d* const* rows, uint8_t kind, int32_t m, int32_t n);

// Swaps nu and nv of the S_Spline and reorders its poles to match. 1 done
// (also for an empty net), 0 when nothing could be done: the table closed
// or empty, the row or a pole missing, or the block of a x b points not
// allocated; the record and its poles are then left as they were.
int surface_transpose_poles(int32_t row);

// Every pole of the S_Spline moved by the matrix (null: nothing), or by
// P := s P + (ox, oy, oz); then the box is renewed. 1 done; 0 nothing to do
// (tables closed, no such row, null matrix); -1 refused because a pole
// would not be finite (nothing is written).
int transform_surface_poles(int32_t row, const double* matrix);
int scale_surface_poles(int32_t row, double s, double ox, double oy, double oz);

// The frame whose z axis is a (normalised in place): rows x, y, z of a
// 3 x 3 matrix. Zero rows when |a| is at most 1e-4. Also sets the
// driver's base tolerance.
void frame_from_axis(Point3d* a, double* frame);
// The point of the surface of revolution `entity` (a 120) at generatrix
// parameter t and rotation angle (radians) about the axis through X1 whose
// frame is F (rows) and inverse frame G. The generatrix: a 100 (t an angle
// of its circle), a 110 (t in [0, 1]) or a 126, 104 or 200007 (t in
// [0, 1] over its stored curve spline). 1 done; 0 when the generatrix is
// missing or of another type.
int revolution_point(double t, double angle, const IgesEntity* entity, Point3d* out,
                     const Point3d* X1, const double* F, const double* G);

// Releases of the tables above (and of the angle table of the surfaces of
// revolution); releasing an empty table does nothing.
void free_r_poles_surface();
void free_nd_poles_surface();
void free_angle_table();
// The angle table with room for n angles (grown to n + 10); null when it
// cannot grow.
double* srf_angle_table(int32_t n);
