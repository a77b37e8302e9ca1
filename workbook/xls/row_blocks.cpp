/*
 * Keeps a rewritten worksheet's row-block records in step with their new offsets by patching the
 * output bytes in place. rowRecord and cell collect state for the current block, and dbCell uses
 * it and then resets it. widenPendingSpans edits ROW records once their bytes are in the output.
 * finish, called last, widens DIMENSIONS and the INDEX row range and writes the DBCELL offsets
 * into INDEX.
 */
#include "workbook/xls/row_blocks.h"

#include "workbook/xls/records.h"

namespace zembrix::xls {

using namespace biff;

void RowBlocks::fixDimensions(std::vector<std::uint8_t>& out) const {
    if (dimensionsAt_ == SIZE_MAX || !added_) return;
    std::uint8_t* p = out.data() + dimensionsAt_ + 4;
    std::uint32_t r0 = getU32(p), r1 = getU32(p + 4);
    std::uint16_t c0 = getU16(p + 8), c1 = getU16(p + 10);
    if (r0 >= r1 || c0 >= c1) r0 = r1 = c0 = c1 = 0;  // an empty range in either direction is empty
    // Ranges are end-exclusive, so one is added to the last row and column: rows [2, 10) with
    // cells added in row 12 become [2, 13).
    widen(r0, r1, std::uint32_t{added_->firstRow}, std::uint32_t{added_->lastRow} + 1u);
    widen(c0, c1, added_->firstCol, static_cast<std::uint16_t>(added_->lastCol + 1));
    setU32(p, r0);
    setU32(p + 4, r1);
    setU16(p + 8, c0);
    setU16(p + 10, c1);
}

void RowBlocks::rowRecord(std::uint16_t row, std::size_t at, int newColLo, int newColHi) {
    blockRows_.push_back(row);
    blockRowAt_.push_back(static_cast<std::uint32_t>(at));
    if (newColHi >= 0)
        spans_.push_back({at, static_cast<std::uint16_t>(newColLo), static_cast<std::uint16_t>(newColHi + 1)});
}

void RowBlocks::dbCell(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> original) {
    const std::size_t at = out.size();
    dbCells_.push_back(at);
    if (blockRows_.empty()) {
        out.insert(out.end(), original.begin(), original.end());
        return;
    }
    putHeader(out, rid::DbCell, 4 + 2 * blockRows_.size());
    putU32(out, static_cast<std::uint32_t>(at - blockRowAt_.front()));
    // Each row's first cell, from the block's first ROW's end, then from the previous row's first cell.
    std::size_t ref = blockRowAt_.front() + 20;
    // With the first ROW at 1000, ref starts at 1020 because a ROW record is 20 bytes; first cells
    // at 1100 and 1150 then give entries 80 and 50. A row with no cell recorded, or one before
    // ref, gets 0 and leaves ref where it is.
    for (const std::uint16_t r : blockRows_) {
        std::size_t entry = 0;
        if (firstCell_[r] != 0 && firstCell_[r] >= ref) {
            entry = firstCell_[r] - ref;
            ref = firstCell_[r];
        }
        putU16(out, static_cast<std::uint16_t>(std::min<std::size_t>(entry, 0xFFFF)));
    }
    // Zero means no cell recorded, so a row met again in a later block starts afresh.
    for (const std::uint16_t r : blockRows_) firstCell_[r] = 0;
    blockRows_.clear();
    blockRowAt_.clear();
}

void RowBlocks::widenPendingSpans(std::vector<std::uint8_t>& out) {
    for (const Span& span : spans_) {
        std::uint8_t* p = out.data() + span.at + 4;
        std::uint16_t c0 = getU16(p + 2), c1 = getU16(p + 4);
        widen(c0, c1, span.lo, span.hi);
        setU16(p + 2, c0);
        setU16(p + 4, c1);
    }
    spans_.clear();
}

void RowBlocks::finish(std::vector<std::uint8_t>& out) const {
    fixDimensions(out);
    if (indexAt_ == SIZE_MAX) return;
    std::uint8_t* p = out.data() + indexAt_ + 4;
    if (added_) {
        std::uint32_t r0 = getU32(p + 4), r1 = getU32(p + 8);
        widen(r0, r1, std::uint32_t{added_->firstRow}, std::uint32_t{added_->lastRow} + 1u);
        setU32(p + 4, r0);
        setU32(p + 8, r1);
    }
    if (defColWidthAt_ != SIZE_MAX) setU32(p + 12, static_cast<std::uint32_t>(defColWidthAt_));
    // The count comes from INDEX's own size: 16 fixed bytes, then 4 per DBCELL offset.
    const std::size_t entries = (getU16(out.data() + indexAt_ + 2) - 16u) / 4;
    for (std::size_t k = 0; k < entries && k < dbCells_.size(); ++k)
        setU32(p + 16 + 4 * k, static_cast<std::uint32_t>(dbCells_[k]));
}

}  // namespace zembrix::xls
