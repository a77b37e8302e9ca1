#pragma once
// Many short texts in one buffer, by number, with an optional look-up by
// content (built on first use) that finds an equal text or adds it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/intern_table.h"

namespace zembrix::xlsx {

class TextTable {
public:
    std::uint32_t add(std::string_view text);
    std::string_view operator[](std::uint32_t id) const {
        const std::uint32_t begin = id == 0 ? 0 : ends_[id - 1];
        return std::string_view(bytes_).substr(begin, ends_[id] - begin);
    }
    std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(ends_.size()); }
    std::optional<std::uint32_t> find(std::string_view text) const;
    std::uint32_t intern(std::string_view text);
    void reserve(std::size_t texts, std::size_t bytes) {
        ends_.reserve(texts);
        bytes_.reserve(bytes);
    }

private:
    std::uint32_t append(std::string_view text);
    void index() const;
    std::string bytes_;
    std::vector<std::uint32_t> ends_;
    mutable InternTable index_;
};

}  // namespace zembrix::xlsx
