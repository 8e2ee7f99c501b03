// The heap kit: one private pool with zero-filling allocation and resizing,
// a consistency check and its size. A thin layer over the C heap with its own
// accounting; a test hook makes allocations fail on request.
#pragma once
#include <cstddef>
#include <cstdint>

typedef struct MEM_POOL_ *MEM_POOL;

// Flag words as the library passes them.
constexpr unsigned MEM_POOL_DEFAULT = 0x8000u;  // pool creation
constexpr unsigned MEM_ZEROINIT = 0x0001u;      // bit 0: zero-fill new bytes
constexpr unsigned MEM_LIBRARY_FLAGS = 0x0005u; // the allocator's allocation flags

MEM_POOL MemPoolInit(unsigned flags);
// Releases the pool with every block still in it; 1 when it was a pool.
int MemPoolFree(MEM_POOL pool);
// Null when the pool cannot supply the block (or the test hook refuses it).
void* MemAllocPtr(MEM_POOL pool, size_t size, unsigned flags);
// Null on failure, the old block then staying valid. With MEM_ZEROINIT the
// bytes added beyond the old size are 0.
void* MemReAllocPtr(void* block, size_t size, unsigned flags);
// 1 when the block belonged to a pool and was released.
int MemFreePtr(void* block);
// 1 when every block of the pool is intact.
int MemPoolCheck(MEM_POOL pool);
// Releases the pool's empty pages (nothing to do here).
void MemPoolShrink(MEM_POOL pool);
// Bytes in use in the pool (block sizes as requested).
size_t MemPoolSize(MEM_POOL pool);
// Number of live blocks in the pool.
size_t MemPoolCount(MEM_POOL pool);

// Test hook, also consulted by the ordinary allocations of List: allocations
// are counted from the call on; the nth one fails, and with persistent set
// every one after it too. nth 0 switches the hook off.
void zp_heap_fail_at(unsigned long nth, int persistent);
// Allocations counted since the last zp_heap_fail_at.
unsigned long zp_heap_allocations();
// Counts one allocation; 0 when the test hook refuses it.
int zp_heap_may_allocate();
