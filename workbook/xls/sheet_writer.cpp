/*
 * Rewrites one worksheet substream from the original bytes and the edited cell model. planInserts
 * first decides where each row's new cells go. run then walks every record once: it copies
 * unchanged records in contiguous runs, re-encodes changed cells, splits MULRK and MULBLANK around
 * them, and releases each row's new cells in column order as the walk passes their place. Each
 * emitted record's offset is reported to a RowBlocks, which rebuilds DBCELLs as they come and
 * widens DIMENSIONS and INDEX at the end. The pending run is flushed before anything is appended
 * directly, so the output keeps stream order.
 */
#include "workbook/xls/sheet_writer.h"

#include <algorithm>
#include <cstring>

#include "workbook/portable.h"
#include "workbook/xls/records.h"
#include "workbook/xls/row_blocks.h"

namespace zembrix::xls {

using namespace biff;
using Cell = SheetCells::Cell;
using State = SheetCells::State;

namespace {

// A cell record of at most 14 bytes of data, built whole and appended in one
// copy: growing the stream first would clear what is then written over.
struct CellBytes {
    // Four header bytes plus 14 data bytes, the size of a NUMBER: row, column and format (6
    // bytes), then an 8-byte double.
    std::uint8_t bytes[18];
    std::size_t size;
    // The payload specific to each kind starts after the header and the row, column and format
    // fields.
    std::uint8_t* data() noexcept { return bytes + 10; }
    CellBytes(std::uint16_t id, std::uint16_t dataSize, std::uint16_t row, std::uint16_t col,
              std::uint16_t ixfe) noexcept
        : size(4u + dataSize) {
        setU16(bytes, id);
        setU16(bytes + 2, dataSize);
        setU16(bytes + 4, row);
        setU16(bytes + 6, col);
        setU16(bytes + 8, ixfe);
    }
    void appendTo(std::vector<std::uint8_t>& out) const { out.insert(out.end(), bytes, bytes + size); }
};

class Writer {
public:
    Writer(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> stream, std::size_t sheetStart,
           const SheetCells& cells)
        : out_(out), stream_(stream), start_(sheetStart), cells_(cells) {}

    void run();

private:
    void planInserts();
    void placeRowsWithoutCells(const std::vector<std::uint16_t>& rows);
    void emit(const Cell& c);
    // Records copied as they are gather into one run, written at once.
    void copy(const Record& rec) {
        // A record that does not start where the run ends breaks the run, so the run is written
        // out and a new one begins here.
        if (runEnd_ != rec.pos) {
            flush();
            runBegin_ = rec.pos;
        }
        runEnd_ = rec.end();
    }
    void flush() {
        if (runEnd_ != runBegin_) {
            out_.insert(out_.end(), stream_.begin() + static_cast<std::ptrdiff_t>(runBegin_),
                        stream_.begin() + static_cast<std::ptrdiff_t>(runEnd_));
            runBegin_ = runEnd_ = 0;
        }
        // ROW records reported while still in the pending run can only be widened once their bytes
        // are in out_, since widening reads them at their reported offsets.
        blocks_.widenSpans(out_);
    }
    // Where the next record lands in the new stream.
    std::size_t here() const { return out_.size() + (runEnd_ - runBegin_); }
    // A cell record of row copied as it is.
    void keep(std::uint16_t row, const Record& rec) {
        // The offset is taken before copy, so it counts the pending run that the record then
        // joins.
        blocks_.cell(row, here());
        copy(rec);
    }
    // The new cells of row that come before column limit and are not out yet.
    void flushBefore(std::uint16_t row, std::uint32_t limit);
    void cellRecord(const Record& rec);
    void splitMulti(const Record& rec, std::uint16_t row, std::uint16_t col);

