// Superimposition of elements, validation of elements, tessellation-limit
// tests, duplicate removal and small angle and work-plane helpers.
#include "zarolib/GEOMETRY_check.h"

#include <cmath>
#include <initializer_list>
#include <vector>

#include "zarolib/GEOMETRY.h"
#include "zarolib/bspline.h"
#include "zarolib/numeric.h"
#include "zarolib/v_elem.h"

namespace {

// Compares and validates elements by switching on the type tag and handing the matching member to
// a helper for that shape. The helpers rest on a few shared measures: orientation codes,
// coincident points and snapped distances, all governed by the global zarotoll, so changing a
// tolerance can change any of these verdicts. Validation passes its mode down to validate_V: mode
// 0 reports, mode 1 repairs what it can, and repairs are written into the caller's element. The
// list functions number elements from 1 and treat next_free as one past the last.
constexpr double NOT_FOUND = 1e255;

V_VECTOR unit_xy(double angle)
{
    V_VECTOR v{std::cos(angle), std::sin(angle), 0.0};
    normalise(&v);
    return v;
}

// The status of nvector_PP is dropped here, so the two points must be distinct; the callers pass
// an arc's centre and a point on the arc.
V_VECTOR direction(const V_POINT& from, const V_POINT& to)
{
    V_VECTOR v;
    nvector_PP(&from, &to, &v);
    return v;
}

// The second element of a line/segment comparison: its direction and a
// reference point; false for a segment too short to have a direction.
bool line_like(const V_ELEMENT* e, V_VECTOR* dir, V_POINT* ref)
{
    // Whatever is not a line is read as a segment, so callers must have filtered the type with
    // is_line_like first.
    if (e->type == V_ELEM_LINE) {
        *dir = e->line.dir;
        *ref = e->line.point;
        return true;
    }
    *ref = e->segm.start;
    return nvector_PP(&e->segm.start, &e->segm.end, dir) == 0;
}

bool is_line_like(short type)
{
    return type == V_ELEM_LINE || type == V_ELEM_SEGM;
}

bool is_round(short type)
{
    return type == V_ELEM_CIRCLE || type == V_ELEM_ARC;
}

bool not_parallel(const V_VECTOR* a, const V_VECTOR* b)
{
    // Codes 1 and -1, same and opposite direction, both pass as parallel, because the carrier of a
    // line has no sense.
    const short o = vector_orientation(a, b);
    return o == 2 || o == 3;
}

short superimposed_line(V_ELEMENT* first, V_ELEMENT* second)
{
    V_VECTOR d2;
    V_POINT ref;
    if (!line_like(second, &d2, &ref)) return SUPERIMPOSED_NONE;
    if (not_parallel(&first->line.dir, &d2)) return SUPERIMPOSED_NONE;
    // With the directions already parallel, one point of the second element on the line puts all
    // of it there. Two equal lines therefore also give SECOND_IN_FIRST.
    return dist_PL(&ref, &first->line) == 0.0 ? SUPERIMPOSED_SECOND_IN_FIRST : SUPERIMPOSED_NONE;
}

short superimposed_segment(V_ELEMENT* first, V_ELEMENT* second)
{
    const V_SEGM& s1 = first->segm;
    V_LINE carrier;
    carrier.point = s1.start;
    if (nvector_PP(&s1.start, &s1.end, &carrier.dir) != 0) return SUPERIMPOSED_NONE;
    V_VECTOR d2;
    V_POINT ref;
    if (!line_like(second, &d2, &ref)) return SUPERIMPOSED_NONE;
    if (not_parallel(&carrier.dir, &d2)) return SUPERIMPOSED_NONE;
    if (dist_PL(&ref, &carrier) != 0.0) return SUPERIMPOSED_NONE;
    if (second->type == V_ELEM_LINE) return SUPERIMPOSED_FIRST_IN_SECOND;
    const V_SEGM& s2 = second->segm;
    // Equal ends must be recognised before the containment tests, which have no code for identical
    // segments.
    if (coincident_points(&s2.start, &s1.start) && coincident_points(&s2.end, &s1.end))
        return SUPERIMPOSED_SAME;
    if (coincident_points(&s2.start, &s1.end) && coincident_points(&s2.end, &s1.start))
        return SUPERIMPOSED_SAME_REVERSED;
    // With the first segment from 0 to 10 on an axis, one from 2 to 5 has both ends inside and is
    // contained, while 5 to 15 has one inside and is partly shared. For -5 to 15 neither end is
    // inside, so the question is asked the other way round below.
    const short a = point_in_segment_extents(&s1, &s2.start);
    const short b = point_in_segment_extents(&s1, &s2.end);
    if (a && b) return SUPERIMPOSED_SECOND_IN_FIRST;
    if (a || b) return SUPERIMPOSED_PARTLY;
    if (point_in_segment_extents(&s2, &s1.start) && point_in_segment_extents(&s2, &s1.end))
        return SUPERIMPOSED_FIRST_IN_SECOND;
    return SUPERIMPOSED_NONE;
}

short superimposed_circle(V_ELEMENT* first, V_ELEMENT* second)
{
    V_CIRCLE c2;
    // An arc is compared through its full circle: if the circles agree, the arc must lie in the
    // first one, whatever its ends.
    if (second->type == V_ELEM_ARC)
        convert_A_C(&second->arc, &c2);
    else
        c2 = second->circle;
    const V_CIRCLE& c1 = first->circle;
    if (!coplaner_CC(&c1, &c2) || !coincident_points(&c1.center, &c2.center) ||
        toll_testp(c1.radius - c2.radius) != 0.0)
        return SUPERIMPOSED_NONE;
    if (second->type == V_ELEM_ARC) return SUPERIMPOSED_SECOND_IN_FIRST;
    return vector_orientation(&c1.normal, &c2.normal) == 1 ? SUPERIMPOSED_SAME : SUPERIMPOSED_SAME_REVERSED;
}

short superimposed_arc(V_ELEMENT* first, V_ELEMENT* second)
{
    const V_ARC& a1 = first->arc;
    V_ARC a2;
    if (second->type == V_ELEM_CIRCLE)
        convert_C_A(&second->circle, &a2);
    else
        a2 = second->arc;
    if (!coplaner_AA(&a1, &a2) || !coincident_points(&a1.center, &a2.center) ||
        toll_testp(a1.radius - a2.radius) != 0.0)
        return SUPERIMPOSED_NONE;
    if (second->type == V_ELEM_CIRCLE) return SUPERIMPOSED_FIRST_IN_SECOND;
    const short o = vector_orientation(&a1.normal, &a2.normal);
    // Reversing the normal and swapping the ends keeps the same points. Both arcs then run the
    // same way, which the angle comparison below needs; o still remembers that they were opposed.
    if (o == -1) {
        // The same set of points, running with the first arc's sense.
        a2.normal = {-a2.normal.x, -a2.normal.y, -a2.normal.z};
        const V_POINT s = a2.start;
        a2.start = a2.end;
        a2.end = s;
    }
    if (coincident_points(&a2.start, &a1.start) && coincident_points(&a2.end, &a1.end)) {
        if (o == 1) return SUPERIMPOSED_SAME;
        if (o == -1) return SUPERIMPOSED_SAME_REVERSED;
    }
    double alpha = arc_angle(&a1);
    // An arc whose start and end coincide can measure 0, but it stands for a full turn.
    if (!(alpha > 0.0)) alpha += V_TWO_PI;
    const V_VECTOR to_s1 = direction(a1.center, a1.start);
    const V_VECTOR to_s2 = direction(a1.center, a2.start);
    // beta0 and beta1 are the start and end of the second arc, measured from the start of the
    // first. beta1 adds the sweep instead of measuring the end, so it may pass one turn.
    const double beta0 = vector_angle(&to_s1, &to_s2, &a2.normal);
    double beta1 = beta0 + arc_angle(&a2);
    if (!(beta1 > beta0)) beta1 += V_TWO_PI;
    const short p = point_in_arc_extents(&a1, &a2.start);
    const short q = point_in_arc_extents(&a1, &a2.end);
    // Both ends inside are not enough. If the first arc runs from 0 to 270 degrees and the second
    // from 200 through 360 to 50, both ends lie on the first, but beta1 is 410, above 270, so the
    // result is partly. The strict comparisons also send an inner arc that shares the first one's
    // start to partly.
    if (p && q && beta0 > 0.0 && beta1 < alpha) return SUPERIMPOSED_SECOND_IN_FIRST;
    if (p || q) return SUPERIMPOSED_PARTLY;
    if (point_in_arc_extents(&a2, &a1.start) && point_in_arc_extents(&a2, &a1.end))
        return SUPERIMPOSED_FIRST_IN_SECOND;
    return SUPERIMPOSED_NONE;
}

// The first defect of a list of checks, in order (0 when there is none).
short first_defect(std::initializer_list<short> codes)
{
    for (short c : codes)
        if (c != VALID_OK) return c;
    return VALID_OK;
}

short validate_circle(V_CIRCLE* c, short mode)
{
    // Both checks run before first_defect looks at their codes, so the normal may be normalised
    // even when the centre is refused.
    short r = first_defect({validate_P(&c->center), validate_V(&c->normal, mode)});
    if (r) return r;
    if (std::fabs(c->radius) < zarotoll.linear) r = VALID_SMALL_RADIUS;
    if (c->radius < 0.0) {
        if (mode == 0) return VALID_NEGATIVE_RADIUS;
        // Radius and normal turn together: -5 about +z becomes 5 about -z. A small-radius code set
        // above survives this, since a change of sign does not make the radius larger.
        if (mode == 1) {
            c->radius = -c->radius;
            c->normal = {-c->normal.x, -c->normal.y, -c->normal.z};
        }
    }
    return r;
}

short validate_arc(V_ARC* a, short mode)
{
    short r = first_defect({validate_P(&a->center), validate_P(&a->start), validate_P(&a->end),
                            validate_V(&a->normal, mode)});
    if (r) return r;
    if (std::fabs(a->radius) < zarotoll.linear) return VALID_SMALL_RADIUS;
    if (a->radius < 0.0) {
        if (mode == 0) return VALID_NEGATIVE_RADIUS;
        // Reversing the normal alone would select the other part of the circle, so the ends are
        // swapped with it.
        if (mode == 1) {
            a->radius = -a->radius;
            a->normal = {-a->normal.x, -a->normal.y, -a->normal.z};
            const V_POINT s = a->start;
            a->start = a->end;
            a->end = s;
        }
    }
    const V_PLANE pl{a->center, a->normal};
    if (!coplaner_PPl(&a->start, &pl) || !coplaner_PPl(&a->end, &pl)) {
        if (mode == 0) return VALID_OFF_PLANE;
        if (mode == 1) {
            project_point_onto_plane(&a->start, &pl, &a->start);
            project_point_onto_plane(&a->end, &pl, &a->end);
        } else {
            // In the remaining modes the finding is only noted and the checks go on, so a later
            // one may replace this code.
            r = VALID_OFF_PLANE;
        }
    }
    // Measured after the plane repair, because projecting an end onto the plane changes its
    // distance from the centre.
    const double ds = dist_PP(&a->center, &a->start) - a->radius;
    const double de = dist_PP(&a->center, &a->end) - a->radius;
    if (std::fabs(ds) > zarotoll.linear || std::fabs(de) > zarotoll.linear) {
        if (mode == 0) return VALID_OFF_CIRCLE;
        if (mode == 1) {
            const V_CIRCLE c{a->center, a->radius, a->normal};
            // The projection writes into the arc itself, so it reads its input from these copies.
            V_POINT s = a->start, e = a->end;
            project_point_onto_circle(&s, &c, &a->start);
            project_point_onto_circle(&e, &c, &a->end);
            r = VALID_OK;
        } else {
            r = VALID_OFF_CIRCLE;
        }
    }
    // Tested last, since the projections above can bring two distinct ends together.
    if (coincident_points(&a->start, &a->end)) return VALID_ZERO_LENGTH;
    return r;
}

short validate_ellipse(V_ELLIPSE* e, short mode)
{
    const short r = first_defect({validate_P(&e->center), validate_V(&e->major_axis, mode),
                                  validate_V(&e->minor_axis, mode)});
    if (r) return r;
    // Orientation code 2 stands for a right angle; nothing here turns the axes to reach it, in any
    // mode.
    if (vector_orientation(&e->major_axis, &e->minor_axis) != 2) return VALID_NOT_PERPENDICULAR;
    if (e->major_radius < zarotoll.linear || e->minor_radius < zarotoll.linear) return VALID_SMALL_RADIUS;
    return VALID_OK;
}

short validate_ellipticalarc(V_ELLIPTICALARC* ea, short mode)
{
    V_ELLIPSE e;
    convert_Ea_E(ea, &e);
    short r = validate_ellipse(&e, mode);
    // The axes were checked on a copy and may have been normalised there. They are copied back
    // before the defect test, so the element keeps them even when it is refused.
    ea->major_axis = e.major_axis;
    ea->minor_axis = e.minor_axis;
    if (r) return r;
    V_PLANE pl;
    pl.point = ea->center;
    naXb(&ea->major_axis, &ea->minor_axis, &pl.normal);
    if (!coplaner_PPl(&ea->start, &pl) || !coplaner_PPl(&ea->end, &pl)) {
        if (mode == 0) return VALID_OFF_PLANE;
        if (mode == 1) {
            project_point_onto_plane(&ea->start, &pl, &ea->start);
            project_point_onto_plane(&ea->end, &pl, &ea->end);
        } else {
            return VALID_OFF_PLANE;
        }
    }
    return VALID_OK;
}

void bring_angle_into_turn(double* angle)
{
    const double t = zarotoll.linear;
    // Angles within one turn either way keep their value and sign: -3 radians stays, while 7,
    // above 6.283, is handed to ang0_2pi.
    if (*angle < -V_TWO_PI - t || *angle > V_TWO_PI + t) ang0_2pi(angle);
}

short validate_text(V_TEXT* text, short mode)
{
    const short r = first_defect({validate_P(&text->point), validate_V(&text->normal, mode),
                                  validate_V(&text->dir, mode)});
    if (r) return r;
    if (vector_orientation(&text->normal, &text->dir) != 2) return VALID_NOT_PERPENDICULAR;
    if (text->height < zarotoll.linear || text->width < zarotoll.linear) return VALID_BAD_TEXT_OR_SPLINE;
    // The angles are brought into one turn in every mode, even the checking one.
    bring_angle_into_turn(&text->angle);
    bring_angle_into_turn(&text->angle2);
    // This comes after the angle step, so a text refused for having no characters may already have
    // changed angles.
    if (!text->text || text->text[0] == 0) return VALID_BAD_TEXT_OR_SPLINE;
    return VALID_OK;
}

}  // namespace

