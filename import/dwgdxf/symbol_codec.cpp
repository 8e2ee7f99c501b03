// The letter-coded binary codec of symbol files: one table of letters that
// the writer and the reader both walk, every value little-endian, doubles
// in binary64, strings counted by one length byte.
#include "import/dwgdxf/symbol_codec.h"

#include <cstdarg>
#include <cstring>

#include "zarolib/valloc.h"

namespace {

// Turns values into bytes and back by walking a format string such as "ddd ddd d". walk_format
// parses counts and letters and hands the values on to a step, which calls put_value or get_value;
// the slot forms and the variadic forms differ in where they find a value's address. Writing
// collects into a SymbolOut that goes to the file in one symbol_flush, while reading draws on a
// SymbolIn whose left field limits what may be taken. Reads answer 1 for success, 0 for an absent
// format or too few bytes, and -1 for a failed string allocation. The record forms, attribute
// formats and layer sets below are described in the same letters or counted for them.
constexpr const char* kTag = "symbol";

enum SymbolValue : uint8_t {
    SYM_BYTES,    // count bytes
    SYM_CHARS,    // count 16-bit characters
    SYM_DOUBLE,
    SYM_INT16,
    SYM_INT32,
    SYM_WSTRING,  // length byte, 16-bit characters
    SYM_NSTRING,  // length byte, narrow characters
};

struct SymbolLetter {
    char letter;
    SymbolValue value;
    bool counted;  // takes the count before it; the others write one value
};

// The one table of letters.
constexpr SymbolLetter kLetters[] = {
    {'a', SYM_BYTES, true},   {'b', SYM_BYTES, true},   {'c', SYM_CHARS, true},
    {'d', SYM_DOUBLE, false}, {'i', SYM_INT16, false},  {'l', SYM_INT32, false},
    {'s', SYM_WSTRING, false}, {'S', SYM_NSTRING, false},
};

// Case matters: 's' is a 16-bit string and 'S' a narrow one. Null is no error to the callers,
// which pass over such a character; that is how spaces can group the letters.
const SymbolLetter* find_letter(char c)
{
    for (const SymbolLetter& l : kLetters)
        if (l.letter == c) return &l;
    return nullptr;
}

// Calls step(letter, count) for every letter of format that takes a value
// (a counted letter with count 0 takes none); stops when step answers false.
template <class Step>
bool walk_format(const char* format, Step step)
{
    if (!format) return true;
    for (const char* p = format; *p;) {
        uint32_t count = 0;
        int digits = 0;
        // Digits after the ninth are consumed but not added, so a count is at most 999999999 and
        // fits 32 bits.
        for (; *p >= '0' && *p <= '9'; ++p, ++digits)
            if (digits < SYMBOL_COUNT_DIGITS) count = count * 10 + static_cast<uint32_t>(*p - '0');
        // Digits at the very end have no letter to count and are dropped.
        if (!*p) break;
        const SymbolLetter* l = find_letter(*p++);
        // An unlisted character uses up the count before it: in "3 b" the space discards the 3,
        // and b then stands for one byte.
        if (!l) continue;
        // A count before an uncounted letter is ignored, so "3d" is one double and takes one slot.
        if (!l->counted) count = 1;
        else if (digits == 0) count = 1;
        if (count == 0) continue;
        if (!step(*l, count)) return false;
    }
    return true;
}

// Shifts rather than copying memory, so the order in the file does not depend on the machine:
// 0x0102 with bytes 2 gives 02 01.
void put_le(SymbolOut* out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i) out->bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Starts from the last byte, the most significant one: 02 01 gives 0x0102. bytes is at most 8.
uint64_t get_le(const uint8_t* b, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[i];
    return v;
}

// Length up to the terminator, cut at SYMBOL_MAX_STRING so that it fits the length byte. Null
// counts as 0, so null and empty strings are both written as a single zero byte.
template <class C>
size_t bounded_length(const C* s)
{
    size_t n = 0;
    if (s)
        while (n < static_cast<size_t>(SYMBOL_MAX_STRING) && s[n]) ++n;
    return n;
}

// slot is the address of the value; for the two string letters it is the address of a pointer to
// the text. Numbers are fetched with memcpy, so slot needs no alignment. count matters only for
// bytes and characters.
int16_t put_value(SymbolOut* out, const SymbolLetter& l, uint32_t count, const void* slot)
{
    const uint8_t* b = static_cast<const uint8_t*>(slot);
    switch (l.value) {
    case SYM_BYTES:
        out->bytes.insert(out->bytes.end(), b, b + count);
        break;
    case SYM_CHARS:
        for (uint32_t i = 0; i < count; ++i) {
            char16_t c;
            std::memcpy(&c, b + 2 * static_cast<size_t>(i), sizeof c);
            put_le(out, c, 2);
        }
        break;
    case SYM_DOUBLE: {
        uint64_t v;
        std::memcpy(&v, slot, sizeof v);
        put_le(out, v, 8);
        break;
    }
    case SYM_INT16: {
        int16_t v;
        std::memcpy(&v, slot, sizeof v);
        // The unsigned type of the same width keeps the bit pattern: -1 becomes 0xFFFF and is
        // written as FF FF.
        put_le(out, static_cast<uint16_t>(v), 2);
        break;
    }
    case SYM_INT32: {
        int32_t v;
        std::memcpy(&v, slot, sizeof v);
        put_le(out, static_cast<uint32_t>(v), 4);
        break;
    }
    case SYM_WSTRING: {
        // At most 255 characters: the length byte holds exactly what follows.
        const char16_t* s;
        std::memcpy(&s, slot, sizeof s);
        const size_t n = bounded_length(s);
        out->bytes.push_back(static_cast<uint8_t>(n));
        for (size_t i = 0; i < n; ++i) put_le(out, s[i], 2);
        break;
    }
    case SYM_NSTRING: {
        const char* s;
        std::memcpy(&s, slot, sizeof s);
        const size_t n = bounded_length(s);
        out->bytes.push_back(static_cast<uint8_t>(n));
        for (size_t i = 0; i < n; ++i) out->bytes.push_back(static_cast<uint8_t>(s[i]));
        break;
    }
    }
    return 1;
}

// 16-bit characters from little-endian pairs, in place.
void decode_chars(uint8_t* b, uint64_t count)
{
    for (uint64_t i = 0; i < count; ++i) {
        // Both bytes are read before either is overwritten, so the conversion in place works
        // whatever the machine's byte order.
        const char16_t c = static_cast<char16_t>(get_le(b + 2 * i, 2));
        std::memcpy(b + 2 * i, &c, sizeof c);
    }
}

// Allocates a text that the caller releases with symbol_free_string, and stores its pointer in
// slot. The slot is written only on success, so a caller that releases after a failure must have
// set its pointer to null first. A zero length gives a null pointer, not an empty string.
template <class C>
int16_t get_string(SymbolIn* in, void* slot)
{
    uint8_t n;
    if (!in->take(&n, 1)) return 0;
    C* s = nullptr;
    if (n > 0) {
        // One unit more than the length byte says, for the terminator: a length of 255 takes 256.
        s = static_cast<C*>(v_calloc(n + 1u, sizeof(C), kTag));
        if (!s) return -1;
        if (!in->take(s, static_cast<uint64_t>(n) * sizeof(C))) {
            // The slot has not been written yet, so no caller could free this block.
            v_free(s, kTag);
            return 0;
        }
        if (sizeof(C) == 2) decode_chars(reinterpret_cast<uint8_t*>(s), n);
        s[n] = 0;
    }
    std::memcpy(slot, &s, sizeof s);
    return 1;
}

// Numbers are assembled in b and copied out, so a number cut short leaves its slot as it was.
// Bytes and characters are read straight into the slot, which must have room for count of them.
int16_t get_value(SymbolIn* in, const SymbolLetter& l, uint32_t count, void* slot)
{
    uint8_t b[8];
    switch (l.value) {
    case SYM_BYTES:
        return in->take(slot, count) ? 1 : 0;
    case SYM_CHARS:
        if (!in->take(slot, 2 * static_cast<uint64_t>(count))) return 0;
        decode_chars(static_cast<uint8_t*>(slot), count);
        return 1;
    case SYM_DOUBLE: {
        if (!in->take(b, 8)) return 0;
        const uint64_t v = get_le(b, 8);
        std::memcpy(slot, &v, sizeof v);
        return 1;
    }
    case SYM_INT16: {
        if (!in->take(b, 2)) return 0;
        const int16_t v = static_cast<int16_t>(get_le(b, 2));
        std::memcpy(slot, &v, sizeof v);
        return 1;
    }
    case SYM_INT32: {
        if (!in->take(b, 4)) return 0;
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(get_le(b, 4)));
        std::memcpy(slot, &v, sizeof v);
        return 1;
    }
    case SYM_WSTRING:
        return get_string<char16_t>(in, slot);
    case SYM_NSTRING:
        return get_string<char>(in, slot);
    }
    return 0;
}

}  // namespace

