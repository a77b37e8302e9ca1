#pragma once
// An arranged sheet read back: the check that its exam numbers, rooms and seats
// form a sound arrangement, and the rooms and candidates that the printed
// documents and the report are made from.
#include <cstdint>
#include <string>
#include <vector>

#include "arrange/sheet.h"

namespace zembrix {

struct SeatedCandidate {
    std::int32_t row = 0;     // sheet row
    std::string school;       // column A, trimmed
    std::string name;         // column B, trimmed
    std::string sex;          // column C, trimmed
    std::string examNumber;   // column D: room text followed by seat text, e.g. "0105"
    std::string roomText;     // column E, e.g. "01"
    std::string seatText;     // column F, e.g. "05"
    std::int32_t room = 0;
    std::int32_t seat = 0;
};

struct ExamRoom {
    std::int32_t number = 0;           // 1, 2, ... without gaps
    std::size_t first = 0;             // its candidates: candidates[first, first + count), in seat order
    std::size_t count = 0;
    std::int32_t boys = 0;
    std::int32_t girls = 0;
    std::int32_t schools = 0;          // distinct school codes
    std::int32_t largestSchool = 0;    // candidates of the school with the most in the room
    std::int32_t sameSchoolNeighbours = 0;  // seats s and s+1 both taken by one school
};

struct Seating {
    std::string title;                        // A1, trimmed
    std::int32_t seatsPerRoom = 0;            // the room size the check used
    std::vector<SeatedCandidate> candidates;  // in exam-number order: room, then seat
    std::vector<ExamRoom> rooms;              // rooms[k] is room k + 1
    std::int32_t boys = 0;
    std::int32_t girls = 0;
    std::int32_t schools = 0;                 // distinct school codes in the whole exam
    std::int32_t sameSchoolNeighbours = 0;
};

struct SeatingCheck {
    bool sound = false;
    std::string message;      // why not, naming the first bad row; shown as it stands
    std::int32_t badRow = 0;  // that row, or 0 when no one row is to blame
    Seating seating;          // filled only when sound
};

// Reads the candidate rows (row 3 down to the first row whose trimmed column A
// is empty) and checks D..F of each: present and text, exam number = room text
// + seat text, numbers unique, seats within 1..seatsPerRoom, rooms 1..n without
// gaps. seatsPerRoom 0 takes the largest seat found as the room size.
SeatingCheck CheckSeating(CellSheet& sheet, std::int32_t seatsPerRoom = 0);

// The one-line refusal for a sheet whose row disagrees, as the check words it.
std::string SeatingMismatchMessage(std::int32_t sheetRow);

}  // namespace zembrix
