// A growable list of fixed-size entries for the Korvex plug-ins' element and
// character lists. It grows by whole chunks of a fixed number of entries and
// never moves what it holds, so a list of a million entries costs its entries
// and nothing more (a resized single block would be copied at every step and
// briefly held twice).
#pragma once
#include <cstddef>
#include <cstdint>

struct KorvexList {
    uint32_t entry_size;
    uint32_t chunk_entries;  // the growth step
    uint32_t count;          // entries 0 to count - 1 are in use
    uint32_t chunks;         // chunks allocated
    uint32_t chunk_slots;    // room in the chunk table
    uint8_t** chunk;         // chunk table
};

// 1, or 0 when the first chunk cannot be allocated (the list then empty and
// without storage).
short korvex_list_init(KorvexList* list, uint32_t entry_size, uint32_t chunk_entries);
void korvex_list_free(KorvexList* list);
// Appends a copy of the entry; 0 when the list cannot grow (nothing stored).
short korvex_list_append(KorvexList* list, const void* entry);
// Appends n bytes to a list of 1-byte entries; 0 (nothing stored) when it
// cannot grow.
short korvex_list_append_bytes(KorvexList* list, const uint8_t* bytes, uint32_t n);
// The entry at index (0-based), null beyond the count.
void* korvex_list_at(const KorvexList* list, uint32_t index);
// Forgets the entries from count on (storage kept).
void korvex_list_truncate(KorvexList* list, uint32_t count);
