#include "arrange/room_plan.h"

#include <algorithm>
#include <stdexcept>

#include "arrange/engine.h"

namespace zembrix {

RoomPlan RoomPlan::uniform(std::int32_t seats) {
    CheckRoomSize(seats);
    RoomPlan plan;
    plan.uniform_ = seats;
    return plan;
}

RoomPlan RoomPlan::ofRooms(const std::vector<std::int32_t>& seats) {
    if (seats.empty()) throw std::invalid_argument("RoomPlan: no rooms");
    RoomPlan plan;
    plan.uniform_ = 0;
    std::int64_t total = 0;
    for (const std::int32_t n : seats) {
        CheckRoomSize(n);
        total += n;
        plan.ends_.push_back(total);
    }
    return plan;
}

bool RoomPlan::fits(std::int64_t runningNumber) const noexcept {
    return runningNumber >= 1 && (uniform_ > 0 || runningNumber <= ends_.back());
}

Placement RoomPlan::place(std::int64_t runningNumber) const {
    if (!fits(runningNumber)) throw std::out_of_range("RoomPlan: no seat for this running number");
    if (uniform_ > 0) {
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
    return static_cast<std::int32_t>(ends_[k] - (k == 0 ? 0 : ends_[k - 1]));
}

std::optional<std::int32_t> RoomPlan::uniformSize() const noexcept {
    if (uniform_ > 0) return uniform_;
    return std::nullopt;
}

std::optional<std::int64_t> RoomPlan::capacity() const noexcept {
    if (uniform_ > 0) return std::nullopt;
    return ends_.back();
}

std::optional<std::int32_t> RoomPlan::roomCount() const noexcept {
    if (uniform_ > 0) return std::nullopt;
    return static_cast<std::int32_t>(ends_.size());
}

}  // namespace zembrix
