#include "zarolib/polyline.h"

#include <new>

#include "zarolib/bspline.h"
#include "zarolib/valloc.h"

static const char* const POLYLINE_SOURCE = "polyline";

Polyline::Polyline(const Polyline& other) : GeoObject(other), closed(other.closed), points(nullptr)
{
    if (other.points) copy_points(other.points);
}

Polyline& Polyline::operator=(const Polyline& other)
{
    if (this == &other) return *this;
    closed = other.closed;
    if (other.points) {
        copy_points(other.points);
    } else {
        delete points;
        points = nullptr;
    }
    return *this;
}

Polyline::~Polyline() { delete points; }

// Capacity and growth step are the source's next free position plus one;
// unset positions are dropped. On failure the old list stays.
short Polyline::copy_points(const List<V_POINT>* source)
{
    uint32_t n = source->next_free();
    List<V_POINT>* fresh = zp_heap_may_allocate() ? new (std::nothrow) List<V_POINT>(n + 1)
                                                  : nullptr;
    if (!fresh) return 0;
    for (uint32_t p = 1; p < n; ++p) {
        V_POINT pt;
        if (source->get(p, pt) && !fresh->append(pt)) {
            delete fresh;
            return 0;
        }
    }
    delete points;
    points = fresh;
    return 1;
}

short Polyline::create(List<V_POINT>* source, short closed_flag)
{
    if (!source || source->next_free() <= 1) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    if (!copy_points(source)) return 0;
    closed = closed_flag ? 1 : 0;
    return 1;
}

// The curve operations below belong to the polyline's own module; until it
// is in, each answers like an operation on a polyline without points.
void Polyline::DebugOutput(char*) {}
void Polyline::bbox(V_BOUNDS*) const {}
short Polyline::coplaner(V_WORKPLANE*) const { return 0; }
short Polyline::coplaner(V_PLANE*) const { return 0; }
short Polyline::frenet_frame(double, V_FRENET_FRAME*) { return 0; }
short Polyline::get_points(List<V_POINT>*) { return 0; }
short Polyline::get_start_end_point(V_POINT*, V_POINT*) { return 0; }
void Polyline::get_virtual_parametric_point(double, V_POINT*, double*) {}
double Polyline::length(V_POINT*, V_POINT*) { return 0.0; }
short Polyline::matst_transform(V_MATRIXSTACK*, short, V_OUTPUT_FN) { return 0; }
short Polyline::mat_transform(V_MATRIX*) { return 0; }
short Polyline::plane(V_PLANE*) const { return 0; }
short Polyline::point_derivatives(double, V_POINT* const, V_VECTOR* const, V_VECTOR* const)
{
    return 0;
}
short Polyline::project_onto_plane(V_PLANE*) { return 0; }
short Polyline::project_point_onto(V_POINT*, V_POINT*, double*, double*, short*) { return 0; }
short Polyline::project_point_on(double, V_POINT*, double*) { return 0; }
void Polyline::reverse() {}
short Polyline::validate(short) { return 9; }

// The polyline as a degree-1 spline through its points (the first again at
// the end when closed).
short Polyline::convert_to_spline(Spline* spline)
{
    if (!points || !spline) {
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    const uint32_t next = points->next_free();
    VLST list;
    VLST_clear(&list);
    if (!VLST_init(&list, sizeof(V_POINT), next > 0 ? next : 1)) {
        VLST_free(&list);
        zaro_assert_failed_in_line(POLYLINE_SOURCE, __LINE__);
        return 0;
    }
    V_POINT first{};
    bool have_first = false;
    uint32_t pos = 1;
    short ok = 1;
    for (uint32_t p = 1; p < next && ok; ++p) {
        V_POINT pt;
        if (!points->get(p, pt)) continue;
        if (!have_first) {
            first = pt;
            have_first = true;
        }
        ok = VLST_put(&list, pos++, &pt);
    }
    if (ok && closed && have_first) ok = VLST_put(&list, pos++, &first);
    BS_PARAMS params{1, 0, 1, 0, 0, 0, 0};
    const short r = ok ? spline->create_spline_by_cpts(&list, &params) : 0;
    VLST_free(&list);
    return r;
}
