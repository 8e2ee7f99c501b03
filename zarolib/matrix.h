// 4x4 transformation matrices. A point is a row vector multiplied on the left
// (translation in row 3); mat_mul(A, B) applies A first, then B. The homogeneous
// term is m33 alone.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zarolib/geoobject.h"
#include "zarolib/vectors.h"

class V_ELEMENT;

// Result of mat_inverse for a singular matrix (the matrix-stack error number).
constexpr short MAT_SINGULAR = 13;

void mat_identity(V_MATRIX* m);
void mat_zero(V_MATRIX* m);
void mat_scale(V_MATRIX* m, double s);
void mat_nuscale(V_MATRIX* m, double sx, double sy, double sz);
void mat_translate(V_MATRIX* m, const V_POINT* p);
void mat_rotate(V_MATRIX* m, double angle, char axis);
void mat_shear(V_MATRIX* m, double a, double b, double c, double d, double e, double f);
void mat_mul(const V_MATRIX* a, const V_MATRIX* b, V_MATRIX* out);
double mat_determinant(const V_MATRIX* m);
double mat_cofactor(const V_MATRIX* m, int row, int col);
short mat_inverse(const V_MATRIX* m, V_MATRIX* out);
void mat_transform_point(const V_POINT* p, const V_MATRIX* m, V_POINT* out);
void mat_transform_vector(const V_VECTOR* v, const V_MATRIX* m, V_VECTOR* out);
void mat_transform_radius(double r, const V_MATRIX* m, const V_VECTOR* dir, double* out);
void mat_WorkPlane_World(const V_WORKPLANE* wp, V_MATRIX* world_to_plane, V_MATRIX* plane_to_world);
void mat_PlaneWorld(const V_PLANE* plane, V_MATRIX* world_to_plane, V_MATRIX* plane_to_world);
void mat_arbitrary_axis_rotation(const V_POINT* p, const V_VECTOR* axis, double angle, V_MATRIX* out);
void mat_mirror(const V_PLANE* plane, V_MATRIX* out);
void mat_general_transformation(const V_POINT* from, const V_VECTOR* axis, const V_POINT* to,
                                double angle, double scale, V_MATRIX* out);

// ---- Matrix stack and views -------------------------------------------------
// Coordinates: model (what a caller passes) -> world (current matrix) -> eye
// (origin at the eye, z from the target to the eye, y the up vector) -> screen
// (32-bit pixels, x to the right, y downwards).

// A screen point, or a screen size.
struct V_SPOINT {
    int32_t x;
    int32_t y;
};
// A screen rectangle, corners included.
struct V_S2POINT {
    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;
};
// A rectangle in eye x and y.
struct V_EWINDOW {
    double xmin;
    double ymin;
    double xmax;
    double ymax;
};
struct V_CAMERA {
    V_POINT eye;
    V_POINT target;
    V_VECTOR up;
    double view_angle;   // kept for the host; nothing here reads it
    double width;        // window, in eye units
    double height;
    double near_depth;   // see clip_code_volume
    double far_depth;
    int16_t flags;       // VIEW_ bits
    unsigned char unused114[6];
};
struct V_SSEGM {
    V_SPOINT start;
    V_SPOINT end;
};
// The piece handed to an output function: the segment in model or world
// coordinates and the same segment in screen pixels. Only the part that the
// mode produces is filled; the other is zero.
struct V_SUNION {
    V_SEGM segm;
    V_SSEGM ssegm;
};

// The view part of a V_MATRIXSTACK (its bytes 24 to 647).
struct V_VIEWPORT_3D {
    V_CAMERA camera;
    V_EWINDOW window;     // the window shown: the camera's, centred, fitted to the viewport
    V_S2POINT viewport;   // in screen pixels
    double sx;            // screen x per eye unit
    double sy;            // screen y per eye unit (negative: screen y grows downwards)
    double tx;            // screen x of eye x 0
    double ty;            // screen y of eye y 0
    double distance;      // eye to target
    V_MATRIX view;        // world to eye
    V_MATRIX frame;       // eye to world: rows x axis, up, eye z axis, eye point
    V_MATRIX view_copy;   // handed out by matst_getviewmatrix
    V_VECTOR to_eye;      // unit, target to eye (the eye z axis in world)
    double display_scale; // for the host
};

