// The in-memory model database of igesimport: element tables with their
// descriptors and callbacks, work arrays, tolerances, element headers and
// layer lists, element creation, list elements, pending rows, confirmation
// and compression. One database per process, used by the worker thread only.
// Creates answer the new row or -1.
#pragma once
#include <cstdint>
#include <cstdio>

#include "igesimport/modeldb/db_records.h"

// Keeps an imported model as numbered tables: a type number picks a descriptor in db_types and
// callbacks in db_callbacks, and a row number picks a record in that type's table. db_Init_Tables
// comes before other work because it also derives the tolerances from unit_factor. The _Tmp
// creates append pending rows, which are then confirmed or rolled back; the plain creates confirm
// at once. Elements refer to one another by type and row, so db_Compress has to map stored
// references when it renumbers rows. Tables, work arrays, hooks and progress counters are plain
// globals, so a change made by one caller is seen by the next.
constexpr int DB_TYPE_SLOTS = 256;
// A base-2 exponent, not a size: 6 means 1 << 6 = 64, and adding one to it doubles that figure.
constexpr int DB_BLOCK_LOG2 = 6;
constexpr int DB_FATAL_NO_MEMORY = 9;   // fatal message when a table or array fails

// Descriptor flag bits.
constexpr uint32_t DB_HAS_HEADER = 1u;
// The three descriptor flags are separate bits, so they combine with OR: an open table with
// headers and geometry has 1 + 2 + 4 = 7. Test them with a mask, not by comparing the whole word.
constexpr uint32_t DB_HAS_GEOMETRY = 2u;
constexpr uint32_t DB_OPEN = 4u;

// row_count takes in pending rows, so a row number below it does not prove that the row is
// confirmed. mark uses -1 for none because 0 is a usable row position; a descriptor that is merely
// zero-filled would therefore read as marked at row 0.
struct TypeDescriptor {
    uint32_t flags;
    int32_t row_count;   // pending rows included
    int32_t mark;        // rollback mark, -1 none
    int32_t confirmed;
    int16_t wkf_code;
    int32_t counter;     // creation counter
};

// Per-type operations; any may be null.
using DbSaveFn = int (*)(int16_t type, FILE* stream, int16_t* status);
using DbRestoreFn = int (*)(int16_t type, FILE* stream, int16_t version, int32_t count);
using DbRowFn = void (*)(int16_t type, int32_t row);
using DbSizeFn = int32_t (*)(int16_t type, int32_t row);
using DbDuplicateFn = int32_t (*)(int16_t type, int32_t row);
using DbStateFn = void (*)(int16_t type, int32_t row, int state);
using DbCommitFn = int (*)(int16_t type, int32_t row);

// Any entry may be null, so test the pointer before calling through it. release, attribute and
// remove share the type DbRowFn, so swapping them in a positional initialiser still compiles; keep
// the field order when filling a table of these.
struct TypeCallbacks {
    DbSaveFn save;
    DbRestoreFn restore;
    DbRowFn release;
    DbSizeFn size;
    DbDuplicateFn duplicate;
    DbRowFn attribute;
    DbStateFn state;
    DbCommitFn commit;
    DbRowFn remove;
};

// Runs parallel to db_callbacks: the same type number indexes both. Type numbers travel as
// int16_t, which can be negative or above 255, so check one with db_type_open before using it as
// an index here.
extern TypeDescriptor db_types[DB_TYPE_SLOTS];
extern TypeCallbacks db_callbacks[DB_TYPE_SLOTS];
extern int16_t db_type_count;

// Work arrays and their settings.
constexpr int FD_DESCR_POINTS = 20000;
// The work arrays differ in length: 5000 points here against 20000 for FD_DESCR_POINTS. An index
// that is valid in the larger size can lie far outside the smaller one.
constexpr int FD_ARRAY_POINTS = 5000;
constexpr int16_t FD_MAX_POINTS = 5000;
constexpr int16_t FD_MAX_POLES = 1024;
// Exactly half of FD_DESCR_POINTS, so splitting 20000 points at this index leaves 10000 on either
// side. Changing one of the two constants alone makes the halves unequal.
constexpr int16_t FD_SECOND_CURVE = 10000;
// A bare pointer carries no length, so range checks need the size from the caller. fdescr_put and
// fdescr_get report a bad index by returning false, and a get that fails leaves the caller's point
// as it was.
extern Point3d* fdescr;
extern Point3d* fdescr1;
extern Point3d* fd_vi;
extern Point3d* fd_vf;
extern double* utab;
// The settings from here to fd_second_curve are int16_t variables, separate from the constants
// above: they can change at run time, and a value above 32767 does not fit.
extern int16_t fd_max_points;
extern int16_t fd_max_poles;
extern int16_t fd_second_curve;
extern int16_t crv_first_pole;
// Row 0 is a real row, so test for a current model with >= 0 rather than for nonzero.
extern int32_t db_current_model;   // current Model row of the curve code, -1 none

