/*
 * Lays the printable exam documents onto a Surface. The kKinds table, indexed by Kind, gives each
 * document its key, title, a page-count function and the Painter member that draws it. layOut
 * paints each kind in options.kinds in turn with one Painter, which numbers pages within each
 * document against the count from kKinds. Those counts and the painters use the same per-page
 * constants, so "page n of m" holds only while they agree. The functions at the end list the
 * characters that will be printed and the candidates whose name or school cannot be drawn.
 */
#include "pages/page_model.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <span>
#include <string_view>
#include <unordered_set>

#include "arrange/numbering.h"
#include "arrange/room_plan.h"
#include "pages/pen.h"
#include "sheet/text.h"

namespace zembrix::pages {

namespace {

// The page, in millimetres: A4 less 15 mm all round.
constexpr double kWidth = kContentWidth;
constexpr double kHeight = kContentHeight;

// Type sizes are in points. Every position and length here is in millimetres; fit converts between
// them with 25.4/72.
constexpr double kTitlePt = 20;
constexpr double kDocPt = 16;
constexpr double kInfoPt = 12;
constexpr double kTablePt = 11.5;
constexpr double kFooterPt = 10.5;

// The header lines sit above the table at y 7.5, 16.5 and 26, and the table frame starts at 30.
constexpr double kTableTop = 30;
constexpr double kHeadRow = 8;
constexpr double kFooterY = 265;

// The seat map: the front of the room (lectern and door), then the desks down to the footer.
constexpr double kFrontTop = 31;
constexpr double kFrontHeight = 8;
constexpr double kLecternWidth = 50;
constexpr double kDoorWidth = 12;
// The desks run from 43 down to 257, clear of the footer at 265.
constexpr double kDesksTop = 43;
constexpr double kDesksHeight = 214;
constexpr double kMostDeskHeight = 36;
// A room the plan gives no grid is drawn this many columns wide, its seats in an S down the
// columns, so the common room of 30 seats comes out 6 x 5.
constexpr std::int32_t kLineColumns = 5;

// Rows to a page, and their height.
constexpr std::size_t kListRows = 30;  // seating list, school list
// A full seating or school page ends at 30 + 8 + 30 × 7.2 = 254, above the footer. A full sign-in
// page ends at 30 + 8 + 30 × 6.6 = 236, leaving room for the counts at 246 and the signatures at
// 256. A full summary page ends at 255.8.
constexpr double kListRow = 7.2;
constexpr std::size_t kSignRows = 30;
constexpr double kSignRow = 6.6;
constexpr std::size_t kSummaryRows = 33;  // the totals row counts as one
constexpr double kSummaryRow = 6.6;
constexpr std::size_t kLabelColumns = 2;
constexpr std::size_t kLabelRows = 5;
// Ten labels a page; five rows of 52 mm fill 260 mm.
constexpr std::size_t kLabelsPerPage = kLabelColumns * kLabelRows;
constexpr double kLabelHeight = 52;

// A table column: its heading and its width in millimetres. Each table below sums to 180, the page
// width above, so the last column ends at the frame's right edge.
struct Column {
    MessageId heading;
    double width;
};

using M = MessageId;
constexpr Column kSeatingColumns[] = {{M::DocumentsColumnSeat, 22},
                                      {M::DocumentsColumnExamNumber, 38},
                                      {M::DocumentsColumnName, 56},
                                      {M::DocumentsColumnSex, 22},
                                      {M::DocumentsColumnSchool, 42}};
constexpr Column kSignColumns[] = {{M::DocumentsColumnSeat, 14},   {M::DocumentsColumnExamNumber, 24},
                                   {M::DocumentsColumnName, 34},   {M::DocumentsColumnSex, 13},
                                   {M::DocumentsColumnSchool, 24}, {M::DocumentsColumnSignature, 46},
                                   {M::DocumentsColumnRemarks, 25}};
constexpr Column kSummaryColumns[] = {{M::DocumentsColumnRoom, 22},         {M::DocumentsColumnExamRange, 46},
                                      {M::DocumentsColumnCount, 18},        {M::DocumentsColumnBoys, 18},
                                      {M::DocumentsColumnGirls, 18},        {M::DocumentsColumnSchools, 22},
                                      {M::DocumentsColumnLargestSchool, 36}};
constexpr Column kSchoolColumns[] = {{M::DocumentsColumnName, 50},
                                     {M::DocumentsColumnSex, 20},
                                     {M::DocumentsColumnExamNumber, 40},
                                     {M::DocumentsColumnRoom, 35},
                                     {M::DocumentsColumnSeat, 35}};

// Rounds up, with at least one page. An empty room or school still gets a page with its header and
// an empty table. For example, 31 items at 30 a page give 2 pages, and 0 items give 1.
std::size_t pagesFor(std::size_t items, std::size_t perPage) {
    return std::max<std::size_t>(1, (items + perPage - 1) / perPage);
}

std::string num(std::size_t n) {
    return std::to_string(n);
}
std::string num(std::int32_t n) {
    return std::to_string(n);
}

// An empty string does not count as digits, so an empty code sorts with the text codes.
bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// School codes in order: numbers by value (ahead of other codes), the rest as text.
bool codeBefore(std::string_view a, std::string_view b) {
    const bool da = allDigits(a);
    const bool db = allDigits(b);
    if (da != db) return da;
    if (da) {
        // An all-zero code has no non-zero digit. The npos is clamped to the size, so the code
        // becomes empty, meaning zero, and sorts first.
        std::string_view sa = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        std::string_view sb = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        if (sa.size() != sb.size()) return sa.size() < sb.size();
        if (sa != sb) return sa < sb;
    }
    return a < b;
}

// Each school's candidates (indexes into seating.candidates, in exam-number order), schools in code order.
std::vector<std::pair<std::string_view, std::vector<std::size_t>>> schoolGroups(const Seating& seating) {
    // Indexes are pushed in candidate order, so each group keeps the candidates' order. The keys
    // are views into seating's school strings.
    std::map<std::string_view, std::vector<std::size_t>, decltype(&codeBefore)> groups(&codeBefore);
    for (std::size_t i = 0; i < seating.candidates.size(); ++i)
        groups[seating.school(seating.candidates[i])].push_back(i);
    // Moves the groups out in code order. The keys are still views into seating, so the result
    // must not outlive it.
    return {std::make_move_iterator(groups.begin()), std::make_move_iterator(groups.end())};
}

std::string roomText(const ExamRoom& room) {
    return TwoDigitText(room.number);
}

// The plan's place for the room; empty when it gives none.
std::string placeOf(const Seating& seating, const ExamRoom& room) {
    const Room* planned = seating.plan.room(room.number);
    return planned != nullptr ? planned->place : std::string();
}

// The desks the seat map draws: the plan's grid, else the room's seats in rows of kLineColumns.
Room mapShape(const Seating& seating, const ExamRoom& room) {
    // The plan's grid is used as it stands. Otherwise there are at least one seat and at most five
    // columns, with the rows rounded up. For example, 12 seats give 5 columns and 3 rows, 3 seats
    // give 3 by 1, and 0 seats give 1 by 1.
    if (const Room* planned = seating.plan.room(room.number); planned != nullptr && planned->hasGrid()) return *planned;
    Room line;
    line.seats = std::max<std::int32_t>(1, seating.plan.seatsIn(room.number));
    line.columns = std::min(kLineColumns, line.seats);
    line.rows = (line.seats + line.columns - 1) / line.columns;
    return line;
}

// A room's candidates are a run of count entries from first, so the range is the first and last
// exam numbers of that run. An empty room gives an empty text rather than reading outside the run.
std::string examRange(const Seating& seating, const ExamRoom& room) {
    if (room.count == 0) return "";
    return render(Message(
        MessageId::DocumentsExamRange,
        {seating.candidates[room.first].examNumber(), seating.candidates[room.first + room.count - 1].examNumber()}));
}

// Pages of a document that gives each room its own pages, perPage candidates to a page.
std::size_t roomPages(const Seating& seating, std::size_t perPage) {
    // Every room adds at least one page, as roomLists and labels paint at least one per room.
    std::size_t pages = 0;
    for (const ExamRoom& room : seating.rooms) pages += pagesFor(room.count, perPage);
    return pages;
}

// Pages of the school list: each school its own pages.
std::size_t schoolPages(const Seating& seating) {
    std::size_t pages = 0;
    for (const auto& group : schoolGroups(seating)) pages += pagesFor(group.second.size(), kListRows);
    return pages;
}

}  // namespace

// Holds the state of the document being painted. paint must set kind_ and pagesOfDocument_ before
// a painter runs, because newPage, header and pageNumber read them on every page.
class Painter {
public:
    Painter(Surface& surface, const Seating& seating, const Options& options)
        : surface_(surface), pen_(surface), seating_(seating), title_(codePoints(options.title)) {}

