#pragma once
// What a document's pages are drawn on: text and lines placed in millimetres from the top-left
// corner of the page's content (A4 less 15 mm all round), by Qt onto a PDF or printer, or as SVG.
#include <string>
#include <string_view>

namespace zembrix::pages {

enum class Align { Left, Center, Right };
enum class Stroke { Thin, Thick, Dashed };

// The content of a page: 180 x 267 mm, or 267 x 180 mm turned.
constexpr double kContentWidth = 180;
constexpr double kContentHeight = 267;

class Surface {
public:
    virtual ~Surface() = default;
    // Starts a page, the first one too: landscape for a turned A4 page.
    virtual void beginPage(bool landscape) = 0;
    // The advance of c in em (per unit of font size); 0 for a character that takes no room.
    virtual double advance(char32_t c) = 0;
    // The face's ascent and descent in em, for setting text in the middle of a box.
    virtual double ascent() const = 0;
    virtual double descent() const = 0;
    // text with its left end at x and its baseline at y, size pt; width is what the advances make it, in mm.
    virtual void text(double x, double y, std::u32string_view text, double pt, double width) = 0;
    virtual void line(double x1, double y1, double x2, double y2, Stroke stroke) = 0;
    // After the last page.
    virtual void finish() = 0;
};

// The code points of UTF-8 text; a malformed sequence gives U+FFFD.
std::u32string codePoints(std::string_view utf8);

}  // namespace zembrix::pages
