// Reading symbol files of versions "1.5", "1.01" and "1.0": the text header,
// then every record into the module's element table. Every count is checked
// against what is left of its record before anything is allocated; a record
// that disagrees with its length is passed over by its length.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "import/dwgdxf/symbol_codec.h"
#include "platform/plugin/files.h"
#include "zarolib/valloc.h"
#include "zarolib/wstring.h"

namespace {

// Loads one symbol file into g_reading, the state shared by the functions here.
// symbol_open_for_reading releases the previous reading, read_header and read_times consume the
// text lines and the times, and read_records then goes from record head to record head.
// read_record hands a body to the reader for its kind through a SymbolIn limited to that body, and
// the answer kRead, kPassed or kEnd decides whether the loop goes on. Finished elements marked for
// storing enter the table and stay there until symbol_reading_release. An attribute value is
// measured against the definition read before it.
constexpr const char* kTag = "symbol";
constexpr const char* kMagic = "ZARO-CAD";
constexpr size_t kMagicChars = 8;
constexpr size_t kVersionChars = 9;
constexpr size_t kLineChars = 254;
constexpr size_t kLabelChars = 13;  // "Created by : " and the others
constexpr size_t kNameChars = 19;
constexpr size_t kCommentChars = 159;
constexpr int kTextTailBytes = 21;   // version "1.0": "%c %ld %ld"
constexpr uint32_t kTableStep = 20;
// The text form's letters with a narrow string at the end. It must keep the same number of letters
// as that form in kForms, whose slot count serves both.
constexpr const char* kTextNarrow = "ddd ddd ddd ddd ddd dii iii bS";
constexpr int kTextStringSlot = 22;

struct SymbolVersion {
    const char* name;
    bool text_tail;      // the times as text ("1.0")
    bool current;        // element numbers, 16-bit strings, kinds 19, 20, 54, 66, 67
};
// The first entry is also the layout used for a version not listed, so its place matters.
constexpr SymbolVersion kVersions[] = {
    {"1.5", false, true},
    {"1.01", false, false},
    {"1.0", true, false},
};

SymbolReading g_reading;

bool is_aggregate(int kind)
{
    return kind == 9 || kind == 10 || kind == 11 || kind == 15 || kind == 17 || kind == 18;
}

// Element and aggregate records count their five head bytes in their length.
bool is_element_record(const SymbolVersion& v, int kind)
{
    if ((kind >= SYMBOL_KIND_POINT && kind <= SYMBOL_KIND_ELLIPTICAL_ARC) || kind == SYMBOL_KIND_TEXT ||
        is_aggregate(kind))
        return true;
    // In older versions these two kinds are not element records: read_records takes their length
    // as body alone, and read_record passes over them.
    return v.current && (kind == SYMBOL_KIND_SPLINE || kind == SYMBOL_KIND_POLYLINE);
}

// One header line without its line feed, its first 254 characters kept;
// false at the end of the file.
bool read_line(FILE* f, std::string* line)
{
    line->clear();
    bool any = false;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        // Lets an empty line, or a last line without a line feed, still count as a line.
        any = true;
        if (c == '\n') return true;
        // Surplus characters are consumed though not kept, so the next call starts at the next
        // line.
        if (line->size() < kLineChars) line->push_back(static_cast<char>(c));
    }
    return any;
}

// A line no longer than the label gives an empty string; substr would throw for a start beyond the
// end.
std::string after_label(const std::string& line, size_t most)
{
    return line.size() > kLabelChars ? line.substr(kLabelChars, most) : std::string();
}

template <size_t N>
void set_text(char16_t (&field)[N], const std::string& narrow)
{
    if (ascii_to_unicode(field, narrow.c_str(), N) == 0) field[0] = 0;
}

// Clamps so that the callers' casts cannot wrap: a revision of 40000 becomes 32767. Text without a
// number gives 0.
long decimal_after_label(const std::string& line, long low, long high)
{
    const long v = std::strtol(after_label(line, kLineChars).c_str(), nullptr, 10);
    return v < low ? low : (v > high ? high : v);
}

// The caller owns the copy and releases it with symbol_free_string, which uses the same tag. Null
// means that the allocation failed.
char16_t* wide_copy(const char* narrow)
{
    const size_t n = std::strlen(narrow) + 1;
    char16_t* w = static_cast<char16_t*>(v_calloc(static_cast<unsigned>(n), sizeof(char16_t), kTag));
    if (w && ascii_to_unicode(w, narrow, static_cast<unsigned>(n)) == 0) w[0] = 0;
    return w;
}