    int pages() const { return painted_; }

    // page_ restarts for each document. The total comes from the same kKinds row that paints it,
    // so every footer can show "n of m".
    void paint(Kind kind) {
        page_ = 0;
        pagesOfDocument_ = pageCount(seating_, kind);
        kind_ = kind;
        documentKind(kind).paint(*this);
    }

    // The painters the table of documents calls.
    void roomLists(bool signIn) {
        // Sign-in sheets use the seven-column table with shorter rows. Both tables are given five
        // cells, so the signature and remarks columns stay empty for writing in.
        const std::size_t perPage = signIn ? kSignRows : kListRows;
        const double rowHeight = signIn ? kSignRow : kListRow;
        for (const ExamRoom& room : seating_.rooms) {
            const std::string number = roomText(room);
            const std::string range = render(Message(MessageId::DocumentsRoomRange, {examRange(seating_, room)}));
            const std::string count = render(Message(MessageId::DocumentsRoomCount, {room.count}));
            const std::size_t pages = pagesFor(room.count, perPage);
            for (std::size_t p = 0; p < pages; ++p) {
                newPage();
                header(roomHeading(room, number, p), count, range);
                // For example, 35 candidates at 30 a page give page 0 rows 0 to 29 and page 1 rows
                // 30 to 34. i − from is the row on the page, and room.first + i the candidate.
                const std::size_t from = p * perPage;
                const std::size_t to = std::min(room.count, from + perPage);
                const std::span<const Column> columns =
                    signIn ? std::span<const Column>(kSignColumns) : std::span<const Column>(kSeatingColumns);
                table(columns, to - from, rowHeight);
                for (std::size_t i = from; i < to; ++i) {
                    const SeatedCandidate& c = seating_.candidates[room.first + i];
                    row(columns, i - from, rowHeight,
                        {c.seatText(), c.examNumber(), seating_.name(c), seating_.sex(c), seating_.school(c)});
                }
                // The seating list has an invigilator line on every page. The sign-in sheet has
                // the head counts and two signature lines only on a room's last page.
                if (!signIn) {
                    blank(0, kFooterY, render(MessageId::DocumentsInvigilatorSigns), 50);
                } else if (p + 1 == pages) {
                    const std::string persons = render(MessageId::DocumentsPersons);
                    // blank returns where it ended, so each blank starts 10 mm after the last (12
                    // mm for the second signature). Only the expected count is filled in; the
                    // present and absent counts are left blank.
                    double x = blank(0, 246, render(MessageId::DocumentsExpected), 14, num(room.count), persons);
                    x = blank(x + 10, 246, render(MessageId::DocumentsPresent), 14, {}, persons);
                    blank(x + 10, 246, render(MessageId::DocumentsAbsent), 14, {}, persons);
                    x = blank(0, 256, render(Message(MessageId::DocumentsInvigilatorNSigns, {1})), 45);
                    blank(x + 12, 256, render(Message(MessageId::DocumentsInvigilatorNSigns, {2})), 45);
                }
                pageNumber(kFooterY, kFooterPt);
            }
        }
    }

