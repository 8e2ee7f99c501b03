// Element types of the model database and their in-memory records. Each
// table of the database is the record file numbered by its element type;
// every record of a type with headers starts with the row of its
// ElementHeader in table 30. The model file is written field by field, so
// these layouts bind only this build (records that hold pointers are the
// sizes noted under a 32-bit build).
#pragma once
#include <cstddef>
#include <cstdint>

#include "igesimport/support/vecmat.h"

// Element types (table numbers).
constexpr int16_t DB_POINT = 0;
constexpr int16_t DB_LINE = 1;
constexpr int16_t DB_SEGMENT = 2;
constexpr int16_t DB_CIRCLE = 3;
constexpr int16_t DB_ARC = 4;
constexpr int16_t DB_C_SPLINE = 5;
constexpr int16_t DB_S_SPLINE = 6;
constexpr int16_t DB_MODEL = 8;
constexpr int16_t DB_SET = 10;
constexpr int16_t DB_PROFILE = 11;
constexpr int16_t DB_VOLUME = 12;
constexpr int16_t DB_TEXT = 13;
constexpr int16_t DB_POLYLINE = 14;
constexpr int16_t DB_DIMENSION = 15;
constexpr int16_t DB_TYPE_17 = 17;
constexpr int16_t DB_FAMILY = 20;
constexpr int16_t DB_GROUP = 21;
constexpr int16_t DB_PIECE = 22;
constexpr int16_t DB_HEADER = 30;
constexpr int16_t DB_POLE_C_SPLINE = 31;
constexpr int16_t DB_POLE_S_SPLINE = 32;
constexpr int16_t DB_CONT_S_SPLINE = 33;
constexpr int16_t DB_LIM_S_SPLINE = 34;
constexpr int16_t DB_FAC_S_SPLINE = 35;
constexpr int16_t DB_POINT_POLYLINE = 36;
constexpr int16_t DB_TYPE_37 = 37;
constexpr int16_t DB_TYPE_51 = 51;
constexpr int16_t DB_TYPE_55 = 55;
constexpr int16_t DB_TYPE_64 = 64;

// Codes under which the type sections are written to the model file.
constexpr int16_t WKF_POINT = 101;
constexpr int16_t WKF_LINE = 102;
constexpr int16_t WKF_SEGMENT = 103;
constexpr int16_t WKF_CIRCLE = 104;
constexpr int16_t WKF_ARC = 105;
constexpr int16_t WKF_MODEL = 107;
constexpr int16_t WKF_TEXT = 108;
constexpr int16_t WKF_DIMENSION = 109;
constexpr int16_t WKF_POLYLINE = 110;
constexpr int16_t WKF_POINT_POLYLINE = 111;
constexpr int16_t WKF_PROFILE = 120;
constexpr int16_t WKF_C_SPLINE = 130;
constexpr int16_t WKF_S_SPLINE = 131;
constexpr int16_t WKF_POLE_C_SPLINE = 132;
constexpr int16_t WKF_POLE_S_SPLINE = 133;
constexpr int16_t WKF_CONT_S_SPLINE = 134;
constexpr int16_t WKF_LIM_S_SPLINE = 135;
constexpr int16_t WKF_HEADER = 10;
constexpr int16_t WKF_GROUP = 60;
constexpr int16_t WKF_FAMILY = 61;
constexpr int16_t WKF_PIECE = 62;
constexpr int16_t WKF_SET = 80;

// Reference to one element.
struct ElementRef {
    int16_t type;
    int32_t row;
};
static_assert(sizeof(ElementRef) == 8 && offsetof(ElementRef, row) == 4, "ElementRef");

// Attribute record of an element (table 30).
constexpr int DB_NAME_SIZE = 12;   // 11 characters and the terminator
constexpr int DB_LAYER_SLOTS = 16;
struct ElementHeader {
    char name[DB_NAME_SIZE];
    int16_t group_mark;
    uint32_t flags;
    int16_t layers[DB_LAYER_SLOTS];
    uint16_t reserved_word;
    int32_t reserved_long;
    uint8_t colour;
    uint8_t attribute;
    int32_t model;
    uint8_t spare[4];
};
static_assert(sizeof(ElementHeader) == 72, "ElementHeader record size");
static_assert(offsetof(ElementHeader, group_mark) == 12 && offsetof(ElementHeader, flags) == 16 &&
                  offsetof(ElementHeader, layers) == 20 &&
                  offsetof(ElementHeader, reserved_word) == 52 &&
                  offsetof(ElementHeader, reserved_long) == 56 &&
                  offsetof(ElementHeader, colour) == 60 && offsetof(ElementHeader, model) == 64,
              "ElementHeader offsets");

struct PointRec {
    int32_t header;
    alignas(8) double x, y, z;
};
static_assert(sizeof(PointRec) == 32, "Point record");

struct LineRec {
    int32_t header;
    alignas(8) double px, py, pz;
    double dx, dy, dz;
    double k;   // planar constant, the largest double when dz is not 0
};
static_assert(sizeof(LineRec) == 64, "Line record");

struct SegmentRec {
    int32_t header;
    alignas(8) double sx, sy, sz;
    double ex, ey, ez;
    double length;
    int16_t attribute;
};
static_assert(sizeof(SegmentRec) == 72, "Segment record");

