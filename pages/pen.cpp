/*
 * Turns the documents' text and boxes into surface calls, measuring everything from the surface's
 * own character advances. A width is the sum of the advances in em, times the size in points,
 * converted to millimetres. text shifts x by that width for centre or right alignment and passes
 * the width on, so the surface need not measure again. boxText decodes the UTF-8 once, shrinks the
 * size to fit the box less its padding, and derives the baseline from the surface's ascent and
 * descent.
 */
#include "pages/pen.h"

#include <cmath>
#include <string>

namespace zembrix::pages {

namespace {
// 25.4 mm to the inch and 72 points to the inch, so 1 pt is about 0.3528 mm.
constexpr double kMmPerPt = 25.4 / 72.0;
}

double Pen::width(std::u32string_view text, double pt) {
    double em = 0;
    for (char32_t c : text) em += surface_.advance(c);
    // Two characters of 1 em each at 12 pt give 2 × 12 × 0.3528 ≈ 8.47 mm.
    return em * pt * kMmPerPt;
}

double Pen::fittingSize(std::u32string_view text, double pt, double width, double minPt) {
    const double atOne = this->width(text, 1.0);
    // Width grows linearly with size, so it is measured once at 1 pt. Zero-width text, or text
    // that already fits, keeps pt.
    if (atOne <= 0 || atOne * pt <= width) return pt;
    // Rounds down to a quarter point. For example, 30 mm over 3.5 mm at 1 pt gives 8.57, and
    // floor(34.29)/4 gives 8.5.
    const double fits = std::floor(width / atOne * 4.0) / 4.0;
    return fits >= minPt ? fits : 0.0;
}

void Pen::text(double x, double y, std::string_view utf8, double pt, Align align) {
    text(x, y, codePoints(utf8), pt, align);
}

void Pen::text(double x, double y, std::u32string_view text, double pt, Align align) {
    if (text.empty()) return;
    const double w = width(text, pt);
    if (align != Align::Left) x -= align == Align::Center ? w / 2 : w;
    surface_.text(x, y, text, pt, w);
}

void Pen::boxText(double left, double top, double w, double h, std::string_view utf8, double pt, Align align) {
    const std::u32string cps = codePoints(utf8);
    const double pad = 1.2;
    // Text too wide even at 1 pt gets 0 from fittingSize and is then set at 1 pt anyway, running
    // past the box.
    double size = fittingSize(cps, pt, w - 2 * pad, 1.0);
    if (size <= 0) size = 1.0;
    const double sizeMm = size * kMmPerPt;
    // Puts the midpoint of the span from ascent to descent on the box's middle: the baseline sits
    // (ascent − descent)/2 em below it.
    const double baseline = top + h / 2 + (surface_.ascent() - surface_.descent()) / 2 * sizeMm;
    // This is the anchor that text() shifts by align. Left and right anchors are inset by the
    // padding.
    const double x = align == Align::Left ? left + pad : align == Align::Right ? left + w - pad : left + w / 2;
    text(x, baseline, cps, size, align);
}

void Pen::rect(double x, double y, double w, double h, Stroke stroke) {
    line(x, y, x + w, y, stroke);
    line(x + w, y, x + w, y + h, stroke);
    line(x + w, y + h, x, y + h, stroke);
    line(x, y + h, x, y, stroke);
}

}  // namespace zembrix::pages
