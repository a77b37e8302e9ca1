#pragma once
// Many short texts in one buffer, by number, with an optional look-up by
// content (built on first use) that finds an equal text or adds it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    static std::size_t hash(std::string_view text) noexcept;
    void reserve(std::size_t texts, std::size_t bytes) {
        ends_.reserve(texts);
        bytes_.reserve(bytes);
    }

private:
    void index() const;
    void place(std::uint32_t id) const;
    std::string bytes_;
    std::vector<std::uint32_t> ends_;
    mutable std::vector<std::uint32_t> slots_;  // id + 1, 0 when free
};

}  // namespace zembrix::xlsx
