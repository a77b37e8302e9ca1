#pragma once
// One page at a time, laid out in millimetres: text and lines are gathered while
// the page is laid out and drawn at its end, all text of one face and size as a
// single glyph run and all lines of one kind as a single path. The PDF engine's
// cost is per call far more than per glyph, and text needs no shaping here
// (Chinese names, digits), so glyphs come from a per-character cache.
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include <QLineF>
#include <QList>
#include <QPointF>

#include "documents/fonts.h"
#include "documents/text_map.h"

class QPainter;

namespace zembrix::documents {

enum class Align { Left, Center, Right };
enum class Stroke { Thin, Thick, Dashed };

class Canvas {
public:
    // origin: where the content's top-left corner lies on the device; unitsPerMm: the device's scale.
    // order, when given, learns the character of every glyph in the order they are drawn.
    Canvas(QPainter& painter, Fonts& fonts, QPointF origin, double unitsPerMm, GlyphOrder* order = nullptr);

    // A page of another shape or scale: where its content's top-left corner lies, and the scale.
    void setFrame(QPointF origin, double unitsPerMm) {
        origin_ = origin;
        scale_ = unitsPerMm;
    }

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

    void line(double x1, double y1, double x2, double y2, Stroke stroke = Stroke::Thin);
    void rect(double x, double y, double w, double h, Stroke stroke = Stroke::Thin);

    // Draws everything gathered for the page; call before the next page begins.
    void flush();

private:
    struct Run {
        std::uint16_t face;
        double pixelSize;
        QList<quint32> glyphs;
        QList<QPointF> positions;
        std::vector<char32_t> chars;  // kept only for order_
    };

    Run& run(std::uint16_t face, double pixelSize);
    double pixels(double pt) const { return pt * (25.4 / 72.0) * scale_; }
    // Whole device units where they are fine enough (a PDF at 720 dpi: 0.035 mm): the PDF
    // engine writes each glyph's offset as a number, and short whole numbers are much less
    // to write and compress. A coarse device (a printer at screen resolution) keeps fractions.
    double snap(double v) const { return scale_ >= 10 ? std::round(v) : v; }

    QPainter& painter_;
    Fonts& fonts_;
    QPointF origin_;
    double scale_;
    GlyphOrder* order_;
    std::vector<Run> runs_;
    std::size_t lastRun_ = 0;
    QList<QLineF> lines_[3];
};

}  // namespace zembrix::documents
