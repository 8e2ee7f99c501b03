/*
 * A checking heap over malloc: each block gets a header in front and a guard word behind, and live
 * blocks hang in one circular list. Allocating, resizing and freeing keep the list and its totals
 * current under g_lock, and igs_heap_check compares the two and tests every header and guard.
 * Allocation failures can also be ordered in advance, to exercise the callers' error paths.
 */
#include "platform/igs/heap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Header before every block: links of the live list, the size, and a check
// word that ties the size to the header's own address.
// The check word lies next to the user bytes, so that a write just before a
// block is seen before its links are followed.
struct alignas(16) Node {
    Node* prev;
    Node* next;
    uint64_t magic;
    size_t size;
    uint64_t check;
};

constexpr uint64_t kMagic = 0x4947534845415021ull;     // "IGSHEAP!"
constexpr uint64_t kGuard = 0xFDFDFDFDFDFDFDFDull;
constexpr size_t kGuardSize = sizeof(uint64_t);

std::mutex g_lock;
// The head links to itself when the list is empty, so link and unlink need no null tests.
Node g_head = {&g_head, &g_head, kMagic, 0, 0};
size_t g_blocks = 0;
size_t g_bytes = 0;
std::atomic<long> g_fail_countdown{0};

// Including the address means that a header copied to another place no longer matches.
uint64_t check_word(const Node* n) {
    return kMagic ^ static_cast<uint64_t>(n->size) ^ static_cast<uint64_t>(reinterpret_cast<uintptr_t>(n));
}

bool injected_failure() {
    long n = g_fail_countdown.load();
    while (n > 0) {
        // With a countdown of 3, two allocations pass and the third fails, leaving 0, which means
        // off. A lost exchange reloads n and tries again.
        if (g_fail_countdown.compare_exchange_weak(n, n - 1)) return n == 1;
    }
    return false;
}

void* user_of(Node* n) { return n + 1; }
Node* node_of(void* block) { return static_cast<Node*>(block) - 1; }

void write_guard(Node* n) {
    // memcpy is used because a block size such as 10 puts the guard at an unaligned address.
    std::memcpy(reinterpret_cast<unsigned char*>(user_of(n)) + n->size, &kGuard, kGuardSize);
}

bool guard_intact(Node* n) {
    uint64_t g;
    std::memcpy(&g, reinterpret_cast<unsigned char*>(user_of(n)) + n->size, kGuardSize);
    return g == kGuard;
}

// Raw block of size user bytes, header filled, not linked.
Node* raw_alloc(size_t size) {
    // Keeps the sum below from wrapping round to a small allocation. With a 48-byte header, 10
    // user bytes take 48 + 10 + 8 = 66.
    if (size > SIZE_MAX - sizeof(Node) - kGuardSize) return nullptr;
    if (injected_failure()) return nullptr;
    Node* n = static_cast<Node*>(std::malloc(sizeof(Node) + size + kGuardSize));
    if (!n) return nullptr;
    n->magic = kMagic;
    n->size = size;
    n->check = check_word(n);
    write_guard(n);
    return n;
}

void link(Node* n) {
    n->next = g_head.next;
    n->prev = &g_head;
    g_head.next->prev = n;
    g_head.next = n;
    ++g_blocks;
    g_bytes += n->size;
}

void unlink(Node* n) {
    n->prev->next = n->next;
    n->next->prev = n->prev;
    --g_blocks;
    g_bytes -= n->size;
}

}  // namespace

// New blocks are zeroed. Size 0 also gives a valid, non-null block that has to be freed.
void* igs_heap_alloc(size_t size) {
    Node* n = raw_alloc(size);
    if (!n) return nullptr;
    std::memset(user_of(n), 0, size);
    std::lock_guard<std::mutex> hold(g_lock);
    link(n);
    return user_of(n);
}

// Always moves to a new block, even when shrinking, so old pointers end with a successful call. On
// failure the old block stays valid and linked. Size 0 does not free; it gives an empty block.
void* igs_heap_realloc(void* block, size_t size) {
    if (!block) return igs_heap_alloc(size);
    Node* old = node_of(block);
    Node* n = raw_alloc(size);
    if (!n) return nullptr;
    std::memcpy(user_of(n), block, old->size < size ? old->size : size);
    // Growing from 10 to 16 bytes clears bytes 10 to 15.
    if (size > old->size) std::memset(static_cast<unsigned char*>(user_of(n)) + old->size, 0, size - old->size);
    {
        // Both steps share one lock, so a check from another thread never sees the list between
        // them.
        std::lock_guard<std::mutex> hold(g_lock);
        unlink(old);
        link(n);
    }
    old->magic = 0;
    std::free(old);
    return user_of(n);
}

void igs_heap_free(void* block) {
    if (!block) return;
    Node* n = node_of(block);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        unlink(n);
    }
    n->magic = 0;
    std::free(n);
}

int igs_heap_check() {
    std::lock_guard<std::mutex> hold(g_lock);
    size_t count = 0;
    size_t bytes = 0;
    for (Node* n = g_head.next; n != &g_head; n = n->next) {
        // Ends the walk if damaged links form a loop that misses the head.
        if (++count > g_blocks) return IGS_HEAP_BADPTR;
        // The header is tested before its links are followed, as the links of a damaged one may
        // point anywhere.
        if (n->magic != kMagic || n->check != check_word(n) || !guard_intact(n)) return IGS_HEAP_BADNODE;
        if (n->next->prev != n || n->prev->next != n) return IGS_HEAP_BADPTR;
        bytes += n->size;
    }
    if (count != g_blocks || bytes != g_bytes) return IGS_HEAP_BADPTR;
    return count == 0 ? IGS_HEAP_EMPTY : IGS_HEAP_OK;
}

size_t igs_heap_live_blocks() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_blocks;
}

size_t igs_heap_live_bytes() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_bytes;
}

// The n-th allocation from now fails, with resizes counted too; 0 or less cancels a pending
// failure.
void igs_heap_fail_after(long n) { g_fail_countdown.store(n > 0 ? n : 0); }
