// Writing symbol files: the text header, one record per element, the
// attribute records of the pending sets at the close.
#include <cstring>
#include <ctime>
#include <string>

#include "import/dwgdxf/symbol_codec.h"
#include "platform/plugin/files.h"
#include "platform/plugin/wformat.h"
#include "zarolib/wstring.h"

namespace {

// The file open for writing; one at a time.
FILE* g_write_file = nullptr;
// Element numbers run on across every file of the process; 0 is never
// given, as it means "the writer assigns".
uint16_t g_next_number = 1;

// The first header line, written with no label in front.
constexpr const char* kVersionLine = "ZARO-CAD 1.5";
constexpr int kHeaderTextBytes = 256;   // at most 255 and a terminator
// As in "Wed Jan  5 09:03:07 2022": 3 + 1 + 3 + 3 + 1 + 8 + 1 + 4 characters.
constexpr int kAsctimeChars = 24;

// After 65535 the 16-bit sum wraps to 0, which is reserved, so the count starts again at 1.
void advance_counter(uint16_t number)
{
    g_next_number = static_cast<uint16_t>(number + 1);
    if (g_next_number == 0) g_next_number = 1;
}

// One header text in the ANSI code page, at most 255 bytes, from a field of
// at most chars characters. A line feed would end the line early and shift
// every line after it, so it becomes a blank.
std::string header_text(const char16_t* field, size_t chars)
{
    if (!field) return std::string();
    char16_t wide[kHeaderTextBytes];
    size_t n = 0;
    // The smaller of the two bounds, so a field without a terminator is not read past its end.
    // SYMBOL_MAX_STRING has to stay below 256 to leave room for the closing 0 in wide.
    const size_t limit = chars < static_cast<size_t>(SYMBOL_MAX_STRING) ? chars : SYMBOL_MAX_STRING;
    for (; n < limit && field[n]; ++n) wide[n] = field[n] == u'\n' ? u' ' : field[n];
    wide[n] = 0;
    char narrow[kHeaderTextBytes];
    if (unicode_to_ascii(narrow, wide, sizeof narrow) == 0) return std::string();
    return narrow;
}

// The C library's asctime form of the local time, without its line end.
std::string date_text(int32_t seconds)
{
    // Fixed English names, so the text does not change with the locale.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t t = seconds;
    struct tm tm;
    // The weekday and month are checked because they index the two tables; a time that cannot be
    // converted gives an empty date.
    if (!localtime_r(&t, &tm) || tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 || tm.tm_mon > 11)
        return std::string();
    char text[64];
    // The day is padded with a blank to three places and the clock fields with zeros to two, which
    // keeps the columns fixed.
    zp_snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[tm.tm_wday],
                kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 1900 + tm.tm_year);
    return std::string(text).substr(0, kAsctimeChars);
}

// Takes the array by reference so that its length N comes from the type and cannot disagree with
// the field.
template <size_t N>
std::string field_text(const char16_t (&field)[N])
{
    return header_text(field, N);
}

// Gathers the text lines in one string and writes them in one go, then adds the tail, where both
// dates appear again as numbers. The line order is the file format: readers get no label for the
// free lines at the end.
bool write_header(FILE* f, const SymbolHeader& h)
{
    std::string text;
    auto line = [&](const char* label, const std::string& value) {
        text += label;
        text += value;
        text += '\n';
    };
    char number[32];
    line(kVersionLine, "");
    line("Created by : ", field_text(h.created_by));
    line("Date       : ", date_text(h.created));
    line("Modified by: ", field_text(h.modified_by));
    line("Date       : ", date_text(h.modified));
    line("Title      : ", field_text(h.title));
    zp_snprintf(number, sizeof number, "%d", h.revision);
    line("Revision   : ", number);
    // The header is written before any element, so this is the count the caller supplied and not
    // one taken from the records.
    zp_snprintf(number, sizeof number, "%ld", static_cast<long>(h.elements));
    line("N.Elements : ", number);
    line("Comment    : ", field_text(h.comment));
    // A null pointer still gives an empty line, so the number of lines stays the same.
    for (char16_t* free_line : h.free_lines) line("", header_text(free_line, SYMBOL_MAX_STRING));
    if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) return false;
    return symbol_write_format(f, SYMBOL_HEADER_TAIL, SYMBOL_EOF_BYTE, h.created, h.modified) == 1;
}