    void labels() {
        // Each label is 90 by 52 mm. The title size is computed once for every label, and the
        // title is drawn only when fittingSize gives a positive size.
        const double w = kWidth / kLabelColumns;
        const double h = kLabelHeight;
        const double titlePt = title_.empty() ? 0 : pen_.fittingSize(title_, 9, w - 8, 6.5);
        for (const ExamRoom& room : seating_.rooms) {
            const std::string number = roomText(room);
            const std::string place = placeOf(seating_, room);
            const std::size_t pages = pagesFor(room.count, kLabelsPerPage);
            for (std::size_t p = 0; p < pages; ++p) {
                newPage();
                // Cut lines round every label, so the unused ones stand as empty frames.
                for (std::size_t c = 0; c <= kLabelColumns; ++c) {
                    const double x = static_cast<double>(c) * w;
                    pen_.line(x, 0, x, h * kLabelRows, Stroke::Dashed);
                }
                for (std::size_t r = 0; r <= kLabelRows; ++r) {
                    const double y = static_cast<double>(r) * h;
                    pen_.line(0, y, kWidth, y, Stroke::Dashed);
                }
                const std::size_t from = p * kLabelsPerPage;
                const std::size_t to = std::min(room.count, from + kLabelsPerPage);
                for (std::size_t i = from; i < to; ++i) {
                    const SeatedCandidate& c = seating_.candidates[room.first + i];
                    const std::size_t slot = i - from;
                    // Slots fill row by row. For example, slot 3 is column 1, row 1, at x 90 and y
                    // 52.
                    const double x = static_cast<double>(slot % kLabelColumns) * w;
                    const double y = static_cast<double>(slot / kLabelColumns) * h;
                    const double mid = x + w / 2;
                    if (titlePt > 0) pen_.text(mid, y + 7, title_, titlePt, Align::Center);
                    pen_.boxText(x, y + 9, w, 14, c.examNumber(), 30);
                    pen_.boxText(x, y + 25, w, 9, seating_.name(c), 18);
                    const std::string seat = render(Message(MessageId::DocumentsLabelSeat, {number, c.seatText()}));
                    // With a place, the seat and the place share one box whose type is sized to
                    // fit; without one, the seat is plain centred text.
                    if (place.empty()) pen_.text(mid, y + 41, seat, 12, Align::Center);
                    else pen_.boxText(x + 2, y + 36.5, w - 4, 6, seat + "　" + place, 12);
                    pen_.text(mid, y + 48, render(Message(MessageId::DocumentsLabelSchool, {seating_.school(c)})), 10.5,
                              Align::Center);
                }
                // The page number is smaller and centred, just below the label grid that ends at
                // 260.
                pageNumber(kFooterY + 0.5, 9, Align::Center);
            }
        }
    }

