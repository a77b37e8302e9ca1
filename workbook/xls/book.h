#pragma once
// A BIFF8 Workbook stream: the globals, the shared strings and the first
// worksheet's cells. Reads the first worksheet's cells as text, takes text
// writes, and serialises a new stream in which every record that did not
// change is copied byte for byte.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/xls/cells.h"
#include "workbook/xls/strings.h"

namespace zembrix::xls {

class Book {
public:
    // Parses a Workbook stream. Throws WorkbookError (OldFormat, Encrypted,
    // NoWorksheet, Corrupt with the record and its stream offset).
    static Book parse(std::vector<std::uint8_t> stream);
    // The same over bytes the caller keeps unchanged for the book's lifetime.
    static Book parseBorrowed(std::span<const std::uint8_t> stream);

    Book(Book&&) noexcept = default;
    Book& operator=(Book&&) noexcept = default;
    Book(const Book&) = delete;  // the stream view would point into the other book
    Book& operator=(const Book&) = delete;

    std::string sheetName() const { return sheetName_; }                        // the first worksheet's name, UTF-8
    std::string cellText(int row, int column) const;                            // 1-based row and column
    std::string_view cellView(int row, int column, std::string& buffer) const;  // cellText, without a copy
    CellKind cellKind(int row, int column) const;
    void setCellText(int row, int column, std::string_view text);
    void clearCells(int first, int last, std::span<const int> columns);  // setCellText(..., "") over them
    std::vector<std::uint8_t> serialize() const;                         // the new Workbook stream
    bool modified() const noexcept { return modified_; }
    // Before a save: the look-up of shared strings that writes use goes (the next
    // write builds it again), so that the save's own tables can take its place.
    void releaseWriteIndex() noexcept { strings_.releaseIndex(); }

private:
    struct Sheet {  // every BOUNDSHEET8, in record order
        std::size_t boundSheetPos = 0;
        std::size_t bof = 0;
        std::uint8_t type = 0;  // 0 worksheet or dialog, 2 chart, 6 VBA module, ...
        bool walked = false;    // its substream was walked and is sound
        std::size_t end = 0;
        std::vector<std::size_t> indexes;  // INDEX records of the substream
    };

    Book() = default;
    void parse();
    void parseGlobals();
    void parseSheets();
    // Walks one sheet's substream; with cells, also reads its cells. Returns
    // whether it is a dialog sheet.
    bool walkSheet(Sheet& sheet, SheetCells* cells);
    void writeGlobals(std::vector<std::uint8_t>& out, std::vector<std::size_t>& boundSheetOut) const;

    std::vector<std::uint8_t> owned_;  // the stream, unless it is borrowed
    std::span<const std::uint8_t> stream_;
    std::size_t globalsEnd_ = 0;
    std::vector<Sheet> sheets_;
    std::string sheetName_;
    std::size_t sheetStart_ = 0, sheetEnd_ = 0;
    SharedStrings strings_;
    SheetCells cells_;
    bool modified_ = false;
};

}  // namespace zembrix::xls
