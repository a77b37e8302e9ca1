#pragma once
// Text and lines on a surface as the documents lay them out: aligned, fitted to a width, set in a box.
#include <string_view>

#include "pages/surface.h"

namespace zembrix::pages {

class Pen {
public:
    explicit Pen(Surface& surface) : surface_(surface) {}

    // The width of text at a size in points, in millimetres.
    double width(std::u32string_view text, double pt);
    // Text with its baseline at y; x is its left edge, centre or right edge as align says.
    void text(double x, double y, std::string_view utf8, double pt, Align align = Align::Left);
    void text(double x, double y, std::u32string_view text, double pt, Align align = Align::Left);
    // Text in a box, centred vertically, made smaller when it is wider than the box.
    void boxText(double left, double top, double w, double h, std::string_view utf8, double pt,
                 Align align = Align::Center);
    // The largest size up to pt (in quarter points, at least minPt) at which text fits in width; 0 when none does.
    double fittingSize(std::u32string_view text, double pt, double width, double minPt);

    void line(double x1, double y1, double x2, double y2, Stroke stroke = Stroke::Thin) {
        surface_.line(x1, y1, x2, y2, stroke);
    }
    void rect(double x, double y, double w, double h, Stroke stroke = Stroke::Thin);

private:
    Surface& surface_;
};

}  // namespace zembrix::pages
