/*
 * Gives the element classes their default behaviour and packs an element's data into one byte
 * block described by a format string. GetFormatSize measures the format, SaveToBuffer allocates a
 * block of that size and fills it, and LoadFromBuffer walks the same letters to copy the values
 * out. The block records neither its format nor its size, so loading needs the format used for
 * saving. UserDefID owns a cloned class object, but the block behind it is shared and outlives
 * that object until ResetBuffer is called.
 */
#include "zarolib/geoobject.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "zarolib/valloc.h"

static const char* const USERDEF_TAG = "";
// Sizes are returned as a short; this is its largest value, which leaves -1 free for failure.
constexpr long USERDEF_MAX_BUFFER = 32767;

// Only the origin and z axis matter here. The call is virtual, so the curve's own
// project_onto_plane does the work.
short GeoObject::project_onto_workplane(V_WORKPLANE* workplane)
{
    V_PLANE pl;
    pl.point = workplane->origin;
    pl.normal = workplane->zaxis;
    return project_onto_plane(&pl);
}

void GeoObject::SaveToStruct(void*) {}

// Neutral answers: a host class overrides what it supports.
void UserDefElement::DebugOutput(char*) {}
void UserDefElement::bbox(V_BOUNDS*) const {}
short UserDefElement::coplaner(V_WORKPLANE*) const { return 1; }
short UserDefElement::coplaner(V_PLANE*) const { return 1; }
short UserDefElement::frenet_frame(double, V_FRENET_FRAME*) { return 1; }
short UserDefElement::get_points(List<V_POINT>*) { return 1; }
short UserDefElement::get_start_end_point(V_POINT*, V_POINT*) { return 1; }
void UserDefElement::get_virtual_parametric_point(double, V_POINT*, double*) {}
double UserDefElement::length(V_POINT*, V_POINT*) { return 1.0; }
short UserDefElement::matst_transform(V_MATRIXSTACK*, short, V_OUTPUT_FN) { return 1; }
short UserDefElement::mat_transform(V_MATRIX*) { return 1; }
short UserDefElement::plane(V_PLANE*) const { return 1; }
short UserDefElement::point_derivatives(double, V_POINT* const, V_VECTOR* const,
                                        V_VECTOR* const)
{
    return 1;
}
short UserDefElement::project_onto_plane(V_PLANE*) { return 1; }
short UserDefElement::project_onto_workplane(V_WORKPLANE*) { return 1; }
short UserDefElement::project_point_onto(V_POINT*, V_POINT*, double*, double*, short*)
{
    return 1;
}
short UserDefElement::project_point_on(double, V_POINT*, double*) { return 1; }
void UserDefElement::reverse() {}
short UserDefElement::validate(short) { return 1; }
void UserDefElement::SaveToStruct(void*) {}
// The new element starts with a null buffer; UserDefID::Set hands it the source's pointer
// afterwards.
UserDefElement* UserDefElement::Clone() { return new (std::nothrow) UserDefElement(); }
void UserDefElement::Reset() {}
void UserDefElement::CopyToBuffer() {}
int32_t UserDefElement::IsSupported(uint32_t) { return 0; }

// Elements sharing this block keep its old address, so call this on one holder only, once the
// others no longer need the data.
void UserDefElement::ResetBuffer()
{
    if (buffer) _v_free(buffer, USERDEF_SOURCE, __LINE__, USERDEF_TAG);
    buffer = nullptr;
}

// Sizing, packing and unpacking all step by these widths, so a new letter needs a case here and in
// both switches below. Only the point and vector letters also exist in upper case.
static long letter_size(char c)
{
    switch (c) {
    case 'P': case 'p': case 'V': case 'v': return USERDEF_POINT_SIZE;
    case 'a': case 'b': return USERDEF_BYTE_SIZE;
    case 'c': case 'i': return USERDEF_SHORT_SIZE;
    case 'k': case 'l': return USERDEF_LONG_SIZE;
    case 'd': return USERDEF_DOUBLE_SIZE;
    case 't': return USERDEF_RECORD_SIZE;
    case 's': return USERDEF_STRING_SIZE;
    default: return -1;
    }
}

short GetFormatSize(const char* format)
{
    if (!format) return -1;
    long total = 0;
    for (const char* c = format; *c; ++c) {
        long w = letter_size(*c);
        if (w < 0) return -1;
        total += w;
        // Tested at every letter, so total cannot overflow and the cast below is exact. For
        // example, "Pd" gives 24 + 8 = 32.
        if (total > USERDEF_MAX_BUFFER) return -1;
    }
    return static_cast<short>(total);
}

