// Reading an arrangement back. Rows are checked in sheet order, so the first
// row that breaks a rule of its own is the one named; rules that concern
// several rows (room size, duplicates, gaps) follow, each naming its earliest row.
#include "arrange/seating.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_set>

#include "arrange/check.h"
#include "arrange/numbering.h"
#include "sheet/text.h"

namespace zembrix {
namespace {

constexpr std::size_t kMostRoomDigits = 7;  // far past any sheet's candidates

// The value of a room or seat text exactly as numbering writes it: digits,
// at least two, "0" on the left only to make two; 0 when it is not such a text.
std::int32_t placementValue(std::string_view text, std::size_t maxDigits) {
    if (text.size() < 2 || text.size() > maxDigits) return 0;
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1) return 0;
    return TwoDigitText(value) == text ? value : 0;
}

std::string rowMessage(std::int32_t row, Message what, const RowPlace& place = {}) {
    if (!place) return render(Message(MessageId::SeatingBadRow, {row, std::move(what)}));
    auto [list, at] = place(row);
    return render(Message(MessageId::SeatingBadListRow, {std::move(list), at, std::move(what)}));
}

SeatingCheck refuse(std::int32_t row, std::string message) {
    SeatingCheck check;
    check.message = std::move(message);
    check.badRow = row;
    return check;
}

// pairs4 and pairs8 of one room, its candidates c[first, first + count) in seat order.
void countPairs(ExamRoom& room, const std::vector<SeatedCandidate>& c, const Room* plan) {
    std::map<std::pair<std::int32_t, std::int32_t>, std::uint32_t> at;
    for (std::size_t i = room.first; i < room.first + room.count; ++i) at[SeatDesk(plan, c[i].seat)] = c[i].school;
    const auto same = [&](std::pair<std::int32_t, std::int32_t> a, std::int32_t dr, std::int32_t dc) {
        const auto it = at.find({a.first + dr, a.second + dc});
        return it != at.end() && it->second == at[a] ? 1 : 0;
    };
    for (const auto& [desk, school] : at) {
        const std::int32_t straight = same(desk, 1, 0) + same(desk, 0, 1);
        room.pairs4 += straight;
        room.pairs8 += straight + same(desk, 1, 1) + same(desk, 1, -1);
    }
}

void summarise(Seating& s) {
    std::map<std::pair<RoomShape, std::int32_t>, std::int32_t> apart8;
    std::vector<bool> schools(s.texts.distinctCount());
    std::vector<std::uint32_t> codes;
    // Each distinct text's sex, once, rather than comparing texts per candidate.
    std::vector<SexKind> sexOf(s.texts.distinctCount());
    for (std::uint32_t id = 0; id < sexOf.size(); ++id) sexOf[id] = SexKindOf(s.texts.distinctText(id));
    for (std::size_t i = 0; i < s.candidates.size();) {
        ExamRoom room;
        room.number = s.candidates[i].room;
        room.first = i;
        codes.clear();
        for (; i < s.candidates.size() && s.candidates[i].room == room.number; ++i) {
            const SeatedCandidate& c = s.candidates[i];
            room.boys += sexOf[c.sex] == SexKind::Boy;
            room.girls += sexOf[c.sex] == SexKind::Girl;
            codes.push_back(c.school);
            schools[c.school] = true;
            if (i > room.first) {
                const SeatedCandidate& before = s.candidates[i - 1];
                room.sameSchoolNeighbours += before.seat + 1 == c.seat && before.school == c.school;
                const bool sexed = sexOf[c.sex] != SexKind::Other && sexOf[before.sex] != SexKind::Other;
                if (before.seat + 1 == c.seat && sexed) {
                    ++room.sexPairs;
                    room.sexAlternating += before.sex != c.sex;
                }
            }
        }
        room.count = i - room.first;
        std::sort(codes.begin(), codes.end());
        for (std::size_t a = 0; a < codes.size();) {
            std::size_t b = a;
            while (b < codes.size() && codes[b] == codes[a]) ++b;
            ++room.schools;
            room.largestSchool = std::max(room.largestSchool, static_cast<std::int32_t>(b - a));
            a = b;
        }
        const Room* plan = s.plan.room(room.number);
        countPairs(room, s.candidates, plan);
        // A room of a uniform plan has seatsIn() seats in a line.
        Room line;
        line.seats = s.plan.seatsIn(room.number);
        const Room& shape = plan ? *plan : line;
        const std::int32_t apart = MostApartSeats(shape, shape.seats);
        // Rooms of one shape are many and the diagonals' count is the dearer one.
        const auto key = std::make_pair(shape.shape(), shape.seats);
        auto known = apart8.find(key);
        if (known == apart8.end())
            known = apart8.emplace(key, MostApartSeats(shape, shape.seats, NeighbourRule::Eight)).first;
        std::map<std::uint32_t, std::int32_t> heads;
        for (const std::uint32_t code : codes) ++heads[code];
        for (const auto& [code, head] : heads) {
            room.bound += std::max(0, head - apart);
            room.bound8 += std::max(0, head - known->second);
        }
        s.boys += room.boys;
        s.girls += room.girls;
        s.sameSchoolNeighbours += room.sameSchoolNeighbours;
        s.pairs4 += room.pairs4;
        s.pairs8 += room.pairs8;
        s.bound += room.bound;
        s.bound8 += room.bound8;
        s.sexPairs += room.sexPairs;
        s.sexAlternating += room.sexAlternating;
        s.roomsSexWithin2 += room.sexGap() <= 2;
        s.largestSexGap = std::max(s.largestSexGap, room.sexGap());
        s.rooms.push_back(room);
    }
    s.schools = static_cast<std::int32_t>(std::count(schools.begin(), schools.end(), true));
}

}  // namespace

