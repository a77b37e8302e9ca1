#include "documents/canvas.h"

#include <cmath>

#include <QGlyphRun>
#include <QPainter>
#include <QPen>

namespace zembrix::documents {

Canvas::Canvas(QPainter& painter, Fonts& fonts, QPointF origin, double unitsPerMm, GlyphOrder* order)
    : painter_(painter), fonts_(fonts), origin_(origin), scale_(unitsPerMm), order_(order) {}

double Canvas::width(std::u32string_view text, double pt) {
    double em = 0;
    for (char32_t c : text) em += fonts_.glyph(c).advance;
    return em * pt * (25.4 / 72.0);
}

double Canvas::fittingSize(std::u32string_view text, double pt, double width, double minPt) {
    const double atOne = this->width(text, 1.0);
    if (atOne <= 0 || atOne * pt <= width) return pt;
    const double fits = std::floor(width / atOne * 4.0) / 4.0;
    return fits >= minPt ? fits : 0.0;
}

Canvas::Run& Canvas::run(std::uint16_t face, double pixelSize) {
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

void Canvas::text(double x, double y, std::string_view utf8, double pt, Align align) {
    text(x, y, codePoints(utf8), pt, align);
}

void Canvas::text(double x, double y, std::u32string_view text, double pt, Align align) {
    if (text.empty() || fonts_.empty()) return;
    if (align != Align::Left) {
        const double w = width(text, pt);
        x -= align == Align::Center ? w / 2 : w;
    }
    const double size = pixels(pt);
    double penX = origin_.x() + x * scale_;
    const double baseline = snap(origin_.y() + y * scale_);
    for (char32_t c : text) {
        const Fonts::Glyph& g = fonts_.glyph(c);
        if (g.face == Fonts::kInvisible) continue;
        // A character no font has shows as the first face's empty box.
        Run& r = run(g.face == Fonts::kNoFace ? 0 : g.face, size);
        r.glyphs.append(g.index);
        r.positions.append(QPointF(snap(penX), baseline));
        if (order_) r.chars.push_back(c);
        penX += g.advance * size;
    }
}

void Canvas::boxText(double left, double top, double w, double h, std::string_view utf8, double pt, Align align) {
    const std::u32string cps = codePoints(utf8);
    const double pad = 1.2;
    double size = fittingSize(cps, pt, w - 2 * pad, 1.0);
    if (size <= 0) size = 1.0;
    const double sizeMm = size * (25.4 / 72.0);
    const double baseline = top + h / 2 + (fonts_.ascent() - fonts_.descent()) / 2 * sizeMm;
    const double x = align == Align::Left ? left + pad : align == Align::Right ? left + w - pad : left + w / 2;
    text(x, baseline, cps, size, align);
}

void Canvas::line(double x1, double y1, double x2, double y2, Stroke stroke) {
    auto at = [this](double v, double o) { return snap(o + v * scale_); };
    lines_[static_cast<int>(stroke)].append(
        QLineF(at(x1, origin_.x()), at(y1, origin_.y()), at(x2, origin_.x()), at(y2, origin_.y())));
}

void Canvas::rect(double x, double y, double w, double h, Stroke stroke) {
    line(x, y, x + w, y, stroke);
    line(x + w, y, x + w, y + h, stroke);
    line(x + w, y + h, x, y + h, stroke);
    line(x, y + h, x, y, stroke);
}

void Canvas::flush() {
    static constexpr double kWidthMm[3] = {0.15, 0.4, 0.15};
    for (int k = 0; k < 3; ++k) {
        if (lines_[k].isEmpty()) continue;
        QPen pen(Qt::black);
        pen.setWidthF(kWidthMm[k] * scale_);
        pen.setCapStyle(Qt::SquareCap);
        if (k == static_cast<int>(Stroke::Dashed)) {
            // 2 mm dashes, 1.5 mm gaps; the pattern is in pen widths.
            pen.setDashPattern({2.0 / kWidthMm[k], 1.5 / kWidthMm[k]});
            pen.setCapStyle(Qt::FlatCap);
        }
        painter_.setPen(pen);
        painter_.drawLines(lines_[k]);
        lines_[k].clear();
    }
    painter_.setPen(QPen(Qt::black));
    for (Run& r : runs_) {
        if (r.glyphs.isEmpty()) continue;
        {
            QGlyphRun glyphs;
            glyphs.setRawFont(fonts_.face(r.face, r.pixelSize));
            glyphs.setGlyphIndexes(r.glyphs);
            glyphs.setPositions(r.positions);
            painter_.drawGlyphRun(QPointF(0, 0), glyphs);
        }
        if (order_) {
            for (qsizetype i = 0; i < r.glyphs.size(); ++i) order_->use(r.face, r.glyphs[i], r.chars[static_cast<std::size_t>(i)]);
            r.chars.clear();
        }
        r.glyphs.clear();
        r.positions.clear();
    }
}

}  // namespace zembrix::documents
