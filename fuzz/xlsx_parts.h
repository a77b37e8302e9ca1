#pragma once
// The input of xlsx_parts_fuzz: the first worksheet's part, then optionally the
// shared strings and the calculation chain, each after kPartSeparator; an empty
// or absent piece leaves that part out of the package.
#include <array>
#include <string_view>

namespace xlsx_fuzz {

// Not UTF-8, and U+FFFF twice in UTF-16: no real part holds it.
inline constexpr std::string_view kPartSeparator = "\xFF\xFF\xFF\xFF";

// sheet, shared strings, calculation chain
inline std::array<std::string_view, 3> SplitParts(std::string_view input) {
    std::array<std::string_view, 3> out;
    for (std::string_view& s : out) {
        const std::size_t at = input.find(kPartSeparator);
        s = input.substr(0, at);
        input = at == std::string_view::npos ? std::string_view() : input.substr(at + kPartSeparator.size());
    }
    return out;
}

}  // namespace xlsx_fuzz