// The codes are directional: a circle with an arc on it gives SECOND_IN_FIRST, the same pair
// swapped gives FIRST_IN_SECOND. A null element or a pair of types that is not compared gives
// NONE.
short check_superimposed(V_ELEMENT* first, V_ELEMENT* second)
{
    if (!first || !second) return SUPERIMPOSED_NONE;
    switch (first->type) {
    case V_ELEM_POINT:
        if (second->type != V_ELEM_POINT) return SUPERIMPOSED_NONE;
        return coincident_points(&first->point, &second->point) ? SUPERIMPOSED_SECOND_IN_FIRST
                                                                : SUPERIMPOSED_NONE;
    case V_ELEM_LINE:
        return is_line_like(second->type) ? superimposed_line(first, second) : SUPERIMPOSED_NONE;
    case V_ELEM_SEGM:
        return is_line_like(second->type) ? superimposed_segment(first, second) : SUPERIMPOSED_NONE;
    case V_ELEM_CIRCLE:
        return is_round(second->type) ? superimposed_circle(first, second) : SUPERIMPOSED_NONE;
    case V_ELEM_ARC:
        return is_round(second->type) ? superimposed_arc(first, second) : SUPERIMPOSED_NONE;
    default:
        return SUPERIMPOSED_NONE;
    }
}

