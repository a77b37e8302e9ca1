#pragma once
// The printed room documents (seating lists, sign-in sheets, desk labels, the overview, per-school lists, seat maps, door signs), painted A4 onto a PDF or a printer.
//
// Every document numbers its pages through the whole document ("第 3 页 / 共 2185 页"),
// each room (and each school in the school list) starting a new page. The school list
// takes the schools in order of their code (numbers by value, other codes as text).
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arrange/seating.h"
#include "messages/message.h"

class QPagedPaintDevice;

namespace zembrix::documents {

enum class Kind { Seating, SignIn, Labels, Summary, Schools, SeatMap, DoorSign };

// Paints a document's pages; only documents.cpp knows it whole.
class Painter;

// A row of the table of documents. Another document is another Kind, its row and its painter.
struct DocumentKind {
    Kind kind;
    const char* key;  // the command line's name
    MessageId title;  // on the window's check box, the command line's report and the pages
    std::size_t (*pages)(const Seating& seating);
    void (*paint)(Painter& painter);
    bool landscape = false;  // A4 turned: a PDF gets landscape pages, a printer the page painted turned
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
    std::vector<Kind> kinds;  // painted in this order
    std::string title;        // the exam title (UTF-8), printed at the head of every page
};

// Paints the chosen documents, in the order given, onto device: A4 portrait with
// 15 mm margins (set here; a printer that needs wider margins gets the page scaled
// to fit). Each document starts on a new page, and so does each room. The device
// may be a QPdfWriter or a QPrinter; a landscape document turns a QPdfWriter's pages
// and is painted turned on a printer's (Qt's preview holds one page size for all).
// Returns the number of pages painted.
// Needs a QGuiApplication (throws without one). Throws std::runtime_error when the device
// cannot be painted on.
int paint(QPagedPaintDevice& device, const Seating& seating, const Options& options);

// How many pages paint() would produce, without painting.
int pageCount(const Seating& seating, const Options& options);
// The pages of one document alone.
int pageCount(const Seating& seating, Kind kind);

// Writes the PDF (A4) to path: to a temporary file beside it, then renamed over it.
// Throws std::runtime_error with a Chinese message when it cannot be written (path
// is then untouched and no temporary file is left), or when there is nothing to print.
void writePdf(const std::filesystem::path& path, const Seating& seating, const Options& options);

// Candidates whose name or school code holds a character that no installed font
// can draw, as "第57行 张𪚥" (sheet row, then the name; the school code follows when
// it is the one at fault), in row order; empty when everything can be drawn.
std::vector<std::string> undrawableNames(const Seating& seating);

}  // namespace zembrix::documents
