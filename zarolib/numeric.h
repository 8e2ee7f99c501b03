// Tolerances and small numeric helpers shared by every geometric test.
#pragma once
#include <cstddef>
#include <cstdint>

// Twelve doubles; crosses the host interface at byte 2048 of ZARO_PARAMS.
struct V_TOLERANCE {
    double linear;        // 0: linear tolerance (metres)
    double angular;       // 8: angular tolerance (radians)
    double linear10;      // 16: ten times the linear tolerance
    double knot;          // 24: knot tolerance (0.001 x linear)
    double further32;     // 32
    double weight;        // 40: weight tolerance of the spline operations
    double thousand;      // 48: 1000.0, read by the matrix stack
    double chord_error;   // 56: chord-error limit of tessellation
    double angle_error;   // 64: angle-error limit of tessellation
    double std_chord_error; // 72: chord-error limit of the standard form
    double std_angle_error; // 80: angle-error limit of the standard form
    double further88;     // 88
};
static_assert(sizeof(V_TOLERANCE) == 96, "V_TOLERANCE is 96 bytes");
static_assert(offsetof(V_TOLERANCE, angular) == 8, "");
static_assert(offsetof(V_TOLERANCE, knot) == 24, "");
static_assert(offsetof(V_TOLERANCE, weight) == 40, "");
static_assert(offsetof(V_TOLERANCE, thousand) == 48, "");
static_assert(offsetof(V_TOLERANCE, chord_error) == 56, "");
static_assert(offsetof(V_TOLERANCE, std_angle_error) == 80, "");

// The one tolerance record every geometric test reads; all 0 until a start operation fills it.
extern V_TOLERANCE zarotoll;

short ssgn(short x);
short isgn(int x);
short lsgn(long x);
short fsgn(float x);
short dsgn(double x);
double toll_testp(double x);
double toll_testa(double x);
double rounds(double x, short n);
double round_in_range(double x, double step);
short integer_digits(double x);
void ang0_2pi(double* angle);
void ang0_360(double* angle);
void angpi_pi(double* angle);
double hypotenuse(double a, double b);

void sswap(short* a, short* b);
void usswap(unsigned short* a, unsigned short* b);
void iswap(int* a, int* b);
void uiswap(unsigned int* a, unsigned int* b);
void lswap(long* a, long* b);
void ulswap(unsigned long* a, unsigned long* b);
void fswap(float* a, float* b);
void dswap(double* a, double* b);
