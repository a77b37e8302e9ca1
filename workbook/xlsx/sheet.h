#pragma once
// The first worksheet of an .xlsx: every cell's value read in one streaming
// pass, with the byte positions that a later save needs to splice writes into
// the part (row tags, cells in the placed columns, where new cells go). D..F,
// what an arrangement writes, are placed while reading; a write to any other
// column has the part scanned once more when it is saved.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sheet/cell_sheet.h"
#include "workbook/container/zip.h"
#include "workbook/progress.h"
#include "workbook/xlsx/splice.h"
#include "workbook/xlsx/text_table.h"

namespace zembrix::xlsx {

inline constexpr int kMaxRow = 1'048'576;
inline constexpr int kMaxColumn = 16'384;

// "AB12" for (12, 28).
std::string cellName(int row, int column);
// "B12" as (12, 2), "$B$12" too; either may be 0 when absent. False when it is not a
// reference or lies past the sheet's last row or column.
bool parseReference(std::string_view ref, int& row, int& column);

class Sheet {
public:
    // Reads the part; strings may be null when the book has no shared strings.
    // Throws WorkbookError. read, when given, advances by the part's bytes as they are read.
    Sheet(const zip::Archive& archive, const zip::Entry& part, const TextTable* strings, ByteProgress* read = nullptr);

    std::string read(int row, int column) const;
    // read's text, a stored text seen where it lies.
    std::string_view view(int row, int column, std::string& buffer) const;
    CellKind kind(int row, int column) const;
    // Any cell of the grid, what CellInput makes of the text.
    void write(int row, int column, std::string_view text);
    bool changed() const noexcept { return changed_; }

    // What saving needs of the shared strings: each written text's index in
    // them (appending what they lack), and the change in how many cells refer to them.
    class SharedPlan {
    public:
        std::uint32_t indexOf(std::uint32_t written) const;
        std::vector<std::uint32_t> appended;  // written values, in order of their new indexes
        long long referenceDelta = 0;

    private:
        friend class Sheet;
        void put(std::uint32_t written, std::uint32_t index);
        InternTable index_;  // indexes by written value
    };
    // Texts the table lacks take indexes from base on, unless earlier (when
    // given) knows an index already planned for them by another sheet.
    using PlannedIndex = std::function<std::optional<std::uint32_t>(std::string_view)>;
    SharedPlan planShared(const TextTable& strings) const { return planShared(strings, strings.size(), {}); }
    SharedPlan planShared(const TextTable& strings, std::uint32_t base, const PlannedIndex& earlier) const;
    // The index plan gave text, when this sheet wrote it as text.
    std::optional<std::uint32_t> plannedIndex(const SharedPlan& plan, std::string_view text) const;
    // A written value's text; digits are spelled out into buf.
    std::string_view writtenText(std::uint32_t written, std::string& buf) const;

    // Streams the part with the writes spliced in; plan is null when strings go inline.
    // written, when given, advances by the original part's bytes as they are passed on.
    void writePart(const zip::Archive& archive, const zip::Entry& part, const SharedPlan* plan,
                   const std::function<void(std::string_view)>& out, ByteProgress* written = nullptr) const;

    // Formula cells that the writes replace or blank: their calculation-chain entries must go.
    std::vector<std::pair<int, int>> replacedFormulas() const;

    // Finds where the writes go when they reach columns the reading pass did not place.
    void placeWrites() const;

    // Frees what only reading needs, for a save to use; it is read again from
    // the part if a cell is read or written before the next load.
    void releaseReads();

private:
    friend class SheetScanner;
    friend class SheetEdits;

