// Numbering: groups take turns in increasing group number, one candidate a
// turn; each turn seeks the sex opposite to the last candidate's, falling back
// to any candidate of the group. Per-school queues of unnumbered rows by sex and
// a ring of the groups that still have candidates make every pick O(1) while
// picking exactly the rows that scanning the tables would.
#include "arrange/numbering.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "arrange/check.h"
#include "arrange/error.h"
#include "arrange/layout.h"
#include "arrange/room_plan.h"
#include "arrange/roster.h"
#include "sheet/text.h"

namespace zembrix {
namespace {

// Appends value with at least two digits, "0" on the left.
std::size_t appendTwoDigits(char* out, std::int32_t value) {
    if (value >= 0 && value < 100) {  // nearly every room and seat: two digits, no library call
        out[0] = static_cast<char>('0' + value / 10);
        out[1] = static_cast<char>('0' + value % 10);
        return 2;
    }
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    const auto length = static_cast<std::size_t>(end - digits);
    std::size_t at = 0;
    if (length < 2) out[at++] = '0';
    std::memcpy(out + at, digits, length);
    return at + length;
}

// Exam number, room and seat into the layout's three columns, each marked as text.
void writePlacement(CellSheet& sheet, const SheetLayout& layout, std::int32_t row, Placement place) {
    char room[16] = "'";
    char seat[16] = "'";
    char exam[32] = "'";
    const std::size_t roomLength = 1 + appendTwoDigits(room + 1, place.room);
    const std::size_t seatLength = 1 + appendTwoDigits(seat + 1, place.seat);
    std::memcpy(exam, room, roomLength);
    std::memcpy(exam + roomLength, seat + 1, seatLength - 1);
    sheet.writeCell(row, layout.examNumberColumn, std::string_view(exam, roomLength + seatLength - 1));
    sheet.writeCell(row, layout.roomColumn, std::string_view(room, roomLength));
    sheet.writeCell(row, layout.seatColumn, std::string_view(seat, seatLength));
}

enum Sex : std::uint8_t { kBoy = 0, kGirl = 1, kOther = 2 };

Sex sexOf(std::string_view text) {
    if (text == kMale) return kBoy;
    if (text == kFemale) return kGirl;
    return kOther;
}

struct RowQueue {
    std::vector<std::int32_t> rows;  // ascending
    std::size_t head = 0;
    bool empty() const { return head == rows.size(); }
    std::int32_t front() const { return rows[head]; }
};

struct SchoolQueues {
    std::array<RowQueue, 3> bySex;
    bool empty() const { return bySex[0].empty() && bySex[1].empty() && bySex[2].empty(); }
    // The queue holding the lowest unnumbered row of any sex.
    Sex lowest() const {
        Sex best = kOther;
        std::int32_t row = 0;
        for (const Sex sex : {kBoy, kGirl, kOther}) {
            const RowQueue& q = bySex[sex];
            if (!q.empty() && (row == 0 || q.front() < row)) {
                row = q.front();
                best = sex;
            }
        }
        return best;
    }
};

class Numbering {
public:
    Numbering(const Roster& roster, const SheetLayout& layout) : layout_(layout) {
        const SchoolTable& schools = roster.SchoolList;
        const std::int32_t s = schools.count();
        queues_.resize(static_cast<std::size_t>(s) + 1);
        groupSchools_.resize(static_cast<std::size_t>(s) + 1);
        for (std::int32_t e = 1; e <= s; ++e) {
            const std::int32_t g = schools[e].group.value_or(0);
            if (g >= 1 && g <= s) groupSchools_[static_cast<std::size_t>(g)].push_back(e);
        }
        std::vector<std::int32_t> byOrigin(static_cast<std::size_t>(s) + 1, 0);
        for (std::int32_t e = 1; e <= s; ++e) {
            const std::int32_t o = schools[e].origin;
            if (o >= 1 && o <= s) byOrigin[static_cast<std::size_t>(o)] = e;
        }
        const std::int32_t first = layout.firstRow;
        numberOf_.assign(static_cast<std::size_t>(roster.RecordCount + first), 0);
        for (std::int32_t r = first; r < roster.RecordCount + first; ++r) {
            const Student& student = roster.StudentList[r];
            std::int32_t entry =
                student.school >= 1 && student.school <= s ? byOrigin[static_cast<std::size_t>(student.school)] : 0;
            if (entry == 0 || schools[entry].code != student.code) schools.FindSchool(student.code, entry);
            const std::int32_t g = entry != 0 ? schools[entry].group.value_or(0) : 0;
            if (g < 1 || g > s) {
                throw ArrangeError(Message(MessageId::SchoolWithoutGroup, {r, student.code.view()}));
            }
            const Sex sex = sexOf(student.sex);
            queues_[static_cast<std::size_t>(entry)].bySex[sex].rows.push_back(r);
        }
        // The ring of group numbers that still have candidates, in increasing order.
        next_.assign(static_cast<std::size_t>(s) + 1, 0);
        prev_.assign(static_cast<std::size_t>(s) + 1, 0);
        std::int32_t last = 0;
        for (std::int32_t g = 1; g <= s; ++g) {
            if (!groupHasCandidates(g)) continue;
            if (first_ == 0) first_ = g;
            else link(last, g);
            last = g;
        }
        if (first_ != 0) link(last, first_);
    }