    void summary() {
        const std::string info = render(Message(MessageId::DocumentsSummaryCounts,
                                                {seating_.rooms.size(), seating_.candidates.size(), seating_.schools}));
        const std::string sexes = render(Message(MessageId::DocumentsSummarySexes, {seating_.boys, seating_.girls}));
        // There is one row per room, then the totals row last, which may fall alone on a final
        // page. For example, 33 rooms make 34 rows and 2 pages.
        const std::size_t rows = seating_.rooms.size() + 1;
        const std::size_t pages = pagesFor(rows, kSummaryRows);
        for (std::size_t p = 0; p < pages; ++p) {
            newPage();
            header(info, "", sexes);
            const std::size_t from = p * kSummaryRows;
            const std::size_t to = std::min(rows, from + kSummaryRows);
            table(kSummaryColumns, to - from, kSummaryRow);
            for (std::size_t i = from; i < to; ++i) {
                // The row index equal to the number of rooms is the totals row.
                if (i == seating_.rooms.size()) {
                    // Totals: a heavier rule above them.
                    const double top = kTableTop + kHeadRow + static_cast<double>(i - from) * kSummaryRow;
                    pen_.line(0, top, kWidth, top, Stroke::Thick);
                    row(kSummaryColumns, i - from, kSummaryRow,
                        {render(MessageId::DocumentsTotal), "", num(seating_.candidates.size()), num(seating_.boys),
                         num(seating_.girls), num(seating_.schools), ""});
                    continue;
                }
                const ExamRoom& room = seating_.rooms[i];
                // The largest school's share as a percentage rounded half up. For example, 7 of 30
                // gives (700 + 15) / 30 = 23. An empty room shows 0 instead of dividing by zero.
                const std::int32_t share =
                    room.count > 0
                        ? static_cast<std::int32_t>(
                              (static_cast<std::size_t>(room.largestSchool) * 100 + room.count / 2) / room.count)
                        : 0;
                row(kSummaryColumns, i - from, kSummaryRow,
                    {roomText(room), examRange(seating_, room), num(room.count), num(room.boys), num(room.girls),
                     num(room.schools),
                     render(Message(MessageId::DocumentsLargestShare, {room.largestSchool, share}))});
            }
            pageNumber(kFooterY, kFooterPt);
        }
    }