    enum Kind : std::uint8_t { kEmpty, kShared, kText, kNumber, kFalse, kTrue };
    enum Flag : std::uint8_t {
        kFormula = 1,
        kLocked = 2,      // shared-formula master or array/table member
        kDigitsFlag = 4,  // value holds the digits themselves; their count is in the top four bits
    };
    struct Cell {
        std::uint32_t value;  // shared-string index, or id in values_
        std::uint16_t column;
        Kind kind;
        std::uint8_t flags;
    };
    struct Row {
        std::uint32_t number;
        std::uint32_t tagBegin;              // the start tag
        std::uint32_t insertAt;              // before the first cell right of the last placed column, or "</row>"
        std::uint32_t firstCell;             // into cells_
        std::uint32_t firstPlaced;           // into placed_
        std::int32_t style;                  // the row's own style, or -1
        std::uint16_t spansAt, spansLength;  // the spans value, relative to tagBegin; length 0 when none
        std::uint16_t spansMin, spansMax;
        bool selfClosing;
    };
    // A cell in a placed column: where it lies and what replacing it must keep.
    // So is the next cell after a placed column the row lacks, before the last
    // placed column: new cells go in front of it.
    struct Placed {
        std::uint32_t begin, end;
        std::int32_t style;
        std::uint16_t column : 15;
        std::uint16_t blank : 1;  // no value, no formula
        Kind kind;
        std::uint8_t flags;
    };
    // A <col> element's columns and style.
    struct ColumnStyle {
        int first, last;
        std::int32_t style;
    };
    struct Range {
        int firstRow, firstColumn, lastRow, lastColumn;
    };

    Sheet(const zip::Archive& archive, const zip::Entry& part, const TextTable* strings, std::vector<int> placedColumns,
          ByteProgress* read);
    void restoreReads() const;
    std::int32_t columnStyle(int column) const;
    bool inArray(int row, int column) const;
    void storeText(Cell& cell, std::string_view text);
    const Row* findRow(int row) const;
    const Cell* findCell(const Row& row, int column) const;
    std::uint32_t rowEnd(std::size_t index, bool placed) const;
    std::string valueText(const Cell& cell) const;

    const TextTable* strings_;
    const zip::Archive* archive_;
    const zip::Entry* part_;
    // Rows and placed cells are found again when writes reach other columns.
    mutable std::vector<Row> rows_;
    mutable std::vector<Cell> cells_;
    mutable std::vector<Placed> placed_;
    mutable std::vector<int> placedColumns_;       // ascending
    mutable std::vector<std::uint32_t> rowIndex_;  // row number -> index in rows_ + 1
    mutable TextTable values_;                     // texts of cells that do not use shared strings
    mutable bool released_ = false;
    std::array<std::uint32_t, 4096> recent_{};  // id + 1 of recently stored short texts
    std::vector<Range> arrays_;                 // array and data-table formula ranges, by first row
    std::vector<int> arrayReach_;               // the last row of the ranges up to each
    std::vector<ColumnStyle> columnStyles_;     // in the order of the part: a later one wins
    std::string prefix_;                        // of the sheet's elements, "x:" or empty
    static constexpr std::uint64_t kKeptPartSize = 32u << 20;
    std::string kept_;  // the part as read, when it is no larger than that
    std::uint64_t partSize_ = 0;
    // <dimension ref>: where its value lies and the range it names
    std::uint64_t dimensionAt_ = 0, dimensionLength_ = 0;
    Range dimension_{0, 0, 0, 0};
    // <sheetData>: the start tag, and its end tag or empty-element end
    std::uint64_t sheetDataEnd_ = 0;
    bool sheetDataEmpty_ = false;
    bool haveSheetData_ = false;

    // Writes: per row, one value for each column ever written (writtenColumns_,
    // ascending): 0 untouched, 1 blank; with kDigits, up to 7 ASCII digits held
    // in the value itself (their count in bits 26..29, their value below), which
    // is what an arrangement writes; else an id in texts_ + 2. kNumberBit marks
    // a number rather than text.
    static constexpr std::uint32_t kBlank = 1, kNumberBit = 0x80000000u, kDigits = 0x40000000u;
    std::uint32_t encode(std::string_view text, bool number);
    // The value that holds text's digits themselves, when it is up to 7 ASCII digits.
    static std::optional<std::uint32_t> digitsSlot(std::string_view text);
    void widenWrites(std::size_t row, int column, bool columnKnown);
    // The written value of a cell, 0 when it was not written.
    std::uint32_t written(std::size_t row, int column) const;
    std::size_t writtenRows() const noexcept {
        return writtenColumns_.empty() ? 0 : written_.size() / writtenColumns_.size();
    }
    std::vector<int> writtenColumns_;
    std::vector<std::uint32_t> written_;  // row by row
    TextTable texts_;
    std::size_t pending_ = 0;  // slots that differ from the file
    bool changed_ = false;
};

}  // namespace zembrix::xlsx