// Each check stops at the first defect, so a code never stands for a sum of two.
short validate_E(V_ELEMENT* element, short mode)
{
    if (!element) return VALID_UNKNOWN_TYPE;
    switch (element->type) {
    case V_ELEM_POINT:
        return validate_P(&element->point);
    case V_ELEM_SEGM: {
        const short r = first_defect({validate_P(&element->segm.start), validate_P(&element->segm.end)});
        if (r) return r;
        return dist_PP(&element->segm.start, &element->segm.end) == 0.0 ? VALID_ZERO_LENGTH : VALID_OK;
    }
    case V_ELEM_LINE:
        return first_defect({validate_P(&element->line.point), validate_V(&element->line.dir, mode)});
    case V_ELEM_CIRCLE:
        return validate_circle(&element->circle, mode);
    case V_ELEM_ARC:
        return validate_arc(&element->arc, mode);
    case V_ELEM_ELLIPSE:
        return validate_ellipse(&element->ellipse, mode);
    case V_ELEM_ELLIPTICALARC:
        return validate_ellipticalarc(&element->ellarc, mode);
    case V_ELEM_TEXT:
        return validate_text(&element->text, mode);
    case V_ELEM_SPLINE:
        // The spline answers yes or no and needs translating into a code; the polyline returns a
        // code itself.
        return element->spline.validate(mode) ? VALID_OK : VALID_BAD_TEXT_OR_SPLINE;
    case V_ELEM_POLYLINE:
        return element->polyline.validate(mode);
    default:
        return VALID_UNKNOWN_TYPE;
    }
}