// A request for more than left takes nothing and moves nothing, so the caller can still skip the
// remainder.
bool SymbolIn::take(void* out, uint64_t n)
{
    if (n > left) return false;
    if (n == 0) return true;
    if (file) {
        if (std::fread(out, 1, n, file) != n) {
            // After a short read the source counts as used up, and later requests for one byte or
            // more fail.
            left = 0;
            return false;
        }
    } else {
        std::memcpy(out, memory, n);
        memory += n;
    }
    left -= n;
    return true;
}

// Passes over bytes without delivering them; read_records moves from a partly read record to the
// next head with it.
bool SymbolIn::skip(uint64_t n)
{
    if (n > left) return false;
    if (file) {
        if (n > 0 && std::fseek(file, static_cast<long>(n), SEEK_CUR) != 0) return false;
    } else {
        memory += n;
    }
    left -= n;
    return true;
}

// An unlisted letter or a zero count writes nothing and still answers 1, so a caller with a
// computed count needs no test for zero. Unlike in a format, the zero also suppresses an uncounted
// letter.
int16_t symbol_put_letter(SymbolOut* out, char letter, uint32_t count, const void* slot)
{
    const SymbolLetter* l = find_letter(letter);
    if (!l || count == 0) return 1;
    return put_value(out, *l, l->counted ? count : 1, slot);
}

