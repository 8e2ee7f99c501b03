// VLST: growable array of fixed-size elements addressed by 1-based position,
// one occupancy byte per slot. Embedded in Spline, which crosses the host
// interface, so the layout below is fixed (28 bytes on the 32-bit host).
#pragma once
#include <cstddef>
#include <cstdint>

struct VLST {
    uint32_t elsize;     // 0: element size in bytes
    uint32_t initial;    // 4: initial count, restored by a rewind
    uint32_t growth;     // 8: slots added at a time
    uint32_t capacity;   // 12: slots allocated
    uint32_t next_free;  // 16: one past the highest position written; 1 empty, 0 no storage
    uint8_t* set;        // 20: occupancy bytes, 1 set, 0 unset
    uint8_t* data;       // 24: capacity x elsize bytes
};
static_assert(offsetof(VLST, elsize) == 0, "VLST layout");
static_assert(offsetof(VLST, initial) == 4, "VLST layout");
static_assert(offsetof(VLST, growth) == 8, "VLST layout");
static_assert(offsetof(VLST, capacity) == 12, "VLST layout");
static_assert(offsetof(VLST, next_free) == 16, "VLST layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(VLST, set) == 20, "VLST layout");
static_assert(offsetof(VLST, data) == 24, "VLST layout");
static_assert(sizeof(VLST) == 28, "VLST is 28 bytes");
#endif

// Called without arguments whenever an allocation of init, put, put_empty or
// rewind fails (and when create_bitmap fails); none at load.
typedef void (*VLST_ERROR_FNT)(void);

short _VLST_init(VLST* l, uint32_t elsize, uint32_t count, const char* file, short line);
short _VLST_initialize(VLST* l, unsigned elsize, uint32_t count, uint32_t growth, const char* file,
                       short line);
short _VLST_free(VLST* l, const char* file, short line);
void VLST_set_error_fnt(VLST_ERROR_FNT fnt);
// The error function now set (none: null).
VLST_ERROR_FNT VLST_get_error_fnt();
// Calls the error function when one is set.
void VLST_call_error_fnt();
short _VLST_put(VLST* l, uint32_t pos, const void* src, const char* file, short line);
short _VLST_put_empty(VLST* l, uint32_t pos, const char* file, short line);
// Copies the element out; 0 (destination filled with 0xFF bytes) when unset.
short VLST_get(VLST* l, uint32_t pos, void* dst);
short VLST_getptr_void(VLST* l, uint32_t pos, void** out);
short VLST_delete(VLST* l, uint32_t pos);
// 1 set, 0 unset, -1 for position 0 or beyond the capacity.
short VLST_is_element_set(VLST* l, uint32_t pos);
void _VLST_rewind(VLST* l, const char* file, short line);
void _VLST_insert(VLST* l, uint32_t pos, const void* src, const char* file, short line);
void _VLST_compact(VLST* l, const char* file, short line);
uint32_t VLST_count(VLST* l);
short _VLST_free_unused_memory(VLST* l, const char* file, short line);
short VLST_copy(VLST* dst, VLST* src);
short VLST_reverse(VLST& l);

// The forms the library's code calls: they pass the caller's file and line.
#define VLST_init(l, elsize, count) _VLST_init((l), (elsize), (count), __FILE__, __LINE__)
#define VLST_initialize(l, elsize, count, growth) \
    _VLST_initialize((l), (elsize), (count), (growth), __FILE__, __LINE__)
#define VLST_free(l) _VLST_free((l), __FILE__, __LINE__)
#define VLST_put(l, pos, src) _VLST_put((l), (pos), (src), __FILE__, __LINE__)
#define VLST_put_empty(l, pos) _VLST_put_empty((l), (pos), __FILE__, __LINE__)
#define VLST_rewind(l) _VLST_rewind((l), __FILE__, __LINE__)
#define VLST_insert(l, pos, src) _VLST_insert((l), (pos), (src), __FILE__, __LINE__)
#define VLST_compact(l) _VLST_compact((l), __FILE__, __LINE__)
#define VLST_free_unused_memory(l) _VLST_free_unused_memory((l), __FILE__, __LINE__)

// Typed element address (see VLST_getptr_void).
template <class T>
inline short VLST_getptr(VLST* l, uint32_t pos, T** out)
{
    void* p = nullptr;
    short r = VLST_getptr_void(l, pos, &p);
    *out = static_cast<T*>(p);
    return r;
}

// A VLST without storage (as after _VLST_free), for records that embed one
// before they are initialised.
inline void VLST_clear(VLST* l)
{
    l->elsize = 0;
    l->initial = 0;
    l->growth = 0;
    l->capacity = 0;
    l->next_free = 0;
    l->set = nullptr;
    l->data = nullptr;
}
