// An element list kept by the test and handed out through the element-list
// callback, which records how it was called (flags, user values, walks).
#pragma once
#include <vector>

#include "geo_fixture.h"
#include "geo_lib/GEO_BITS.h"

namespace geotest {

// Lets a test script what an element-list walk delivers and check how the walk was driven. A test
// fills g_list with elements from the builders below, then passes list_fn to the operation under
// test, which pulls one element per call. The callback takes no pointer to the list, so the state
// is one global, and ListTest empties it around each test. Assigning a fresh ListState in mid-test
// also discards the misuse flags gathered so far.
struct ListState {
    std::vector<V_ELEMENT> elements;
    std::vector<short> results;  // per element: what the callback answers (default 1)
    int walks = 0;               // calls with flag 0
    int calls = 0;
    bool bad_user = false;       // a call with a user value other than 0
    bool bad_flag = false;       // a flag other than 0 or 1, or a later call before a first
};
inline ListState g_list;

// The position lives in the caller's cursor, which flag 0 rewinds. Reaching the end leaves the
// cursor alone, so further calls keep answering GEO_ELLIST_END. A list of one skipped element
// takes two calls: the skip, then the end.
inline short list_fn(V_ELEMENT* out, uint32_t* cursor, short first, int32_t user)
{
    ListState& s = g_list;
    ++s.calls;
    if (user != 0) s.bad_user = true;
    if (first == 0) {
        ++s.walks;
        *cursor = 0;
    } else if (first != 1 || s.walks == 0) {
        s.bad_flag = true;
    }
    if (*cursor >= s.elements.size()) return GEO_ELLIST_END;
    const uint32_t i = (*cursor)++;
    const short r = i < s.results.size() ? s.results[i] : 1;
    // A skipped element leaves *out untouched, though the cursor has already moved past it.
    if (r != GEO_ELLIST_SKIP) *out = s.elements[i];
    return r;
}

inline V_ELEMENT segm(V_POINT a, V_POINT b)
{
    V_ELEMENT e;
    e.type = V_ELEM_SEGM;
    e.segm = V_SEGM{a, b};
    return e;
}
inline V_ELEMENT lin(V_POINT p, V_VECTOR d)
{
    V_ELEMENT e;
    e.type = V_ELEM_LINE;
    e.line = line(p, d);
    return e;
}
inline V_ELEMENT circ(V_POINT c, double r, V_VECTOR n = V(0, 0, 1))
{
    V_ELEMENT e;
    e.type = V_ELEM_CIRCLE;
    e.circle = V_CIRCLE{c, r, n};
    return e;
}
// The arc runs counter-clockwise about n from s to t: (1, 0) to (0, 1) about the origin is the
// quarter through (0.707, 0.707). Nothing checks that s and t lie at distance r.
inline V_ELEMENT arc(V_POINT c, double r, V_POINT s, V_POINT t, V_VECTOR n = V(0, 0, 1))
{
    V_ELEMENT e;
    e.type = V_ELEM_ARC;
    e.arc = V_ARC{c, r, n, s, t};
    return e;
}
inline V_ELEMENT ellipse(V_POINT c, V_VECTOR major, double a, double b)
{
    V_ELEMENT e;
    e.type = V_ELEM_ELLIPSE;
    const double m = norm3(major.x, major.y, major.z);
    e.ellipse.center = c;
    e.ellipse.major_axis = V(major.x / m, major.y / m, major.z / m);
    // The major axis turned by 90 degrees: (1, 1) gives (0.707, 0.707) and (-0.707, 0.707). This
    // needs a non-zero major with z = 0.
    e.ellipse.minor_axis = V(-major.y / m, major.x / m, 0);  // in the XY plane, normal +Z
    e.ellipse.major_radius = a;
    e.ellipse.minor_radius = b;
    return e;
}
inline V_ELEMENT ellarc(V_POINT c, V_VECTOR major, double a, double b, V_POINT s, V_POINT t)
{
    V_ELEMENT e = ellipse(c, major, a, b);
    V_ELLIPSE el = e.ellipse;
    e.type = V_ELEM_ELLIPTICALARC;
    e.ellarc.center = el.center;
    e.ellarc.major_axis = el.major_axis;
    e.ellarc.minor_axis = el.minor_axis;
    e.ellarc.major_radius = a;
    e.ellarc.minor_radius = b;
    e.ellarc.start = s;
    e.ellarc.end = t;
    return e;
}
inline V_ELEMENT point_el(V_POINT p)
{
    V_ELEMENT e;
    e.type = V_ELEM_POINT;
    e.point = p;
    return e;
}

inline V_ELEMENT poly_el(const std::vector<V_POINT>& pts, bool closed)
{
    V_ELEMENT e;
    e.type = V_ELEM_POLYLINE;
    List<V_POINT> l;
    for (const V_POINT& p : pts) l.append(p);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(e.polyline.create(&l, closed ? 1 : 0));
    return e;
}
inline V_ELEMENT spline_segm(V_POINT a, V_POINT b)
{
    V_ELEMENT e;
    e.type = V_ELEM_SPLINE;
    V_SEGM s{a, b};
    EXPECT_TRUE(segm_to_spline(&s, &e.spline));
    return e;
}
inline V_ELEMENT spline_circle(V_POINT c, double r)
{
    V_ELEMENT e;
    e.type = V_ELEM_SPLINE;
    V_CIRCLE k{c, r, V(0, 0, 1)};
    EXPECT_TRUE(circle_to_spline(&k, &e.spline));
    return e;
}
inline V_ELEMENT spline_arc(V_POINT c, double r, V_POINT s, V_POINT t)
{
    V_ELEMENT e;
    e.type = V_ELEM_SPLINE;
    V_ARC a{c, r, V(0, 0, 1), s, t};
    EXPECT_TRUE(arc_to_spline(&a, &e.spline));
    return e;
}

// The square of four segments from (-h, -h) to (h, h) about (cx, cy).
inline std::vector<V_ELEMENT> square(double h, double cx = 0, double cy = 0)
{
    // Corners run counter-clockwise, and neighbouring segments share identical end points, so the
    // loop closes without gaps.
    const V_POINT a = P(cx - h, cy - h), b = P(cx + h, cy - h), c = P(cx + h, cy + h), d = P(cx - h, cy + h);
    return {segm(a, b), segm(b, c), segm(c, d), segm(d, a)};
}

class ListTest : public GeoTest {
protected:
    void SetUp() override
    {
        GeoTest::SetUp();
        g_list = ListState{};
    }
    void TearDown() override
    {
        // Checked before the reset below, which would clear both flags.
        EXPECT_FALSE(g_list.bad_user);
        EXPECT_FALSE(g_list.bad_flag);
        g_list = ListState{};
        GeoTest::TearDown();
    }
};

}  // namespace geotest