// The nineteen lines; false when the first is not a symbol file's.
bool read_header(FILE* f, SymbolHeader* h)
{
    std::string line;
    read_line(f, &line);
    if (line.compare(0, kMagicChars, kMagic) != 0) return false;
    // One character after the mark is stepped over, so the version starts at index 9.
    set_text(h->version, line.size() > kMagicChars + 1 ? line.substr(kMagicChars + 1, kVersionChars) : "");
    // A header that ends early still counts as a symbol file; the fields not reached keep the
    // values they had.
    if (!read_line(f, &line)) return true;
    set_text(h->created_by, after_label(line, kNameChars));
    // Reads two lines and uses the second; the first is passed over.
    if (!read_line(f, &line) || !read_line(f, &line)) return true;
    set_text(h->modified_by, after_label(line, kNameChars));
    if (!read_line(f, &line) || !read_line(f, &line)) return true;
    set_text(h->title, after_label(line, kNameChars));
    if (!read_line(f, &line)) return true;
    h->revision = static_cast<int16_t>(decimal_after_label(line, INT16_MIN, INT16_MAX));
    if (!read_line(f, &line)) return true;
    h->elements = static_cast<int32_t>(decimal_after_label(line, INT32_MIN, INT32_MAX));
    if (!read_line(f, &line)) return true;
    set_text(h->comment, after_label(line, kCommentChars));
    for (char16_t*& free_line : h->free_lines) {
        if (!read_line(f, &line)) return true;
        if (line.empty()) continue;
        if (char16_t* w = wide_copy(line.c_str())) free_line = w;
    }
    return true;
}

// The times after the header lines; false when the file ends first.
bool read_times(FILE* f, const SymbolVersion& v, bool known, SymbolHeader* h)
{
    int32_t created = 0;
    int32_t modified = 0;
    if (v.text_tail) {
        char text[kTextTailBytes + 1] = {};
        if (std::fread(text, 1, kTextTailBytes, f) != static_cast<size_t>(kTextTailBytes)) return false;
        char c;
        long a = 0;
        long b = 0;
        // Unless both times parse they stay 0, but the 21 bytes are consumed all the same, so the
        // records still start in the right place.
        if (std::sscanf(text, "%c %ld %ld", &c, &a, &b) == 3) {
            created = static_cast<int32_t>(a);
            modified = static_cast<int32_t>(b);
        }
    } else {
        uint8_t mark;
        SymbolIn in{f, nullptr, UINT64_MAX};
        void* slots[] = {&mark, &created, &modified};
        if (symbol_get(&in, SYMBOL_HEADER_TAIL, slots, 3) != 1) return false;
    }
    // For an unknown version the bytes are consumed but the times are given as 0.
    h->created = known ? created : 0;
    h->modified = known ? modified : 0;
    return true;
}

// Members live only while their record is being read; read_element calls this on its way out.
void release_members()
{
    if (g_reading.members) v_free(g_reading.members, kTag);
    g_reading.members = nullptr;
    g_reading.member_count = 0;
}

// Only a text element's pointer is freed, and clearing it keeps a second call from freeing it
// again.
void free_text(SymbolElement* e)
{
    if (e->kind == SYMBOL_KIND_TEXT && e->geometry.text.text) symbol_free_string(e->geometry.text.text);
    e->geometry.text.text = nullptr;
}

// Reads n points or reals after checking that they fit into the record.
bool read_points(SymbolIn* in, uint32_t n, List<V_POINT>* list)
{
    for (uint32_t i = 0; i < n; ++i) {
        V_POINT p;
        void* slots[] = {&p.x, &p.y, &p.z};
        if (symbol_get(in, SYMBOL_POINT, slots, 3) != 1) return false;
        list->append(p);
    }
    return true;
}

bool read_reals(SymbolIn* in, uint32_t n, List<double>* list)
{
    for (uint32_t i = 0; i < n; ++i) {
        double d;
        void* slot = &d;
        if (symbol_get(in, SYMBOL_REAL, &slot, 1) != 1) return false;
        list->append(d);
    }
    return true;
}

uint32_t room(uint32_t n) { return n > 0 ? n : 1; }

