#pragma once
// The pages as SVG for the browser to print: one element of class "page" a page (also
// "landscape" when turned), its content in millimetres. The text stays text, every glyph
// placed where the layout puts it (as in the PDF), so whichever CJK font the browser draws
// it in, the columns and boxes hold.
#include <string>
#include <vector>

#include "pages/surface.h"

namespace zembrix::pages {

class SvgPages : public Surface {
public:
    void beginPage(bool landscape) override;
    // WenQuanYi Zen Hei's advances, the PDF's font, so a page breaks and shrinks text as the PDF does.
    double advance(char32_t c) override;
    double ascent() const override;
    double descent() const override;
    void text(double x, double y, std::u32string_view text, double pt, double width) override;
    void line(double x1, double y1, double x2, double y2, Stroke stroke) override;
    void finish() override;

    // Every page laid out so far, as HTML.
    const std::string& html() const { return html_; }
    int pages() const { return pages_; }

private:
    void endPage();

    // The page's texts of one size on one baseline: each character with its x.
    struct Baseline {
        double pt, y;
        std::string xs;
        std::u32string chars;
    };

    std::string html_;
    std::vector<Baseline> baselines_;
    std::string paths_[3];  // the page's lines, by stroke
    bool open_ = false;
    int pages_ = 0;
};

}  // namespace zembrix::pages
