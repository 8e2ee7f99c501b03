/*
 * Holds the run-time state of the model database: a descriptor and a callback set for each element
 * type, the shared work arrays and the import tolerances. db_Init_Tables must run first, since it
 * opens the tables that db_row reads and allocates the arrays behind fdescr_put and fdescr_get. A
 * descriptor keeps two row counts: db_row accepts rows up to row_count, while releasing and the
 * totals cover only confirmed rows. db_Free_Tables undoes the set-up, emptying the tables before
 * it closes them.
 */
#include <cstring>

#include "igesimport/modeldb/db.h"
#include "igesimport/modeldb/db_callbacks.h"
#include "igesimport/modeldb/wkf.h"
#include "igesimport/support/dbf.h"
#include "igesimport/support/lib_alloc.h"
#include "igesimport/support/mesfile.h"
#include "igesimport/support/units.h"

TypeDescriptor db_types[DB_TYPE_SLOTS];
TypeCallbacks db_callbacks[DB_TYPE_SLOTS];
// One past the highest type opened, not a number of open tables: opening type 30 first gives 31 at
// once. Loops up to it must therefore test db_type_open for the gaps.
int16_t db_type_count = 0;

// Work arrays shared by the whole import; they are null until db_Init_Tables allocates them and
// again after db_Free_Tables.
Point3d* fdescr = nullptr;
Point3d* fdescr1 = nullptr;
Point3d* fd_vi = nullptr;
Point3d* fd_vf = nullptr;
double* utab = nullptr;
int16_t fd_max_points = 0;
int16_t fd_max_poles = 0;
int16_t fd_second_curve = 0;
int16_t crv_first_pole = 0;
int32_t db_current_model = -1;

double tol_base, tol_base5, tol_base10, tol_base500, tol_micro, tol_tiny, tol_coarse;

// Optional hooks; a null pointer means not installed, so test before calling.
void (*db_hook_kernel_init)() = nullptr;
int (*db_hook_curve_polyline)(int32_t, double, Point3d**) = nullptr;
int (*db_hook_curve_end_points)(int32_t, Point3d*, Point3d*) = nullptr;

// Base tolerance of the import and its multiples.
constexpr double TOL_BASE = 1e-4;
constexpr double TOL_MICRO = 1e-6;
constexpr double TOL_TINY = 1e-8;
constexpr double TOL_COARSE = 0.01;

bool fd_range_ok(int first, int n, int size)
{
    // Comparing n with size - first avoids the overflow that first + n could give. With size 10
    // and first 8, n = 2 passes and n = 3 fails; first = 10 passes only with n = 0.
    return first >= 0 && n >= 0 && first <= size && n <= size - first;
}

bool fdescr_put(int index, const Point3d* p)
{
    if (!fdescr || !fd_range_ok(index, 1, FD_DESCR_POINTS)) return false;
    fdescr[index] = *p;
    return true;
}

bool fdescr_get(int index, Point3d* p)
{
    // On failure *p keeps its old value, so the caller has to test the result.
    if (!fdescr || !fd_range_ok(index, 1, FD_DESCR_POINTS)) return false;
    *p = fdescr[index];
    return true;
}

bool db_type_open(int16_t type)
{
    return type >= 0 && type < DB_TYPE_SLOTS && (db_types[type].flags & DB_OPEN);
}

bool db_type_has_header(int16_t type)
{
    return db_type_open(type) && (db_types[type].flags & DB_HAS_HEADER);
}

// Pending rows can be fetched too, because the limit is row_count and not confirmed. A closed type
// or a row outside the table gives null.
void* db_row(int16_t type, int32_t row)
{
    if (!db_type_open(type) || row < 0 || row >= db_types[type].row_count) return nullptr;
    return Dbf_Record_Pointer(static_cast<uint16_t>(type), static_cast<uint32_t>(row));
}

int db_Open_Table(int16_t type, int32_t record_size, int16_t log2, int has_headers,
                  int has_geometry, int16_t wkf_code)
{
    // The record size is narrowed to 16 bits for Dbf_Open, so a larger one is refused here instead
    // of being cut.
    if (type < 0 || type >= DB_TYPE_SLOTS || record_size <= 0 || record_size > UINT16_MAX)
        return DBF_ERR_NUMBER;
    TypeDescriptor& d = db_types[type];
    d.flags = (has_headers ? DB_HAS_HEADER : 0u) | (has_geometry ? DB_HAS_GEOMETRY : 0u) | DB_OPEN;
    d.wkf_code = wkf_code;
    d.confirmed = 0;
    d.row_count = 0;
    d.mark = -1;
    d.counter = 1;
    if (type >= db_type_count) db_type_count = static_cast<int16_t>(type + 1);
    return Dbf_Open(static_cast<uint16_t>(type), static_cast<uint16_t>(record_size),
                    static_cast<uint16_t>(log2));
}

