/*
 * Small readers shared by the surface converters: they turn directory numbers held as doubles into
 * integers, fetch what earlier conversion left as polylines, pieces or stored rows, and guard the
 * descent into nested composites.
 */
#include "igesimport/convert/srf_curves.h"

#include <algorithm>
#include <cmath>

#include "igesimport/iges/igs_index.h"
#include "igesimport/modeldb/db.h"

int32_t srf_seq_truncated(double v)
{
    // The added 0.1 absorbs a value held just under its integer: 6.95 becomes 7.05 and gives 7,
    // while 6.85 gives 6.
    const double t = v + SRF_SEQ_ROUNDING;
    if (!std::isfinite(t) || t < 0.0 || t > INT32_MAX) return 0;
    return static_cast<int32_t>(t);
}

int32_t srf_seq_rounded(double v)
{
    if (!std::isfinite(v) || v < 0.0 || v > INT32_MAX - 1) return 0;
    return static_cast<int32_t>(std::lround(v));
}

double srf_distance(const Point3d& a, const Point3d& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

bool srf_polyline_points(const IgesEntity* e, std::vector<Point3d>* out)
{
    out->clear();
    if (!e || !db_type_open(DB_PROFILE)) return false;
    const ProfileRec* p = static_cast<const ProfileRec*>(db_row(DB_PROFILE, e->element_row));
    if (!p || p->count < 1 || !p->members || p->members[0].type != DB_POLYLINE) return false;
    const PolylineRec* pl = static_cast<const PolylineRec*>(db_row(DB_POLYLINE, p->members[0].row));
    if (!pl || pl->count < 0) return false;
    for (int32_t k = 0; k < pl->count; ++k) {
        const Point3d* q = static_cast<const Point3d*>(db_row(DB_POINT_POLYLINE, pl->first_point + k));
        // A missing vertex row fails the whole call, though the vertices read before it stay in
        // out.
        if (!q) return false;
        out->push_back(*q);
    }
    return true;
}

std::vector<IgesEntity*> srf_pieces(const IgesEntity* e)
{
    std::vector<IgesEntity*> out;
    if (!e || !e->second) return out;
    const int32_t n = srf_seq_truncated(e->second[0]);
    const int32_t have = param_count(e->second);
    // Both bounds are needed: the first value of the list may claim more entries than the list
    // holds.
    for (int32_t i = 1; i <= n && i <= have; ++i)
        out.push_back(igs_entity_by_de(srf_seq_truncated(param_value(e->second, i))));
    return out;
}

bool srf_stored_rows(const IgesEntity* e, std::vector<int32_t>* rows)
{
    rows->clear();
    if (!e || !e->second) return false;
    const int32_t n = srf_seq_truncated(e->second[0]);
    const int32_t have = param_count(e->second);
    for (int32_t i = 1; i <= n && i <= have; ++i)
        rows->push_back(srf_seq_truncated(param_value(e->second, i)));
    return true;
}

bool SrfVisit::enter(const IgesEntity* e)
{
    // A refused entity is not pushed, so leave() may follow only a true answer. open holds the
    // current path alone, so a composite used twice side by side passes.
    if (open.size() >= SRF_MAX_NESTING || std::find(open.begin(), open.end(), e) != open.end())
        return false;
    open.push_back(e);
    return true;
}
