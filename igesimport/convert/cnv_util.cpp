#include "igesimport/convert/cnv_util.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "igesimport/support/lib_alloc.h"

namespace {
constexpr size_t TRACE_LINE_CHARS = 256;
}

void cnv_trace(const char* format, ...)
{
    char line[TRACE_LINE_CHARS];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    trace_line(line);
}

bool cnv_finite(const Point3d& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool cnv_finite_poles(const Point3d* points, int32_t n)
{
    if (!points) return false;
    for (int32_t k = 0; k < n; ++k)
        if (!cnv_finite(points[k])) return false;
    return true;
}
