// Debug output of a spline, and the point-along-curve query it has no form for.
#include "zarolib/bspline.h"
#include "zarolib/valloc.h"

namespace {
// Null text gives a bare banner, which DebugOutput relies on when it passes nullptr to the two
// list dumps.
void header(const char* text)
{
    if (text)
        debug_printf("======= Start \" %s \"\n", text);
    else
        debug_printf("======= Start \n");
}
}  // namespace

void Spline::DebugOutput(char* text)
{
    header(text);
    // The flags are tested independently, so several labels can follow one order.
    debug_printf("Order = %hd%s%s%s%s\n", order, (flags & BSP_PERIODIC) ? " Periodic" : "",
                 (flags & BSP_OPEN_START) ? " Open start" : "", (flags & BSP_OPEN_END) ? " Open end" : "",
                 (flags & BSP_EXTRACTED_PERIODIC) ? " Extracted from periodic" : "");
    DebugOutputCpts(nullptr);
    DebugOutputKnots(nullptr);
}

void Spline::DebugOutputCpts(char* text)
{
    header(text);
    const short n = cpt_count();
    // Positions count from 1, and the long counter matches %ld; with no points only the banners
    // appear.
    for (long i = 1; i <= n; ++i) {
        const V_POINT p = cpt(i);
        if (is_rational())
            debug_printf("P%ld X=%.5f Y=%.5f Z=%.5f Wt=%.3f\n", i, p.x, p.y, p.z, weight(i));
        else
            debug_printf("P%ld X=%.5f Y=%.5f Z=%.5f\n", i, p.x, p.y, p.z);
    }
    debug_printf("=======\n");
}

void Spline::DebugOutputKnots(char* text)
{
    header(text);
    const short m = knot_count();
    // %lg keeps six significant digits, so 0.3333333 and 0.3333334 both print as 0.333333.
    for (long i = 1; i <= m; ++i) debug_printf("KNOT %ld = %lg\n", i, knot(i));
    debug_printf("======= End \n");
}

// Neither output is written, so a caller must test for the 0 before reading them.
short Spline::project_point_on(double, V_POINT*, double*)
{
    return 0;
}
