/*
 * Turns the parameter list of a copious-data entity into points in two forms, a caller's array or
 * a new linked list. Both first go through declared, which finds the layout for the interpretation
 * flag and checks the list against the count, and then call point_at for each index. The entity's
 * matrix is applied there, so the closing test of the list compares transformed points.
 */
#include "igesimport/convert/cnv_copious.h"

#include <cmath>

#include "igesimport/iges/igs_index.h"
#include "igesimport/iges/igs_matrix.h"

namespace {

// Where the points start and how many values each takes, by IP; false
// for an unknown IP.
bool layout(int32_t ip, int32_t* first, int32_t* stride)
{
    switch (ip) {
    case COPIOUS_PAIRS: *first = 4; *stride = 2; return true;
    case COPIOUS_TRIPLES: *first = 3; *stride = 3; return true;
    case COPIOUS_SEXTUPLES: *first = 3; *stride = 6; return true;
    default: return false;
    }
}

// Point i (0-based), after the matrix.
Point3d point_at(const double* list, int32_t ip, int32_t first, int32_t stride, int32_t i,
                 const double* matrix)
{
    // For pairs, point 2 starts at 4 + 2 * 2 = 8: x is value 8, y is value 9, and z is the common
    // height in value 3, because value 10 is already the next x.
    const int32_t v = first + i * stride;
    Point3d p = {param_value(list, v), param_value(list, v + 1),
                 ip == COPIOUS_PAIRS ? param_value(list, 3) : param_value(list, v + 2)};
    igs_matrix_apply(p.x, p.y, p.z, &p.x, &p.y, &p.z, matrix);
    return p;
}

// N when the list holds every point of the entity's IP, else 0.
int32_t declared(const IgesEntity* e, int32_t* ip, int32_t* first, int32_t* stride)
{
    if (!e || !e->params) return 0;
    *ip = static_cast<int32_t>(param_value(e->params, 1));
    int32_t n = 0;
    // The layout must be found first, since the member count is checked with the start and stride
    // it fills in.
    if (!layout(*ip, first, stride) || !param_member_count(e->params, 2, *first, *stride, &n)) return 0;
    return n;
}

}  // namespace

int32_t copious_point_count(const IgesEntity* entity)
{
    int32_t ip, first, stride;
    return declared(entity, &ip, &first, &stride);
}

int32_t copious_to_point_array(const IgesEntity* e, IgesEntity*, Point3d* out, int32_t room)
{
    int32_t ip, first, stride;
    int32_t n = declared(e, &ip, &first, &stride);
    if (n <= 0 || !out) return 0;
    // With 12 points and room for 10, the first 10 are written and 10 is returned.
    if (n > room) n = room;
    const double* matrix = igs_entity_matrix(e);
    for (int32_t i = 0; i < n; ++i) out[i] = point_at(e->params, ip, first, stride, i, matrix);
    return n;
}

PtNode* copious_to_point_list(const IgesEntity* e, IgesEntity*)
{
    int32_t ip, first, stride;
    const int32_t n = declared(e, &ip, &first, &stride);
    if (n <= 0) return nullptr;
    const bool pairs = ip == COPIOUS_PAIRS && (e->form == 1 || e->form == 11 || e->form == COPIOUS_FORM_CLOSED);
    const bool triples = ip == COPIOUS_TRIPLES && (e->form == 2 || e->form == 12);
    if (!pairs && !triples) return nullptr;
    const double* matrix = igs_entity_matrix(e);
    PtNode* head = nullptr;
    PtNode* last = nullptr;
    for (int32_t i = 0; i < n; ++i) {
        const Point3d p = point_at(e->params, ip, first, stride, i, matrix);
        // Only the first append goes through head; later ones start at the tail, so the list is
        // not walked again from its beginning.
        pt_list_append(last ? &last : &head, p.x, p.y, p.z);
        last = pt_list_last(last ? last : head);
    }
    // One coordinate off by more than the tolerance is enough, and the list then holds n + 1
    // points. A single point is its own last point and gets no copy.
    if (e->form == COPIOUS_FORM_CLOSED && head) {
        const bool apart = std::fabs(last->x - head->x) > COPIOUS_CLOSE_TOL ||
                           std::fabs(last->y - head->y) > COPIOUS_CLOSE_TOL ||
                           std::fabs(last->z - head->z) > COPIOUS_CLOSE_TOL;
        if (apart) pt_list_append(&last, head->x, head->y, head->z);
    }
    return head;
}
