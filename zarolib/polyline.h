// Polyline: a GeoObject over an ordered list of points, open or closed.
// It travels inside V_ELEMENT (type 20), so its 12-byte layout is part of
// the host interface.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zarolib/List.h"
#include "zarolib/VLIST.h"
#include "zarolib/geoobject.h"
#include "zarolib/vectors.h"

class V_ELEMENT;
class Spline;

class Polyline : public GeoObject {
public:
    short closed;            // 4: 1 closed, 0 open
    List<V_POINT>* points;   // 8: owned; none when the polyline is empty

    Polyline() : closed(0), points(nullptr) {}
    // A list of its own holding the source's set points in order.
    Polyline(const Polyline& other);
    Polyline& operator=(const Polyline& other);
    ~Polyline();

    // Replaces the points by the set points of source; 0 when source has no
    // position.
    short create(List<V_POINT>* source, short closed_flag);
    // Number of points (the list's next free position minus one).
    uint32_t count() const { return points ? points->next_free() - 1 : 0; }

    void DebugOutput(char* title) override;
    void bbox(V_BOUNDS* box) const override;
    short coplaner(V_WORKPLANE* workplane) const override;
    short coplaner(V_PLANE* plane) const override;
    short frenet_frame(double t, V_FRENET_FRAME* frame) override;
    short get_points(List<V_POINT>* target) override;
    short get_start_end_point(V_POINT* start, V_POINT* end) override;
    void get_virtual_parametric_point(double t, V_POINT* point, double* own) override;
    double length(V_POINT* from, V_POINT* to) override;
    short matst_transform(V_MATRIXSTACK* stack, short mode, V_OUTPUT_FN callback) override;
    short mat_transform(V_MATRIX* matrix) override;
    short plane(V_PLANE* plane) const override;
    short point_derivatives(double t, V_POINT* const point, V_VECTOR* const d1,
                            V_VECTOR* const d2) override;
    short project_onto_plane(V_PLANE* plane) override;
    short project_point_onto(V_POINT* point, V_POINT* foot, double* distance,
                             double* parameter, short* unused) override;
    short project_point_on(double distance, V_POINT* point, double* parameter) override;
    void reverse() override;
    short validate(short mode) override;

    short compact();
    short list_of_elements(List<V_ELEMENT>* elements);
    short intersect(V_CIRCLE* circle, VLST* out, V_BOUNDS* bounds);
    short intersect(V_LINE* line, VLST* out, V_BOUNDS* bounds);
    short intersect(Spline* spline, VLST* out, V_BOUNDS* bounds);
    short intersect(Polyline* other, VLST* out, V_BOUNDS* bounds);
    short convert_to_spline(Spline* spline);
    short split(double t, Polyline* first, Polyline* second);
    short identical(Polyline* other);

protected:
    void Lintersect_in_interval(V_LINE* line, VLST* out);
    void Cintersect_in_interval(V_CIRCLE* circle, V_BOUNDS* box, VLST* out);

    // Replaces the list by a fresh one holding the set points of source.
    short copy_points(const List<V_POINT>* source);
};

void Pintersect_in_interval(Polyline* a, Polyline* b, VLST* out);

#if UINTPTR_MAX == 0xFFFFFFFFu
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(Polyline) == 12, "Polyline is 12 bytes on the host");
static_assert(offsetof(Polyline, closed) == 4, "");
static_assert(offsetof(Polyline, points) == 8, "");
#pragma GCC diagnostic pop
#endif
