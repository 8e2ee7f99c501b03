// TEXT and ATTRIB entities as host texts, with the drawing's control codes
// made characters.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "import/dwgdxf/dxf_convert.h"
#include "import/dwgdxf/dxf_place.h"
#include "import/dwgdxf/dxf_start.h"
#include "import/dwgdxf/dxf_state.h"
#include "zarolib/matrix.h"
#include "zarolib/wstring.h"

namespace {

constexpr int kTextChars = 255;
constexpr int kTextBuffer = kTextChars + 1;

// Host characters of the codes.
constexpr char16_t kDiameterSign = 237;
constexpr char16_t kDegreeSign = 176;
constexpr char16_t kPlusMinusSign = 241;
constexpr char16_t kLineFeed = 10;
constexpr int kCodeDigits = 3;

// Drawing alignments to the host's; other values leave the field 0.
constexpr int16_t kHorizontal[] = {0, 1, 2, 2, 1, 0};
constexpr int16_t kVertical[] = {1, 0, 2, 3};
constexpr int16_t kLeft = 0, kFit = 5;

int16_t horizontal(int16_t h) { return h >= 0 && h < 6 ? kHorizontal[h] : 0; }
int16_t vertical(int16_t v) { return v >= 0 && v < 4 ? kVertical[v] : 0; }

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Replaces `length` characters at `at` by the character c, or removes them
// when put is false.
void replace(char16_t* t, size_t at, size_t length, char16_t c, bool put)
{
    const size_t n = wstrlen(t);
    if (at + length > n) length = n - at;
    size_t out = at;
    if (put) t[out++] = c;
    std::memmove(t + out, t + at + length, (n - at - length + 1) * sizeof(char16_t));
}

constexpr size_t kNone = static_cast<size_t>(-1);

// The first "%%" followed by the letter (in either case), or kNone.
size_t find_code(const char16_t* t, char16_t letter)
{
    for (size_t i = 0; t[i] && t[i + 1] && t[i + 2]; ++i)
        if (t[i] == u'%' && t[i + 1] == u'%' && lower(t[i + 2]) == letter) return i;
    return kNone;
}

size_t find_percents(const char16_t* t)
{
    for (size_t i = 0; t[i] && t[i + 1]; ++i)
        if (t[i] == u'%' && t[i + 1] == u'%') return i;
    return kNone;
}

// A text of the drawing, widened; an empty one is a blank.
void widened(const char* drawing, char16_t* out)
{
    ascii_to_unicode(out, drawing, kTextBuffer);
    if (!out[0]) {
        out[0] = u' ';
        out[1] = 0;
    }
}

// The host's copy of the text: " " for one that begins with a line feed.
char16_t* host_copy(const char16_t* t)
{
    static const char16_t kBlank[] = u" ";
    if (t[0] == kLineFeed) t = kBlank;
    const size_t n = wstrlen(t);
    char16_t* out = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
    if (out) std::memcpy(out, t, (n + 1) * sizeof(char16_t));
    return out;
}

// The text's insertion point: the first alignment point for text placed by
// its left baseline end (and for fitted text), else the second alignment
// point at the text's elevation.
V_POINT insertion(const double first[3], const double second[3], int16_t h, int16_t v)
{
    const bool by_first = h == kFit || (h == kLeft && v == 0);
    if (by_first) return V_POINT{first[0], first[1], first[2]};
    return V_POINT{second[0], second[1], first[2]};
}

struct TextPlacing {
    V_POINT point;
    V_VECTOR normal;
    V_VECTOR dir;
    double height;
};

// Point, plane and height of a text in the host's space: the direction is
// the text plane's x axis turned by the rotation angle; both it and the
// normal turn with the insertion (the normal flips with a mirror, so the
// characters are seen mirrored, as the drawing shows them).
TextPlacing place_text(const V_POINT& at, double rotation, double height)
{
    const DXF_PLACING pl = dxf_placing_of_entity(true);
    TextPlacing t;
    t.point = dxf_place(pl, at);
    V_VECTOR x;
    nvector_arbitraryaxis(&pl.normal, &x, nullptr);
    V_VECTOR dir = x;
    if (rotation != 0.0 && std::isfinite(rotation)) nvector_rotate(&x, &pl.normal, rotation, &dir);
    t.dir = dxf_place_direction(dir);
    t.normal = dxf_place_normal(pl.normal);
    t.height = dwg_length_to_host(height);
    if (!dxf.insert_identity) mat_transform_radius(t.height, &dxf.insert_matrix, &dir, &t.height);
    return t;
}

double width_of(double height, double factor)
{
    if (factor != 0.0 && std::isfinite(factor)) return height * factor;
    const double ratio = dxf.cfg.text_width_ratio;
    return ratio > 0.0 && std::isfinite(ratio) ? height / ratio : height;
}

void fill(V_TEXT* out, const TextPlacing& p)
{
    std::memset(out, 0, sizeof *out);
    out->point = p.point;
    out->normal = p.normal;
    out->dir = p.dir;
    out->height = p.height;
}

}  // namespace

