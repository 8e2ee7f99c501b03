// Degree change helpers: the parameter range and the exchange of two splines.
#include "zarolib/bspline.h"

short Spline::get_knot_start_end_intervals(double* start, double* end)
{
    const short m = knot_count();
    if (m < 1) return 0;
    const short k = order;
    if (is_periodic()) {
        if (start) *start = knot(k);
        if (end) *end = knot(m - k + 1);
    } else {
        if (start) *start = knot(1);
        if (end) *end = knot(m);
    }
    return static_cast<short>(cpt_count() - k + 1 + (is_periodic() ? 1 : 0));
}

void swap(Spline* a, Spline* b)
{
    if (!a || !b || a == b) return;
    // The lists are owned by value, so exchanging the records moves them whole.
    const unsigned short f = a->flags;
    const short o = a->order;
    const short e = a->error;
    const VLST c = a->cpts, w = a->weights, k = a->knots;
    a->flags = b->flags;
    a->order = b->order;
    a->error = b->error;
    a->cpts = b->cpts;
    a->weights = b->weights;
    a->knots = b->knots;
    b->flags = f;
    b->order = o;
    b->error = e;
    b->cpts = c;
    b->weights = w;
    b->knots = k;
}