    void schools() {
        // members are indexes into seating.candidates, in the order schoolGroups keeps.
        for (const auto& [code, members] : schoolGroups(seating_)) {
            std::size_t boys = 0;
            std::size_t girls = 0;
            for (std::size_t i : members) {
                // A sex that is neither kMale nor kFemale counts in neither total, so boys plus
                // girls can be fewer than the members.
                boys += seating_.sex(seating_.candidates[i]) == kMale ? 1u : 0u;
                girls += seating_.sex(seating_.candidates[i]) == kFemale ? 1u : 0u;
            }
            const std::string count = render(Message(MessageId::DocumentsSchoolCount, {members.size(), boys, girls}));
            const std::size_t pages = pagesFor(members.size(), kListRows);
            for (std::size_t p = 0; p < pages; ++p) {
                newPage();
                header(render(Message(MessageId::DocumentsSchoolHeading, {code, continued(p)})), count, "");
                const std::size_t from = p * kListRows;
                const std::size_t to = std::min(members.size(), from + kListRows);
                table(kSchoolColumns, to - from, kListRow);
                for (std::size_t i = from; i < to; ++i) {
                    const SeatedCandidate& c = seating_.candidates[members[i]];
                    row(kSchoolColumns, i - from, kListRow,
                        {seating_.name(c), seating_.sex(c), c.examNumber(), c.roomText(), c.seatText()});
                }
                pageNumber(kFooterY, kFooterPt);
            }
        }
    }

    // One page a room: the front of the room, then each desk with its seat, exam number,
    // name and school; desks without a candidate drawn dashed and empty.
    void seatMaps() {
        for (const ExamRoom& room : seating_.rooms) {
            newPage();
            const std::string number = roomText(room);
            header(roomHeading(room, number, 0), render(Message(MessageId::DocumentsRoomCount, {room.count})),
                   render(Message(MessageId::DocumentsRoomRange, {examRange(seating_, room)})));
            pen_.rect((kWidth - kLecternWidth) / 2, kFrontTop, kLecternWidth, kFrontHeight, Stroke::Thick);
            pen_.boxText((kWidth - kLecternWidth) / 2, kFrontTop, kLecternWidth, kFrontHeight,
                         render(MessageId::DocumentsLectern), 14);
            pen_.rect(0, kFrontTop, kDoorWidth, kFrontHeight, Stroke::Thick);
            pen_.boxText(0, kFrontTop, kDoorWidth, kFrontHeight, render(MessageId::DocumentsDoor), 12);

            const Room shape = mapShape(seating_, room);
            const auto rows = static_cast<std::size_t>(shape.rows);
            const auto columns = static_cast<std::size_t>(shape.columns);
            // atDesk is the rows × columns grid in row-major order; shape.desk gives a seat's
            // 1-based row and column. A candidate whose seat lies outside 1 to the lesser of the
            // seats and usable desks is left off the map.
            std::vector<const SeatedCandidate*> atDesk(rows * columns, nullptr);
            for (std::size_t i = room.first; i < room.first + room.count; ++i) {
                const SeatedCandidate& c = seating_.candidates[i];
                if (c.seat < 1 || c.seat > std::min(shape.seats, shape.usableDesks())) continue;
                const auto [r, k] = shape.desk(c.seat);
                atDesk[static_cast<std::size_t>(r - 1) * columns + static_cast<std::size_t>(k - 1)] = &c;
            }
            // Columns share the full width. Rows share 214 mm but are capped at 36 mm: 4 rows get
            // 36 mm each rather than 53.5, and 8 rows get 26.75 mm.
            const double cw = kWidth / static_cast<double>(columns);
            const double rh = std::min(kDesksHeight / static_cast<double>(rows), kMostDeskHeight);
            // The gap is at most 2 mm or a tenth of the cell, half on each side, so small cells
            // still show separate desks.
            const double gapX = std::min(2.0, cw * 0.1);
            const double gapY = std::min(2.0, rh * 0.1);
            for (std::size_t r = 0; r < rows; ++r) {
                for (std::size_t k = 0; k < columns; ++k) {
                    const double x = static_cast<double>(k) * cw + gapX / 2;
                    const double y = kDesksTop + static_cast<double>(r) * rh + gapY / 2;
                    const double w = cw - gapX;
                    const double h = rh - gapY;
                    const SeatedCandidate* c = atDesk[r * columns + k];
                    if (c == nullptr) {
                        pen_.rect(x, y, w, h, Stroke::Dashed);
                        continue;
                    }
                    pen_.rect(x, y, w, h);
                    // Three bands: seat and exam number, the name, the school; type no taller than its band.
                    const auto fit = [](double band, double pt) { return std::min(pt, band / (25.4 / 72.0) * 0.7); };
                    const double top = h * 0.3;
                    const double middle = h * 0.4;
                    pen_.boxText(x, y, w * 0.4, top, c->seatText(), fit(top, 12), Align::Left);
                    // The exam number box starts at 35 percent of the width, overlapping the seat
                    // box, and is right-aligned so the two texts sit at opposite ends.
                    pen_.boxText(x + w * 0.35, y, w * 0.65, top, c->examNumber(), fit(top, 10.5), Align::Right);
                    pen_.boxText(x, y + top, w, middle, seating_.name(*c), fit(middle, 15));
                    pen_.boxText(x, y + top + middle, w, h - top - middle, seating_.school(*c),
                                 fit(h - top - middle, 10));
                }
            }
            pageNumber(kFooterY, kFooterPt);
        }
    }

