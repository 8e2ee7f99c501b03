// Spline: the library's B-spline and NURBS curve.
// The record travels embedded in V_ELEMENT across the host interface, so its
// field order and widths are fixed; operations of later modules add members
// to the class in their own bspline_*.cpp files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zarolib/VLIST.h"
#include "zarolib/List.h"
#include "zarolib/geoobject.h"
#include "zarolib/matrix.h"
#include "zarolib/vectors.h"

// Flag bits of Spline::flags.
constexpr unsigned short BSP_PERIODIC = 1;       // closed and smooth across the start
constexpr unsigned short BSP_UNIFORM = 2;        // uniform knots at creation
constexpr unsigned short BSP_RATIONAL = 4;       // weights hold one weight per control point
constexpr unsigned short BSP_OPEN_START = 8;
constexpr unsigned short BSP_OPEN_END = 16;
constexpr unsigned short BSP_EXTRACTED_PERIODIC = 32; // piece of a periodic curve
constexpr unsigned short BSP_KEEP_KNOTS = 64;    // knots neither normalised nor clamped

// Error codes kept in Spline::error.
constexpr short BSP_ERR_TOO_FEW_POINTS = 1001;
constexpr short BSP_ERR_NO_LISTS = 1003;
constexpr short BSP_ERR_PARAMETER = 1004;
constexpr short BSP_ERR_MATST_MODE = 1006;
constexpr short BSP_ERR_RECURSION = 1007;
constexpr short BSP_ERR_SIZES = 1008;
constexpr short BSP_ERR_EQUALISE = 1009;
constexpr short BSP_ERR_CONCAT_PERIODIC = 1010;
constexpr short BSP_ERR_CONCAT_IDENTICAL = 1011;
constexpr short BSP_ERR_CONCAT_NO_JOINT = 1012;
constexpr short BSP_ERR_EXTEND = 1013;
constexpr short BSP_ERR_NOT_PERIODIC = 1014;
constexpr short BSP_ERR_KNOTS = 1015;

// Highest order the evaluation handles (degree raising stops at 21).
constexpr short BSP_MAX_ORDER = 32;

// A parameter that is not given (compared bit for bit).
constexpr double BSP_NOT_GIVEN = 1e255;

// Description of a spline to create (exported type).
struct BS_PARAMS {
    short degree;
    short periodic;
    short uniform;
    short rational;
    short closed;      // filled by get_bsp_param only
    short open_start;  // filled by get_bsp_param only
    short open_end;    // filled by get_bsp_param only
};
static_assert(sizeof(BS_PARAMS) == 14, "BS_PARAMS is seven shorts");
static_assert(offsetof(BS_PARAMS, rational) == 6, "");
static_assert(offsetof(BS_PARAMS, open_end) == 12, "");

// A knot at which the curve is only position-continuous.
struct V_KNOT_DISCONTINUITY {
    short tangent_break;  // 1 when the tangent direction changes there
    double parameter;     // the knot value
    V_POINT point;        // the control point the curve passes through
};

// The segment part of the piece handed to an output callback (world coordinates).
inline V_SEGM* bsp_piece_segment(V_SUNION* piece) { return &piece->segm; }

class Spline : public GeoObject {
public:
    unsigned short flags;  // byte 4
    short order;           // byte 6: degree + 1
    VLST cpts;             // byte 8: V_POINT
    VLST weights;          // byte 36: double, only when rational
    VLST knots;            // byte 64: double, non-decreasing
    short error;           // byte 92: code of the last failure, 0 for none

    // Special members.
    Spline();
    Spline(const Spline& other);
    ~Spline();
    void operator=(const Spline& other);
    // Deep copy that either completes or leaves the receiver as it was:
    // 1 copied (or self), 0 when the source has fewer than 2 control points
    // or a list could not be set up.
    short assign(const Spline& other);

    // Construction and validation.
    short create_spline_by_cpts(VLST* points, BS_PARAMS* params);
    short validate(short fix) override;
    short validate_knots(short fix);
    void get_bsp_param(BS_PARAMS* params);

    // Knot vectors.
    short normalise();