constexpr int16_t MATST_MAX_DEPTH = 17;  // pushes over the current matrix
constexpr int MATST_BLOCK_SIZE = 18;     // matrices in the stack's block

struct V_MATRIXSTACK {
    int16_t depth;             // matrices pushed
    unsigned char unused2[6];
    double pick_offset;        // picking plane from the target plane along eye z
#if UINTPTR_MAX == 0xFFFFFFFFu
    V_MATRIX* block;           // MATST_BLOCK_SIZE matrices; [0] current, [1..depth] saved
    unsigned char unused20[4];
#else
    V_MATRIX* block;
#endif
    V_VIEWPORT_3D view;
};

static_assert(sizeof(V_SPOINT) == 8 && offsetof(V_SPOINT, y) == 4, "");
static_assert(sizeof(V_S2POINT) == 16 && offsetof(V_S2POINT, y0) == 4 &&
              offsetof(V_S2POINT, x1) == 8 && offsetof(V_S2POINT, y1) == 12, "");
static_assert(sizeof(V_EWINDOW) == 32 && offsetof(V_EWINDOW, ymin) == 8 &&
              offsetof(V_EWINDOW, xmax) == 16 && offsetof(V_EWINDOW, ymax) == 24, "");
static_assert(sizeof(V_CAMERA) == 120 && offsetof(V_CAMERA, target) == 24 &&
              offsetof(V_CAMERA, up) == 48 && offsetof(V_CAMERA, view_angle) == 72 &&
              offsetof(V_CAMERA, width) == 80 && offsetof(V_CAMERA, height) == 88 &&
              offsetof(V_CAMERA, near_depth) == 96 && offsetof(V_CAMERA, far_depth) == 104 &&
              offsetof(V_CAMERA, flags) == 112, "");
static_assert(sizeof(V_SSEGM) == 16 && offsetof(V_SSEGM, end) == 8, "");
static_assert(sizeof(V_SUNION) == 64 && offsetof(V_SUNION, ssegm) == 48, "");
static_assert(sizeof(V_VIEWPORT_3D) == 624 && offsetof(V_VIEWPORT_3D, window) == 120 &&
              offsetof(V_VIEWPORT_3D, viewport) == 152 && offsetof(V_VIEWPORT_3D, sx) == 168 &&
              offsetof(V_VIEWPORT_3D, sy) == 176 && offsetof(V_VIEWPORT_3D, tx) == 184 &&
              offsetof(V_VIEWPORT_3D, ty) == 192 && offsetof(V_VIEWPORT_3D, distance) == 200 &&
              offsetof(V_VIEWPORT_3D, view) == 208 && offsetof(V_VIEWPORT_3D, frame) == 336 &&
              offsetof(V_VIEWPORT_3D, view_copy) == 464 && offsetof(V_VIEWPORT_3D, to_eye) == 592 &&
              offsetof(V_VIEWPORT_3D, display_scale) == 616, "");
static_assert(sizeof(V_MATRIXSTACK) == 648 && offsetof(V_MATRIXSTACK, pick_offset) == 8 &&
              offsetof(V_MATRIXSTACK, block) == 16 && offsetof(V_MATRIXSTACK, view) == 24, "");

// Status results of the stack and view operations.
constexpr short MATST_OK = 0;
constexpr short VIEW_ERR_CAMERA = 1;    // eye and target coincide, or a null argument
constexpr short VIEW_ERR_WINDOW = 2;
constexpr short VIEW_ERR_VIEWPORT = 3;
constexpr short VIEW_ERR_SCREEN = 4;    // a point beyond the screen's integer range
constexpr short MATST_ERR_MEMORY = 10;
constexpr short MATST_ERR_FULL = 12;