short validate_P(V_POINT* point)
{
    // A coordinate that is not a number is out of range too.
    if (!(std::fabs(point->x) <= VALID_COORD_LIMIT) || !(std::fabs(point->y) <= VALID_COORD_LIMIT) ||
        !(std::fabs(point->z) <= VALID_COORD_LIMIT))
        return VALID_OUT_OF_RANGE;
    return VALID_OK;
}

// A zero or non-finite length is refused in every mode. Otherwise only mode 0 reports a wrong
// length: (0, 0, 2) is a bad vector there, and becomes (0, 0, 1) with VALID_OK in all other modes.
short validate_V(V_VECTOR* vector, short mode)
{
    const double m = modulus(vector);
    if (m == 0.0 || !std::isfinite(m)) return VALID_BAD_VECTOR;
    if (toll_testp(std::fabs(m) - 1.0) != 0.0) {
        if (mode == 0) return VALID_BAD_VECTOR;
        normalise(vector);
    }
    return VALID_OK;
}

// Gives the signed turn from a to b the shorter way, above -pi and up to pi. For 0 and 270 degrees
// the cross product points along -z and the angle about it is 90, so the result is -90 degrees.
// Parallel directions are settled first, because their cross product has no direction.
double angle_relative(double a, double b)
{
    const V_VECTOR u = unit_xy(a), v = unit_xy(b);
    const short o = vector_orientation(&u, &v);
    if (o == 1) return 0.0;
    if (o == -1) return V_PI;
    V_VECTOR n;
    naXb(&u, &v, &n);
    const double theta = vector_angle(&u, &v, &n);
    const V_VECTOR z{0.0, 0.0, 1.0};
    return vector_orientation(&n, &z) == 1 ? theta : -theta;
}

