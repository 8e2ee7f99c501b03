/*
 * Stores the elements of an aggregate as byte records and gives them back in the order written.
 * Packing and unpacking go through write_bytes and read_bytes, which hide whether the bytes lie in
 * memory or in the temporary file. The order of calls is begin, write, rewind, read, close, with
 * release at the very end; the rewind matters because the stream stands at its end after writing.
 * Text strings bypass the bytes and wait in one table shared by all record files, so a key yields
 * its string only once.
 */
#include "import/dwgdxf/dxf_records.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "import/dwgdxf/dxf_state.h"

namespace {

// ---- the pending strings

std::vector<char16_t*> pending;  // key k at k - 1
// Keys whose slot in pending is null, ready for reuse. A key stands here at most once, which the
// count of waiting strings relies on.
std::vector<uint32_t> free_keys;

// ---- bytes

void put16(unsigned char* b, uint16_t v)
{
    b[0] = static_cast<unsigned char>(v);
    b[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* b, uint32_t v)
{
    // Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put_double(unsigned char* b, double d)
{
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint16_t get16(const unsigned char* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }
uint32_t get32(const unsigned char* b)
{
    // Each byte is widened to unsigned before the shift; a top byte of 128 or more shifted by 24
    // as an int would reach the sign bit.
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}
double get_double(const unsigned char* b)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

// The records so far into the temporary file (made when missing); false
// when it cannot be had or written.
bool move_to_file(DXF_RECORD_FILE* r)
{
    if (!r->stream) {
        r->stream = dxf_temp_file();
        if (!r->stream) return false;
        // The buffer has to be set before the first read or write on the stream, so this happens
        // only when the file is made.
        std::setvbuf(r->stream, nullptr, _IOFBF, DXF_RECORD_BUFFER);
    }
    // The file may still hold a longer, earlier aggregate. Its bytes are overwritten from the
    // start and what remains behind them is cut off by end, not by the file's length.
    std::rewind(r->stream);
    if (r->end > 0 && std::fwrite(r->mem, 1, static_cast<size_t>(r->end), r->stream) != static_cast<size_t>(r->end))
        return false;
    r->in_file = true;
    return true;
}

bool write_bytes(DXF_RECORD_FILE* r, const unsigned char* b, size_t n)
{
    // The limit is inclusive: with end at 262100, 44 more bytes make 262144 and stay in memory,
    // while 176 more move everything to the file. Once there, the records stay there until the
    // next begin or close.
    if (!r->in_file && r->end + static_cast<long>(n) <= DXF_RECORD_MEMORY) {
        const size_t need = static_cast<size_t>(r->end) + n;
        if (need > r->capacity) {
            size_t cap = r->capacity ? r->capacity : 4096;
            while (cap < need) cap *= 2;
            unsigned char* grown = static_cast<unsigned char*>(std::realloc(r->mem, cap));
            // A failed realloc leaves the old block intact, so the records so far can still go to
            // the file. The repeated call then takes the file branch and cannot recurse again.
            if (!grown) return move_to_file(r) && write_bytes(r, b, n);
            r->mem = grown;
            r->capacity = cap;
        }
        std::memcpy(r->mem + r->end, b, n);
        r->end += static_cast<long>(n);
        return true;
    }
    if (!r->in_file && !move_to_file(r)) return false;
    if (std::fwrite(b, 1, n, r->stream) != n) return false;
    r->end += static_cast<long>(n);
    return true;
}

// Bytes of records from the reading position on.
long bytes_left(const DXF_RECORD_FILE* r) { return r->end > r->at ? r->end - r->at : 0; }

// Reads n bytes of the records, never past their end.
bool read_bytes(DXF_RECORD_FILE* r, unsigned char* b, size_t n)
{
    // The test is against the end of the records, since the stream may go on with stale bytes that
    // fread would happily deliver.
    if (n > static_cast<size_t>(bytes_left(r))) return false;
    if (r->in_file) {
        if (std::fread(b, 1, n, r->stream) != n) return false;
    } else {
        std::memcpy(b, r->mem + r->at, n);
    }
    r->at += static_cast<long>(n);
    return true;
}

bool skip_bytes(DXF_RECORD_FILE* r, long n)
{
    // In the file the stream has to move along with at; in memory at is the whole position.
    if (n < 0 || n > bytes_left(r) || (r->in_file && std::fseek(r->stream, n, SEEK_CUR) != 0)) return false;
    r->at += n;
    return true;
}

// ---- the value of the simple types, field by field

// Points, segments, circles and arcs are doubles only; a text is packed
// member by member into the 32-bit host's layout (the string as its key),
// the bytes between members zero.
int doubles_of(short type)
{
    // The result also serves as the test for a simple type: 0 makes the reader and writer refuse
    // the type, except text, which they check separately. The largest value, 13 doubles for an
    // arc, takes 104 of the 176 bytes.
    switch (type) {
    case V_ELEM_POINT:
        return 3;
    case V_ELEM_SEGM:
        return 6;
    case V_ELEM_CIRCLE:
        return 7;
    case V_ELEM_ARC:
        return 13;
    default:
        return 0;
    }
}

void pack_text(V_TEXT* t, unsigned char* b)
{
    // Zeroing first gives the gaps a fixed content: bytes 74 to 79, 136 to 151, 153, 162 to 163
    // and 172 to 175 are not written below.
    std::memset(b, 0, DXF_RECORD_VALUE_BYTES);
    const double d1[9] = {t->point.x, t->point.y, t->point.z, t->normal.x, t->normal.y,
                          t->normal.z, t->dir.x, t->dir.y, t->dir.z};
    for (int i = 0; i < 9; ++i) put_double(b + 8 * i, d1[i]);
    put16(b + 72, static_cast<uint16_t>(t->reserved72));
    const double d2[7] = {t->height, t->width, t->angle, t->angle2, t->oblique, t->reserved120, t->reserved128};
    for (int i = 0; i < 7; ++i) put_double(b + 80 + 8 * i, d2[i]);
    b[152] = t->reserved152;
    const int16_t s[4] = {t->halign, t->valign, t->reserved158, t->reserved160};
    for (int i = 0; i < 4; ++i) put16(b + 154 + 2 * i, static_cast<uint16_t>(s[i]));
    // The string changes owner here: the table holds it from now on and the element's pointer is
    // cleared. A text without a string gets key 0 and comes back as a single space.
    put32(b + 164, t->text ? dxf_pending_add(t->text) : 0);
    t->text = nullptr;
    put32(b + 168, static_cast<uint32_t>(t->reserved168));
}

void unpack_text(const unsigned char* b, V_TEXT* t, bool take_string)
{
    std::memset(t, 0, sizeof *t);
    double d1[9];
    for (int i = 0; i < 9; ++i) d1[i] = get_double(b + 8 * i);
    t->point = V_POINT{d1[0], d1[1], d1[2]};
    t->normal = V_VECTOR{d1[3], d1[4], d1[5]};
    t->dir = V_VECTOR{d1[6], d1[7], d1[8]};
    t->reserved72 = static_cast<int16_t>(get16(b + 72));
    double* d2[7] = {&t->height, &t->width, &t->angle, &t->angle2, &t->oblique, &t->reserved120, &t->reserved128};
    for (int i = 0; i < 7; ++i) *d2[i] = get_double(b + 80 + 8 * i);
    t->reserved152 = b[152];
    int16_t* s[4] = {&t->halign, &t->valign, &t->reserved158, &t->reserved160};
    for (int i = 0; i < 4; ++i) *s[i] = static_cast<int16_t>(get16(b + 154 + 2 * i));
    t->reserved168 = static_cast<int32_t>(get32(b + 168));
    if (!take_string) return;
    t->text = dxf_pending_take(get32(b + 164));
    if (!t->text) {
        // The substitute is allocated like a real string, so whoever owns the text can free either
        // in the same way. If even this fails, the text stays null.
        t->text = static_cast<char16_t*>(std::malloc(2 * sizeof(char16_t)));
        if (t->text) {
            t->text[0] = u' ';
            t->text[1] = 0;
        }
    }
}

void pack_doubles(const V_ELEMENT& e, unsigned char* b)
{
    std::memset(b, 0, DXF_RECORD_VALUE_BYTES);
    const int n = doubles_of(e.type);
    for (int i = 0; i < n; ++i) {
        double d;
        // The value is raw bytes, so each double is copied out rather than read through a cast
        // pointer.
        std::memcpy(&d, e.value + 8 * i, sizeof d);
        put_double(b + 8 * i, d);
    }
}

void unpack_doubles(const unsigned char* b, V_ELEMENT* e)
{
    std::memset(e->value, 0, sizeof e->value);
    const int n = doubles_of(e->type);
    for (int i = 0; i < n; ++i) {
        const double d = get_double(b + 8 * i);
        std::memcpy(e->value + 8 * i, &d, sizeof d);
    }
}

void pack_attr(const ZARO_ELEMENT_ATTR& a, unsigned char* b)
{
    std::memset(b, 0, DXF_RECORD_ATTR_BYTES);
    put32(b, a.flags);
    b[4] = a.colour;
    // The layers must fit in the 35 bytes from 5 to 39, because the number follows at 40.
    std::memcpy(b + 5, a.layers, sizeof a.layers);
    put32(b + 40, static_cast<uint32_t>(a.number));
}

void unpack_attr(const unsigned char* b, ZARO_ELEMENT_ATTR* a)
{
    a->flags = get32(b);
    a->colour = b[4];
    std::memcpy(a->layers, b + 5, sizeof a->layers);
    a->number = static_cast<int32_t>(get32(b + 40));
}

bool write_point(DXF_RECORD_FILE* f, const V_POINT& p)
{
    unsigned char b[DXF_RECORD_POINT_BYTES];
    put_double(b, p.x);
    put_double(b + 8, p.y);
    put_double(b + 16, p.z);
    return write_bytes(f, b, sizeof b);
}

V_POINT point_at(const unsigned char* b) { return V_POINT{get_double(b), get_double(b + 8), get_double(b + 16)}; }

bool write_polyline(DXF_RECORD_FILE* f, const Polyline& p)
{
    const uint32_t n = p.count();
    // The reader takes the count as a signed 32-bit number, and closing adds one: 2147483646
    // points still fit, as 2147483647. An empty polyline is refused.
    if (n == 0 || n >= static_cast<uint32_t>(INT32_MAX)) return false;
    const bool closed = p.closed != 0;
    unsigned char b[4];
    put32(b, n + (closed ? 1 : 0));
    if (!write_bytes(f, b, sizeof b)) return false;
    V_POINT first{0, 0, 0};
    bool have_first = false;
    for (uint32_t i = 1; i <= n; ++i) {
        V_POINT q{0, 0, 0};
        p.points->get(i, q);
        if (!have_first) first = q, have_first = true;
        if (!write_point(f, q)) return false;
    }
    // A closed square of 4 points is thus stored as 5, the last equal to the first.
    return !closed || write_point(f, first);
}

// A VLST of doubles or points, every position (unset ones as zeros).
bool write_list(DXF_RECORD_FILE* f, const VLST& l, size_t doubles_each)
{
    const uint32_t n = l.next_free ? l.next_free - 1 : 0;
    for (uint32_t i = 1; i <= n; ++i) {
        // Room for three doubles, so doubles_each must not exceed 3.
        double v[3] = {0, 0, 0};
        VLST_get(const_cast<VLST*>(&l), i, v);
        unsigned char b[24];
        for (size_t k = 0; k < doubles_each; ++k) put_double(b + 8 * k, v[k]);
        if (!write_bytes(f, b, 8 * doubles_each)) return false;
    }
    return true;
}

// Positions start at 1 and next_free is one past the last, so 5 means 4 entries; both 0 and 1 mean
// none.
uint32_t count_of(const VLST& l) { return l.next_free ? l.next_free - 1 : 0; }

bool write_spline(DXF_RECORD_FILE* f, const Spline& s)
{
    unsigned char b[16];
    put16(b, static_cast<uint16_t>(s.order));
    put16(b + 2, s.flags);
    put32(b + 4, count_of(s.cpts));
    put32(b + 8, count_of(s.knots));
    put32(b + 12, count_of(s.weights));
    // The order control points, knots, weights has to match read_spline, which tells the lists
    // apart only by their counts.
    return write_bytes(f, b, sizeof b) && write_list(f, s.cpts, 3) && write_list(f, s.knots, 1) &&
           write_list(f, s.weights, 1);
}

// Reads n values of `each` doubles into a fresh VLST.
bool read_list(DXF_RECORD_FILE* f, uint32_t n, size_t each, VLST* out)
{
    // An empty list is still set up with room for one, so that its capacity is not 0.
    if (!VLST_initialize(out, static_cast<unsigned>(8 * each), n ? n : 1, n ? n : 1)) return false;
    std::vector<unsigned char> b(8 * each);
    for (uint32_t i = 1; i <= n; ++i) {
        if (!read_bytes(f, b.data(), b.size())) return false;
        double v[3];
        for (size_t k = 0; k < each; ++k) v[k] = get_double(b.data() + 8 * k);
        if (!VLST_put(out, i, v)) return false;
    }
    return true;
}

void release(VLST* l)
{
    if (l->next_free) VLST_free(l);
}

// The spline's counts against what is left; its lists read into the element.
int read_spline(DXF_RECORD_FILE* f, V_ELEMENT* e, bool build)
{
    unsigned char b[16];
    if (!read_bytes(f, b, sizeof b)) return DXF_RECORD_DAMAGED;
    const uint64_t n = get32(b + 4), k = get32(b + 8), w = get32(b + 12);
    const long left = bytes_left(f);
    // Computed in 64 bits, so that no 32-bit counts can wrap the sum. The attributes are included:
    // 4 control points, 8 knots and no weights need 96 + 64 + 44 = 204 bytes. Checking before
    // building keeps a damaged count from causing a huge allocation.
    const uint64_t need = 24 * n + 8 * k + 8 * w + DXF_RECORD_ATTR_BYTES;
    if (left < 0 || need > static_cast<uint64_t>(left)) return DXF_RECORD_DAMAGED;
    if (!build) return skip_bytes(f, static_cast<long>(need - DXF_RECORD_ATTR_BYTES)) ? DXF_RECORD_READ
                                                                                      : DXF_RECORD_DAMAGED;
    Spline& s = e->spline;
    // Lists left in the element are freed before new ones take their place, so each next_free must
    // be either 0 or that of a real list.
    release(&s.cpts);
    release(&s.knots);
    release(&s.weights);
    s.order = static_cast<short>(get16(b));
    s.flags = get16(b + 2);
    s.error = 0;
    const bool ok = read_list(f, static_cast<uint32_t>(n), 3, &s.cpts) &&
                    read_list(f, static_cast<uint32_t>(k), 1, &s.knots) &&
                    (w == 0 || read_list(f, static_cast<uint32_t>(w), 1, &s.weights));
    return ok ? DXF_RECORD_READ : DXF_RECORD_DAMAGED;
}

int read_polyline(DXF_RECORD_FILE* f, V_ELEMENT* e, bool build)
{
    unsigned char b[4];
    if (!read_bytes(f, b, sizeof b)) return DXF_RECORD_DAMAGED;
    const int32_t n = static_cast<int32_t>(get32(b));
    const long left = bytes_left(f);
    // Dividing what is left avoids a product that could overflow. The attributes are not counted
    // here; if they are cut off, read_record notices when it reads them.
    if (n < 0 || left < 0 || n > left / DXF_RECORD_POINT_BYTES) return DXF_RECORD_DAMAGED;
    if (!build) return skip_bytes(f, static_cast<long>(n) * DXF_RECORD_POINT_BYTES) ? DXF_RECORD_READ
                                                                                    : DXF_RECORD_DAMAGED;
    // The point list of a delivery: capacity and growth of 10.
    constexpr uint32_t kPointStep = 10;
    List<V_POINT> points(kPointStep);
    for (int32_t i = 0; i < n; ++i) {
        unsigned char p[DXF_RECORD_POINT_BYTES];
        if (!read_bytes(f, p, sizeof p)) return DXF_RECORD_DAMAGED;
        points.append(point_at(p));
    }
    if (points.next_free() > 1) e->polyline.create(&points, 0);
    return DXF_RECORD_READ;
}

// One record; build false only walks over it (the strings stay pending).
int read_record(DXF_RECORD_FILE* f, V_ELEMENT* e, ZARO_ELEMENT_ATTR* attr, bool build, V_POINT* text_point)
{
    unsigned char tb[2];
    // Only an end exactly between two records is a regular one; a single leftover byte counts as
    // damage below.
    if (bytes_left(f) == 0) return DXF_RECORD_END;
    if (!read_bytes(f, tb, sizeof tb)) return DXF_RECORD_DAMAGED;
    const short type = static_cast<short>(get16(tb));
    int r = DXF_RECORD_READ;
    if (type == V_ELEM_POLYLINE) {
        r = read_polyline(f, e, build);
    } else if (type == V_ELEM_SPLINE) {
        r = read_spline(f, e, build);
    } else if (type == V_ELEM_TEXT || doubles_of(type)) {
        unsigned char v[DXF_RECORD_VALUE_BYTES];
        if (!read_bytes(f, v, sizeof v)) return DXF_RECORD_DAMAGED;
        // The insertion point is the first thing pack_text writes, so it can be had without
        // unpacking the text or taking its string.
        if (text_point && type == V_ELEM_TEXT) *text_point = point_at(v);
        if (build) {
            // The type has to be set first, because unpack_doubles derives the number of doubles
            // from it.
            e->type = type;
            if (type == V_ELEM_TEXT)
                unpack_text(v, &e->text, true);
            else
                unpack_doubles(v, e);
        }
    } else {
        return DXF_RECORD_DAMAGED;
    }
    if (r != DXF_RECORD_READ) return r;
    unsigned char a[DXF_RECORD_ATTR_BYTES];
    // Read even when only walking, since this brings the position to the start of the next record.
    if (!read_bytes(f, a, sizeof a)) return DXF_RECORD_DAMAGED;
    if (build) {
        e->type = type;
        unpack_attr(a, attr);
    }
    // The extra value, 2, tells dxf_record_find_text that this record was a text; dxf_record_read
    // passes no text_point and so does not see it.
    return type == V_ELEM_TEXT && text_point ? DXF_RECORD_READ + 1 : DXF_RECORD_READ;
}

}  // namespace

uint32_t dxf_pending_add(char16_t* text)
{
    if (!text) return 0;
    // Freed keys are used again first, so the table grows only to the largest number of strings
    // waiting at one time.
    if (!free_keys.empty()) {
        const uint32_t k = free_keys.back();
        free_keys.pop_back();
        pending[k - 1] = text;
        return k;
    }
    pending.push_back(text);
    return static_cast<uint32_t>(pending.size());
}

char16_t* dxf_pending_take(uint32_t key)
{
    if (key == 0 || key > pending.size()) return nullptr;
    char16_t* t = pending[key - 1];
    // A slot already emptied must not hand its key back a second time, or two later strings would
    // share it.
    if (t) {
        pending[key - 1] = nullptr;
        free_keys.push_back(key);
    }
    return t;
}

void dxf_pending_free_all()
{
    // Slots already taken are null, which free accepts. Keys in records still unread lose their
    // strings here.
    for (char16_t*& t : pending) std::free(t);
    pending.clear();
    free_keys.clear();
}

size_t dxf_pending_count() { return pending.size() - free_keys.size(); }

bool dxf_records_begin(DXF_RECORD_FILE* r)
{
    // Written over from the start: the records end where these end.
    r->open = true;
    r->end = 0;
    r->at = 0;
    r->in_file = false;
    return true;
}

void dxf_records_rewind(DXF_RECORD_FILE* r)
{
    // Besides moving to the start, this is the repositioning the C library requires between
    // writing a stream and reading it.
    if (r->in_file) std::rewind(r->stream);
    r->at = 0;
}

void dxf_records_close(DXF_RECORD_FILE* r)
{
    // Memory block and stream are kept for the next aggregate. Strings of records not read stay in
    // the pending table until dxf_pending_free_all.
    r->open = false;
    r->end = 0;
    r->at = 0;
    r->in_file = false;
}

void dxf_records_release(DXF_RECORD_FILE* r)
{
    if (r->stream) std::fclose(r->stream);
    r->stream = nullptr;
    std::free(r->mem);
    r->mem = nullptr;
    r->capacity = 0;
    dxf_records_close(r);
}

bool dxf_record_write(DXF_RECORD_FILE* f, V_ELEMENT* e, const ZARO_ELEMENT_ATTR* attr)
{
    if (!f || !f->open || !e || !attr) return false;
    unsigned char tb[2];
    put16(tb, static_cast<uint16_t>(e->type));
    bool ok = false;
    if (e->type == V_ELEM_POLYLINE) {
        ok = write_bytes(f, tb, sizeof tb) && write_polyline(f, e->polyline);
    } else if (e->type == V_ELEM_SPLINE) {
        ok = write_bytes(f, tb, sizeof tb) && write_spline(f, e->spline);
    } else if (e->type == V_ELEM_TEXT || doubles_of(e->type)) {
        unsigned char v[DXF_RECORD_VALUE_BYTES];
        if (e->type == V_ELEM_TEXT)
            pack_text(&e->text, v);
        else
            pack_doubles(*e, v);
        ok = write_bytes(f, tb, sizeof tb) && write_bytes(f, v, sizeof v);
    }
    if (!ok) return false;
    unsigned char a[DXF_RECORD_ATTR_BYTES];
    pack_attr(*attr, a);
    return write_bytes(f, a, sizeof a);
}

int dxf_record_read(DXF_RECORD_FILE* f, V_ELEMENT* e, ZARO_ELEMENT_ATTR* attr)
{
    if (!f || !e || !attr) return DXF_RECORD_DAMAGED;
    // There is no test of open: closed records have an end of 0 and simply read as finished.
    return read_record(f, e, attr, true, nullptr);
}

bool dxf_record_find_text(DXF_RECORD_FILE* f, V_POINT* position)
{
    if (!f) return false;
    // Records of one block at most; the file's length bounds them anyway.
    constexpr long kMaxRecords = 1L << 26;
    for (long n = 0; n < kMaxRecords; ++n) {
        V_POINT p;
        const int r = read_record(f, nullptr, nullptr, false, &p);
        // The position now stands behind the text's record, so the caller has to rewind before
        // delivering the elements.
        if (r == DXF_RECORD_READ + 1) {
            *position = p;
            return true;
        }
        if (r != DXF_RECORD_READ) return false;
    }
    return false;
}
