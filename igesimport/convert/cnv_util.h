// Small helpers the converters of this folder share: the size of the names
// they receive and the finiteness tests that keep non-finite values out of
// the model (their trace lines go through pass1_trace).
#pragma once
#include <cstddef>
#include <cstdint>

#include "igesimport/support/vecmat.h"

// Size of the name texts the driver hands to the converters (in/out).
constexpr size_t CNV_NAME_SIZE = 128;

bool cnv_finite(const Point3d& p);
// Every one of the n points finite (false for a null array).
bool cnv_finite_poles(const Point3d* points, int32_t n);
