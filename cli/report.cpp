/*
 * Builds the verify report's text from a seating. Each room becomes a row of field strings, and
 * each column's width is the widest field in it across all rooms. Every room line is then rendered
 * with its fields padded to those widths. A heading comes first: it gives the seats per room when
 * the plan has one size, and the room count otherwise. A line of whole-exam totals comes last.
 */
#include "cli/report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arrange/engine.h"
#include "messages/message.h"

namespace zembrix {
namespace {

// "3人(10.0%)": a count and its share of total, rounded to a tenth of a percent.
std::string shareText(std::int64_t count, std::int64_t total) {
    // Rounds half up to tenths: 3 of 30 gives (3000 + 15) / 30 = 100, shown as 10.0. An empty room
    // (total 0) shows 0.0 rather than dividing by zero.
    const std::int64_t tenths = total > 0 ? (count * 1000 + total / 2) / total : 0;
    return render(Message(MessageId::ReportShare, {count, tenths / 10, tenths % 10}));
}

// The room lines' variable parts; the labels between them are fixed.
enum Column { kRoom, kPeople, kBoys, kGirls, kSchools, kLargest, kNeighbours, kColumns };
using Fields = std::array<std::string, kColumns>;

}  // namespace

std::string SeatingReport(const Seating& seating) {
    std::vector<Fields> rooms;
    // Fields differ only in ASCII digits, so padding them by bytes lines the
    // columns up on a terminal too.
    std::array<std::size_t, kColumns> width{};
    for (const ExamRoom& room : seating.rooms) {
        const auto count = static_cast<std::int64_t>(room.count);
        Fields f{TwoDigitText(room.number), std::to_string(count), std::to_string(room.boys),
                 std::to_string(room.girls), std::to_string(room.schools), shareText(room.largestSchool, count),
                 std::to_string(room.sameSchoolNeighbours)};
        // Widths must be known for every room before any line is padded, so rows are kept and
        // rendered in a second pass.
        for (std::size_t c = 0; c < kColumns; ++c) width[c] = std::max(width[c], f[c].size());
        rooms.push_back(std::move(f));
    }
    // Room number and the largest-school share are padded on the right, so they read left-aligned.
    // The numeric counts are padded on the left, so they are right-aligned.
    auto left = [&](const Fields& f, Column c) { return f[c] + std::string(width[c] - f[c].size(), ' '); };
    auto right = [&](const Fields& f, Column c) { return std::string(width[c] - f[c].size(), ' ') + f[c]; };

    // With no title, the heading gets an empty argument. Otherwise it gets the title wrapped in
    // its own ReportTitle message.
    const Message::Arg title = seating.title.empty() ? Message::Arg(std::string())
                                                     : Message::Arg(Message(MessageId::ReportTitle, {seating.title}));
    // A plan with one room size names that size in the heading. A plan with mixed sizes names the
    // number of rooms instead.
    const std::optional<std::int32_t> seats = seating.plan.uniformSize();
    std::string out = seats ? render(Message(MessageId::ReportSound, {title, *seats}))
                            : render(Message(MessageId::ReportSoundPlanned, {title, seating.rooms.size()}));
    for (const Fields& f : rooms) {
        out += render(Message(MessageId::ReportRoom, {left(f, kRoom), right(f, kPeople), right(f, kBoys), right(f, kGirls),
                                                      right(f, kSchools), left(f, kLargest), right(f, kNeighbours)}));
    }
    out += render(Message(MessageId::ReportWhole, {seating.candidates.size(), seating.rooms.size(), seating.boys,
                                                   seating.girls, seating.schools, seating.sameSchoolNeighbours}));
    return out;
}

}  // namespace zembrix
