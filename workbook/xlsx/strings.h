#pragma once
// The shared-strings part: its texts read in one streaming pass, and the part
// written again with texts appended and its counts brought up to date.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "workbook/container/zip.h"
#include "workbook/progress.h"
#include "workbook/xlsx/text_table.h"

namespace zembrix::xlsx {

class SharedStrings {
public:
    // read, when given, advances by the part's bytes as they are read.
    SharedStrings(const zip::Archive& archive, const zip::Entry& part, ByteProgress* read = nullptr);
    const TextTable& texts() const noexcept { return texts_; }

    // The part with `count` texts added at its end, text(i) giving each; count
    // of references changes by referenceDelta.
    void writePart(const zip::Archive& archive, const zip::Entry& part, std::size_t count,
                   const std::function<std::string_view(std::size_t)>& text, long long referenceDelta,
                   const std::function<void(std::string_view)>& out, ByteProgress* written = nullptr) const;

private:
    friend class StringsScanner;
    TextTable texts_;
    std::string prefix_;
    std::uint64_t tagEnd_ = 0;    // past the <sst ...> start tag
    std::uint64_t insertAt_ = 0;  // "</sst>", or the "/>" of an empty element
    bool empty_ = false;
    // count and uniqueCount: where their values lie, and what they say
    std::uint64_t countAt_ = 0, countLength_ = 0, uniqueAt_ = 0, uniqueLength_ = 0;
    long long count_ = -1, unique_ = -1;
};

}  // namespace zembrix::xlsx