// Bounds-checked access to the work arrays: false, nothing written, when
// the range [first, first + n) does not lie inside the array.
bool fd_range_ok(int first, int n, int size);
// The range is half open. With 5000 points, first 4990 and n 10 fit, since the end is 5000, while
// n 11 does not.
bool fdescr_put(int index, const Point3d* p);
bool fdescr_get(int index, Point3d* p);

// Tolerances derived from unit_factor by db_Init_Tables.
extern double tol_base, tol_base5, tol_base10, tol_base500, tol_micro, tol_tiny, tol_coarse;

// Hooks the kernel may set: filling its pivot tables at start, the polyline
// approximation of a curve spline (count, array tagged "pt_spline") and the
// end points of a curve spline. Null: nothing / no points.
extern void (*db_hook_kernel_init)();
// The count is the return value and the points come back through out. Callers must test the hook
// pointer itself first and treat null as no points, leaving out unread.
extern int (*db_hook_curve_polyline)(int32_t row, double tol, Point3d** out);
extern int (*db_hook_curve_end_points)(int32_t row, Point3d* start, Point3d* end);

// unit_factor must hold its final value before this call, since the tolerances are derived from it
// here; changing the factor later does not by itself update them.
void db_Init_Tables();
void db_Free_Tables();
int db_Open_Table(int16_t type, int32_t record_size, int16_t log2, int has_headers,
                  int has_geometry, int16_t wkf_code);
void db_Release_Record(int16_t type, int32_t row);
int32_t db_Truncate_Table(int16_t type, int32_t n);
int32_t db_Record_Total();
int32_t db_Memory_Size();

// True when the type number is valid and its table open.
bool db_type_open(int16_t type);
bool db_type_has_header(int16_t type);
// Address of an existing row below the row count, or null.
void* db_row(int16_t type, int32_t row);

// The db_hook_ functions from here on are ordinary functions that must be linked in, unlike the
// three hook pointers above, which can be left null.
void db_hook_get_matrix();
int db_hook_interrupt();
void db_hook_point_state(int16_t type, int32_t row, int state);
void db_hook_box(FloatBox* box, int16_t type, int32_t row);
void db_hook_delete_links(int16_t type, int32_t row);
void db_hook_delete(int16_t type, int32_t row);
int db_hook_volume_geometry(VolumeRec* volume, VolumeNode* node);
// The three compression hooks depend on their order: marking finds the rows to keep, remapping
// rewrites references and so needs the finished marks, and the end call comes last.
int db_hook_compress_mark(int16_t type, int32_t row);
int db_hook_compress_remap(int16_t type);
int db_hook_compress_end();

// ------------------------------------------------------------ headers
// Flag word fields.
constexpr uint32_t HDR_DEPENDENT = 1u << 0;
constexpr uint32_t HDR_BIT1 = 1u << 1;
constexpr uint32_t HDR_BIT2 = 1u << 2;
// The fields fill bits 0 to 13 without overlap: three single bits, state in bits 3-4 (0x18), style
// in 5-7 (0xE0), attr2 in 8-9 (0x300) and attr4 in 10-13 (0x3C00). Widening a field means moving
// each field above it, and HDR_RESET_FLAGS with them.
constexpr int HDR_STATE_SHIFT = 3;
constexpr uint32_t HDR_STATE_MASK = 3u << HDR_STATE_SHIFT;
constexpr int HDR_STYLE_SHIFT = 5;
constexpr uint32_t HDR_STYLE_MASK = 7u << HDR_STYLE_SHIFT;
constexpr int HDR_ATTR2_SHIFT = 8;
constexpr uint32_t HDR_ATTR2_MASK = 3u << HDR_ATTR2_SHIFT;
constexpr int HDR_ATTR4_SHIFT = 10;
constexpr uint32_t HDR_ATTR4_MASK = 15u << HDR_ATTR4_SHIFT;
// Read through the masks above, 0x808 is state 1 (bit 3) and attr4 2 (bit 11, which is 2 << 10);
// the dependent bit, bit 1, bit 2, style and attr2 are 0. It must be recalculated if a shift
// changes.
constexpr uint32_t HDR_RESET_FLAGS = 0x808;
constexpr uint8_t HDR_RESET_COLOUR = 2;
// Both markers are negative, so they cannot be confused with a positive layer number. A test
// against LAYER_MAX alone lets them through, so handle them before any upper-limit check.
constexpr int16_t LAYER_EMPTY = -1;
constexpr int16_t LAYER_ALL = -3;
constexpr int16_t LAYER_MAX = 999;
constexpr int DB_ERR_LAYER_FULL = 109;

