#include "igesimport/support/codec.h"

#include <cstdarg>
#include <cstring>

uint8_t codec_float_format = CODEC_FLOAT_IEEE;

namespace {

// A record without strings is read in one go when it fits this buffer.
constexpr size_t kOneShotBuffer = 256;

// Bytes of one item of a letter; 0 for characters that store nothing.
size_t item_size(char c) {
    switch (c) {
    case 'b': case 'c': return 1;
    case 'i': return 2;
    case 'l': case 'f': return 4;
    case 'd': return 8;
    default: return 0;
    }
}

bool is_value_letter(char c) { return item_size(c) != 0 || c == 's'; }

bool mbf() { return codec_float_format == CODEC_FLOAT_MBF; }

// Little-endian images, whatever the machine.
void put_le(unsigned char* out, uint64_t v, size_t n) {
    for (size_t k = 0; k < n; ++k) out[k] = static_cast<unsigned char>(v >> (8 * k));
}

// put_le for an item size, with the size known to the compiler in each case.
void put_image(unsigned char* out, uint64_t v, size_t size) {
    switch (size) {
    case 1: out[0] = static_cast<unsigned char>(v); break;
    case 2: put_le(out, v, 2); break;
    case 4: put_le(out, v, 4); break;
    default: put_le(out, v, 8); break;
    }
}

uint64_t get_le(const unsigned char* in, size_t n) {
    uint64_t v = 0;
    for (size_t k = 0; k < n; ++k) v |= static_cast<uint64_t>(in[k]) << (8 * k);
    return v;
}

uint32_t float_bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return mbf() ? codec_ieee_to_mbf4(u) : u;
}

uint64_t double_bits(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    return mbf() ? codec_ieee_to_mbf8(u) : u;
}

// Image of one in-memory item (the element at address p) of letter c.
uint64_t item_image(char c, const void* p) {
    switch (c) {
    case 'b': case 'c': return *static_cast<const uint8_t*>(p);
    case 'i': { int16_t v; std::memcpy(&v, p, 2); return static_cast<uint16_t>(v); }
    case 'l': { int32_t v; std::memcpy(&v, p, 4); return static_cast<uint32_t>(v); }
    case 'f': { float v; std::memcpy(&v, p, 4); return float_bits(v); }
    default: { double v; std::memcpy(&v, p, 8); return double_bits(v); }
    }
}

// Stores the image of one item of letter c at address p.
void store_item(char c, const unsigned char* image, void* p) {
    uint64_t v = get_le(image, item_size(c));
    switch (c) {
    case 'b': case 'c': *static_cast<uint8_t*>(p) = static_cast<uint8_t>(v); break;
    case 'i': { int16_t x = static_cast<int16_t>(static_cast<uint16_t>(v)); std::memcpy(p, &x, 2); break; }
    case 'l': { int32_t x = static_cast<int32_t>(static_cast<uint32_t>(v)); std::memcpy(p, &x, 4); break; }
    case 'f': {
        uint32_t u = static_cast<uint32_t>(v);
        if (mbf()) u = codec_mbf4_to_ieee(u);
        std::memcpy(p, &u, 4);
        break;
    }
    default: {
        if (mbf()) v = codec_mbf8_to_ieee(v);
        std::memcpy(p, &v, 8);
        break;
    }
    }
}

// Image of a single value of letter c taken from ap.
uint64_t value_image(char c, va_list* ap) {
    switch (c) {
    case 'b': case 'c': case 'i': return static_cast<unsigned>(va_arg(*ap, int));
    case 'l': return static_cast<uint32_t>(va_arg(*ap, int32_t));
    case 'f': return float_bits(static_cast<float>(va_arg(*ap, double)));
    default: return double_bits(va_arg(*ap, double));
    }
}

// Bytes of the stream writer's buffer: an array goes out in pieces of it.
constexpr size_t kWriteChunk = 512;

