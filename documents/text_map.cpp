/*
 * Corrects the ToUnicode maps in a PDF that Qt has just written, working on the captured tail of
 * the file by scanning its bytes. repairTextMaps reads the last trailer for /Size, /Root, /Info
 * and the previous xref offset. It finds each /ToUnicode stream, parses it into a
 * glyph-to-character map, and picks the glyph order from drawing that agrees with it best. Where
 * that order knows glyphs the map lacks or maps differently, a new stream with the same object
 * number is appended. A fresh xref section and trailer then chain back through /Prev, so readers
 * take the new object. The function returns how many maps were replaced, or 0 when the tail cannot
 * be read or nothing differs.
 */
#include "documents/text_map.h"

#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace zembrix::documents {

namespace {

// The NUL byte counts as blank, as in PDF.
bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

// The whole number at from (after blanks), and where it ends.
std::optional<long long> numberAt(const QByteArray& s, qsizetype& from) {
    while (from < s.size() && isSpace(s[from])) ++from;
    const qsizetype start = from;
    long long value = 0;
    // At most 18 digits are read, which always fits in a long long; any further digits are left
    // unread.
    while (from < s.size() && s[from] >= '0' && s[from] <= '9' && from - start < 18)
        value = value * 10 + (s[from++] - '0');
    // Returns nullopt when no digit follows the blanks; from has still moved past them.
    if (from == start) return std::nullopt;
    return value;
}

// "N G R" after key in dict, as written.
QByteArray referenceAfter(const QByteArray& dict, const char* key) {
    // Only the key's first occurrence is used.
    qsizetype at = dict.indexOf(key);
    if (at < 0) return {};
    at += static_cast<qsizetype>(std::char_traits<char>::length(key));
    const qsizetype start = at;
    const auto object = numberAt(dict, at);
    const auto generation = numberAt(dict, at);
    while (at < dict.size() && isSpace(dict[at])) ++at;
    // Two numbers followed by R are required, so "/Root 5 0 R" yields "5 0 R".
    if (!object || !generation || at >= dict.size() || dict[at] != 'R') return {};
    return dict.mid(start, at + 1 - start).trimmed();
}

// The stream of object number within text, or nothing.
std::optional<QByteArray> objectStream(const QByteArray& text, long long number) {
    // Only generation 0 is looked for.
    const QByteArray head = QByteArray::number(number) + " 0 obj";
    for (qsizetype at = text.indexOf(head); at >= 0; at = text.indexOf(head, at + 1)) {
        // The preceding byte must be blank, so a search for "5 0 obj" skips "15 0 obj".
        if (at > 0 && !isSpace(text[at - 1])) continue;
        const qsizetype end = text.indexOf("endobj", at);
        const qsizetype stream = text.indexOf("stream", at);
        // The first true match decides the result: if it has no stream, nothing is returned.
        if (end < 0 || stream < 0 || stream > end) return std::nullopt;
        // 6 is the length of "stream"; the end of line after it, CRLF or LF, is skipped.
        qsizetype begin = stream + 6;
        if (begin < text.size() && text[begin] == '\r') ++begin;
        if (begin < text.size() && text[begin] == '\n') ++begin;
        const qsizetype close = text.indexOf("endstream", begin);
        if (close < 0 || close > end) return std::nullopt;
        return text.mid(begin, close - begin);
    }
    return std::nullopt;
}

// hex is UTF-16BE, and only its first code point is kept: "00410042" gives 0x41.
char32_t firstCodePoint(const QByteArray& hex) {
    const QByteArray bytes = QByteArray::fromHex(hex);
    // Fewer than two bytes give 0, which callers treat as no character.
    if (bytes.size() < 2) return 0;
    auto unit = [&bytes](qsizetype i) {
        return static_cast<char32_t>((static_cast<unsigned char>(bytes[i]) << 8) |
                                     static_cast<unsigned char>(bytes[i + 1]));
    };
    const char32_t first = unit(0);
    if (first >= 0xD800 && first < 0xDC00 && bytes.size() >= 4)
        return 0x10000 + ((first - 0xD800) << 10) + (unit(2) - 0xDC00);
    return first;
}

// Glyph number to character, as a ToUnicode CMap (bfchar and bfrange) says.
std::map<long long, char32_t> parseCMap(const QByteArray& cmap) {
    std::map<long long, char32_t> out;
    enum class Mode { None, Char, Range } mode = Mode::None;
    // Operands are gathered here until an entry is complete: two for bfchar, three for a plain
    // range.
    std::vector<QByteArray> pending;  // hex operands of the entry being read
    bool inArray = false;
    std::vector<QByteArray> array;
    qsizetype i = 0;
    while (i < cmap.size()) {
        const char c = cmap[i];
        if (c == '<') {
            const qsizetype close = cmap.indexOf('>', i);
            if (close < 0) break;
            QByteArray hex = cmap.mid(i + 1, close - i - 1);
            i = close + 1;
            if (inArray) {
                array.push_back(hex);
                continue;
            }
            pending.push_back(hex);
            if (mode == Mode::Char && pending.size() == 2) {
                // bfchar maps one glyph to one character.
                out[pending[0].toLongLong(nullptr, 16)] = firstCodePoint(pending[1]);
                pending.clear();
            } else if (mode == Mode::Range && pending.size() == 3) {
                const long long lo = pending[0].toLongLong(nullptr, 16);
                const long long hi = pending[1].toLongLong(nullptr, 16);
                const char32_t first = firstCodePoint(pending[2]);
                // Consecutive glyphs get consecutive code points: <0003> <0005> <0041> maps 3, 4
                // and 5 to 0x41, 0x42 and 0x43. A single range is capped at 0x10000 glyphs.
                for (long long g = lo; g <= hi && g - lo < 0x10000; ++g) out[g] = first + static_cast<char32_t>(g - lo);
                pending.clear();
            }
        } else if (c == '[') {
            inArray = true;
            array.clear();
            ++i;
        } else if (c == ']') {
            inArray = false;
            // The array form <lo> <hi> [<u0> <u1> …] gives each successive glyph from lo its own
            // character.
            if (mode == Mode::Range && pending.size() == 2) {
                const long long lo = pending[0].toLongLong(nullptr, 16);
                for (std::size_t k = 0; k < array.size(); ++k)
                    out[lo + static_cast<long long>(k)] = firstCodePoint(array[k]);
            }
            pending.clear();
            ++i;
        } else if (cmap.mid(i, 11) == "beginbfchar") {
            mode = Mode::Char, pending.clear(), i += 11;
        } else if (cmap.mid(i, 12) == "beginbfrange") {
            mode = Mode::Range, pending.clear(), i += 12;
        } else if (cmap.mid(i, 3) == "end" && (cmap.mid(i, 9) == "endbfchar" || cmap.mid(i, 10) == "endbfrange")) {
            mode = Mode::None, pending.clear(), i += 9;
        } else {
            ++i;
        }
    }
    return out;
}

// Uppercase UTF-16 hex; above the basic plane a surrogate pair, so 0x1F600 becomes "D83DDE00".
QByteArray utf16Hex(char32_t c) {
    char buf[16];
    if (c >= 0x10000) {
        const char32_t v = c - 0x10000;
        std::snprintf(buf, sizeof buf, "%04X%04X", static_cast<unsigned>(0xD800 + (v >> 10)),
                      static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
    } else {
        std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(c));
    }
    return buf;
}

// chars is indexed by glyph number. Glyph 0 and entries holding 0 get no mapping.
QByteArray buildCMap(const std::vector<char32_t>& chars) {
    QByteArray entries;
    int inBlock = 0;
    QByteArray block;
    auto close = [&] {
        if (inBlock == 0) return;
        entries += QByteArray::number(inBlock) + " beginbfchar\n" + block + "endbfchar\n";
        block.clear();
        inBlock = 0;
    };
    for (std::size_t g = 1; g < chars.size(); ++g) {
        if (chars[g] == 0) continue;
        char cid[8];
        std::snprintf(cid, sizeof cid, "%04X", static_cast<unsigned>(g));
        block += "<" + QByteArray(cid) + "> <" + utf16Hex(chars[g]) + ">\n";
        // Once 100 entries are gathered, the block is written and a new one begins.
        if (++inBlock == 100) close();  // at most 100 entries to a block
    }
    close();
    // The codespace is two bytes wide, matching the four-hex-digit glyph codes above.
    return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
           "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
           "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
           "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
           entries + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

}  // namespace

int repairTextMaps(CapturingDevice& device, const GlyphOrder& order) {
    // Holds only what was written after capturing started, which must include the final trailer.
    const QByteArray& tail = device.captured();
    const qsizetype trailerAt = tail.lastIndexOf("trailer");
    qsizetype startxrefAt = tail.lastIndexOf("startxref");
    if (trailerAt < 0 || startxrefAt < trailerAt) return 0;
    const QByteArray trailer = tail.mid(trailerAt, startxrefAt - trailerAt);
    // 9 is the length of "startxref"; the number after it is the existing xref's offset, later
    // written as /Prev.
    startxrefAt += 9;
    const auto previous = numberAt(tail, startxrefAt);
    qsizetype sizeAt = trailer.indexOf("/Size");
    if (!previous || sizeAt < 0) return 0;
    sizeAt += 5;
    const auto size = numberAt(trailer, sizeAt);
    const QByteArray root = referenceAfter(trailer, "/Root");
    const QByteArray info = referenceAfter(trailer, "/Info");
    // Without /Size and /Root no valid trailer can be written, so nothing is changed.
    if (!size || root.isEmpty()) return 0;

    // Each font's map: which face it is (the one whose glyph order agrees with it), and whether it is short of ours.
    std::map<long long, const std::vector<char32_t>*> replace;
    for (qsizetype at = tail.indexOf("/ToUnicode"); at >= 0; at = tail.indexOf("/ToUnicode", at + 1)) {
        // 10 is the length of "/ToUnicode"; only the object number of the "N 0 R" after it is
        // read.
        qsizetype n = at + 10;
        const auto object = numberAt(tail, n);
        if (!object) continue;
        const auto stream = objectStream(tail, *object);
        if (!stream) continue;
        const std::map<long long, char32_t> theirs = parseCMap(*stream);
        const std::vector<char32_t>* best = nullptr;
        std::size_t bestAgree = 0;
        for (const std::vector<char32_t>& ours : order.faces()) {
            std::size_t agree = 0;
            for (const auto& [glyph, c] : theirs)
                if (glyph > 0 && static_cast<std::size_t>(glyph) < ours.size() &&
                    ours[static_cast<std::size_t>(glyph)] == c)
                    ++agree;
            // The strictly greatest agreement wins, so on a tie the earlier face is kept.
            if (agree > bestAgree) best = &ours, bestAgree = agree;
        }
        // Most of Qt's entries must agree, or the font is not one we can vouch for.
        if (!best || bestAgree * 10 < theirs.size() * 9) continue;
        bool differs = false;
        // The map is replaced when any glyph from 1 up to the end of our order is missing from it
        // or mapped to a different character.
        for (std::size_t g = 1; g < best->size() && !differs; ++g) {
            const auto it = theirs.find(static_cast<long long>(g));
            differs = it == theirs.end() || it->second != (*best)[g];
        }
        // Keyed by object number, so a stream referenced by several fonts is written once.
        if (differs) replace[*object] = best;
    }
    if (replace.empty()) return 0;

    std::map<long long, qint64> offsets;
    for (const auto& [object, chars] : replace) {
        const QByteArray cmap = buildCMap(*chars);
        // The newline keeps the object on its own line; its offset is taken after it, from the
        // device's running byte count.
        device.write("\n");
        offsets[object] = device.written();
        // The same object number with generation 0: the new xref points here, so readers take this
        // object over the old one.
        device.write(QByteArray::number(object) + " 0 obj\n<< /Length " + QByteArray::number(cmap.size()) +
                     " >>\nstream\n" + cmap + "endstream\nendobj\n");
    }
    const qint64 xref = device.written();
    QByteArray update = "xref\n";
    // One subsection per object ("N 1"), each entry a 10-digit offset, generation 00000, the
    // in-use flag n, then space and newline.
    for (const auto& [object, offset] : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(offset));
        update += QByteArray::number(object) + " 1\n" + entry;
    }
    // /Size is kept, since no new object numbers are added.
    update += "trailer\n<< /Size " + QByteArray::number(*size) + " /Root " + root;
    if (!info.isEmpty()) update += " /Info " + info;
    // /Prev chains this update to the original xref, so all other objects are still found there.
    update += " /Prev " + QByteArray::number(*previous) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    device.write(update);
    return static_cast<int>(replace.size());
}

}  // namespace zembrix::documents
