#pragma once
// A BIFF8 Workbook stream: the globals, the shared strings and the
// worksheets' cells, the first read with the stream and each other one when it
// is first asked for. Reads cells as text, takes text writes, and serialises a
// new stream in which every record that did not change is copied byte for byte.
#include <cstddef>
#include <cstdint>
#include <memory>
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

    std::string sheetName() const { return sheetName_; }  // the first worksheet's name, UTF-8
    // The first worksheet's cells; 1-based row and column.
    std::string cellText(int row, int column) const { return cellText(cells_, row, column); }
    std::string_view cellView(int row, int column, std::string& buffer) const {  // cellText, without a copy
        return cellView(cells_, row, column, buffer);
    }
    CellKind cellKind(int row, int column) const { return cellKind(cells_, row, column); }
    void setCellText(int row, int column, std::string_view text) { setCellText(cells_, row, column, text); }
    void clearCells(int first, int last, std::span<const int> columns) {  // setCellText(..., "") over them
        clearCells(cells_, first, last, columns);
    }

    // The worksheets in the workbook's order (chart, macro and dialog sheets
    // left out, hidden ones kept); the first is the one above.
    std::size_t sheetCount() const noexcept { return worksheets_.size(); }
    std::string sheetName(std::size_t index) const;
    // A worksheet's cells, read on the first call. Throws WorkbookError naming
    // the sheet when it cannot be read. They stay where they are for the book's life.
    SheetCells& sheetCells(std::size_t index);
    // The same operations on any worksheet's cells.
    std::string cellText(const SheetCells& cells, int row, int column) const;
    std::string_view cellView(const SheetCells& cells, int row, int column, std::string& buffer) const;
    CellKind cellKind(const SheetCells& cells, int row, int column) const;
    void setCellText(SheetCells& cells, int row, int column, std::string_view text);
    void clearCells(SheetCells& cells, int first, int last, std::span<const int> columns);
    std::vector<std::uint8_t> serialize() const;  // the new Workbook stream
    bool modified() const noexcept { return modified_; }
    // Before a save: the look-up of shared strings that writes use goes (the next
    // write builds it again), so that the save's own tables can take its place.
    void releaseWriteIndex() noexcept { strings_.releaseIndex(); }

private:
    struct Sheet {  // every BOUNDSHEET8, in record order
        std::size_t boundSheetPos = 0;
        std::size_t bof = 0;
        std::uint8_t type = 0;  // 0 worksheet or dialog, 2 chart, 6 VBA module, ...
        bool sound = false;     // it starts with a BOF after the globals
        bool walked = false;    // its substream was walked and is sound
        bool dialog = false;
        std::size_t end = 0;
        std::vector<std::size_t> indexes;  // INDEX records of the substream
    };

    Book() = default;
    void parse();
    void parseGlobals();
    void parseSheets();
    // Walks one sheet's substream; with cells, also reads its cells. Returns
    // whether it is a dialog sheet. The string table hears of its LABELSST
    // records on the first walk only.
    bool walkSheet(Sheet& sheet, SheetCells* cells, bool first = true);
    std::unique_ptr<SheetCells> loadSheet(const Sheet& sheet);
    // Refuses a sheet that another sheet starts inside, or that starts inside
    // another: it cannot be rewritten on its own.
    void requireApart(const Sheet& sheet) const;
    std::string boundSheetName(const Sheet& sheet) const;
    void writeGlobals(std::vector<std::uint8_t>& out, std::vector<std::size_t>& boundSheetOut) const;

    std::vector<std::uint8_t> owned_;  // the stream, unless it is borrowed
    std::span<const std::uint8_t> stream_;
    std::size_t globalsEnd_ = 0;
    std::vector<Sheet> sheets_;
    std::vector<std::size_t> worksheets_;  // into sheets_
    // The cells of worksheets after the first, once asked for.
    std::vector<std::unique_ptr<SheetCells>> others_;
    std::string sheetName_;
    std::size_t sheetStart_ = 0, sheetEnd_ = 0;
    SharedStrings strings_;
    SheetCells cells_;
    bool modified_ = false;
};

}  // namespace zembrix::xls
