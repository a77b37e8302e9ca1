/*
 * Decodes UTF-8 byte by byte into code points, turning each malformed sequence into one U+FFFD
 * instead of failing. The lead byte gives the length and payload bits, the continuation bytes are
 * folded in six bits at a time, and the result is checked before it is kept.
 */
#include "pages/surface.h"

namespace zembrix::pages {

std::u32string codePoints(std::string_view utf8) {
    std::u32string out;
    // There are never more code points than bytes.
    out.reserve(utf8.size());
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t c = 0;
        char32_t least = 0;
        if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1Fu, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0Fu, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07u, least = 0x10000;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        // Reads at most extra continuation bytes, stopping at the end or at the first byte that is
        // not 10xxxxxx.
        for (; j < n && j <= i + static_cast<std::size_t>(extra); ++j) {
            const auto t = static_cast<unsigned char>(utf8[j]);
            if ((t & 0xC0) != 0x80) break;
            c = (c << 6) | (t & 0x3Fu);
        }
        // Rejects truncated sequences, overlong forms below least, values past U+10FFFF, and
        // surrogates.
        if (j != i + 1 + static_cast<std::size_t>(extra) || c < least || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
            out.push_back(0xFFFD);
            // Skips the bytes already read, so E4 B8 followed by 'A' gives U+FFFD and then 'A'.
            i = j > i + 1 ? j : i + 1;
            continue;
        }
        out.push_back(c);
        i = j;
    }
    return out;
}

}  // namespace zembrix::pages