// Gives 0 to 3. For flags 0x808 the mask leaves 0x08, and shifting by 3 gives 1.
inline int hdr_state(const ElementHeader* h) { return (h->flags & HDR_STATE_MASK) >> HDR_STATE_SHIFT; }
inline void hdr_set_state(ElementHeader* h, int s)
{
    // The old state is cleared first, since OR alone could only add bits: going from 1 to 2 would
    // give 3. With flags 0x808 and s = 2, clearing leaves 0x800 and the result is 0x810. Only the
    // low two bits of s count, so 5 is stored as 1 and -1 as 3, and the neighbouring fields stay
    // untouched.
    h->flags = (h->flags & ~HDR_STATE_MASK) | ((static_cast<uint32_t>(s) & 3u) << HDR_STATE_SHIFT);
}

ElementHeader* db_Get_Header(int16_t type, int32_t row);
int db_Reset_Header(int16_t type, int32_t row);
void db_header_defaults(ElementHeader* h);
// The small int arguments have narrow homes in the flag word: style 0 to 7, attr2 and state 0 to
// 3, attr4 0 to 15. Style 5 with state 1, for example, takes 0xA0 and 0x08. Keep the values in
// range, as the parameter types do not enforce it.
int32_t db_Create_Header(const char* name, int dependent, int16_t group_mark, int bit1, int bit2,
                         uint8_t colour, uint8_t attribute, int style, int attr2, int attr4,
                         int state, const int16_t* layers, int32_t model);
int32_t db_Update_Header(int32_t row, const ElementHeader* header);
void db_Header_Clear_Layers(ElementHeader* h);
void db_Header_Sort_Layers(ElementHeader* h);
bool db_Header_Has_Layer(const ElementHeader* h, int16_t layer);
int db_Header_Add_Layer(ElementHeader* h, int16_t layer);
void db_Header_Remove_Layer(ElementHeader* h, int16_t layer);
int db_Header_Check_Layers(ElementHeader* h);
void db_Header_Copy_Layers(ElementHeader* dst, const ElementHeader* src);

// ------------------------------------------------------------ element records
int32_t db_Create_Point_Tmp(double x, double y, double z, const ElementHeader* h);
int32_t db_Create_Line_2d_Tmp(double a, double b, double c, double z, const ElementHeader* h);
int32_t db_Create_Line_3d_Tmp(double px, double py, double pz, double dx, double dy, double dz,
                              const ElementHeader* h);
int32_t db_Create_Segment_Tmp(double sx, double sy, double sz, double ex, double ey, double ez,
                              const ElementHeader* h);
int32_t db_Create_Circle_2d_Tmp(double cx, double cy, double cz, double r, const ElementHeader* h);
int32_t db_Create_Circle_3d_Tmp(double cx, double cy, double cz, double r, double nx, double ny,
                                double nz, const ElementHeader* h);
int32_t db_Create_Arc_2d_Tmp(double cx, double cy, double cz, double r, double start, double end,
                             uint8_t attribute, const ElementHeader* h);
int32_t db_Create_Arc_3d_Tmp(double cx, double cy, double cz, double r, const double* orient,
                             double start, double end, uint8_t attribute, const ElementHeader* h);
int32_t db_Create_Text_Tmp(const double* origin, const double* dir, const double* up,
                           const char* text, double height, const ElementHeader* h);
int32_t db_Create_Text_Sized_Tmp(const double* origin, const double* dir, const double* up,
                                 const char* text, int16_t size1, int16_t size2,
                                 const ElementHeader* h);
int32_t db_Create_Dimension_Tmp(uint8_t kind, uint8_t flag, uint16_t count,
                                const ElementRef* members, const double* point3,
                                const double* values8, const double* values2,
                                const double* floats3, uint8_t value8, const ElementHeader* h);
