/*
 * Turns a room plan into seats. A uniform plan seats any running number, room after room of one
 * size. A plan of listed rooms keeps running seat totals in ends_ and finds a number's room by
 * binary search over them. Rooms with a grid map each seat to a desk by walking lines in the
 * room's order, optionally snaking back or using only a checkerboard half, and TouchingSeats
 * builds neighbour lists from those desks. Callers check fits before place, since place throws for
 * a number no room reaches.
 */
#include "arrange/room_plan.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>

#include "arrange/numbering.h"

namespace zembrix {

RoomPlan RoomPlan::uniform(std::int32_t seats) {
    CheckRoomSize(seats);
    RoomPlan plan;
    plan.uniform_ = seats;
    return plan;
}

// Each count becomes a room without a grid, so its seats lie in a line.
RoomPlan RoomPlan::ofRooms(const std::vector<std::int32_t>& seats) {
    std::vector<Room> rooms(seats.size());
    for (std::size_t k = 0; k < seats.size(); ++k) rooms[k].seats = seats[k];
    return ofRooms(std::move(rooms));
}

RoomPlan RoomPlan::ofRooms(std::vector<Room> rooms) {
    // A listed plan is never empty, which lets fits and capacity read ends_.back().
    if (rooms.empty()) throw std::invalid_argument("RoomPlan: no rooms");
    RoomPlan plan;
    // Zero marks a listed plan in fits, place, seatsIn and the optional getters.
    plan.uniform_ = 0;
    std::int64_t total = 0;
    for (const Room& room : rooms) {
        CheckRoomSize(room.seats);
        if (room.hasGrid() && room.seats > room.usableDesks())
            throw std::invalid_argument("RoomPlan: more seats than desks");
        // Running totals in 64 bits: seats 30, 25 and 40 give ends_ 30, 55, 95.
        total += room.seats;
        plan.ends_.push_back(total);
    }
    plan.rooms_ = std::move(rooms);
    return plan;
}

const Room* RoomPlan::room(std::int32_t r) const noexcept {
    // A uniform plan lists no rooms, so it always gives null here.
    if (r < 1 || static_cast<std::size_t>(r) > rooms_.size()) return nullptr;
    return &rooms_[static_cast<std::size_t>(r - 1)];
}

std::int32_t Room::usableDesks() const noexcept {
    // The product is taken in 64 bits so a large grid cannot overflow before the clamp below.
    const std::int64_t all = static_cast<std::int64_t>(rows) * columns;
    // The checkerboard's half that holds the first desk has the odd one over.
    const std::int64_t usable = alternate ? (all + 1) / 2 : all;
    return static_cast<std::int32_t>(std::min<std::int64_t>(usable, INT32_MAX));
}

RoomShape Room::shape() const noexcept {
    // Every gridless room gets the default shape, so all of them compare equal and share their
    // worked-out desks.
    if (!hasGrid()) return {};
    return {rows, columns, order, alternate};
}

std::pair<std::int32_t, std::int32_t> SeatDesk(const Room* room, std::int32_t seat) {
    return room && room->hasGrid() ? room->desk(seat) : std::make_pair(std::int32_t{1}, seat);
}

std::vector<std::vector<Touching>> TouchingSeats(const Room* room, std::int32_t seats) {
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> at;
    // Desks map to 0-based seats; the map's lookups find each neighbour in logarithmic time. A
    // gridless room puts seat s at (1, s), so only left and right neighbours are found.
    for (std::int32_t s = 0; s < seats; ++s) at[SeatDesk(room, s + 1)] = s;
    std::vector<std::vector<Touching>> touching(static_cast<std::size_t>(std::max(seats, 0)));
    for (const auto& [desk, s] : at) {
        for (std::int32_t dr = -1; dr <= 1; ++dr) {
            for (std::int32_t dc = -1; dc <= 1; ++dc) {
                if (dr == 0 && dc == 0) continue;
                const auto it = at.find({desk.first + dr, desk.second + dc});
                if (it != at.end()) touching[static_cast<std::size_t>(s)].push_back({it->second, dr == 0 || dc == 0});
            }
        }
    }
    return touching;
}

std::pair<std::int32_t, std::int32_t> Room::desk(std::int32_t seat) const {
    if (!hasGrid() || seat < 1 || seat > usableDesks()) throw std::out_of_range("Room: no such desk");
    const bool byColumn = order == SeatOrder::SByColumn || order == SeatOrder::ByColumn;
    const bool snake = order == SeatOrder::SByColumn || order == SeatOrder::SByRow;
    const std::int32_t length = byColumn ? rows : columns;  // desks along each line, lines walked one after another
    std::int32_t line = 0;
    std::int32_t along = 0;  // 0-based position along the line
    const std::int32_t k = seat - 1;
    if (!alternate) {
        line = k / length;
        along = k % length;
        if (snake && line % 2 == 1) along = length - 1 - along;
    } else {
        // On the checkerboard, line L uses the positions of L's parity: ceil(length / 2)
        // desks on even lines, floor on odd ones, so a pair of lines holds `length`.
        const std::int32_t evenCount = (length + 1) / 2;
        line = 2 * (k / length);
        std::int32_t t = k % length;
        if (t >= evenCount) {
            ++line;
            t -= evenCount;
        }
        const std::int32_t parity = line % 2;
        if (snake && line % 2 == 1) {
            // Walking back: the last position of the line's parity first.
            const std::int32_t last = (length - 1) - ((length - 1 - parity) % 2);
            along = last - 2 * t;
        } else {
            along = parity + 2 * t;
        }
    }
    return byColumn ? std::make_pair(along + 1, line + 1) : std::make_pair(line + 1, along + 1);
}

bool RoomPlan::fits(std::int64_t runningNumber) const noexcept {
    // Any positive number fits a uniform plan, which has as many rooms as needed.
    return runningNumber >= 1 && (uniform_ > 0 || runningNumber <= ends_.back());
}

Placement RoomPlan::place(std::int64_t runningNumber) const {
    if (!fits(runningNumber)) throw std::out_of_range("RoomPlan: no seat for this running number");
    if (uniform_ > 0) {
        // With 30 seats a room, n 61 gives room 60 / 30 + 1 = 3 and seat 60 % 30 + 1 = 1.
        return {static_cast<std::int32_t>((runningNumber - 1) / uniform_ + 1),
                static_cast<std::int32_t>((runningNumber - 1) % uniform_ + 1)};
    }
    // The first room whose seats reach past the number.
    const auto it = std::lower_bound(ends_.begin(), ends_.end(), runningNumber);
    const auto room = static_cast<std::int32_t>(it - ends_.begin());
    const std::int64_t before = room == 0 ? 0 : ends_[static_cast<std::size_t>(room - 1)];
    return {room + 1, static_cast<std::int32_t>(runningNumber - before)};
}

std::int32_t RoomPlan::seatsIn(std::int32_t room) const {
    if (room < 1) throw std::out_of_range("RoomPlan: no such room");
    if (uniform_ > 0) return uniform_;
    const auto k = static_cast<std::size_t>(room - 1);
    if (k >= ends_.size()) throw std::out_of_range("RoomPlan: no such room");
    // The difference of neighbouring totals: with ends 30, 55, room 2 has 55 - 30 = 25.
    return static_cast<std::int32_t>(ends_[k] - (k == 0 ? 0 : ends_[k - 1]));
}

std::optional<std::int32_t> RoomPlan::uniformSize() const noexcept {
    if (uniform_ > 0) return uniform_;
    return std::nullopt;
}

std::optional<std::int64_t> RoomPlan::capacity() const noexcept {
    // A uniform plan has no limit on its seats, so it has no capacity.
    if (uniform_ > 0) return std::nullopt;
    return ends_.back();
}

std::optional<std::int32_t> RoomPlan::roomCount() const noexcept {
    if (uniform_ > 0) return std::nullopt;
    return static_cast<std::int32_t>(ends_.size());
}

}  // namespace zembrix
