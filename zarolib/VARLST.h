// VARLST: records of different byte lengths under numeric keys (1-based),
// appended to one growing byte buffer, with a VLST of (offset, length) as the
// index and one of the holes left by deletions. 76 bytes on the 32-bit host.
#pragma once
#include <cstddef>
#include <cstdint>

#include "zarolib/VLIST.h"

// One entry of the index and of the holes.
struct VARLST_ENTRY {
    uint32_t offset;
    uint32_t length;
};
static_assert(sizeof(VARLST_ENTRY) == 8, "VARLST entries are 8 bytes");

struct VARLST {
    VLST index;          // 0: VARLST_ENTRY per key
    VLST holes;          // 28: VARLST_ENTRY per deleted record
    uint32_t growth;     // 56: growth step of the buffer in bytes
    uint32_t capacity;   // 60: buffer bytes
    uint32_t free;       // 64: free bytes at the tail
    uint32_t used;       // 68: offset of the next record
    uint8_t* buffer;     // 72
};
static_assert(offsetof(VARLST, index) == 0, "VARLST layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(VARLST, holes) == 28, "VARLST layout");
static_assert(offsetof(VARLST, growth) == 56, "VARLST layout");
static_assert(offsetof(VARLST, capacity) == 60, "VARLST layout");
static_assert(offsetof(VARLST, free) == 64, "VARLST layout");
static_assert(offsetof(VARLST, used) == 68, "VARLST layout");
static_assert(offsetof(VARLST, buffer) == 72, "VARLST layout");
static_assert(sizeof(VARLST) == 76, "VARLST is 76 bytes");
#endif

// count entries of index and holes at a time; a buffer of count x size bytes,
// also its growth step. 0 when storage cannot be had (or count x size is not
// a positive 32-bit size).
short VARLST_init(VARLST* v, short count, long size, const char* file, int line, const char* tag);
short VARLST_free(VARLST* v, const char* file, int line, const char* tag);
// Appends a copy of the record and points the key at it; 1, or 0.
short VARLST_put(VARLST* v, uint32_t key, const void* record, unsigned length, const char* file,
                 int line, const char* tag);
// Copies the key's record into destination and gives its length; 0 (nothing
// written) for a key without a record. The destination must hold
// VARLST_getsize bytes; VARLST_get_n takes its size.
unsigned VARLST_get(VARLST* v, uint32_t key, void* destination);
// Bounded get: 0 and nothing written also when the record is longer than size.
unsigned VARLST_get_n(VARLST* v, uint32_t key, void* destination, unsigned size);
// Record address inside the buffer (valid until a put grows it) and length;
// out null and 0 for a key without a record.
unsigned VARLST_getptr_void(VARLST* v, uint32_t key, void** out);
unsigned VARLST_getsize(VARLST* v, uint32_t key);
short VARLST_delete(VARLST* v, uint32_t key);
uint32_t VARLST_next_key_free(VARLST* v);
