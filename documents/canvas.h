#pragma once
// The pages drawn with QPainter on a PDF writer or a printer. Text and lines are
// gathered while a page is laid out and drawn at its end, all text of one face and
// size as a single glyph run and all lines of one kind as a single path: the PDF
// engine's cost is per call far more than per glyph, and text needs no shaping here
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
#include "pages/surface.h"

class QPagedPaintDevice;
class QPainter;

namespace zembrix::documents {

class Canvas : public pages::Surface {
public:
    // turnLandscape: paint a landscape page turned on the device's portrait page (Qt's print
    // preview lays every page out as the first). order, when given, learns the character of
    // every glyph in the order they are drawn.
    Canvas(QPagedPaintDevice& device, QPainter& painter, Fonts& fonts, bool turnLandscape, GlyphOrder* order = nullptr);

    void beginPage(bool landscape) override;
    double advance(char32_t c) override { return fonts_.glyph(c).advance; }
    double ascent() const override { return fonts_.ascent(); }
    double descent() const override { return fonts_.descent(); }
    void text(double x, double y, std::u32string_view text, double pt, double width) override;
    void line(double x1, double y1, double x2, double y2, pages::Stroke stroke) override;
    void finish() override { flush(); }

private:
    struct Run {
        std::uint16_t face;
        double pixelSize;
        QList<quint32> glyphs;
        QList<QPointF> positions;
        std::vector<char32_t> chars;  // kept only for order_
    };

    // Where the page's content lies: centred in the printable area, scaled down when a printer
    // keeps wider margins than asked for.
    void frame(bool landscape);
    // Draws everything gathered for the page.
    void flush();
    Run& run(std::uint16_t face, double pixelSize);
    double pixels(double pt) const { return pt * (25.4 / 72.0) * scale_; }
    // Whole device units where they are fine enough (a PDF at 720 dpi: 0.035 mm): the PDF
    // engine writes each glyph's offset as a number, and short whole numbers are much less
    // to write and compress. A coarse device (a printer at screen resolution) keeps fractions.
    double snap(double v) const { return scale_ >= 10 ? std::round(v) : v; }

    QPagedPaintDevice& device_;
    QPainter& painter_;
    Fonts& fonts_;
    bool turn_;
    GlyphOrder* order_;
    bool begun_ = false;
    bool landscape_ = false;
    QPointF origin_;
    double scale_ = 1;
    std::vector<Run> runs_;
    std::size_t lastRun_ = 0;
    QList<QLineF> lines_[3];
};

}  // namespace zembrix::documents
