// List<T>: the typed twin of VLST. Elements in a growable array addressed by
// 1-based positions, one set flag per slot. A Polyline inside a V_ELEMENT
// points to its List<V_POINT>, so the layout (20 bytes on the 32-bit host) is
// part of the host interface. Storage comes from the ordinary heap (new and
// delete), not from the tagged allocator.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/plugin/heapkit.h"
#include "zarolib/valloc.h"

constexpr uint32_t LIST_DEFAULT_SIZE = 10;
// Where copy construction reports a failed allocation.
constexpr const char* LIST_SOURCE = "list";
constexpr int LIST_LINE_ELEMENTS = 79;
constexpr int LIST_LINE_FLAGS = 80;

template <class T>
class List {
public:
    T* elements;         // 0: capacity elements
    uint8_t* flags;      // 4: capacity set flags, 1 set, 0 unset
    uint32_t step;       // 8: growth step
    uint32_t cap;        // 12: capacity
    uint32_t nfree;      // 16: next free position, 1 when empty

    List() { allocate(LIST_DEFAULT_SIZE); }
    explicit List(uint32_t n) { allocate(n); }
    List(const List& other);
    List& operator=(const List& other);
    ~List()
    {
        delete[] elements;
        delete[] flags;
    }

    short put(uint32_t p, const T& value);
    short append(const T& value) { return put(nfree, value); }
    short get(uint32_t p, T& out) const
    {
        if (!valid(p) || !flags[p - 1]) return 0;
        out = elements[p - 1];
        return 1;
    }
    short getptr(uint32_t p, T*& out)
    {
        if (!valid(p) || !flags[p - 1]) return 0;
        out = &elements[p - 1];
        return 1;
    }
    short valid(uint32_t p) const { return (p >= 1 && p < nfree) ? 1 : 0; }
    // A valid but unset position also gives 1.
    short remove(uint32_t p)
    {
        if (!valid(p)) return 0;
        flags[p - 1] = 0;
        return 1;
    }
    uint32_t next_free() const { return nfree; }
    // Storage, contents and flags stay; every valid position is written again
    // before it is read.
    List& rewind()
    {
        nfree = 1;
        return *this;
    }
    void compact();

private:
    // Arrays from the ordinary heap; the heap kit's test hook may refuse them.
    static T* new_elements(uint32_t n)
    {
        if (n == 0 || !zp_heap_may_allocate()) return nullptr;
        return new (std::nothrow) T[n];
    }
    static uint8_t* new_flags(uint32_t n)
    {
        if (n == 0 || !zp_heap_may_allocate()) return nullptr;
        return new (std::nothrow) uint8_t[n]();
    }
    void allocate(uint32_t n)
    {
        step = n;
        nfree = 1;
        elements = new_elements(n);
        flags = elements ? new_flags(n) : nullptr;
        if (!flags) {
            delete[] elements;
            elements = nullptr;
        }
        cap = flags ? n : 0;
    }
    // Deep copy of every slot of other into fresh arrays; 0 (with the report
    // of the failed array) when they cannot be had.
    short copy_from(const List& other, T*& e, uint8_t*& f) const;
};

template <class T>
short List<T>::copy_from(const List& other, T*& e, uint8_t*& f) const
{
    e = nullptr;
    f = nullptr;
    if (other.cap == 0) return 1;
    e = new_elements(other.cap);
    if (!e) {
        zaro_assert_failed_in_line(LIST_SOURCE, LIST_LINE_ELEMENTS);
        return 0;
    }
    f = new_flags(other.cap);
    if (!f) {
        zaro_assert_failed_in_line(LIST_SOURCE, LIST_LINE_FLAGS);
        delete[] e;
        e = nullptr;
        return 0;
    }
    for (uint32_t i = 0; i < other.cap; ++i) {
        e[i] = other.elements[i];
        f[i] = other.flags[i];
    }
    return 1;
}

// A copy whose arrays cannot be had is empty and without storage: puts grow
// it again like any list.
template <class T>
List<T>::List(const List& other) : elements(nullptr), flags(nullptr), step(other.step), cap(0),
                                   nfree(1)
{
    T* e;
    uint8_t* f;
    if (!copy_from(other, e, f)) return;
    elements = e;
    flags = f;
    cap = other.cap;
    nfree = other.nfree;
}

// Deep copy; on a failed allocation the target keeps its old contents.
template <class T>
List<T>& List<T>::operator=(const List& other)
{
    if (this == &other) return *this;
    T* e;
    uint8_t* f;
    if (!copy_from(other, e, f)) return *this;
    delete[] elements;
    delete[] flags;
    elements = e;
    flags = f;
    step = other.step;
    cap = other.cap;
    nfree = other.nfree;
    return *this;
}

// Growth by one step, or exactly up to p when one step does not reach it.
template <class T>
short List<T>::put(uint32_t p, const T& value)
{
    // The last position would leave no next free position.
    if (p == 0 || p == UINT32_MAX) return 0;
    if (p - 1 >= cap) {
        uint64_t wanted = static_cast<uint64_t>(cap) + step;
        uint32_t ncap = wanted < p ? p : static_cast<uint32_t>(wanted);
        T* e = new_elements(ncap);
        if (!e) return 0;
        uint8_t* f = new_flags(ncap);
        if (!f) {
            delete[] e;
            return 0;
        }
        for (uint32_t i = 0; i < cap; ++i) {
            e[i] = elements[i];
            f[i] = flags[i];
        }
        // The value may live in the old array (appending a list to itself).
        e[p - 1] = value;
        delete[] elements;
        delete[] flags;
        elements = e;
        flags = f;
        cap = ncap;
    } else {
        elements[p - 1] = value;
    }
    flags[p - 1] = 1;
    if (nfree - 1 < p) nfree = p + 1;
    return 1;
}

// Closes the gaps of unset positions below the next free position, keeping
// the order of the set ones.
template <class T>
void List<T>::compact()
{
    uint32_t i = 1;
    while (i < nfree) {
        if (flags[i - 1]) {
            ++i;
            continue;
        }
        for (uint32_t j = i; j + 1 < nfree; ++j) {
            elements[j - 1] = elements[j];
            flags[j - 1] = flags[j];
        }
        --nfree;
    }
}

// Appends every set element of source, in order, to destination.
template <class T>
void append_list(List<T>* destination, List<T>* source)
{
    uint32_t n = source->next_free();
    for (uint32_t p = 1; p < n; ++p) {
        T* e;
        if (source->getptr(p, e)) destination->append(*e);
    }
}

static_assert(offsetof(List<double>, step) == 2 * sizeof(void*), "List layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(List<double>, flags) == 4, "List layout");
static_assert(offsetof(List<double>, step) == 8, "List layout");
static_assert(offsetof(List<double>, cap) == 12, "List layout");
static_assert(offsetof(List<double>, nfree) == 16, "List layout");
static_assert(sizeof(List<double>) == 20, "List is 20 bytes");
#endif
