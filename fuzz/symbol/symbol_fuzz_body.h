// One fuzz input read as a symbol file, with what must hold afterwards:
// a known answer, a table no longer than the records read, every stored
// part within its counts. Shared by the fuzz target and the replay test.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "import/dwgdxf/symbol.h"

namespace symbol_fuzz {

template <size_t N>
bool terminated(const char16_t (&field)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (field[i] == 0) return true;
    return false;
}

inline bool list_ok(uint32_t nfree, uint32_t cap) { return nfree >= 1 && nfree - 1 <= cap; }

// Null when the reading behaved, else what went wrong.
inline const char* check_reading(int16_t result, const SymbolHeader& h)
{
    if (result != SYMBOL_READ_OK && result != SYMBOL_NOT_SYMBOL && result != SYMBOL_UNKNOWN_VERSION &&
        result != SYMBOL_NOT_OPENED)
        return "unexpected answer";
    const SymbolReading* r = symbol_reading();
    if (result == SYMBOL_NOT_SYMBOL && (r->file || r->count)) return "a refused file left state";
    if (!terminated(h.version) || !terminated(h.created_by) || !terminated(h.modified_by) ||
        !terminated(h.title) || !terminated(h.comment))
        return "header text not terminated";
    if (r->count > r->capacity) return "table count beyond capacity";
    if (r->count > static_cast<uint32_t>(r->records)) return "more stored than read";
    if (r->members) return "member list kept after a record";
    int32_t last = 0;
    for (uint32_t i = 0; i < r->count; ++i) {
        const SymbolStoredElement* s = r->table[i];
        if (!s) return "empty table entry";
        if (s->sequence <= last || s->sequence > r->records) return "sequence out of order";
        last = s->sequence;
        const SymbolElement& e = s->element;
        if ((s->attributes.flags & 0xFF) != static_cast<uint32_t>(e.kind & 0xFF)) return "kind differs";
        if (e.kind == SYMBOL_KIND_POLYLINE && e.polyline.points) {
            const List<V_POINT>* p = e.polyline.points;
            if (p->next_free() < 3 || !list_ok(p->next_free(), p->cap)) return "polyline part";
        }
        if (e.kind == SYMBOL_KIND_SPLINE && e.spline.control_points) {
            if (!list_ok(e.spline.control_points->next_free(), e.spline.control_points->cap))
                return "spline part";
            if (e.spline.weights && !list_ok(e.spline.weights->next_free(), e.spline.weights->cap))
                return "spline weights";
        }
        if (e.kind == SYMBOL_KIND_TEXT && e.geometry.text.text) {
            size_t n = 0;
            while (e.geometry.text.text[n]) ++n;
            if (n > static_cast<size_t>(SYMBOL_MAX_STRING)) return "text too long";
        }
    }
    return nullptr;
}

// Reads the file at path and releases everything.
inline const char* read_path(const std::string& path)
{
    SymbolHeader h{};
    const int16_t result = symbol_open(path.c_str(), &h, SYMBOL_MODE_READ);
    const char* fault = check_reading(result, h);
    symbol_header_release(&h);
    symbol_close();
    if (!fault && symbol_reading()->count != 0) fault = "close kept the table";
    return fault;
}

// Writes the bytes to path first.
inline const char* read_one(const uint8_t* data, size_t size, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return nullptr;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return nullptr;
    return read_path(path);
}

}  // namespace symbol_fuzz
