#pragma once
// Conversions between the UTF-16 that files store and the UTF-8 used everywhere
// else. Invalid input becomes U+FFFD; nothing here throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zembrix::unicode {

void appendUtf8(std::string& out, char32_t c);
// UTF-16 code units, pairing surrogates.
void appendUtf8(std::string& out, std::u16string_view units);
// count UTF-16 units stored little-endian at `units`.
void appendUtf16LeAsUtf8(std::string& out, const std::uint8_t* units, std::size_t count);
std::string toUtf8(std::u16string_view units);
std::u16string utf8ToUtf16(std::string_view text);

}  // namespace zembrix::unicode