    // Evaluation and queries.
    short point_derivatives(double u, V_POINT* const point, V_VECTOR* const d1,
                            V_VECTOR* const d2) override;
    void get_virtual_parametric_point(double u, V_POINT* point, double* parameter) override;
    short frenet_frame(double u, V_FRENET_FRAME* frame) override;
    short get_start_end_point(V_POINT* start, V_POINT* end) override;
    short get_points(List<V_POINT>* points) override;
    void bbox(V_BOUNDS* box) const override;
    void bbox(double u1, double u2, V_BOUNDS* box);
    void reverse() override;
    short mat_transform(V_MATRIX* matrix) override;
    short matst_transform(V_MATRIXSTACK* stack, short mode, V_OUTPUT_FN callback) override;
    short plane(V_PLANE* plane) const override;
    short coplaner(V_PLANE* plane) const override;
    short coplaner(V_WORKPLANE* workplane) const override;
    short project_point_onto(V_POINT* point, V_POINT* foot, double* distance, double* parameter,
                             short* spans) override;
    double length(V_POINT* from, V_POINT* to) override;
    double length_between_knots(double a, double b);

    // Tessellation.
    short polygonise(VLST* points, VLST* parameters, double chord, double angle,
                     double max_length, double start, double end);

    // Extraction, splitting and knot insertion.
    short insert_knots(VLST* new_knots);
    short split(double u, Spline* left, Spline* right);
    short extract(double a, double b, Spline* piece);
    short extract(short span, Spline* piece);

    // Reparameterisation.
    short knot_discontinuities(short mode, List<V_KNOT_DISCONTINUITY>* found);
    short project_onto_plane(V_PLANE* plane) override;

    // Degree change.
    short get_knot_start_end_intervals(double* start, double* end);
    short change_degree(short degree);
    short raise_degree(short unused);

    // Interpolation, hyperbola and parabola.
    short create_spline_by_interpolation(List<V_POINT>* points, BS_PARAMS* params,
                                         V_VECTOR* start_tangent, V_VECTOR* end_tangent);
    short create_spline_by_interpolation(VLST* points, BS_PARAMS* params, V_VECTOR* start_tangent,
                                         V_VECTOR* end_tangent);
    short create_hyperbola(V_WORKPLANE* workplane, V_POINT* centre, double a, double b,
                           double extent, double angle);
    short create_parabola(V_WORKPLANE* workplane, V_POINT* vertex, double focal_length,
                          double extent, double angle);

    // Loading, equalisation and comparison.
    void get_data_lst(short* order_out, short* flags_out, VLST** cpts_out, VLST** knots_out,
                      VLST** weights_out);
    void init_db(short order_in, short flags_in, unsigned long cpt_count_in,
                 unsigned long knot_count_in, unsigned long weight_flag);
    short equalise(Spline* other);
    // 0 different curves, 4 the same curve, 5 the same curve reversed.
    short identical(Spline* other);
    // 1 when the lists fit together (sizes, element sizes, order, knots
    // non-decreasing); otherwise 0 with error 1008.
    short lists_fit();

    // Conversion of an arc of at most a half turn.
    short arc_to_spline(V_ARC* arc);

    // Concatenation and reparameterisation.
    short concatonate(Spline* other, short keep_spacing);
    short knot_reparam(double* length);
    short reparamaterise(short whole, short point_count);

    // Extension of a cubic end.
    short extend(short at_end, V_POINT* point, V_VECTOR* tangent);

    // Non-rational clamped cubic following the same curve; 1 also when the
    // spline is acceptable as it is (or periodic), 0 with the spline unchanged.
    short convert_to_standard_form();


    // Intersections: points (V_POINT) in a caller's list; the bounds are not used.
    // With a line the list is emptied and the points come ordered along the
    // line; the others append, and give the number of points in the list.
    short intersect(V_LINE* line, VLST* points, V_BOUNDS* bounds);
    short intersect(V_CIRCLE* circle, VLST* points, V_BOUNDS* bounds);
    short intersect(V_ELLIPSE* ellipse, VLST* points, V_BOUNDS* bounds);
    short intersect(Spline* other, VLST* points, V_BOUNDS* bounds);
    // The box of control points span .. span + order - 1 (zero outside the spans).
    void interval_BB(short span, V_BOUNDS* box);

    // Offset curves: control points moved along the normals of one moving
    // frame per control point. offset gives 0 when the frames cannot be
    // built, else 1 when the first result was made plus 2 for the second.
    short offset(double start_distance, double end_distance, double start_angle, double end_angle,
                 double ratio_limit, V_VECTOR* normal, Spline* first, Spline* second);
    // Refines the receiver in place; a ratio limit of 1e255 skips the
    // curvature refinement.
    short create_FF_List(double ratio_limit, List<V_FRENET_FRAME>* frames, V_VECTOR* normal,
                         List<V_FRENET_FRAME>* second, List<double>* lengths);
    short compute_offsets(double start_distance, double end_distance, List<V_FRENET_FRAME>* frames,
                          List<double>* lengths, Spline* result);
    short inflection_between_cpts(short i);

