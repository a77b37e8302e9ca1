// The documents laid out for the browser: the SVG pages hold exactly what the layout
// placed (the text, where, how large, how wide), on pages of the right shape, escaped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "pages/page_model.h"
#include "pages/svg.h"
#include "seating_fixture.h"
#include "workbook/unicode.h"

namespace zembrix::test {
namespace {

using pages::Kind;

struct Placed {
    double x, y, size, width;
    std::string text;
};

// One character drawn: where, how large.
struct Glyph {
    long x, y, size;  // in hundredths of a millimetre
    std::string c;
    bool operator<(const Glyph& o) const { return std::tie(y, x, size, c) < std::tie(o.y, o.x, o.size, o.c); }
    bool operator==(const Glyph& o) const { return std::tie(y, x, size, c) == std::tie(o.y, o.x, o.size, o.c); }
};

struct Page {
    bool landscape = false;
    std::vector<Placed> texts;  // as the layout placed them (the recorder's pages only)
    std::vector<Glyph> glyphs;
    int lines = 0;
};

std::string utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) unicode::appendUtf8(out, c);
    return out;
}

long hundredths(double mm) {
    return std::lround(mm * 100);
}

// What the layout hands a surface, with the SVG surface's metrics: each text, and each of its
// characters that draws something (not blanks, not format characters) where its advance puts it.
class Recorder : public pages::SvgPages {
public:
    std::vector<Page> pages;
    void beginPage(bool landscape) override {
        SvgPages::beginPage(landscape);
        pages.push_back({landscape, {}, {}, 0});
    }
    void text(double x, double y, std::u32string_view text, double pt, double width) override {
        SvgPages::text(x, y, text, pt, width);
        const double mm = pt * 25.4 / 72.0;
        pages.back().texts.push_back({x, y, mm, width, utf8(text)});
        for (char32_t c : text) {
            if (c != ' ' && c != 0x200B)
                pages.back().glyphs.push_back(
                    {hundredths(x), hundredths(y), hundredths(mm), utf8(std::u32string(1, c))});
            x += advance(c) * mm;
        }
    }
    void line(double x1, double y1, double x2, double y2, pages::Stroke stroke) override {
        SvgPages::line(x1, y1, x2, y2, stroke);
        ++pages.back().lines;
    }
};

std::string unescaped(std::string s) {
    for (auto [from, to] : {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
            s.replace(at, std::strlen(from), to);
    }
    return s;
}

// The value of attribute name in the element that starts at from.
std::string attribute(const std::string& html, std::size_t from, const std::string& name) {
    const std::size_t end = html.find('>', from);
    const std::size_t at = html.find(" " + name + "=\"", from);
    if (at == std::string::npos || at > end) return {};
    const std::size_t value = at + name.size() + 3;
    return html.substr(value, html.find('"', value) - value);
}

// The UTF-8 characters of s.
std::vector<std::string> characters(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        out.push_back(s.substr(i, n));
        i += n;
    }
    return out;
}

// The pages as the browser would read them back out of the HTML: every character with the x its
// text's list gives it, the text's y and its group's size.
std::vector<Page> parse(const std::string& html) {
    std::vector<Page> pages;
    const std::string pageTag = "<div class=\"page";
    std::size_t at = html.find(pageTag);
    EXPECT_EQ(at, 0u);
    while (at != std::string::npos) {
        const std::size_t next = html.find(pageTag, at + 1);
        const std::string body = html.substr(at, (next == std::string::npos ? html.size() : next) - at);
        Page page;
        page.landscape = body.compare(pageTag.size(), 12, " landscape\">") == 0;
        EXPECT_EQ(attribute(body, body.find("<svg"), "viewBox"), page.landscape ? "0 0 267 180" : "0 0 180 267");
        EXPECT_EQ(body.substr(body.size() - 12), "</svg></div>");
        for (std::size_t t = body.find("<text "); t != std::string::npos; t = body.find("<text ", t + 1)) {
            const std::size_t group = body.rfind("<g font-size=", t);
            EXPECT_NE(group, std::string::npos);
            EXPECT_EQ(body.find("</g>", group), body.find("</g>", t));
            const std::size_t open = body.find('>', t) + 1;
            const std::vector<std::string> chars =
                characters(unescaped(body.substr(open, body.find("</text>", open) - open)));
            std::istringstream xs(attribute(body, t, "x"));
            const long y = hundredths(std::stod(attribute(body, t, "y")));
            const long size = hundredths(std::stod(attribute(body, group, "font-size")));
            for (const std::string& c : chars) {
                double x = -1;
                EXPECT_TRUE(static_cast<bool>(xs >> x)) << "a character without its x: " << c;
                page.glyphs.push_back({hundredths(x), y, size, c});
            }
            double extra = 0;
            EXPECT_FALSE(static_cast<bool>(xs >> extra)) << "an x without its character";
        }
        for (std::size_t p = body.find("<path "); p != std::string::npos; p = body.find("<path ", p + 1)) {
            const std::string d = attribute(body, p, "d");
            page.lines += static_cast<int>(std::count(d.begin(), d.end(), 'M'));
        }
        pages.push_back(std::move(page));
        at = next;
    }
    return pages;
}

