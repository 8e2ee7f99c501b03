// VLST: 1-based growable array with one occupancy byte per slot, its storage
// from the tagged allocator.
#include "zarolib/VLIST.h"

#include <cstring>

#include "zarolib/valloc.h"

namespace {

// Keeps fixed-size elements in one array and a flag per element in a parallel array, both
// addressed by positions that start at 1. Puts pass through put_common, which grows the two arrays
// together, copies the element and sets its flag; reads trust a position only if it lies within
// the capacity and its flag is set. next_free is one past the highest position in use, and 0 marks
// a list that is not ready, which puts refuse. Storage failures in setup, growth and rewind are
// also reported through one process-wide callback.
VLST_ERROR_FNT g_error_fnt = nullptr;

// Byte filled into the destination of a failed get.
constexpr unsigned char GET_FAILED_FILL = 0xFF;
// Where the failed scratch allocation of VLST_reverse is reported.
constexpr const char* VLST_SOURCE = "VLIST";

// n x size in bytes, or false when it leaves 32 bits (the allocator's range).
bool byte_size(uint32_t n, uint32_t size, unsigned* out)
{
    // Two 32-bit factors cannot overflow 64 bits, so the test is exact: 70000 x 70000 gives
    // 4900000000 and is refused.
    uint64_t b = static_cast<uint64_t>(n) * size;
    if (b > UINT32_MAX) return false;
    *out = static_cast<unsigned>(b);
    return true;
}

// The caller must pass a position of at least 1 within the capacity. The address holds only until
// the element array is next reallocated.
void* slot(VLST* l, uint32_t pos)
{
    return l->data + static_cast<size_t>(pos - 1) * l->elsize;
}

// Grows both arrays to hold pos (whole growth steps); the capacity changes
// only when both have grown.
short grow_to(VLST* l, uint32_t pos, const char* file, short line)
{
    if (pos - 1 < l->capacity) return 1;
    // A growth of 0 makes a list of fixed size, and the test also keeps the division below from
    // dividing by zero.
    if (l->growth == 0 || l->next_free == 0) {
        VLST_call_error_fnt();
        return 0;
    }
    // With capacity 10 and growth 4, position 14 needs one step (capacity 14) and position 15
    // needs two (capacity 18).
    uint64_t steps = (static_cast<uint64_t>(pos) - 1 - l->capacity) / l->growth + 1;
    uint64_t cap = l->capacity + steps * l->growth;
    unsigned bytes;
    if (cap > UINT32_MAX || !byte_size(static_cast<uint32_t>(cap), l->elsize, &bytes)) {
        VLST_call_error_fnt();
        return 0;
    }
    void* data = _v_realloc(l->data, bytes, file, line, "VLST_put");
    if (!data) {
        VLST_call_error_fnt();
        return 0;
    }
    // Stored at once, since the old address may be gone even if the flag array then fails to grow;
    // the unchanged capacity still describes both arrays.
    l->data = static_cast<uint8_t*>(data);
    void* set = _v_realloc(l->set, static_cast<unsigned>(cap), file, line, "Bitmap");
    if (!set) {
        VLST_call_error_fnt();
        return 0;
    }
    l->set = static_cast<uint8_t*>(set);
    l->capacity = static_cast<uint32_t>(cap);
    return 1;
}

short put_common(VLST* l, uint32_t pos, const void* src, const char* file, short line)
{
    // The last position would leave no next free position.
    if (pos == 0 || pos == UINT32_MAX || l->next_free == 0) return 0;
    if (!grow_to(l, pos, file, line)) return 0;
    // Raised only after growth succeeded, and never lowered here, so filling an earlier position
    // leaves it alone. Putting at 7 when it is 3 makes it 8 without marking 3 to 6 as set.
    if (pos + 1 > l->next_free) l->next_free = pos + 1;
    if (src)
        std::memmove(slot(l, pos), src, l->elsize);
    else
        std::memset(slot(l, pos), 0, l->elsize);
    l->set[pos - 1] = 1;
    return 1;
}

}  // namespace

void VLST_set_error_fnt(VLST_ERROR_FNT fnt)
{
    g_error_fnt = fnt;
}

VLST_ERROR_FNT VLST_get_error_fnt()
{
    return g_error_fnt;
}

// Refused positions and a failed shrink return 0 without coming through here.
void VLST_call_error_fnt()
{
    if (g_error_fnt) g_error_fnt();
}

short _VLST_init(VLST* l, uint32_t elsize, uint32_t count, const char* file, short line)
{
    return _VLST_initialize(l, elsize, count, count, file, line);
}