// Record results: read, passed over (damaged or disagreeing), or the reading
// ends (a string or a table entry cannot be had).
constexpr int kRead = 1;
constexpr int kPassed = 0;
constexpr int kEnd = -1;

// The codec's -1, no memory for a string, ends the reading; its 0, too few bytes, costs only this
// record.
int passed_or_end(int16_t r) { return r < 0 ? kEnd : kPassed; }

int read_spline(SymbolIn* in, SymbolElement* e)
{
    int16_t head[5];
    void* slots[] = {&head[0], &head[1], &head[2], &head[3], &head[4]};
    if (symbol_get(in, SYMBOL_SPLINE_HEAD, slots, 5) != 1) return kPassed;
    // The 16-bit counts are taken as unsigned: a stored -1 means 65535 and cannot turn into a
    // negative size.
    const uint32_t c = static_cast<uint16_t>(head[2]);
    const uint32_t k = static_cast<uint16_t>(head[3]);
    const uint32_t w = static_cast<uint16_t>(head[4]);
    // What is left must be exactly the three arrays: 4 points, 8 knots and no weights need 96 + 64
    // = 160 bytes. A false count is caught here, before the lists are made.
    if (24ull * c + 8ull * k + 8ull * w != in->left) return kPassed;
    List<V_POINT> points(room(c));
    List<double> knots(room(k));
    List<double> weights(room(w));
    if (!read_points(in, c, &points) || !read_reals(in, k, &knots) || !read_reals(in, w, &weights))
        return kPassed;
    // The file holds the second value first.
    e->spline.create(&points, &knots, w > 0 ? &weights : nullptr, head[1], head[0]);
    return kRead;
}

int read_polyline(SymbolIn* in, SymbolElement* e)
{
    int16_t head[2];
    void* slots[] = {&head[0], &head[1]};
    if (symbol_get(in, SYMBOL_POLYLINE_HEAD, slots, 2) != 1) return kPassed;
    const uint32_t n = static_cast<uint16_t>(head[1]);
    if (24ull * n != in->left) return kPassed;
    List<V_POINT> points(room(n));
    if (!read_points(in, n, &points)) return kPassed;
    // Fewer than two points leave the part empty.
    e->polyline.create(&points, head[0]);
    return kRead;
}

// A count, then one 32-bit value per member, stored in g_reading.members. A failure midway leaves
// the array there for read_element to release.
int read_members(SymbolIn* in)
{
    int16_t count;
    void* slot = &count;
    if (symbol_get(in, SYMBOL_COUNT, &slot, 1) != 1) return kPassed;
    const uint32_t n = static_cast<uint16_t>(count);
    if (4ull * n != in->left) return kPassed;
    if (n == 0) return kRead;
    g_reading.members = static_cast<int32_t*>(v_calloc(n, sizeof(int32_t), kTag));
    if (!g_reading.members) return kEnd;
    g_reading.member_count = n;
    for (uint32_t i = 0; i < n; ++i) {
        void* m = &g_reading.members[i];
        if (symbol_get(in, SYMBOL_MEMBER, &m, 1) != 1) return kPassed;
    }
    return kRead;
}

// Older versions hold a narrow string, which is read into a local pointer and widened, so the
// element carries 16-bit text whatever the version.
int read_text(SymbolIn* in, const SymbolVersion& v, SymbolElement* e)
{
    const SymbolGeometryForm* form = symbol_geometry_form(SYMBOL_KIND_TEXT);
    void* slots[24];
    symbol_geometry_slots(form, &e->geometry, slots);
    if (v.current) {
        const int16_t r = symbol_get(in, form->letters, slots, form->slots);
        return r == 1 ? kRead : passed_or_end(r);
    }
    char* narrow = nullptr;
    // Redirects only the string; the other 22 values still land in the geometry.
    slots[kTextStringSlot] = &narrow;
    const int16_t r = symbol_get(in, kTextNarrow, slots, form->slots);
    // The string went to narrow instead, and null tells free_text that there is nothing to release
    // if the read failed.
    e->geometry.text.text = nullptr;
    if (r != 1) return passed_or_end(r);
    if (!narrow) return kRead;
    e->geometry.text.text = wide_copy(narrow);
    symbol_free_string(narrow);
    return e->geometry.text.text ? kRead : kEnd;
}

