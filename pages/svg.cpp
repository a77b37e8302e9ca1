/*
 * Implements Surface as HTML, one div holding an SVG per page, with millimetres as the SVG's user
 * units. advance estimates metrics: a table for printable ASCII, zero for control and format
 * characters, 1 em for wide characters and 0.6 em otherwise. While a page is open, lines gather
 * per stroke into one path string, and text gathers per size and baseline into one character
 * string with an x list. endPage writes these out and clears them, beginPage first closes any open
 * page, and finish closes the last.
 */
#include "pages/svg.h"

#include <algorithm>
#include <cstdio>

#include "workbook/unicode.h"

namespace zembrix::pages {

namespace {

// U+0020..U+007E in WenQuanYi Zen Hei, per em.
constexpr float kAscii[95] = {
    0.300f, 0.300f, 0.460f, 0.600f, 0.600f, 0.699f, 0.680f, 0.300f, 0.300f, 0.300f, 0.600f, 0.600f, 0.300f, 0.300f,
    0.300f, 0.520f, 0.600f, 0.600f, 0.600f, 0.600f, 0.600f, 0.600f, 0.600f, 0.600f, 0.600f, 0.600f, 0.300f, 0.300f,
    0.600f, 0.600f, 0.600f, 0.539f, 0.800f, 0.560f, 0.619f, 0.619f, 0.659f, 0.560f, 0.479f, 0.659f, 0.659f, 0.260f,
    0.399f, 0.619f, 0.500f, 0.819f, 0.659f, 0.659f, 0.560f, 0.659f, 0.619f, 0.619f, 0.500f, 0.640f, 0.560f, 0.819f,
    0.539f, 0.560f, 0.539f, 0.300f, 0.520f, 0.300f, 0.600f, 0.500f, 0.380f, 0.539f, 0.539f, 0.479f, 0.539f, 0.539f,
    0.300f, 0.500f, 0.539f, 0.239f, 0.220f, 0.500f, 0.239f, 0.819f, 0.539f, 0.539f, 0.539f, 0.539f, 0.319f, 0.520f,
    0.319f, 0.539f, 0.439f, 0.659f, 0.439f, 0.420f, 0.420f, 0.300f, 0.260f, 0.300f, 0.600f};

// These are full-em characters: Hangul Jamo and syllables, the CJK and fullwidth ranges, planes 2
// and 3, and the em dash and ellipsis.
bool wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || c == 0x2014 || c == 0x2026 || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Controls, zero-width and direction marks, separators and the byte order mark take no room and
// are dropped from the output.
bool invisible(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x2064) || c == 0xFEFF;
}

// Millimetres to a hundredth, without trailing zeros.
void number(std::string& out, double v) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%.2f", v);
    while (n > 0 && buf[n - 1] == '0') --n;
    if (n > 0 && buf[n - 1] == '.') --n;
    // Examples: 12.50 becomes "12.5", 3.00 becomes "3", and -0.001 prints as "-0.00", is trimmed
    // to "-0" and written as "0".
    if (n == 2 && buf[0] == '-' && buf[1] == '0') n = 1, buf[0] = '0';
    out.append(buf, static_cast<std::size_t>(n));
}

// Only &, < and > are escaped, since the text goes into element content.
void appendEscaped(std::string& out, std::u32string_view text) {
    for (char32_t c : text) {
        if (invisible(c)) continue;
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else unicode::appendUtf8(out, c);
    }
}

}  // namespace

double SvgPages::advance(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return kAscii[c - 0x20];
    if (invisible(c)) return 0;
    return wide(c) ? 1.0 : 0.6;
}

double SvgPages::ascent() const {
    return 0.9629;
}
double SvgPages::descent() const {
    return 0.2969;
}

void SvgPages::beginPage(bool landscape) {
    // pages_ counts every page begun.
    if (open_) endPage();
    open_ = true;
    ++pages_;
    // The viewBox is the content area in millimetres, with its sides swapped for a turned page.
    html_ += landscape
                 ? "<div class=\"page landscape\"><svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 267 180\">"
                 : "<div class=\"page\"><svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 180 267\">";
}

