// Element records of the import's temporary files: a 16-bit type, for a
// polyline (type 20) a 32-bit count and that many points, else the 176 bytes
// of the element's value, then the 44 bytes of its attribute record; all
// little-endian, doubles in binary64.
#pragma once
#include <cstdio>

#include "zarolib/vectors.h"

constexpr int DXF_RECORD_VALUE_BYTES = 176;
constexpr int DXF_RECORD_ATTR_BYTES = 44;
constexpr int DXF_RECORD_POINT_BYTES = 24;

// Reads the records from the current position to the first text (type 14)
// and gives its insertion point (the first 24 bytes of its value); false when
// the file ends first or a record is damaged.
bool dxf_record_find_text(FILE* f, V_POINT* position);