// Positions of a list (its next free position minus one).
template <class T>
uint32_t count_of(const List<T>* list)
{
    // Tests next_free before subtracting, as 0 - 1 would wrap to a huge unsigned count.
    return list && list->next_free() > 0 ? list->next_free() - 1 : 0;
}

// The geometry of a spline or polyline: counts, then every position.
void put_points(SymbolOut* out, const List<V_POINT>* list, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        // The raw array counts from 0, so position 1 is elements[0]. Unset positions are written
        // too, which keeps the output in step with the count in the head.
        const V_POINT& p = list->elements[i];
        const void* slots[] = {&p.x, &p.y, &p.z};
        symbol_put(out, SYMBOL_POINT, slots, 3);
    }
}

void put_reals(SymbolOut* out, const List<double>* list, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        const void* slot = &list->elements[i];
        symbol_put(out, SYMBOL_REAL, &slot, 1);
    }
}

// Packs an element's geometry by its kind: fixed kinds through a table of letters and slots,
// splines and polylines as a head of counts followed by their lists. False means an unknown kind
// or too many positions, and then nothing has been put in out.
bool put_geometry(SymbolOut* out, const SymbolElement& e)
{
    if (const SymbolGeometryForm* form = symbol_geometry_form(e.kind)) {
        // form->slots must not exceed this size.
        void* slots[24];
        symbol_geometry_slots(form, const_cast<SymbolGeometry*>(&e.geometry), slots);
        symbol_put(out, form->letters, slots, form->slots);
        return true;
    }
    if (e.kind == SYMBOL_KIND_SPLINE) {
        const SymbolSplineData& s = e.spline;
        const uint32_t c = count_of(s.control_points);
        const uint32_t k = count_of(s.knots);
        const uint32_t w = count_of(s.weights);
        // Checked before the casts below, since a count beyond the 16-bit range would be stored as
        // another number.
        if (c > SYMBOL_MAX_COUNT || k > SYMBOL_MAX_COUNT || w > SYMBOL_MAX_COUNT) return false;
        // The second value goes in front of the first. The three counts follow in the same order
        // as the lists written after them: points, knots, weights.
        const int16_t head[] = {s.second, s.first, static_cast<int16_t>(c), static_cast<int16_t>(k),
                                static_cast<int16_t>(w)};
        const void* slots[] = {&head[0], &head[1], &head[2], &head[3], &head[4]};
        symbol_put(out, SYMBOL_SPLINE_HEAD, slots, 5);
        put_points(out, s.control_points, c);
        put_reals(out, s.knots, k);
        put_reals(out, s.weights, w);
        return true;
    }
    if (e.kind == SYMBOL_KIND_POLYLINE) {
        const uint32_t n = count_of(e.polyline.points);
        if (n > SYMBOL_MAX_COUNT) return false;
        // A closed polyline of 4 points gets the head 1, 4 and then 12 reals.
        const int16_t head[] = {e.polyline.closed, static_cast<int16_t>(n)};
        const void* slots[] = {&head[0], &head[1]};
        symbol_put(out, SYMBOL_POLYLINE_HEAD, slots, 2);
        put_points(out, e.polyline.points, n);
        return true;
    }
    return false;
}

// A whole record: kind byte and length in front of its body.
bool flush_record(uint8_t kind, const SymbolOut& body, uint32_t length)
{
    // The length is what the caller states and is not measured from the body, so the two must
    // agree. Head and body are joined to go out in one flush.
    SymbolOut head;
    const void* slots[] = {&kind, &length};
    symbol_put(&head, SYMBOL_RECORD_HEAD, slots, 2);
    head.bytes.insert(head.bytes.end(), body.bytes.begin(), body.bytes.end());
    return symbol_flush(g_write_file, head);
}