// On true the new entry takes over the text pointer in e; on false the caller still owns it.
// Entries are allocated singly, so their addresses hold when the table grows.
bool store(const SymbolElement& e, const SymbolElementAttr& a)
{
    if (g_reading.count == g_reading.capacity) {
        // Capacity goes 0, 20, 40 and so on; table and capacity change only after the allocation
        // succeeded.
        const uint32_t cap = g_reading.capacity + kTableStep;
        const unsigned bytes = cap * static_cast<unsigned>(sizeof(void*));
        void* grown = g_reading.table ? v_realloc(g_reading.table, bytes, kTag) : v_calloc(1, bytes, kTag);
        if (!grown) return false;
        g_reading.table = static_cast<SymbolStoredElement**>(grown);
        g_reading.capacity = cap;
    }
    SymbolStoredElement* s = new (std::nothrow) SymbolStoredElement;
    if (!s) return false;
    // The caller has already counted this record, so numbering starts at 1, and records read but
    // not stored leave gaps.
    s->sequence = g_reading.records;
    s->element = e;
    s->attributes = a;
    g_reading.table[g_reading.count++] = s;
    return true;
}

// An element or aggregate record: prefix, layers, geometry.
int read_element(SymbolIn* in, const SymbolVersion& v, uint8_t kind)
{
    int32_t number = 0;
    uint8_t colour = 0, style = 0, arrow1 = 0, arrow2 = 0, unused[4] = {}, nlayers = 0;
    int16_t marker = 0;
    void* string = nullptr;
    // Follows the order of the prefix letters, with number in front so that the older layout can
    // simply start one slot later.
    void* with_number[] = {&number, &colour, &style, &arrow1, &arrow2, &unused[0], &unused[1],
                           &unused[2], &unused[3], &marker, &string, &nlayers};
    void** slots = v.current ? with_number : with_number + 1;
    const int16_t r = symbol_get(in, v.current ? SYMBOL_PREFIX_15 : SYMBOL_PREFIX_101, slots,
                                 v.current ? 12 : 11);
    // Comes before the test of r, because the read can fail at the layer count after the string
    // was allocated. The string is not kept.
    symbol_free_string(string);
    if (r != 1) return passed_or_end(r);
    uint8_t layers[SYMBOL_MAX_STRING];
    if (symbol_get_letter(in, 'b', nlayers, layers) != 1) return kPassed;

    SymbolElementAttr a{};
    // Only the low 16 bits are kept: 70000 becomes 4464.
    a.number = static_cast<uint16_t>(number);
    a.colour = colour;
    // Kind fills bits 0 to 7, style 8 to 15, and the arrows four bits each from 16 and 20: kind 1,
    // style 2, arrows 3 and 4 give 0x00430201.
    a.flags = kind | (static_cast<uint32_t>(style) << 8) | (static_cast<uint32_t>(arrow1 & 0x0F) << 16) |
              (static_cast<uint32_t>(arrow2 & 0x0F) << 20);
    // The inverse of symbol_layer_numbers; a repeated layer number changes nothing.
    for (int i = 0; i < nlayers; ++i) a.layers[layers[i] / 8] |= static_cast<uint8_t>(1u << (layers[i] % 8));

    SymbolElement e;
    e.kind = kind;
    int got = kRead;
    if (kind == SYMBOL_KIND_TEXT) {
        got = read_text(in, v, &e);
    } else if (const SymbolGeometryForm* form = symbol_geometry_form(kind)) {
        void* g[24];
        symbol_geometry_slots(form, &e.geometry, g);
        // These forms hold only doubles, so no string allocation can fail and 0 is the only
        // failure to expect.
        got = symbol_get(in, form->letters, g, form->slots) == 1 ? kRead : kPassed;
    } else if (kind == SYMBOL_KIND_SPLINE) {
        got = read_spline(in, &e);
    } else if (kind == SYMBOL_KIND_POLYLINE) {
        got = read_polyline(in, &e);
    } else {
        got = read_members(in);
    }
    // Leftover bytes mean that contents and length disagree, so the element is neither counted nor
    // stored.
    if (got == kRead && in->left != 0) got = kPassed;
    if (got == kRead) {
        ++g_reading.records;
        if (marker == SYMBOL_MARKER_STORED) {
            if (!store(e, a)) got = kEnd;
            else e.geometry.text.text = nullptr;  // the entry owns it now
        }
    }
    // Reached whatever the outcome of the geometry: frees a text that no entry took over, and the
    // members, which are not kept past this record.
    free_text(&e);
    release_members();
    return got;
}