namespace {

// Under the eight-neighbour rule: a line-by-line count over the desks taken,
// lines along whichever axis holds fewest of them in one line (a few columns
// filled, at most about ten desks a line for 99 seats), each line's choice of
// desks kept against the line before.
std::int32_t mostApartAllRound(const Room& room, std::int32_t seats) {
    std::vector<std::pair<std::int32_t, std::int32_t>> desks;
    for (std::int32_t k = 1; k <= seats; ++k) desks.push_back(room.desk(k));
    std::map<std::int32_t, std::vector<std::int32_t>> byRow, byColumn;
    for (const auto& [r, c] : desks) {
        byRow[r].push_back(c);
        byColumn[c].push_back(r);
    }
    const auto longest = [](const std::map<std::int32_t, std::vector<std::int32_t>>& lines) {
        std::size_t most = 0;
        for (const auto& line : lines) most = std::max(most, line.second.size());
        return most;
    };
    auto& lines = longest(byRow) <= longest(byColumn) ? byRow : byColumn;
    // Grids are at most 99 desks a side: a line's desks as bits of two words.
    using Bits = std::array<std::uint64_t, 2>;
    const auto bit = [](Bits& b, std::int32_t at) {
        b[static_cast<std::size_t>(at / 64)] |= std::uint64_t{1} << (at % 64);
    };
    std::vector<std::pair<Bits, std::int32_t>> before;  // the line before's choices: desks, and the most seats so far
    std::int32_t beforeLine = -2;
    std::int32_t best = 0;
    for (auto& [line, at] : lines) {
        std::sort(at.begin(), at.end());
        std::vector<std::pair<Bits, std::int32_t>> now;
        const std::size_t n = at.size();
        for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
            Bits chosen{}, reach{};  // reach: the desks of the line before that a chosen desk touches
            bool apart = true;
            std::int32_t count = 0;
            std::int32_t last = -2;
            for (std::size_t i = 0; i < n && apart; ++i) {
                if (!(mask >> i & 1u)) continue;
                apart = at[i] > last + 1;
                last = at[i];
                ++count;
                bit(chosen, at[i]);
                for (std::int32_t d = -1; d <= 1; ++d) {
                    if (at[i] + d >= 0 && at[i] + d < 128) bit(reach, at[i] + d);
                }
            }
            if (!apart) continue;
            std::int32_t most = 0;
            if (line == beforeLine + 1) {
                for (const auto& [taken, seen] : before) {
                    if ((taken[0] & reach[0]) == 0 && (taken[1] & reach[1]) == 0) most = std::max(most, seen);
                }
            } else {
                most = best;
            }
            now.push_back({chosen, most + count});
        }
        best = 0;
        for (const auto& choice : now) best = std::max(best, choice.second);
        before = std::move(now);
        beforeLine = line;
    }
    return best;
}

}  // namespace