bool write_definition(const SymbolAttribute& a)
{
    // Starts as zeros, so the bytes after the copied format characters are zero in the file.
    uint8_t format_field[SYMBOL_ATTR_FORMAT_FIELD] = {};
    std::memcpy(format_field, a.format, SYMBOL_ATTR_FORMAT_CHARS);
    SymbolOut body;
    const void* slots[] = {a.name, &a.def_value, format_field};
    symbol_put(&body, SYMBOL_ATTR_DEFINITION, slots, 3);
    return flush_record(SYMBOL_RECORD_ATTR_DEFINITION, body, SYMBOL_ATTR_DEFINITION_BYTES);
}

bool write_value(const SymbolAttribute& a, const std::vector<SymbolAttrItem>& items, uint64_t size)
{
    SymbolOut body;
    const void* slots[] = {&a.byte_value, &a.long_value};
    symbol_put(&body, SYMBOL_ATTR_VALUE_HEAD, slots, 2);
    const uint8_t* data = static_cast<const uint8_t*>(a.data);
    uint64_t at = 0;
    // item.bytes covers all repeats of an item: 24 bytes with repeat 3 move at by 8 each time. A
    // repeat of 0 never reaches the division. The caller has already checked that size fits the
    // data block.
    for (const SymbolAttrItem& item : items)
        for (uint32_t r = 0; r < item.repeat; ++r) {
            symbol_put_letter(&body, item.letter, item.count, data + at);
            at += item.bytes / item.repeat;
        }
    return flush_record(SYMBOL_RECORD_ATTR_VALUE, body,
                        static_cast<uint32_t>(size + SYMBOL_ATTR_VALUE_HEAD_BYTES));
}

// Definition and value of a set's first attribute, the value of each further
// one. An attribute whose data block is smaller than its format says is not
// written (its items would be read from outside the block).
bool write_set(const SymbolAttributeSet& set)
{
    if (!set.list) return true;
    // Stays true while attributes are skipped, so the definition comes from the first one that is
    // really written, not from position 1.
    bool first = true;
    const uint32_t n = set.list->next_free();
    for (uint32_t p = 1; p < n; ++p) {
        SymbolAttribute* a;
        if (!set.list->getptr(p, a)) continue;
        std::vector<SymbolAttrItem> items;
        const uint64_t size = symbol_attribute_items(a->format, &items);
        if (size > a->data_size || (size > 0 && !a->data)) continue;
        if (first && !write_definition(*a)) return false;
        first = false;
        if (!write_value(*a, items, size)) return false;
    }
    return true;
}

}  // namespace

// Only looks at the number; it is used up when symbol_write_element succeeds.
uint16_t symbol_next_number() { return g_next_number; }

// One list for the whole process, made at the first call. symbol_close writes its sets if a file
// is open for writing, and empties them in either case.
List<SymbolAttributeSet>* symbol_pending_sets()
{
    static List<SymbolAttributeSet> pending(SYMBOL_LIST_STEP);
    return &pending;
}

int16_t symbol_open(const char* path, SymbolHeader* header, int16_t mode)
{
    if (mode != SYMBOL_MODE_WRITE) return symbol_open_for_reading(path, header);
    // A file still open is finished first, with its pending sets, so they cannot end up in the new
    // one.
    if (g_write_file) symbol_close();
    symbol_reading_release();
    if (!path) return 0;
    FILE* f = zp_fopen(path, "wb");
    if (!f) return 0;
    static const SymbolHeader kEmpty{};
    // A null header is written as an empty one. g_write_file is set after the header has gone out,
    // so a failed open leaves no file open for elements.
    if (!write_header(f, header ? *header : kEmpty)) {
        std::fclose(f);
        return 0;
    }
    g_write_file = f;
    return 1;
}