short angle_in_range(double angle, double start, double end)
{
    const V_VECTOR u = unit_xy(angle), v = unit_xy(start), w = unit_xy(end);
    // At the start itself beta would be 0 and lose the comparison below, so this case is answered
    // first.
    if (vector_orientation(&u, &v) == 1) return 1;
    const V_VECTOR z{0.0, 0.0, 1.0};
    const double beta = vector_angle(&u, &v, &z);
    const double gamma = vector_angle(&u, &w, &z);
    const double A = zarotoll.angular;
    // beta and gamma are the turns from the angle on to the start and to the end. Inside the range
    // the end comes first: for 45 in 30 to 90 degrees, beta is 345 and gamma 45. For 10, beta is
    // 20 and gamma 80, so it is outside. The second test accepts an angle just past the end, whose
    // gamma is almost a full turn.
    return (beta + A > gamma || gamma + A > V_TWO_PI) ? 1 : 0;
}

void workplane_to_world(V_WORKPLANE* wp, V_POINT* local, V_POINT* out)
{
    // The copy lets local and out be the same point; without it the new x would enter the sums for
    // y and z.
    const V_POINT p = *local;
    out->x = wp->origin.x + p.x * wp->xaxis.x + p.y * wp->yaxis.x + p.z * wp->zaxis.x;
    out->y = wp->origin.y + p.x * wp->xaxis.y + p.y * wp->yaxis.y + p.z * wp->zaxis.y;
    out->z = wp->origin.z + p.x * wp->xaxis.z + p.y * wp->yaxis.z + p.z * wp->zaxis.z;
}