Seating roster() {
    std::vector<Entrant> entrants = realisticRoster(75, 6, 5);
    entrants[3].name = "买买提江·艾合买提·阿不都热合曼·阿卜杜拉";  // wider than its column
    entrants[7].name = "A<B>&C";
    entrants[9].name = "王\u200b五";  // a zero-width space: not drawn
    return makeSeating(entrants, 30, "2026年<期末>考试");
}

TEST(Pages, EveryDocumentComesOutAsTheLayoutPlacedIt) {
    const Seating seating = roster();
    for (const pages::DocumentKind& row : pages::documentKinds()) {
        SCOPED_TRACE(row.key);
        Recorder recorder;
        const int pages = pages::layOut(recorder, seating, {{row.kind}, seating.title});
        EXPECT_EQ(pages, pages::pageCount(seating, row.kind));
        const std::vector<Page> read = parse(recorder.html());
        ASSERT_EQ(read.size(), static_cast<std::size_t>(pages));
        ASSERT_EQ(recorder.pages.size(), read.size());
        for (std::size_t p = 0; p < read.size(); ++p) {
            EXPECT_EQ(read[p].landscape, row.landscape);
            EXPECT_EQ(read[p].lines, recorder.pages[p].lines);
            std::vector<Glyph> want = recorder.pages[p].glyphs;
            std::vector<Glyph> got = read[p].glyphs;
            std::sort(want.begin(), want.end());
            std::sort(got.begin(), got.end());
            ASSERT_EQ(got.size(), want.size()) << "page " << p;
            for (std::size_t g = 0; g < got.size(); ++g) {
                EXPECT_EQ(got[g].c, want[g].c);
                EXPECT_LE(std::abs(got[g].x - want[g].x), 1) << got[g].c;
                EXPECT_EQ(got[g].y, want[g].y) << got[g].c;
                EXPECT_LE(std::abs(got[g].size - want[g].size), 1) << got[g].c;
            }
            // Nothing leaves the page's content.
            for (const Placed& t : recorder.pages[p].texts) {
                EXPECT_GE(t.x, -0.01);
                EXPECT_LE(t.x + t.width, (row.landscape ? 267 : 180) + 0.01) << t.text;
            }
        }
    }
}

// Each room's seating-list page holds its candidates in seat order, the long name made smaller
// to fit its column rather than run over, and texts that look like markup kept as text.
TEST(Pages, SeatingListHoldsEachRoomAndFitsLongNames) {
    const Seating seating = roster();
    Recorder svg;
    pages::layOut(svg, seating, {{Kind::Seating}, seating.title});
    const std::vector<Page>& pages = svg.pages;
    ASSERT_EQ(pages.size(), 3u);
    ASSERT_EQ(parse(svg.html()).size(), 3u);
    EXPECT_NE(svg.html().find("A&lt;B&gt;&amp;C"), std::string::npos);
    EXPECT_EQ(svg.html().find("<B>"), std::string::npos);
    EXPECT_EQ(svg.html().find("\u200b"), std::string::npos);
    double usual = 0;
    for (std::size_t r = 0; r < seating.rooms.size(); ++r) {
        const ExamRoom& room = seating.rooms[r];
        const Page& page = pages[r];
        double lastY = 0;
        for (std::size_t i = room.first; i < room.first + room.count; ++i) {
            const SeatedCandidate& c = seating.candidates[i];
            const auto number = std::find_if(page.texts.begin(), page.texts.end(),
                                             [&](const Placed& t) { return t.text == c.examNumber(); });
            ASSERT_NE(number, page.texts.end()) << c.examNumber();
            EXPECT_GT(number->y, lastY);
            lastY = number->y;
            const auto drawn = std::find_if(page.texts.begin(), page.texts.end(),
                                            [&](const Placed& t) { return t.text == seating.name(c); });
            ASSERT_NE(drawn, page.texts.end()) << seating.name(c);
            EXPECT_NEAR(drawn->y, number->y, 2.0);     // in the same row, a smaller size centred in it
            EXPECT_LE(drawn->width, 56 - 2.4 + 0.01);  // the name column, less its padding
            if (i == 0) usual = drawn->size;
            if (i == 3) {
                EXPECT_LT(drawn->size, usual * 0.9);
            }
        }
    }
}

}  // namespace
}  // namespace zembrix::test