std::int32_t MostApartSeats(const Room& room, std::int32_t seats, NeighbourRule rule) {
    if (!room.hasGrid()) return (seats + 1) / 2;  // every other seat of the line
    if (rule == NeighbourRule::Eight) return mostApartAllRound(room, seats);
    // Desks that touch front, back, left or right differ in the parity of row +
    // column, so the seats form a bipartite graph and the most seats apart are
    // the seats less a largest matching (König). Kuhn's augmenting paths suffice
    // for a room's hundred seats.
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> seatAt;
    for (std::int32_t k = 1; k <= seats; ++k) seatAt[room.desk(k)] = k;
    std::vector<std::vector<std::int32_t>> even(static_cast<std::size_t>(seats) + 1);
    for (const auto& [desk, k] : seatAt) {
        if ((desk.first + desk.second) % 2 != 0) continue;
        for (const auto& [dr, dc] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
            const auto it = seatAt.find({desk.first + dr, desk.second + dc});
            if (it != seatAt.end()) even[static_cast<std::size_t>(k)].push_back(it->second);
        }
    }
    std::vector<std::int32_t> partner(static_cast<std::size_t>(seats) + 1, 0);
    std::vector<char> seen;
    const std::function<bool(std::int32_t)> augment = [&](std::int32_t k) {
        for (const std::int32_t odd : even[static_cast<std::size_t>(k)]) {
            if (seen[static_cast<std::size_t>(odd)]) continue;
            seen[static_cast<std::size_t>(odd)] = 1;
            if (partner[static_cast<std::size_t>(odd)] == 0 || augment(partner[static_cast<std::size_t>(odd)])) {
                partner[static_cast<std::size_t>(odd)] = k;
                return true;
            }
        }
        return false;
    };
    std::int32_t matched = 0;
    for (std::int32_t k = 1; k <= seats; ++k) {
        if (even[static_cast<std::size_t>(k)].empty()) continue;
        seen.assign(static_cast<std::size_t>(seats) + 1, 0);
        matched += augment(k) ? 1 : 0;
    }
    return seats - matched;
}

std::string SeatedCandidate::roomText() const {
    return TwoDigitText(room);
}
std::string SeatedCandidate::seatText() const {
    return TwoDigitText(seat);
}
std::string SeatedCandidate::examNumber() const {
    return roomText() + seatText();
}

std::uint32_t CandidateTexts::distinct(std::string_view text) {
    std::string key(text);
    const auto found = ids_.find(key);
    if (found != ids_.end()) return found->second;
    const auto id = static_cast<std::uint32_t>(distinct_.size());
    distinct_.push_back(key);
    ids_.emplace(std::move(key), id);
    return id;
}

std::uint32_t CandidateTexts::keep(std::string_view text) {
    if (names_.size() + text.size() > UINT32_MAX) throw std::length_error("CandidateTexts: names past 4 GB");
    const auto at = static_cast<std::uint32_t>(names_.size());
    names_.append(text);
    return at;
}

SeatedCandidate& Seating::add(std::int32_t row, std::string_view school, std::string_view name, std::string_view sex,
                              std::int32_t room, std::int32_t seat) {
    SeatedCandidate c;
    c.row = row;
    c.room = room;
    c.seat = seat;
    c.school = texts.distinct(school);
    c.sex = texts.distinct(sex);
    c.nameAt = texts.keep(name);
    c.nameSize = static_cast<std::uint32_t>(name.size());
    return candidates.emplace_back(c);
}

std::string SeatingMismatchMessage(std::int32_t sheetRow) {
    return rowMessage(sheetRow, MessageId::SeatingMismatch);
}