// read_element relies on the zero count: an element without layers reads no bytes here and its
// slot stays untouched.
int16_t symbol_get_letter(SymbolIn* in, char letter, uint32_t count, void* slot)
{
    const SymbolLetter* l = find_letter(letter);
    if (!l || count == 0) return 1;
    return get_value(in, *l, l->counted ? count : 1, slot);
}

// Uses the codec's own walk so that the two agree: "50c i 100b" gives 3, since a counted letter
// takes one slot whatever its count.
size_t symbol_slot_count(const char* format)
{
    size_t n = 0;
    walk_format(format, [&](const SymbolLetter&, uint32_t) {
        ++n;
        return true;
    });
    return n;
}

// Letters beyond nslots write nothing and the result is still 1, so a whole record needs as many
// slots as symbol_slot_count gives.
int16_t symbol_put(SymbolOut* out, const char* format, const void* const* slots, size_t nslots)
{
    size_t i = 0;
    walk_format(format, [&](const SymbolLetter& l, uint32_t count) {
        if (i >= nslots) return false;
        put_value(out, l, count, slots[i++]);
        return true;
    });
    return 1;
}

// Stops at the first value that cannot be had. The slots before it stay filled, so a string
// already allocated there is the caller's to free even when the result is not 1.
int16_t symbol_get(SymbolIn* in, const char* format, void* const* slots, size_t nslots)
{
    if (!format || !*format) return 0;
    size_t i = 0;
    int16_t result = 1;
    walk_format(format, [&](const SymbolLetter& l, uint32_t count) {
        if (i >= nslots) return false;
        result = get_value(in, l, count, slots[i++]);
        return result == 1;
    });
    return result;
}

// A null file is refused even when there is nothing to write; an empty sink otherwise succeeds
// without touching the file.
bool symbol_flush(FILE* file, const SymbolOut& out)
{
    if (!file) return false;
    if (out.bytes.empty()) return true;
    return std::fwrite(out.bytes.data(), 1, out.bytes.size(), file) == out.bytes.size();
}

// The argument types must follow the format, since nothing can check them. Bytes are gathered
// first and go to the file only after the whole format has been walked.
int16_t symbol_write_format(FILE* file, const char* format, ...)
{
    SymbolOut out;
    va_list ap;
    va_start(ap, format);
    walk_format(format, [&](const SymbolLetter& l, uint32_t count) {
        switch (l.value) {
        case SYM_BYTES:
            // A single byte comes by value, promoted to int, while two or more come by address:
            // "b" and "1b" take a number, "2b" takes a pointer.
            if (count == 1) {
                const uint8_t b = static_cast<uint8_t>(va_arg(ap, int));
                put_value(&out, l, 1, &b);
            } else {
                put_value(&out, l, count, va_arg(ap, const void*));
            }
            break;
        case SYM_CHARS:
            // Characters come by address even when the count is 1.
            put_value(&out, l, count, va_arg(ap, const char16_t*));
            break;
        case SYM_DOUBLE: {
            const double d = va_arg(ap, double);
            put_value(&out, l, 1, &d);
            break;
        }
        case SYM_INT16: {
            const int16_t v = static_cast<int16_t>(va_arg(ap, int));
            put_value(&out, l, 1, &v);
            break;
        }
        case SYM_INT32: {
            const int32_t v = va_arg(ap, int32_t);
            put_value(&out, l, 1, &v);
            break;
        }
        case SYM_WSTRING: {
            const char16_t* s = va_arg(ap, const char16_t*);
            // put_value expects the address of the string's pointer, hence &s.
            put_value(&out, l, 1, &s);
            break;
        }
        case SYM_NSTRING: {
            const char* s = va_arg(ap, const char*);
            put_value(&out, l, 1, &s);
            break;
        }
        }
        return true;
    });
    va_end(ap);
    return symbol_flush(file, out) ? 1 : 0;
}

