// A fresh model database with the conversion installed for each test, IGES
// entities built in memory, and evaluators written out here independently
// of the code under test: the textbook recursive Cox-de Boor basis with the
// rational quotient, the uniform cubic B-spline, and the distance from a
// point to such a curve by sampling and golden-section refinement.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../iges/iges_fixture.h"
#include "../kernel/cubic_oracle.h"
#include "igesimport/convert/cnv_install.h"
#include "igesimport/iges/igs_driver.h"
#include "igesimport/iges/igs_entity.h"
#include "igesimport/iges/igs_index.h"
#include "igesimport/kernel/crv_spline.h"
#include "igesimport/modeldb/db.h"
#include "igesimport/support/units.h"

namespace cf {

// ------------------------------------------------------------ B-splines

// N(i, p)(u) by the recursion, half-open at the right, 0/0 = 0.
inline double basis(const std::vector<double>& t, int i, int p, double u)
{
    if (p == 0) return (t[i] <= u && u < t[i + 1]) ? 1.0 : 0.0;
    double a = 0.0, b = 0.0;
    const double d1 = t[i + p] - t[i], d2 = t[i + p + 1] - t[i + 1];
    if (d1 != 0.0) a = (u - t[i]) / d1 * basis(t, i, p - 1, u);
    if (d2 != 0.0) b = (t[i + p + 1] - u) / d2 * basis(t, i + 1, p - 1, u);
    return a + b;
}

struct Nurbs {
    int K = 0, M = 0;
    std::vector<double> knots;    // K + M + 2
    std::vector<double> weights;  // K + 1
    std::vector<Point3d> poles;   // K + 1
    double v0 = 0, v1 = 0;
    bool polynomial = false;
};

// The curve point by the recursion and the rational quotient.
inline Point3d nurbs_point(const Nurbs& c, double u)
{
    double w = 0.0;
    Point3d p{0, 0, 0};
    for (int i = 0; i <= c.K; ++i) {
        const double n = basis(c.knots, i, c.M, u) * c.weights[i];
        w += n;
        p.x += n * c.poles[i].x;
        p.y += n * c.poles[i].y;
        p.z += n * c.poles[i].z;
    }
    return {p.x / w, p.y / w, p.z / w};
}

// The 126 parameter list of the curve (normal (0, 0, 1) at the end).
inline std::vector<double> params_126(const Nurbs& c)
{
    std::vector<double> v = {double(c.K), double(c.M), 0, 0, c.polynomial ? 1.0 : 0.0, 0};
    v.insert(v.end(), c.knots.begin(), c.knots.end());
    v.insert(v.end(), c.weights.begin(), c.weights.end());
    for (const Point3d& p : c.poles) v.insert(v.end(), {p.x, p.y, p.z});
    v.insert(v.end(), {c.v0, c.v1, 0, 0, 1});
    return v;
}

// Uniform knots of a cubic with K + 1 poles: -3, -2, ..., K + 1.
inline std::vector<double> uniform_knots(int K)
{
    std::vector<double> t;
    for (int i = 0; i <= K + 4; ++i) t.push_back(i - 3.0);
    return t;
}

// Clamped knots with the interior knots given.
inline std::vector<double> clamped(int M, double a, double b, const std::vector<double>& inner)
{
    std::vector<double> t(M + 1, a);
    t.insert(t.end(), inner.begin(), inner.end());
    t.insert(t.end(), M + 1, b);
    return t;
}

// ------------------------------------------------------------ uniform cubics

using ::cubic_point;
using ::dist;

// Distance from q to the uniform cubic of the poles: 64 samples a span,
// then golden-section refinement around the best three.
inline double curve_distance(const std::vector<Point3d>& P, const Point3d& q)
{
    const int spans = int(P.size()) - 3;
    const int per = 64;
    double best = HUGE_VAL;
    int bs = 0, bk = 0;
    for (int s = 0; s < spans; ++s)
        for (int k = 0; k <= per; ++k) {
            const double d = dist(cubic_point(P, s, double(k) / per), q);
            if (d < best) best = d, bs = s, bk = k;
        }
    for (int s = std::max(0, bs - 1); s <= std::min(spans - 1, bs + 1); ++s) {
        double lo = 0.0, hi = 1.0;
        if (s == bs) {
            lo = std::max(0.0, (bk - 1.0) / per);
            hi = std::min(1.0, (bk + 1.0) / per);
        }
        const double g = (std::sqrt(5.0) - 1) / 2;
        double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        for (int it = 0; it < 100; ++it) {
            if (dist(cubic_point(P, s, a), q) < dist(cubic_point(P, s, b), q)) {
                hi = b;
                b = a;
                a = hi - g * (hi - lo);
            } else {
                lo = a;
                a = b;
                b = lo + g * (hi - lo);
            }
        }
        best = std::min(best, dist(cubic_point(P, s, (lo + hi) / 2), q));
    }
    return best;
}

// Largest distance from the IGES curve, sampled 24 times a knot span of
// [v0, v1], to the uniform cubic of the poles P.
inline double nurbs_deviation(const Nurbs& c, double v0, double v1, const std::vector<Point3d>& P)
{
    std::vector<double> breaks = {v0};
    for (double t : c.knots)
        if (t > breaks.back() && t < v1) breaks.push_back(t);
    breaks.push_back(v1);
    double worst = 0.0;
    for (size_t k = 0; k + 1 < breaks.size(); ++k)
        for (int s = 0; s <= 24; ++s) {
            double u = breaks[k] + (breaks[k + 1] - breaks[k]) * s / 24.0;
            if (u >= c.knots[c.K + 1]) u = c.knots[c.K + 1] - 1e-12;
            worst = std::max(worst, curve_distance(P, nurbs_point(c, u)));
        }
    return worst;
}

// ------------------------------------------------------------ database

inline std::vector<Point3d> stored_poles(int32_t row)
{
    std::vector<Point3d> out;
    const CSplineRec* c = static_cast<const CSplineRec*>(db_row(DB_C_SPLINE, row));
    if (!c) return out;
    for (int k = 0; k < c->pole_count; ++k)
        out.push_back(*static_cast<const Point3d*>(db_row(DB_POLE_C_SPLINE, c->first_pole + k)));
    return out;
}

inline int32_t last_curve()
{
    return db_types[DB_C_SPLINE].row_count - 1;
}

class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unit_factor = 1.0;
        igs_dispatch_reset();
        igs_convert_install();
        db_Init_Tables();
        import_options = ImportOptions{1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0.0};
        igs_base_tolerance = IGS_BASE_TOL;
        igs_run = IgsRun{};
    }
    void TearDown() override
    {
        list_.release();
        crv_first_pole = 0;
        db_Free_Tables();
        igs_run = IgsRun{};
        unit_factor = 1.0;
    }
    // An entity with these values, linked into the test's list (indexed
    // by index()).
    IgesEntity* entity(int32_t type, const std::vector<double>& values, int32_t seq = 0, int32_t form = 0)
    {
        return list_.add(type, values, form, seq);
    }
    void index()
    {
        ASSERT_TRUE(list_.index());
        igs_run.head = igs_entity_head;
    }
    static IgsPrepared prepared(IgesEntity* e, const char* name = "ENT")
    {
        IgsPrepared p{};
        p.entity = e;
        std::snprintf(p.full_name, sizeof p.full_name, "%s", name);
        std::snprintf(p.name, sizeof p.name, "%s", name);
        return p;
    }
    fixture::Entities list_;
};

}  // namespace cf
