#pragma once
// The workbook's shared-string table (SST) and its EXTSST index: parsed once,
// strings added by writes interned into it, and both records written back with
// the original strings' bytes untouched.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workbook/intern_table.h"
#include "workbook/xls/records.h"

namespace zembrix::xls {

class SharedStrings {
public:
    // records: the header offsets of the SST and its CONTINUE records, in order.
    void parse(std::span<const std::uint8_t> stream, std::vector<std::size_t> records);
    void noteExtSst(std::size_t pos) {
        if (extSstPos_ == SIZE_MAX) extSstPos_ = pos;
    }
    // What the sheets' LABELSST records say: how many there are (when every
    // sheet could be walked) and one past the highest index they name.
    void noteLabelSsts(std::size_t count, bool known, std::uint64_t indexEnd);

    // The string at index, or "" past the table's end.
    std::string_view text(std::uint32_t index) const noexcept {
        if (std::size_t{index} + 1 >= offsets_.size()) return {};
        return std::string_view(text_).substr(offsets_[index], offsets_[index + 1] - offsets_[index]);
    }
    // The index of text, added to the table when it is new. Throws WorkbookError
    // when the table cannot take more strings.
    std::uint32_t intern(std::string_view text);
    // How many new strings writes may bring: the look-up is built with room for
    // them, since growing it on the way costs more than all the look-ups.
    void expectAdditions(std::size_t count) noexcept { expected_ = count; }
    // Frees the look-up intern() uses; the next intern() builds it again.
    void releaseIndex() noexcept {
        index_.release();
        indexBuilt_ = false;
    }
    // A cell starts or stops pointing into the table.
    void referenceAdded() noexcept { ++referenceDelta_; }
    void referenceRemoved() noexcept { --referenceDelta_; }

    // Writes one record of the globals substream, or what replaces it; false when
    // the caller should copy the record as it is (after anything written here).
    // places collects where the new strings that start an EXTSST bucket land, for
    // the EXTSST written after them; the caller keeps it across the records of one write.
    using Places = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    bool write(std::vector<std::uint8_t>& out, const biff::Record& rec, std::span<const std::uint8_t> stream,
               Places& places) const;
    // Bytes that the write may add, for reserving the output.
    std::size_t growth() const noexcept;

private:
    std::uint32_t count() const noexcept { return static_cast<std::uint32_t>(offsets_.size() - 1); }
    bool added() const noexcept { return count() > original_; }
    // Strings to an EXTSST bucket.
    std::uint32_t extSstStride() const noexcept { return std::max<std::uint32_t>(count() / 128 + 1, 8); }
    // The slot holding text's index, or the free one where it would go.
    InternTable::Slot& slot(std::string_view text, std::uint32_t hash);
    void buildIndex();
    void appendStrings(std::vector<std::uint8_t>& out, std::size_t recHeader, std::uint32_t first, Places& where) const;
    void writeExtSst(std::vector<std::uint8_t>& out, const Places& where) const;

    bool present_ = false;
    std::vector<std::size_t> records_;  // SST and its CONTINUE records
    bool appendable_ = true;            // the chain ends right after its last string
    std::uint32_t totalHeader_ = 0;
    std::string text_;  // every string, UTF-8, one after another
    std::vector<std::uint32_t> offsets_{0};
    std::vector<std::uint32_t> start_;  // stream offset of each original string
    std::vector<bool> plain_;           // neither rich text nor phonetic
    std::uint32_t original_ = 0;
    std::size_t extSstPos_ = SIZE_MAX;
    // LABELSST records in all sheets, and one past the highest index they name.
    std::size_t labelSsts_ = 0;
    bool labelSstsKnown_ = true;
    std::uint64_t referenced_ = 0;
    long long referenceDelta_ = 0;
    // The indexes by their text, for reusing a string. Built on the first intern.
    InternTable index_;
    bool indexBuilt_ = false;
    std::size_t expected_ = 0;
};

}  // namespace zembrix::xls
