#pragma once
// The exam rooms: how many seats each has, and which room and seat a running
// number takes. Rooms fill in order, each to its last seat. A room may have a
// label, a place and a grid of desks that its seats follow in an order.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zembrix {

struct Placement {
    std::int32_t room = 0;
    std::int32_t seat = 0;
};

// How seat numbers run over a grid of desks, row 1 at the front and column 1 by the door.
enum class SeatOrder : std::uint8_t {
    SByColumn,  // down the first column, back up the second, ...
    ByColumn,   // every column from front to back
    SByRow,     // along the first row, back along the second, ...
    ByRow,      // every row from column 1 on
};

// Which desks touch: front, back, left and right (Four), or those and the
// diagonals too (Eight). Seats in a line touch the seat before and after.
enum class NeighbourRule : std::uint8_t { Four, Eight };

// What the desks of a room's seats depend on: rooms of one shape share what is
// worked out from their desks. A room without a grid has the shape of a line.
struct RoomShape {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    SeatOrder order = SeatOrder::SByColumn;
    bool alternate = false;
    auto operator<=>(const RoomShape&) const = default;
};

// A seat (from 0) that touches another, and whether it lies in front, behind or
// beside it rather than on a diagonal.
struct Touching {
    std::int32_t seat;
    bool straight;
};

struct Room {
    std::int32_t seats = 0;
    std::string label;      // as the plan names it; empty when it does not
    std::string place;      // e.g. 教学楼A 201
    std::int32_t rows = 0;  // the grid; 0 and 0 when the plan gives none
    std::int32_t columns = 0;
    SeatOrder order = SeatOrder::SByColumn;
    bool alternate = false;  // every other desk, as on a checkerboard (the first desk used)

    bool hasGrid() const noexcept { return rows > 0 && columns > 0; }
    // The desks seats may take: the whole grid, or its checkerboard half.
    std::int32_t usableDesks() const noexcept;
    // The desk (row, column) of seat s (1..seats) in the room's order; needs a grid.
    std::pair<std::int32_t, std::int32_t> desk(std::int32_t seat) const;
    RoomShape shape() const noexcept;
};

// The desk of seat s (from 1): on the room's grid, or (1, s) in a line (no room, or no grid).
std::pair<std::int32_t, std::int32_t> SeatDesk(const Room* room, std::int32_t seat);
// For each of the room's first `seats` seats, the others among them that touch it
// (diagonals included, each marked), in the order of the rows then columns around it.
std::vector<std::vector<Touching>> TouchingSeats(const Room* room, std::int32_t seats);

class RoomPlan {
public:
    // As many rooms as needed, each with `seats` (IsRoomSize) seats.
    static RoomPlan uniform(std::int32_t seats);
    // These rooms, in order, each with the seats given (each IsRoomSize).
    static RoomPlan ofRooms(const std::vector<std::int32_t>& seats);
    // These rooms as a plan describes them (each with IsRoomSize seats, no more than its usable desks).
    static RoomPlan ofRooms(std::vector<Room> rooms);
    // Room r (from 1) as the plan lists it; none in a uniform plan.
    const Room* room(std::int32_t r) const noexcept;

    // Room and seat of running number n (from 1); n must fit (fits(n)).
    Placement place(std::int64_t runningNumber) const;
    bool fits(std::int64_t runningNumber) const noexcept;
    // Seats in room r (from 1).
    std::int32_t seatsIn(std::int32_t room) const;
    // The size every room has, when the plan is uniform.
    std::optional<std::int32_t> uniformSize() const noexcept;
    // Seats in all, for a plan of listed rooms; none for a uniform one.
    std::optional<std::int64_t> capacity() const noexcept;
    // The rooms listed, for a plan of listed rooms; none for a uniform one.
    std::optional<std::int32_t> roomCount() const noexcept;

private:
    std::int32_t uniform_ = 30;       // the rooms every workbook had before plans: thirty seats each
    std::vector<std::int64_t> ends_;  // ends_[k]: seats in rooms 1..k+1
    std::vector<Room> rooms_;
};

}  // namespace zembrix