    // Periodic conversions and the rational flag. The two conversions
    // re-read the control polygon (the curve changes); rotate_periodic keeps
    // the curve and starts it at the knot nearest to t.
    short convert_to_periodic();
    short convert_from_periodic();
    short rotate_periodic(double t);
    short flip_rational();

    // Debug output and the point along the curve.
    void DebugOutput(char* text) override;
    void DebugOutputCpts(char* text);
    void DebugOutputKnots(char* text);
    short project_point_on(double value, V_POINT* point, double* parameter) override;

    // Counts of the three lists (16-bit, as the class handles them).
    short cpt_count() const;
    short knot_count() const;
    short weight_count() const;
    short is_periodic() const { return (flags & BSP_PERIODIC) ? 1 : 0; }
    short is_rational() const { return (flags & BSP_RATIONAL) ? 1 : 0; }

protected:
    short validate_periodic_knots(short fix);
    short clamp_knots();
    short initialise_vlsts(VLST* points);
    short compute_knots();
    short uniform_knots(short periodic);
    short nonuniform_knots();
    short cpts_colinear(V_LINE* line, V_SEGM* segment);
    // Positions q of the knots of multiplicity order - 1 (every interior
    // knot for order 2), where the curve passes through control point
    // q - order + 1: the knots that knot_discontinuities examines.
    void corner_knots(std::vector<short>* positions) const;
    short potential_intervals(V_POINT* point, VLST* intervals, short* spans);
    short closest_point(V_POINT* point, double a, double b, double* parameter);
    short segmentise(double chord, double angle, double max_length, double start, double end,
                     VLST* parameters, V_OUTPUT_FN callback);
    void bbox_in_knot_interval(double q1, double q3, double a, double b, V_BOUNDS* box);
    void insert_knots(VLST* new_knots, short unused);
    // The part before (side 0) or after (side 1) a run of order equal knots;
    // with at given, the run at that value.
    short bs_extract(Spline* piece, short side, double at = BSP_NOT_GIVEN);
    // Cubic through points P[1 .. spans + 1] (1-based array from v_calloc,
    // taken over and released).
    short create_spline_by_interpolation(V_POINT* points, unsigned long spans, BS_PARAMS* params,
                                         V_VECTOR* start_tangent, V_VECTOR* end_tangent);
    short combine_knots(Spline* other);
    void start_end_on_spline(V_POINT* start, V_POINT* end, VLST* found);
    short reparam_from_vlst(VLST* points, double step);
    // The exactly raised curve (order + 1) into out.
    short raise_one_step(Spline* out);

    // Workers of the intersections (they append; error 1007 past 100 levels).
    void intersect_in_interval(V_LINE* line, VLST* points);
    void intersect_spline(Spline* other, VLST* points);
    void intersect_CBsp(V_CIRCLE* circle, V_BOUNDS* bounds, VLST* points);
    void intersect_ABsp(V_ARC* arc, VLST* points);

    // Element access without checks beyond the list's own.
    double knot(long i) const;
    V_POINT cpt(long i) const;
    double weight(long i) const;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(Spline) == 96, "Spline is 96 bytes on the host");
static_assert(offsetof(Spline, flags) == 4, "");
static_assert(offsetof(Spline, order) == 6, "");
static_assert(offsetof(Spline, cpts) == 8, "");
static_assert(offsetof(Spline, weights) == 36, "");
static_assert(offsetof(Spline, knots) == 64, "");
static_assert(offsetof(Spline, error) == 92, "");
#pragma GCC diagnostic pop
#endif

// Knot-vector helpers on plain lists of doubles.
short normalise_knot_vector(VLST* knots);
void periodic_knots(short order, VLST* knots, VLST* target);
short oslo_coefficients(short order, short n_old, VLST* old_knots, short s, VLST* new_knots,
                        VLST* alpha);
// Control points (and weights, w null when not rational) over a refined
// vector: n_new new points from the old points over old_knots.
short oslo_refine(short order, const std::vector<V_POINT>& P, const std::vector<double>* w,
                  VLST* old_knots, VLST* new_knots, short n_new, std::vector<V_POINT>* Pn,
                  std::vector<double>* wn);