int read_name(SymbolIn* in)
{
    int16_t value;
    char16_t* name = nullptr;
    void* slots[] = {&value, &name};
    // The string is the last letter, so a failure here leaves no string to release, and the
    // previous name stays.
    const int16_t r = symbol_get(in, SYMBOL_NAME_RECORD, slots, 2);
    if (r != 1) return passed_or_end(r);
    std::memset(g_reading.name, 0, sizeof g_reading.name);
    if (name) {
        for (int i = 0; i < SYMBOL_NAME_CHARS && name[i]; ++i) g_reading.name[i] = name[i];
        symbol_free_string(name);
    }
    // The name has been replaced by now, even when surplus bytes make the record count as passed
    // over.
    return in->left == 0 ? kRead : kPassed;
}

// Reads into locals first, so that a failed read leaves the previous definition as it was. The 50
// characters, the 16-bit value and the 100 bytes make up the required 202.
int read_definition(SymbolIn* in)
{
    if (in->left != SYMBOL_ATTR_DEFINITION_BYTES) return kPassed;
    SymbolAttribute& a = g_reading.attribute;
    char16_t name[SYMBOL_ATTR_NAME_CHARS];
    uint8_t field[SYMBOL_ATTR_FORMAT_FIELD];
    int16_t value;
    void* slots[] = {name, &value, field};
    if (symbol_get(in, SYMBOL_ATTR_DEFINITION, slots, 3) != 1) return kPassed;
    std::memcpy(a.name, name, sizeof a.name);
    // The file need not terminate the name or the format, so the last place of both is forced to
    // 0.
    a.name[SYMBOL_ATTR_NAME_CHARS - 1] = 0;
    std::memcpy(a.format, field, sizeof a.format);
    a.format[SYMBOL_ATTR_FORMAT_CHARS - 1] = 0;
    a.def_value = value;
    const uint64_t size = symbol_attribute_data_size(a.format);
    // A format such as "999999999s" three times over exceeds 32 bits. The capped size plus the
    // five head bytes is more than a record length can express, so read_value then passes the
    // record over.
    g_reading.attribute_size = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    return kRead;
}

// The size from the last definition must account for the whole body: 46 bytes of data need a body
// of 51. With no definition read the size is 0, and only a five-byte body fits.
int read_value(SymbolIn* in)
{
    SymbolAttribute& a = g_reading.attribute;
    const uint64_t size = g_reading.attribute_size;
    if (size + SYMBOL_ATTR_VALUE_HEAD_BYTES != in->left) return kPassed;
    if (a.data) v_free(a.data, kTag);
    a.data = nullptr;
    a.data_size = 0;
    if (size > 0) {
        a.data = v_calloc(1, static_cast<unsigned>(size), kTag);
        if (!a.data) return kEnd;
        a.data_size = static_cast<uint32_t>(size);
    }
    void* slots[] = {&a.byte_value, &a.long_value};
    if (symbol_get(in, SYMBOL_ATTR_VALUE_HEAD, slots, 2) != 1) return kPassed;
    std::vector<SymbolAttrItem> items;
    symbol_attribute_items(a.format, &items);
    uint8_t* data = static_cast<uint8_t*>(a.data);
    uint64_t at = 0;
    for (const SymbolAttrItem& item : items)
        for (uint32_t r = 0; r < item.repeat; ++r) {
            // The data is packed without padding, which the codec allows because it needs no
            // alignment. A point is three doubles, so at advances by 24 / 3 = 8 after each.
            if (symbol_get_letter(in, item.letter, item.count, data + at) != 1) return kPassed;
            at += item.bytes / item.repeat;
        }
    // Value records also advance the count that store uses for sequence numbers, though they make
    // no table entry.
    ++g_reading.records;
    return kRead;
}

int read_record(SymbolIn* in, const SymbolVersion& v, uint8_t kind)
{
    if (is_element_record(v, kind)) return read_element(in, v, kind);
    if (!v.current) return kPassed;
    switch (kind) {
    case SYMBOL_RECORD_NAME:
        return read_name(in);
    case SYMBOL_RECORD_ATTR_DEFINITION:
        return read_definition(in);
    case SYMBOL_RECORD_ATTR_VALUE:
        return read_value(in);
    default:
        return kPassed;  // an unknown kind
    }
}