int16_t symbol_read_format(FILE* file, const char* format, ...)
{
    if (!file || !format || !*format) return 0;
    // No record length is known here, so the limit is set out of reach and the end of the file is
    // what stops the reading.
    SymbolIn in{file, nullptr, UINT64_MAX};
    int16_t result = 1;
    va_list ap;
    va_start(ap, format);
    walk_format(format, [&](const SymbolLetter& l, uint32_t count) {
        result = get_value(&in, l, count, va_arg(ap, void*));
        return result == 1;
    });
    va_end(ap);
    return result;
}

void symbol_free_string(void* text)
{
    if (text) v_free(text, kTag);
}

// --- record forms -----------------------------------------------------------

#define SYM_AT(m) static_cast<uint16_t>(offsetof(SymbolGeometry, m))
// Three offsets in x, y, z order, matching one "ddd" group.
#define SYM_XYZ(m) SYM_AT(m.x), SYM_AT(m.y), SYM_AT(m.z)

namespace {

// Offsets stand in the order of the letters, and the number before them is how many there are.
// Text has 16 doubles, 5 integers, one byte and one string, 23 in all, which fits the 24 places of
// offsets.
const SymbolGeometryForm kForms[] = {
    {SYMBOL_KIND_POINT, "ddd", 3, {SYM_XYZ(point)}},
    {SYMBOL_KIND_SEGMENT, "ddd ddd", 6, {SYM_XYZ(segm.start), SYM_XYZ(segm.end)}},
    {SYMBOL_KIND_LINE, "ddd ddd", 6, {SYM_XYZ(line.point), SYM_XYZ(line.dir)}},
    {SYMBOL_KIND_CIRCLE, "ddd ddd d", 7,
     {SYM_XYZ(circle.center), SYM_XYZ(circle.normal), SYM_AT(circle.radius)}},
    {SYMBOL_KIND_ARC, "ddd ddd ddd ddd d", 13,
     {SYM_XYZ(arc.center), SYM_XYZ(arc.normal), SYM_XYZ(arc.start), SYM_XYZ(arc.end),
      SYM_AT(arc.radius)}},
    {SYMBOL_KIND_ELLIPSE, "ddd ddd ddd dd", 11,
     {SYM_XYZ(ellipse.center), SYM_XYZ(ellipse.major_axis), SYM_XYZ(ellipse.minor_axis),
      SYM_AT(ellipse.major_radius), SYM_AT(ellipse.minor_radius)}},
    {SYMBOL_KIND_ELLIPTICAL_ARC, "ddd ddd ddd ddd ddd dd", 17,
     {SYM_XYZ(elliptical_arc.center), SYM_XYZ(elliptical_arc.major_axis),
      SYM_XYZ(elliptical_arc.minor_axis), SYM_XYZ(elliptical_arc.start),
      SYM_XYZ(elliptical_arc.end), SYM_AT(elliptical_arc.major_radius),
      SYM_AT(elliptical_arc.minor_radius)}},
    {SYMBOL_KIND_TEXT, "ddd ddd ddd ddd ddd dii iii bs", 23,
     {SYM_XYZ(text.point), SYM_XYZ(text.normal), SYM_XYZ(text.dir), SYM_AT(text.height),
      SYM_AT(text.width), SYM_AT(text.angle), SYM_AT(text.angle2), SYM_AT(text.oblique),
      SYM_AT(text.reserved120), SYM_AT(text.reserved128), SYM_AT(text.reserved72),
      SYM_AT(text.halign), SYM_AT(text.valign), SYM_AT(text.reserved158),
      SYM_AT(text.reserved160), SYM_AT(text.reserved152), SYM_AT(text.text)}},
};

// The letters and the slots agree, for every form.
constexpr size_t letters_of(const char* s)
{
    // Counting what is not a space equals the number of slots only because these forms contain no
    // count digits.
    size_t n = 0;
    for (; *s; ++s)
        if (*s != ' ') ++n;
    return n;
}
static_assert(letters_of("ddd ddd ddd ddd ddd dii iii bs") == 23, "text form");
static_assert(letters_of("ddd ddd ddd ddd ddd dd") == 17, "elliptical arc form");
static_assert(letters_of("ddd ddd ddd ddd d") == 13, "arc form");
static_assert(letters_of("ddd ddd ddd dd") == 11, "ellipse form");

}  // namespace