// Encodes one letter, its values taken from ap (a single value, or items
// by address after an n), straight into the sink: sink.fits(total) says
// whether the whole letter may go, sink.room(n) gives n writable bytes (null
// to stop) and sink.advance(n) keeps them. No heap is touched.
template <class Sink>
bool encode_letter(char c, size_t items, bool array, va_list* ap, Sink& sink) {
    if (c == 's') {
        const char* s = va_arg(*ap, const char*);
        size_t len = s ? std::strlen(s) : 0;
        if (len > CODEC_STRING_MAX) len = CODEC_STRING_MAX;
        if (!sink.fits(1 + len)) return false;
        unsigned char* out = sink.room(1 + len);
        if (!out) return false;
        out[0] = static_cast<unsigned char>(len);
        if (len) std::memcpy(out + 1, s, len);
        sink.advance(1 + len);
        return true;
    }
    size_t size = item_size(c);
    if (!array) {
        if (!sink.fits(size)) return false;
        unsigned char* out = sink.room(size);
        if (!out) return false;
        put_image(out, value_image(c, ap), size);
        sink.advance(size);
        return true;
    }
    const unsigned char* p = va_arg(*ap, const unsigned char*);
    if (items > SIZE_MAX / size || !sink.fits(items * size)) return false;
    const size_t per_piece = kWriteChunk / size;
    for (size_t k = 0; k < items;) {
        size_t m = items - k < per_piece ? items - k : per_piece;
        unsigned char* out = sink.room(m * size);
        if (!out) return false;
        for (size_t j = 0; j < m; ++j, ++k) put_image(out + j * size, item_image(c, p + k * size), size);
        sink.advance(m * size);
    }
    return true;
}

// Walks the format: calls visit(letter, items, array) for each value letter,
// taking the counts of n from ap; an n before s is dropped. visit returns
// false to stop, and the walk then returns false.
template <class Visit>
bool walk_format(const char* format, va_list* ap, Visit visit) {
    bool counted = false;
    int count = 0;
    for (const char* p = format ? format : ""; *p; ++p) {
        char c = *p;
        if (c == 'n') {
            count = va_arg(*ap, int);
            counted = true;
            continue;
        }
        bool value = is_value_letter(c);
        bool array = value && counted && c != 's';
        counted = false;
        if (!value) continue;
        size_t items = array && count > 1 ? static_cast<size_t>(count) : 1;
        if (!visit(c, items, array)) return false;
    }
    return true;
}

// Packing into memory: the whole letter must fit what is left.
struct MemorySink {
    unsigned char* out;
    size_t size;
    size_t used;
    bool fits(size_t n) const { return n <= size - used; }
    unsigned char* room(size_t) { return out + used; }
    void advance(size_t n) { used += n; }
};

int pack_core(void* buffer, size_t size, const char* format, va_list* ap) {
    MemorySink sink{static_cast<unsigned char*>(buffer), size, 0};
    bool ok = walk_format(format, ap, [&](char c, size_t items, bool array) {
        return encode_letter(c, items, array, ap, sink);
    });
    return ok ? static_cast<int>(sink.used) : -1;
}

// Writing to a stream: each letter (an array piece by piece) goes out with
// one write, and the stream's error indicator is tested after it.
struct StreamSink {
    FILE* stream;
    unsigned char buffer[kWriteChunk];
    size_t pending;
    bool failed;
    bool fits(size_t) const { return true; }
    unsigned char* room(size_t) { return failed ? nullptr : buffer; }
    void advance(size_t n) {
        std::fwrite(buffer, 1, n, stream);
        if (std::ferror(stream)) failed = true;
        pending += n;
    }
};

