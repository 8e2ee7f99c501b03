/*
 * Builds one-line text for numbers, strings, elements and protocol records. host_element picks a
 * branch by the element's type and passes text, splines and polylines to the local helpers, while
 * the record printers join labelled fields. Doubles end in host_num and wide strings in host_wide,
 * so a change to either alters the lines of nearly every printer here. Lists are checked before
 * they are read, and one that fails the check becomes a "bad list" note in the output. Nothing is
 * kept between calls.
 */
#include "host/host_print.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kDecimals = 9;
// Longest text or list the transcript shows of one element; the rest is
// counted, not printed.
constexpr size_t kMaxText = 65536;
constexpr size_t kMaxItems = 1000000;

// Declared apart from its definition because GCC does not take the attribute on a definition. It
// lets the compiler check the arguments against the format string.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...)
{
    // vsnprintf cuts longer output at 255 characters and still terminates it, so text of unbounded
    // length has to be appended outside fmt.
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// A VLST's set elements, read through its own fields (the host calls nothing of it).
template <class Each>
std::string vlst_items(const VLST& l, uint32_t elsize, Each each)
{
    // next_free is one more than the number of elements, so zero has to be caught before the
    // subtractions below, where it would wrap to 4294967295.
    if (l.next_free == 0) return "[]";
    // A different elsize would make the stride below wrong. With capacity 3, a next_free of 4
    // passes (three elements) and 5 is reported as bad.
    if (l.elsize != elsize || !l.set || !l.data || l.next_free - 1 > l.capacity)
        return fmt("[bad list: elsize %u next %u capacity %u]", l.elsize, l.next_free, l.capacity);
    std::string out = "[";
    const uint32_t n = l.next_free - 1;
    for (uint32_t i = 0; i < n && i < kMaxItems; ++i) {
        if (i) out += " ";
        // A slot whose set flag is zero prints "unset" and its bytes are not read, so positions in
        // the printed list still match the indices.
        out += l.set[i] ? each(l.data + static_cast<size_t>(i) * elsize) : std::string("unset");
    }
    // With 1000002 elements the first 1000000 are printed, followed by "... 2 more".
    if (n > kMaxItems) out += fmt(" ... %u more", n - static_cast<uint32_t>(kMaxItems));
    return out + "]";
}

std::string point_at(const unsigned char* p)
{
    // Copied out of the byte buffer, since a cast pointer would rely on its alignment and break
    // the aliasing rules.
    V_POINT v;
    std::memcpy(&v, p, sizeof v);
    return host_point(v);
}

std::string double_at(const unsigned char* p)
{
    double v;
    std::memcpy(&v, p, sizeof v);
    return host_num(v);
}

std::string spline_text(const Spline& s)
{
    return "spline order=" + std::to_string(s.order) + " flags=" + std::to_string(s.flags) +
           " cpts=" + vlst_items(s.cpts, sizeof(V_POINT), point_at) +
           " weights=" + vlst_items(s.weights, sizeof(double), double_at) +
           " knots=" + vlst_items(s.knots, sizeof(double), double_at);
}

std::string polyline_text(const Polyline& p)
{
    std::string out = "polyline closed=" + std::to_string(p.closed);
    const List<V_POINT>* l = p.points;
    if (!l) return out + " points=[]";
    // Unlike vlst_items, a next index of zero counts as bad here; an empty list has nfree 1 and
    // prints "[]". The zero test comes first so that nfree - 1 cannot wrap.
    if (l->nfree == 0 || l->nfree - 1 > l->cap || !l->elements || !l->flags)
        return out + fmt(" points=[bad list: next %u capacity %u]", l->nfree, l->cap);
    out += " points=[";
    const uint32_t n = l->nfree - 1;
    for (uint32_t i = 0; i < n && i < kMaxItems; ++i) {
        if (i) out += " ";
        out += l->flags[i] ? host_point(l->elements[i]) : std::string("unset");
    }
    if (n > kMaxItems) out += fmt(" ... %u more", n - static_cast<uint32_t>(kMaxItems));
    return out + "]";
}

std::string text_text(const V_TEXT& t)
{
    return "text at=" + host_point(t.point) + " normal=" + host_vector(t.normal) +
           " dir=" + host_vector(t.dir) + " style=" + std::to_string(t.reserved72) +
           " height=" + host_num(t.height) + " width=" + host_num(t.width) +
           " angle=" + host_num(t.angle) + " angle2=" + host_num(t.angle2) +
           " oblique=" + host_num(t.oblique) + " halign=" + std::to_string(t.halign) +
           " valign=" + std::to_string(t.valign) + " " +
           (t.text ? host_wide(t.text, kMaxText) : std::string("null"));
}

}  // namespace

