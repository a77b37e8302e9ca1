#pragma once
// Which installed font draws each character, with its glyph and advance, looked
// up once per character: WenQuanYi Zen Hei first, AR PL UMing CN next, then any
// other installed family that has it.
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QRawFont>

#include "pages/surface.h"

namespace zembrix::documents {

class Fonts {
public:
    static constexpr std::uint16_t kNoFace = 0xFFFF;
    static constexpr std::uint16_t kInvisible = 0xFFFE;  // format characters: nothing to draw

    struct Glyph {
        std::uint16_t face = kNoFace;  // index into the faces, kNoFace when no font has it, or kInvisible
        std::uint32_t index = 0;       // glyph index in that face (0, the empty box, when none)
        float advance = 0;             // per pixel of font size
    };

    Fonts();

    // The glyph that draws c; one without a face still has a box and an advance.
    const Glyph& glyph(char32_t c);
    bool drawable(char32_t c) { return glyph(c).face != kNoFace; }

    // A face at a pixel size, for drawing; sizes are kept once made.
    QRawFont face(std::uint16_t index, double pixelSize);
    bool empty() const { return faces_.empty(); }
    // Ascent and descent of the first face, per pixel of font size.
    double ascent() const { return ascent_; }
    double descent() const { return descent_; }

    // The preferred families, in order.
    static const std::vector<const char*>& preferredFamilies();

private:
    struct Face {
        QRawFont base;  // at kBaseSize pixels
        std::vector<std::pair<double, QRawFont>> sized;
    };
    static constexpr double kBaseSize = 1000;

    Glyph lookUp(char32_t c);
    bool tryFace(std::uint16_t index, char32_t c, Glyph& out);
    void loadOtherFamilies();

    std::vector<Face> faces_;
    std::size_t preferred_ = 0;  // faces_[0, preferred_) are the preferred families
    bool othersLoaded_ = false;
    std::vector<Glyph> bmp_;  // by code point, once bmpKnown_
    std::vector<bool> bmpKnown_;
    std::unordered_map<char32_t, Glyph> astral_;
    Glyph box_;
    double ascent_ = 0.8;
    double descent_ = 0.2;
};

}  // namespace zembrix::documents
