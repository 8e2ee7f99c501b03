// List helpers of the spline modules and the element accessors of Spline.
#include <cmath>
#include <limits>

#include "zarolib/bspline.h"

namespace {
// Adapts the untyped, 1-based VLST container to doubles and points for the spline code. next_free
// is the position after the last element, so the counts and loops here are derived from it. The
// load functions copy a list into a vector and the store functions write one back, which lets
// callers compute on plain arrays. The Spline accessors read single elements and report a failed
// read through the value itself, not through an error code.
constexpr uint32_t DOUBLE_SIZE = sizeof(double);
constexpr uint32_t POINT_SIZE = sizeof(V_POINT);
constexpr short COUNT_LIMIT = 32767;  // counts are 16-bit in the class

// Testing for <= 1 first keeps next_free = 0 from wrapping around in the unsigned subtraction.
// Larger counts are capped at 32767 instead of turning negative.
short count_of(const VLST* l)
{
    if (l->next_free <= 1) return 0;
    const uint32_t n = l->next_free - 1;
    return n > static_cast<uint32_t>(COUNT_LIMIT) ? COUNT_LIMIT : static_cast<short>(n);
}
}  // namespace

void bsp_list_clear(VLST* l)
{
    VLST_clear(l);
}

short bsp_list_init(VLST* l, uint32_t elsize, uint32_t count)
{
    return VLST_init(l, elsize, count > 0 ? count : 1);
}

short bsp_list_initialize(VLST* l, uint32_t elsize, uint32_t count, uint32_t growth)
{
    return VLST_initialize(l, elsize, count > 0 ? count : 1, growth > 0 ? growth : 1);
}

// The fields are read before anything is freed, so a local list must go through bsp_list_clear
// first. The final clear also runs when there was nothing to free.
void bsp_list_release(VLST* l)
{
    if (l->next_free != 0 || l->data || l->set) VLST_free(l);
    VLST_clear(l);
}

void bsp_list_rewind(VLST* l)
{
    VLST_rewind(l);
}

void bsp_list_compact(VLST* l)
{
    VLST_compact(l);
}

short bsp_put_double(VLST* l, uint32_t pos, double value)
{
    return VLST_put(l, pos, &value);
}

// NaN marks a failed read, and Spline::knot and Spline::weight pass it on.
double bsp_get_double(VLST* l, uint32_t pos)
{
    double v;
    if (!VLST_get(l, pos, &v)) return std::numeric_limits<double>::quiet_NaN();
    return v;
}

short bsp_put_point(VLST* l, uint32_t pos, const V_POINT& p)
{
    return VLST_put(l, pos, &p);
}

short bsp_load_doubles(VLST* l, std::vector<double>* out)
{
    out->clear();
    // The element size must match, because VLST_get writes into v through an untyped pointer.
    if (!bsp_list_ready(l) || l->elsize != DOUBLE_SIZE) return 0;
    out->reserve(l->next_free - 1);
    for (uint32_t p = 1; p < l->next_free; ++p) {
        double v;
        if (!VLST_get(l, p, &v)) return 0;
        out->push_back(v);
    }
    return 1;
}

short bsp_load_points(VLST* l, std::vector<V_POINT>* out)
{
    out->clear();
    if (!bsp_list_ready(l) || l->elsize != POINT_SIZE) return 0;
    out->reserve(l->next_free - 1);
    for (uint32_t p = 1; p < l->next_free; ++p) {
        V_POINT v;
        if (!VLST_get(l, p, &v)) return 0;
        out->push_back(v);
    }
    return 1;
}

namespace {
template <class T>
short store_values(const std::vector<T>& values, VLST* l)
{
    // Storage with the right element size is reused; otherwise the list is released and set up
    // afresh, so l must be cleared or initialised beforehand. A put that fails later leaves the
    // list partly filled.
    if (bsp_list_ready(l) && l->elsize == sizeof(T)) {
        VLST_rewind(l);
        if (!bsp_list_ready(l)) return 0;  // the rewind lost the storage
    } else {
        bsp_list_release(l);
        if (!bsp_list_init(l, sizeof(T), static_cast<uint32_t>(values.size()))) {
            bsp_list_release(l);
            return 0;
        }
    }
    for (size_t i = 0; i < values.size(); ++i)
        if (!VLST_put(l, static_cast<uint32_t>(i + 1), &values[i])) return 0;
    return 1;
}
}  // namespace

short bsp_store_doubles(const std::vector<double>& values, VLST* l)
{
    return store_values(values, l);
}

short bsp_store_points(const std::vector<V_POINT>& values, VLST* l)
{
    return store_values(values, l);
}

short Spline::cpt_count() const
{
    return count_of(&cpts);
}

short Spline::knot_count() const
{
    return count_of(&knots);
}

short Spline::weight_count() const
{
    return count_of(&weights);
}

double Spline::knot(long i) const
{
    // A negative index becomes position 0 instead of a huge unsigned one.
    return bsp_get_double(const_cast<VLST*>(&knots), static_cast<uint32_t>(i < 0 ? 0 : i));
}

V_POINT Spline::cpt(long i) const
{
    V_POINT p{0.0, 0.0, 0.0};
    // A failed read gives the origin, which a caller cannot tell from a real point there.
    if (i < 1 || !VLST_get(const_cast<VLST*>(&cpts), static_cast<uint32_t>(i), &p)) p = {0.0, 0.0, 0.0};
    return p;
}

double Spline::weight(long i) const
{
    return bsp_get_double(const_cast<VLST*>(&weights), static_cast<uint32_t>(i < 0 ? 0 : i));
}