// Names its points by first row and count, so they must sit in consecutive rows: first 40 and
// count 3 mean rows 40, 41 and 42. Another polyline's points must not be appended in between.
int32_t db_Create_Polyline_Tmp(uint8_t flag, int16_t count, int32_t first, const ElementHeader* h);
int32_t db_Create_Point_Polyline_Tmp(const double* xyz);
int32_t db_Create_S_Spline_Tmp(uint8_t kind, int16_t nu, int16_t nv, int32_t first_pole,
                               const ElementHeader* h);
int32_t db_Create_Pole_S_Spline_Tmp(const double* xyz);
// Flag 0 bounds the kept region from outside and nonzero marks a hole. The contour must be closed,
// so its last point repeats the first: a square needs five consecutive points, such as first_point
// 100 and count 5 for rows 100 to 104. count is 16-bit, hence surf_thin_contour_n for longer raw
// contours.
int32_t db_Create_Cont_S_Spline_Tmp(uint8_t flag, int16_t count, int32_t first_point);
// Appends one trim point in normalised parameters, 0 to 1 in both directions. A contour finds its
// points by position, so create them in contour order with no other trim points between them.
int32_t db_Create_Lim_S_Spline_Tmp(double u, double v);
int32_t db_Create_Fac_S_Spline_Tmp(const FacetRec* facet);
int32_t db_Create_Piece_Tmp(int16_t kind, double value, uint16_t count, const int32_t* rows,
                            const ElementHeader* h);
int32_t db_Create_Model_Tmp(const double* local, int32_t parent, const ElementHeader* h);
// Pending create protocol shared with the curve kernel: writes the header
// (defaults when null) at the end of table 30 and the record, whose first
// field receives the header row, at the end of its table; then counts both.
int32_t db_create_with_header(int16_t type, void* record, const ElementHeader* h);
// Appends a record to a table without headers.
int32_t db_create_plain(int16_t type, const void* record);

// Confirming wrappers (tables without pending rows).
int32_t db_Create_Point(double x, double y, double z, const ElementHeader* h);
int32_t db_Create_Line_2d(double a, double b, double c, double z, const ElementHeader* h);
int32_t db_Create_Line_3d(double px, double py, double pz, double dx, double dy, double dz,
                          const ElementHeader* h);
int32_t db_Create_Segment(double sx, double sy, double sz, double ex, double ey, double ez,
                          const ElementHeader* h);
int32_t db_Create_Circle_2d(double cx, double cy, double cz, double r, const ElementHeader* h);
int32_t db_Create_Circle_3d(double cx, double cy, double cz, double r, double nx, double ny,
                            double nz, const ElementHeader* h);
int32_t db_Create_Arc_2d(double cx, double cy, double cz, double r, double start, double end,
                         uint8_t attribute, const ElementHeader* h);
int32_t db_Create_Arc_3d(double cx, double cy, double cz, double r, const double* orient,
                         double start, double end, uint8_t attribute, const ElementHeader* h);
int32_t db_Create_Text(const double* origin, const double* dir, const double* up,
                       const char* text, double height, const ElementHeader* h);
int32_t db_Create_Text_Sized(const double* origin, const double* dir, const double* up,
                             const char* text, int16_t size1, int16_t size2,
                             const ElementHeader* h);
int32_t db_Create_Dimension(uint8_t kind, uint8_t flag, uint16_t count, const ElementRef* members,
                            const double* point3, const double* values8, const double* values2,
                            const double* floats3, uint8_t value8, const ElementHeader* h);
// Meant for a table without pending rows. Something built from several records, such as points and
// their polyline, can be rolled back as a whole while pending; the confirming forms give that up
// at each call.
int32_t db_Create_Polyline(uint8_t flag, int16_t count, int32_t first, const ElementHeader* h);
int32_t db_Create_Point_Polyline(const double* xyz);
int32_t db_Create_S_Spline(uint8_t kind, int16_t nu, int16_t nv, int32_t first_pole,
                           const ElementHeader* h);
int32_t db_Create_Pole_S_Spline(const double* xyz);
int32_t db_Create_Cont_S_Spline(uint8_t flag, int16_t count, int32_t first_point);
int32_t db_Create_Lim_S_Spline(double u, double v);
int32_t db_Create_Fac_S_Spline(const FacetRec* facet);
int32_t db_Create_Piece(int16_t kind, double value, uint16_t count, const int32_t* rows,
                        const ElementHeader* h);