struct CircleRec {
    int32_t header;
    alignas(8) double cx, cy, cz;
    double radius;
    double nx, ny, nz;
};
static_assert(sizeof(CircleRec) == 64, "Circle record");

struct ArcRec {
    int32_t header;
    alignas(8) double cx, cy, cz;
    double radius;
    double orient[9];
    double start, end;
    double sx, sy, sz;
    double ex, ey, ez;
    float mid[3];
    uint8_t rotated;
    uint8_t attribute;
};
static_assert(sizeof(ArcRec) == 192 && offsetof(ArcRec, mid) == 176, "Arc record");

struct CSplineRec {
    int32_t header;
    uint8_t kind;
    int16_t pole_count;
    int32_t first_pole;
    int32_t point_row;
    FloatBox box;
};
static_assert(sizeof(CSplineRec) == 40 && offsetof(CSplineRec, box) == 16, "C_Spline record");

struct SSplineRec {
    int32_t header;
    uint8_t kind;
    uint8_t flag;
    int16_t nu;
    int16_t nv;
    int32_t first_pole;
    int16_t contour_count;
    int32_t first_contour;
    int32_t facet_row;
    FloatBox box;
};
static_assert(sizeof(SSplineRec) == 52 && offsetof(SSplineRec, box) == 28, "S_Spline record");

struct ModelRec {
    int32_t header;
    alignas(8) double local[16];
    double global[16];
    double inverse[16];
};
static_assert(sizeof(ModelRec) == 392, "Model record");

struct SetRec {
    int32_t header;
    uint8_t kind;
    uint16_t count;
    ElementRef* members;
    alignas(8) double values[9];
    int16_t removals;
    FloatBox box;
};

struct ProfileRec {
    int32_t header;
    uint8_t kind;
    uint16_t count;
    ElementRef* members;
    alignas(8) double depth[3];
    double values[3];
    double dir[3];
    double refs[6];   // the third and fifth hold rows for some kinds
    double area;
    uint32_t flags;
    FloatBox box;
};
// Profile flag bits.
constexpr uint32_t PRF_CLOSED = 1u;
constexpr uint32_t PRF_ORIENT_ASKED = 2u;
constexpr uint32_t PRF_CCW = 4u;
constexpr uint32_t PRF_ORIENT_MATCH = 8u;

struct TextRec {
    int32_t header;
    char* text;
    float origin[3];
    float dir[3];
    float up[3];
    int16_t plane_code;
    int16_t size_kind;   // 0 height, 1 two sizes
    union {
        float height;
        int16_t sizes[2];
    };
    int32_t tail;
};

struct PolylineRec {
    int32_t header;
    uint8_t flag;
    int16_t count;
    int32_t first_point;
    FloatBox box;
};
static_assert(sizeof(PolylineRec) == 36, "Polyline record");

struct DimensionRec {
    int32_t header;
    uint8_t kind;
    uint8_t flag;
    alignas(8) double point[3];
    double values8[8];
    double values2[2];
    float floats[3];
    uint8_t value8;
    uint16_t count;
    ElementRef* members;
    FloatBox box;
};

struct FamilyRec {
    int32_t header;
    int16_t member_type;
    uint16_t count;
    int32_t* rows;
    FloatBox box;
};

struct GroupRec {
    int32_t header;
    uint16_t count;
    ElementRef* members;
    FloatBox box;
};

struct PieceRec {
    int32_t header;
    int16_t kind;
    alignas(8) double value;
    uint16_t count;
    int32_t* rows;
    FloatBox box;
};

struct ContRec {
    uint8_t flag;
    int16_t count;
    int32_t first_point;
};
static_assert(sizeof(ContRec) == 8, "Cont_S_Spline record");

struct LimRec {
    double u, v;
};
static_assert(sizeof(LimRec) == 16, "Lim_S_Spline record");

// Facet data of a surface (its table is never opened by the program).
struct FacetRec {
    int16_t n, m;
    float* points;         // n x m points of six floats
    uint8_t* flags;        // n x m bytes or null
    int16_t triangle_count;
    float* triangles;      // three points of six floats each, or null
};
constexpr int FACET_POINT_FLOATS = 6;
constexpr int FACET_TRIANGLE_BYTES = 72;

// Volume (type 12, never opened by the program).
struct VolumeNode {
    int16_t field;
    int16_t count;
    Point3d* points;
    Point3d extrusion;
    VolumeNode* next;
};
constexpr int VOLUME_PARAMS = 20;
struct VolumeRec {
    int32_t header;
    uint8_t kind;
    alignas(8) double params[VOLUME_PARAMS];
    double placement[16];
    VolumeNode* nodes;
    FloatBox box;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SetRec) == 120 && offsetof(SetRec, values) == 16, "Set record");
static_assert(sizeof(ProfileRec) == 176 && offsetof(ProfileRec, box) == 148, "Profile record");
static_assert(sizeof(TextRec) == 56 && offsetof(TextRec, plane_code) == 44, "Text record");
static_assert(sizeof(DimensionRec) == 160 && offsetof(DimensionRec, members) == 128,
              "Dimension record");
static_assert(sizeof(FamilyRec) == 36, "Family record");
static_assert(sizeof(GroupRec) == 36, "Group record");
static_assert(sizeof(PieceRec) == 48 && offsetof(PieceRec, box) == 24, "Piece record");
#endif