    // The candidate group g gives when the last candidate had sex last: the
    // row, with the school and the sex it was found by, so that the row's own
    // entries need not be looked at; false when the group has none left. The
    // row is always the front of its school's queue for its sex.
    struct Pick {
        std::int32_t row = 0;
        std::int32_t school = 0;
        Sex sex = kOther;
    };
    bool PickStudent(std::int32_t g, Sex last, Pick& picked) const {
        picked = Pick{};
        if (last == kBoy || last == kGirl) {
            const Sex sought = last == kBoy ? kGirl : kBoy;
            for (std::int32_t e : groupSchools_[static_cast<std::size_t>(g)]) {
                const RowQueue& q = queues_[static_cast<std::size_t>(e)].bySex[sought];
                if (!q.empty()) {
                    picked = {q.front(), e, sought};
                    return true;
                }
            }
        }
        for (std::int32_t e : groupSchools_[static_cast<std::size_t>(g)]) {
            const SchoolQueues& school = queues_[static_cast<std::size_t>(e)];
            if (!school.empty()) {
                const Sex sex = school.lowest();
                picked = {school.bySex[sex].front(), e, sex};
                return true;
            }
        }
        return false;
    }

    void run(Roster& roster, CellSheet& sheet, const Progress& progress, const RoomPlan& plan) {
        // Every pick is made first and noted by row; the cells are then written
        // row by row. The sheet's and the student table's entries are large, and
        // touching them in the order of the picks (all over the sheet) is slow.
        // When a pick fails, the candidates picked so far are still written.
        if (progress) progress(0, roster.RecordCount);
        try {
            turns(roster);
        } catch (...) {
            writeAndStore(roster, sheet, progress, plan);
            throw;
        }
        writeAndStore(roster, sheet, progress, plan);
    }

private:
    void turns(const Roster& roster) {
        std::int32_t g = first_;
        Sex lastSex = kGirl;  // so that a boy is sought first
        for (std::int32_t n = 1; n <= roster.RecordCount; ++n) {
            Pick picked;
            if (g == 0 || !PickStudent(g, lastSex, picked)) {
                throw ArrangeError(Message(MessageId::NoUnnumberedCandidate, {n}));
            }
            numberOf_[static_cast<std::size_t>(picked.row)] = n;
            // Only whether it is 男, 女 or neither counts in picking the next one.
            lastSex = picked.sex;
            ++queues_[static_cast<std::size_t>(picked.school)].bySex[picked.sex].head;

            const std::int32_t following = next_[static_cast<std::size_t>(g)];
            if (!groupHasCandidates(g)) unlink(g);
            g = first_ == 0 ? 0 : following;
        }
    }

