#include "workbook/unicode.h"

#include "workbook/bytes.h"

namespace zembrix::unicode {

void appendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

namespace {

template <typename Unit>
void appendUnits(std::string& out, std::size_t count, Unit unit) {
    for (std::size_t i = 0; i < count; ++i) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
            const char32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        appendUtf8(out, c);
    }
}

}  // namespace

void appendUtf8(std::string& out, std::u16string_view units) {
    appendUnits(out, units.size(), [&](std::size_t i) { return char32_t{units[i]}; });
}

void appendUtf16LeAsUtf8(std::string& out, const std::uint8_t* units, std::size_t count) {
    appendUnits(out, count, [&](std::size_t i) { return char32_t{bytes::getU16(units + 2 * i)}; });
}

std::string toUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    appendUtf8(out, units);
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        char32_t c = 0xFFFD;
        std::size_t len = 1;
        if (b0 < 0x80) {
            c = b0;
        } else {
            std::size_t need = 0;
            char32_t min = 0;
            if ((b0 & 0xE0) == 0xC0) {
                need = 1;
                c = b0 & 0x1Fu;
                min = 0x80;
            } else if ((b0 & 0xF0) == 0xE0) {
                need = 2;
                c = b0 & 0x0Fu;
                min = 0x800;
            } else if ((b0 & 0xF8) == 0xF0) {
                need = 3;
                c = b0 & 0x07u;
                min = 0x10000;
            }
            bool good = need > 0;
            for (std::size_t k = 1; good && k <= need; ++k) {
                if (i + k >= text.size()) {
                    good = false;
                    break;
                }
                const auto b = static_cast<unsigned char>(text[i + k]);
                if ((b & 0xC0) != 0x80) {
                    good = false;
                    break;
                }
                c = (c << 6) | (b & 0x3Fu);
            }
            if (good && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
                len = need + 1;
            } else {
                c = 0xFFFD;
                len = 1;
            }
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += len;
    }
    return out;
}

}  // namespace zembrix::unicode
