#pragma once
// Making the text of our PDFs come back as drawn. Qt's PDF engine derives each
// embedded font's character map (ToUnicode) by searching the font's own map for
// code points below U+10000, so a glyph of a character beyond that (CJK Ext-B and
// later, which a few names have) has no text at all, and a glyph two code points
// share is given the lower one. We know which character every glyph was drawn
// for: where Qt's map says otherwise, the file gets an incremental update that
// replaces that font's map with ours.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QIODevice>
#include <QtGlobal>

namespace zembrix::documents {

// The glyphs of each face in the order the PDF engine first meets them, which is
// the order it numbers them in its font subset (0 being the empty glyph).
class GlyphOrder {
public:
    void use(std::uint16_t face, quint32 glyph, char32_t c) {
        if (face >= seen_.size()) {
            seen_.resize(face + 1u);
            chars_.resize(face + 1u);
        }
        std::vector<bool>& seen = seen_[face];
        if (glyph >= seen.size()) seen.resize(std::max<std::size_t>(glyph + 1u, 0x10000), false);
        if (seen[glyph]) return;
        seen[glyph] = true;
        if (glyph == 0) return;  // the subset's glyph 0, there from the start
        if (chars_[face].empty()) chars_[face].push_back(0);
        chars_[face].push_back(c);
    }
    // By face: the character of each subset glyph number (index 0 unused).
    const std::vector<std::vector<char32_t>>& faces() const { return chars_; }

private:
    std::vector<std::vector<bool>> seen_;
    std::vector<std::vector<char32_t>> chars_;
};

// Passes everything to the file, keeping what is written once capturing starts
// (the engine's closing part: fonts, character maps, cross-reference table, trailer).
class CapturingDevice : public QIODevice {
public:
    explicit CapturingDevice(QIODevice& target) : target_(target) {}
    void startCapture() { capturing_ = true; }
    const QByteArray& captured() const { return captured_; }
    qint64 written() const { return written_; }
    // The errno of the first write the file refused (-1 when it gave none); 0 while none was.
    int failedWith() const { return failedWith_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        errno = 0;
        const qint64 n = target_.write(data, size);
        if (n < size && failedWith_ == 0) failedWith_ = errno != 0 ? errno : -1;
        if (n > 0) {
            if (capturing_) captured_.append(data, n);
            written_ += n;
        }
        return n;
    }

private:
    QIODevice& target_;
    QByteArray captured_;
    qint64 written_ = 0;
    int failedWith_ = 0;
    bool capturing_ = false;
};

// Appends to the device the update that corrects the character maps Qt wrote,
// when one needs it. Returns the number of maps replaced.
int repairTextMaps(CapturingDevice& device, const GlyphOrder& order);

}  // namespace zembrix::documents
