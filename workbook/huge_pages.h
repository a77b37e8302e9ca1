#pragma once
// A large buffer about to be filled whole, offered huge pages: one page fault for
// each 2 MiB instead of each 4 KiB. Only the 2 MiB blocks lying wholly inside it
// are offered, so no memory beside it becomes resident.
#include <cstddef>
#include <cstdint>
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif

namespace zembrix {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Call before the buffer is first written; where the system has no such advice, nothing.
inline void OfferHugePages(const void* data, std::size_t size) noexcept {
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = kHugePage;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (start + size) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace zembrix
