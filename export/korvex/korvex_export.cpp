// The Korvex export: start, element intake, aggregates and the writing of the
// drawing at the end.
#include "export/korvex/korvex_export.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "msg/MSG.h"
#include "platform/plugin/codepage.h"
#include "zarolib/GEOMETRY.h"
#include "zarolib/bits.h"
#include "zarolib/matrix.h"
#include "zarolib/numeric.h"
#include "zarolib/v_elem.h"
#include "zarolib/wstring.h"

namespace {

constexpr const char16_t* kMessageFile = u"korvexexp.mes";
constexpr const char16_t* kNoMessages = u"Fatal  error - Cannot find KORVEX EXPORT messages in KORVEXEXP.MES";
constexpr const char16_t* kNoText = u"";
constexpr const char16_t* kTempSuffix = u"~";

constexpr const char kDate[] = "12 Dec. 1994 ";  // records 31 and 32
constexpr double kScale = 1.0;                   // record 41
// The drawing's extent when no element has one (host units).
constexpr double kEmptyHalfSize = 0.2;
// Groups stand this many box widths apart.
constexpr double kGroupSpacing = 1.1;

// Host kinds (bits 0-7 of the flag word) the export takes.
constexpr uint8_t kHostPoint = ZARO_KIND_POINT;
constexpr uint8_t kHostLine = ZARO_KIND_SEGMENT;
constexpr uint8_t kHostCircle = ZARO_KIND_CIRCLE;
constexpr uint8_t kHostArc = ZARO_KIND_ARC;
constexpr uint8_t kHostText = ZARO_KIND_TEXT;
constexpr uint8_t kHostPolyline = ZARO_KIND_POLYLINE;
constexpr int16_t kKindArrowed = ZARO_KIND_AGGREGATE9;
constexpr int16_t kKindGroup = ZARO_KIND_INSERT;

// Characters of one text the characters' 8-bit length field can hold; a
// composed pair of the host's text may make one byte, so twice as many are
// converted before the cut.
constexpr int kTextBytes = KX_TEXT_MAX_CHARS;
constexpr int kTextConvert = 2 * kTextBytes + 2;

// Lets make_entry and take_text refuse NaN and infinite coordinates before an entry exists,
// because a single one would later spread into the extents and the group spacing computed from all
// the boxes.
bool finite3(const V_POINT& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
bool finite3(const V_VECTOR& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Copies the message into the export itself, so the text can still be read after msg_free has
// dropped the loaded messages. The missing-file message is a built-in constant, since there is no
// loaded table to take it from.
void set_error(KorvexExport* s, short error)
{
    s->error = error;
    const char16_t* t = error == KXE_ERR_NO_MESSAGES ? kNoMessages : msg_get_text(error);
    wstrcpy_n(s->error_text, t ? t : kNoText, KXE_ERROR_TEXT_CHARS);
}

V_PLANE plane_of(const V_WORKPLANE& w)
{
    return V_PLANE{w.origin, w.zaxis};
}

// Stands in when an element arrives before any workplane was given: the world XY plane, with its
// origin at zero.
void default_workplane(V_WORKPLANE* w)
{
    *w = V_WORKPLANE{};
    const char16_t* name = u"ZAROCAD 2D";
    // Copies without the terminator; the zero-filled structure above supplies it.
    for (int i = 0; name[i]; ++i) w->name[i] = name[i];
    w->xaxis = V_VECTOR{1, 0, 0};
    w->yaxis = V_VECTOR{0, 1, 0};
    w->zaxis = V_VECTOR{0, 0, 1};
}

// ---- writing records ----------------------------------------------------------

short write_values(KorvexExport* s, uint8_t type, const char* layout, const KorvexValues& v)
{
    // Packing happens before anything reaches the file, so values that do not fit KX_MAX_PAYLOAD
    // give an error and leave no partial record behind.
    uint8_t payload[KX_RECORD_BUFFER];
    const int n = korvex_pack(layout, &v, payload, KX_MAX_PAYLOAD);
    if (n < 0) return KX_ERR_WRITE;
    return korvex_write_record(&s->file, type, n, payload);
}

short write_record_kind(KorvexExport* s, uint8_t type, const KorvexValues& v)
{
    // The layout comes from the format's own table, and the result is dereferenced unchecked, so
    // type must be a record the table knows.
    return write_values(s, type, korvex_record_kind(type)->layout, v);
}

short write_short(KorvexExport* s, uint8_t type, int value)
{
    KorvexValues v{};
    v.n_ints = 1;
    v.ints[0] = value;
    return write_record_kind(s, type, v);
}

short write_bytes(KorvexExport* s, uint8_t type, const uint8_t* bytes, int n)
{
    KorvexValues v{};
    // The tail is borrowed, not copied; bytes has to stay valid until the record has been written.
    v.tail = bytes;
    v.tail_len = n;
    return write_record_kind(s, type, v);
}

// A host text in the ANSI code page ('?' for characters it lacks), cut to
// kTextBytes; the number of bytes.
int ansi_text(const char16_t* text, char* out)
{
    char16_t head[kTextConvert + 1];
    size_t n = 0;
    // Bounding the input first keeps a long host text from overrunning head; the terminator put in
    // after the loop lets the conversion run with length -1.
    while (n < static_cast<size_t>(kTextConvert) && text[n]) {
        head[n] = text[n];
        ++n;
    }
    head[n] = 0;
    char buffer[kTextConvert + 1];
    int used = 0;
    const int bytes = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, head, -1, buffer, sizeof buffer, "?", &used);
    // The count includes the terminator: 0 is a failed conversion and 1 an empty text, and both
    // are reported as no bytes. "Wall" gives 5, so 4 bytes are kept.
    if (bytes <= 1) return 0;
    const int length = bytes - 1 > kTextBytes ? kTextBytes : bytes - 1;
    // Copied without a terminator. Callers must carry the returned length along, and out must have
    // room for kTextBytes.
    std::memcpy(out, buffer, static_cast<size_t>(length));
    return length;
}

short write_text_record(KorvexExport* s, uint8_t type, const char16_t* text)
{
    char bytes[kTextBytes];
    const int n = ansi_text(text, bytes);
    return write_bytes(s, type, reinterpret_cast<const uint8_t*>(bytes), n);
}

// Records 31 to 40.
short write_header(KorvexExport* s, const ZARO_EXPORT_INFO* info)
{
    const uint8_t* date = reinterpret_cast<const uint8_t*>(kDate);
    const int date_len = static_cast<int>(sizeof kDate - 1);
    // The host's fields may fill their arrays completely with no terminator, so they are copied
    // into buffers one character longer and closed there.
    char16_t text1[ZARO_INFO_TEXT_CHARS + 1], text2[ZARO_INFO_TEXT_CHARS + 1];
    std::memcpy(text1, info->text1, sizeof info->text1);
    std::memcpy(text2, info->text2, sizeof info->text2);
    text1[ZARO_INFO_TEXT_CHARS] = text2[ZARO_INFO_TEXT_CHARS] = 0;
    // The || chain writes the records in file order and stops at the first failure. An empty text2
    // leaves its record out, while text1 gets one even when empty.
    if (write_bytes(s, KX_REC_DATE1, date, date_len) || write_bytes(s, KX_REC_DATE2, date, date_len) ||
        write_short(s, KX_REC_H33, 0) || write_short(s, KX_REC_H34, 0) ||
        write_text_record(s, KX_REC_TEXT1, text1) || (text2[0] && write_text_record(s, KX_REC_TEXT2, text2)) ||
        write_short(s, KX_REC_UNITS, s->units))
        return KX_ERR_WRITE;
    return KX_OK;
}

void close_and_forget(KorvexExport* s)
{
    // A non-null stream marks an unfinished temporary file. korvex_export_end clears it after
    // closing, so a later release does not touch a finished drawing.
    if (s->stream) {
        std::fclose(s->stream);
        s->stream = nullptr;
        wremove(s->temp);  // an export not ended leaves no file
    }
}

// ---- element intake ----------------------------------------------------------------

uint16_t lowest_layer(const ZARO_ELEMENT_ATTR* a)
{
    // Bit n % 8 of byte n / 8 stands for layer n, so layer 10 is bit 2 of byte 1. Bit 0 of the
    // first byte is skipped, and an element with none of the tested bits set goes to layer 1.
    for (int n = 1; n <= KX_MAX_LAYER; ++n)
        if (a->layers[n / 8] & (1u << (n % 8))) return static_cast<uint16_t>(n);
    return 1;
}

uint8_t style_of(const ZARO_ELEMENT_ATTR* a)
{
    return static_cast<uint8_t>((a->flags & ZARO_ATTR_STYLE_MASK) >> ZARO_ATTR_STYLE_SHIFT);
}

// A line: its style, or the arrows when it is continuous. A line with an arrow
// at its first end only is kept reversed, so that its arrow is one at the
// second end: the format's code for the first end always gives the second
// end one as well.
void encode_line(const KorvexExport* s, const ZARO_ELEMENT_ATTR* a, KorvexOut* out)
{
    // The style and the arrows share the line code field, which is why a line with a
    // non-continuous style returns early and loses its arrows.
    const uint16_t code = korvex_line_code_from_host(style_of(a));
    korvex_attr_set(&out->attr, KX_F_LINE_CODE, code);
    if (s->arrowed) korvex_attr_set(&out->attr, KX_F_ARROWED, 1);
    if (code != KX_LINE_CONTINUOUS) return;
    const uint8_t first = static_cast<uint8_t>((a->flags & ZARO_ATTR_ARROW1_MASK) >> ZARO_ATTR_ARROW1_SHIFT);
    const uint8_t second = static_cast<uint8_t>((a->flags & ZARO_ATTR_ARROW2_MASK) >> ZARO_ATTR_ARROW2_SHIFT);
    if (first && second) {
        korvex_attr_set(&out->attr, KX_F_LINE_CODE, KX_LINE_ARROW_BOTH);
        korvex_attr_set(&out->attr, KX_F_ARROW_FIRST, korvex_arrow_from_host(first));
        korvex_attr_set(&out->attr, KX_F_ARROW_SECOND, korvex_arrow_from_host(second));
    } else if (second || first) {
        // The swap changes the stored geometry, so out->segm must be filled in before the
        // attributes are encoded. A line from A to B with an arrow at A is kept as B to A with the
        // arrow at its second end.
        if (first) std::swap(out->segm.start, out->segm.end);
        korvex_attr_set(&out->attr, KX_F_LINE_CODE, KX_LINE_ARROW_SECOND);
        korvex_attr_set(&out->attr, KX_F_ARROW_SECOND, korvex_arrow_from_host(first ? first : second));
    }
}

// The header of an entry whose kind, workplane and geometry are set: the
// words every kind shares, and for lines and circles their line code.
void korvex_encode_attributes(const KorvexExport* s, const ZARO_ELEMENT_ATTR* a, KorvexOut* out)
{
    // The header is cleared here, so fields special to a kind, such as the point number or text
    // length, have to be set after this call; set earlier they would be lost.
    KorvexAttr* h = &out->attr;
    *h = KorvexAttr{};
    korvex_attr_set(h, KX_F_MARK, KX_MARK);
    korvex_attr_set(h, KX_F_KIND, out->kind);
    korvex_attr_set(h, KX_F_GROUP, static_cast<uint16_t>(s->current_group));
    // Four bits of the colour are kept and 0 becomes 1: host colour 18 gives 2, while 16 gives 0
    // and so ends up as 1.
    const uint16_t colour = a->colour & 0x0F;
    korvex_attr_set(h, KX_F_COLOUR, colour ? colour : 1);
    korvex_attr_set(h, KX_F_LAYER, lowest_layer(a));
    korvex_attr_set(h, KX_F_WORKPLANE, out->workplane);
    if (out->kind == KX_KIND_LINE) encode_line(s, a, out);
    if (out->kind == KX_KIND_CIRCLE) korvex_attr_set(h, KX_F_LINE_CODE, korvex_line_code_from_host(style_of(a)));
}

int16_t list_failure(KorvexExport* s)
{
    // Running out of list space is reported as a failure, unlike an element the export merely
    // declines, which returns KXE_NOT_WRITTEN and sets no error.
    set_error(s, KXE_ERR_LIST);
    return ZARO_EX_FAILED;
}

// The entry of one line, point, circle, arc or text; false when refused.
bool make_entry(KorvexExport* s, const ZARO_ELEMENT_ATTR* a, const V_ELEMENT* e, int workplane, KorvexOut* out)
{
    *out = KorvexOut{};
    out->workplane = static_cast<uint8_t>(workplane);
    switch (e->type) {
    case V_ELEM_POINT:
        // The limit is tested before numbering, so a point beyond KX_MAX_POINTS is refused and the
        // numbers stay within the bit set written at the end.
        if (!finite3(e->point) || s->points >= KX_MAX_POINTS) return false;
        out->kind = KX_KIND_POINT;
        out->point = e->point;
        korvex_encode_attributes(s, a, out);
        // The number is provisional: s->points goes up in korvex_export_element once the entry has
        // been appended, so a failed append leaves no gap.
        korvex_attr_set(&out->attr, KX_F_POINT_NUMBER, static_cast<uint16_t>(s->points + 1));
        return true;
    case V_ELEM_SEGM:
        if (!finite3(e->segm.start) || !finite3(e->segm.end)) return false;
        out->kind = KX_KIND_LINE;
        // Geometry goes in before the attributes because encode_line may exchange the two ends.
        out->segm = e->segm;
        korvex_encode_attributes(s, a, out);
        return true;
    case V_ELEM_CIRCLE:
        if (!finite3(e->circle.center) || !finite3(e->circle.normal) || !std::isfinite(e->circle.radius))
            return false;
        out->kind = KX_KIND_CIRCLE;
        out->circle = e->circle;
        korvex_encode_attributes(s, a, out);
        return true;
    case V_ELEM_ARC:
        if (!finite3(e->arc.center) || !finite3(e->arc.normal) || !finite3(e->arc.start) || !finite3(e->arc.end) ||
            !std::isfinite(e->arc.radius))
            return false;
        out->kind = KX_KIND_ARC;
        out->arc = e->arc;
        korvex_encode_attributes(s, a, out);
        return true;
    // Texts and polylines end here as refused; they have their own paths in take_text and
    // take_polyline.
    default:
        return false;
    }
}

int16_t take_text(KorvexExport* s, const ZARO_ELEMENT_ATTR* a, const V_TEXT* t, int workplane)
{
    if (!t->text || !t->text[0]) return KXE_NOT_WRITTEN;
    if (!finite3(t->point) || !finite3(t->dir) || !std::isfinite(t->angle) || !std::isfinite(t->angle2) ||
        !std::isfinite(t->width) || !std::isfinite(t->height))
        return KXE_NOT_WRITTEN;
    char bytes[kTextBytes];
    const int n = ansi_text(t->text, bytes);
    // A failed conversion is treated like an empty text, before either list has been changed.
    if (n == 0) return KXE_NOT_WRITTEN;
    KorvexOut out{};
    out.workplane = static_cast<uint8_t>(workplane);
    out.kind = KX_KIND_TEXT;
    korvex_encode_attributes(s, a, &out);
    korvex_attr_set(&out.attr, KX_F_TEXT_LENGTH, static_cast<uint16_t>(n));
    korvex_attr_set(&out.attr, KX_F_SIZE_INDEX, 0);
    // Fields that do not fit their four bits stay 0.
    if (t->halign >= 0) korvex_attr_set(&out.attr, KX_F_HJUST, static_cast<uint16_t>(t->halign));
    // Values of 1 and below leave the field at 0, and larger ones are stored one lower: valign 3
    // gives 2.
    if (t->valign > 1) korvex_attr_set(&out.attr, KX_F_VCODE, static_cast<uint16_t>(t->valign - 1));
    if (t->reserved72 >= 0) korvex_attr_set(&out.attr, KX_F_SUBCODE, static_cast<uint16_t>(t->reserved72));
    KorvexTextGeometry& g = out.text;
    g.point = t->point;
    g.dir = t->dir;
    g.angle = t->angle;
    g.angle2 = t->angle2;
    g.width = t->width;
    g.height = t->height;
    // The entry refers to its characters by their position in the shared list, not by address, so
    // the reference still holds when the list grows. The start must be read before the append:
    // with 40 bytes present, a 5-byte text gets chars 40 and length 5.
    g.chars = s->chars.count;
    g.length = static_cast<uint16_t>(n);
    if (!korvex_list_append_bytes(&s->chars, reinterpret_cast<const uint8_t*>(bytes), static_cast<uint32_t>(n)))
        return list_failure(s);
    if (!korvex_list_append(&s->elements, &out)) {
        // Takes the characters back out, so the two lists stay in step when the entry could not be
        // stored.
        korvex_list_truncate(&s->chars, g.chars);
        return list_failure(s);
    }
    return ZARO_EX_DONE;
}

// A polyline goes as its lines, all of them or none.
int16_t take_polyline(KorvexExport* s, const ZARO_ELEMENT_ATTR* a, const V_ELEMENT* e)
{
    const List<V_POINT>* l = e->polyline.points;
    if (!l) return KXE_NOT_WRITTEN;
    std::vector<V_POINT> points;
    // List positions start at 1. A position that cannot be read is skipped and its neighbours are
    // joined directly, except for the first, whose absence refuses the whole polyline.
    for (uint32_t p = 1; p < l->next_free(); ++p) {
        V_POINT v;
        if (!l->get(p, v)) {
            if (p == 1) return KXE_NOT_WRITTEN;  // no first point
            continue;
        }
        points.push_back(v);
    }
    if (points.size() < 2) return KXE_NOT_WRITTEN;
    // Four points give three lines when open and four when closed; for the closing line the modulo
    // below leads the last point back to the first.
    const size_t lines = points.size() - 1 + (e->polyline.closed == 1 ? 1 : 0);
    // The lines inherit the polyline's colour, layer, style and arrow bits; just the kind is
    // replaced, in a copy, so the caller's attributes stay untouched.
    ZARO_ELEMENT_ATTR la = *a;
    la.flags = (la.flags & ~ZARO_ATTR_KIND_MASK) | kHostLine;
    // Entries are built here first. One line that is refused or lies on no usable workplane then
    // drops the polyline without anything having reached the element list.
    std::vector<KorvexOut> outs(lines);
    V_ELEMENT line;
    line.type = V_ELEM_SEGM;
    for (size_t i = 0; i < lines; ++i) {
        line.segm = V_SEGM{points[i], points[(i + 1) % points.size()]};
        const int w = korvex_workplane_of(s, &line);
        if (w == 0 || w > KX_MAX_WORKPLANE || !make_entry(s, &la, &line, w, &outs[i])) return KXE_NOT_WRITTEN;
    }
    // Remembered so that a failed append can remove the lines already added and keep the
    // all-or-none rule.
    const uint32_t before = s->elements.count;
    for (const KorvexOut& o : outs)
        if (!korvex_list_append(&s->elements, &o)) {
            korvex_list_truncate(&s->elements, before);
            return list_failure(s);
        }
    return ZARO_EX_DONE;
}

// ---- the end -------------------------------------------------------------------------

struct Plane {
    // Set for the given workplanes before the elements are scanned; to_plane and to_plane_dir
    // depend on it.
    V_MATRIX to_plane;  // world to workplane coordinates
    // Kept apart from boxed because a text makes a workplane used, and so gives it a group of its
    // own, without adding to the extent.
    bool used;          // holds elements
    bool boxed;         // holds elements with an extent
    V_BOUNDS box;
};

void box_add(Plane* p, const V_BOUNDS& b)
{
    // The first box is taken as it is. Merging it with the zero-filled initial box would pull the
    // coordinate origin into the extent.
    if (!p->boxed) {
        p->box = b;
        p->boxed = true;
        return;
    }
    bbox_bounds(&p->box, &b, &p->box);
}

V_POINT to_plane(const Plane& p, const V_POINT& v)
{
    V_POINT out;
    mat_transform_point(&v, &p.to_plane, &out);
    return out;
}

V_VECTOR to_plane_dir(const Plane& p, const V_VECTOR& v)
{
    // Directions go through the vector transform, so the workplane's origin does not shift them as
    // it does points.
    V_VECTOR out;
    mat_transform_vector(&v, &p.to_plane, &out);
    return out;
}

// The entry's extent in its workplane's coordinates (texts have none).
bool entry_box(const Plane& p, const KorvexOut& o, V_BOUNDS* b)
{
    switch (o.kind) {
    case KX_KIND_POINT: {
        const V_POINT q = to_plane(p, o.point);
        *b = V_BOUNDS{q, q};
        return true;
    }
    case KX_KIND_LINE: {
        const V_SEGM g{to_plane(p, o.segm.start), to_plane(p, o.segm.end)};
        bbox_segment(&g, b);
        return true;
    }
    case KX_KIND_CIRCLE: {
        // The radius is made positive for the box calculation; the direction of turn is carried by
        // the normal, which is moved into the workplane along with the centre.
        const V_CIRCLE c{to_plane(p, o.circle.center), std::fabs(o.circle.radius), to_plane_dir(p, o.circle.normal)};
        bbox_circle(&c, b);
        return true;
    }
    case KX_KIND_ARC: {
        const V_ARC a{to_plane(p, o.arc.center), std::fabs(o.arc.radius), to_plane_dir(p, o.arc.normal),
                      to_plane(p, o.arc.start), to_plane(p, o.arc.end)};
        bbox_arc(&a, b);
        return true;
    }
    default:
        return false;
    }
}

struct Writer {
    KorvexExport* s;
    // Lengths and coordinates are converted as the last step, after any offset was added in host
    // units. Angles must not pass through here.
    double len(double v) const { return host_length_to_korvex(v, s->units); }
};

// One entity record of group k: workplane coordinates moved by (dx, 0).
short write_entity(KorvexExport* s, const Plane& p, const KorvexOut& o, double dx)
{
    const Writer w{s};
    KorvexValues v{};
    // The attribute words lead every entity payload; the reals are then added in the order the
    // kind's layout expects, so the put calls below must not be rearranged.
    v.n_ints = KX_ATTR_WORDS;
    for (int i = 0; i < KX_ATTR_WORDS; ++i) v.ints[i] = o.attr.w[i];
    auto put = [&](double d) { v.reals[v.n_reals++] = d; };
    // Returns the point in workplane coordinates without offset or conversion, which lets the
    // point case go on to write its z.
    auto put_xy = [&](const V_POINT& world) {
        const V_POINT q = to_plane(p, world);
        put(w.len(q.x + dx));
        put(w.len(q.y));
        return q;
    };
    uint8_t chars[kTextBytes];
    switch (o.kind) {
    case KX_KIND_POINT: {
        // Points are the one kind here written with a z; the others are reduced to x and y in
        // their workplane.
        const V_POINT q = put_xy(o.point);
        put(w.len(q.z));
        break;
    }
    case KX_KIND_LINE:
        put_xy(o.segm.start);
        put_xy(o.segm.end);
        break;
    case KX_KIND_CIRCLE: {
        put_xy(o.circle.center);
        const double r = w.len(std::fabs(o.circle.radius));
        // The sign carries the orientation: a circle of radius 5 whose normal points against the
        // workplane's Z axis is written with -5, before conversion.
        put(to_plane_dir(p, o.circle.normal).z < 0 ? -r : r);
        break;
    }
    case KX_KIND_ARC: {
        put_xy(o.arc.center);
        const double r = w.len(std::fabs(o.arc.radius));
        put(to_plane_dir(p, o.arc.normal).z < 0 ? -r : r);
        // Start and end keep their order even when the normal is reversed; the radius sign above
        // tells the two cases apart.
        put_xy(o.arc.start);
        put_xy(o.arc.end);
        break;
    }
    case KX_KIND_TEXT: {
        const KorvexTextGeometry& t = o.text;
        put_xy(t.point);
        // The baseline's angle from the workplane's X axis, about its Z axis.
        const V_VECTOR dir = to_plane_dir(p, t.dir), x{1, 0, 0}, z{0, 0, 1};
        // The stored angles are relative to the text's own direction, so the same turn is added to
        // both. A baseline at 90 degrees to the X axis adds a quarter turn to each.
        const double turn = vector_angle(&x, &dir, &z);
        put(t.angle + turn);
        put(t.angle2 + turn);
        put(w.len(t.width));
        put(w.len(t.height));
        for (uint16_t i = 0; i < t.length; ++i)
            chars[i] = *static_cast<const uint8_t*>(korvex_list_at(&s->chars, t.chars + i));
        v.tail = chars;
        v.tail_len = t.length;
        break;
    }
    default:
        return KX_ERR_WRITE;
    }
    // Looked up after the switch, so an unknown kind has already returned and the result can be
    // used directly.
    const KorvexEntityKind* kind = korvex_entity_kind(o.kind);
    return write_values(s, kind->record, kind->layout, v);
}

// The entity section of a workplane, the k-th written: its group lies k
// spacings d along X.
short korvex_write_group(KorvexExport* s, const Plane& p, int workplane, int k, double d, KorvexSectionTable* table)
{
    const double dx = k * d;
    // The section's position has to be noted before its head record is written, as the write moves
    // file.pos on.
    table->slot[KX_SLOT_ENTITY_FIRST + workplane] = static_cast<uint32_t>(s->file.pos);
    KorvexValues head{};
    head.n_ints = 3;
    // The remaining two integers and three reals stay zero from the initialisation, but are
    // counted because the record's layout includes them.
    head.ints[0] = workplane;
    head.n_reals = 4;
    head.reals[0] = host_length_to_korvex(dx, s->units);  // the group's offset along X
    if (write_record_kind(s, KX_REC_GROUP_HEAD, head)) return KX_ERR_WRITE;
    // The whole list is scanned for each workplane, which keeps the entities of a group in the
    // order they were taken in.
    for (uint32_t i = 0; i < s->elements.count; ++i) {
        const KorvexOut& o = *static_cast<const KorvexOut*>(korvex_list_at(&s->elements, i));
        if (o.workplane == workplane && write_entity(s, p, o, dx)) return KX_ERR_WRITE;
    }
    return korvex_write_record(&s->file, KX_REC_GROUP_END, 0, nullptr);
}

short write_drawing(KorvexExport* s)
{
    // Indexed directly by the 1-based workplane number of an entry, so slot 0 is unused.
    Plane planes[KXE_WORKPLANES + 1] = {};
    for (int w = 1; w <= s->workplane_count; ++w) {
        V_MATRIX back;
        mat_WorkPlane_World(&s->workplanes[w - 1], &planes[w].to_plane, &back);
    }
    // This first pass must finish before anything is written: the extents record comes ahead of
    // the entities and needs the box of them all and the number of groups.
    for (uint32_t i = 0; i < s->elements.count; ++i) {
        const KorvexOut& o = *static_cast<const KorvexOut*>(korvex_list_at(&s->elements, i));
        Plane& p = planes[o.workplane];
        p.used = true;
        V_BOUNDS b;
        if (entry_box(p, o, &b)) box_add(&p, b);
    }
    // Used as it stands when no workplane has a box, for example in an empty drawing or one with
    // texts alone; otherwise the first real box replaces it.
    V_BOUNDS box{{-kEmptyHalfSize, -kEmptyHalfSize, 0}, {kEmptyHalfSize, kEmptyHalfSize, 0}};
    bool any = false;
    int used = 0;
    for (int w = 1; w <= KX_MAX_WORKPLANE; ++w) {
        used += planes[w].used;
        if (!planes[w].boxed) continue;
        if (any)
            bbox_bounds(&box, &planes[w].box, &box);
        else
            box = planes[w].box;
        any = true;
    }
    // The boxes of all workplanes are merged in their own coordinates and one spacing serves every
    // group. A merged width of 10 gives d = 11, leaving a gap of 1 between neighbours.
    const double d = kGroupSpacing * (box.max.x - box.min.x);
    // At least 1, so that the n - 1 below cannot turn negative in an empty drawing.
    const int n = used > 0 ? used : 1;

    KorvexSectionTable table{};
    table.slot[KX_SLOT_HEADER] = static_cast<uint32_t>(KX_HEADER_OFFSET);
    KorvexValues v{};
    v.n_reals = 1;
    v.reals[0] = kScale;
    if (write_record_kind(s, KX_REC_SCALE, v)) return KX_ERR_WRITE;
    v.n_reals = 4;
    v.reals[0] = host_length_to_korvex(box.min.x, s->units);
    // The last group is shifted by n - 1 spacings. With x from 0 to 10 and three used workplanes
    // the right edge is 10 + 2 * 11 = 32 before conversion.
    v.reals[1] = host_length_to_korvex(box.max.x + (n - 1) * d, s->units);
    v.reals[2] = host_length_to_korvex(box.min.y, s->units);
    v.reals[3] = host_length_to_korvex(box.max.y, s->units);
    if (write_record_kind(s, KX_REC_EXTENTS, v)) return KX_ERR_WRITE;

    // The counter starts at 1 and goes up as a numbered group closes, so one less is the number of
    // closed groups. With none, the slot stays 0 and no group records are written.
    const int groups = s->group_counter - 1;
    if (groups > 0) {
        table.slot[KX_SLOT_GROUPS] = static_cast<uint32_t>(s->file.pos);
        for (int g = 1; g <= groups; ++g)
            if (write_short(s, KX_REC_GROUP, g)) return KX_ERR_WRITE;
    }

    table.slot[KX_SLOT_BITSETS] = static_cast<uint32_t>(s->file.pos);
    for (int r = KX_REC_BITS_FIRST; r <= KX_REC_BITS_LAST; ++r) {
        uint8_t bits[KX_BITSET_BYTES] = {};
        // The first set marks the point numbers in use, 1 to s->points, matching the numbers
        // make_entry gave out. The other sets are written empty.
        if (r == KX_REC_BITS_FIRST)
            for (int i = 1; i <= s->points; ++i) set_string_bit(bits, static_cast<uint32_t>(i), 1);
        if (write_bytes(s, static_cast<uint8_t>(r), bits, KX_BITSET_BYTES)) return KX_ERR_WRITE;
    }

    int k = 0;
    for (int w = 1; w <= KX_MAX_WORKPLANE; ++w) {
        // k counts written groups, not workplane numbers: if workplanes 1, 4 and 5 are used they
        // stand at 0, d and 2d, without holes for the unused ones.
        if (!planes[w].used) continue;
        if (korvex_write_group(s, planes[w], w, k, d, &table)) return KX_ERR_WRITE;
        ++k;
    }
    table.slot[KX_SLOT_END] = static_cast<uint32_t>(s->file.pos);
    // The table comes last because its slots are filled in while the sections are being written.
    if (korvex_write_record(&s->file, KX_REC_END, 0, nullptr) || korvex_write_section_table(&s->file, &table))
        return KX_ERR_WRITE;
    return KX_OK;
}

void release(KorvexExport* s)
{
    close_and_forget(s);
    // The flag guards against freeing lists that were never made or have been freed already, so
    // release can be called repeatedly.
    if (s->lists_made) {
        korvex_list_free(&s->elements);
        korvex_list_free(&s->chars);
        s->lists_made = false;
    }
    s->started = false;
}

}  // namespace

int korvex_workplane_of(const KorvexExport* s, const V_ELEMENT* e)
{
    // Returns a 1-based number, with 0 for no match. The first workplane containing the element
    // wins, so a line on the intersection of two goes to the one given earlier.
    for (int w = 1; w <= s->workplane_count; ++w) {
        const V_PLANE pl = plane_of(s->workplanes[w - 1]);
        short in = 0;
        switch (e->type) {
        case V_ELEM_POINT: in = coplaner_PPl(&e->point, &pl); break;
        case V_ELEM_SEGM: in = coplaner_SPl(&e->segm, &pl); break;
        case V_ELEM_CIRCLE: in = coplaner_CPl(&e->circle, &pl); break;
        case V_ELEM_ARC: in = coplaner_APl(&e->arc, &pl); break;
        case V_ELEM_TEXT: in = coplaner_TPl(&e->text, &pl); break;
        case V_ELEM_POLYLINE: {
            if (!e->polyline.points) return 0;
            // The test gets a copy, since it takes a pointer to a plane that is not const.
            V_PLANE plane = pl;
            in = e->polyline.coplaner(&plane);
            break;
        }
        default: return 0;
        }
        if (in) return w;
    }
    return 0;
}

int16_t korvex_export_start(KorvexExport* s, const ZARO_PARAMS* params, ZARO_EXPORT_INFO* info)
{
    // Ends whatever an earlier run left behind before the state is overwritten; clearing first
    // would lose its stream and lists. The state must therefore be initialised before the very
    // first start.
    release(s);
    msg_free();
    const KorvexExport fresh{};
    *s = fresh;
    // Sets a tolerance global to the geometry library, so it holds beyond this export object.
    zarotoll = params->tolerance;
    s->units = (!wstrcmp(info->units_name, u"INCH") || !wstrcmp(info->units_name, u"inch")) ? KX_UNITS_INCH
                                                                                            : KX_UNITS_MM;
    char16_t dir[ZARO_DIR_CHARS + 1];
    // The same precaution as in write_header: the directory field may lack a terminator.
    std::memcpy(dir, params->message_dir, sizeof params->message_dir);
    dir[ZARO_DIR_CHARS] = 0;
    // Messages are loaded before the file is opened, so that the later failures can be reported
    // with their text.
    if (!msg_load_file(dir, kMessageFile)) {
        set_error(s, KXE_ERR_NO_MESSAGES);
        return ZARO_EX_FAILED;
    }
    // The drawing is written under a temporary name beside it and takes its
    // own name only when complete.
    if (!params->drawing || !wstrcpy_n(s->path, params->drawing, KXE_PATH_CHARS - 1) ||
        wstrlen(s->path) == 0) {
        set_error(s, KXE_ERR_OPEN);
        return ZARO_EX_FAILED;
    }
    wstrcpy(s->temp, s->path);
    wstrcat(s->temp, kTempSuffix);
    s->stream = fwopen(s->temp, "wb");
    if (!s->stream) {
        set_error(s, KXE_ERR_OPEN);
        return ZARO_EX_FAILED;
    }
    korvex_file_attach(&s->file, s->stream, false);
    // Group numbers start at 1 because 0 in an entry means ungrouped.
    s->group_counter = 1;
    if (korvex_write_start(&s->file) || write_header(s, info)) {
        close_and_forget(s);
        set_error(s, KXE_ERR_WRITE);
        return ZARO_EX_FAILED;
    }
    if (!korvex_list_init(&s->elements, sizeof(KorvexOut), KXE_LIST_GROWTH)) {
        close_and_forget(s);
        // This result comes without an error text, unlike the other failures of the start.
        return KXE_START_NO_LIST;
    }
    if (!korvex_list_init(&s->chars, 1, KXE_LIST_GROWTH)) {
        // lists_made is still false here, so release would not free the first list; it has to be
        // done by hand.
        korvex_list_free(&s->elements);
        close_and_forget(s);
        return KXE_START_NO_LIST;
    }
    s->lists_made = true;
    s->started = true;
    return ZARO_EX_DONE;
}

int16_t korvex_export_workplane(KorvexExport* s, const V_WORKPLANE* workplane)
{
    // Workplanes are numbered in the order they arrive. Those beyond KXE_WORKPLANES are dropped,
    // and elements lying solely on them are then not written.
    if (s->started && s->workplane_count < KXE_WORKPLANES) s->workplanes[s->workplane_count++] = *workplane;
    return KXE_NOT_WRITTEN;
}

int16_t korvex_export_element(KorvexExport* s, const ZARO_ELEMENT_ATTR* a, V_ELEMENT* e)
{
    if (!s->started) return KXE_NOT_WRITTEN;
    // The default takes number 1 for good; workplanes that arrive later are added behind it.
    if (s->workplane_count == 0) {
        default_workplane(&s->workplanes[0]);
        s->workplane_count = 1;
    }
    const uint8_t kind = static_cast<uint8_t>(a->flags & ZARO_ATTR_KIND_MASK);
    // The kind names the element's type; one that does not is not written.
    // A polyline lies on one workplane as a whole; its lines then choose their own.
    if (kind == kHostPolyline)
        return e->type == V_ELEM_POLYLINE && korvex_workplane_of(s, e) != 0 ? take_polyline(s, a, e)
                                                                            : KXE_NOT_WRITTEN;
    const short type = kind == kHostPoint    ? V_ELEM_POINT
                       : kind == kHostLine   ? V_ELEM_SEGM
                       : kind == kHostCircle ? V_ELEM_CIRCLE
                       : kind == kHostArc    ? V_ELEM_ARC
                       : kind == kHostText   ? V_ELEM_TEXT
                                             : V_ELEM_NONE;
    if (type == V_ELEM_NONE || e->type != type) return KXE_NOT_WRITTEN;
    const int w = korvex_workplane_of(s, e);
    // The header's four bits hold workplanes 1 to 15 only.
    if (w == 0 || w > KX_MAX_WORKPLANE) return KXE_NOT_WRITTEN;
    if (type == V_ELEM_TEXT) return take_text(s, a, &e->text, w);
    KorvexOut out;
    if (!make_entry(s, a, e, w, &out)) return KXE_NOT_WRITTEN;
    // The entry is stored first and the point counted afterwards, so the counter matches the
    // points in the list.
    if (!korvex_list_append(&s->elements, &out)) return list_failure(s);
    if (type == V_ELEM_POINT) ++s->points;
    return ZARO_EX_DONE;
}

namespace {

bool group_open(const KorvexExport* s)
{
    // Inner groups are stored as kind 0 and do not count here; the outermost one is what keeps a
    // group open.
    for (int i = 0; i < s->depth; ++i)
        if (s->nesting[i] == kKindGroup) return true;
    return false;
}

}  // namespace

int16_t korvex_export_start_aggregate(KorvexExport* s, int16_t kind)
{
    if (s->depth >= KXE_NESTING) {
        // Levels too deep to store are merely counted, so that their ends can be matched without
        // popping an outer aggregate.
        ++s->overflow;
        return KXE_NOT_WRITTEN;
    }
    if (kind == kKindGroup) {
        // A group inside a group joins it: an element has one group number.
        if (group_open(s)) kind = 0;
        // After the 63rd group elements stay ungrouped.
        else s->current_group = s->group_counter <= KX_MAX_GROUP ? s->group_counter : 0;
    }
    // A group within a group was changed to 0 above, so its end pops a level without closing the
    // outer group or using up a number.
    s->nesting[s->depth++] = kind;
    if (kind == kKindArrowed) s->arrowed = true;
    return KXE_NOT_WRITTEN;
}

int16_t korvex_export_end_aggregate(KorvexExport* s)
{
    // Ends arrive innermost first, so the uncounted levels have to be used up before the stored
    // ones are popped.
    if (s->overflow > 0) {
        --s->overflow;
        return KXE_NOT_WRITTEN;
    }
    if (s->depth > 0 && s->nesting[--s->depth] == kKindGroup) {
        // A group that got no number leaves the counter alone, so it stops one past KX_MAX_GROUP
        // and the group records never exceed that limit.
        if (s->current_group != 0) ++s->group_counter;
        s->current_group = 0;
    }
    // Lines are arrowed only while a kind-9 aggregate is open.
    s->arrowed = false;
    // Worked out again from the levels still open, because one arrowed aggregate may lie inside
    // another and closing the inner one must leave the flag set.
    for (int i = 0; i < s->depth; ++i) s->arrowed = s->arrowed || s->nesting[i] == kKindArrowed;
    return KXE_NOT_WRITTEN;
}

int16_t korvex_export_end(KorvexExport* s)
{
    if (!s->started || !s->stream) return ZARO_EX_FAILED;
    // Cleared before writing, so further elements are refused and a second end fails, whether or
    // not this one succeeds.
    s->started = false;
    short r = write_drawing(s);
    // Buffered data may fail to reach the disk after the record writes reported success, so both
    // the flush and the close are checked before the drawing counts as complete.
    if (r == KX_OK && std::fflush(s->stream) != 0) r = KX_ERR_WRITE;
    const bool closed = std::fclose(s->stream) == 0;
    s->stream = nullptr;
    // The file is closed before the rename, as Windows does not normally rename an open file. The
    // || also skips the rename after any earlier failure, so an incomplete drawing does not take
    // the final name.
    if (r != KX_OK || !closed || wrename(s->temp, s->path) != 0) {
        wremove(s->temp);
        set_error(s, KXE_ERR_WRITE);
        return ZARO_EX_FAILED;
    }
    return ZARO_EX_DONE;
}

void korvex_export_free(KorvexExport* s)
{
    // The lists live on after korvex_export_end and are freed here or at the next start. The error
    // text is left in place.
    release(s);
    msg_free();
}

const char16_t* korvex_export_last_error(const KorvexExport* s)
{
    // With no error the text is looked up at the time of the call, and is empty if the lookup
    // finds none. The stored text returned otherwise belongs to s and is reset by the next start.
    if (s->error == KXE_ERR_NONE) {
        const char16_t* t = msg_get_text(s->error);
        return t ? t : kNoText;
    }
    return s->error_text;
}
