// The heap kit over the C heap: each block carries a header that links it into
// its pool, so the pool can count its bytes and check its blocks.
#include "platform/plugin/heapkit.h"

#include <cstdlib>
#include <cstring>

namespace {

// Marks kept in the first field of pools and blocks. The functions compare them before relying on
// the other fields, and a block is given FREED_MAGIC just before it is released.
constexpr uint32_t POOL_MAGIC = 0x504F4F4Cu;   // "POOL"
constexpr uint32_t BLOCK_MAGIC = 0x424C4B21u;  // "BLK!"
constexpr uint32_t FREED_MAGIC = 0x46524545u;  // "FREE"

// Lies directly before the bytes the caller sees. size is the size asked for, without the header,
// and pool lets MemFreePtr and MemReAllocPtr work from the block's address alone.
struct BlockHeader {
    uint32_t magic;
    uint32_t reserved;
    size_t size;
    MEM_POOL_* pool;
    BlockHeader* prev;
    BlockHeader* next;
};

// Keeps the user part aligned like malloc's blocks.
constexpr size_t HEADER_SIZE =
    (sizeof(BlockHeader) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
    alignof(std::max_align_t);

// Shared by all pools: the test hook counts allocations across the process, not per pool.
unsigned long g_alloc_count = 0;
unsigned long g_fail_nth = 0;
int g_fail_persistent = 0;

BlockHeader* header_of(void* block)
{
    return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - HEADER_SIZE);
}

void* user_of(BlockHeader* h)
{
    return reinterpret_cast<unsigned char*>(h) + HEADER_SIZE;
}

}  // namespace

// bytes and count must match the list that starts at head, and MemPoolCheck compares them. Only
// link_block and unlink_block change them.
struct MEM_POOL_ {
    uint32_t magic;
    unsigned flags;
    size_t bytes;
    size_t count;
    BlockHeader* head;
};

namespace {

// Puts the block at the front of the list. h->size must be set before the call, since it is added
// to the pool's total here.
void link_block(MEM_POOL pool, BlockHeader* h)
{
    h->pool = pool;
    h->prev = nullptr;
    h->next = pool->head;
    if (pool->head) pool->head->prev = h;
    pool->head = h;
    pool->bytes += h->size;
    ++pool->count;
}

// Takes the pool and the size from the header, so it has to run before the block is freed. A block
// without prev is the head, and then the pool itself must point to the next one.
void unlink_block(BlockHeader* h)
{
    MEM_POOL pool = h->pool;
    if (h->prev)
        h->prev->next = h->next;
    else
        pool->head = h->next;
    if (h->next) h->next->prev = h->prev;
    pool->bytes -= h->size;
    --pool->count;
}

BlockHeader* new_block(size_t size)
{
    // Without this test the sum could wrap and malloc would return a block smaller than its header
    // claims. It comes before the hook, so such a request is not counted. A size of 0 passes and
    // gives a block that is only a header.
    if (size > SIZE_MAX - HEADER_SIZE) return nullptr;
    if (!zp_heap_may_allocate()) return nullptr;
    return static_cast<BlockHeader*>(std::malloc(HEADER_SIZE + size));
}

// Reads the header in front of the address, so the pointer must be one that this kit gave out.
bool live_block(void* block)
{
    if (!block) return false;
    BlockHeader* h = header_of(block);
    return h->magic == BLOCK_MAGIC && h->pool && h->pool->magic == POOL_MAGIC;
}

}  // namespace

MEM_POOL MemPoolInit(unsigned flags)
{
    // calloc leaves the list empty and the totals 0. The test hook is not asked, so creating a
    // pool is neither counted nor refused.
    MEM_POOL pool = static_cast<MEM_POOL>(std::calloc(1, sizeof(MEM_POOL_)));
    if (!pool) return nullptr;
    pool->magic = POOL_MAGIC;
    pool->flags = flags;
    return pool;
}

int MemPoolFree(MEM_POOL pool)
{
    if (!pool || pool->magic != POOL_MAGIC) return 0;
    for (BlockHeader* h = pool->head; h;) {
        // Read before the free, because the link lives inside the block being released.
        BlockHeader* next = h->next;
        h->magic = FREED_MAGIC;
        std::free(h);
        h = next;
    }
    pool->magic = 0;
    std::free(pool);
    return 1;
}

