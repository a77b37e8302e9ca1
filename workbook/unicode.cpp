/*
 * Converts between UTF-16 code units, held in memory or as little-endian bytes, and UTF-8, counts
 * UTF-8 text in UTF-16 units, and cuts it at a unit limit. Every UTF-16 path goes through
 * appendUnits, which pairs surrogates and passes each code point to appendUtf8. Every UTF-8 path
 * goes through decodeUtf8. distinctNames builds on the unit counting to number duplicate names
 * within a length limit.
 */
#include "workbook/unicode.h"

#include <algorithm>
#include <map>
#include <set>

#include "workbook/bytes.h"

namespace zembrix::unicode {

void appendUtf8(std::string& out, char32_t c) {
    // Surrogates and values past U+10FFFF cannot be encoded, so they become U+FFFD. A lone
    // surrogate from appendUnits also ends up here.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // Example: U+00E9 gives 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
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
        // A high surrogate at the end, or one not followed by a low surrogate, is passed on alone
        // and becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
            const char32_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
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

char32_t decodeUtf8(std::string_view text, std::size_t at, std::size_t& length) noexcept {
    length = 1;
    const auto b0 = static_cast<unsigned char>(text[at]);
    if (b0 < 0x80) return b0;
    std::size_t need = 0;
    char32_t c = 0, min = 0;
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
    } else {
        return 0xFFFD;
    }
    // Fewer than need bytes follow the lead byte. The truncated sequence yields U+FFFD with length
    // 1, so scanning resumes at the next byte.
    if (text.size() - at <= need) return 0xFFFD;
    for (std::size_t k = 1; k <= need; ++k) {
        const auto b = static_cast<unsigned char>(text[at + k]);
        if ((b & 0xC0) != 0x80) return 0xFFFD;
        c = (c << 6) | (b & 0x3Fu);
    }
    // Rejected forms keep length 1, so callers step one byte and every bad byte becomes its own
    // U+FFFD.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
    length = need + 1;
    return c;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = 1;
        char32_t c = decodeUtf8(text, i, length);
        // Code points past U+FFFF become a surrogate pair. A U+FFFD standing for bad bytes stays a
        // single unit.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += length;
    }
    return out;
}

std::size_t prefixOfUnits(std::string_view text, std::size_t units) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = 1;
        // A character above U+FFFF takes two units. When only one unit is left, that character is
        // left out whole rather than split, so the prefix may hold fewer than units units.
        const std::size_t need = decodeUtf8(text, i, length) >= 0x10000 ? 2u : 1u;
        if (need > units) break;
        units -= need;
        i += length;
    }
    return i;
}

std::size_t utf16Length(std::string_view text) noexcept {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        units += decodeUtf8(text, i, length) >= 0x10000 ? 2u : 1u;
        i += length;
    }
    return units;
}

std::vector<std::string> distinctNames(const std::vector<std::string>& names, std::size_t units, bool extensions) {
    // Only ASCII letters are folded, so other letters that differ only in case count as different
    // names.
    const auto key = [](std::string_view name) {
        std::string lower(name);
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return lower;
    };
    std::set<std::string> taken;
    std::map<std::string, std::size_t> next;  // the number to try next for a name met before
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const std::string& name : names) {
        const std::string given = key(name);
        // The first name with a given key is kept exactly as given.
        if (taken.insert(given).second) {
            out.push_back(name);
            continue;
        }
        const std::size_t dot = extensions ? name.rfind('.') : std::string::npos;
        std::string_view stem = name, extension;
        // dot > 0 makes a name starting with its only dot, such as ".cfg", all stem.
        if (dot != std::string::npos && dot > 0) {
            stem = std::string_view(name).substr(0, dot);
            extension = std::string_view(name).substr(dot);
        }
        // The counter is kept per key, so a third "Book" starts at (3) instead of trying (2)
        // again.
        for (std::size_t& n = next.try_emplace(given, 2).first->second;; ++n) {
            const std::string suffix = " (" + std::to_string(n) + ")";
            std::string_view ext = extension, base = stem;
            // When the extension and suffix leave no unit for the stem, the extension is dropped
            // and the whole name is cut instead.
            if (utf16Length(ext) + suffix.size() >= units) {
                ext = {};
                base = name;
            }
            // min keeps room from wrapping below zero. Example: units 10, "Quarterly.xlsx", n 2:
            // ".xlsx" 5 + " (2)" 4 leaves room 1, giving "Q (2).xlsx".
            const std::size_t room = units - std::min(units, utf16Length(ext) + suffix.size());
            std::string candidate(base.substr(0, prefixOfUnits(base, room)));
            candidate += suffix;
            candidate += ext;
            // A candidate that clashes with a name already taken makes the loop try the next
            // number.
            if (taken.insert(key(candidate)).second) {
                out.push_back(std::move(candidate));
                // break skips the loop's own increment, so n is advanced here for the next
                // duplicate of this key.
                ++n;
                break;
            }
        }
    }
    return out;
}

}  // namespace zembrix::unicode
