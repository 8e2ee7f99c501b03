// Exchange of two values of one geometric type, every byte; equal pointers are harmless.
#pragma once
#include "zarolib/vectors.h"

void swapV(V_VECTOR* a, V_VECTOR* b);
void swapP(V_POINT* a, V_POINT* b);
void swapL(V_LINE* a, V_LINE* b);
void swapS(V_SEGM* a, V_SEGM* b);
void swapC(V_CIRCLE* a, V_CIRCLE* b);
void swapA(V_ARC* a, V_ARC* b);
void swapV_2D(V_VECTOR2D* a, V_VECTOR2D* b);
void swapP_2D(V_POINT2D* a, V_POINT2D* b);
void swapL_2D(V_LINE2D* a, V_LINE2D* b);
void swapS_2D(V_SEGM2D* a, V_SEGM2D* b);
void swapC_2D(V_CIRCLE2D* a, V_CIRCLE2D* b);
void swapA_2D(V_ARC2D* a, V_ARC2D* b);
void swapM(V_MATRIX* a, V_MATRIX* b);
void swapE(V_ELLIPSE* a, V_ELLIPSE* b);
void swapEa(V_ELLIPTICALARC* a, V_ELLIPTICALARC* b);