namespace {

struct TableSpec {
    int16_t type;
    int32_t size;
    // False where the record does not begin with a header row, as with poles and limits; otherwise
    // db_type_has_header would vouch for bytes that are really coordinates.
    bool header;
    bool geometry;
    int16_t code;
};

// Opening order; the callbacks of a type are registered right after its
// table opens.
const TableSpec kTables[] = {
    {DB_HEADER, sizeof(ElementHeader), false, false, WKF_HEADER},
    {DB_MODEL, sizeof(ModelRec), true, false, WKF_MODEL},
    {DB_POINT, sizeof(PointRec), true, true, WKF_POINT},
    {DB_TEXT, sizeof(TextRec), true, true, WKF_TEXT},
    {DB_LINE, sizeof(LineRec), true, true, WKF_LINE},
    {DB_SEGMENT, sizeof(SegmentRec), true, true, WKF_SEGMENT},
    {DB_ARC, sizeof(ArcRec), true, true, WKF_ARC},
    {DB_CIRCLE, sizeof(CircleRec), true, true, WKF_CIRCLE},
    {DB_PROFILE, sizeof(ProfileRec), true, true, WKF_PROFILE},
    {DB_SET, sizeof(SetRec), true, true, WKF_SET},
    {DB_FAMILY, sizeof(FamilyRec), true, false, WKF_FAMILY},
    {DB_GROUP, sizeof(GroupRec), true, false, WKF_GROUP},
    {DB_C_SPLINE, sizeof(CSplineRec), true, true, WKF_C_SPLINE},
    {DB_POLE_C_SPLINE, sizeof(Point3d), false, false, WKF_POLE_C_SPLINE},
    {DB_POLYLINE, sizeof(PolylineRec), true, true, WKF_POLYLINE},
    {DB_POINT_POLYLINE, sizeof(Point3d), false, false, WKF_POINT_POLYLINE},
    {DB_S_SPLINE, sizeof(SSplineRec), true, true, WKF_S_SPLINE},
    {DB_POLE_S_SPLINE, sizeof(Point3d), false, false, WKF_POLE_S_SPLINE},
    {DB_LIM_S_SPLINE, sizeof(LimRec), false, false, WKF_LIM_S_SPLINE},
    {DB_CONT_S_SPLINE, sizeof(ContRec), false, false, WKF_CONT_S_SPLINE},
    {DB_PIECE, sizeof(PieceRec), true, true, WKF_PIECE},
    {DB_DIMENSION, sizeof(DimensionRec), true, false, WKF_DIMENSION},
};

Point3d* alloc_points(int n, const char* tag)
{
    void* p = s_lib_alloc(static_cast<uint32_t>(n), sizeof(Point3d), tag);
    if (!p) mes_fatal(DB_FATAL_NO_MEMORY);
    return static_cast<Point3d*>(p);
}

}  // namespace

void db_Init_Tables()
{
    // Clearing the flags marks every type closed, so types absent from kTables are turned away by
    // db_row.
    std::memset(db_types, 0, sizeof db_types);
    std::memset(db_callbacks, 0, sizeof db_callbacks);
    db_type_count = 0;
    for (const TableSpec& t : kTables) {
        if (db_Open_Table(t.type, t.size, DB_BLOCK_LOG2, t.header, t.geometry, t.code) != 0)
            mes_fatal(DB_FATAL_NO_MEMORY);
        db_register_callbacks(t.type);
        // Type 35 has no entry in kTables, so its callbacks are registered here although its table
        // stays closed.
        if (t.type == DB_CONT_S_SPLINE) db_register_callbacks(DB_FAC_S_SPLINE);
    }
    db_current_model = -1;
    fd_max_points = FD_MAX_POINTS;
    fd_max_poles = FD_MAX_POLES;
    fd_second_curve = FD_SECOND_CURVE;
    fdescr = alloc_points(FD_DESCR_POINTS, "fdescr");
    fdescr1 = alloc_points(FD_ARRAY_POINTS, "fdescr1");
    fd_vi = alloc_points(FD_ARRAY_POINTS, "fd_vi");
    fd_vf = alloc_points(FD_ARRAY_POINTS, "fd_vf");
    utab = static_cast<double*>(s_lib_alloc(FD_ARRAY_POINTS, sizeof(double), "utab"));
    if (!utab) mes_fatal(DB_FATAL_NO_MEMORY);
    crv_first_pole = 0;
    // The hook runs when tables and work arrays exist but before the tolerances below are set, so
    // it cannot rely on them.
    if (db_hook_kernel_init) db_hook_kernel_init();
    // unit_factor must be final before this call. With a factor of 10, tol_base becomes 0.001 and
    // tol_base500 becomes 0.5.
    tol_base = TOL_BASE * unit_factor;
    tol_base5 = 5.0 * tol_base;
    tol_base10 = 10.0 * tol_base;
    tol_base500 = 500.0 * tol_base;
    tol_micro = TOL_MICRO * unit_factor;
    tol_tiny = TOL_TINY * unit_factor;
    tol_coarse = TOL_COARSE * unit_factor;
}