#undef SYM_XYZ
#undef SYM_AT

const SymbolGeometryForm* symbol_geometry_form(int16_t kind)
{
    for (const SymbolGeometryForm& f : kForms)
        if (f.kind == kind) return &f;
    return nullptr;
}

// slots needs room for form->slots entries. For the last letter of the text form the slot is the
// address of the text pointer, as the codec expects for strings.
void symbol_geometry_slots(const SymbolGeometryForm* form, SymbolGeometry* g, void** slots)
{
    unsigned char* base = reinterpret_cast<unsigned char*>(g);
    for (uint8_t i = 0; i < form->slots; ++i) slots[i] = base + form->offsets[i];
}

// --- attribute data ---------------------------------------------------------

namespace {

struct SymbolAttrLetter {
    char letter;
    SymbolAttrItem item;
};

// Points and vectors are three doubles; a string ("s") takes its count of
// 16-bit characters, without a length byte.
constexpr SymbolAttrLetter kAttrLetters[] = {
    {'P', {'d', 3, 1, 24}}, {'V', {'d', 3, 1, 24}}, {'p', {'d', 3, 1, 24}}, {'v', {'d', 3, 1, 24}},
    {'a', {'b', 1, 1, 1}},  {'b', {'b', 1, 1, 1}},  {'c', {'c', 1, 1, 2}},  {'i', {'i', 1, 1, 2}},
    {'k', {'i', 1, 1, 2}},  {'d', {'d', 1, 1, 8}},  {'l', {'l', 1, 1, 4}},  {'s', {'c', 1, 0, 2}},
};

}  // namespace

// Adds up the data block and, when items is given, also lists how to walk it. format must not be
// null. "P10si" gives 24 + 20 + 2 = 46 bytes.
uint64_t symbol_attribute_items(const char* format, std::vector<SymbolAttrItem>* items)
{
    uint64_t total = 0;
    const size_t n = strnlen(format, SYMBOL_ATTR_FORMAT_CHARS);
    for (size_t i = 0; i < n;) {
        uint64_t count = 0;
        int digits = 0;
        for (; i < n && format[i] >= '0' && format[i] <= '9'; ++i, ++digits)
            if (digits < SYMBOL_COUNT_DIGITS) count = count * 10 + static_cast<uint64_t>(format[i] - '0');
        if (i >= n) break;
        const char c = format[i++];
        for (const SymbolAttrLetter& a : kAttrLetters) {
            if (a.letter != c) continue;
            SymbolAttrItem item = a.item;
            // A table count of 0 marks the string letter. "s" becomes one character, "10s" ten
            // characters in 20 bytes, and "0s" stays at 0 and is dropped below.
            if (item.count == 0) {
                item.count = static_cast<uint32_t>(digits ? count : 1);
                item.bytes = 2 * static_cast<uint64_t>(item.count);
            }
            if (item.count == 0) break;
            total += item.bytes;
            if (items) items->push_back(item);
            break;
        }
    }
    return total;
}

uint64_t symbol_attribute_data_size(const char* format)
{
    return format ? symbol_attribute_items(format, nullptr) : 0;
}

int symbol_layer_numbers(const uint8_t* layers, uint8_t* numbers)
{
    int n = 0;
    // A layer is bit layer % 8 of byte layer / 8, so layer 10 is bit 2 of byte 1.
    for (int layer = 0; layer < SYMBOL_LAYER_BYTES * 8; ++layer)
        if (layers[layer / 8] & (1u << (layer % 8))) numbers[n++] = static_cast<uint8_t>(layer);
    // The count is one byte: with all 256 set, the highest is dropped.
    return n > SYMBOL_MAX_STRING ? SYMBOL_MAX_STRING : n;
}
