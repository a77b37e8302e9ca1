/*
 * Reads a BIFF8 Workbook stream and writes it back with edited cells. parseGlobals runs first: it
 * collects every BOUNDSHEET8, the SST and its CONTINUE records, and globalsEnd_, all of which
 * parseSheets needs. parseSheets then reads the first worksheet's cells into cells_. Later
 * worksheets are walked only for their bounds and are read into others_ when sheetCells first asks
 * for them. Edits go through SheetCells and set modified_. serialize copies unchanged byte ranges,
 * rewrites the changed sheets, and then patches BOUNDSHEET and INDEX offsets through an OffsetMap.
 */
#include "workbook/xls/book.h"

#include <algorithm>

#include "messages/message.h"
#include "workbook/error.h"
#include "workbook/huge_pages.h"
#include "workbook/unicode.h"
#include "workbook/xls/errors.h"
#include "workbook/xls/offset_map.h"
#include "workbook/xls/records.h"
#include "workbook/xls/sheet_writer.h"

namespace zembrix::xls {

using namespace biff;
using Cell = SheetCells::Cell;

namespace {

// The smallest size of each cell record, 0 for records that are not cells.
std::size_t minCellSize(std::uint16_t id) {
    switch (id) {
        case rid::Blank:
            return 6;
        case rid::Number:
            return 14;
        case rid::Rk:
        case rid::LabelSst:
            return 10;
        case rid::BoolErr:
            return 8;
        case rid::Formula:
            return 20;
        case rid::Label:
        case rid::RString:
            return 9;
        case rid::MulRk:
        case rid::MulBlank:
            return 6;
        default:
            // Zero tells countCells and walkSheet that the record holds no cell.
            return 0;
    }
}

// The cells a sheet's records hold, counted in a quick walk of their own so that
// the table of cells is sized once: an estimate from the stream's size would leave
// a stretch of it unused in the middle of the memory the rest is carved from.
std::size_t countCells(std::span<const std::uint8_t> stream, std::size_t bof) {
    std::size_t n = 0;
    RecordCursor w(stream, bof);
    while (w.next()) {
        // Records the cursor does not report at the sheet's own level are skipped here as in
        // walkSheet, so the two walks see the same records.
        if (!w.ownLevel()) continue;
        const Record& rec = w.record();
        if (rec.id == rid::MulRk || rec.id == rid::MulBlank) {
            // Multi-cell records add one per column they hold; columns at kMaxColumn or beyond are
            // still counted here, so the count can exceed what walkSheet adds.
            n += multiCellCount(rec);
        } else if (minCellSize(rec.id) != 0) {
            ++n;
        }
    }
    return n;
}

// Formulas that point at the anchor of a shared, array or table formula.
struct Member {
    std::uint16_t row, col, anchorRow, anchorCol;
};

}  // namespace

Book Book::parse(std::vector<std::uint8_t> stream) {
    Book book;
    book.owned_ = std::move(stream);
    book.stream_ = book.owned_;  // a moved vector keeps its buffer, so the view survives moves of the book
    book.parse();
    return book;
}

Book Book::parseBorrowed(std::span<const std::uint8_t> stream) {
    Book book;
    // owned_ stays empty: stream_ points at the caller's bytes.
    book.stream_ = stream;
    book.parse();
    return book;
}

void Book::parse() {
    // Stream positions are later stored in 32-bit fields such as Cell::src and aux, so a larger
    // stream is refused before any walk.
    if (stream_.size() > 0x7FFFFFF0u) throw WorkbookError(ErrorKind::TooLarge, MessageId::XlsStreamTooLarge);
    parseGlobals();
    parseSheets();
}

void Book::parseGlobals() {
    RecordCursor w(stream_, 0);
    // An empty stream or an unreadable first record ends the parse here.
    if (!w.next()) walkFailed(w);
    RecordData bof = w.data();
    const std::uint16_t bofId = w.record().id;
    // These ids, or a BOF whose first version field is not 0x0600, are reported as OldFormat
    // rather than as corrupt.
    if (bofId == 0x0009 || bofId == 0x0209 || bofId == 0x0409 ||
        (bofId == rid::Bof && (bof.size() < 4 || bof.u16(0) != 0x0600))) {
        throw WorkbookError(ErrorKind::OldFormat, Message(MessageId::XlsOldFormat, {MessageId::SaveAsXls}));
    }
    // Any other first record is not a globals BOF.
    if (bofId != rid::Bof) corrupt(0, bofId, MessageId::XlsNotBof);

    std::vector<std::size_t> sst;
    bool inSst = false;
    while (w.next()) {
        const Record& rec = w.record();
        // Only CONTINUE records directly after the SST belong to it; any other record ends the
        // run.
        if (inSst && rec.id != rid::Continue) inSst = false;
        switch (rec.id) {
            case rid::FilePass:
                throw WorkbookError(ErrorKind::Encrypted, MessageId::XlsEncrypted);
            case rid::Bof:
                // A second BOF inside the globals is refused as corrupt.
                corrupt(rec.pos, rec.id, MessageId::XlsBofInGlobals);
            case rid::BoundSheet: {
                if (rec.size < 8) corrupt(rec.pos, rec.id, MessageId::XlsBoundSheetShort);
                RecordData d = w.data();
                Sheet s;
                s.boundSheetPos = rec.pos;
                // The substream's stream offset is at +0 and the sheet type byte at +5;
                // parseSheets checks the offset before it is used.
                s.bof = d.u32(0);
                s.type = d.u8(5);
                sheets_.push_back(s);
                break;
            }
            case rid::Sst:
                // Only the first SST is kept; a later one is ignored.
                if (sst.empty()) {
                    inSst = true;
                    sst.push_back(rec.pos);
                }
                break;
            case rid::Continue:
                if (inSst) sst.push_back(rec.pos);
                break;
            case rid::ExtSst:
                strings_.noteExtSst(rec.pos);
                break;
            default:
                break;
        }
    }
    // The walk must end on a closing record; globalsEnd_ is the end of that record, and every
    // sheet must start at or after it.
    if (!w.closed()) walkFailed(w);
    globalsEnd_ = w.record().end();
    // The string table gets the SST position followed by each of its CONTINUE positions, in stream
    // order.
    if (!sst.empty()) strings_.parse(stream_, std::move(sst));
}

bool Book::walkSheet(Sheet& sheet, SheetCells* cells, bool first) {
    bool dialog = false;
    std::size_t labelSsts = 0;
    std::uint64_t indexEnd = 0;
    std::vector<std::size_t> indexes;
    std::vector<Member> members;
    bool inFormula = false;  // the records after a FORMULA belong to it
    RecordCursor w(stream_, sheet.bof);
    while (w.next()) {
        if (!w.ownLevel()) continue;
        const Record& rec = w.record();
        RecordData d = w.data();
        // STRING, SHRFMLA, ARRAY and TABLE records after a FORMULA attach to the cell just added
        // by cells->last(); without cells they are simply passed over.
        if (inFormula && isFormulaTail(rec.id)) {
            if (cells == nullptr) continue;
            Cell& f = cells->last();
            // Only the first STRING is kept: aux holds its position, and text() reads the
            // formula's string result from there.
            if (rec.id == rid::String && f.aux == SheetCells::kNone) f.aux = static_cast<std::uint32_t>(rec.pos);
            // Anchors are refused by setText, so a shared, array or table formula is never
            // rewritten.
            if (rec.id == rid::ShrFmla) f.flags |= SheetCells::kAnchor;
            if (rec.id == rid::Array || rec.id == rid::Table) f.flags |= SheetCells::kAnchor | SheetCells::kArrayAnchor;
            continue;
        }
        inFormula = false;
        switch (rec.id) {
            case rid::Index:
                // INDEX records of at least 16 bytes are kept so that serialize can patch the
                // offsets they hold.
                if (rec.size >= 16) indexes.push_back(rec.pos);
                continue;
            case rid::WsBool:
                // Bit 0x10 of WSBOOL marks a dialog sheet, which is left out of the worksheets.
                if (d.u8(0) & 0x10) dialog = true;
                continue;
            case rid::Row:
                if (cells == nullptr) continue;
                if (rec.size < 16) corrupt(rec.pos, rec.id, MessageId::XlsRowShort);
                // If bit 0x80 of byte 12 is set, the low 12 bits of the u16 at +14 become the
                // row's XF for new cells; 0xFFFF means the row gives none.
                cells->noteRowRecord(
                    d.u16(0), static_cast<std::uint32_t>(rec.pos),
                    (d.u8(12) & 0x80) ? static_cast<std::uint16_t>(d.u16(14) & 0x0FFF) : std::uint16_t{0xFFFF});
                continue;
            case rid::ColInfo:
                if (cells != nullptr && rec.size >= 8) cells->noteColumnXf(d.u16(0), d.u16(2), d.u16(6));
                continue;
            case rid::LabelSst:
                ++labelSsts;
                // indexEnd is one past the highest SST index seen; for example, LABELSST records
                // with indexes 3 and 41 give 42.
                if (rec.size >= 10) indexEnd = std::max<std::uint64_t>(indexEnd, d.u32(6) + 1ull);
                // LABELSST falls through to the cell handling below.
                break;
            default:
                break;
        }
        const std::size_t minSize = minCellSize(rec.id);
        // A walk without cells only gathers bounds, INDEX positions and LABELSST counts.
        if (minSize == 0 || cells == nullptr) continue;
        if (rec.size < minSize) corrupt(rec.pos, rec.id, MessageId::XlsCellShort);
        Cell cell;
        cell.row = d.u16(0);
        cell.src = static_cast<std::uint32_t>(rec.pos);
        const std::uint16_t col = d.u16(2);
        if (rec.id == rid::MulRk || rec.id == rid::MulBlank) {
            const std::size_t width = multiCellWidth(rec.id);
            const std::size_t n = multiCellCount(rec);
            if (rec.id == rid::MulBlank) cell.flags = SheetCells::kBlankRecord;
            // Entries sit at 4 + k * width. For example, first column 3 with n = 3 adds columns 3,
            // 4 and 5, and any column at or beyond kMaxColumn is dropped.
            for (std::size_t k = 0; k < n && col + k < kMaxColumn; ++k) {
                cell.col = static_cast<std::uint16_t>(col + k);
                cell.ixfe = d.u16(4 + k * width);
                cells->add(cell);
            }
            continue;
        }
        // A single cell beyond the grid is skipped instead of refused.
        if (col >= kMaxColumn) continue;
        cell.col = col;
        cell.ixfe = d.u16(4);
        if (rec.id == rid::LabelSst) {
            cell.flags = SheetCells::kLabelSst;
            // aux holds the SST index; view() and text() read the string through it.
            cell.aux = d.u32(6);
        }
        if (rec.id == rid::Blank) cell.flags = SheetCells::kBlankRecord;
        if (rec.id == rid::Formula) {
            inFormula = true;
            // A lone PtgExp/PtgTbl points at the anchor of the shared, array or table formula
            // the cell belongs to; remember the anchor until all cells are known.
            if (rec.size >= 27 && d.u16(20) == 5 && (d.u8(22) == 0x01 || d.u8(22) == 0x02)) {
                // The anchor's row is at +23 and its column at +25. A cell whose token points at
                // itself is the anchor and is not a member; for example, cell (5,2) pointing at
                // (4,2) is recorded as a member.
                const std::uint16_t ar = d.u16(23), ac = d.u16(25);
                if ((ar != cell.row || ac != col) && ac < kMaxColumn) {
                    cell.flags |= SheetCells::kArrayMember;
                    members.push_back({cell.row, col, ar, ac});
                }
            }
        }
        cells->add(cell);
    }
    // The string table's counts rely on every sheet's LABELSST records.
    if (first) strings_.noteLabelSsts(w.closed() ? labelSsts : 0, w.closed(), indexEnd);
    if (!w.closed()) {
        // A failed walk throws only when cells were asked for on a non-dialog sheet; otherwise the
        // sheet stays unwalked and its end unknown.
        if (cells != nullptr && !dialog) walkFailed(w);
        return dialog;
    }
    // walked and end are set only after a closed walk; requireApart and serialize rely on them.
    sheet.walked = true;
    sheet.end = w.record().end();
    sheet.indexes = std::move(indexes);
    if (cells != nullptr && !dialog) {
        // finish() sorts the cells and drops repeats, so find() works from here on and the member
        // checks below see the surviving record.
        cells->finish();
        // Members only block a write when their anchor is an array or table formula;
        // in record order, so a repeated cell's later record decides.
        for (const Member& m : members) {
            Cell* c = cells->find(m.row, m.col);
            // The surviving record for this cell may not be a member any more.
            if (!c || !(c->flags & SheetCells::kArrayMember)) continue;
            const Cell* anchor = cells->find(m.anchorRow, m.anchorCol);
            // An anchor that is missing, or that is only a shared formula, clears the flag so the
            // cell can be written.
            if (!anchor || !(anchor->flags & SheetCells::kArrayAnchor))
                c->flags &= static_cast<std::uint8_t>(~SheetCells::kArrayMember);
        }
    }
    return dialog;
}

void Book::parseSheets() {
    bool found = false;
    for (std::size_t i = 0; i < sheets_.size(); ++i) {
        Sheet& s = sheets_[i];
        // A sound sheet starts at or after the globals' end, inside the stream, with at least 4
        // bytes there, and with a BOF id at that offset.
        s.sound = s.bof >= globalsEnd_ && s.bof < stream_.size() && stream_.size() - s.bof >= 4 &&
                  getU16(stream_.data() + s.bof) == rid::Bof;
        // The candidate is the first type-0 sheet not yet taken as the first worksheet; an unsound
        // candidate fails the whole parse.
        const bool candidate = !found && s.type == 0;
        if (candidate && !s.sound)
            corrupt(s.boundSheetPos, rid::BoundSheet, Message(MessageId::XlsBadSheetStart, {hexText(s.bof, 4)}));
        if (!s.sound) {
            // The string table is told this sheet's LABELSST records could not be counted.
            strings_.noteLabelSsts(0, false, 0);
            // A later worksheet that cannot be read is refused only when it is asked for.
            if (s.type == 0) worksheets_.push_back(i);
            continue;
        }
        if (!candidate) {
            // Other sheets are walked without cells to learn their end, INDEX records and dialog
            // flag, and to report LABELSST counts.
            s.dialog = walkSheet(s, nullptr);
            if (found && s.type == 0 && !s.dialog) worksheets_.push_back(i);
            continue;
        }
        // The reserve is capped at (1 << 26) / 12 cells whatever the count says.
        cells_.reserve(std::min<std::size_t>(countCells(stream_, s.bof), (1u << 26) / 12));
        if (walkSheet(s, &cells_)) {
            s.dialog = true;
            // cells_ is reset so the next type-0 sheet can become the candidate.
            cells_ = SheetCells();  // a dialog sheet: the next worksheet is the first
            continue;
        }
        found = true;
        worksheets_.push_back(i);
        sheetStart_ = s.bof;
        sheetEnd_ = s.end;
        strings_.expectAdditions(cells_.rowCount());
        sheetName_ = boundSheetName(s);
    }
    if (!found) throw WorkbookError(ErrorKind::NoWorksheet, MessageId::XlsNoWorksheet);
    // One slot per worksheet; slot 0 stays empty because cells_ serves the first.
    others_.resize(worksheets_.size());
    // A sheet said to begin inside the first sheet, or one the first sheet begins
    // inside, cannot be kept apart from it once the first sheet is rewritten.
    requireApart(sheets_[worksheets_.front()]);
}

void Book::requireApart(const Sheet& sheet) const {
    for (const Sheet& s : sheets_) {
        // For example, a sheet spanning 0x1000 to 0x3000 with another BOUNDSHEET pointing at
        // 0x2000 is refused as inside; around needs a walked sheet, because only then is its end
        // known.
        const bool inside = s.bof > sheet.bof && s.bof < sheet.end;
        const bool around = s.walked && s.bof < sheet.bof && sheet.bof < s.end;
        if (inside || around)
            corrupt(s.boundSheetPos, rid::BoundSheet, Message(MessageId::XlsBadSheetStart, {hexText(s.bof, 4)}));
    }
}

// The name: ShortXLUnicodeString at +6 of BOUNDSHEET8.
std::string Book::boundSheetName(const Sheet& sheet) const {
    std::string out;
    RecordData bs = recordAt(stream_, sheet.boundSheetPos);
    // The character count is at +6 and the flag byte at +7; bit 0 set means two bytes per
    // character.
    const std::size_t cch = bs.u8(6);
    const bool high = (bs.u8(7) & 0x01) != 0;
    const std::size_t avail = bs.size() >= 8 ? bs.size() - 8 : 0;
    // The count is clipped to the bytes present: cch 10 with high bytes and a 20-byte record gives
    // avail 12 and n 6.
    const std::size_t n = std::min(cch, high ? avail / 2 : avail);
    const std::span<const std::uint8_t> name = bs.bytes(8, high ? 2 * n : n);
    if (high) {
        unicode::appendUtf16LeAsUtf8(out, name.data(), n);
    } else {
        // Each single byte is taken as the code point of the same value.
        for (const std::uint8_t c : name) unicode::appendUtf8(out, c);
    }
    return out;
}

std::string Book::sheetName(std::size_t index) const {
    // at() throws std::out_of_range for an index past the worksheets.
    return index == 0 ? sheetName_ : boundSheetName(sheets_[worksheets_.at(index)]);
}

SheetCells& Book::sheetCells(std::size_t index) {
    if (index == 0) return cells_;
    // A failed load leaves the slot empty, so the next call tries again.
    std::unique_ptr<SheetCells>& cells = others_.at(index);
    if (!cells) {
        try {
            cells = loadSheet(sheets_[worksheets_[index]]);
        } catch (const WorkbookError& e) {
            // The error keeps its kind but now names the sheet.
            throw WorkbookError(e.kind(), Message(MessageId::SheetUnreadable, {sheetName(index), e.message()}));
        }
    }
    return *cells;
}

std::unique_ptr<SheetCells> Book::loadSheet(const Sheet& sheet) {
    // Unsound sheets are kept in worksheets_ but refused here, only when asked for.
    if (!sheet.sound)
        corrupt(sheet.boundSheetPos, rid::BoundSheet, Message(MessageId::XlsBadSheetStart, {hexText(sheet.bof, 4)}));
    // Two worksheets over one substream could not both be rewritten.
    for (std::size_t k = 0; k < worksheets_.size(); ++k) {
        const Sheet& other = sheets_[worksheets_[k]];
        // The first worksheet is always loaded, and any other counts once its slot is filled.
        if (&other != &sheet && other.bof == sheet.bof && (k == 0 || others_[k]))
            corrupt(sheet.boundSheetPos, rid::BoundSheet,
                    Message(MessageId::XlsBadSheetStart, {hexText(sheet.bof, 4)}));
    }
    auto cells = std::make_unique<SheetCells>();
    cells->reserve(std::min<std::size_t>(countCells(stream_, sheet.bof), (1u << 26) / 12));
    // A copy is walked because sheet is const; it supplies the end that requireApart needs, while
    // sheets_ keeps its entry unchanged. first is false, so LABELSST counts are not reported
    // twice.
    Sheet walked = sheet;
    walkSheet(walked, cells.get(), false);
    requireApart(walked);
    return cells;
}

// ---- cells

std::string Book::cellText(const SheetCells& cells, int row, int column) const {
    // Rows and columns are 1-based here and 0-based in SheetCells; zero or negative coordinates
    // read as no cell.
    if (row < 1 || column < 1) return {};
    const Cell* c = cells.find(static_cast<std::size_t>(row - 1), static_cast<std::size_t>(column - 1));
    return c ? cells.text(*c, stream_, strings_) : std::string();
}

std::string_view Book::cellView(const SheetCells& cells, int row, int column, std::string& buffer) const {
    if (row < 1 || column < 1) return {};
    const Cell* c = cells.find(static_cast<std::size_t>(row - 1), static_cast<std::size_t>(column - 1));
    return c ? cells.view(*c, stream_, strings_, buffer) : std::string_view();
}

CellKind Book::cellKind(const SheetCells& cells, int row, int column) const {
    if (row < 1 || column < 1) return CellKind::Empty;
    const Cell* c = cells.find(static_cast<std::size_t>(row - 1), static_cast<std::size_t>(column - 1));
    return c ? cells.kind(*c, stream_) : CellKind::Empty;
}

void Book::setCellText(SheetCells& cells, int row, int column, std::string_view text) {
    cells.setText(row, column, text, strings_);
    // Set only after setText returns, so a refused write leaves modified_ as it was.
    modified_ = true;
}

void Book::clearCells(SheetCells& cells, int first, int last, std::span<const int> columns) {
    bool started = false;
    try {
        cells.clear(first, last, columns, strings_, started);
    } catch (...) {
        // A clear that fails part way still counts as a change if any row was reached.
        modified_ = modified_ || started;
        throw;
    }
    modified_ = modified_ || started;
}

// ---- serialising

void Book::writeGlobals(std::vector<std::uint8_t>& out, std::vector<std::size_t>& boundSheetOut) const {
    SharedStrings::Places places;
    RecordCursor w(stream_, 0);
    while (w.next()) {
        const Record& rec = w.record();
        // strings_.write handles the string table's records itself; when it does, the original
        // bytes are not copied.
        if (strings_.write(out, rec, stream_, places)) continue;
        // The output position of each BOUNDSHEET8 is kept so its sheet offset can be remapped
        // after all pieces are placed.
        if (rec.id == rid::BoundSheet) boundSheetOut.push_back(out.size());
        out.insert(out.end(), stream_.begin() + static_cast<std::ptrdiff_t>(rec.pos),
                   stream_.begin() + static_cast<std::ptrdiff_t>(rec.end()));
    }
}

std::vector<std::uint8_t> Book::serialize() const {
    // Unchanged books come back as a byte-for-byte copy of the input.
    if (!modified_) return {stream_.begin(), stream_.end()};
    // The worksheets that writes changed, in stream order.
    struct Rewrite {
        std::size_t start, end;
        const SheetCells* cells;
    };
    std::vector<Rewrite> rewrites;
    std::size_t added = 0;
    // Only changed sheets are rewritten; a loaded but unchanged sheet is copied like any other
    // bytes.
    if (cells_.changed()) rewrites.push_back({sheetStart_, sheetEnd_, &cells_});
    for (std::size_t k = 1; k < others_.size(); ++k) {
        if (!others_[k] || !others_[k]->changed()) continue;
        const Sheet& s = sheets_[worksheets_[k]];
        rewrites.push_back({s.bof, s.end, others_[k].get()});
    }
    for (const Rewrite& r : rewrites) added += r.cells->addedCount();
    // The pieces below are laid out by walking the stream forward, so the rewrites must be in
    // stream order.
    std::sort(rewrites.begin(), rewrites.end(), [](const Rewrite& a, const Rewrite& b) { return a.start < b.start; });

    std::vector<std::uint8_t> out;
    // New cells take at most 14 bytes each.
    out.reserve(stream_.size() + 14 * added + strings_.growth() + 64 * 1024);
    OfferHugePages(out.data(), out.capacity());
    std::vector<std::size_t> boundSheetOut;
    writeGlobals(out, boundSheetOut);

    const auto piece = [&](std::size_t from, std::size_t to) {
        out.insert(out.end(), stream_.begin() + static_cast<std::ptrdiff_t>(from),
                   stream_.begin() + static_cast<std::ptrdiff_t>(to));
    };
    OffsetMap map;
    map.moved(0, globalsEnd_, 0);
    std::size_t from = globalsEnd_;
    for (const Rewrite& r : rewrites) {
        // The bytes between the previous rewrite and this one are copied as they are, and their
        // offsets shift by a fixed amount.
        map.moved(from, r.start, out.size());
        piece(from, r.start);
        map.rewritten(r.start, r.end, out.size());
        writeSheet(out, stream_, r.start, *r.cells);
        from = r.end;
    }
    // Everything after the last rewrite, up to the end of the stream, is copied and shifted by one
    // amount.
    map.moved(from, SIZE_MAX, out.size());
    piece(from, stream_.size());

    // Sheet and INDEX offsets are 32-bit, so a larger result cannot be addressed.
    if (out.size() > 0xFFFFFFFFu) throw WorkbookError(ErrorKind::TooLarge, MessageId::XlsSavedTooLarge);
    for (std::size_t i = 0; i < sheets_.size() && i < boundSheetOut.size(); ++i) {
        // The sheet offset is the u32 just after the 4-byte record header.
        std::uint8_t* p = out.data() + boundSheetOut[i] + 4;
        setU32(p, static_cast<std::uint32_t>(map.map(getU32(p))));
    }
    const auto rewritten = [&](std::size_t bof) {
        return std::any_of(rewrites.begin(), rewrites.end(), [&](const Rewrite& r) { return r.start == bof; });
    };
    for (const Sheet& s : sheets_) {
        // Unwalked sheets have no known INDEX records, and rewritten ones came out of writeSheet.
        if (!s.walked || rewritten(s.bof)) continue;
        for (const std::size_t idx : s.indexes) {
            const std::size_t at = map.map(idx);
            // The record size comes from the header of the copied record. The u32 at +12 and each
            // u32 from +16 onward are stream offsets; zero offsets are left as they are.
            const std::size_t size = getU16(out.data() + at + 2);
            std::uint8_t* p = out.data() + at + 4;
            if (getU32(p + 12) != 0) setU32(p + 12, static_cast<std::uint32_t>(map.map(getU32(p + 12))));
            for (std::size_t k = 16; k + 4 <= size; k += 4)
                if (getU32(p + k) != 0) setU32(p + k, static_cast<std::uint32_t>(map.map(getU32(p + k))));
        }
    }
    return out;
}

}  // namespace zembrix::xls