void dxf_control_codes(char16_t* t)
{
    struct Code {
        char16_t letter;
        char16_t becomes;  // 0: removed
    };
    static const Code kCodes[] = {
        {u'c', kDiameterSign}, {u'd', kDegreeSign}, {u'p', kPlusMinusSign}, {u'u', 0}, {u'o', 0}};
    for (const Code& c : kCodes)
        for (size_t at = find_code(t, c.letter); at != kNone; at = find_code(t, c.letter))
            replace(t, at, 3, c.becomes, c.becomes != 0);
    // "%%nnn": the character of that decimal code, "%%%" a percent sign; a
    // code of 0 ends the text; "%%" before anything else goes.
    size_t from = 0;
    for (size_t at = find_percents(t + from); at != kNone; at = find_percents(t + from)) {
        at += from;
        if (t[at + 2] == u'%') {
            replace(t, at, 3, u'%', true);
            from = at + 1;
            continue;
        }
        int digits = 0, code = 0;
        while (digits < kCodeDigits && t[at + 2 + digits] >= u'0' && t[at + 2 + digits] <= u'9')
            code = code * 10 + (t[at + 2 + digits++] - u'0');
        if (digits == 0) {
            replace(t, at, 2, 0, false);
            from = at;
            continue;
        }
        if (code == 0) {
            t[at] = 0;
            return;
        }
        replace(t, at, 2 + static_cast<size_t>(digits), static_cast<char16_t>(code), true);
        from = at + 1;
    }
}

int16_t dxf_convert_text(ZARO_ELEMENT_ATTR*, V_ELEMENT* element, int16_t)
{
    const AdText& d = dxf.ent_data->text;
    const TextPlacing p = place_text(insertion(d.pt0, d.pt1, d.justh, d.justv), d.rotang, d.height);
    V_TEXT& out = element->text;
    fill(&out, p);
    out.width = width_of(p.height, d.widthfactor);
    if (d.oblique != 0.0 && std::isfinite(d.oblique)) out.oblique = d.oblique;
    out.halign = horizontal(d.justh);
    out.valign = vertical(d.justv);
    char16_t text[kTextBuffer];
    widened(d.text, text);
    dxf_control_codes(text);
    out.text = host_copy(text);
    return DXF_DONE;
}

int16_t dxf_convert_attrib(ZARO_ELEMENT_ATTR*, V_ELEMENT* element, int16_t)
{
    const AdAttrib& d = dxf.ent_data->attrib;
    constexpr int16_t kHidden = 1;
    if (d.attflag & kHidden) return DXF_ATTRIB_HIDDEN;
    const TextPlacing p = place_text(insertion(d.pt0, d.pt1, d.justh, d.justv), d.rotang, d.height);
    V_TEXT& out = element->text;
    fill(&out, p);
    // An attribute's width follows the configuration, not its own factor.
    out.width = width_of(p.height, 0.0);
    out.halign = horizontal(d.justh);
    out.valign = vertical(d.justv);
    char16_t text[kTextBuffer];
    widened(d.text, text);
    out.text = host_copy(text);
    return DXF_DONE;
}
