#pragma once
// Conversions between the UTF-16 that files store and the UTF-8 used everywhere
// else. Invalid input becomes U+FFFD; nothing here throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zembrix::unicode {

void appendUtf8(std::string& out, char32_t c);
// UTF-16 code units, pairing surrogates.
void appendUtf8(std::string& out, std::u16string_view units);
// count UTF-16 units stored little-endian at `units`.
void appendUtf16LeAsUtf8(std::string& out, const std::uint8_t* units, std::size_t count);
std::string toUtf8(std::u16string_view units);
std::u16string utf8ToUtf16(std::string_view text);
// The code point starting at text[at] (at < text.size()) and its length in bytes:
// U+FFFD and 1 for a byte that does not start a valid sequence (overlong forms,
// surrogates and values past U+10FFFF are not valid).
char32_t decodeUtf8(std::string_view text, std::size_t at, std::size_t& length) noexcept;
// How many bytes of text hold its first `units` UTF-16 units, ending between two
// characters: the length limits of Excel and Windows count these units.
std::size_t prefixOfUnits(std::string_view text, std::size_t units) noexcept;
std::size_t utf16Length(std::string_view text) noexcept;

// The names made distinct ignoring ASCII letter case, as Windows numbers copies:
// a name met before becomes "stem (2).ext", "stem (3).ext"... (with extensions,
// else the suffix ends the name), at most `units` UTF-16 units long, the stem cut
// to make room. Names given are taken to fit already.
std::vector<std::string> distinctNames(const std::vector<std::string>& names, std::size_t units, bool extensions);

}  // namespace zembrix::unicode