// Decodes one letter from in (avail bytes) into its destination; the bytes
// used, or -1 when they are not all there.
long decode_letter(char c, size_t n, const unsigned char* in, size_t avail, va_list* ap, int* items) {
    if (c == 's') {
        char* dest = va_arg(*ap, char*);
        if (avail < 1 || avail - 1 < in[0]) return -1;
        size_t len = in[0];
        std::memcpy(dest, in + 1, len);
        dest[len] = '\0';
        *items += 1;
        return static_cast<long>(len + 1);
    }
    size_t size = item_size(c);
    unsigned char* dest = va_arg(*ap, unsigned char*);
    if (n > avail / size) return -1;
    for (size_t k = 0; k < n; ++k) store_item(c, in + k * size, dest + k * size);
    *items += static_cast<int>(n);
    return static_cast<long>(n * size);
}

// Unpacks up to size bytes; bytes consumed, or -1 when the format needs
// more. items receives the item count.
long unpack_core(const void* buffer, size_t size, const char* format, va_list* ap, int* items) {
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    size_t used = 0;
    *items = 0;
    bool ok = walk_format(format, ap, [&](char c, size_t n, bool) {
        long got = decode_letter(c, n, in + used, size - used, ap, items);
        if (got < 0) return false;
        used += static_cast<size_t>(got);
        return true;
    });
    return ok ? static_cast<long>(used) : -1;
}

// Total bytes of a format without strings, counts taken from ap; false when
// the total would not fit a size_t.
bool fixed_size(const char* format, va_list* ap, size_t* total) {
    *total = 0;
    return walk_format(format, ap, [&](char c, size_t n, bool) {
        (void)va_arg(*ap, void*);
        size_t size = item_size(c);
        if (size == 0 || n > (SIZE_MAX - *total) / size) return false;
        *total += n * size;
        return true;
    });
}

// Reads n bytes; 1 complete, 0 short or failed, -1 at the end of the stream.
int read_bytes(FILE* stream, void* dest, size_t n) {
    size_t got = n ? std::fread(dest, 1, n, stream) : 0;
    if (std::ferror(stream)) return 0;
    if (std::feof(stream)) return -1;
    return got == n ? 1 : 0;
}

// One letter straight into its destination: 1 read, 0 short or failed, -1
// at the end of the stream.
int read_letter(FILE* stream, char c, size_t n, va_list* ap) {
    if (c == 's') {
        char* dest = va_arg(*ap, char*);
        unsigned char len = 0;
        dest[0] = '\0';
        int state = read_bytes(stream, &len, 1);
        if (state != 1) return state;
        size_t got = len ? std::fread(dest, 1, len, stream) : 0;
        dest[got] = '\0';
        return std::ferror(stream) ? 0 : std::feof(stream) ? -1 : (got == len ? 1 : 0);
    }
    size_t size = item_size(c);
    unsigned char* dest = va_arg(*ap, unsigned char*);
    // Through a bounded buffer, a chunk of whole items at a time, so that
    // nothing beyond the destination is touched and each image is turned
    // into the machine's form.
    unsigned char chunk[kOneShotBuffer];
    size_t per_chunk = sizeof chunk / size;
    for (size_t k = 0; k < n;) {
        size_t m = n - k < per_chunk ? n - k : per_chunk;
        int state = read_bytes(stream, chunk, m * size);
        if (state != 1) return state;
        for (size_t j = 0; j < m; ++j, ++k) store_item(c, chunk + j * size, dest + k * size);
    }
    return 1;
}

// Letter by letter: the items read, or -1 at the end of the stream.
int read_letters(FILE* stream, const char* format, va_list* ap) {
    int items = 0;
    int state = 1;
    walk_format(format, ap, [&](char c, size_t n, bool) {
        state = read_letter(stream, c, n, ap);
        if (state == 1) items += c == 's' ? 1 : static_cast<int>(n);
        return state == 1;
    });
    return state < 0 ? -1 : items;
}

}  // namespace

