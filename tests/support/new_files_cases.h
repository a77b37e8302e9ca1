#pragma once
// The new workbook and the zip of several files that the tests write, each with
// what a reader must find in it: our own reader (xlsx_test, container_test) and
// the independent ones (tests/tools/new_files_check.py) read the same cases.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "workbook/xlsx/new_workbook.h"

namespace zembrix::test {

struct ExpectedCell {
    int row = 0, column = 0;
    std::string text;  // as read back; a number as its shortest decimal
    bool number = false;
};

struct NewBookSheet {
    xlsx::NewSheet sheet;
    std::string name;                 // the name it gets
    std::vector<ExpectedCell> cells;  // every cell that is there
};

// Sheets of every kind of content: a frozen heading over texts that look like
// numbers and numbers, markup and control characters, invalid UTF-8, white space
// at either end, texts past Excel's length, rows handed one at a time, no rows,
// and names to be made valid.
std::vector<NewBookSheet> NewBookSheets();
std::vector<xlsx::NewSheet> SheetsOf(const std::vector<NewBookSheet>& book);

struct PackedFile {
    std::string wanted, name;  // the name given, the name in the zip
    std::vector<std::uint8_t> content;
};
// Files with Chinese names, names repeated, refused characters, empty,
// compressible and incompressible content.
std::vector<PackedFile> PackedFiles();
std::vector<std::pair<std::string, std::span<const std::uint8_t>>> PackInput(const std::vector<PackedFile>& files);

}  // namespace zembrix::test
