/*
 * Turns a sheet's pending cell writes into byte edits on the sheet part's XML, and streams the
 * part out through a Splicer with those edits applied. replacedFormulas, planShared and SheetEdits
 * each call placeWrites first, after which rows_, placed_ and written_ describe the existing rows,
 * their cells' byte ranges, and the new value for each row and written column. planShared decides
 * which shared-string index each written text gets and how the part's reference count moves.
 * SheetEdits then produces edits a batch at a time, strictly in position order: the dimension
 * first, then each row's cells, then rows past the last existing one.
 */
#include "workbook/xlsx/sheet.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "sheet/column_name.h"
#include "workbook/container/xml.h"

namespace zembrix::xlsx {

// Lists the (row, column) of every existing cell flagged as a formula that now gets a nonzero
// written value, so its formula gives way to the new value; rows come in rows_ order and cells in
// placed_ order.
std::vector<std::pair<int, int>> Sheet::replacedFormulas() const {
    std::vector<std::pair<int, int>> out;
    placeWrites();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        for (std::uint32_t k = r.firstPlaced; k < rowEnd(i, true); ++k) {
            const Placed& p = placed_[k];
            if ((p.flags & kFormula) && written(r.number, p.column) != 0) {
                out.emplace_back(static_cast<int>(r.number), p.column);
            }
        }
    }
    return out;
}

// A written value's hash is the value itself, spread: equal hashes are equal values.
void Sheet::SharedPlan::put(std::uint32_t written, std::uint32_t index) {
    if (index_.empty()) index_.reset(0);
    // Because of that, the comparator accepts any slot found; a value already planned keeps its
    // first index, and a later put for it does nothing.
    InternTable::Slot& s = index_.find(HashKey(written), [](std::uint32_t) { return true; });
    if (s.id == InternTable::kNone) index_.fill(s, index);
}

// Gives kNone for a written value that was never put.
std::uint32_t Sheet::SharedPlan::indexOf(std::uint32_t written) const {
    return index_.lookUp(HashKey(written), [](std::uint32_t) { return true; });
}

// Each written text gets the index it already has in strings, else the one earlier returns, else a
// new one numbered from base in order of first appearance. For example, with base 100 and new
// texts x, y, x, x gets 100 and y gets 101, and appended holds x then y.
Sheet::SharedPlan Sheet::planShared(const TextTable& strings, std::uint32_t base, const PlannedIndex& earlier) const {
    SharedPlan plan;
    placeWrites();
    // Cells that referred to a shared string and are now written over.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& r = rows_[i];
        // Stopping here relies on rows_ being in row order: no later row has writes.
        if (r.number >= writtenRows()) break;
        for (std::uint32_t k = r.firstPlaced; k < rowEnd(i, true); ++k) {
            const Placed& p = placed_[k];
            // Each overwritten shared-string cell drops one reference, even when the same text is
            // written again; the loop below counts that text back in.
            if (p.kind == kShared && written(r.number, p.column) != 0) --plan.referenceDelta;
        }
    }
    std::string buf;
    for (const std::uint32_t w : written_) {  // row by row, columns ascending
        // 0 is no write, kBlank clears a cell and kNumberBit marks a number; only texts remain,
        // and each one counts as a reference even when repeated.
        if (w == 0 || w == kBlank || (w & kNumberBit)) continue;
        ++plan.referenceDelta;
        // A text seen earlier already has its index; only its reference is counted.
        if (plan.indexOf(w) != InternTable::kNone) continue;
        const std::string_view text = writtenText(w, buf);
        if (const auto existing = strings.find(text)) {
            plan.put(w, *existing);
        } else if (const auto planned = earlier ? earlier(text) : std::nullopt) {
            plan.put(w, *planned);
        } else {
            plan.put(w, base + static_cast<std::uint32_t>(plan.appended.size()));
            plan.appended.push_back(w);
        }
    }
    return plan;
}

std::optional<std::uint32_t> Sheet::plannedIndex(const SharedPlan& plan, std::string_view text) const {
    // The written value this sheet would hold for the text, found without adding it.
    std::uint32_t w = 0;
    // Texts that digitsSlot accepts are written as number values; other texts live in texts_, and
    // their written value is the text id plus 2.
    if (const auto digits = digitsSlot(text)) {
        w = *digits;
    } else if (const auto id = texts_.find(text)) {
        w = *id + 2;
    } else {
        return std::nullopt;
    }
    const std::uint32_t index = plan.indexOf(w);
    return index == InternTable::kNone ? std::nullopt : std::optional<std::uint32_t>(index);
}