int32_t db_Create_Model(const double* local, int32_t parent, const ElementHeader* h);

// Rewrites: recompute the derived fields and write the record at the row.
int32_t db_Update_Point(int32_t row, const PointRec* rec);
int32_t db_Update_Line_2d(int32_t row, const LineRec* rec);
int32_t db_Update_Line_3d(int32_t row, const LineRec* rec);
int32_t db_Update_Segment(int32_t row, const SegmentRec* rec);
int32_t db_Update_Circle_2d(int32_t row, const CircleRec* rec);
int32_t db_Update_Circle_3d(int32_t row, const CircleRec* rec);
int32_t db_Update_Arc_2d(int32_t row, const ArcRec* rec);
int32_t db_Update_Arc_3d(int32_t row, const ArcRec* rec);
int32_t db_Update_Polyline(int32_t row, const PolylineRec* rec);
int32_t db_Update_S_Spline(int32_t row, const SSplineRec* rec);
int32_t db_Update_Model(int32_t row, const double* local);
// Takes two rows, destination first, where the updates above take a row and a record. Both are
// int32_t, so swapped arguments compile and overwrite the wrong element. The profile, set and
// volume updates use the same order.
int32_t db_Update_Dimension(int32_t dst, int32_t src);

// Derived fields of an arc from its centre, radius, orientation and angles.
void db_arc_derive(ArcRec* arc);
// Plane code of a text from its direction and up vector.
int16_t db_text_plane_code(const double* dir, const double* up);
// Returns nothing, so a caller gets no failure report from the call itself; check the type and row
// beforehand if they may be invalid.
void db_Element_Box(FloatBox* box, int16_t type, int32_t row);
int arc_flatten(const ArcRec* arc, ArcRec* out);

// ------------------------------------------------------------ list elements
int32_t db_Create_Profile_Tmp(uint8_t kind, uint16_t count, const ElementRef* members,
                              const double* depths3, const double* values3,
                              const double* refs6, int closed, int orient,
                              const ElementHeader* h);
int32_t db_Create_Profile(uint8_t kind, uint16_t count, const ElementRef* members,
                          const double* depths3, const double* values3, const double* refs6,
                          int closed, int orient, const ElementHeader* h);
int32_t db_Update_Profile(int32_t dst, int32_t src);
int32_t db_Profile_Insert_Element(int32_t profile, uint16_t pos, int16_t type, int32_t row);
int32_t db_Profile_Append_Element(int32_t profile, int16_t type, int32_t row);
int32_t db_Profile_Remove_Element(int32_t profile, uint16_t pos);
// The element comes first and the profile third, the reverse of the insert and append calls, and
// integer conversions let a mix-up compile. The position comes back as int32_t while insert and
// remove take uint16_t, so look at the result before narrowing it.
int db_Profile_Find_Element(int16_t type, int32_t row, int32_t profile, int32_t* pos);
int32_t db_Find_Profile(int kind, const char* name);
int db_Profile_Area(int32_t profile, double* area);
// Works from a record instead of a row, so the profile need not be stored in the table.
int db_Profile_Area_Rec(const ProfileRec* p, double* area);
int db_Profile_Depths(int32_t profile, double* d1, double* d2, double* d3);
void db_Member_End_Points(int16_t type, int32_t row, Point3d* start, Point3d* end);
int ProfileToPolyline(const ProfileRec* p, double arc_tol, double curve_tol, Point3d** out);
void plane_matrix(const Point3d* n, double* m3);

int32_t db_Create_Set_Tmp(uint8_t kind, uint16_t count, const ElementRef* members,
                          const double* values9, const ElementHeader* h);
int32_t db_Create_Set(uint8_t kind, uint16_t count, const ElementRef* members,
                      const double* values9, const ElementHeader* h);
int32_t db_Update_Set(int32_t dst, int32_t src);
int32_t db_Set_Insert_Element(int32_t set, uint16_t pos, int16_t type, int32_t row);
int32_t db_Set_Append_Element(int32_t set, int16_t type, int32_t row);
int32_t db_Set_Remove_Element(int32_t set, uint16_t pos);

// Rows come without types because one member_type covers the whole family. Elements of mixed types
// need a set or a group, whose members are type and row pairs.
int32_t db_Create_Family_Tmp(int16_t member_type, uint16_t count, const int32_t* rows,
                             const ElementHeader* h);