    // One landscape page a room, for its door: the title, the room in large type, its place,
    // its exam numbers and head count.
    void doorSigns() {
        for (const ExamRoom& room : seating_.rooms) {
            newPage();
            // width_ is the landscape width that newPage set, not kWidth. Sizes fall back to 10
            // and 20 pt when fittingSize gives no positive size.
            const double w = width_;
            if (!title_.empty()) {
                const double pt = pen_.fittingSize(title_, 28, w, 10);
                pen_.text(w / 2, 24, title_, pt > 0 ? pt : 10, Align::Center);
            }
            // The same heading as the lists, with an empty argument in place of the continued
            // marker.
            const std::u32string heading =
                codePoints(render(Message(MessageId::DocumentsRoomHeading, {roomText(room), ""})));
            const double big = pen_.fittingSize(heading, 120, w, 20);
            pen_.text(w / 2, 86, heading, big > 0 ? big : 20, Align::Center);
            const Room* planned = seating_.plan.room(room.number);
            // The plan's label comes first, then the place, joined by a separator only when both
            // are present.
            std::string where = planned != nullptr ? planned->label : std::string();
            const std::string place = placeOf(seating_, room);
            if (!place.empty())
                where += (where.empty() ? "" : "　") + render(Message(MessageId::DocumentsPlace, {place}));
            if (!where.empty()) pen_.boxText(0, 102, w, 16, where, 30);
            pen_.text(w / 2, 140, render(Message(MessageId::DocumentsRoomRange, {examRange(seating_, room)})), 30,
                      Align::Center);
            pen_.text(w / 2, 162, render(Message(MessageId::DocumentsRoomCount, {room.count})), 30, Align::Center);
            // The page number sits just inside the bottom edge of the landscape page.
            pageNumber(height_ - 1, 9);
        }
    }

private:
    // "第01考室（续）", then the room's place when the plan gives one.
    std::string roomHeading(const ExamRoom& room, const std::string& number, std::size_t page) const {
        // The continued marker appears only after a room's first page (see continued).
        std::string heading = render(Message(MessageId::DocumentsRoomHeading, {number, continued(page)}));
        const std::string place = placeOf(seating_, room);
        if (!place.empty()) heading += "　" + render(Message(MessageId::DocumentsPlace, {place}));
        return heading;
    }

    // "（续）" on a room's or a school's pages after the first.
    static Message::Arg continued(std::size_t page) {
        // A message argument, so render expands the marker in place; after the first page it is
        // empty text.
        return page > 0 ? Message::Arg(MessageId::DocumentsContinued) : Message::Arg("");
    }

    // The orientation comes from the current document. width_ and height_ swap for landscape, so
    // pageNumber and doorSigns measure the turned page.
    void newPage() {
        const bool landscape = documentKind(kind_).landscape;
        surface_.beginPage(landscape);
        width_ = landscape ? kHeight : kWidth;
        height_ = landscape ? kWidth : kHeight;
        ++painted_;
        ++page_;
    }

    // Right-aligned at the right edge, or centred at the middle. newPage has already counted the
    // page, so the first page reads 1.
    void pageNumber(double y, double pt, Align align = Align::Right) {
        pen_.text(align == Align::Right ? width_ : width_ / 2, y,
                  render(Message(MessageId::DocumentsPageNumber, {page_, pagesOfDocument_})), pt, align);
    }

    // The exam title, the document's name, and a line of three parts under them.
    void header(const std::string& left, const std::string& middle, const std::string& right) {
        // Only portrait documents call header, so kWidth is the page width here.
        if (!title_.empty()) {
            const double pt = pen_.fittingSize(title_, kTitlePt, kWidth, 8);
            pen_.text(kWidth / 2, 7.5, title_, pt > 0 ? pt : 8, Align::Center);
        }
        pen_.text(kWidth / 2, 16.5, kindTitle(kind_), kDocPt, Align::Center);
        // A long place makes the left part smaller rather than run into the middle one.
        const std::u32string leftText = codePoints(left);
        // The left part may use half the width less 16 mm, shrinking to 7 pt. When even 7 pt does
        // not fit, it is drawn at 7 pt anyway.
        const double leftPt = pen_.fittingSize(leftText, kInfoPt, kWidth / 2 - 16, 7);
        pen_.text(0, 26, leftText, leftPt > 0 ? leftPt : 7);
        pen_.text(kWidth / 2, 26, middle, kInfoPt, Align::Center);
        pen_.text(kWidth, 26, right, kInfoPt, Align::Right);
    }