void UserDefElement::SaveToBuffer(const char* format, ...)
{
    // The previous block is dropped, not freed, since copies may share it; its last holder calls
    // ResetBuffer first. After a bad format or failed allocation the buffer stays null.
    buffer = nullptr;
    short size = GetFormatSize(format);
    if (size < 0) return;
    // calloc of 0 bytes gives no block; keep one byte for an empty format.
    unsigned char* out = static_cast<unsigned char*>(
        _v_calloc(1, size > 0 ? size : 1, USERDEF_SOURCE, __LINE__, USERDEF_TAG));
    if (!out) return;
    buffer = out;
    va_list ap;
    va_start(ap, format);
    for (const char* c = format; *c; ++c) {
        switch (*c) {
        case 'P': case 'p': {
            V_POINT v = va_arg(ap, V_POINT);
            std::memcpy(out, &v, sizeof v);
            break;
        }
        case 'V': case 'v': {
            V_VECTOR v = va_arg(ap, V_VECTOR);
            std::memcpy(out, &v, sizeof v);
            break;
        }
        case 'a': case 'b': {
            // Variable arguments narrower than int arrive promoted to int, so they are read as int
            // and then cut down.
            unsigned char v = static_cast<unsigned char>(va_arg(ap, int));
            *out = v;
            break;
        }
        case 'c': case 'i': {
            uint16_t v = static_cast<uint16_t>(va_arg(ap, int));
            std::memcpy(out, &v, sizeof v);
            break;
        }
        case 'k': case 'l': {
            uint32_t v = va_arg(ap, uint32_t);
            std::memcpy(out, &v, sizeof v);
            break;
        }
        case 'd': {
            double v = va_arg(ap, double);
            std::memcpy(out, &v, sizeof v);
            break;
        }
        case 't': {
            USERDEF_RECORD v = va_arg(ap, USERDEF_RECORD);
            std::memcpy(out, v.bytes, sizeof v.bytes);
            break;
        }
        case 's': {
            const char16_t* s = va_arg(ap, const char16_t*);
            uint16_t n = 0;
            // A null string is stored as count 0. "AB" stores the count 2 and 4 bytes of text; the
            // other 250 bytes of the field keep the zeros from the allocation.
            if (s)
                while (n < USERDEF_STRING_MAX && s[n]) ++n;
            std::memcpy(out, &n, sizeof n);
            if (n) std::memcpy(out + 2, s, 2u * n);
            break;
        }
        }
        out += letter_size(*c);
    }
    va_end(ap);
}

// Without a buffer the targets stay untouched. Fields are copied with memcpy because they may be
// unaligned: in "ad" the double starts at offset 1.
void UserDefElement::LoadFromBuffer(const char* format, ...)
{
    const unsigned char* in = static_cast<const unsigned char*>(buffer);
    if (!in || !format) return;
    va_list ap;
    va_start(ap, format);
    for (const char* c = format; *c; ++c) {
        long w = letter_size(*c);
        if (w < 0) continue;  // not a letter of the table: takes no argument
        switch (*c) {
        case 'P': case 'p': std::memcpy(va_arg(ap, V_POINT*), in, w); break;
        case 'V': case 'v': std::memcpy(va_arg(ap, V_VECTOR*), in, w); break;
        case 'a': case 'b': *va_arg(ap, unsigned char*) = *in; break;
        case 'c': case 'i': std::memcpy(va_arg(ap, int16_t*), in, w); break;
        case 'k': case 'l': std::memcpy(va_arg(ap, uint32_t*), in, w); break;
        case 'd': std::memcpy(va_arg(ap, double*), in, w); break;
        case 't': std::memcpy(va_arg(ap, USERDEF_RECORD*)->bytes, in, w); break;
        case 's': {
            char16_t* s = va_arg(ap, char16_t*);
            uint16_t n;
            std::memcpy(&n, in, sizeof n);
            if (n > USERDEF_STRING_MAX) n = USERDEF_STRING_MAX;  // a damaged count
            if (n) std::memcpy(s, in + 2, 2u * n);
            s[n] = 0;
            break;
        }
        }
        in += w;
    }
    va_end(ap);
}

// The null classptr must be in place before Set runs, because Set releases the old object.
UserDefID::UserDefID(const UserDefID& other) : id(0), classptr(nullptr)
{
    Set(other.id, other.classptr);
}

UserDefID& UserDefID::operator=(const UserDefID& other)
{
    // Assigning to itself would replace the object with a clone, and lose it if cloning failed.
    if (this != &other) Set(other.id, other.classptr);
    return *this;
}

UserDefID::~UserDefID() { release(); }

void UserDefID::release()
{
    delete classptr;
    classptr = nullptr;
}

void UserDefID::Set(uint32_t value, UserDefElement* e)
{
    id = value;
    // Cloning comes before release, so e may be the object already held here.
    UserDefElement* clone = e ? e->Clone() : nullptr;
    if (clone) clone->SetBuffer(e->GetBuffer());
    release();
    classptr = clone;
}
