#include "arrange/in_rooms.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <string>
#include <utility>

#include "arrange/numbering.h"

namespace zembrix {
namespace {

// A pair in front, behind or beside weighs more than any number of diagonal ones.
constexpr std::int64_t kStraight = 1 << 20;

struct Neighbours {
    std::vector<std::vector<std::size_t>> straight, diagonal;
};

Neighbours neighboursOf(const Room* room, std::size_t k) {
    const auto touching = TouchingSeats(room, static_cast<std::int32_t>(k));
    Neighbours n{std::vector<std::vector<std::size_t>>(k), std::vector<std::vector<std::size_t>>(k)};
    for (std::size_t i = 0; i < k; ++i) {
        for (const Touching& t : touching[i])
            (t.straight ? n.straight : n.diagonal)[i].push_back(static_cast<std::size_t>(t.seat));
    }
    return n;
}

// What seat i costs with the groups as placed: its same-group neighbours.
std::int64_t seatCost(const Neighbours& n, const std::vector<std::int32_t>& placed, std::size_t i) {
    std::int64_t cost = 0;
    for (const std::size_t j : n.straight[i]) cost += placed[j] == placed[i] ? kStraight : 0;
    for (const std::size_t j : n.diagonal[i]) cost += placed[j] == placed[i] ? 1 : 0;
    return cost;
}

std::int64_t totalCost(const Neighbours& n, const std::vector<std::int32_t>& placed) {
    std::int64_t cost = 0;
    for (std::size_t i = 0; i < placed.size(); ++i) cost += seatCost(n, placed, i);
    return cost / 2;
}

}  // namespace

std::vector<std::size_t> SeparatedOrder(const std::vector<std::int32_t>& groups, const Room* room) {
    const std::size_t k = groups.size();
    const Neighbours n = neighboursOf(room, k);

    // Start: the largest groups first, all on desks of one colour of the
    // checkerboard, then the other colour; desks of one colour never touch
    // front, behind or beside, so only a group that spans both colours meets itself.
    std::map<std::int32_t, std::size_t> size;
    for (const std::int32_t g : groups) ++size[g];
    std::vector<std::size_t> who(k);
    std::iota(who.begin(), who.end(), 0);
    std::stable_sort(who.begin(), who.end(), [&](std::size_t a, std::size_t b) {
        return size[groups[a]] != size[groups[b]] ? size[groups[a]] > size[groups[b]] : groups[a] < groups[b];
    });
    std::vector<std::size_t> seats;  // seat indexes, one colour then the other
    for (const int colour : {0, 1}) {
        for (std::size_t s = 0; s < k; ++s) {
            const auto [row, column] = SeatDesk(room, static_cast<std::int32_t>(s + 1));
            if ((row + column) % 2 == colour) seats.push_back(s);
        }
    }
    std::vector<std::size_t> order(k);
    for (std::size_t i = 0; i < k; ++i) order[seats[i]] = who[i];

    // Then swaps of two seats while one lowers the cost, the best first.
    std::vector<std::int32_t> placed(k);
    for (std::size_t s = 0; s < k; ++s) placed[s] = groups[order[s]];
    for (int round = 0; round < 200; ++round) {
        std::int64_t best = 0;
        std::pair<std::size_t, std::size_t> swap{0, 0};
        for (std::size_t a = 0; a < k; ++a) {
            const std::int64_t costA = seatCost(n, placed, a);
            if (costA == 0) continue;
            for (std::size_t b = 0; b < k; ++b) {
                if (placed[a] == placed[b]) continue;
                const std::int64_t before = costA + seatCost(n, placed, b);
                std::swap(placed[a], placed[b]);
                const std::int64_t gain = before - (seatCost(n, placed, a) + seatCost(n, placed, b));
                std::swap(placed[a], placed[b]);
                if (gain > best) {
                    best = gain;
                    swap = {a, b};
                }
            }
        }
        if (best <= 0) break;
        std::swap(placed[swap.first], placed[swap.second]);
        std::swap(order[swap.first], order[swap.second]);
    }

    // Never worse than the order given.
    std::vector<std::size_t> given(k);
    std::iota(given.begin(), given.end(), 0);
    return totalCost(n, placed) < totalCost(n, groups) ? order : given;
}

void SeparateInRooms(const Roster& roster, CellSheet& sheet, const RoomPlan& plan, const SheetLayout& layout) {
    // Each room's candidates by seat: row and school.
    std::map<std::int32_t, std::vector<std::pair<std::int32_t, std::int32_t>>> rooms;  // room -> (row, school) by seat
    for (std::int32_t row = layout.firstRow; row < layout.firstRow + roster.RecordCount; ++row) {
        const Student& student = roster.StudentList[row];
        const std::int64_t n = student.number.value();
        if (n < 1) continue;
        const Placement place = plan.place(n);
        auto& seats = rooms[place.room];
        if (seats.size() < static_cast<std::size_t>(place.seat)) seats.resize(static_cast<std::size_t>(place.seat));
        seats[static_cast<std::size_t>(place.seat - 1)] = {row, student.school};
    }
    for (const auto& [number, seats] : rooms) {
        std::vector<std::int32_t> groups;
        for (const auto& seat : seats) groups.push_back(seat.second);
        const std::vector<std::size_t> order = SeparatedOrder(groups, plan.room(number));
        const std::string room = TwoDigitText(number);
        for (std::size_t s = 0; s < order.size(); ++s) {
            if (order[s] == s) continue;
            // Marked as text, as numbering writes them.
            const std::string seat = TwoDigitText(static_cast<std::int32_t>(s + 1));
            const std::int32_t row = seats[order[s]].first;
            sheet.writeCell(row, layout.examNumberColumn, "'" + room + seat);
            sheet.writeCell(row, layout.roomColumn, "'" + room);
            sheet.writeCell(row, layout.seatColumn, "'" + seat);
        }
    }
}

}  // namespace zembrix