    // The frame, the rules and the headings of a table of rows rows.
    void table(std::span<const Column> columns, std::size_t rows, double rowHeight) {
        // The frame's height follows the row count, so a short last page gets a short table. Rules
        // are drawn only between rows and between columns; the frame closes the outside.
        const double bottom = kTableTop + kHeadRow + static_cast<double>(rows) * rowHeight;
        pen_.rect(0, kTableTop, kWidth, bottom - kTableTop, Stroke::Thick);
        pen_.line(0, kTableTop + kHeadRow, kWidth, kTableTop + kHeadRow, Stroke::Thick);
        for (std::size_t r = 1; r < rows; ++r) {
            const double y = kTableTop + kHeadRow + static_cast<double>(r) * rowHeight;
            pen_.line(0, y, kWidth, y);
        }
        double x = 0;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            pen_.boxText(x, kTableTop, columns[c].width, kHeadRow, render(columns[c].heading), kTablePt);
            x += columns[c].width;
            if (c + 1 < columns.size()) pen_.line(x, kTableTop, x, bottom);
        }
    }

    void row(std::span<const Column> columns, std::size_t index, double rowHeight,
             std::initializer_list<std::string_view> cells) {
        // index is the row on the page, counted from below the heading row.
        const double top = kTableTop + kHeadRow + static_cast<double>(index) * rowHeight;
        double x = 0;
        const std::size_t n = std::min(columns.size(), cells.size());
        for (std::size_t c = 0; c < n; ++c) {
            // An empty cell draws nothing, but x still advances by the column's width so later
            // cells stay in their columns.
            const std::string_view cell = cells.begin()[c];
            if (!cell.empty()) pen_.boxText(x, top, columns[c].width, rowHeight, cell, kTablePt);
            x += columns[c].width;
        }
    }

    // A caption followed by a line to write on, with text (if any) centred on it; returns where it ends.
    double blank(double x, double y, std::string_view caption, double lineWidth, std::string_view filled = {},
                 std::string_view after = {}) {
        pen_.text(x, y, caption, kInfoPt);
        x += pen_.width(codePoints(caption), kInfoPt) + 1;
        pen_.line(x, y + 1.2, x + lineWidth, y + 1.2);
        if (!filled.empty()) pen_.text(x + lineWidth / 2, y, filled, kInfoPt, Align::Center);
        x += lineWidth + 1;
        if (!after.empty()) {
            pen_.text(x, y, after, kInfoPt);
            x += pen_.width(codePoints(after), kInfoPt);
        }
        return x;
    }

    // pen_ draws on surface_. The surface and the seating are referenced, not owned, so both must
    // outlive the painter.
    Surface& surface_;
    Pen pen_;
    double width_ = kWidth;
    double height_ = kHeight;
    const Seating& seating_;
    std::u32string title_;
    Kind kind_ = Kind::Seating;
    int painted_ = 0;
    // page_ counts within the current document; painted_ counts across every document and is what
    // layOut returns.
    int page_ = 0;
    int pagesOfDocument_ = 0;
};

