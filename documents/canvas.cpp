/*
 * Collects a page's text and lines in millimetre content coordinates and paints them onto a Qt
 * paged device when the page ends. frame turns millimetres into device units through origin_ and
 * scale_, and can rotate a landscape page onto a portrait one. Glyphs are grouped into runs by
 * face and pixel size, and lines by stroke kind. beginPage must come before any drawing: each
 * later call flushes the page being finished before starting the next. When order_ is set, flush
 * reports each drawn glyph's character to it in drawing order.
 */
#include "documents/canvas.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <QGlyphRun>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPen>
#include <QTransform>

#include "messages/error.h"

namespace zembrix::documents {

// order may be null, in which case no characters are kept for the glyph runs.
Canvas::Canvas(QPagedPaintDevice& device, QPainter& painter, Fonts& fonts, bool turnLandscape, GlyphOrder* order)
    : device_(device), painter_(painter), fonts_(fonts), turn_(turnLandscape), order_(order) {
}

void Canvas::beginPage(bool landscape) {
    // The first page began with the painter, in the orientation the device was given.
    if (begun_) {
        // Gathered text and lines must reach the page being finished, so they are painted before
        // newPage moves on.
        flush();
        // A turning canvas keeps the device portrait and rotates in frame instead, so only a
        // non-turning one changes the device's orientation, and only when the orientation differs
        // from the previous page.
        if (!turn_ && landscape != landscape_)
            device_.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
        if (!device_.newPage()) throw UserError(MessageId::DocumentsNoNewPage);
    }
    begun_ = true;
    frame(landscape);
}

void Canvas::frame(bool landscape) {
    landscape_ = landscape;
    // A landscape page swaps the content's width and height.
    const double width = landscape ? pages::kContentHeight : pages::kContentWidth;
    const double height = landscape ? pages::kContentWidth : pages::kContentHeight;
    const int dpi = device_.logicalDpiX();
    const QRect area = device_.pageLayout().paintRectPixels(dpi);
    // A turned page maps the content's x up the page and its y across it.
    const bool turned = landscape && turn_;
    const double areaWidth = turned ? area.height() : area.width();
    const double areaHeight = turned ? area.width() : area.height();
    // At 720 dpi this is about 28.35 units per mm; the min never exceeds 1, so a narrow printable
    // area scales the content down and a roomy one never scales it up. If the area holds only 90%
    // of the content's width, the scale becomes 0.9 × 28.35.
    double unitsPerMm = dpi / 25.4;
    unitsPerMm *= std::min({1.0, areaWidth / (width * unitsPerMm), areaHeight / (height * unitsPerMm)});
    // Half of the leftover space on each axis, which centres the content.
    origin_ = QPointF((areaWidth - width * unitsPerMm) / 2, (areaHeight - height * unitsPerMm) / 2);
    scale_ = unitsPerMm;
    // This maps (x, y) to (y, area height − x), so the content's origin lands at the bottom-left
    // of the device page.
    painter_.setTransform(turned ? QTransform(0, -1, 1, 0, 0, area.height()) : QTransform());
}

Canvas::Run& Canvas::run(std::uint16_t face, double pixelSize) {
    // Consecutive text nearly always repeats the last face and size, so that run is tried before
    // the linear scan. The returned reference holds only until the next call, which may grow
    // runs_.
    if (lastRun_ < runs_.size() && runs_[lastRun_].face == face && runs_[lastRun_].pixelSize == pixelSize)
        return runs_[lastRun_];
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        if (runs_[i].face == face && runs_[i].pixelSize == pixelSize) {
            lastRun_ = i;
            return runs_[i];
        }
    }
    runs_.push_back({face, pixelSize, {}, {}, {}});
    lastRun_ = runs_.size() - 1;
    return runs_.back();
}

void Canvas::text(double x, double y, std::u32string_view text, double pt, double) {
    // With no font at all, nothing is drawn.
    if (text.empty() || fonts_.empty()) return;
    const double size = pixels(pt);
    double penX = origin_.x() + x * scale_;
    // Only positions are snapped; penX keeps its fractions, so rounding never adds up along a
    // line.
    const double baseline = snap(origin_.y() + y * scale_);
    for (char32_t c : text) {
        const Fonts::Glyph& g = fonts_.glyph(c);
        // Invisible format characters take neither a glyph nor any advance.
        if (g.face == Fonts::kInvisible) continue;
        // A character no font has shows as the first face's empty box.
        Run& r = run(g.face == Fonts::kNoFace ? 0 : g.face, size);
        r.glyphs.append(g.index);
        r.positions.append(QPointF(snap(penX), baseline));
        if (order_) r.chars.push_back(c);
        // Advances are per pixel of font size: an advance of 0.5 at 100 pixels moves the pen 50
        // units.
        penX += g.advance * size;
    }
}

void Canvas::line(double x1, double y1, double x2, double y2, pages::Stroke stroke) {
    auto at = [this](double v, double o) { return snap(o + v * scale_); };
    lines_[static_cast<int>(stroke)].append(
        QLineF(at(x1, origin_.x()), at(y1, origin_.y()), at(x2, origin_.x()), at(y2, origin_.y())));
}

void Canvas::flush() {
    // Pen widths in millimetres, by stroke kind; scale_ turns them into device units.
    static constexpr double kWidthMm[3] = {0.15, 0.4, 0.15};
    for (int k = 0; k < 3; ++k) {
        if (lines_[k].isEmpty()) continue;
        QPen pen(Qt::black);
        pen.setWidthF(kWidthMm[k] * scale_);
        pen.setCapStyle(Qt::SquareCap);
        if (k == static_cast<int>(pages::Stroke::Dashed)) {
            // 2 mm dashes, 1.5 mm gaps; the pattern is in pen widths.
            pen.setDashPattern({2.0 / kWidthMm[k], 1.5 / kWidthMm[k]});
            pen.setCapStyle(Qt::FlatCap);
        }
        painter_.setPen(pen);
        painter_.drawLines(lines_[k]);
        lines_[k].clear();
    }
    // Glyph runs are drawn with the plain black pen, not the last line pen.
    painter_.setPen(QPen(Qt::black));
    for (Run& r : runs_) {
        if (r.glyphs.isEmpty()) continue;
        {
            QGlyphRun glyphs;
            glyphs.setRawFont(fonts_.face(r.face, r.pixelSize));
            glyphs.setGlyphIndexes(r.glyphs);
            glyphs.setPositions(r.positions);
            // The positions are already absolute device coordinates, so the run is drawn at (0,
            // 0).
            painter_.drawGlyphRun(QPointF(0, 0), glyphs);
        }
        if (order_) {
            // chars was filled alongside glyphs only when order_ is set, so index i matches in
            // both.
            for (qsizetype i = 0; i < r.glyphs.size(); ++i)
                order_->use(r.face, r.glyphs[i], r.chars[static_cast<std::size_t>(i)]);
            r.chars.clear();
        }
        // Runs are emptied rather than removed, so their face and size slots are reused on later
        // pages.
        r.glyphs.clear();
        r.positions.clear();
    }
}

}  // namespace zembrix::documents
