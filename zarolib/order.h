// Ordering points that lie on an element by their position along it.
#pragma once
#include <cstdint>

#include "zarolib/VLIST.h"
#include "zarolib/vectors.h"

class V_ELEMENT;

// Mode 0: sort by the signed position along the element, measured from the
// plane through its start. Mode 1: keep only the nearest point on each side.
constexpr short ORDER_SORT = 0;
constexpr short ORDER_NEAREST_PAIR = 1;

uint32_t order_points(V_ELEMENT* element, V_PLANE* plane, short mode, VLST* points);