void world_to_workplane(V_WORKPLANE* wp, V_POINT* world, V_POINT* out)
{
    const V_VECTOR d{world->x - wp->origin.x, world->y - wp->origin.y, world->z - wp->origin.z};
    // Dot products undo workplane_to_world only while the three axes are unit vectors at right
    // angles to each other.
    const V_POINT r{adotb(&wp->xaxis, &d), adotb(&wp->yaxis, &d), adotb(&wp->zaxis, &d)};
    *out = r;
}

short chord_tolerance_in_limits(V_SEGM* chord, V_POINT* point, double limit)
{
    V_LINE line;
    line.point = chord->start;
    // A chord without length has no carrier line: measure from its point.
    if (nvector_PP(&chord->start, &chord->end, &line.dir) != 0) return dist_PP(point, &chord->start) <= limit;
    // The distance is taken to the endless carrier line, not to the chord: for a chord from 0 to
    // 10 on the x axis, the point (20, 1, 0) is at distance 1.
    return dist_PL(point, &line) <= limit ? 1 : 0;
}

short angular_tolerance_in_limits(V_VECTOR* u, V_VECTOR* v, double limit)
{
    return vector_angle(u, v, nullptr) <= limit ? 1 : 0;
}

namespace {

// Marks, for each kept element, the later ones that duplicate it; mode 1 only
// those that directly follow it.
template <class T, class Same>
uint32_t delete_duplicates(VLST* list, short mode, Same same)
{
    VLST_compact(list);
    // An unused list has next_free 0, and subtracting 1 from it would wrap around. A list whose
    // element size does not fit T is left with its entries and only counted, since reading it into
    // a T would be wrong.
    if (list->next_free == 0 || list->elsize != sizeof(T)) return VLST_count(list);
    const uint32_t n = list->next_free - 1;
    if (n < 2) return n;
    std::vector<unsigned char> marked(n + 1, 0);
    for (uint32_t i = 1; i < n; ++i) {
        T a;
        // A marked element is no longer a reference, so duplicates do not chain. With tolerance 1
        // and points at 0, 0.8 and 1.6, the first removes the second and the third stays.
        if (marked[i] || !VLST_get(list, i, &a)) continue;
        for (uint32_t j = i + 1; j <= n; ++j) {
            T b;
            if (marked[j] || !VLST_get(list, j, &b)) continue;
            // In mode 1 the first different element ends the run: A A B A becomes A B A there, and
            // A B in the other modes.
            if (same(a, b))
                marked[j] = 1;
            else if (mode == 1)
                break;
        }
    }
    // Deletion waits until all comparisons are done, so the indexes in marked stay valid; the
    // final compaction closes the gaps.
    for (uint32_t j = 1; j <= n; ++j)
        if (marked[j]) VLST_delete(list, j);
    VLST_compact(list);
    return VLST_count(list);
}

}  // namespace