int codec_write(FILE* stream, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    StreamSink sink;
    sink.stream = stream;
    sink.pending = 0;
    sink.failed = false;
    int written = 0;
    walk_format(format, &ap, [&](char c, size_t items, bool array) {
        sink.pending = 0;
        encode_letter(c, items, array, &ap, sink);
        if (sink.failed) return false;
        written += static_cast<int>(sink.pending);
        return true;
    });
    va_end(ap);
    return written;
}

int codec_read(FILE* stream, const char* format, ...) {
    if (!format) format = "";
    va_list ap;
    va_start(ap, format);
    int result;
    size_t total = 0;
    va_list sizing;
    va_copy(sizing, ap);
    bool fits = std::strchr(format, 's') == nullptr && fixed_size(format, &sizing, &total) && total <= kOneShotBuffer;
    va_end(sizing);
    if (fits) {
        unsigned char buffer[kOneShotBuffer];
        int state = read_bytes(stream, buffer, total);
        if (state == 1) {
            int items = 0;
            unpack_core(buffer, total, format, &ap, &items);
            result = items;
        } else {
            result = state;
        }
    } else {
        // Strings, or a record larger than the one-shot buffer.
        result = read_letters(stream, format, &ap);
    }
    va_end(ap);
    return result;
}

int codec_pack(void* buffer, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = pack_core(buffer, SIZE_MAX, format, &ap);
    va_end(ap);
    return n;
}

int codec_pack_n(void* buffer, size_t size, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = pack_core(buffer, size, format, &ap);
    va_end(ap);
    return n;
}

int codec_unpack(const void* buffer, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int items = 0;
    long n = unpack_core(buffer, SIZE_MAX, format, &ap, &items);
    va_end(ap);
    return static_cast<int>(n);
}

int codec_unpack_n(const void* buffer, size_t size, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int items = 0;
    long n = unpack_core(buffer, size, format, &ap, &items);
    va_end(ap);
    return static_cast<int>(n);
}

// MBF single: exponent in bits 24-31 (IEEE + 2), sign in bit 23, the 23
// fraction bits unchanged.
uint32_t codec_ieee_to_mbf4(uint32_t ieee) {
    uint32_t exp = (ieee >> 23) & 0xFFu;
    if (exp == 0) return 0;
    if (exp >= 254) return ieee;
    uint32_t sign = ieee >> 31;
    return ((exp + 2) << 24) | (sign << 23) | (ieee & 0x7FFFFFu);
}

uint32_t codec_mbf4_to_ieee(uint32_t mbf) {
    uint32_t exp = mbf >> 24;
    if (exp < 3) return 0;
    uint32_t sign = (mbf >> 23) & 1u;
    return (sign << 31) | ((exp - 2) << 23) | (mbf & 0x7FFFFFu);
}

// MBF double: exponent byte in bits 56-63 (IEEE - 894), sign in bit 55, a
// 55-bit fraction (the IEEE fraction shifted left by 3).
uint64_t codec_ieee_to_mbf8(uint64_t ieee) {
    const uint64_t kBias = 894;
    uint64_t exp = (ieee >> 52) & 0x7FFu;
    if (exp < kBias + 1) return 0;
    if (exp > kBias + 255) return ieee;
    uint64_t sign = ieee >> 63;
    uint64_t frac = ieee & ((1ull << 52) - 1);
    return ((exp - kBias) << 56) | (sign << 55) | (frac << 3);
}

uint64_t codec_mbf8_to_ieee(uint64_t mbf) {
    const uint64_t kBias = 894;
    uint64_t exp = mbf >> 56;
    if (exp == 0) return 0;
    uint64_t sign = (mbf >> 55) & 1u;
    uint64_t frac = mbf & ((1ull << 55) - 1);
    // Round to nearest on the three dropped bits; a carry raises the exponent.
    frac = (frac + 4) >> 3;
    exp += kBias;
    if (frac >> 52) {
        frac = 0;
        ++exp;
    }
    return (sign << 63) | (exp << 52) | frac;
}
