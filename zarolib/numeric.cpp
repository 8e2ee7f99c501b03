// Sign functions, tolerance snapping, rounding, digit counts and angle
// normalisation over the process-wide tolerances.
#include "zarolib/numeric.h"

#include <cmath>

V_TOLERANCE zarotoll;

namespace {

constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;
constexpr double FULL_TURN_DEGREES = 360.0;
// Halves (and above) of the last kept decimal round up only from 0.51 on.
constexpr double ROUNDS_BIAS = 0.49;
constexpr double ROUND_IN_RANGE_HALF = 0.5;
// Largest integer part integer_digits counts.
constexpr double INTEGER_DIGITS_LIMIT = 2147483647.0;
constexpr long long DECIMAL_BASE = 10;
// Angles beyond this many turns are first reduced with fmod, so that the
// stepwise normalisation stays short.
constexpr double ANGLE_REDUCE_TURNS = 1.0e6;

template <class T>
void swap_values(T* a, T* b)
{
    T t = *a;
    *a = *b;
    *b = t;
}

}  // namespace

short ssgn(short x) { return static_cast<short>((x > 0) - (x < 0)); }
short isgn(int x) { return static_cast<short>((x > 0) - (x < 0)); }
short lsgn(long x) { return static_cast<short>((x > 0) - (x < 0)); }

// Both tests hold for 0 when the tolerance is 0, and cancel.
short dsgn(double x)
{
    const double t = zarotoll.linear;
    return static_cast<short>((x >= t) - (x <= -t));
}

short fsgn(float x) { return dsgn(static_cast<double>(x)); }

// A small negative value keeps its sign (x * 0 is -0).
double toll_testp(double x)
{
    if (std::fpclassify(x) == FP_SUBNORMAL) return 0.0;
    return x * (std::fabs(x) >= zarotoll.linear ? 1.0 : 0.0);
}

// A small value of either sign gives +0.
double toll_testa(double x)
{
    const double a = zarotoll.angular;
    return 0.0 * (std::fabs(x) < a ? 1.0 : 0.0) + x * (std::fabs(x) >= a ? 1.0 : 0.0);
}

double rounds(double x, short n)
{
    const int digits = n < 0 ? -static_cast<int>(n) : n;
    double f = 1.0;
    for (int i = 0; i < digits; ++i) f *= 10.0;
    const double m = std::floor(std::fabs(x) * f + ROUNDS_BIAS);
    return dsgn(x) * m / f;
}

// Halves round away from zero.
double round_in_range(double x, double step)
{
    const short s = dsgn(x);
    if (s == 0) return 0.0;
    if (dsgn(step) == 0) return s * std::fabs(x);
    const double q = std::fabs(x) / std::fabs(step);
    double m = std::floor(q);
    if (q - m >= ROUND_IN_RANGE_HALF) m += 1.0;
    return s * m * std::fabs(step);
}

// -1 also for NaN, which has no integer part.
short integer_digits(double x)
{
    const double a = std::fabs(x);
    if (!(a <= INTEGER_DIGITS_LIMIT)) return -1;
    long long k = static_cast<long long>(a);
    short n = 0;
    while (k != 0) {
        k /= DECIMAL_BASE;
        ++n;
    }
    return n;
}

// Non-finite angles are left as they are: no number of turns brings them in.
void ang0_2pi(double* angle)
{
    double a = *angle;
    if (!std::isfinite(a)) return;
    if (std::fabs(a) > ANGLE_REDUCE_TURNS * TWO_PI) a = std::fmod(a, TWO_PI);
    while (toll_testa(a) < 0) a += TWO_PI;
    while (toll_testa(a) > TWO_PI) a -= TWO_PI;
    *angle = a;
}

void ang0_360(double* angle)
{
    double a = *angle;
    if (!std::isfinite(a)) return;
    if (std::fabs(a) > ANGLE_REDUCE_TURNS * FULL_TURN_DEGREES) a = std::fmod(a, FULL_TURN_DEGREES);
    while (a < 0) a += FULL_TURN_DEGREES;
    while (a > FULL_TURN_DEGREES) a -= FULL_TURN_DEGREES;
    *angle = a;
}

void angpi_pi(double* angle)
{
    ang0_2pi(angle);
    if (*angle > PI) *angle -= TWO_PI;
}

double hypotenuse(double a, double b)
{
    return toll_testp(std::sqrt(a * a + b * b));
}

void sswap(short* a, short* b) { swap_values(a, b); }
void usswap(unsigned short* a, unsigned short* b) { swap_values(a, b); }
void iswap(int* a, int* b) { swap_values(a, b); }
void uiswap(unsigned int* a, unsigned int* b) { swap_values(a, b); }
void lswap(long* a, long* b) { swap_values(a, b); }
void ulswap(unsigned long* a, unsigned long* b) { swap_values(a, b); }
void fswap(float* a, float* b) { swap_values(a, b); }
void dswap(double* a, double* b) { swap_values(a, b); }
