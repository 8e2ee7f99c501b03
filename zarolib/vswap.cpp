// Exchange functions of the geometric value types.
#include "zarolib/vswap.h"

namespace {

// Whole-value exchange through a temporary; a == b leaves the value as it was.
template <typename T>
void swap_value(T* a, T* b)
{
    // The first value is saved before it is overwritten. Both pointers are read unchecked, so
    // neither may be null.
    const T t = *a;
    *a = *b;
    *b = t;
}

}  // namespace

// These named functions are the only way into swap_value from other files; each fixes one type for
// both arguments.
void swapV(V_VECTOR* a, V_VECTOR* b) { swap_value(a, b); }
void swapP(V_POINT* a, V_POINT* b) { swap_value(a, b); }
void swapL(V_LINE* a, V_LINE* b) { swap_value(a, b); }
void swapS(V_SEGM* a, V_SEGM* b) { swap_value(a, b); }
void swapC(V_CIRCLE* a, V_CIRCLE* b) { swap_value(a, b); }
void swapA(V_ARC* a, V_ARC* b) { swap_value(a, b); }
void swapV_2D(V_VECTOR2D* a, V_VECTOR2D* b) { swap_value(a, b); }
void swapP_2D(V_POINT2D* a, V_POINT2D* b) { swap_value(a, b); }
void swapL_2D(V_LINE2D* a, V_LINE2D* b) { swap_value(a, b); }
void swapS_2D(V_SEGM2D* a, V_SEGM2D* b) { swap_value(a, b); }
void swapC_2D(V_CIRCLE2D* a, V_CIRCLE2D* b) { swap_value(a, b); }
void swapA_2D(V_ARC2D* a, V_ARC2D* b) { swap_value(a, b); }
// The 4x4 array is a struct member, so plain assignment copies all 16 doubles.
void swapM(V_MATRIX* a, V_MATRIX* b) { swap_value(a, b); }
void swapE(V_ELLIPSE* a, V_ELLIPSE* b) { swap_value(a, b); }
void swapEa(V_ELLIPTICALARC* a, V_ELLIPTICALARC* b) { swap_value(a, b); }