std::string host_num(double v)
{
    // Non-finite values are spelled here because the C library's own spelling may vary, for
    // example with a signed nan.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // The largest double has 309 digits before the point; with sign, point, nine decimals and
    // terminator that makes 321 characters.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", kDecimals, v);
    std::string s = buf;
    // Zeros are stripped only when there is a point, and stripping stops at it: 2.500000000
    // becomes 2.5, and 100.000000000 becomes 100 rather than 1.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // Small negative values land here too: -0.0000000001 is rounded to -0.000000000 and stripped
    // to -0.
    if (s == "-0") s = "0";
    return s;
}

std::string host_point(const V_POINT& p)
{
    return "(" + host_num(p.x) + "," + host_num(p.y) + "," + host_num(p.z) + ")";
}

std::string host_vector(const V_VECTOR& v)
{
    return "(" + host_num(v.x) + "," + host_num(v.y) + "," + host_num(v.z) + ")";
}

std::string host_wide(const char16_t* s, size_t max)
{
    if (!s) return "null";
    std::string out = "\"";
    // The limit is tested before the character is read, so a full field without a terminator is
    // not overrun.
    for (size_t i = 0; i < max && s[i]; ++i) {
        const char16_t c = s[i];
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // Works on UTF-16 units, so a character outside the basic plane gives two escapes, one
            // for each surrogate.
            out += fmt("\\u%04X", static_cast<unsigned>(c));
        }
    }
    return out + "\"";
}

std::string host_narrow(const char* s, size_t max)
{
    if (!s) return "null";
    std::string out = "\"";
    for (size_t i = 0; i < max && s[i]; ++i) {
        // Where char is signed, a byte such as 0xE9 would be negative and print as FFFFFFE9;
        // unsigned, it gives \xE9.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += fmt("\\x%02X", c);
        }
    }
    return out + "\"";
}

std::string host_attr(const ZARO_ELEMENT_ATTR& a)
{
    std::string layers;
    // Layer 10, for example, is bit 2 of byte 1. Going upwards keeps the printed numbers sorted.
    for (int n = 0; n < ZARO_HOST_LAYERS; ++n)
        if (a.layers[n / 8] & (1u << (n % 8))) {
            if (!layers.empty()) layers += ",";
            layers += std::to_string(n);
        }
    if (layers.empty()) layers = "-";
    const uint32_t f = a.flags;
    // Flags 0x01000102 give kind=2 style=1 arrows=0,0 import=1 host=0. The layer list is added
    // after fmt because all 256 layers would take 913 characters, far beyond its buffer.
    return fmt("kind=%u style=%u arrows=%u,%u import=%u host=%u colour=%u layers=",
               f & ZARO_ATTR_KIND_MASK, (f & ZARO_ATTR_STYLE_MASK) >> ZARO_ATTR_STYLE_SHIFT,
               (f & ZARO_ATTR_ARROW1_MASK) >> ZARO_ATTR_ARROW1_SHIFT,
               (f & ZARO_ATTR_ARROW2_MASK) >> ZARO_ATTR_ARROW2_SHIFT,
               (f & ZARO_ATTR_IMPORT_MASK) >> ZARO_ATTR_IMPORT_SHIFT,
               (f & ZARO_ATTR_HOST_MASK) >> ZARO_ATTR_HOST_SHIFT, a.colour) +
           layers;
}

