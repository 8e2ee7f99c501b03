// Compiled only: the static_asserts of these headers fix the host layouts.
#include "zarolib/geoobject.h"
#include "zarolib/polyline.h"
#include "zarolib/v_elem.h"
#include "zarolib/MATHEXPR.h"
