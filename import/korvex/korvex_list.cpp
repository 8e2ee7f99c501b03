/*
 * Stores fixed-size entries in separately allocated chunks reached through a table of pointers.
 * Both appends first reserve chunks for the whole request, then copy and raise the count, so a
 * failed append leaves the contents unchanged. Growing the table moves only the pointers, so entry
 * addresses hold until the list is freed.
 */
#include "import/korvex/korvex_list.h"

#include <cstring>

#include "zarolib/valloc.h"

namespace {

constexpr uint32_t kFirstChunkSlots = 16;

bool add_chunk(KorvexList* l)
{
    if (l->chunks == l->chunk_slots) {
        const uint64_t slots = l->chunk_slots ? 2ull * l->chunk_slots : kFirstChunkSlots;
        if (slots * sizeof(uint8_t*) > UINT32_MAX) return false;
        void* table = l->chunk ? v_realloc(l->chunk, static_cast<unsigned>(slots * sizeof(uint8_t*)), "KorvexList")
                               : v_calloc(static_cast<unsigned>(slots), sizeof(uint8_t*), "KorvexList");
        if (!table) return false;
        l->chunk = static_cast<uint8_t**>(table);
        l->chunk_slots = static_cast<uint32_t>(slots);
    }
    // A failure here may leave a larger table, but the chunk count is unchanged and the list stays
    // consistent.
    void* c = v_calloc(l->chunk_entries, l->entry_size, "KorvexList");
    if (!c) return false;
    l->chunk[l->chunks++] = static_cast<uint8_t*>(c);
    return true;
}

}  // namespace

// Overwrites the struct without freeing it, so a list already holding storage must be freed first.
short korvex_list_init(KorvexList* list, uint32_t entry_size, uint32_t chunk_entries)
{
    *list = KorvexList{};
    list->entry_size = entry_size;
    list->chunk_entries = chunk_entries;
    if (entry_size == 0 || chunk_entries == 0 || !add_chunk(list)) {
        korvex_list_free(list);
        return 0;
    }
    return 1;
}

void korvex_list_free(KorvexList* list)
{
    for (uint32_t i = 0; i < list->chunks; ++i) v_free(list->chunk[i], "KorvexList");
    if (list->chunk) v_free(list->chunk, "KorvexList");
    // The sizes survive, but with no chunk table every append fails until the list is initialised
    // again.
    const uint32_t size = list->entry_size, step = list->chunk_entries;
    *list = KorvexList{};
    list->entry_size = size;
    list->chunk_entries = step;
}

// No bounds check: callers ensure the chunk exists. With 5000 entries per chunk, index 12003 is
// entry 2003 of chunk 2.
static uint8_t* slot(const KorvexList* list, uint32_t index)
{
    return list->chunk[index / list->chunk_entries] +
           static_cast<size_t>(index % list->chunk_entries) * list->entry_size;
}

static bool make_room(KorvexList* list, uint64_t total)
{
    while (static_cast<uint64_t>(list->chunks) * list->chunk_entries < total)
        if (!add_chunk(list)) return false;
    return true;
}

short korvex_list_append(KorvexList* list, const void* entry)
{
    if (!list->chunk || list->count == UINT32_MAX || !make_room(list, list->count + 1ull)) return 0;
    std::memcpy(slot(list, list->count), entry, list->entry_size);
    ++list->count;
    return 1;
}

short korvex_list_append_bytes(KorvexList* list, const uint8_t* bytes, uint32_t n)
{
    if (!list->chunk || list->entry_size != 1 || UINT32_MAX - list->count < n ||
        !make_room(list, static_cast<uint64_t>(list->count) + n))
        return 0;
    // Copies up to each chunk's end: with 100-byte chunks and count 95, 10 bytes go in as 5 and 5.
    while (n > 0) {
        const uint32_t in_chunk = list->count % list->chunk_entries;
        uint32_t take = list->chunk_entries - in_chunk;
        if (take > n) take = n;
        std::memcpy(list->chunk[list->count / list->chunk_entries] + in_chunk, bytes, take);
        list->count += take;
        bytes += take;
        n -= take;
    }
    return 1;
}

void* korvex_list_at(const KorvexList* list, uint32_t index)
{
    return index < list->count ? slot(list, index) : nullptr;
}

void korvex_list_truncate(KorvexList* list, uint32_t count)
{
    // A larger count is ignored; later appends overwrite the forgotten entries.
    if (count < list->count) list->count = count;
}
