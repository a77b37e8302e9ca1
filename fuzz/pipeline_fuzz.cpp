// Arbitrary bytes through everything the tool does with a file: open, check,
// arrange (or write a few cells; some inputs spread the schools over the rooms
// too), save to memory, and open what we saved.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "arrange/across_rooms.h"
#include "arrange/arrangement.h"
#include "arrange/check.h"
#include "arrange/error.h"
#include "arrange/headings.h"
#include "arrange/numbering.h"
#include "arrange/roster.h"
#include "arrange/seating.h"
#include "common.h"
#include "workbook/workbook.h"

using namespace zembrix;

namespace {

std::string Expected(int row, int col) {
    return std::to_string(row) + "-" + std::to_string(col);
}

// What the printed documents and verify are made from: our own arrangement must pass
// the read-back check whole, and any sheet the check passes must add up.
void CheckReadBack(CellSheet& sheet, bool arranged, std::int32_t count, const SheetLayout& layout) {
    // A roster arranged by its headings is read back by the headings it has then.
    SheetLayout readBy = kStandardLayout;
    if (layout.byHeadings) {
        const FoundHeadings found = FindHeadings(sheet, {layout.firstRow - 1, {}});
        FUZZ_REQUIRE(found.writtenColumnsFound && found.layout.writtenColumns() == layout.writtenColumns());
        readBy = found.layout;
    }
    const SeatingCheck check =
        CheckSeating(sheet, arranged ? std::optional<RoomPlan>(RoomPlan()) : std::nullopt, readBy);
    if (arranged) {
        if (!check.sound) std::fprintf(stderr, "our arrangement fails the read-back: %s\n", check.message.c_str());
        FUZZ_REQUIRE(check.sound);
        FUZZ_REQUIRE(check.seating.candidates.size() == static_cast<std::size_t>(count));
        FUZZ_REQUIRE(check.seating.rooms.size() ==
                     static_cast<std::size_t>((count + kSeatsPerRoom - 1) / kSeatsPerRoom));
    }
    if (!check.sound) {
        FUZZ_REQUIRE(!check.message.empty());
        return;
    }
    const Seating& seating = check.seating;
    std::size_t next = 0;
    for (std::size_t k = 0; k < seating.rooms.size(); ++k) {
        const ExamRoom& room = seating.rooms[k];
        FUZZ_REQUIRE(room.number == static_cast<std::int32_t>(k + 1) && room.first == next && room.count > 0);
        FUZZ_REQUIRE(room.boys + room.girls <= static_cast<std::int32_t>(room.count));
        for (std::size_t i = room.first; i < room.first + room.count; ++i) {
            const SeatedCandidate& c = seating.candidates[i];
            FUZZ_REQUIRE(c.room == room.number && c.seat >= 1 && c.seat <= seating.plan.seatsIn(c.room));
            // The texts that room and seat stand for are the sheet's own.
            FUZZ_REQUIRE(sheet.readCell(c.row, readBy.examNumberColumn) == c.examNumber());
            FUZZ_REQUIRE(sheet.readCell(c.row, readBy.roomColumn) == c.roomText());
            FUZZ_REQUIRE(sheet.readCell(c.row, readBy.seatColumn) == c.seatText());
            if (i > room.first) FUZZ_REQUIRE(c.seat > seating.candidates[i - 1].seat);
        }
        next += room.count;
    }
    FUZZ_REQUIRE(next == seating.candidates.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<Workbook> book;
    try {
        book = Workbook::fromBytes(std::vector<std::uint8_t>(data, data + size));
    } catch (const WorkbookError&) {
        return 0;  // refused with a message: fine
    }
    CellSheet& sheet = book->firstSheet();

    std::int32_t count = 0;
    bool arranged = false;
    SheetLayout layout = kStandardLayout;
    try {
        CheckOutcome check = CheckFormat(sheet);
        // What the layout refuses may pass read by its own headings.
        if (!check.passed()) {
            if (const std::optional<FoundHeadings> found = DetectHeadings(sheet)) {
                layout = found->layout;
                check = CheckFormat(sheet, layout);
            }
        }
        count = check.recordCount;
        if (check.passed()) {
            Roster roster;
            ExecuteArrangement(sheet, roster, {}, RoomPlan(), layout);
            arranged = true;
            // Some inputs also spread the schools over rooms of 6 x 5 desks, the
            // same thirty seats a room: the read-back must pass all the same.
            if (size % 3 == 2 && count > 0) {
                std::vector<Room> rooms(static_cast<std::size_t>((count + kSeatsPerRoom - 1) / kSeatsPerRoom));
                for (Room& room : rooms) {
                    room.seats = kSeatsPerRoom;
                    room.rows = 6;
                    room.columns = 5;
                }
                const SpreadOutcome spread = SpreadOverRooms(roster, sheet, RoomPlan::ofRooms(std::move(rooms)), layout,
                                                             size % 2 ? NeighbourRule::Four : NeighbourRule::Eight);
                FUZZ_REQUIRE(spread.pairs >= 0 && spread.tooLarge.size() <= static_cast<std::size_t>(count));
            }
        }
    } catch (const ArrangeError&) {
    } catch (const WorkbookError&) {}
    if (!arranged) layout = kStandardLayout;
    CheckReadBack(sheet, arranged, count, layout);
    // Cells we write ourselves must read back after the round trip.
    std::vector<std::pair<int, int>> written;
    if (!arranged) {
        for (int row : {1, 3, 4, 40}) {
            for (int col = 4; col <= 6; ++col) {
                try {
                    sheet.writeCell(row, col, Expected(row, col));
                    written.emplace_back(row, col);
                } catch (const WorkbookError&) {}
            }
        }
    }

    std::vector<std::uint8_t> saved;
    try {
        saved = book->saveToBytes();
    } catch (const WorkbookError&) {
        return 0;  // a workbook we cannot change safely may refuse to save
    }
    std::unique_ptr<Workbook> reopened;
    try {
        reopened = Workbook::fromBytes(saved);
    } catch (const WorkbookError& e) {
        std::fprintf(stderr, "our own output does not reopen: %s\n", e.what());
        std::abort();
    }
    CellSheet& again = reopened->firstSheet();
    CheckReadBack(again, arranged, count, layout);
    for (const auto& [row, col] : written) FUZZ_REQUIRE(again.readCell(row, col) == Expected(row, col));
    const auto columns = layout.writtenColumns();
    for (int row = 1; row <= 8; ++row) {
        for (int col = 1; col <= 8; ++col) {
            const bool writtenColumn = std::find(columns.begin(), columns.end(), col) != columns.end();
            const bool ours = arranged && writtenColumn &&
                              row >= layout.firstRow - (layout.headsWrittenColumns ? 1 : 0) &&
                              row < layout.firstRow + count;
            if (!ours) {
                bool wrote = false;
                for (const auto& w : written) wrote = wrote || (w.first == row && w.second == col);
                if (!wrote) FUZZ_REQUIRE(again.readCell(row, col) == sheet.readCell(row, col));
            } else {
                FUZZ_REQUIRE(again.readCell(row, col) == sheet.readCell(row, col));
            }
        }
    }
    return 0;
}