int32_t db_Create_Family(int16_t member_type, uint16_t count, const int32_t* rows,
                         const ElementHeader* h);
int32_t db_Family_Insert_Element(int32_t family, uint16_t pos, int16_t type, int32_t row);
int32_t db_Family_Append_Element(int32_t family, int16_t type, int32_t row);

int32_t db_Create_Group_Tmp(uint16_t count, const ElementRef* members, const ElementHeader* h);
int32_t db_Create_Group(uint16_t count, const ElementRef* members, const ElementHeader* h);
int32_t db_Group_Insert_Element(int32_t group, uint16_t pos, int16_t type, int32_t row);
int32_t db_Group_Append_Element(int32_t group, int16_t type, int32_t row);
int32_t db_Group_Remove_Element(int32_t group, uint16_t pos);
// Compare the result with DB_NOT_FOUND before passing it to db_Group_Remove_Element: 65535 is a
// legal uint16_t, so the compiler will not object to it as a position.
uint16_t db_Group_Find_Element(int32_t group, int16_t type, int32_t row);
// Keep results in a uint16_t or an int. Stored in an int16_t, 0xFFFF becomes -1, which no longer
// equals this constant once both are promoted to int.
constexpr uint16_t DB_NOT_FOUND = 0xFFFF;

int32_t db_Create_Volume_Tmp(uint8_t kind, const double* placement, const double* params,
                             const ElementHeader* h);
int32_t db_Create_Volume(uint8_t kind, const double* placement, const double* params,
                         const ElementHeader* h);
int32_t db_Update_Volume(int32_t dst, int32_t src);
void db_Free_Volume_Elems(VolumeNode* chain);
// Builds a separate chain, so source and copy can each be released with db_Free_Volume_Elems.
// Assigning the pointer instead would leave two volumes sharing nodes, and freeing one would leave
// the other dangling.
int db_Copy_Volume_Elems(const VolumeNode* chain, VolumeNode** out);
void db_volume_box(const VolumeRec* v, FloatBox* box);
int Build_Volume(VolumeRec* v);

// ------------------------------------------------------------ pending rows
int16_t db_Confirm_All_Tmp();
// The list comes without a length and index selects the entry, so the caller must know that index
// lies within it.
int32_t db_Confirm_Tmp(const ElementRef* list, int index);
void db_Rollback_All();
// A descriptor has a single mark per type, so marks do not nest: a second call for the same type
// replaces the first position. Work spanning several tables needs a mark in each. If a mark is set
// at 12 rows and three are added, going back returns the table from 15 to 12.
void db_Set_Mark(int16_t type);
void db_Back_To_Mark(int16_t type);
void db_Set_State(int16_t type, int32_t row, int state);
void db_Delete_Elem(int16_t type, int32_t row);
// Takes the same type and row as the delete, so a deleted element keeps its row number and other
// rows do not shift. Numbers change in db_Compress.
void db_Undelete_Elem(int16_t type, int32_t row);
bool db_Remove_Tmp(int16_t type, int32_t row);
// No count is passed, so the end must be marked within the list itself; an unterminated array
// would be read past its end.
int db_Delete_Tmp_List(const ElementRef* list);
// Row numbers held outside the tables go stale here, because rows are renumbered. Finish or drop
// work that keeps row numbers in local variables before calling it.
int db_Compress();
// During db_Compress: marks (type, row) kept and walks what it uses; maps
// a row of a type through the renumbering map (-1 stays -1).
void db_compress_mark(int16_t type, int32_t row);
// Usable once marking is complete, as the new numbers depend on which rows are kept. Since -1
// stays -1, optional references can be passed through without a test.
int32_t db_compress_map(int16_t type, int32_t row);

// ------------------------------------------------------------ saving progress
void progress_step(int16_t step);
// Call before the first progress_step, so that the steps are measured against the right total. A
// step is int16_t, so an advance beyond 32767 has to be split.
void progress_start(int32_t total);
// Receiver of the percentages (the progress dialog); null in batch mode.
extern void (*progress_sink)(int percent);
// Together with progress_total this gives the percentage: 100 done of 400 is 25. Multiplying by
// 100 in 32 bits overflows above 21474836, so widen or divide first in any code that computes it.
extern int32_t progress_done;
// Zero is possible for an empty model, so guard any division by it.
extern int32_t progress_total;