short _VLST_initialize(VLST* l, unsigned elsize, uint32_t count, uint32_t growth,
                       const char* file, short line)
{
    VLST_clear(l);
    if (count == 0) return 0;
    unsigned bytes;
    void* data = byte_size(count, elsize, &bytes)
                     ? _v_calloc(count, elsize, file, line, "VLST_initialize")
                     : nullptr;
    if (!data) {
        VLST_call_error_fnt();
        return 0;
    }
    l->data = static_cast<uint8_t*>(data);
    l->elsize = elsize;
    l->growth = growth;
    l->capacity = count;
    l->initial = count;
    void* set = _v_calloc(count, 1, file, line, "Bitmap");
    if (!set) {
        // The element array stays attached; _VLST_free releases it.
        VLST_call_error_fnt();
        return 0;
    }
    l->set = static_cast<uint8_t*>(set);
    // Set last, so a list whose setup stopped halfway keeps 0 here and refuses puts.
    l->next_free = 1;
    return 1;
}

short _VLST_free(VLST* l, const char* file, short line)
{
    if (l->set) _v_free(l->set, file, line, "Bitmap");
    if (l->data) _v_free(l->data, file, line, "VLST_free");
    // The cleared pointers make a second call harmless, and the zero capacity and next_free make
    // later gets fail and puts be refused.
    l->set = nullptr;
    l->data = nullptr;
    l->next_free = 0;
    l->capacity = 0;
    return 1;
}

short _VLST_put(VLST* l, uint32_t pos, const void* src, const char* file, short line)
{
    // A null source would mean a zero slot: refuse it instead.
    if (!src) return 0;
    return put_common(l, pos, src, file, line);
}

short _VLST_put_empty(VLST* l, uint32_t pos, const char* file, short line)
{
    return put_common(l, pos, nullptr, file, line);
}

short VLST_get(VLST* l, uint32_t pos, void* dst)
{
    if (pos >= 1 && pos <= l->capacity && l->set && l->set[pos - 1]) {
        std::memcpy(dst, slot(l, pos), l->elsize);
        return 1;
    }
    // The destination must hold a full element even when the get fails, because the fill covers
    // elsize bytes.
    std::memset(dst, GET_FAILED_FILL, l->elsize);
    return 0;
}

short VLST_getptr_void(VLST* l, uint32_t pos, void** out)
{
    if (pos >= 1 && pos <= l->capacity && l->set && l->set[pos - 1]) {
        *out = slot(l, pos);
        return 1;
    }
    *out = nullptr;
    return 0;
}

short VLST_delete(VLST* l, uint32_t pos)
{
    if (pos == 0 || pos > l->capacity || !l->set || !l->set[pos - 1]) return 0;
    // Only the flag changes: the element's bytes stay, next_free does not move back, and the
    // position can be put again.
    l->set[pos - 1] = 0;
    return 1;
}

short VLST_is_element_set(VLST* l, uint32_t pos)
{
    // The limit is the capacity, not next_free, so an allocated but unused position gives 0 and
    // one beyond the storage gives -1.
    if (pos == 0 || pos > l->capacity || !l->set) return -1;
    return l->set[pos - 1] ? 1 : 0;
}

// Empties the list and brings both arrays back to their initial size. Clearing the flags is
// enough, as elements without a flag are not read.
void _VLST_rewind(VLST* l, const char* file, short line)
{
    if (l->next_free == 0) return;
    unsigned bytes;
    void* data = byte_size(l->initial, l->elsize, &bytes)
                     ? _v_realloc(l->data, bytes, file, line, "VLST_rewind")
                     : nullptr;
    if (data) l->data = static_cast<uint8_t*>(data);
    void* set = data ? _v_realloc(l->set, l->initial, file, line, "Bitamp") : nullptr;
    if (set) l->set = static_cast<uint8_t*>(set);
    if (!data || !set) {
        // The arrays that are still held are released by _VLST_free.
        l->capacity = 0;
        l->next_free = 0;
        VLST_call_error_fnt();
        return;
    }
    l->capacity = l->initial;
    std::memset(l->set, 0, l->capacity);
    l->next_free = 1;
}

// Positions outside 1 to the next free position are refused.
void _VLST_insert(VLST* l, uint32_t pos, const void* src, const char* file, short line)
{
    uint32_t f = l->next_free;
    if (!src || pos == 0 || f == 0 || pos > f || f == UINT32_MAX) return;
    // A source inside the array would move with the put: work from a copy.
    const uint8_t* s = static_cast<const uint8_t*>(src);
    void* copy = nullptr;
    // Both the reallocation inside the put and the shift below can change what a pointer into the
    // array refers to.
    if (l->data && s >= l->data && s < l->data + static_cast<size_t>(l->capacity) * l->elsize) {
        copy = _v_calloc(1, l->elsize, file, line, "temporary memory");
        if (!copy) {
            zaro_assert_failed_in_line(VLST_SOURCE, __LINE__);
            return;
        }
        std::memcpy(copy, src, l->elsize);
        src = copy;
    }
    // Putting at the first free position makes room and advances next_free; its value is
    // overwritten unless pos is that position. Inserting at 2 with next_free 5 fills 5, then moves
    // positions 2 to 4, elements and flags alike, up to 3 to 5.
    if (put_common(l, f, src, file, line)) {
        if (pos < f) {
            size_t n = f - pos;
            std::memmove(slot(l, pos + 1), slot(l, pos), n * l->elsize);
            std::memmove(l->set + pos, l->set + pos - 1, n);
        }
        std::memcpy(slot(l, pos), src, l->elsize);
        l->set[pos - 1] = 1;
    }
    if (copy) _v_free(copy, file, line, "temporary memory");
}

