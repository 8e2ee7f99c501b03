// Curve splines of the model database: C_Spline records (table 5) whose
// poles are consecutive rows of table 31, the save and restore of a table's
// row count that lets the kernel use the end of table 31 as scratch space,
// and the loading of a curve element's poles into fdescr with the exact
// bounding box of a curve spline.
//
// Results follow the kernel's convention: created rows or -1; 1 done, 0
// failed.
#pragma once
#include <cstdint>

#include "igesimport/modeldb/db_records.h"

// Kind byte of every curve spline the conversion creates.
constexpr uint8_t CRV_KIND_CONVERTED = 10;
// Fewest poles of a uniform cubic curve.
constexpr int16_t CRV_MIN_POLES = 4;

int32_t tbl_save_rows(int16_t type);
void tbl_restore_rows(int16_t type);

// Puts table 31's row count back when it goes out of scope: the kernel's
// scratch rows never outlive the operation that appended them. Unlike
// tbl_save_rows it leaves the caller's saved slot alone.
struct CrvScratchRows {
    const int32_t first;
    CrvScratchRows();
    ~CrvScratchRows();
    CrvScratchRows(const CrvScratchRows&) = delete;
    CrvScratchRows& operator=(const CrvScratchRows&) = delete;
};

int32_t db_Create_C_Spline_Tmp(uint8_t kind, int16_t pole_count, int32_t first_pole,
                               int32_t point_row, const ElementHeader* header);
int32_t db_Create_C_Spline(uint8_t kind, int16_t pole_count, int32_t first_pole,
                           int32_t point_row, const ElementHeader* header);
int32_t db_Modify_C_Spline(int32_t row, const CSplineRec* record);
int32_t db_Create_Pole_C_Spline_Tmp(const Point3d* point);
int32_t db_Create_Pole_C_Spline(const Point3d* point);

// Poles of the straight 4-pole curve from a (parameter 0) to b (parameter
// 1) into fdescr entries k .. k + 3.
void crv_segment_poles(const Point3d* a, const Point3d* b, int k);
// Poles of a Segment, Circle, Arc or C_Spline element into fdescr from
// crv_first_pole; sets crv_pole_count. 0 (and crv_first_pole 0) for any
// other type, a failed arc, a row that does not exist or poles that do not
// fit the buffer.
int crv_load_poles(int16_t type, int32_t row);
// Widens [lo, hi] by the extremes of coordinate c over span i of the
// current curve (roots of the coordinate's derivative).
void crv_span_extremes(int16_t span, int c, double* lo, double* hi);
// Exact bounding box of C_Spline row, stored in the record. 1, or 0 when
// its poles cannot be loaded (the box is then left as it was).
int crv_update_box(int32_t row);
