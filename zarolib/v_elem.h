// V_ELEMENT: the tagged geometric element handed across the host interface.
// 296 bytes on the 32-bit host; its field order is part of that interface.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zarolib/bspline.h"
#include "zarolib/geoobject.h"
#include "zarolib/polyline.h"
#include "zarolib/vectors.h"

// Type codes.
constexpr short V_ELEM_NONE = 0;
constexpr short V_ELEM_POINT = 1;
constexpr short V_ELEM_SEGM = 2;
constexpr short V_ELEM_LINE = 3;
constexpr short V_ELEM_CIRCLE = 4;
constexpr short V_ELEM_ARC = 5;
constexpr short V_ELEM_ELLIPSE = 6;
constexpr short V_ELEM_ELLIPTICALARC = 7;
constexpr short V_ELEM_TEXT = 14;
constexpr short V_ELEM_SPLINE = 19;
constexpr short V_ELEM_POLYLINE = 20;
constexpr short V_ELEM_USERDEF = 21;

// Bytes of the simple kinds' value.
constexpr size_t V_ELEM_VALUE_SIZE = 176;

class V_ELEMENT {
public:
    short type;           // 0
    Spline spline;        // 4: type 19
    Polyline polyline;    // 100: type 20
    UserDefID userdef;    // 112: type 21
    union {               // 120: the simple kinds, by the type code
        V_POINT point;
        V_SEGM segm;
        V_LINE line;
        V_CIRCLE circle;
        V_ARC arc;
        V_ELLIPSE ellipse;
        V_ELLIPTICALARC ellarc;
        V_TEXT text;
        unsigned char value[V_ELEM_VALUE_SIZE];
    };

    // Type 0; the value bytes are not initialised.
    V_ELEMENT();
    // Copies the type, the value bytes and, for type 19 or 20, the curve
    // (deeply); the UserDefID stays empty, also for type 21.
    V_ELEMENT(const V_ELEMENT& other);
    // As the copy; the curve of the other kind and the UserDefID stay.
    V_ELEMENT& operator=(const V_ELEMENT& other);
    ~V_ELEMENT() = default;  // UserDefID, polyline, spline: reverse member order

    void DebugOutput(char* title);
};

#if UINTPTR_MAX == 0xFFFFFFFFu
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(V_ELEMENT) == 296, "V_ELEMENT is 296 bytes on the host");
static_assert(offsetof(V_ELEMENT, spline) == 4, "");
static_assert(offsetof(V_ELEMENT, polyline) == 100, "");
static_assert(offsetof(V_ELEMENT, userdef) == 112, "");
static_assert(offsetof(V_ELEMENT, point) == 120, "");
static_assert(offsetof(V_ELEMENT, text) == 120, "");
static_assert(sizeof(V_TEXT) == V_ELEM_VALUE_SIZE, "the text fills the value");
#pragma GCC diagnostic pop
#endif