// The edits of a save, made a few rows at a time as the splicer asks for them.
class SheetEdits {
public:
    // styles_ lines up index by index with writtenColumns_. The dimension edit is made here, ahead
    // of all others, because the Splicer takes edits in position order and the dimension element
    // comes before the sheet data.
    SheetEdits(const Sheet& sheet, const Sheet::SharedPlan* plan) : s_(sheet), plan_(plan) {
        s_.placeWrites();
        for (const int c : s_.writtenColumns_) styles_.push_back(s_.columnStyle(c));
        dimensionEdit();
    }

    // The pointer stays valid only until the following call, since a refill clears batch_; the
    // Splicer reads each edit in full before asking for the next. Returns nullptr once fill has
    // nothing left.
    const Edit* next() {
        while (at_ == batch_.size()) {
            // The texts' room serves the next batch: one allocation per edit is what this loop would cost.
            for (Edit& e : batch_) spare_.push_back(std::move(e.text));
            batch_.clear();
            at_ = 0;
            if (!fill()) return nullptr;
        }
        return &batch_[at_++];
    }

private:
    // The written value of the k-th written column.
    std::uint32_t slot(std::size_t row, std::size_t k) const {
        // written_ is row-major, with one slot per written column; rows at or past writtenRows
        // hold no writes and read as 0.
        return row < s_.writtenRows() ? s_.written_[row * s_.writtenColumns_.size() + k] : 0;
    }

    void dimensionEdit() {
        // With no dimension value span recorded, the dimension is left alone.
        if (s_.dimensionLength_ == 0) return;
        Sheet::Range r = s_.dimension_;
        bool grown = false;
        // Row 0 is never looked at. Only non-blank values widen the range, and clearing a cell
        // never shrinks it: rows 1 to 5 with a value written in row 7 become rows 1 to 7, and
        // columns widen the same way.
        for (std::size_t row = 1; row < s_.writtenRows(); ++row) {
            for (std::size_t k = 0; k < s_.writtenColumns_.size(); ++k) {
                const int c = s_.writtenColumns_[k];
                const std::uint32_t w = slot(row, k);
                if (w == 0 || w == Sheet::kBlank) continue;
                const int rr = static_cast<int>(row);
                if (rr < r.firstRow || rr > r.lastRow || c < r.firstColumn || c > r.lastColumn) {
                    grown = true;
                    r.firstRow = std::min(r.firstRow, rr);
                    r.lastRow = std::max(r.lastRow, rr);
                    r.firstColumn = std::min(r.firstColumn, c);
                    r.lastColumn = std::max(r.lastColumn, c);
                }
            }
        }
        if (!grown) return;
        batch_.push_back({s_.dimensionAt_, s_.dimensionAt_ + s_.dimensionLength_,
                          CellName(r.firstRow, r.firstColumn) + ":" + CellName(r.lastRow, r.lastColumn)});
    }

    static void appendNumber(std::string& out, std::uint64_t v) {
        // 24 chars hold any uint64, which has at most 20 digits.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
        out.append(digits, end);
    }

    // Writes '<', the part's own prefix and local, and leaves the tag open for attributes or a
    // closing '>'.
    void open(std::string& out, std::string_view local) const {
        out += '<';
        out += s_.prefix_;
        out += local;
    }

    void close(std::string& out, std::string_view local) const {
        out += "</";
        out += s_.prefix_;
        out += local;
        out += '>';
    }

