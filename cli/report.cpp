#include "cli/report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "arrange/engine.h"

namespace zembrix {
namespace {

// "3人(10.0%)": a count and its share of total, rounded to a tenth of a percent.
std::string shareText(std::int64_t count, std::int64_t total) {
    const std::int64_t tenths = total > 0 ? (count * 1000 + total / 2) / total : 0;
    return std::to_string(count) + "人(" + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%)";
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
        for (std::size_t c = 0; c < kColumns; ++c) width[c] = std::max(width[c], f[c].size());
        rooms.push_back(std::move(f));
    }
    auto left = [&](const Fields& f, Column c) { return f[c] + std::string(width[c] - f[c].size(), ' '); };
    auto right = [&](const Fields& f, Column c) { return std::string(width[c] - f[c].size(), ' ') + f[c]; };

    std::string out = "考号、考室、座号编排无误";
    if (!seating.title.empty()) out += "：" + seating.title;
    out += "（每个考室" + std::to_string(seating.seatsPerRoom) + "个座位）。\n";
    for (const Fields& f : rooms) {
        out += "考室" + left(f, kRoom) + "  " + right(f, kPeople) + "人  男" + right(f, kBoys) + " 女" +
               right(f, kGirls) + "  学校" + right(f, kSchools) + "所  最多同校 " + left(f, kLargest) +
               "  同校相邻" + right(f, kNeighbours) + "处\n";
    }
    out += "全场：考生" + std::to_string(seating.candidates.size()) + "人，考室" + std::to_string(seating.rooms.size()) +
           "间，男" + std::to_string(seating.boys) + "人，女" + std::to_string(seating.girls) + "人，学校" +
           std::to_string(seating.schools) + "所，同校相邻" + std::to_string(seating.sameSchoolNeighbours) + "处。\n";
    return out;
}

}  // namespace zembrix