// View flags.
constexpr int16_t VIEW_PERSPECTIVE = 1;
constexpr int16_t VIEW_CLIP_NEAR = 2;
constexpr int16_t VIEW_CLIP_FAR = 4;
constexpr int16_t VIEW_CLIP_VIEWPORT = 16;
constexpr int16_t VIEW_CLIP = 32;
constexpr int16_t VIEW_CLIP_MASK = 54;

// Largest screen coordinate magnitude the eye-to-screen conversion accepts.
constexpr double VIEW_SCREEN_LIMIT = 2147481599.0;

short matst_init(V_MATRIXSTACK* stack);
void matst_free(V_MATRIXSTACK* stack);
short matst_push(V_MATRIXSTACK* stack, const V_MATRIX* matrix);
short matst_pop(V_MATRIXSTACK* stack, V_MATRIX* out);
// order 1: current x matrix (the matrix applies last); otherwise matrix x
// current. mode 0 pushes the product, mode 1 replaces the current matrix.
short matst_concat(V_MATRIXSTACK* stack, const V_MATRIX* matrix, short order, short mode);
void matst_get(V_MATRIXSTACK* stack, V_MATRIX* out);
short matst_replace(V_MATRIXSTACK* stack, const V_MATRIX* matrix);
void matst_flush(V_MATRIXSTACK* stack);
// Exchanges the two records whole (each takes the other's block).
void swapMatst(V_MATRIXSTACK* a, V_MATRIXSTACK* b);

// Process-wide screen limits (default 640 x 480, measure 370); all three must be positive.
void view_limits(const V_SPOINT* size, short measure);
short view_port(V_MATRIXSTACK* stack, const V_S2POINT* rect);
// Ratios of the screen limits, each in 0..1.
short view_port_by_ratio(V_MATRIXSTACK* stack, const V_EWINDOW* ratios);
short view_window(V_MATRIXSTACK* stack, const V_EWINDOW* window);
// Writes the up vector it uses back into the camera.
short view_camera(V_MATRIXSTACK* stack, V_CAMERA* camera);
void view_depth(V_MATRIXSTACK* stack, double near_depth, double far_depth);
void view_flags_set(V_MATRIXSTACK* stack, int16_t flags);
int16_t view_flags_get(V_MATRIXSTACK* stack);
void matst_getviewparam(V_MATRIXSTACK* stack, V_VIEWPORT_3D* out);
V_MATRIX* matst_getviewmatrix(V_MATRIXSTACK* stack);
void matst_getwsmatrix(V_MATRIXSTACK* stack, V_MATRIX* out);

// For tests only: the screen limits and the smallest window extent back to
// their state at load (so the next matst_init fills the defaults).
void matst_reset_view_limits();

// ---- Output through the matrix stack -----------------------------------------

// Modes of the output operations: how a point goes.
constexpr short MATST_MODEL_WORLD = 1;   // current matrix, with its homogeneous divide
constexpr short MATST_WORLD_EYE = 2;
constexpr short MATST_WORLD_SCREEN = 3;
constexpr short MATST_SCREEN_EYE = 4;    // input truncated to integers first
constexpr short MATST_SCREEN_WORLD = 5;  // onto the picking plane, after the truncation
constexpr short MATST_SCREEN = 6;        // the input holds screen values
constexpr short MATST_EYE_WORLD = 7;
constexpr short MATST_WORLD = 8;         // the input is world already
constexpr short MATST_EYE_SCREEN = 9;
constexpr short MATST_MODEL_SCREEN = 10;

// Status handed to the output function with a piece.
constexpr short MATST_PIECE = 0;          // polyline edge, screen-arc chord, mark or tick piece
constexpr short MATST_UNCLIPPED = 1;
constexpr short MATST_OUTSIDE = 2;        // nothing inside the view; screen part not meaningful
constexpr short MATST_CLIPPED = 3;