void SvgPages::text(double x, double y, std::u32string_view text, double pt, double) {
    // Each glyph where the layout puts it, as in the PDF: the texts of one size on one
    // baseline become one element with a position for every character, far fewer elements
    // for the browser to build than a text each. Blanks take their room and draw nothing;
    // an SVG text would fold them away, so they are left out.
    Baseline* line = nullptr;
    // Texts join a baseline only when both pt and y are exactly equal. The search runs from the
    // newest baseline back.
    for (std::size_t i = baselines_.size(); i-- > 0;) {
        if (baselines_[i].pt == pt && baselines_[i].y == y) {
            line = &baselines_[i];
            break;
        }
    }
    if (line == nullptr) {
        baselines_.push_back({pt, y, {}, {}});
        line = &baselines_.back();
    }
    const double mm = pt * 25.4 / 72.0;
    for (char32_t c : text) {
        const double step = advance(c) * mm;
        if (c != ' ' && c != '\t' && !invisible(c)) {
            if (!line->xs.empty()) line->xs += ' ';
            // xs holds one x per drawn character, in the order of chars. For example, "考场" at x =
            // 10 and 10 pt gives "10 13.53".
            number(line->xs, x);
            line->chars += c;
        }
        x += step;
    }
}

void SvgPages::line(double x1, double y1, double x2, double y2, Stroke stroke) {
    // There is one path per stroke style per page, and each segment is its own M…L subpath.
    std::string& d = paths_[static_cast<int>(stroke)];
    d += 'M';
    number(d, x1);
    d += ' ';
    number(d, y1);
    d += 'L';
    number(d, x2);
    d += ' ';
    number(d, y2);
}

void SvgPages::endPage() {
    // Lines first, text over them, as on the PDF's pages.
    static constexpr const char* kStrokes[3] = {"stroke-width=\"0.15\" stroke-linecap=\"square\"",
                                                "stroke-width=\"0.4\" stroke-linecap=\"square\"",
                                                "stroke-width=\"0.15\" stroke-dasharray=\"2 1.5\""};
    // kStrokes follows the Stroke enum's order: Thin, Thick, Dashed. An empty path writes nothing.
    for (int k = 0; k < 3; ++k) {
        if (paths_[k].empty()) continue;
        html_ += "<path fill=\"none\" stroke=\"#000\" ";
        html_ += kStrokes[k];
        html_ += " d=\"";
        html_ += paths_[k];
        html_ += "\"/>";
        paths_[k].clear();
    }
    // Text over the lines, grouped by size.
    std::stable_sort(baselines_.begin(), baselines_.end(),
                     [](const Baseline& a, const Baseline& b) { return a.pt < b.pt; });
    // The sort is stable, so baselines of one size keep the order they were drawn in. groupPt
    // starts at 0, so the first baseline with text opens a group.
    double groupPt = 0;
    for (const Baseline& line : baselines_) {
        // A baseline fed only blanks or invisible characters has no chars and is skipped.
        if (line.chars.empty()) continue;
        if (line.pt != groupPt) {
            if (groupPt > 0) html_ += "</g>";
            html_ += "<g font-size=\"";
            // The font size is given in millimetres to match the viewBox units.
            number(html_, line.pt * 25.4 / 72.0);
            html_ += "\">";
            groupPt = line.pt;
        }
        html_ += "<text x=\"";
        html_ += line.xs;
        html_ += "\" y=\"";
        number(html_, line.y);
        html_ += "\">";
        appendEscaped(html_, line.chars);
        html_ += "</text>";
    }
    if (groupPt > 0) html_ += "</g>";
    html_ += "</svg></div>";
    baselines_.clear();
}

// A second call finds no open page and writes nothing more.
void SvgPages::finish() {
    if (open_) endPage();
    open_ = false;
}

}  // namespace zembrix::pages