// Closes gaps in place and keeps the order. With 1, 3 and 4 set and next_free 5, elements 3 and 4
// move to 2 and 3, the flags become 1, 1, 1, 0 and next_free becomes 4. Later elements thus change
// position.
void _VLST_compact(VLST* l, const char*, short)
{
    uint32_t f = l->next_free;
    if (f <= 1) return;
    uint32_t kept = 0;
    for (uint32_t p = 1; p < f; ++p) {
        if (!l->set[p - 1]) continue;
        ++kept;
        if (kept != p) std::memcpy(slot(l, kept), slot(l, p), l->elsize);
    }
    std::memset(l->set, 1, kept);
    std::memset(l->set + kept, 0, f - 1 - kept);
    l->next_free = kept + 1;
}

uint32_t VLST_count(VLST* l)
{
    if (l->next_free <= 1 || !l->set) return 0;
    uint32_t n = 0;
    // Flags are counted one by one because deletions and skipped positions leave gaps below
    // next_free.
    for (uint32_t p = 1; p < l->next_free; ++p)
        if (l->set[p - 1] == 1) ++n;
    return n;
}

short _VLST_free_unused_memory(VLST* l, const char* file, short line)
{
    if (l->next_free == 0 || l->growth == 0) return 0;
    uint32_t used = l->next_free - 1;
    // Rounds to whole steps with at least one slot to spare: with growth 4, both 8 and 10 used
    // positions give 12.
    uint64_t cap = (static_cast<uint64_t>(used) / l->growth + 1) * l->growth;
    unsigned bytes;
    if (cap > UINT32_MAX || !byte_size(static_cast<uint32_t>(cap), l->elsize, &bytes)) return 0;
    void* data = _v_realloc(l->data, bytes, file, line, "VLST_free_unused_memory");
    if (!data) return 0;
    l->data = static_cast<uint8_t*>(data);
    void* set = _v_realloc(l->set, static_cast<unsigned>(cap), file, line, "Bitamp");
    if (!set) {
        // The element array may have shrunk below the old capacity.
        if (cap < l->capacity) l->capacity = static_cast<uint32_t>(cap);
        return 0;
    }
    l->set = static_cast<uint8_t*>(set);
    l->capacity = static_cast<uint32_t>(cap);
    // Positions past the used ones must read as unset, whatever the reallocated tail contains.
    std::memset(l->set + used, 0, l->capacity - used);
    return 1;
}

// Dense copy of the source's elements. An empty source leaves the destination
// as it was (callers rely on it).
short VLST_copy(VLST* dst, VLST* src)
{
    if (src->next_free <= 1) return 1;
    // Copying a list onto itself must be refused, because the rewind below would empty the source.
    if (dst == src || dst->elsize != src->elsize) return 0;
    VLST_rewind(dst);
    for (uint32_t p = 1; p < src->next_free; ++p) {
        void* e;
        // A gap in the source ends the copy with 0, leaving in the destination the elements that
        // came before it.
        if (!VLST_getptr_void(src, p, &e)) return 0;
        if (!VLST_put(dst, dst->next_free, e)) return 0;
    }
    return 1;
}

// Counted in 32 bits; every position from 1 to n must be set.
short VLST_reverse(VLST& l)
{
    if (l.next_free == 0) return 0;
    uint32_t n = l.next_free - 1;
    if (n <= 1) return 0;
    // With every position set, the swaps need to move elements only and can leave the flags as
    // they are.
    for (uint32_t p = 1; p <= n; ++p)
        if (!l.set[p - 1]) return 0;
    void* scratch = v_calloc(1, l.elsize, "temporary memory");
    if (!scratch) {
        zaro_assert_failed_in_line(VLST_SOURCE, __LINE__);
        return 0;
    }
    // The indexes meet in the middle: for 5 elements, 1 swaps with 5 and 2 with 4, and 3 stays.
    for (uint32_t i = 1, j = n; i < j; ++i, --j) {
        std::memcpy(scratch, slot(&l, i), l.elsize);
        std::memcpy(slot(&l, i), slot(&l, j), l.elsize);
        std::memcpy(slot(&l, j), scratch, l.elsize);
    }
    v_free(scratch, "temporary memory");
    return 1;
}