// A screen result is (X, Y, 0) with integer X and Y. 4 when a screen value
// falls outside the integer range (out then unchanged, or the world point in
// mode 10); mode 6 and modes outside 1..10 leave out untouched.
short matst_transform_point(V_MATRIXSTACK* stack, short mode, const V_POINT* point, V_POINT* out);

// One piece through the stack; the result is the status passed with it (2
// without calling the function when nothing of it lies within the near and
// far limits, or when mode 6 gets values that are no 32-bit integers).
short matst_transform_segment(V_MATRIXSTACK* stack, short mode, const V_SEGM* segment, V_OUTPUT_FN fn);
// One piece per edge (none below 2 points); 0.
short matst_transform_polyline(V_MATRIXSTACK* stack, short mode, unsigned short count, const V_POINT* points,
                               V_OUTPUT_FN fn);
// Chords under the tessellation limits of zarotoll, or in mode 3 (6) a screen
// arc where the circle faces the viewer; 0.
short matst_transform_circle(V_MATRIXSTACK* stack, short mode, const V_CIRCLE* circle, V_OUTPUT_FN fn);
short matst_transform_arc(V_MATRIXSTACK* stack, short mode, const V_ARC* arc, V_OUTPUT_FN fn);
// The whole ellipse, from and to the end of its major axis.
short matst_transform_ellipse(V_MATRIXSTACK* stack, short mode, const V_ELLIPSE* ellipse, V_OUTPUT_FN fn);
// kind 6: a full ellipse; anything else (or null): the arc from start to end. 0.
short matst_transform_ellipticalarc(V_MATRIXSTACK* stack, short mode, const V_ELLIPTICALARC* arc, V_OUTPUT_FN fn,
                                    const short* kind);
// The segment an arc seen edge-on covers: 1 done, 0 not edge-on or no crossing.
short convert_A_S(V_MATRIXSTACK* stack, const V_ARC* arc, V_SEGM* out);
// The current matrix applied to an element: 1 done, 0 for a type it does not
// know (out is then a plain copy).
short matst_transform_element(V_MATRIXSTACK* stack, const V_ELEMENT* in, V_ELEMENT* out);

// ---- Marks and ticks ---------------------------------------------------------
// Symbols of a fixed size on the screen at a point in space; sizes in pixels.

// Mark kinds (bits of the kind word, drawn in bit order).
constexpr unsigned short MARK_POINT = 1;
constexpr unsigned short MARK_PLUS = 2;
constexpr unsigned short MARK_CROSS = 4;      // the plus turned by pi/4
constexpr unsigned short MARK_CIRCLE = 8;
constexpr unsigned short MARK_SQUARE = 16;
constexpr unsigned short MARK_TRIANGLE = 32;

// Tick kinds (bits of the kind word, drawn in bit order).
constexpr unsigned short TICK_LINE = 1;
constexpr unsigned short TICK_OPEN_ARROW = 2;
constexpr unsigned short TICK_CLOSED_ARROW = 4;
constexpr unsigned short TICK_BROAD_ARROW = 8;
constexpr unsigned short TICK_BROAD_ARROW_WIDE = 16;  // with a shaft as wide as the head
constexpr unsigned short TICK_HALF_ARROW = 32;
constexpr unsigned short TICK_BOX = 64;

// In the plane through the point with the normal, or without one in the view
// plane. Pieces go to the function as world segments with status 0, circles
// through matst_transform_circle. 0.
short matst_createmark(V_MATRIXSTACK* stack, const V_POINT* point, const V_VECTOR* normal, unsigned short kinds,
                       short size, V_OUTPUT_FN fn);
// From the point along the direction; the head spreads along the width
// direction (or, without one, across the line of sight). 0.
short matst_createtick(V_MATRIXSTACK* stack, const V_POINT* point, const V_VECTOR* direction,
                       const V_VECTOR* width_direction, unsigned short kinds, short length, short width,
                       V_OUTPUT_FN fn);
