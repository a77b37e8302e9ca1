#pragma once
// An arranged sheet read back: the check that its exam numbers, rooms and seats
// form a sound arrangement, and the rooms and candidates that the printed
// documents and the report are made from.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "arrange/layout.h"
#include "arrange/room_plan.h"
#include "sheet/cell_sheet.h"

namespace zembrix {

// A candidate as the sheet holds them. Their texts are kept by the Seating (a
// million candidates are read for the documents, so each is a few numbers); the
// written texts follow from room and seat, which the check holds them to.
struct SeatedCandidate {
    std::int32_t row = 0;  // sheet row
    std::int32_t room = 0;
    std::int32_t seat = 0;
    std::uint32_t school = 0;  // Seating::school(): column A, trimmed
    std::uint32_t sex = 0;     // Seating::sex(): column C, trimmed
    std::uint32_t nameAt = 0;  // Seating::name(): column B, trimmed
    std::uint32_t nameSize = 0;

    std::string roomText() const;    // column E, e.g. "01"
    std::string seatText() const;    // column F, e.g. "05"
    std::string examNumber() const;  // column D: room text followed by seat text, e.g. "0105"
};

// The candidates' texts: school codes and sexes are few and kept once each, names
// one after another.
class CandidateTexts {
public:
    std::uint32_t distinct(std::string_view text);
    std::string_view distinctText(std::uint32_t id) const { return distinct_[id]; }
    std::uint32_t distinctCount() const noexcept { return static_cast<std::uint32_t>(distinct_.size()); }
    // Where the name now kept starts; its size is the text's.
    std::uint32_t keep(std::string_view text);
    std::string_view kept(std::uint32_t at, std::uint32_t size) const {
        return std::string_view(names_).substr(at, size);
    }
    void reserveNames(std::size_t bytes) { names_.reserve(bytes); }

private:
    std::vector<std::string> distinct_;
    std::unordered_map<std::string, std::uint32_t> ids_;
    std::string names_;
};

struct ExamRoom {
    std::int32_t number = 0;  // 1, 2, ... without gaps
    std::size_t first = 0;    // its candidates: candidates[first, first + count), in seat order
    std::size_t count = 0;
    std::int32_t boys = 0;
    std::int32_t girls = 0;
    std::int32_t schools = 0;               // distinct school codes
    std::int32_t largestSchool = 0;         // candidates of the school with the most in the room
    std::int32_t sameSchoolNeighbours = 0;  // seats s and s+1 both taken by one school
    // Same-school pairs of neighbouring desks: front, back, left and right
    // (pairs4), and with the diagonals too (pairs8); a room without a grid has
    // seats in a line, s beside s+1. bound: what no seating of the room's
    // candidates in its seats can go below, summed over the schools: the
    // candidates past the most seats no two of which touch.
    std::int32_t pairs4 = 0;
    std::int32_t pairs8 = 0;
    std::int32_t bound = 0;
    std::int32_t bound8 = 0;  // the same with the diagonals touching too
    // Sexes along the seat order: seats s and s+1 both taken by a 男 or 女
    // (sexPairs), and of them those of different sex (sexAlternating).
    std::int32_t sexPairs = 0;
    std::int32_t sexAlternating = 0;
    std::int32_t sexGap() const noexcept { return boys > girls ? boys - girls : girls - boys; }
};

struct Seating {
    std::string title;                        // A1, trimmed
    RoomPlan plan;                            // the rooms the check held the seats to
    std::vector<SeatedCandidate> candidates;  // in exam-number order: room, then seat
    CandidateTexts texts;                     // theirs
    std::string_view school(const SeatedCandidate& c) const { return texts.distinctText(c.school); }
    std::string_view sex(const SeatedCandidate& c) const { return texts.distinctText(c.sex); }
    std::string_view name(const SeatedCandidate& c) const { return texts.kept(c.nameAt, c.nameSize); }
    // Adds a candidate with these texts (for readers of other sources and tests); rooms and figures not made.
    SeatedCandidate& add(std::int32_t row, std::string_view school, std::string_view name, std::string_view sex,
                         std::int32_t room, std::int32_t seat);
    std::vector<ExamRoom> rooms;  // rooms[k] is room k + 1
    std::int32_t boys = 0;
    std::int32_t girls = 0;
    std::int32_t schools = 0;  // distinct school codes in the whole exam
    std::int32_t sameSchoolNeighbours = 0;
    std::int32_t pairs4 = 0;
    std::int32_t pairs8 = 0;
    std::int32_t bound = 0;
    std::int32_t bound8 = 0;
    std::int32_t sexPairs = 0;
    std::int32_t sexAlternating = 0;
    std::int32_t roomsSexWithin2 = 0;  // rooms whose boys and girls differ by 2 at most
    std::int32_t largestSexGap = 0;
};

// The largest set of the first `seats` seats of room no two of which are
// neighbours under the rule (in a line, s and s+1 under either).
std::int32_t MostApartSeats(const Room& room, std::int32_t seats, NeighbourRule rule = NeighbourRule::Four);

struct SeatingCheck {
    bool sound = false;
    std::string message;      // why not, naming the first bad row; shown as it stands
    std::int32_t badRow = 0;  // that row, or 0 when no one row is to blame
    Seating seating;          // filled only when sound
};

// Reads the candidate rows (from the layout's first row down to the first row
// whose trimmed group is empty) and checks the written columns of each: present
// and text, exam number = room text + seat text, numbers unique, every seat
// within its room of the plan, rooms 1..n without gaps. Without a plan, rooms of
// the largest seat found.
// place names a row where it stands (its list and its row there) when the
// sheet joins several lists; without it the messages give the sheet's row.
using RowPlace = std::function<std::pair<std::string, std::int32_t>(std::int32_t row)>;
SeatingCheck CheckSeating(CellSheet& sheet, const std::optional<RoomPlan>& plan = std::nullopt,
                          const SheetLayout& layout = kStandardLayout, const RowPlace& place = {});

// The one-line refusal for a sheet whose row disagrees, as the check words it.
std::string SeatingMismatchMessage(std::int32_t sheetRow);

}  // namespace zembrix
