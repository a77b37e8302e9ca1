/*
 * Keeps all texts in one byte buffer plus each text's end offset, so an id is an index into ends_.
 * A hash index over them is built lazily on the first find or intern, and is then kept up to date
 * by add and intern.
 */
#include "workbook/xlsx/text_table.h"

#include "workbook/error.h"

namespace zembrix::xlsx {

std::uint32_t TextTable::append(std::string_view text) {
    // Offsets and ids are 32-bit, so total bytes and the number of texts are capped; past either
    // cap the table throws TooLarge.
    if (bytes_.size() + text.size() > 0xFFFFFFFFu || ends_.size() >= 0xFFFFFFF0u) {
        throw WorkbookError(ErrorKind::TooLarge, MessageId::XlsxTextOver4Gb);
    }
    bytes_.append(text);
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    return static_cast<std::uint32_t>(ends_.size() - 1);
}

std::uint32_t TextTable::add(std::string_view text) {
    const std::uint32_t id = append(text);
    // Before the index exists, add only appends, and index() takes the text in later.
    if (!index_.empty()) {
        // The first of equal texts stays the one found.
        const std::string_view stored = (*this)[id];
        index_.add(HashText(stored), id, [&](std::uint32_t other) { return (*this)[other] == stored; });
    }
    return id;
}

void TextTable::index() const {
    index_.reset(ends_.size());
    for (std::uint32_t id = 0; id < size(); ++id) {
        const std::string_view text = (*this)[id];
        index_.add(HashText(text), id, [&](std::uint32_t other) { return (*this)[other] == text; });
    }
}

std::optional<std::uint32_t> TextTable::find(std::string_view text) const {
    if (index_.empty()) index();
    const std::uint32_t id = index_.lookUp(HashText(text), [&](std::uint32_t other) { return (*this)[other] == text; });
    if (id == InternTable::kNone) return std::nullopt;
    return id;
}

std::uint32_t TextTable::intern(std::string_view text) {
    if (index_.empty()) index();
    const std::uint32_t hash = HashText(text);
    InternTable::Slot& s = index_.find(hash, [&](std::uint32_t other) { return (*this)[other] == text; });
    if (s.id != InternTable::kNone) return s.id;
    // append leaves index_ untouched, so the slot found above is still the right one to fill.
    const std::uint32_t id = append(text);
    index_.fill(s, id);
    return id;
}

}  // namespace zembrix::xlsx
