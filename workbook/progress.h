#pragma once
// Reading and writing a big workbook reported as a bar's progress, counted in
// the bytes of the parts that take the time.
#include <cstddef>
#include <cstdint>

#include "sheet/progress.h"

namespace zembrix {

class ByteProgress {
public:
    // Reports (0, maximum) at once when there is a progress to report to.
    ByteProgress(const Progress& progress, std::uint64_t total);
    // bytes more of the total are done; called from the thread that reads or
    // writes (the one that passed the progress), never from a helper thread.
    void advance(std::size_t bytes);
    // The whole total is done.
    void finish();

    // The bar's whole length: bytes are scaled to it, so that any size fits an int.
    static constexpr std::int32_t kMaximum = 1 << 16;

private:
    const Progress* progress_;
    std::uint64_t total_;
    std::uint64_t done_ = 0;
};

}  // namespace zembrix
