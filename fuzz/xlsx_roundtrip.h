#pragma once
// Shared by the .xlsx targets: a whole file is opened (or refused with a
// WorkbookError); when it opens, a few D..F writes must read back after saving
// to memory and opening the result, and after saving to a file and reading on,
// while the cells around them stay as they were.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common.h"
#include "workbook/workbook.h"

namespace xlsx_fuzz {

using zembrix::CellSheet;
using zembrix::Workbook;
using zembrix::WorkbookError;

inline constexpr int kRows = 42, kCols = 8;
inline constexpr int kFarRow = 1000;  // past the rows most sheets have: a new row at the end

struct Write {
    int row, col;
    std::string input, reads;  // a leading "'" keeps digits as text
};

// The rows the checks look at: the window and the far row.
inline std::vector<int> CheckedRows() {
    std::vector<int> rows;
    for (int r = 1; r <= kRows; ++r) rows.push_back(r);
    rows.push_back(kFarRow);
    return rows;
}

inline std::string Key(int row, int col) {
    return std::to_string(row) + ":" + std::to_string(col);
}

// Every checked cell reads as expected; `when` says which reading failed.
inline void CheckCells(CellSheet& sheet, const std::vector<std::string>& expected, const char* when) {
    std::size_t i = 0;
    for (const int r : CheckedRows()) {
        for (int c = 1; c <= kCols; ++c, ++i) {
            const std::string got = sheet.readCell(r, c);
            if (got != expected[i]) {
                std::fprintf(stderr, "%s: row %d column %d: '%s' reads '%s'\n", when, r, c, expected[i].c_str(),
                             got.c_str());
            }
            FUZZ_REQUIRE(got == expected[i]);
        }
    }
}

// Saving to a file goes through prepareToSave, which lets go of the cell table
// that reading cells afterwards has to get back; the file must hold what
// saveToBytes gave. The directory sync is skipped: the file is thrown away.
inline void CheckSaveAs(Workbook& book, const std::vector<std::uint8_t>& saved,
                        const std::vector<std::string>& expected) {
    static const std::filesystem::path target =
        std::filesystem::temp_directory_path() / ("zembrix-xlsx-fuzz-" + std::to_string(::getpid()) + ".xlsx");
    zembrix::FileOps ops;
    ops.fsync = [](int) { return 0; };
    try {
        book.saveAs(target, &ops);
    } catch (const WorkbookError& e) {
        std::fprintf(stderr, "saving to %s failed where saving to memory did not: %s\n", target.c_str(), e.what());
        std::abort();
    }
    std::vector<std::uint8_t> onDisk;
    {
        std::ifstream in(target, std::ios::binary);
        onDisk.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(target);
    FUZZ_REQUIRE(onDisk == saved);
    CheckCells(book.firstSheet(), expected, "read again after saving to a file");
}

// The round trip; returns what was saved, or nothing when the file was refused
// or a save was (legitimately) refused.
inline std::vector<std::uint8_t> RoundTrip(std::vector<std::uint8_t> file) {
    std::unique_ptr<Workbook> book;
    try {
        book = Workbook::fromBytes(std::move(file));
    } catch (const WorkbookError&) {
        return {};  // refused with a message: fine
    }
    CellSheet* sheet = nullptr;
    std::vector<std::string> expected;
    try {
        sheet = &book->firstSheet();
        for (const int r : CheckedRows()) {
            for (int c = 1; c <= kCols; ++c) expected.push_back(sheet->readCell(r, c));
        }
    } catch (const WorkbookError&) {
        return {};
    }
    const auto at = [&](int row, int col) -> std::string& {
        const int index = row == kFarRow ? kRows : row - 1;
        return expected[static_cast<std::size_t>(index * kCols + col - 1)];
    };
    // Digits kept as text, the text a cell already holds, another cell's text, a long text, CJK,
    // markup and SpreadsheetML escapes, numbers, a written cell blanked again,
    // blanking, an empty text, and a new row past the sheet's end.
    const std::vector<Write> writes{
        {1, 4, "'0101", "0101"},
        {2, 4, "1101", "1101"},
        {3, 5, "'" + at(3, 5), at(3, 5)},
        {5, 6, "'" + at(5, 1), at(5, 1)},
        {4, 6, std::string(300, 'x'), std::string(300, 'x')},
        {5, 4, "\xe8\x80\x83\xe5\x8f\xb7", "\xe8\x80\x83\xe5\x8f\xb7"},
        {6, 4, "gone", "gone"},
        {6, 4, "", ""},
        {6, 5, "", ""},
        {7, 6, " a<b>&\"c\" _x0041_\t\x01 ", " a<b>&\"c\" _x0041_\t\x01 "},
        {8, 5, "'", ""},
        {40, 6, "7", "7"},
        {41, 5, "-2.5", "-2.5"},
        {kFarRow, 4, "'far", "far"},
    };
    for (const Write& w : writes) {
        try {
            sheet->writeCell(w.row, w.col, w.input);
            at(w.row, w.col) = w.reads;
        } catch (const WorkbookError&) {
            // a cell we may not change (part of a shared or array formula) keeps its value
        }
    }
    CheckCells(*sheet, expected, "read back before saving");

    std::vector<std::uint8_t> saved;
    try {
        saved = book->saveToBytes();
    } catch (const WorkbookError&) {
        return {};  // a workbook we cannot change safely may refuse to save
    }
    std::unique_ptr<Workbook> reopened;
    try {
        reopened = Workbook::fromBytes(saved);
    } catch (const WorkbookError& e) {
        std::fprintf(stderr, "our own output does not reopen: %s\n", e.what());
        std::abort();
    }
    CheckCells(reopened->firstSheet(), expected, "reopened");
    CheckSaveAs(*book, saved, expected);
    return saved;
}

}  // namespace xlsx_fuzz