// From the first record to the end, to damage that leaves no next record,
// or to an allocation that fails. Every record takes at least its five head
// bytes, so the bytes left bound the number of rounds.
void read_records(FILE* f, uint64_t left, const SymbolVersion& v)
{
    SymbolIn file{f, nullptr, left};
    const uint64_t most_records = left / SYMBOL_RECORD_HEAD_BYTES + 1;
    for (uint64_t round = 0; round < most_records; ++round) {
        uint8_t kind;
        uint32_t length;
        void* head[] = {&kind, &length};
        if (symbol_get(&file, SYMBOL_RECORD_HEAD, head, 2) != 1) return;
        uint64_t body = length;
        if (is_element_record(v, kind)) {
            // A length that does not cover its own head would wrap in the subtraction below, and
            // it gives no place for a next record.
            if (length < SYMBOL_RECORD_HEAD_BYTES) return;
            body = length - SYMBOL_RECORD_HEAD_BYTES;
        }
        if (body > file.left) return;  // the file ends inside the record
        SymbolIn record{f, nullptr, body};
        if (read_record(&record, v, kind) == kEnd) return;
        // Moves over whatever the reader left, so that the next head is found after a record that
        // was passed over too.
        if (!record.skip(record.left)) return;
        // record reads through the same FILE but counts on its own, so the body has to be deducted
        // here.
        file.left -= body;
    }
}

}  // namespace

// Points at the shared state itself: the next open or release changes what the caller sees.
const SymbolReading* symbol_reading() { return &g_reading; }

// A text is freed before its entry, and the entries before the table that lists them. Pointers and
// counts are reset along the way, so another call finds no entries left to free.
void symbol_reading_release()
{
    if (g_reading.file) std::fclose(g_reading.file);
    g_reading.file = nullptr;
    for (uint32_t i = 0; i < g_reading.count; ++i) {
        free_text(&g_reading.table[i]->element);
        delete g_reading.table[i];
    }
    if (g_reading.table) v_free(g_reading.table, kTag);
    g_reading.table = nullptr;
    g_reading.count = 0;
    g_reading.capacity = 0;
    g_reading.records = 0;
    g_reading.records_at = 0;
    release_members();
    g_reading.attribute = SymbolAttribute();
    g_reading.attribute_size = 0;
    std::memset(g_reading.name, 0, sizeof g_reading.name);
}

void symbol_header_release(SymbolHeader* header)
{
    if (!header) return;
    for (char16_t*& line : header->free_lines) {
        symbol_free_string(line);
        line = nullptr;
    }
}

// The previous reading is gone even when the new file cannot be opened.
int16_t symbol_open_for_reading(const char* path, SymbolHeader* header)
{
    symbol_reading_release();
    FILE* f = path ? zp_fopen(path, "rb") : nullptr;
    if (!f) return SYMBOL_NOT_OPENED;
    SymbolHeader local{};
    // Without a caller's header the fields go into local, whose lines are released before
    // returning; lines read into a caller's header are left for symbol_header_release.
    SymbolHeader* h = header ? header : &local;
    if (!read_header(f, h)) {
        std::fclose(f);
        symbol_header_release(&local);
        return SYMBOL_NOT_SYMBOL;
    }
    g_reading.file = f;
    const SymbolVersion* v = nullptr;
    for (const SymbolVersion& known : kVersions) {
        char16_t name[12];
        ascii_to_unicode(name, known.name, 12);
        if (wstrcmp(name, h->version) == 0) v = &known;
    }
    const int16_t result = v ? SYMBOL_READ_OK : SYMBOL_UNKNOWN_VERSION;
    // An unknown version is still read, in the layout of the first table entry, while result goes
    // on reporting it as unknown.
    if (!v) v = &kVersions[0];
    if (read_times(f, *v, result == SYMBOL_READ_OK, h)) {
        g_reading.records_at = std::ftell(f);
        const long size = zp_file_size(f);
        if (g_reading.records_at >= 0 && size > g_reading.records_at)
            read_records(f, static_cast<uint64_t>(size - g_reading.records_at), *v);
    } else {
        g_reading.records_at = std::ftell(f);
    }
    // Leaves the file at its first record; it stays open in g_reading until the release.
    if (g_reading.records_at >= 0) std::fseek(f, g_reading.records_at, SEEK_SET);
    symbol_header_release(&local);
    return result;
}
