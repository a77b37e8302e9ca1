#pragma once
// Cell text as every layer reads it: trimming, and the two sex words.
#include <cstdint>
#include <string_view>

namespace zembrix {

// Drops leading and trailing characters of code 32 or less. Text is UTF-8, where
// every such character is a single byte that never occurs inside a multi-byte
// sequence, so a full-width space (U+3000) is kept.
constexpr std::string_view trimmed(std::string_view text) noexcept {
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 32) ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
    return text.substr(first, last - first);
}

// trimmed(), and full-width (U+3000) and no-break (U+00A0) spaces too: what a
// roster typed in a Chinese office suite pads its cells with.
constexpr std::string_view trimmedWide(std::string_view text) noexcept {
    for (;;) {
        const std::string_view before = text;
        text = trimmed(text);
        for (const std::string_view space : {std::string_view("\xE3\x80\x80"), std::string_view("\xC2\xA0")}) {
            if (text.starts_with(space)) text.remove_prefix(space.size());
            if (text.ends_with(space)) text.remove_suffix(space.size());
        }
        if (text.size() == before.size()) return text;
    }
}

inline constexpr std::string_view kMale = "男";
inline constexpr std::string_view kFemale = "女";

enum class SexKind : std::uint8_t { Boy, Girl, Other };

// A sex as the written text gives it (男 or 女; any other text is neither).
constexpr SexKind SexKindOf(std::string_view sex) noexcept {
    return sex == kMale ? SexKind::Boy : sex == kFemale ? SexKind::Girl : SexKind::Other;
}

}  // namespace zembrix