int16_t symbol_write_element(const SymbolElement* element, SymbolElementAttr* attributes)
{
    if (!g_write_file || !element || !attributes) return SYMBOL_NOT_WRITTEN;
    // A number already given is refused before the element is looked at.
    uint16_t number = attributes->number;
    // With 7 as the next number, 0 is given 7, 5 is refused as used, and 12 is accepted and moves
    // the counter to 13.
    if (number == 0) number = g_next_number;
    else if (number < g_next_number) return SYMBOL_NUMBER_USED;

    // Packed before the file is touched, so an element that cannot be packed leaves no partial
    // record.
    SymbolOut geometry;
    if (!put_geometry(&geometry, *element)) return SYMBOL_NOT_WRITTEN;

    // Room for one byte per bit of the layer mask, the case of an element on every layer.
    uint8_t layers[SYMBOL_LAYER_BYTES * 8];
    const int nlayers = symbol_layer_numbers(attributes->layers, layers);
    const int32_t number32 = number;
    // Bits 8 to 15 hold the style, 16 to 19 the first arrow and 20 to 23 the second: flags
    // 0x00530200 give style 2, arrows 3 and 5.
    const uint8_t style = static_cast<uint8_t>((attributes->flags >> 8) & 0xFF);
    const uint8_t arrow1 = static_cast<uint8_t>((attributes->flags >> 16) & 0x0F);
    const uint8_t arrow2 = static_cast<uint8_t>((attributes->flags >> 20) & 0x0F);
    const uint8_t zero = 0;
    const int16_t marker = SYMBOL_MARKER_WRITTEN;
    const char16_t* no_string = nullptr;
    const uint8_t count = static_cast<uint8_t>(nlayers);
    // One address for each letter of the prefix layout, in its order, so a change to either needs
    // the other. The string slot points to a null pointer, and count comes last because the layer
    // bytes follow it.
    const void* prefix[] = {&number32, &attributes->colour, &style, &arrow1, &arrow2, &zero,
                            &zero,     &zero,               &zero,  &marker, &no_string, &count};
    SymbolOut body;
    symbol_put(&body, SYMBOL_PREFIX_15, prefix, 12);
    symbol_put_letter(&body, 'b', static_cast<uint32_t>(nlayers), layers);
    body.bytes.insert(body.bytes.end(), geometry.bytes.begin(), geometry.bytes.end());

    // The length counts the whole record, its kind byte and length field included.
    const uint32_t length = static_cast<uint32_t>(body.bytes.size()) + SYMBOL_RECORD_HEAD_BYTES;
    if (std::fseek(g_write_file, 0, SEEK_END) != 0) return SYMBOL_NOT_WRITTEN;
    if (!flush_record(static_cast<uint8_t>(element->kind), body, length)) return SYMBOL_NOT_WRITTEN;
    // Number and counter change after a successful write, so a failed element can be tried again
    // with the same attributes.
    attributes->number = number;
    advance_counter(number);
    return SYMBOL_WRITTEN;
}

// Returns 1 if all went well, also when no file was open for writing, and 0 if a set, an earlier
// write or the close failed.
int16_t symbol_close()
{
    int16_t complete = 1;
    List<SymbolAttributeSet>* pending = symbol_pending_sets();
    if (g_write_file) {
        const uint32_t n = pending->next_free();
        for (uint32_t p = 1; p < n && complete; ++p) {
            SymbolAttributeSet* set;
            if (pending->getptr(p, set) && !write_set(*set)) complete = 0;
        }
        // The error flag of the stream stays set, so this also catches a failure in an earlier
        // element write.
        if (std::ferror(g_write_file)) complete = 0;
        // Closing flushes the buffer, so a full disk may first show up here.
        if (std::fclose(g_write_file) != 0) complete = 0;
        g_write_file = nullptr;
    }
    const uint32_t n = pending->next_free();
    for (uint32_t p = 1; p < n; ++p) {
        SymbolAttributeSet* set;
        // Done even after a failure or with no file open, so no set is carried over into the next
        // file. Assigning an empty set frees the attribute list.
        if (pending->getptr(p, set)) *set = SymbolAttributeSet();
    }
    pending->rewind();
    symbol_reading_release();
    return complete;
}
