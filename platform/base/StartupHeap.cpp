#include "platform/base/StartupHeap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace plat {

namespace {

// The start-up's pictures, their driver copies and its programs fit in this.
constexpr size_t kReservedBytes = size_t(64) << 20;
// The largest block glibc still takes from the heap rather than mapping on its own (its cap).
constexpr int kLargestHeapBlock = 32 << 20;
constexpr size_t kLargePage = size_t(2) << 20;
static_assert(kReservedBytes % kLargePage == 0);

} // namespace

void PrepareStartupHeap() {
    static bool done = false;
    if (done)
        return;
    done = true;
    // Large blocks come from the heap, freed ones stay there for the next ones, and the heap
    // grows by the whole reserve at its next growth.
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, int(2 * kReservedBytes));
    mallopt(M_TOP_PAD, int(kReservedBytes));
    // Every thread allocates from this one heap, so that pictures decoded on workers land on its
    // large pages too (a thread's own heap is cleared page by page).
    mallopt(M_ARENA_MAX, 1);
    // A block the heap's free top cannot hold makes it grow now; the area from that block to the
    // new end is the reserve.
    void* block = std::malloc(kLargePage);
    if (!block)
        return;
    const auto from = (reinterpret_cast<uintptr_t>(block) + kLargePage - 1) & ~(kLargePage - 1);
    const auto to = reinterpret_cast<uintptr_t>(sbrk(0)) & ~(kLargePage - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    std::free(block);
}

} // namespace plat
