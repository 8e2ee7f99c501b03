// The run-time heap under igesimport's checked allocator. Every block carries
// a guarded header and sits in a list of live blocks, so that the heap check
// can really validate what the program owns.
#pragma once
#include <cstddef>

// Zero-filled block of size bytes (0 gives a valid block); null when refused.
void* igs_heap_alloc(size_t size);

// Block resized, contents kept up to the smaller size, added bytes not
// cleared; a null block is allocated. Null when refused, the old block then
// stays valid. size 0 keeps a valid (empty) block.
void* igs_heap_realloc(void* block, size_t size);

// Releases a block from igs_heap_alloc or igs_heap_realloc; null is ignored.
void igs_heap_free(void* block);

// Results of igs_heap_check, valued after the C run time's heap check.
constexpr int IGS_HEAP_EMPTY = -1;       // no live block
constexpr int IGS_HEAP_OK = -2;          // every live block sound
constexpr int IGS_HEAP_BADNODE = -4;     // a header or trailing guard overwritten
constexpr int IGS_HEAP_BADPTR = -6;      // the list of live blocks is broken

// Walks every live block and checks its header, guard and links.
int igs_heap_check();

// Number of live blocks and their total size in bytes.
size_t igs_heap_live_blocks();
size_t igs_heap_live_bytes();

// Fault injection: with n > 0 the n-th allocation or reallocation from now
// fails (once); 0 switches it off.
void igs_heap_fail_after(long n);
