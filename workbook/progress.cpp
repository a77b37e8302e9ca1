#include "workbook/progress.h"

#include <algorithm>

namespace zembrix {

ByteProgress::ByteProgress(const Progress& progress, std::uint64_t total)
    : progress_(progress ? &progress : nullptr), total_(total) {
    if (progress_) (*progress_)(0, kMaximum);
}

void ByteProgress::advance(std::size_t bytes) {
    if (!progress_) return;
    done_ = std::min(total_, done_ + bytes);
    // total_ is at most a few GB, so the product fits.
    (*progress_)(total_ ? static_cast<std::int32_t>(done_ * kMaximum / total_) : 0, kMaximum);
}

void ByteProgress::finish() {
    if (progress_) (*progress_)(kMaximum, kMaximum);
}

}  // namespace zembrix
