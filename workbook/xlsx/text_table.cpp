#include "workbook/xlsx/text_table.h"

#include <stdexcept>

#include "workbook/error.h"

namespace zembrix::xlsx {

std::uint32_t TextTable::add(std::string_view text) {
    if (bytes_.size() + text.size() > 0xFFFFFFFFu || ends_.size() >= 0xFFFFFFF0u) {
        throw WorkbookError(ErrorKind::TooLarge, MessageId::XlsxTextOver4Gb);
    }
    bytes_.append(text);
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    const auto id = static_cast<std::uint32_t>(ends_.size() - 1);
    if (!slots_.empty()) {
        if (ends_.size() * 2 > slots_.size()) {
            slots_.clear();
            index();
        } else {
            place(id);
        }
    }
    return id;
}

std::size_t TextTable::hash(std::string_view text) noexcept {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

void TextTable::place(std::uint32_t id) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash((*this)[id]) & mask;
    while (slots_[i] != 0) {
        if ((*this)[slots_[i] - 1] == (*this)[id]) return;  // the first of equal texts stays the one found
        i = (i + 1) & mask;
    }
    slots_[i] = id + 1;
}

void TextTable::index() const {
    std::size_t n = 1024;
    while (n < ends_.size() * 2 + 2) n *= 2;
    slots_.assign(n, 0);
    for (std::uint32_t id = 0; id < size(); ++id) place(id);
}

std::optional<std::uint32_t> TextTable::find(std::string_view text) const {
    if (slots_.empty()) index();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(text) & mask; slots_[i] != 0; i = (i + 1) & mask) {
        if ((*this)[slots_[i] - 1] == text) return slots_[i] - 1;
    }
    return std::nullopt;
}

std::uint32_t TextTable::intern(std::string_view text) {
    if (const auto id = find(text)) return *id;
    return add(text);
}

}  // namespace zembrix::xlsx