namespace {

// The table of documents: keep the rows in the order of Kind.
constexpr DocumentKind kKinds[] = {
    {Kind::Seating, "seating", MessageId::DocumentSeating, [](const Seating& s) { return roomPages(s, kListRows); },
     [](Painter& p) { p.roomLists(false); }},
    {Kind::SignIn, "signin", MessageId::DocumentSignIn, [](const Seating& s) { return roomPages(s, kSignRows); },
     [](Painter& p) { p.roomLists(true); }},
    {Kind::Labels, "labels", MessageId::DocumentLabels, [](const Seating& s) { return roomPages(s, kLabelsPerPage); },
     [](Painter& p) { p.labels(); }},
    {Kind::Summary, "summary", MessageId::DocumentSummary,
     [](const Seating& s) { return pagesFor(s.rooms.size() + 1, kSummaryRows); }, [](Painter& p) { p.summary(); }},
    {Kind::Schools, "schools", MessageId::DocumentSchools, schoolPages, [](Painter& p) { p.schools(); }},
    {Kind::SeatMap, "seatmap", MessageId::DocumentSeatMap, [](const Seating& s) { return s.rooms.size(); },
     [](Painter& p) { p.seatMaps(); }},
    {Kind::DoorSign, "doorsign", MessageId::DocumentDoorSign, [](const Seating& s) { return s.rooms.size(); },
     [](Painter& p) { p.doorSigns(); }, true},
};

// Checked at compile time: row i must hold Kind i, which lets documentKind index the table
// directly.
constexpr bool inKindOrder() {
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
        if (kKinds[i].kind != static_cast<Kind>(i)) return false;
    return true;
}
static_assert(inKindOrder(), "documentKind() finds a row by its Kind");

}  // namespace

std::span<const DocumentKind> documentKinds() {
    return kKinds;
}

const DocumentKind& documentKind(Kind kind) {
    // Direct indexing, relying on the static_assert above for the table's order.
    return kKinds[static_cast<std::size_t>(kind)];
}

// A linear search by key; an unknown key gives nullopt.
std::optional<Kind> kindByKey(std::string_view key) {
    for (const DocumentKind& row : kKinds)
        if (key == row.key) return row.kind;
    return std::nullopt;
}

std::string kindTitle(Kind kind) {
    return render(documentKind(kind).title);
}

const char* kindKey(Kind kind) {
    return documentKind(kind).key;
}

const std::vector<Kind>& allKinds() {
    // Built once, on the first call, in the table's order.
    static const std::vector<Kind> kinds = [] {
        std::vector<Kind> all;
        for (const DocumentKind& row : kKinds) all.push_back(row.kind);
        return all;
    }();
    return kinds;
}

int pageCount(const Seating& seating, Kind kind) {
    return static_cast<int>(documentKind(kind).pages(seating));
}

// Each listed kind is counted every time it appears, just as layOut paints it every time.
int pageCount(const Seating& seating, const Options& options) {
    int pages = 0;
    for (Kind kind : options.kinds) pages += pageCount(seating, kind);
    return pages;
}

// finish is called once, after every document. The result is the number of pages newPage started.
int layOut(Surface& surface, const Seating& seating, const Options& options) {
    Painter painter(surface, seating, options);
    for (Kind kind : options.kinds) painter.paint(kind);
    surface.finish();
    return painter.pages();
}

// Each distinct code point of the names and schools appears once, in order of first appearance.
std::u32string printedCharacters(const Seating& seating) {
    std::u32string out;
    std::unordered_set<char32_t> seen;
    for (const SeatedCandidate& c : seating.candidates) {
        for (const std::string_view text : {seating.name(c), seating.school(c)})
            for (const char32_t ch : codePoints(text))
                if (seen.insert(ch).second) out.push_back(ch);
    }
    return out;
}

// A candidate is listed once when the name or the school holds a code point that drawable rejects.
// The school part is added only when the school fails. The stable sort by row keeps candidates
// with equal rows in their original order.
std::vector<std::string> undrawableNames(const Seating& seating, const std::function<bool(char32_t)>& drawable) {
    const auto all = [&drawable](std::string_view text) {
        for (const char32_t c : codePoints(text))
            if (!drawable(c)) return false;
        return true;
    };
    std::vector<std::pair<std::int32_t, std::string>> found;
    for (const SeatedCandidate& c : seating.candidates) {
        const bool nameOk = all(seating.name(c));
        const bool schoolOk = all(seating.school(c));
        if (nameOk && schoolOk) continue;
        const Message::Arg school =
            schoolOk ? Message::Arg("")
                     : Message::Arg(Message(MessageId::DocumentsUndrawableSchool, {seating.school(c)}));
        found.emplace_back(c.row, render(Message(MessageId::DocumentsUndrawable, {c.row, seating.name(c), school})));
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    out.reserve(found.size());
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

// At most ten names, each on its own line, then a line giving the total count when there are more.
// No names gives an empty notice.
std::string undrawableNotice(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    constexpr std::size_t kListed = 10;
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < kListed; ++i) list += "\n" + names[i];
    if (names.size() > kListed) list += render(Message(MessageId::PrintUndrawableMore, {names.size()}));
    return render(Message(MessageId::PrintUndrawableNames, {list}));
}

}  // namespace zembrix::pages