    std::vector<std::uint8_t>& out_;
    std::span<const std::uint8_t> stream_;
    std::size_t start_;
    const SheetCells& cells_;
    RowBlocks blocks_;
    // Rows without original cells: before the record at an offset, their new cells go out.
    std::vector<std::pair<std::size_t, std::uint16_t>> inserts_;
    // Per row, its first new cell that is not out yet.
    std::vector<const Cell*> pending_;
    // Per row with new cells, its last original cell record: the new cells left
    // go out before the next record that does not belong to that one.
    std::vector<std::uint32_t> lastOriginal_;
    // Rows whose last original record has just passed; they move to ready_ at the next record that
    // is not a formula tail.
    std::vector<std::uint16_t> due_;
    // Rows whose remaining new cells go out before the current record.
    std::vector<std::uint16_t> ready_;
    // Set when a FORMULA record is replaced, so that its following STRING and CONTINUE records are
    // dropped.
    bool dropString_ = false;
    // The stretch [runBegin_, runEnd_) of the original stream is copied but not yet appended; both
    // are zero when nothing is pending.
    std::size_t runBegin_ = 0, runEnd_ = 0;
};

void Writer::planInserts() {
    if (const auto extent = cells_.addedExtent()) blocks_.newCells(*extent);
    pending_.assign(cells_.rowCount(), nullptr);
    // kNone marks rows that have no original record to wait for.
    lastOriginal_.assign(cells_.rowCount(), SheetCells::kNone);
    std::vector<std::uint16_t> withoutCells;
    for (std::size_t r = 0; r < cells_.rowCount(); ++r) {
        if (!cells_.row(r).changed) continue;
        const Cell* first = cells_.firstAdded(r);
        if (first == nullptr) continue;
        pending_[r] = first;
        const std::span<const Cell> originals = cells_.originals(r);
        if (originals.empty()) {
            withoutCells.push_back(static_cast<std::uint16_t>(r));
            continue;
        }
        // After the row's last original record and whatever belongs to it.
        std::uint32_t last = 0;
        // src is the offset of the original record a cell came from, so the greatest one is the
        // row's last record.
        for (const Cell& c : originals) last = std::max(last, c.src);
        lastOriginal_[r] = last;
    }
    if (!withoutCells.empty()) placeRowsWithoutCells(withoutCells);
    // Pairs order by offset, then row, so run can walk them with one forward index.
    if (!std::is_sorted(inserts_.begin(), inserts_.end())) std::sort(inserts_.begin(), inserts_.end());
}

// Rows with no original cell: inside their ROW record's block, else before the
// first cell of a later row, else after the last cell.
void Writer::placeRowsWithoutCells(const std::vector<std::uint16_t>& rows) {
    struct Unit {
        std::size_t pos;
        std::uint16_t id;
        std::uint16_t row;
        std::size_t next;
    };
    std::vector<Unit> units;
    std::size_t afterDims = SIZE_MAX, window2 = SIZE_MAX, eofPos = 0;
    RecordCursor w(stream_, start_);
    while (w.next()) {
        const Record& rec = w.record();
        // Only the EOF at depth 1 is used as the last-resort place; records of nested substreams
        // are skipped below.
        if (rec.id == rid::Eof && w.depth() == 1) eofPos = rec.pos;
        if (!w.ownLevel()) continue;
        // A formula's tail records extend the FORMULA's unit, so nothing is placed between a
        // formula and its cached string.
        if (!units.empty() && isFormulaTail(rec.id) && units.back().id == rid::Formula) {
            units.back().next = rec.end();
            continue;
        }
        if (rec.id == rid::Dimensions) afterDims = rec.end();
        if (rec.id == rid::Window2 && window2 == SIZE_MAX) window2 = rec.pos;
        const bool cellish = isCellRecord(rec.id) || rec.id == rid::Row || rec.id == rid::DbCell;
        // Records other than cells, ROW and DBCELL get id 0 and act as barriers; the row field
        // means something only for cells and ROW.
        units.push_back({rec.pos, cellish ? rec.id : std::uint16_t{0}, w.data().u16(0), rec.end()});
    }
    std::vector<std::size_t> cellUnits;
    std::vector<std::uint16_t> prefixMax;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (!isCellRecord(units[i].id)) continue;
        cellUnits.push_back(i);
        // The running highest row seen stays non-decreasing even when cells are out of row order,
        // which lets upper_bound search it.
        prefixMax.push_back(prefixMax.empty() ? units[i].row : std::max(prefixMax.back(), units[i].row));
    }
    for (const std::uint16_t r : rows) {
        std::size_t at = SIZE_MAX;
        const std::uint32_t rowRec = cells_.row(r).record;
        if (rowRec != SheetCells::kNone) {
            auto it = std::find_if(units.begin(), units.end(), [&](const Unit& u) { return u.pos == rowRec; });
            bool seenCell = false;
            // The scan stops at a barrier, a DBCELL, a ROW after cells have begun (the next
            // block), or a cell of a later row.
            for (++it; it < units.end(); ++it) {
                if (it->id == 0 || it->id == rid::DbCell || (it->id == rid::Row && seenCell) ||
                    (isCellRecord(it->id) && it->row > r)) {
                    at = it->pos;
                    break;
                }
                seenCell = seenCell || isCellRecord(it->id);
            }
        } else if (!cellUnits.empty()) {
            // Cell rows 1, 3, 2, 5 give 1, 3, 3, 5: row 4 lands before row 5's cell, and row 6
            // lands after the last cell and its formula tail.
            const auto it = std::upper_bound(prefixMax.begin(), prefixMax.end(), r);
            at = it != prefixMax.end() ? units[cellUnits[static_cast<std::size_t>(it - prefixMax.begin())]].pos
                                       : units[cellUnits.back()].next;
        } else {
            // With no cells at all, the place is after the last ROW, else after DIMENSIONS, else
            // before the first WINDOW2.
            for (const Unit& u : units)
                if (u.id == rid::Row) at = u.next;
            if (at == SIZE_MAX) at = afterDims != SIZE_MAX ? afterDims : window2;
        }
        // If no place was found, the row's cells go just before the substream's EOF.
        inserts_.emplace_back(at == SIZE_MAX ? eofPos : at, r);
    }
}

void Writer::emit(const Cell& c) {
    flush();
    // flush has emptied the run, so out_.size() is where this record starts.
    blocks_.cell(c.row, out_.size());
    switch (c.state) {
        case State::Sst: {
            CellBytes cell(rid::LabelSst, 10, c.row, c.col, c.ixfe);
            setU32(cell.data(), c.aux);
            cell.appendTo(out_);
            break;
        }
        case State::Number: {
            CellBytes cell(rid::Number, 14, c.row, c.col, c.ixfe);
            bytes::setU64(cell.data(), BitCast<std::uint64_t>(cells_.number(c)));
            cell.appendTo(out_);
            break;
        }
        case State::Blank:
        case State::Original:
            // Blank and Original both become a BLANK record that carries only the format.
            CellBytes(rid::Blank, 6, c.row, c.col, c.ixfe).appendTo(out_);
            break;
    }
}

void Writer::flushBefore(std::uint16_t row, std::uint32_t limit) {
    if (row >= pending_.size()) return;
    const Cell*& c = pending_[row];
    // The loop stops at the first cell at or past limit, which pending_ keeps for a later call.
    while (c != nullptr && c->col < limit) {
        emit(*c);
        c = cells_.nextAdded(*c);
    }
}

void Writer::splitMulti(const Record& rec, std::uint16_t row, std::uint16_t col) {
    const bool rk = rec.id == rid::MulRk;
    const std::size_t width = multiCellWidth(rec.id);
    const std::size_t n = multiCellCount(rec);
    RecordData d(stream_, rec);
    auto unchanged = [&](std::size_t k) {
        const Cell* c = cells_.find(row, col + k);
        // A column counts as unchanged when the model has no cell there, the cell came from
        // another record, or it is still original.
        return !c || c->src != rec.pos || c->state == State::Original;
    };
    bool any = false;
    for (std::size_t k = 0; k < n && !any; ++k) any = !unchanged(k);
    if (!any) {
        keep(row, rec);
        return;
    }
    // MULBLANK over columns 3 to 7 with column 5 changed becomes MULBLANK 3-4, the new cell 5,
    // then MULBLANK 6-7.
    flush();
    std::size_t k = 0;
    while (k < n) {
        if (!unchanged(k)) {
            emit(*cells_.find(row, col + k));
            ++k;
            continue;
        }
        std::size_t e = k;
        while (e < n && unchanged(e)) ++e;
        flush();
        blocks_.cell(row, out_.size());
        const auto c0 = static_cast<std::uint16_t>(col + k);
        if (e - k == 1) {
            // Each element is width bytes from data offset 4: the format, then for MULRK a 4-byte
            // RK value, so a lone element becomes RK (10 bytes) or BLANK (6).
            CellBytes cell(rk ? rid::Rk : rid::Blank, rk ? 10 : 6, row, c0, d.u16(4 + k * width));
            if (rk) setU32(cell.data(), d.u32(4 + k * width + 2));
            cell.appendTo(out_);
        } else {
            // The data holds the row, first column and last column (6 bytes) plus the elements,
            // and the last column closes the record.
            putHeader(out_, rec.id, 6 + (e - k) * width);
            putU16(out_, row);
            putU16(out_, c0);
            const auto cells = d.bytes(4 + k * width, (e - k) * width);
            out_.insert(out_.end(), cells.begin(), cells.end());
            putU16(out_, static_cast<std::uint16_t>(col + e - 1));
        }
        k = e;
    }
}

void Writer::cellRecord(const Record& rec) {
    RecordData d(stream_, rec);
    const std::uint16_t row = d.u16(0);
    const std::uint16_t col = d.u16(2);
    const bool rowChanged = row < cells_.rowCount() && cells_.row(row).changed;
    if (!rowChanged) {
        keep(row, rec);
        return;
    }
    // The row is marked before its last record goes out; run releases it when the next unrelated
    // record arrives.
    if (lastOriginal_[row] == rec.pos) due_.push_back(row);
    // New cells left of this record's first column go out before it.
    flushBefore(row, col);
    // Rows that only gain cells keep every original record as it is.
    if (!cells_.row(row).originalsChanged) {
        keep(row, rec);
        return;
    }
    if (rec.id == rid::MulRk || rec.id == rid::MulBlank) {
        splitMulti(rec, row, col);
        return;
    }
    // Columns at or past kMaxColumn are not looked up, so their record is copied.
    const Cell* c = col < kMaxColumn ? cells_.find(row, col) : nullptr;
    if (c && c->src == rec.pos && c->state != State::Original) {
        emit(*c);
        dropString_ = rec.id == rid::Formula;
    } else {
        keep(row, rec);
    }
}

void Writer::run() {
    planInserts();
    std::size_t nextInsert = 0;
    RecordCursor w(stream_, start_);
    while (w.next()) {
        const Record& rec = w.record();
        // The new cells left in rows that end here go out first, in row order:
        // rows without cells at their place, rows whose last record (with what
        // belongs to it) has just been written.
        while (nextInsert < inserts_.size() && inserts_[nextInsert].first <= rec.pos)
            ready_.push_back(inserts_[nextInsert++].second);
        // Tail records stay with their formula, so rows made due wait for a record that is not a
        // tail.
        if (!due_.empty() && !isFormulaTail(rec.id)) {
            ready_.insert(ready_.end(), due_.begin(), due_.end());
            due_.clear();
        }
        if (!ready_.empty()) {
            // Rows released together go out in ascending row order.
            if (ready_.size() > 1) std::sort(ready_.begin(), ready_.end());
            // 0x10000 is above every 16-bit column, so each ready row's remaining new cells all go
            // out.
            for (const std::uint16_t r : ready_) flushBefore(r, 0x10000);
            ready_.clear();
        }
        // Records of nested substreams are copied without inspection.
        if (!w.ownLevel()) {
            copy(rec);
            continue;
        }
        if (isFormulaTail(rec.id)) {
            // A rewritten formula cell takes its cached string with it.
            if (!(dropString_ && (rec.id == rid::String || rec.id == rid::Continue))) copy(rec);
            continue;
        }
        dropString_ = false;
        const std::size_t at = here();
        switch (rec.id) {
            case rid::Index:
                // An INDEX shorter than its 16 fixed bytes is copied but never patched.
                if (rec.size >= 16) blocks_.index(at);
                copy(rec);
                break;
            case rid::DefColWidth:
                blocks_.defColWidth(at);
                copy(rec);
                break;
            case rid::Dimensions:
                copy(rec);
                // at was taken before copy, so it is where the record starts.
                blocks_.dimensions(at, rec.size);
                break;
            case rid::Row: {
                copy(rec);
                const std::uint16_t r = w.data().u16(0);
                // lo 256 and hi -1 mean no added cells, and rowRecord then leaves the span alone.
                int lo = 256, hi = -1;
                if (r < cells_.rowCount() && cells_.row(r).changed) {
                    for (const Cell* c = cells_.firstAdded(r); c != nullptr; c = cells_.nextAdded(*c)) {
                        lo = std::min<int>(lo, c->col);
                        hi = std::max<int>(hi, c->col);
                    }
                }
                blocks_.rowRecord(r, at, lo, hi);
                break;
            }
            case rid::DbCell:
                // Flushing first puts the block's ROW and cell records in out_, so the DBCELL's
                // own offset is out_.size().
                flush();
                blocks_.dbCell(out_, stream_.subspan(rec.pos, 4u + rec.size));
                break;
            default:
                if (isCellRecord(rec.id)) cellRecord(rec);
                else copy(rec);
                break;
        }
    }
    // The last run goes out before finish, which needs every offset in place.
    flush();
    blocks_.finish(out_);
}

}  // namespace

void writeSheet(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> stream, std::size_t sheetStart,
                const SheetCells& cells) {
    Writer(out, stream, sheetStart, cells).run();
}

}  // namespace zembrix::xls