    // Builds one whole c element, with s only when style is non-negative. kBlank gives a
    // self-closed cell that keeps only its style; numbers go in v; texts become a planned shared
    // index, or an inline string when there is no plan. For example, B7 with style 3 and planned
    // index 12 gives <c r="B7" s="3" t="s"><v>12</v></c>.
    void appendCell(std::string& out, int row, int column, std::int32_t style, std::uint32_t w) const {
        open(out, "c r=\"");
        AppendColumnName(out, column);
        appendNumber(out, static_cast<std::uint64_t>(row));
        out += '"';
        if (style >= 0) {
            out += " s=\"";
            appendNumber(out, static_cast<std::uint64_t>(style));
            out += '"';
        }
        if (w == Sheet::kBlank) {
            out += "/>";
            return;
        }
        if (w & Sheet::kNumberBit) {
            out += '>';
            open(out, "v>");
            out += s_.writtenText(w, buf_);
        } else if (plan_) {
            out += " t=\"s\">";
            open(out, "v>");
            appendNumber(out, plan_->indexOf(w));
        } else {
            const std::string_view text = s_.writtenText(w, buf_);
            out += " t=\"inlineStr\">";
            open(out, "is>");
            open(out, "t");
            // A leading or trailing space, tab or newline needs xml:space="preserve" to be kept.
            if (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' ||
                                  text.back() == '\t' || text.front() == '\n' || text.back() == '\n')) {
                out += " xml:space=\"preserve\"";
            }
            out += '>';
            xml::appendEscaped(out, text);
            close(out, "t");
            close(out, "is");
            close(out, "c");
            return;
        }
        close(out, "v");
        close(out, "c");
    }

    // An empty text, with the room of one that went out before.
    std::string room() {
        if (spare_.empty()) return {};
        std::string text = std::move(spare_.back());
        spare_.pop_back();
        text.clear();
        return text;
    }

    // Only used for rows not in the part: a row whose writes only clear cells needs no new row
    // element.
    bool anyValue(std::size_t row) const {
        for (std::size_t k = 0; k < s_.writtenColumns_.size(); ++k) {
            const std::uint32_t w = slot(row, k);
            if (w != 0 && w != Sheet::kBlank) return true;
        }
        return false;
    }

    // A whole row element for a row not in the part, with no spans or row style; kBlank writes are
    // left out, since there is nothing to clear.
    void newRow(std::string& out, std::size_t row) const {
        out += '<' + s_.prefix_ + "row r=\"" + std::to_string(row) + "\">";
        for (std::size_t k = 0; k < s_.writtenColumns_.size(); ++k) {
            const std::uint32_t w = slot(row, k);
            if (w != 0 && w != Sheet::kBlank)
                appendCell(out, static_cast<int>(row), s_.writtenColumns_[k], styles_[k], w);
        }
        out += "</" + s_.prefix_ + "row>";
    }

    // The edits of one existing row.
    void rowEdits(const Sheet::Row& row, std::size_t index) {
        const std::size_t number = row.number;
        if (number >= s_.writtenRows()) return;
        const auto placedBegin = s_.placed_.begin() + row.firstPlaced;
        const auto placedEnd = s_.placed_.begin() + s_.rowEnd(index, true);
        int lo = row.spansMin, hi = row.spansMax;
        std::string closing;  // cells for an empty-element row
        const std::size_t first = batch_.size();
        // Columns are visited in ascending order, so the edits of this row come out in position
        // order, as the Splicer needs.
        for (std::size_t k = 0; k < s_.writtenColumns_.size(); ++k) {
            const int c = s_.writtenColumns_[k];
            const std::uint32_t w = slot(number, k);
            if (w == 0) continue;
            const auto placed =
                std::find_if(placedBegin, placedEnd, [&](const Sheet::Placed& p) { return p.column == c; });
            // An existing cell is replaced whole and keeps its own style; a kBlank write reaches
            // here too and empties the cell.
            if (placed != placedEnd) {
                Edit e{placed->begin, placed->end, room()};
                appendCell(e.text, static_cast<int>(number), c, placed->style, w);
                batch_.push_back(std::move(e));
                continue;
            }
            // Clearing a cell that is not in the part needs no edit.
            if (w == Sheet::kBlank) continue;
            // A new cell takes the row's style when the row has one, else its column's style.
            const std::int32_t style = row.style >= 0 ? row.style : styles_[k];
            lo = std::min(lo, c);
            hi = std::max(hi, c);
            // A self-closed row has no room for cells, so its new cells are gathered here and go
            // out when its "/>" is replaced.
            if (row.selfClosing) {
                appendCell(closing, static_cast<int>(number), c, style, w);
                continue;
            }
            const auto after =
                std::find_if(placedBegin, placedEnd, [&](const Sheet::Placed& p) { return p.column > c; });
            // A new cell goes in front of the first existing cell to its right, or at insertAt
            // when there is none; several new cells at one spot keep their column order.
            const std::uint32_t at = after != placedEnd ? after->begin : row.insertAt;
            Edit e{at, at, room()};
            appendCell(e.text, static_cast<int>(number), c, style, w);
            batch_.push_back(std::move(e));
        }
        // Edits inside the start tag come before those of its cells.
        std::vector<Edit> head;
        // spans is rewritten only when a new cell falls outside it: spans 1:3 with a new cell in
        // column 5 becomes 1:5.
        if (row.spansLength > 0 && (lo < row.spansMin || hi > row.spansMax)) {
            head.push_back({std::uint64_t{row.tagBegin} + row.spansAt,
                            std::uint64_t{row.tagBegin} + row.spansAt + row.spansLength,
                            std::to_string(lo) + ":" + std::to_string(hi)});
        }
        if (!closing.empty()) {
            // The row's "/>", the two bytes before insertAt, becomes ">", then its cells, then the
            // closing row tag.
            head.push_back({row.insertAt - 2u, row.insertAt, ">" + closing + "</" + s_.prefix_ + "row>"});
        }
        // These edits lie in or at the end of the start tag, ahead of every cell of the row, so
        // they go in front of the row's cell edits.
        batch_.insert(batch_.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(head.begin()),
                      std::make_move_iterator(head.end()));
    }

    // Adds the edits of the next few rows; false when there are none left.
    bool fill() {
        const std::size_t lastWritten = s_.writtenRows();
        // 256 is a soft cap: a row's edits are added whole, so a batch can end up larger.
        while (batch_.size() < 256) {
            const std::size_t nextExisting = rowAt_ < s_.rows_.size() ? s_.rows_[rowAt_].number : SIZE_MAX;
            // Rows that gain cells but are not in the part go before the next one that is.
            while (newAt_ < lastWritten && newAt_ < nextExisting) {
                if (anyValue(newAt_)) {
                    // A new row goes just before the next existing row's start tag; with no
                    // existing row left, it waits in tail_ so that it lands after every other
                    // edit.
                    if (nextExisting != SIZE_MAX) {
                        const std::uint64_t at = s_.rows_[rowAt_].tagBegin;
                        Edit e{at, at, {}};
                        newRow(e.text, newAt_);
                        batch_.push_back(std::move(e));
                    } else {
                        tail_.emplace_back();
                        newRow(tail_.back(), newAt_);
                    }
                }
                ++newAt_;
                // newAt_ has already moved on, so the next call resumes with the following row.
                if (batch_.size() >= 256) return true;
            }
            // Existing rows past the last written row still pass through rowEdits, which makes no
            // edits for them.
            if (rowAt_ < s_.rows_.size()) {
                rowEdits(s_.rows_[rowAt_], rowAt_);
                // A row number that is in the part is handled by rowEdits and not as a new row.
                if (newAt_ == nextExisting) ++newAt_;
                ++rowAt_;
                continue;
            }
            if (newAt_ >= lastWritten) break;
        }
        // tail_ goes out only when a call finds no other edit, so it comes after all row edits in
        // position.
        if (!batch_.empty()) return true;
        if (tail_.empty()) return false;
        // New rows past the last one: before </sheetData>, or opening an empty <sheetData/>.
        std::string rows;
        for (const std::string& r : tail_) rows += r;
        tail_.clear();
        // An empty sheetData element has its "/>", the two bytes before sheetDataEnd_, turned into
        // ">", the rows and a closing tag.
        if (s_.sheetDataEmpty_) {
            batch_.push_back({s_.sheetDataEnd_ - 2, s_.sheetDataEnd_, ">" + rows + "</" + s_.prefix_ + "sheetData>"});
        } else {
            batch_.push_back({s_.sheetDataEnd_, s_.sheetDataEnd_, std::move(rows)});
        }
        return true;
    }

    const Sheet& s_;
    const Sheet::SharedPlan* plan_;
    std::vector<std::int32_t> styles_;  // the column style of each written column
    // Scratch buffer for writtenText, written to from const methods.
    mutable std::string buf_;
    // The current batch; at_ is the index of the next edit to hand out.
    std::vector<Edit> batch_;
    std::vector<std::string> spare_;
    std::size_t at_ = 0;
    // Index in rows_ of the next existing row to edit.
    std::size_t rowAt_ = 0;
    // The next row number to check for a new row; row numbers start at 1.
    std::size_t newAt_ = 1;
    // Rows after the last existing row, held until every other edit has gone out.
    std::vector<std::string> tail_;
};

void Sheet::writePart(const zip::Archive& archive, const zip::Entry& part, const SharedPlan* plan,
                      const std::function<void(std::string_view)>& out, ByteProgress* written) const {
    // edits is built first and outlives splicer, because the Splicer constructor already asks for
    // the first edit.
    SheetEdits edits(*this, plan);
    Splicer splicer([&] { return edits.next(); }, out);
    const auto feed = [&](std::string_view chunk) {
        splicer.feed(chunk);
        if (written) written->advance(chunk.size());
    };
    // kept_ is used when it holds the whole part, fed in 1 MiB pieces; otherwise the part is
    // inflated from the archive. In both cases written advances by input bytes, not output bytes.
    if (kept_.size() == part.size) {
        for (std::size_t at = 0; at < kept_.size(); at += 1 << 20) feed(std::string_view(kept_).substr(at, 1 << 20));
    } else {
        archive.inflate(part, feed, false);
    }
    // finish throws logic_error if an edit runs past the end of the part.
    splicer.finish();
}

}  // namespace zembrix::xlsx
