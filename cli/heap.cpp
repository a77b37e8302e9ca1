#include "cli/heap.h"

#include <malloc.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "workbook/huge_pages.h"

namespace zembrix::cli {
namespace {
constexpr std::size_t kMmapThreshold = std::size_t{256} << 20;
void* skipped = nullptr;  // see PrepareHeapFor
}  // namespace

void TuneHeap() {
    // Fresh mappings for large buffers would cost a page fault per page every time.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapThreshold));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(kMmapThreshold));
    // The compressing threads allocate a few large pieces each: from the one heap, not
    // from an arena of their own that is touched afresh (and counts in the peak).
    mallopt(M_ARENA_MAX, 1);
}

void PrepareHeapFor(std::uintmax_t fileBytes) {
    // Below the mapping threshold, so that the block comes from the heap's top.
    const auto bytes = static_cast<std::size_t>(std::min<std::uintmax_t>(fileBytes * 8, kMmapThreshold - kHugePage));
    if (bytes < 2 * kHugePage) return;  // no whole huge page inside
    void* block = std::malloc(bytes);
    if (block == nullptr) return;
    // Where the heap's top lies is random, and the buffers' bytes below the first
    // whole huge page take a fault for each 4 KiB: up to 512 more in one run than in
    // another. A piece that stays allocated, never written, takes that stretch, so
    // that the top starts on a huge page (the allocator adds 8 bytes of its own).
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::size_t gap = ((start + kHugePage - 1) & ~(kHugePage - 1)) - start;
    if (gap >= 64 && skipped == nullptr) {
        std::free(block);
        skipped = std::malloc(gap - sizeof(std::size_t));
        block = std::malloc(bytes);
        if (block == nullptr) return;
    }
    OfferHugePages(block, bytes);
    // Freed untouched, the block returns to the top of the heap, where the
    // workbook's buffers are then carved from; it costs no memory until they are.
    std::free(block);
}

}  // namespace zembrix::cli