std::string host_element(const V_ELEMENT& e)
{
    switch (e.type) {
    case V_ELEM_NONE:
        return "none";
    case V_ELEM_POINT:
        return "point " + host_point(e.point);
    case V_ELEM_SEGM:
        return "segm " + host_point(e.segm.start) + " " + host_point(e.segm.end);
    case V_ELEM_LINE:
        return "line " + host_point(e.line.point) + " dir=" + host_vector(e.line.dir);
    case V_ELEM_CIRCLE:
        return "circle centre=" + host_point(e.circle.center) + " r=" + host_num(e.circle.radius) +
               " normal=" + host_vector(e.circle.normal);
    case V_ELEM_ARC:
        return "arc centre=" + host_point(e.arc.center) + " r=" + host_num(e.arc.radius) +
               " normal=" + host_vector(e.arc.normal) + " start=" + host_point(e.arc.start) +
               " end=" + host_point(e.arc.end);
    case V_ELEM_ELLIPSE:
        return "ellipse centre=" + host_point(e.ellipse.center) +
               " major=" + host_vector(e.ellipse.major_axis) +
               " minor=" + host_vector(e.ellipse.minor_axis) + " a=" + host_num(e.ellipse.major_radius) +
               " b=" + host_num(e.ellipse.minor_radius);
    case V_ELEM_ELLIPTICALARC:
        return "ellarc centre=" + host_point(e.ellarc.center) +
               " major=" + host_vector(e.ellarc.major_axis) +
               " minor=" + host_vector(e.ellarc.minor_axis) + " a=" + host_num(e.ellarc.major_radius) +
               " b=" + host_num(e.ellarc.minor_radius) + " start=" + host_point(e.ellarc.start) +
               " end=" + host_point(e.ellarc.end);
    case V_ELEM_TEXT:
        return text_text(e.text);
    case V_ELEM_SPLINE:
        return spline_text(e.spline);
    case V_ELEM_POLYLINE:
        return polyline_text(e.polyline);
    case V_ELEM_USERDEF:
        return "userdef id=" + std::to_string(e.userdef.GetID());
    // An unlisted type still leaves its number in the text instead of vanishing.
    default:
        return "type " + std::to_string(e.type);
    }
}

std::string host_matrix(const V_MATRIX& m)
{
    std::string out = "[";
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Commas separate columns and semicolons rows, so the identity starts
            // "[1,0,0,0;0,1,0,0;".
            if (r || c) out += c ? "," : ";";
            out += host_num(m.m[r][c]);
        }
    return out + "]";
}

std::string host_dim_header(const ZARO_DIM_HEADER& h)
{
    const V_WORKPLANE& p = h.plane;
    // A tolerance that is not given holds 1e255 and prints in full, as more than 250 digits. The
    // bytes of host184 are left out.
    return "kind=" + std::to_string(h.kind) + " text=" + host_point(h.text_position) +
           " plane=" + host_point(p.origin) + " " + host_wide(p.name, V_WORKPLANE_NAME_LEN) +
           " x=" + host_vector(p.xaxis) + " y=" + host_vector(p.yaxis) + " z=" + host_vector(p.zaxis) +
           " value=" + host_num(h.value) + " tol=" + host_num(h.tolerance1) + "," +
           host_num(h.tolerance2) + " factor=" + host_num(h.factor) + " a=" + host_point(h.point_a) +
           " b=" + host_point(h.point_b) + " c=" + host_vector(h.point_c) +
           " d=" + host_point(h.point_d) + " e=" + host_point(h.point_e);
}

std::string host_sym_header(const ZARO_SYM_HEADER& h)
{
    return "scale=" + host_matrix(h.scale) + " rotation=" + host_matrix(h.rotation) +
           " insertion=" + host_point(h.insertion) + " path=" + host_wide(h.path, ZARO_SYM_PATH_CHARS);
}