// Sorted union (mode 1) or the values of b without a partner in a (mode 0).
void merge_knot_lists(VLST* a, VLST* b, short mode, VLST* out);

// Point and derivatives of one knot span from a local window: k points,
// optional weights, 2k knots; the span is [t(k), t(k + 1)]. Returns 0 when
// the rational denominator vanishes.
short evaluate_span(double u, double last_knot, short k, const V_POINT* P, const double* w,
                    const double* t, V_POINT* C, V_VECTOR* C1, V_VECTOR* C2);

// Normalisation switch: 1 at load; extraction turns it off while it splits.
extern short bspline_normalise_switch;

// List helpers shared by the spline modules (positions 1-based).
void bsp_list_clear(VLST* l);
short bsp_list_init(VLST* l, uint32_t elsize, uint32_t count);
short bsp_list_initialize(VLST* l, uint32_t elsize, uint32_t count, uint32_t growth);
void bsp_list_release(VLST* l);  // frees a list that is set up; leaves it without storage
void bsp_list_rewind(VLST* l);
void bsp_list_compact(VLST* l);
inline bool bsp_list_ready(const VLST* l) { return l->next_free != 0; }
inline uint32_t bsp_list_next(const VLST* l) { return l->next_free; }
short bsp_put_double(VLST* l, uint32_t pos, double value);
double bsp_get_double(VLST* l, uint32_t pos);  // NaN when unset
short bsp_put_point(VLST* l, uint32_t pos, const V_POINT& p);
// Positions 1 .. next free - 1, all set; 0 when the list has no storage or a hole.
short bsp_load_doubles(VLST* l, std::vector<double>* out);
short bsp_load_points(VLST* l, std::vector<V_POINT>* out);
// Replaces the contents (rewinding, or setting the list up when it has no storage).
short bsp_store_doubles(const std::vector<double>& values, VLST* l);
short bsp_store_points(const std::vector<V_POINT>& values, VLST* l);

// Helpers of the intersections. Points sorted by their signed position along
// the line (the order of order_points for a line element); and the points
// from position first on that coincide with an earlier point removed (the
// list compacted), giving the count left.
void order_along_line(const V_LINE* line, VLST* points);
uint32_t remove_repeated_points(VLST* points, uint32_t first);

// Frames of the offsets: normals turned about their tangents by the angle
// interpolated along the length list; the first good frame after control
// point i; 1 when two frames' normals differ by more than a right angle.
void rotate_FF_normals_around_tangent(List<V_FRENET_FRAME>* frames, List<double>* lengths, double start_angle,
                                      double end_angle);
void first_good_FF(Spline* spline, short i, V_FRENET_FRAME* frame, V_FRENET_FRAME* next, V_FRENET_FRAME* result);
short inflection_between_ff(V_FRENET_FRAME* a, V_FRENET_FRAME* b);

// Exchange the whole contents of two splines.
void swap(Spline* a, Spline* b);

// Conversion of the simple curve elements into splines.
short segm_to_spline(V_SEGM* segment, Spline* spline);
short circle_to_spline(V_CIRCLE* circle, Spline* spline);
short arc_to_spline(V_ARC* arc, Spline* spline);
short ellipse_to_spline(V_ELLIPSE* ellipse, Spline* spline);
short ellipticalarc_to_spline(V_ELLIPTICALARC* arc, Spline* spline);

class V_ELEMENT;
// The spline form of a segment, circle, arc, ellipse, elliptical arc, spline
// or polyline element; 0 for other types (spline untouched).
short convert_E_Bsp(V_ELEMENT* element, Spline* spline);
// 1 when both splines are planar and lie in one plane.
short coplaner(Spline* a, Spline* b);

// Basis functions of order k and their derivatives up to nd (at most 2) on
// the span [t(k), t(k + 1)] of a window of 2k knots: ders[d][j] for the
// functions j = 0 .. k - 1 of the span. 0 for an empty span.
short bsp_basis_derivatives(double u, short k, const double* t, int nd,
                            double ders[3][BSP_MAX_ORDER]);
// Oslo coefficients on plain arrays (old knots t[0 .. n + k - 1], new knots
// tn[0 .. n_new + k - 1]): alpha[p] for p = 1 .. n + k; the old span index.
short oslo_alpha(short order, short n_old, const double* t, const double* tn, long tn_count,
                 short s, std::vector<double>* alpha);
