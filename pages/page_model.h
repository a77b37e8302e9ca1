#pragma once
// The printed room documents laid out page by page, the same on every surface: Qt's PDF writer and printers, and the
// browser's pages.
//
// Every document numbers its pages through the whole document ("第 3 页 / 共 2185 页"),
// each room (and each school in the school list) starting a new page. The school list
// takes the schools in order of their code (numbers by value, other codes as text).
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arrange/seating.h"
#include "messages/message.h"
#include "pages/surface.h"

namespace zembrix::pages {

enum class Kind { Seating, SignIn, Labels, Summary, Schools, SeatMap, DoorSign };

// Lays out a document's pages; only page_model.cpp knows it whole.
class Painter;

// A row of the table of documents. Another document is another Kind, its row and its painter.
struct DocumentKind {
    Kind kind;
    const char* key;  // the command line's name
    MessageId title;  // on the window's check box, the command line's report and the pages
    std::size_t (*pages)(const Seating& seating);
    void (*paint)(Painter& painter);
    bool landscape = false;  // A4 turned
};

// Every document, in the order the window offers them and "all" prints them:
// seating list, sign-in sheet, desk labels, overview, school list, seat map, door sign.
std::span<const DocumentKind> documentKinds();
const DocumentKind& documentKind(Kind kind);
// The kind the command line names key, if any.
std::optional<Kind> kindByKey(std::string_view key);

// "考场座次表", "考场签到表", "桌贴", "考场安排总表", "学校清单", "考场座位示意图", "门贴"
std::string kindTitle(Kind kind);
// The command line's names: "seating", "signin", "labels", "summary", "schools", "seatmap", "doorsign"
const char* kindKey(Kind kind);
// All of them, in the table's order.
const std::vector<Kind>& allKinds();

struct Options {
    std::vector<Kind> kinds;  // laid out in this order
    std::string title;        // the exam title (UTF-8), printed at the head of every page
};

// How many pages the documents take.
int pageCount(const Seating& seating, const Options& options);
// The pages of one document alone.
int pageCount(const Seating& seating, Kind kind);

// Lays the chosen documents out on surface, in the order given, each document and each room
// on a new page, then finishes the surface. Returns the number of pages. Throws what the
// surface throws.
int layOut(Surface& surface, const Seating& seating, const Options& options);

// Every character the documents print of the candidates' names and school codes,
// each once, in the order first met: what a surface checks against its fonts.
std::u32string printedCharacters(const Seating& seating);
// Candidates whose name or school code holds a character drawable says no to, as
// "第57行 张𪚥" (sheet row, then the name; the school code follows when it is the
// one at fault), in row order; empty when everything can be drawn.
std::vector<std::string> undrawableNames(const Seating& seating, const std::function<bool(char32_t)>& drawable);
// What the print dialog says of them before anything is printed: the first ten
// and how many in all; empty when there are none.
std::string undrawableNotice(const std::vector<std::string>& names);

}  // namespace zembrix::pages
