// Small helpers the converters of this folder share: their trace lines and
// the finiteness tests that keep non-finite values out of the model.
#pragma once
#include <cstddef>
#include <cstdint>

#include "igesimport/support/vecmat.h"

// Size of the name texts the driver hands to the converters (in/out).
constexpr size_t CNV_NAME_SIZE = 128;

// One printf-style line in the trace log (nothing without a log).
void cnv_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

bool cnv_finite(const Point3d& p);
// Every one of the n points finite (false for a null array).
bool cnv_finite_poles(const Point3d* points, int32_t n);
