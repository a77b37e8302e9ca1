#pragma once
// The exam rooms: how many seats each has, and which room and seat a running
// number takes. Rooms fill in order, each to its last seat.
#include <cstdint>
#include <optional>
#include <vector>

namespace zembrix {

struct Placement {
    std::int32_t room = 0;
    std::int32_t seat = 0;
};

class RoomPlan {
public:
    // As many rooms as needed, each with `seats` (IsRoomSize) seats.
    static RoomPlan uniform(std::int32_t seats);
    // These rooms, in order, each with the seats given (each IsRoomSize).
    static RoomPlan ofRooms(const std::vector<std::int32_t>& seats);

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
    std::int32_t uniform_ = 30;  // the rooms every workbook had before plans: thirty seats each
    std::vector<std::int64_t> ends_;  // ends_[k]: seats in rooms 1..k+1
};

}  // namespace zembrix