void db_Free_Tables()
{
    // Pending rows own their parts too; a truncation would leave them.
    db_Rollback_All();
    for (int16_t t = 0; t < db_type_count; ++t)
        if (db_type_open(t)) db_Truncate_Table(t, 0);
    Dbf_Close_All();
    s_lib_free(fdescr, "fdescr");
    s_lib_free(fdescr1, "fdescr1");
    s_lib_free(fd_vi, "fd_vi");
    s_lib_free(fd_vf, "fd_vf");
    s_lib_free(utab, "utab");
    fdescr = fdescr1 = fd_vi = fd_vf = nullptr;
    utab = nullptr;
}

void db_Release_Record(int16_t type, int32_t row)
{
    if (type < 0 || type >= DB_TYPE_SLOTS) return;
    // Only the type's range is checked, not that its table is open; a type without a release
    // callback is passed over silently.
    if (db_callbacks[type].release) db_callbacks[type].release(type, row);
}

int32_t db_Truncate_Table(int16_t type, int32_t n)
{
    if (!db_type_open(type) || n < 0) return -1;
    TypeDescriptor& d = db_types[type];
    // Rows are released while the table still holds them, hence before Dbf_Truncate. With 10
    // confirmed rows and n = 7, rows 7, 8 and 9 are released.
    for (int32_t r = n; r < d.confirmed; ++r) db_Release_Record(type, r);
    d.confirmed = d.row_count = n;
    // The counter is only ever lowered: for n = 5, a 9 becomes 6 and a 3 stays. Emptying a table
    // brings it back to at most 1, its value on opening.
    if (d.counter > n + 1) d.counter = n + 1;
    if (Dbf_Truncate(static_cast<uint16_t>(type), static_cast<uint32_t>(n)) != 0) return -1;
    return n;
}

int32_t db_Record_Total()
{
    int32_t total = 0;
    for (int16_t t = 0; t < db_type_count; ++t)
        if (db_type_open(t)) total += db_types[t].confirmed;
    return total;
}

int32_t db_Memory_Size()
{
    int32_t total = 0;
    for (int16_t t = 0; t < db_type_count; ++t) {
        if (!db_type_open(t)) continue;
        uint32_t image = 0;
        // If the image size cannot be had, the table still contributes what its size callback
        // reports for each confirmed row.
        if (Dbf_Image_Size(static_cast<uint16_t>(t), &image) == 0) total += static_cast<int32_t>(image);
        if (db_callbacks[t].size)
            for (int32_t r = 0; r < db_types[t].confirmed; ++r) total += db_callbacks[t].size(t, r);
    }
    return total;
}

// Unlike the hook pointers above, these are ordinary functions and can be called without a null
// test.
void db_hook_get_matrix() {}
int db_hook_interrupt() { return 0; }
void db_hook_point_state(int16_t, int32_t, int) {}
void db_hook_box(FloatBox*, int16_t, int32_t) {}
void db_hook_delete_links(int16_t, int32_t) {}
void db_hook_delete(int16_t, int32_t) {}
int db_hook_volume_geometry(VolumeRec*, VolumeNode*) { return 0; }
int db_hook_compress_mark(int16_t type, int32_t row) { return wkf_mark_dependents(type, row); }
int db_hook_compress_remap(int16_t type) { return wkf_remap_dependents(type); }
int db_hook_compress_end() { return 1; }