    // Writes the placements of the numbered rows in row order and gives the
    // table their numbers. A write that fails ends it there: the rows before it,
    // and the failing one, keep their numbers, as the sheet keeps their cells.
    void writeAndStore(Roster& roster, CellSheet& sheet, const Progress& progress, const RoomPlan& plan) {
        std::int32_t written = 0;
        std::size_t r = 0;
        try {
            for (; r < numberOf_.size(); ++r) {
                const std::int32_t n = numberOf_[r];
                if (n == 0) continue;
                writePlacement(sheet, layout_, static_cast<std::int32_t>(r), plan.place(n));
                ++written;
                if (progress) progress(written, roster.RecordCount);
            }
        } catch (...) {
            storeNumbers(roster, r + 1);
            throw;
        }
        storeNumbers(roster, numberOf_.size());
    }

    void storeNumbers(Roster& roster, std::size_t rowsEnd) const {
        for (std::size_t r = 0; r < rowsEnd && r < numberOf_.size(); ++r) {
            if (numberOf_[r] != 0)
                roster.StudentList[static_cast<std::int32_t>(r)].number = static_cast<std::uint32_t>(numberOf_[r]);
        }
    }

    bool groupHasCandidates(std::int32_t g) const {
        for (std::int32_t e : groupSchools_[static_cast<std::size_t>(g)]) {
            if (!queues_[static_cast<std::size_t>(e)].empty()) return true;
        }
        return false;
    }
    void link(std::int32_t a, std::int32_t b) {
        next_[static_cast<std::size_t>(a)] = b;
        prev_[static_cast<std::size_t>(b)] = a;
    }
    void unlink(std::int32_t g) {
        const std::int32_t p = prev_[static_cast<std::size_t>(g)];
        const std::int32_t nx = next_[static_cast<std::size_t>(g)];
        if (nx == g) {
            first_ = 0;
            return;
        }
        link(p, nx);
        if (first_ == g) first_ = nx;
    }

    SheetLayout layout_;
    std::vector<std::int32_t> numberOf_;                   // running number of each sheet row, 0 until given
    std::vector<SchoolQueues> queues_;                     // by school entry
    std::vector<std::vector<std::int32_t>> groupSchools_;  // by group number, entries ascending
    std::vector<std::int32_t> next_, prev_;
    std::int32_t first_ = 0;
};

}  // namespace

void CheckRoomSize(std::int32_t seatsPerRoom) {
    if (!IsRoomSize(seatsPerRoom)) {
        throw ArrangeError(Message(MessageId::RoomSizeOutOfRange, {seatsPerRoom, kSmallestRoom, kLargestRoom}));
    }
}

void CheckPlanFits(const RoomPlan& plan, std::int32_t candidates) {
    if (candidates > 0 && !plan.fits(candidates)) {
        throw ArrangeError(Message(MessageId::TooFewSeats, {groupedDigits(*plan.capacity()), groupedDigits(candidates),
                                                            groupedDigits(candidates - *plan.capacity())}));
    }
}

std::string TwoDigitText(std::int32_t value) {
    char text[16];
    return std::string(text, appendTwoDigits(text, value));
}

std::string ExamNumberText(std::int32_t runningNumber, const RoomPlan& plan) {
    const Placement place = plan.place(runningNumber);
    return TwoDigitText(place.room) + TwoDigitText(place.seat);
}

void NumberCandidates(Roster& roster, CellSheet& sheet, const Progress& progress, const RoomPlan& plan,
                      const SheetLayout& layout) {
    CheckPlanFits(plan, roster.RecordCount);
    Numbering numbering(roster, layout);
    numbering.run(roster, sheet, progress, plan);
}

}  // namespace zembrix
