// Element model: GeoObject (abstract curve), UserDefElement (a host element
// kind over one packed byte buffer) and UserDefID (identifier + class object).
// The classes are exported with their virtual tables; the slot order below
// is part of the host interface, so new virtuals only ever go at the end.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zarolib/vectors.h"

template <class T>
class List;
struct V_MATRIXSTACK;
struct V_SUNION;

// The matrix-stack output callback: one piece and its status.
typedef void (*V_OUTPUT_FN)(V_SUNION*, short);

class GeoObject {
public:
    GeoObject() = default;
    GeoObject(const GeoObject&) = default;
    GeoObject& operator=(const GeoObject&) = default;

    virtual void DebugOutput(char* title) = 0;                                 // 0
    virtual void bbox(V_BOUNDS* box) const = 0;                                // 1
    virtual short coplaner(V_WORKPLANE* workplane) const = 0;                  // 2
    virtual short coplaner(V_PLANE* plane) const = 0;                          // 3
    virtual short frenet_frame(double t, V_FRENET_FRAME* frame) = 0;           // 4
    virtual short get_points(List<V_POINT>* points) = 0;                       // 5
    virtual short get_start_end_point(V_POINT* start, V_POINT* end) = 0;       // 6
    virtual void get_virtual_parametric_point(double t, V_POINT* point,
                                              double* own) = 0;                // 7
    virtual double length(V_POINT* from, V_POINT* to) = 0;                     // 8
    virtual short matst_transform(V_MATRIXSTACK* stack, short mode,
                                  V_OUTPUT_FN callback) = 0;                   // 9
    virtual short mat_transform(V_MATRIX* matrix) = 0;                         // 10
    virtual short plane(V_PLANE* plane) const = 0;                             // 11
    virtual short point_derivatives(double t, V_POINT* const point, V_VECTOR* const d1,
                                    V_VECTOR* const d2) = 0;                   // 12
    virtual short project_onto_plane(V_PLANE* plane) = 0;                      // 13
    virtual short project_onto_workplane(V_WORKPLANE* workplane);              // 14
    virtual short project_point_onto(V_POINT* point, V_POINT* foot, double* distance,
                                     double* parameter, short* spans) = 0;     // 15
    virtual short project_point_on(double value, V_POINT* point,
                                   double* parameter) = 0;                     // 16
    virtual void reverse() = 0;                                                // 17
    virtual short validate(short mode) = 0;                                    // 18
    virtual void SaveToStruct(void* target);                                   // 19

protected:
    // No virtual destructor in the family's base: curves are destroyed as
    // what they are, never through a GeoObject pointer.
    ~GeoObject() = default;
};

// Letters of the buffer format string and their widths in bytes.
constexpr short USERDEF_POINT_SIZE = 24;   // P, p, V, v
constexpr short USERDEF_BYTE_SIZE = 1;     // a, b
constexpr short USERDEF_SHORT_SIZE = 2;    // c, i
constexpr short USERDEF_LONG_SIZE = 4;     // k, l
constexpr short USERDEF_DOUBLE_SIZE = 8;   // d
constexpr short USERDEF_RECORD_SIZE = 28;  // t
// Letter s: a counted 16-bit string in a field of fixed width, a 16-bit
// count followed by USERDEF_STRING_MAX characters (the unused ones zero).
// Longer strings are cut; the unpacking target holds USERDEF_STRING_MAX + 1
// characters and receives a terminated string.
constexpr short USERDEF_STRING_MAX = 127;
constexpr short USERDEF_STRING_SIZE = 2 + 2 * USERDEF_STRING_MAX;
// Allocator source of the element buffers.
constexpr const char* USERDEF_SOURCE = "user_ele";

// The record of letter t, copied byte for byte.
struct USERDEF_RECORD {
    unsigned char bytes[USERDEF_RECORD_SIZE];
};
static_assert(sizeof(USERDEF_RECORD) == 28, "letter t is 28 bytes");

class UserDefElement : public GeoObject {
public:
    UserDefElement() : buffer(nullptr) {}
    // Copies share the buffer; only ResetBuffer releases it.
    UserDefElement(const UserDefElement& other) : GeoObject(other), buffer(other.buffer) {}
    UserDefElement& operator=(const UserDefElement& other)
    {
        buffer = other.buffer;
        return *this;
    }

    void DebugOutput(char* title) override;
    void bbox(V_BOUNDS* box) const override;
    short coplaner(V_WORKPLANE* workplane) const override;
    short coplaner(V_PLANE* plane) const override;
    short frenet_frame(double t, V_FRENET_FRAME* frame) override;
    short get_points(List<V_POINT>* points) override;
    short get_start_end_point(V_POINT* start, V_POINT* end) override;
    void get_virtual_parametric_point(double t, V_POINT* point, double* own) override;
    double length(V_POINT* from, V_POINT* to) override;
    short matst_transform(V_MATRIXSTACK* stack, short mode, V_OUTPUT_FN callback) override;
    short mat_transform(V_MATRIX* matrix) override;
    short plane(V_PLANE* plane) const override;
    short point_derivatives(double t, V_POINT* const point, V_VECTOR* const d1,
                            V_VECTOR* const d2) override;
    short project_onto_plane(V_PLANE* plane) override;
    short project_onto_workplane(V_WORKPLANE* workplane) override;
    short project_point_onto(V_POINT* point, V_POINT* foot, double* distance,
                             double* parameter, short* spans) override;
    short project_point_on(double value, V_POINT* point, double* parameter) override;
    void reverse() override;
    short validate(short mode) override;
    void SaveToStruct(void* target) override;

    virtual UserDefElement* Clone();                  // 20: none when memory runs out
    virtual void Reset();                             // 21
    virtual void CopyToBuffer();                      // 22
    virtual int32_t IsSupported(uint32_t feature);    // 23
    // After the host's slots, so that they keep their places: a UserDefID
    // destroys a host class object through it.
    virtual ~UserDefElement() = default;

    void* GetBuffer() const { return buffer; }
    void SetBuffer(void* b) { buffer = b; }
    void ResetBuffer();
    // Packs the further arguments (by value), one per letter, without gaps.
    void SaveToBuffer(const char* format, ...);
    // Unpacks into the further arguments (pointers), one per letter.
    void LoadFromBuffer(const char* format, ...);

protected:
    void* buffer;
};

// Bytes described by a format string; -1 for a letter outside the table or
// a format beyond 32767 bytes.
short GetFormatSize(const char* format);

// The identifier of a user-defined element and the class object it owns.
class UserDefID {
public:
    UserDefID() : id(0), classptr(nullptr) {}
    // Copies get a clone of their own, so every UserDefID destroys only its
    // own class object.
    UserDefID(const UserDefID& other);
    UserDefID& operator=(const UserDefID& other);
    ~UserDefID();

    uint32_t GetID() const { return id; }
    void SetID(uint32_t value) { id = value; }
    UserDefElement* GetClassPtr() const { return classptr; }
    // id, and a clone of e (of e's own class) sharing e's buffer; without e,
    // or when the clone cannot be had, no class object.
    void Set(uint32_t value, UserDefElement* e);

private:
    void release();

    uint32_t id;                // 0
    UserDefElement* classptr;   // 4
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(GeoObject) == 4, "GeoObject is its table pointer");
static_assert(sizeof(UserDefElement) == 8, "UserDefElement is 8 bytes");
static_assert(sizeof(UserDefID) == 8, "UserDefID is 8 bytes");
#endif
