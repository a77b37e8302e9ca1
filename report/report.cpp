/*
 * Turns a finished Seating into a text report and into a JSON object. SeatingReport first renders
 * every room's figures as strings to learn each column's widest value. It then pads each field to
 * that width while filling the room message, and splices the sex figures and, when any room has a
 * grid, the grid figures into each room line. It ends with the whole-exam lines. SeatingJson
 * writes the same numbers by hand through member, which supplies the separating commas.
 */
#include "report/report.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arrange/numbering.h"
#include "messages/message.h"

namespace zembrix {
namespace {

// "3人(10.0%)": a count and its share of total, rounded to a tenth of a percent.
std::string shareText(std::int64_t count, std::int64_t total) {
    // Rounds half up in integer tenths. For example, 1 of 3 gives (1000 + 1) / 3 = 333, shown as
    // 33.3, and 3 of 30 gives 100, shown as 10.0. A total of zero shows 0.0 instead of dividing by
    // zero.
    const std::int64_t tenths = total > 0 ? (count * 1000 + total / 2) / total : 0;
    return render(Message(MessageId::ReportShare, {count, tenths / 10, tenths % 10}));
}

// The room lines' variable parts; the labels between them are fixed.
enum Column {
    // These values index into Fields; kColumns counts them and sizes both Fields and the width
    // array.
    kRoom,
    kPeople,
    kBoys,
    kGirls,
    kSchools,
    kLargest,
    kNeighbours,
    kAlternating,
    kSexPairs,
    kSexGap,
    kColumns
};
using Fields = std::array<std::string, kColumns>;

}  // namespace

std::string SeatingReport(const Seating& seating) {
    std::vector<Fields> rooms;
    // Fields differ only in ASCII digits, so padding them by bytes lines the
    // columns up on a terminal too.
    std::array<std::size_t, kColumns> width{};
    for (const ExamRoom& room : seating.rooms) {
        const auto count = static_cast<std::int64_t>(room.count);
        Fields f{TwoDigitText(room.number),
                 std::to_string(count),
                 std::to_string(room.boys),
                 std::to_string(room.girls),
                 std::to_string(room.schools),
                 shareText(room.largestSchool, count),
                 std::to_string(room.sameSchoolNeighbours),
                 std::to_string(room.sexAlternating),
                 std::to_string(room.sexPairs),
                 std::to_string(room.sexGap())};
        // After the loop each width is the longest rendering of that column over all rooms, so
        // every room line pads to the same widths.
        for (std::size_t c = 0; c < kColumns; ++c) width[c] = std::max(width[c], f[c].size());
        rooms.push_back(std::move(f));
    }
    // Room number and largest-school share are left-aligned, and the counts are right-aligned.
    // width[c] - f[c].size() cannot underflow, because width[c] is at least every field's size.
    auto left = [&](const Fields& f, Column c) { return f[c] + std::string(width[c] - f[c].size(), ' '); };
    auto right = [&](const Fields& f, Column c) { return std::string(width[c] - f[c].size(), ' ') + f[c]; };

    // An empty title becomes an empty-string argument, so the headline has no title part;
    // otherwise the title comes wrapped in its own message.
    const Message::Arg title = seating.title.empty() ? Message::Arg(std::string())
                                                     : Message::Arg(Message(MessageId::ReportTitle, {seating.title}));
    // When every room has one seat count the headline names it; otherwise the headline names how
    // many rooms there are.
    const std::optional<std::int32_t> seats = seating.plan.uniformSize();
    std::string out = seats ? render(Message(MessageId::ReportSound, {title, *seats}))
                            : render(Message(MessageId::ReportSoundPlanned, {title, seating.rooms.size()}));
    // Rooms on a grid have neighbours on four sides and the diagonals: their figures follow.
    bool grids = false;
    // A single gridded room makes grids true for the whole report, and then every room line
    // carries grid figures, zeros included.
    for (const ExamRoom& room : seating.rooms)
        grids = grids || (seating.plan.room(room.number) && seating.plan.room(room.number)->hasGrid());
    for (std::size_t k = 0; k < rooms.size(); ++k) {
        const Fields& f = rooms[k];
        std::string line =
            render(Message(MessageId::ReportRoom, {left(f, kRoom), right(f, kPeople), right(f, kBoys), right(f, kGirls),
                                                   right(f, kSchools), left(f, kLargest), right(f, kNeighbours)}));
        // The figures are inserted before the rendered line's last character, so they go ahead of
        // whatever ends the line rather than after it.
        line.insert(line.size() - 1, render(Message(MessageId::ReportRoomSexes,
                                                    {right(f, kAlternating), left(f, kSexPairs), right(f, kSexGap)})));
        if (grids) {
            // rooms[k] was built from seating.rooms[k] in the same order, so k names the same room
            // in both.
            const ExamRoom& room = seating.rooms[k];
            line.insert(line.size() - 1, render(Message(MessageId::ReportRoomGrid,
                                                        {room.pairs4, room.pairs8, room.bound, room.bound8})));
        }
        out += line;
    }
    out += render(Message(MessageId::ReportWhole, {seating.candidates.size(), seating.rooms.size(), seating.boys,
                                                   seating.girls, seating.schools, seating.sameSchoolNeighbours}));
    // Uses the same rounding as shareText, widened to 64 bits before multiplying. For example, 45
    // alternating of 60 pairs gives (45000 + 30) / 60 = 750, shown as 75.0. No pairs gives 0.
    const std::int64_t tenths =
        seating.sexPairs > 0 ? (std::int64_t{seating.sexAlternating} * 1000 + seating.sexPairs / 2) / seating.sexPairs
                             : 0;
    out += render(
        Message(MessageId::ReportWholeSexes, {seating.sexAlternating, seating.sexPairs, tenths / 10, tenths % 10,
                                              seating.roomsSexWithin2, seating.rooms.size(), seating.largestSexGap}));
    if (grids)
        out += render(
            Message(MessageId::ReportWholeGrid, {seating.pairs4, seating.pairs8, seating.bound, seating.bound8}));
    return out;
}

namespace {

std::string jsonText(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static const char* const kHex = "0123456789abcdef";
            out += "\\u00";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Appends "name":value to an object already opened, with a comma after its first member.
void member(std::string& out, std::string_view name, std::string_view value) {
    // out must not be empty. A member right after an opening brace gets no comma and any other
    // member gets one, including the one after ']' that opens totals.
    if (out.back() != '{') out += ',';
    out += '"';
    out += name;
    out += "\":";
    out += value;
}

void member(std::string& out, std::string_view name, std::int64_t value) {
    member(out, name, std::to_string(value));
}

}  // namespace

std::string SeatingJson(const Seating& seating) {
    std::string out = "{";
    member(out, "title", jsonText(seating.title));
    // The value here is only the opening bracket. The room objects that follow separate themselves
    // with ",{" because member only recognises braces.
    member(out, "rooms", "[");
    for (std::size_t k = 0; k < seating.rooms.size(); ++k) {
        const ExamRoom& room = seating.rooms[k];
        const Room* planned = seating.plan.room(room.number);
        out += k ? ",{" : "{";
        member(out, "number", room.number);
        // A room number the plan does not know gives an empty label and an empty place.
        member(out, "label", jsonText(planned ? planned->label : std::string()));
        member(out, "place", jsonText(planned ? planned->place : std::string()));
        member(out, "candidates", static_cast<std::int64_t>(room.count));
        member(out, "boys", room.boys);
        member(out, "girls", room.girls);
        member(out, "groups", room.schools);
        member(out, "pairs4", room.pairs4);
        member(out, "pairs8", room.pairs8);
        member(out, "bound", room.bound);
        member(out, "bound8", room.bound8);
        member(out, "sexPairs", room.sexPairs);
        member(out, "sexAlternating", room.sexAlternating);
        member(out, "sexGap", room.sexGap());
        out += '}';
    }
    out += ']';
    member(out, "totals", "{");
    member(out, "candidates", static_cast<std::int64_t>(seating.candidates.size()));
    member(out, "rooms", static_cast<std::int64_t>(seating.rooms.size()));
    member(out, "boys", seating.boys);
    member(out, "girls", seating.girls);
    member(out, "groups", seating.schools);
    member(out, "pairs4", seating.pairs4);
    member(out, "pairs8", seating.pairs8);
    member(out, "bound", seating.bound);
    member(out, "bound8", seating.bound8);
    member(out, "sexPairs", seating.sexPairs);
    member(out, "sexAlternating", seating.sexAlternating);
    member(out, "roomsSexWithin2", seating.roomsSexWithin2);
    member(out, "largestSexGap", seating.largestSexGap);
    // Closes totals and then the outer object.
    out += "}}\n";
    return out;
}

}  // namespace zembrix