SeatingCheck CheckSeating(CellSheet& sheet, const std::optional<RoomPlan>& plan, const SheetLayout& layout,
                          const RowPlace& place) {
    const auto rowMessage = [&place](std::int32_t row, Message what) {
        return ::zembrix::rowMessage(row, std::move(what), place);
    };
    Seating s;
    // Reserved whole: a million candidates grown by doubling would hold half as many again.
    const std::int32_t rows = std::max(0, sheet.lastRow() - layout.firstRow + 1);
    s.candidates.reserve(static_cast<std::size_t>(rows));
    s.texts.reserveNames(static_cast<std::size_t>(rows) * 12);
    // A roster headed in row 1 has no title above its headings.
    if (!layout.byHeadings || layout.firstRow > 2) s.title = std::string(trimmed(sheet.readCell(1, 1)));
    std::int32_t largestSeat = 0;
    for (int row = layout.firstRow; row <= sheet.lastRow(); ++row) {
        std::optional<std::string> group = CandidateGroup(sheet, layout, row);
        if (!group) break;
        std::string code = std::move(*group);
        for (const int column : layout.writtenColumns()) {
            const CellKind kind = sheet.cellKind(row, column);
            if (kind == CellKind::Empty) return refuse(row, rowMessage(row, MessageId::SeatingEmpty));
            if (kind != CellKind::Text) return refuse(row, rowMessage(row, MessageId::SeatingNotText));
        }
        const std::string name = sheet.readCell(row, layout.nameColumn);
        const std::string examNumber = sheet.readCell(row, layout.examNumberColumn);
        const std::string roomText = sheet.readCell(row, layout.roomColumn);
        const std::string seatText = sheet.readCell(row, layout.seatColumn);
        const std::int32_t room = placementValue(roomText, kMostRoomDigits);
        const std::int32_t seat = placementValue(seatText, 2);
        if (room == 0 || seat == 0 || examNumber != roomText + seatText) {
            return refuse(row, rowMessage(row, MessageId::SeatingMismatch));
        }
        largestSeat = std::max(largestSeat, seat);
        s.add(row, code, layout.byHeadings ? trimmedWide(name) : trimmed(name), SexText(sheet, layout, row), room,
              seat);
    }
    if (s.candidates.empty()) return refuse(0, render(MessageId::SeatingNoCandidates));

    // Seats are two digits at most, so the largest seat is always a room size.
    s.plan = plan ? *plan : RoomPlan::uniform(largestSeat);
    const std::optional<std::int32_t> rooms = s.plan.roomCount();
    for (const SeatedCandidate& c : s.candidates) {
        if (rooms && c.room > *rooms) {
            return refuse(c.row, rowMessage(c.row, Message(MessageId::RoomBeyondPlan, {c.roomText(), *rooms})));
        }
        const std::int32_t seats = s.plan.seatsIn(c.room);
        if (c.seat > seats) {
            // Rooms of a listed plan differ in size: name the room.
            return refuse(c.row, rowMessage(c.row, rooms ? Message(MessageId::SeatBeyondPlannedRoom,
                                                                   {c.seatText(), c.roomText(), seats})
                                                         : Message(MessageId::SeatBeyondRoom, {c.seatText(), seats})));
        }
    }

    // Sheet order is kept among equal numbers (rows were read in order, and sorting in
    // place needs no second copy), so the second of a pair is the later row.
    std::sort(s.candidates.begin(), s.candidates.end(), [](const SeatedCandidate& a, const SeatedCandidate& b) {
        return a.room != b.room ? a.room < b.room : a.seat != b.seat ? a.seat < b.seat : a.row < b.row;
    });
    const SeatedCandidate* repeat = nullptr;
    const SeatedCandidate* repeated = nullptr;
    for (std::size_t i = 1; i < s.candidates.size(); ++i) {
        const SeatedCandidate& a = s.candidates[i - 1];
        const SeatedCandidate& b = s.candidates[i];
        if (a.room == b.room && a.seat == b.seat && (!repeat || b.row < repeat->row)) {
            repeat = &b;
            repeated = &a;
        }
    }
    if (repeat) {
        Message what = Message(MessageId::ExamNumberRepeated, {repeat->examNumber(), repeated->row});
        if (place) {
            auto [list, at] = place(repeated->row);
            what = Message(MessageId::ExamNumberRepeatedInList, {repeat->examNumber(), std::move(list), at});
        }
        return refuse(repeat->row, rowMessage(repeat->row, std::move(what)));
    }

    std::int32_t expected = 1;
    for (std::size_t i = 0; i < s.candidates.size(); ++i) {
        const std::int32_t room = s.candidates[i].room;
        if (room == expected) ++expected;
        if (room < expected) continue;
        // A room is missing: name the earliest row of the first room past the gap.
        std::int32_t row = s.candidates[i].row;
        for (std::size_t j = i; j < s.candidates.size() && s.candidates[j].room == room; ++j)
            row = std::min(row, s.candidates[j].row);
        return refuse(
            row, rowMessage(row, Message(MessageId::RoomGap, {s.candidates[i].roomText(), TwoDigitText(expected)})));
    }

    summarise(s);
    SeatingCheck check;
    check.sound = true;
    check.seating = std::move(s);
    return check;
}

}  // namespace zembrix
