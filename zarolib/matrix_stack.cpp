// The matrix stack and the view of one camera: modelling matrices over the
// current one, and the conversions world -> eye -> screen and back.
#include <cmath>
#include <cstring>

#include "zarolib/GEOMETRY.h"
#include "zarolib/clipping.h"
#include "zarolib/matrix.h"
#include "zarolib/matrix_view.h"
#include "zarolib/numeric.h"
#include "zarolib/valloc.h"

namespace {

// Screen limits at load; matst_init fills in a default for every value below 1.
constexpr int32_t DEFAULT_SCREEN_WIDTH = 640;
constexpr int32_t DEFAULT_SCREEN_HEIGHT = 480;
constexpr int16_t DEFAULT_SCREEN_MEASURE = 370;

// The view that matst_init sets up.
constexpr double DEFAULT_EYE_Z = 1000.0;
constexpr double DEFAULT_VIEW_ANGLE = 0.7853981633974483;  // pi / 4
constexpr double DEFAULT_WINDOW = 200.0;

// The smallest window extent: the value 1000.0 of the tolerances over the
// screen limit, so that the largest window still maps into integer pixels.
constexpr double WINDOW_EXTENT_DIVISOR = 2147481599.0;

// Process-wide, shared by every stack (not re-entrant).
int32_t g_screen_width = 0;
int32_t g_screen_height = 0;
int16_t g_screen_measure = 0;
// Computed by view_window on first use; 0.0 means not yet computed.
double g_min_window_extent = 0.0;

// The current matrix sits at the front of the block and the saved ones follow it, newest first, so
// its address stays the same through push and pop.
V_MATRIX& current(V_MATRIXSTACK* stack) { return stack->block[0]; }

// p x m over the affine part, without a homogeneous divide.
void affine(const V_POINT* p, const V_MATRIX* m, V_POINT* out)
{
    const double(*a)[4] = m->m;
    // Copied first so that out may be the same point as p; matst_transform_point converts e in
    // place this way. Points are row vectors, hence the translation in row 3 of the matrix.
    const V_POINT q = *p;
    out->x = q.x * a[0][0] + q.y * a[1][0] + q.z * a[2][0] + a[3][0];
    out->y = q.x * a[0][1] + q.y * a[1][1] + q.z * a[2][1] + a[3][1];
    out->z = q.x * a[0][2] + q.y * a[1][2] + q.z * a[2][2] + a[3][2];
}

// Shown window, screen factors and display scale from the camera's window and
// the viewport: the window is widened in one direction to the viewport's
// aspect ratio and centred on the eye axis; screen y0 (the top) is eye y max.
void fit_window(V_VIEWPORT_3D* v)
{
    const double hw = v->camera.width / 2.0, hh = v->camera.height / 2.0;
    double w = 2.0 * hw, h = 2.0 * hh;
    // Written as negated comparisons so that a NaN extent is refused too. The previous window and
    // factors then stay in force.
    if (!(w >= zarotoll.linear) || !(h >= zarotoll.linear)) return;
    const double pw = static_cast<double>(v->viewport.x1) - v->viewport.x0;
    const double ph = static_cast<double>(v->viewport.y1) - v->viewport.y0;
    const double a = ph / pw;
    // Only the extent that is too small for the viewport grows, so the camera's window stays
    // wholly visible. The default 200 x 200 window in a 640 x 480 viewport has a = 0.75; 200 is
    // not below 150, so w becomes 200 / 0.75 = 266.67 and h stays 200.
    if (h < a * w)
        h = a * w;
    else
        w = h / a;
    v->window = {-w / 2.0, -h / 2.0, w / 2.0, h / 2.0};
    // Both factors come out with equal magnitude because the aspect ratios now agree. In the
    // default view sx = 640 / 266.67 = 2.4 and tx = 2.4 * 133.33 = 320, which puts the eye axis in
    // the middle column.
    v->sx = pw / w;
    v->tx = v->viewport.x0 - v->sx * (-w / 2.0);
    // Negative because screen y runs downwards. In the default view sy = -2.4 and ty = 480 - 240 -
    // 1 = 239, so eye y = -100 lands on 479, the last row of the viewport.
    v->sy = -ph / h;
    v->ty = v->viewport.y1 - v->sy * (-h / 2.0) - 1.0;
    v->display_scale = (static_cast<double>(g_screen_measure) / g_screen_width) * pw / w;
}

// Camera frame (rows: x axis, up, eye z axis, eye point) and its inverse, the
// view matrix, after a change of camera or viewport.
short update_view(V_MATRIXSTACK* stack)
{
    // The derived fields are written only after the checks and the inversion have succeeded. A
    // failed call therefore leaves the old frame, view matrix and factors intact, which
    // view_camera relies on when it puts the old camera back.
    V_VIEWPORT_3D* v = &stack->view;
    V_VECTOR d;
    // Points from the target to the eye, so the eye's z axis runs backwards and whatever lies in
    // front of the camera has a negative eye z.
    vector_PP(&v->camera.target, &v->camera.eye, &d);
    const double distance = modulus(&d);
    if (distance == 0.0) return VIEW_ERR_CAMERA;
    V_VECTOR dn = d;
    normalise(&dn);
    V_VECTOR x;
    naXb(&v->camera.up, &dn, &x);
    V_MATRIX frame;
    mat_identity(&frame);
    const V_VECTOR* rows[3] = {&x, &v->camera.up, &dn};
    for (int i = 0; i < 3; ++i) {
        frame.m[i][0] = rows[i]->x;
        frame.m[i][1] = rows[i]->y;
        frame.m[i][2] = rows[i]->z;
    }
    frame.m[3][0] = v->camera.eye.x;
    frame.m[3][1] = v->camera.eye.y;
    frame.m[3][2] = v->camera.eye.z;
    V_MATRIX view;
    // Only an up vector along the line of sight makes the frame singular;
    // view_camera never stores one.
    const short r = mat_inverse(&frame, &view);
    if (r != 0) return r;
    v->distance = distance;
    v->to_eye = dn;
    v->frame = frame;
    v->view = view;
    fit_window(v);
    // The copy is what matst_getviewmatrix hands out. A caller that writes through that pointer
    // changes no conversion, and the next successful update overwrites the copy.
    v->view_copy = v->view;
    return MATST_OK;
}

// Needs the screen limits to be positive, since they become the viewport that fit_window divides
// by; matst_init fills them in before calling.
void reset_view(V_MATRIXSTACK* stack)
{
    V_VIEWPORT_3D* v = &stack->view;
    V_CAMERA* c = &v->camera;
    c->eye = {0.0, 0.0, DEFAULT_EYE_Z};
    c->target = {0.0, 0.0, 0.0};
    c->up = {0.0, 1.0, 0.0};
    c->view_angle = DEFAULT_VIEW_ANGLE;
    c->width = DEFAULT_WINDOW;
    c->height = DEFAULT_WINDOW;
    c->near_depth = 0.0;
    c->far_depth = 0.0;
    c->flags = 0;
    clip_flags_set(stack, VIEW_CLIP_MASK);
    v->viewport = {0, 0, g_screen_width, g_screen_height};
    v->distance = dist_PP(&c->target, &c->eye);
    fit_window(v);
    v->to_eye = {0.0, 0.0, 1.0};
    update_view(stack);
}

// A NaN fails both comparisons and so counts as out of range.
bool in_ratio_range(double r) { return r >= 0.0 && r <= 1.0; }

// The nearest integer, an exact half going towards zero; |v| within the
// screen limit, so the truncation and the fraction are exact.
int32_t nearest_half_to_zero(double v)
{
    // The cast drops the fraction and the two comparisons add the step: 2.5 gives 2, 2.6 gives 3,
    // -2.5 gives -2 and -2.6 gives -3.
    const int32_t t = static_cast<int32_t>(v);
    const double f = v - t;
    return t + static_cast<int32_t>(f > 0.5) - static_cast<int32_t>(f < -0.5);
}

}  // namespace