uint32_t delete_duplicated_points(VLST* points, short mode)
{
    return delete_duplicates<V_POINT>(points, mode, [](const V_POINT& a, const V_POINT& b) {
        return coincident_points(&a, &b) != 0;
    });
}

uint32_t delete_duplicated_circles(VLST* circles, short mode)
{
    return delete_duplicates<V_CIRCLE>(circles, mode, [](const V_CIRCLE& a, const V_CIRCLE& b) {
        return coincident_points(&a.center, &b.center) && std::fabs(a.radius - b.radius) <= zarotoll.linear;
    });
}

// Polar form of the ellipse: the distance from the centre in direction theta
// is r = sqrt(a^2 b^2 / (a^2 sin^2 + b^2 cos^2)).
void point_on_ellipse(V_ELLIPSE* e, double angle, V_POINT* out)
{
    const double a = e->major_radius, b = e->minor_radius;
    const double c = std::cos(angle), s = std::sin(angle);
    // This is a^2 sin^2 + b^2 cos^2 with sin^2 written as 1 - cos^2. For a = 5 and b = 3, angle 0
    // gives den 9 and r 5, and 90 degrees gives den 25 and r 3. With both radii 0, den is 0 and
    // the point falls on the centre.
    const double den = a * a + (b * b - a * a) * c * c;
    const double r = den != 0.0 ? std::sqrt(std::fabs(a * a * b * b / den)) : 0.0;
    out->x = e->center.x + r * c * e->major_axis.x + r * s * e->minor_axis.x;
    out->y = e->center.y + r * c * e->major_axis.y + r * s * e->minor_axis.y;
    out->z = e->center.z + r * c * e->major_axis.z + r * s * e->minor_axis.z;
}

// Squared distances throughout; the early stop compares them with T squared.
double min_dist_PP(List<V_POINT>* points)
{
    double best = NOT_FOUND;
    uint32_t bi = 0, bj = 0;
    const double t2 = zarotoll.linear * zarotoll.linear;
    const uint32_t nf = points->next_free();
    for (uint32_t i = 1; i + 1 < nf; ++i) {
        V_POINT a;
        if (!points->get(i, a)) continue;
        for (uint32_t j = i + 1; j < nf; ++j) {
            V_POINT b;
            if (!points->get(j, b)) continue;
            const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
            const double c = dx * dx + dy * dy + dz * dz;
            if (c <= best) {
                best = c;
                bi = i;
                bj = j;
            }
            // A pair within tolerance is close enough, so the search ends there and the pair need
            // not be the closest of all.
            if (c < t2) break;
        }
        if (best < t2) break;
    }
    // Indexes start at 1, so 0 means that no pair was recorded, as with fewer than two readable
    // points. Callers then get the huge NOT_FOUND value, not an error code.
    if (bi == 0) return NOT_FOUND;
    V_POINT a{}, b{};  // both read above
    points->get(bi, a);
    points->get(bj, b);
    return dist_PP(&a, &b);
}
