// Layouts of the spline records (checked by the static_asserts of the headers).
#include "zarolib/bspline.h"
#include "zarolib/GEOMETRY_check.h"
#include "zarolib/order.h"