namespace matst_view {

void world_to_eye(const V_MATRIXSTACK* stack, const V_POINT* in, V_POINT* out)
{
    V_POINT e;
    affine(in, &stack->view.view, &e);
    // The test keeps a point in the plane of the eye from being divided by zero; its x and y stay
    // undivided.
    if ((stack->view.camera.flags & VIEW_PERSPECTIVE) && toll_testp(e.z) != 0.0) {
        // The factor is 1 on the target plane, where e.z = -distance, so sizes there match the
        // window. With distance 1000, a point at e.z = -500 is enlarged by 2 and one at -2000 is
        // halved. The depth itself is kept unscaled.
        const double f = stack->view.distance / -e.z;
        e.x *= f;
        e.y *= f;
    }
    *out = e;
}

bool eye_to_screen(const V_MATRIXSTACK* stack, const V_POINT* in, V_SPOINT* out)
{
    const V_VIEWPORT_3D& v = stack->view;
    const double X = v.sx * in->x + v.tx;
    const double Y = v.sy * in->y + v.ty;
    // Checked before the conversion to int32_t, which is undefined for values out of range. The
    // negated form also refuses NaN, and out is left untouched on failure.
    if (!(std::fabs(X) <= VIEW_SCREEN_LIMIT) || !(std::fabs(Y) <= VIEW_SCREEN_LIMIT)) return false;
    out->x = nearest_half_to_zero(X);
    out->y = nearest_half_to_zero(Y);
    return true;
}

// Undoes the scale and shift of eye_to_screen but no perspective factor. The result has z = 0, the
// plane of the eye, so a caller that wants a world point must set the depth first.
void screen_to_eye(const V_MATRIXSTACK* stack, double x, double y, V_POINT* out)
{
    const V_VIEWPORT_3D& v = stack->view;
    *out = {(x - v.tx) / v.sx, (y - v.ty) / v.sy, 0.0};
}

// Uses the frame, the inverse of the view matrix, and likewise undoes no perspective factor.
void eye_to_world(const V_MATRIXSTACK* stack, const V_POINT* in, V_POINT* out)
{
    affine(in, &stack->view.frame, out);
}

bool screen_integer(double v, int32_t* out)
{
    // The bounds are one beyond the int32_t range because the cast truncates towards zero:
    // 2147483647.9 still fits as 2147483647. NaN fails the test.
    if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

int32_t screen_width() { return g_screen_width; }
int32_t screen_height() { return g_screen_height; }

}  // namespace matst_view

// ---- The stack -----------------------------------------------------------------

short matst_init(V_MATRIXSTACK* stack)
{
    // Clears the block pointer without freeing it, so the stack must not own a block when this is
    // called.
    std::memset(stack, 0, sizeof *stack);
    stack->block = static_cast<V_MATRIX*>(
        _v_calloc(MATST_BLOCK_SIZE, sizeof(V_MATRIX), __FILE__, __LINE__, "matst_init"));
    if (!stack->block) return MATST_ERR_MEMORY;
    mat_identity(&current(stack));
    // Only unset limits are filled in, so a view_limits call made before the first stack is
    // created takes effect.
    if (g_screen_width < 1) g_screen_width = DEFAULT_SCREEN_WIDTH;
    if (g_screen_height < 1) g_screen_height = DEFAULT_SCREEN_HEIGHT;
    if (g_screen_measure < 1) g_screen_measure = DEFAULT_SCREEN_MEASURE;
    reset_view(stack);
    return MATST_OK;
}

void matst_free(V_MATRIXSTACK* stack)
{
    // Clearing the pointer afterwards makes a second call harmless; the stack needs matst_init
    // before further use.
    if (stack->block) _v_free(stack->block, __FILE__, __LINE__, "matst_free");
    stack->block = nullptr;
}

short matst_push(V_MATRIXSTACK* stack, const V_MATRIX* matrix)
{
    // depth counts the saved matrices below the current one, so it stops at MATST_BLOCK_SIZE - 1,
    // when the block is full.
    if (stack->depth + 1 >= MATST_BLOCK_SIZE) return MATST_ERR_FULL;
    const V_MATRIX m = *matrix;  // may lie in the block
    std::memmove(stack->block + 1, stack->block, (MATST_BLOCK_SIZE - 1) * sizeof(V_MATRIX));
    current(stack) = m;
    ++stack->depth;
    return MATST_OK;
}

// The lowest matrix is never removed: at depth 0 it is still copied to out, stays current, and the
// call succeeds. out may be null to discard the matrix.
short matst_pop(V_MATRIXSTACK* stack, V_MATRIX* out)
{
    if (out) *out = current(stack);
    if (stack->depth > 0) {
        std::memmove(stack->block, stack->block + 1, (MATST_BLOCK_SIZE - 1) * sizeof(V_MATRIX));
        --stack->depth;
    }
    return MATST_OK;
}

short matst_concat(V_MATRIXSTACK* stack, const V_MATRIX* matrix, short order, short mode)
{
    V_MATRIX p;
    // With row vectors the left factor acts first. Order 1 therefore applies the new matrix after
    // the current one, any other order before it.
    if (order == 1)
        mat_mul(&current(stack), matrix, &p);
    else
        mat_mul(matrix, &current(stack), &p);
    // Mode 0 saves the current matrix under the product and can fail on a full stack; mode 1
    // overwrites it. Any other mode leaves the stack as it was.
    if (mode == 0) return matst_push(stack, &p);
    if (mode == 1) current(stack) = p;
    return MATST_OK;
}

void matst_get(V_MATRIXSTACK* stack, V_MATRIX* out) { *out = current(stack); }

short matst_replace(V_MATRIXSTACK* stack, const V_MATRIX* matrix)
{
    current(stack) = *matrix;
    return MATST_OK;
}

void matst_flush(V_MATRIXSTACK* stack)
{
    // The block is kept, and the saved matrices need no clearing because pop does not reach them
    // at depth 0.
    stack->depth = 0;
    mat_identity(&current(stack));
}

// Through a local copy: a scratch stack would need a block of its own.
void swapMatst(V_MATRIXSTACK* a, V_MATRIXSTACK* b)
{
    // The block pointers change owner along with the views, so no matrix in a block is copied. A
    // pointer obtained from matst_getviewmatrix stays with its struct and afterwards shows the
    // other stack's view.
    if (a == b) return;
    const V_MATRIXSTACK t = *a;
    *a = *b;
    *b = t;
}

// ---- The view --------------------------------------------------------------------

void view_limits(const V_SPOINT* size, short measure)
{
    // All three limits are taken or none. Existing viewports are not resized; the new values reach
    // a stack through later view calls.
    if (!size || size->x <= 0 || size->y <= 0 || measure <= 0) return;
    g_screen_width = size->x;
    g_screen_height = size->y;
    g_screen_measure = measure;
}

void matst_reset_view_limits()
{
    // Back to the unset state, so the next matst_init restores the defaults and the next
    // view_window recomputes the smallest extent.
    g_screen_width = 0;
    g_screen_height = 0;
    g_screen_measure = 0;
    g_min_window_extent = 0.0;
}

short view_port(V_MATRIXSTACK* stack, const V_S2POINT* rect)
{
    if (!stack || !rect) return VIEW_ERR_VIEWPORT;
    V_S2POINT r = *rect;
    // Corners may come in either order: (100, 80) to (20, 10) is stored as (20, 10) to (100, 80).
    // The sorting must precede the sign and size checks, which look at x0 and y0 as the minima.
    if (r.x0 > r.x1) std::swap(r.x0, r.x1);
    if (r.y0 > r.y1) std::swap(r.y0, r.y1);
    if (r.x0 < 0 || r.y0 < 0) return VIEW_ERR_VIEWPORT;
    // Corners are not negative, so the differences cannot overflow.
    if (r.x1 - r.x0 < 1 || r.y1 - r.y0 < 1) return VIEW_ERR_VIEWPORT;
    const V_S2POINT& o = stack->view.viewport;
    // An unchanged viewport skips the matrix inversion.
    if (r.x0 == o.x0 && r.y0 == o.y0 && r.x1 == o.x1 && r.y1 == o.y1) return MATST_OK;
    stack->view.viewport = r;
    return update_view(stack);
}

short view_port_by_ratio(V_MATRIXSTACK* stack, const V_EWINDOW* ratios)
{
    if (!stack || !ratios) return VIEW_ERR_VIEWPORT;
    const V_EWINDOW& q = *ratios;
    if (!in_ratio_range(q.xmin) || !in_ratio_range(q.ymin) || !in_ratio_range(q.xmax) ||
        !in_ratio_range(q.ymax))
        return VIEW_ERR_VIEWPORT;
    const double W = g_screen_width, H = g_screen_height;
    // Fractions of a pixel are cut off: on a width of 640, 0.333 gives 213 and 1.0 gives 640.
    // Reversed ratios are accepted because view_port sorts the corners.
    const V_S2POINT r = {static_cast<int32_t>(q.xmin * W), static_cast<int32_t>(q.ymin * H),
                         static_cast<int32_t>(q.xmax * W), static_cast<int32_t>(q.ymax * H)};
    return view_port(stack, &r);
}

short view_window(V_MATRIXSTACK* stack, const V_EWINDOW* window)
{
    if (g_min_window_extent == 0.0) g_min_window_extent = zarotoll.thousand / WINDOW_EXTENT_DIVISOR;
    if (!stack || !window) return VIEW_ERR_WINDOW;
    // The window is given in eye coordinates on the target plane. If one of a pair is NaN, fmin
    // and fmax both return the other, the extent becomes 0 and the check below refuses it.
    const double x0 = std::fmin(window->xmin, window->xmax), x1 = std::fmax(window->xmin, window->xmax);
    const double y0 = std::fmin(window->ymin, window->ymax), y1 = std::fmax(window->ymin, window->ymax);
    const double w = x1 - x0, h = y1 - y0;
    const double largest = 2.0 * zarotoll.thousand;
    if (!(w <= largest && h <= largest && w >= g_min_window_extent && h >= g_min_window_extent))
        return VIEW_ERR_WINDOW;
    const V_VIEWPORT_3D& v = stack->view;
    // The window's centre becomes the new target, while viewing direction and distance are carried
    // over, so the view pans and zooms without turning. From the default view, a window of 0..100
    // by 0..50 has its centre at (50, 25, -1000) in the eye frame, which is (50, 25, 0) in the
    // world.
    const V_POINT centre = {x0 + w / 2.0, y0 + h / 2.0, -v.distance};
    V_CAMERA camera = v.camera;
    matst_view::eye_to_world(stack, &centre, &camera.target);
    project_point_on_vector(&camera.target, &v.to_eye, v.distance, &camera.eye);
    camera.width = w;
    camera.height = h;
    view_camera(stack, &camera);
    return MATST_OK;
}

// The whole camera is taken over, flags and depths included, so a caller should start from the
// current one. camera->up is written back with the corrected vector, even when the update then
// fails.
short view_camera(V_MATRIXSTACK* stack, V_CAMERA* camera)
{
    if (!stack || !camera || coincident_points(&camera->target, &camera->eye)) return VIEW_ERR_CAMERA;
    V_VECTOR d;
    nvector_PP(&camera->eye, &camera->target, &d);
    V_VECTOR u = camera->up;
    bool null_up = modulus(&u) == 0.0;
    if (!null_up) {
        const short o = vector_orientation(&d, &u);
        // An up vector along the line of sight gives no sideways direction, so it is treated like
        // a null one and replaced below.
        if (o == 1 || o == -1) {
            null_up = true;
        } else if (o != 2) {
            // Turn u into the plane perpendicular to the line of sight, about d x u.
            const V_LINE line = {camera->eye, u};
            const V_PLANE plane = {camera->eye, d};
            // For a line of sight (0, 0, -1) and up (0, 0.707, -0.707), the vector leans 45
            // degrees out of the perpendicular plane; turning it by that angle about (1, 0, 0)
            // gives (0, 1, 0).
            const double angle = vector_angle_LPl(&line, &plane);
            V_VECTOR axis;
            naXb(&d, &u, &axis);
            nvector_rotate(&u, &axis, angle, &u);
        }
    }
    if (null_up) nvector_arbitraryaxis(&d, nullptr, &u);
    camera->up = u;
    // update_view reads the camera from the stack, so the new one has to be stored before it is
    // known to work; the saved copy undoes that on failure.
    const V_CAMERA saved = stack->view.camera;
    stack->view.camera = *camera;
    if (update_view(stack) != MATST_OK) {
        stack->view.camera = saved;
        return VIEW_ERR_CAMERA;
    }
    return MATST_OK;
}

void view_depth(V_MATRIXSTACK* stack, double near_depth, double far_depth)
{
    if (!stack) return;
    // No update follows because neither the matrices nor the screen factors depend on the depths.
    stack->view.camera.near_depth = near_depth;
    stack->view.camera.far_depth = far_depth;
}

void view_flags_set(V_MATRIXSTACK* stack, int16_t flags)
{
    // Replaces the whole set, so a caller changing one flag must combine it with view_flags_get.
    // world_to_eye reads the flags on each call, so the change applies at once.
    if (stack) stack->view.camera.flags = flags;
}

int16_t view_flags_get(V_MATRIXSTACK* stack) { return stack ? stack->view.camera.flags : 0; }

void matst_getviewparam(V_MATRIXSTACK* stack, V_VIEWPORT_3D* out)
{
    if (stack && out) *out = stack->view;
}

V_MATRIX* matst_getviewmatrix(V_MATRIXSTACK* stack) { return &stack->view.view_copy; }

// World to screen in one matrix: view first, then scale and shift. It has no perspective divide
// and no rounding, and z stays the eye depth. In the default view (10, 20, 0) maps to x = 24 + 320
// = 344 and y = -48 + 239 = 191.
void matst_getwsmatrix(V_MATRIXSTACK* stack, V_MATRIX* out)
{
    V_MATRIX s;
    mat_identity(&s);
    s.m[0][0] = stack->view.sx;
    s.m[1][1] = stack->view.sy;
    s.m[3][0] = stack->view.tx;
    s.m[3][1] = stack->view.ty;
    mat_mul(&stack->view.view, &s, out);
}

// ---- Point conversions -----------------------------------------------------------

short matst_transform_point(V_MATRIXSTACK* stack, short mode, const V_POINT* point, V_POINT* out)
{
    // Copied so that point and out may be the same, as in the nested call for MATST_MODEL_SCREEN.
    const V_POINT p = *point;
    V_POINT e;
    V_SPOINT s;
    int32_t ix, iy;
    switch (mode) {
        case MATST_MODEL_WORLD:
            mat_transform_point(&p, &current(stack), out);
            return MATST_OK;
        case MATST_WORLD_EYE:
            matst_view::world_to_eye(stack, &p, out);
            return MATST_OK;
        case MATST_WORLD_SCREEN:
            matst_view::world_to_eye(stack, &p, &e);
            if (!matst_view::eye_to_screen(stack, &e, &s)) return VIEW_ERR_SCREEN;
            *out = {static_cast<double>(s.x), static_cast<double>(s.y), 0.0};
            return MATST_OK;
        case MATST_SCREEN_EYE:
        case MATST_SCREEN_WORLD:
            // Screen input is cut to whole pixels, 344.9 to 344, and its z is ignored.
            if (!matst_view::screen_integer(p.x, &ix) || !matst_view::screen_integer(p.y, &iy))
                return VIEW_ERR_SCREEN;
            matst_view::screen_to_eye(stack, ix, iy, &e);
            if (mode == MATST_SCREEN_WORLD) {
                // Onto the picking plane, parallel to the target plane.
                e.z = -stack->pick_offset - stack->view.distance;
                matst_view::eye_to_world(stack, &e, &e);
            }
            *out = e;
            return MATST_OK;
        case MATST_SCREEN:
            return MATST_OK;
        case MATST_EYE_WORLD:
            matst_view::eye_to_world(stack, &p, out);
            return MATST_OK;
        case MATST_WORLD:
            *out = p;
            return MATST_OK;
        case MATST_EYE_SCREEN:
            if (!matst_view::eye_to_screen(stack, &p, &s)) return VIEW_ERR_SCREEN;
            *out = {static_cast<double>(s.x), static_cast<double>(s.y), 0.0};
            return MATST_OK;
        case MATST_MODEL_SCREEN:
            // out holds the world point in between, and keeps it if the screen conversion then
            // fails.
            mat_transform_point(&p, &current(stack), out);
            return matst_transform_point(stack, MATST_WORLD_SCREEN, out, out);
        default:
            return MATST_OK;
    }
}
