// IGES entity records and the small lists hung on them. One import builds one
// list of IgesEntity records in directory order and releases it before the
// model file is written. Every block comes from the checked allocator; a
// failed allocation here ends the program with fatal message 9.
#pragma once
#include <cstdint>

// Pseudo entity types written by the conversion itself; a file never has them.
constexpr int32_t IGS_PSEUDO_FIRST = 200000;   // types above this are pseudo
constexpr int32_t IGS_BSPLINE_PIECE = 200001;
constexpr int32_t IGS_BSPLINE_SPLIT = 200002;
constexpr int32_t IGS_SURFACE_PIECE = 200003;
constexpr int32_t IGS_SURFACE_SPLIT = 200004;
constexpr int32_t IGS_POINTS_PIECE = 200005;
constexpr int32_t IGS_POINTS_SPLIT = 200006;
constexpr int32_t IGS_POINTS_CURVE = 200007;
constexpr int32_t IGS_PSEUDO_200008 = 200008;
constexpr int32_t IGS_DOUBLE_LIST_SLOT = 200013;   // parameter slot holds a DblNode list
constexpr int32_t IGS_DONE_POLYLINE = 200014;

// Element row markers of IgesEntity::element_row.
constexpr int32_t IGS_ROW_NOTHING_MADE = -1;
constexpr int32_t IGS_ROW_PLANE_BUSY = 99999;

// What a damaged file left out of an entity. Such an entity keeps no
// parameters, so nothing pads, converts or transforms with what is left.
constexpr uint32_t IGS_DAMAGE_NO_PARAMS = 1u;     // no parameter record at all
constexpr uint32_t IGS_DAMAGE_CUT_PARAMS = 2u;    // parameter data ends before its ';'
constexpr uint32_t IGS_DAMAGE_DIRECTORY = 4u;     // file ends inside its directory entry
constexpr uint32_t IGS_DAMAGE_MATRIX = 8u;        // its 124 matrix is damaged or missing
constexpr uint32_t IGS_DAMAGE_BAD_COUNT = 16u;    // a count in its data is impossible

// Fatal message for every failed allocation of the entity list.
constexpr int IGS_FATAL_NO_MEMORY = 9;

// ParamList: doubles, element 0 the number of values n, elements 1..n the
// values. Null is the empty list. Hollerith strings take no slot.
//
// Counted int list: 32-bit integers, element 0 the count; null is empty.

struct IgesEntity {
    int32_t element_row;      // model row made from this entity (0 after reading)
    void* reserved;           // owned, always null here
    int32_t line_weight;      // DE field 12
    int32_t structure;        // DE field 3
    int32_t line_font;        // DE field 4
    int32_t type;             // DE field 1, or a pseudo type
    int32_t level;            // DE field 5; negative: -(DE of a 406 form 1)
    int32_t status;           // DE field 9, eight digits read as an integer
    int32_t param_line_count; // DE field 14
    int32_t colour;           // DE field 13
    int32_t view;             // DE field 6
    int32_t form;             // DE field 15
    int32_t* level_list;      // owned counted int list, or null
    int32_t param_pointer;    // DE field 2
    int32_t seq;              // sequence number of the first DE record
    int32_t matrix;           // DE field 7: DE of a 124, 0 none
    double* params;           // owned ParamList (a DblNode list for type 200013)
    double* second;           // owned ParamList attached during conversion
    char* label;              // owned, trailing blanks cut; null when empty
    int32_t first_text;       // index of the entity's first string in the text table
    int32_t text_count;       // its strings there, from first_text on
    uint32_t damage;          // IGS_DAMAGE_* bits: what the file lacked; 0 when whole
    IgesEntity* next;
};

struct DblNode {
    double value;
    DblNode* next;
};

struct PtNode {
    double x, y, z;
    PtNode* next;
};

// New zeroed entity linked at the end of the list (walking from the head).
IgesEntity* igs_entity_new(IgesEntity** head);
// As igs_entity_new, but appended after *tail (kept up to date) in O(1);
// the reader uses it so that a long list is not walked once per entity.
IgesEntity* igs_entity_append(IgesEntity** head, IgesEntity** tail);
// Links an existing entity at the end; a null entity is ignored.
void igs_entity_link(IgesEntity* entity, IgesEntity** head);
// Releases the whole list (shared slots of pieces once) and sets *head null.
void igs_free_entities(IgesEntity** head);

// Appends one value; an empty list is created as (1, value).
void param_list_add(double value, double** list);
// Appends every value of other (which is kept) to *list, which must exist.
void param_list_concat(double** list, const double* other);
// New ParamList holding count values copied from values.
double* param_list_make(const double* values, int32_t count);
void param_list_free(double** list);

// Checked access. Number of values of a list (0 for null or a damaged count).
int32_t param_count(const double* list);
// Value i (1-based); false and 0.0 when i lies outside the list.
bool param_get(const double* list, int32_t i, double* out);
// Value i, or 0.0 outside the list.
double param_value(const double* list, int32_t i);
// Value i as a count: finite, not negative, at most max, truncated. False
// when outside the list or not such a number.
bool param_count_at(const double* list, int32_t i, int32_t max, int32_t* out);
// A member count n at value count_index whose n members of stride values
// start at value first: true (n out) when every member lies inside the list.
bool param_member_count(const double* list, int32_t count_index, int32_t first,
                        int32_t stride, int32_t* n_out);

void int_list_add(int32_t value, int32_t** list);
bool int_list_contains(int32_t value, const int32_t* list);
void int_list_free(int32_t** list);

void dbl_list_append(DblNode** head, double value);
void dbl_list_free(DblNode** head);

void pt_list_append(PtNode** head, double x, double y, double z);
void pt_list_free(PtNode** head);
PtNode* pt_list_last(PtNode* list);
