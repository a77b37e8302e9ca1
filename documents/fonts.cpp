/*
 * Finds, for each character, the installed font face that draws it, together with its glyph index
 * and advance. The preferred families are loaded first; every other smoothly scalable family is
 * loaded only when a character is missing from all the preferred faces. Metrics are measured at
 * kBaseSize (1000) pixels and divided by it, so they are per pixel of font size. Results are
 * cached per character: a table covers the basic plane and a map holds the rest. faces_ only
 * grows, so face indexes in cached glyphs stay valid, and face() keeps one sized copy per face and
 * size.
 */
#include "documents/fonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QString>

namespace zembrix::documents {

const std::vector<const char*>& Fonts::preferredFamilies() {
    // The list's order is the order in which faces are searched.
    static const std::vector<const char*> families{"WenQuanYi Zen Hei", "AR PL UMing CN"};
    return families;
}

namespace {

// The family itself, not whatever fontconfig would put in its place.
QRawFont exactFamily(const QString& family, double pixelSize) {
    QFont font(family);
    // Without this, Qt may merge in glyphs from other fonts.
    font.setStyleStrategy(QFont::NoFontMerging);
    QRawFont raw = QRawFont::fromFont(font);
    // A different family name means another family was substituted, so an invalid, empty font is
    // returned instead.
    if (!raw.isValid() || raw.familyName().compare(family, Qt::CaseInsensitive) != 0) return {};
    raw.setPixelSize(pixelSize);
    return raw;
}

}  // namespace

// 0x10000 slots give every basic-plane code point its own cache entry.
Fonts::Fonts() : bmp_(0x10000), bmpKnown_(0x10000, false) {
    for (const char* family : preferredFamilies()) {
        QRawFont raw = exactFamily(QString::fromUtf8(family), kBaseSize);
        if (raw.isValid()) faces_.push_back({raw, {}});
    }
    // Counts only the preferred families actually found.
    preferred_ = faces_.size();
    // When none of the preferred families is installed, the others are loaded now, so the metrics
    // below still come from some face.
    if (faces_.empty()) loadOtherFamilies();
    if (!faces_.empty()) {
        const QRawFont& first = faces_.front().base;
        // Measured at 1000 pixels: an ascent of 880 becomes 0.88 per pixel.
        ascent_ = first.ascent() / kBaseSize;
        descent_ = first.descent() / kBaseSize;
        // Glyph 0 is the empty box. Its advance becomes box_'s advance, while box_ keeps kNoFace.
        quint32 notdef = 0;
        QPointF advance;
        first.advancesForGlyphIndexes(&notdef, &advance, 1, QRawFont::UseDesignMetrics);
        box_.advance = static_cast<float>(advance.x() / kBaseSize);
    }
}

void Fonts::loadOtherFamilies() {
    othersLoaded_ = true;
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families) {
        bool preferred = false;
        for (const char* p : preferredFamilies())
            preferred = preferred || family.compare(QString::fromUtf8(p), Qt::CaseInsensitive) == 0;
        // Preferred families are already in faces_, and families that cannot scale smoothly are
        // skipped.
        if (preferred || !QFontDatabase::isSmoothlyScalable(family)) continue;
        QRawFont raw = exactFamily(family, kBaseSize);
        if (raw.isValid()) faces_.push_back({raw, {}});
    }
}

bool Fonts::tryFace(std::uint16_t index, char32_t c, Glyph& out) {
    const QRawFont& raw = faces_[index].base;
    if (!raw.supportsCharacter(c)) return false;
    const QString text = QString::fromUcs4(&c, 1);
    // A surrogate pair may take two places (a glyph and a filler).
    quint32 glyphs[2] = {0, 0};
    int count = 2;
    // Glyph 0 means the face has no real glyph for c, so the next face is tried.
    if (!raw.glyphIndexesForChars(text.constData(), static_cast<int>(text.size()), glyphs, &count) || count < 1 ||
        glyphs[0] == 0)
        return false;
    const quint32 glyph = glyphs[0];
    QPointF advance;
    raw.advancesForGlyphIndexes(&glyph, &advance, 1, QRawFont::UseDesignMetrics);
    out = {index, glyph, static_cast<float>(advance.x() / kBaseSize)};
    return true;
}

Fonts::Glyph Fonts::lookUp(char32_t c) {
    Glyph g;
    // Zero-width spaces and joiners and the byte order mark, which pasted names carry unseen.
    if ((c >= 0x200B && c <= 0x200F) || c == 0x2060 || c == 0xFEFF) return {kInvisible, 0, 0};
    for (std::size_t i = 0; i < preferred_; ++i)
        if (tryFace(static_cast<std::uint16_t>(i), c, g)) return g;
    // Only characters the preferred fonts lack pay for loading every other family.
    if (!othersLoaded_) loadOtherFamilies();
    for (std::size_t i = preferred_; i < faces_.size(); ++i)
        if (tryFace(static_cast<std::uint16_t>(i), c, g)) return g;
    // No face has c: the box is drawn with the first face.
    return box_;
}

const Fonts::Glyph& Fonts::glyph(char32_t c) {
    // Basic-plane characters use the flat table; others use the map.
    if (c < 0x10000) {
        if (!bmpKnown_[c]) {
            bmp_[c] = lookUp(c);
            bmpKnown_[c] = true;
        }
        return bmp_[c];
    }
    auto it = astral_.find(c);
    // References to unordered_map elements survive later insertions, so the returned reference
    // stays usable.
    if (it == astral_.end()) it = astral_.emplace(c, lookUp(c)).first;
    return it->second;
}

QRawFont Fonts::face(std::uint16_t index, double pixelSize) {
    Face& f = faces_[index];
    // Sizes must match exactly; a new size is made from base and kept for later calls.
    for (const auto& [size, raw] : f.sized)
        if (size == pixelSize) return raw;
    QRawFont raw = f.base;
    raw.setPixelSize(pixelSize);
    f.sized.emplace_back(pixelSize, raw);
    return raw;
}

}  // namespace zembrix::documents
