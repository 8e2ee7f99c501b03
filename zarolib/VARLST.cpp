// VARLST: variable-length records appended to one growing buffer, indexed by
// key through a VLST of (offset, length).
#include "zarolib/VARLST.h"

#include <cstring>

#include "zarolib/valloc.h"

namespace {

// Stores each record as a run of bytes at the tail of one buffer and remembers where it lies as an
// offset and length in an index list under the record's key. Reads go through entry_of and then
// add the offset to the current buffer address, so growth may move the buffer without touching the
// index. Deleting drops the index entry and notes the abandoned range in a second list, while puts
// go on appending at the tail. VARLST_init must succeed before records can be put.
constexpr uint32_t ENTRY_SIZE = sizeof(VARLST_ENTRY);

// The key's entry, or false when the key holds no record.
bool entry_of(VARLST* v, uint32_t key, VARLST_ENTRY* e)
{
    void* p;
    if (!VLST_getptr_void(&v->index, key, &p)) return false;
    std::memcpy(e, p, sizeof *e);
    return true;
}

}  // namespace

short VARLST_init(VARLST* v, short count, long size, const char* file, int line, const char* tag)
{
    _v_add_message(file, line, tag);
    VLST_clear(&v->index);
    VLST_clear(&v->holes);
    // Everything VARLST_free looks at is cleared before the first possible return, so a refused
    // size leaves a state that can still be freed.
    v->growth = v->capacity = v->free = v->used = 0;
    v->buffer = nullptr;
    // The buffer's size and step must be a positive 32-bit size.
    const long long bytes = static_cast<long long>(count) * size;
    if (count <= 0 || size <= 0 || bytes > static_cast<long long>(UINT32_MAX)) return 0;
    const uint32_t n = static_cast<uint32_t>(count);
    const short sline = static_cast<short>(line);
    if (_VLST_init(&v->index, ENTRY_SIZE, n, file, sline) &&
        _VLST_init(&v->holes, ENTRY_SIZE, n, file, sline))
        v->buffer = static_cast<uint8_t*>(
            _v_calloc(static_cast<unsigned>(bytes), 1, file, line, "Buffer init"));
    // A null buffer also stands for a failed index or holes list, because the short-circuit above
    // then skips the buffer allocation.
    if (!v->buffer) {
        // Nothing stays allocated; a later VARLST_free is harmless.
        _VLST_free(&v->index, file, sline);
        _VLST_free(&v->holes, file, sline);
        return 0;
    }
    v->growth = v->capacity = v->free = static_cast<uint32_t>(bytes);
    v->used = 0;
    return 1;
}

short VARLST_free(VARLST* v, const char* file, int line, const char* tag)
{
    _v_add_message(file, line, tag);
    _VLST_free(&v->index, file, static_cast<short>(line));
    _VLST_free(&v->holes, file, static_cast<short>(line));
    if (v->buffer) _v_free(v->buffer, file, line, "FREE BUFFER");
    v->buffer = nullptr;
    v->capacity = v->free = v->used = 0;
    return 1;
}

// Grows by whole steps in one reallocation; records are always appended.
short VARLST_put(VARLST* v, uint32_t key, const void* record, unsigned length, const char* file,
                 int line, const char* tag)
{
    if (key == 0 || !v->buffer || (length > 0 && !record)) return 0;
    if (v->free < length) {
        if (v->growth == 0) return 0;
        // With growth 1000, capacity 1000, free 200 and length 2500, 2300 bytes are missing, which
        // takes 3 steps: capacity becomes 4000 and free 3200. The 64-bit sums let the limit check
        // see an overflow.
        const uint64_t missing = length - v->free;
        const uint64_t steps = (missing + v->growth - 1) / v->growth;
        const uint64_t capacity = v->capacity + steps * v->growth;
        if (capacity > UINT32_MAX) return 0;
        void* grown = _v_realloc(v->buffer, static_cast<unsigned>(capacity), file, line, tag);
        if (!grown) return 0;
        v->buffer = static_cast<uint8_t*>(grown);
        v->free += static_cast<uint32_t>(capacity - v->capacity);
        v->capacity = static_cast<uint32_t>(capacity);
    }
    // Putting an existing key redirects its index entry to the new bytes; the old bytes stay in
    // the buffer and are not entered in holes.
    const VARLST_ENTRY e = {v->used, length};
    if (length) std::memcpy(v->buffer + v->used, record, length);
    v->used += length;
    v->free -= length;
    return _VLST_put(&v->index, key, &e, file, static_cast<short>(line));
}

unsigned VARLST_get(VARLST* v, uint32_t key, void* destination)
{
    VARLST_ENTRY e;
    if (!entry_of(v, key, &e)) return 0;
    if (e.length) std::memcpy(destination, v->buffer + e.offset, e.length);
    // An empty record also gives 0, so the result alone does not tell it from an absent key.
    return e.length;
}

unsigned VARLST_get_n(VARLST* v, uint32_t key, void* destination, unsigned size)
{
    VARLST_ENTRY e;
    if (!entry_of(v, key, &e) || e.length > size) return 0;
    if (e.length) std::memcpy(destination, v->buffer + e.offset, e.length);
    return e.length;
}

unsigned VARLST_getptr_void(VARLST* v, uint32_t key, void** out)
{
    VARLST_ENTRY e;
    if (!entry_of(v, key, &e)) {
        *out = nullptr;
        return 0;
    }
    *out = v->buffer + e.offset;
    return e.length;
}

unsigned VARLST_getsize(VARLST* v, uint32_t key)
{
    VARLST_ENTRY e;
    return entry_of(v, key, &e) ? e.length : 0;
}

short VARLST_delete(VARLST* v, uint32_t key)
{
    VARLST_ENTRY e;
    if (!entry_of(v, key, &e)) return 0;
    // The hole is recorded before the index entry goes, so if it cannot be stored the record stays
    // readable under its key.
    if (!VLST_put(&v->holes, v->holes.next_free, &e)) return 0;
    return VLST_delete(&v->index, key);
}

uint32_t VARLST_next_key_free(VARLST* v)
{
    // One past the highest key put so far; deleted keys below it are not offered again.
    return v->index.next_free;
}