void* MemAllocPtr(MEM_POOL pool, size_t size, unsigned flags)
{
    if (!pool || pool->magic != POOL_MAGIC) return nullptr;
    BlockHeader* h = new_block(size);
    if (!h) return nullptr;
    h->magic = BLOCK_MAGIC;
    h->reserved = 0;
    h->size = size;
    link_block(pool, h);
    void* user = user_of(h);
    // Only this bit of flags matters here; MEM_LIBRARY_FLAGS (5) contains it, so blocks asked for
    // with it are zeroed.
    if (flags & MEM_ZEROINIT) std::memset(user, 0, size);
    return user;
}

// Moves to a fresh block so that the old one stays valid when there is none.
void* MemReAllocPtr(void* block, size_t size, unsigned flags)
{
    // Unlike realloc, a null block is refused instead of being allocated.
    if (!live_block(block)) return nullptr;
    BlockHeader* old = header_of(block);
    BlockHeader* h = new_block(size);
    if (!h) return nullptr;
    h->magic = BLOCK_MAGIC;
    h->reserved = 0;
    h->size = size;
    void* user = user_of(h);
    // The smaller of both sizes: growing 4 to 10 copies 4 bytes and, with MEM_ZEROINIT, clears 6;
    // shrinking 10 to 4 copies 4.
    size_t keep = old->size < size ? old->size : size;
    if (keep) std::memcpy(user, block, keep);
    if (size > keep && (flags & MEM_ZEROINIT))
        std::memset(static_cast<unsigned char*>(user) + keep, 0, size - keep);
    // Fetched while the old header still exists. The new block is linked only after the old one is
    // gone, so it moves to the head of the list, and its address differs from the old one.
    MEM_POOL pool = old->pool;
    unlink_block(old);
    old->magic = FREED_MAGIC;
    std::free(old);
    link_block(pool, h);
    return user;
}

int MemFreePtr(void* block)
{
    if (!live_block(block)) return 0;
    BlockHeader* h = header_of(block);
    unlink_block(h);
    h->magic = FREED_MAGIC;
    std::free(h);
    return 1;
}

int MemPoolCheck(MEM_POOL pool)
{
    if (!pool || pool->magic != POOL_MAGIC) return 0;
    size_t bytes = 0;
    size_t count = 0;
    const BlockHeader* prev = nullptr;
    // Comparing prev with the block just visited also ends the walk when a link leads back into
    // the list, as a block reached a second time has another predecessor.
    for (const BlockHeader* h = pool->head; h; h = h->next) {
        if (h->magic != BLOCK_MAGIC || h->pool != pool || h->prev != prev) return 0;
        bytes += h->size;
        ++count;
        prev = h;
    }
    return bytes == pool->bytes && count == pool->count ? 1 : 0;
}

void MemPoolShrink(MEM_POOL) {}

size_t MemPoolSize(MEM_POOL pool)
{
    return pool && pool->magic == POOL_MAGIC ? pool->bytes : 0;
}

size_t MemPoolCount(MEM_POOL pool)
{
    return pool && pool->magic == POOL_MAGIC ? pool->count : 0;
}

void zp_heap_fail_at(unsigned long nth, int persistent)
{
    // The count restarts, so nth is relative to this call: with 3, two allocations succeed and the
    // third fails; the fourth succeeds unless persistent is set.
    g_alloc_count = 0;
    g_fail_nth = nth;
    g_fail_persistent = persistent;
}

unsigned long zp_heap_allocations()
{
    return g_alloc_count;
}

int zp_heap_may_allocate()
{
    ++g_alloc_count;
    // Needed for switching off: with nth 0 and persistent set, the last test would refuse
    // everything, as the count is already above 0.
    if (g_fail_nth == 0) return 1;
    if (g_alloc_count == g_fail_nth) return 0;
    if (g_fail_persistent && g_alloc_count > g_fail_nth) return 0;
    return 1;
}
