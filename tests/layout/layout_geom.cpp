// Compiles the geometry headers so their layout asserts are checked on every target width.
#include "zarolib/GEOMETRY.h"
#include "zarolib/clipping.h"
#include "zarolib/matrix.h"
#include "zarolib/vectors.h"
#include "zarolib/vswap.h"
