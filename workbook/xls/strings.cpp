/*
 * Keeps the shared-string table as one UTF-8 buffer with end offsets, filled from the original SST
 * chain and extended by interning, and writes the SST and EXTSST back. parse must come first;
 * noteLabelSsts, noteExtSst and the reference counters supply what the SST header and EXTSST
 * placement need. intern builds its hash look-up lazily and appends new strings after the
 * originals, padding over indexes that cells already name. write sees each globals record in
 * order: it copies the SST chain, updates its counts, appends new strings into the last record and
 * new CONTINUEs, and moves or creates the EXTSST to match.
 */
#include "workbook/xls/strings.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "messages/message.h"
#include "workbook/error.h"
#include "workbook/unicode.h"
#include "workbook/xls/errors.h"

namespace zembrix::xls {

using namespace biff;

void SharedStrings::parse(std::span<const std::uint8_t> stream, std::vector<std::size_t> records) {
    present_ = true;
    records_ = std::move(records);
    const std::size_t pos = records_.front();
    const Record first{rid::Sst, getU16(stream.data() + pos + 2), pos};
    // Fewer than 8 data bytes cannot hold the two counts read next.
    if (first.size < 8) corrupt(pos, rid::Sst, MessageId::XlsSstShort);
    ContinuedReader r(stream, first);
    totalHeader_ = r.u32();
    const std::uint32_t uniqueHeader = r.u32();
    // The header count is not always right: read what is there, and no more than the chain holds.
    std::uint32_t i = 0;
    // The reservation is capped at the stream's size, so an inflated header count cannot force a
    // huge allocation.
    text_.reserve(std::min<std::size_t>(stream.size(), std::size_t{uniqueHeader} * 8));
    while (!r.atEnd()) {
        ContinuedReader::StringInfo info;
        const std::size_t before = text_.size();
        if (!r.richString(text_, &info)) {
            text_.resize(before);
            // Running out before the header's count is corrupt, and the message numbers strings
            // from 1; past that count the leftover bytes only block appending.
            if (i < uniqueHeader) corrupt(info.recordPos, rid::Sst, Message(MessageId::XlsSstStringCut, {i + 1}));
            appendable_ = false;  // trailing bytes after the counted strings
            break;
        }
        offsets_.push_back(static_cast<std::uint32_t>(text_.size()));
        start_.push_back(static_cast<std::uint32_t>(info.start));
        plain_.push_back(!info.rich && !info.phonetic);
        ++i;
    }
    // Indexes from original_ on are strings interned later.
    original_ = i;
}

void SharedStrings::noteLabelSsts(std::size_t count, bool known, std::uint64_t indexEnd) {
    labelSsts_ += count;
    // One sheet that could not be counted leaves the tally unknown from then on.
    labelSstsKnown_ = labelSstsKnown_ && known;
    referenced_ = std::max(referenced_, indexEnd);
}

// ---- interning

InternTable::Slot& SharedStrings::slot(std::string_view value, std::uint32_t hash) {
    return index_.find(hash, [&](std::uint32_t index) {
        const std::uint32_t from = offsets_[index];
        const std::uint32_t size = offsets_[index + 1] - from;
        // A matching hash is confirmed against the stored bytes.
        return size == value.size() && std::memcmp(text_.data() + from, value.data(), size) == 0;
    });
}

void SharedStrings::buildIndex() {
    indexBuilt_ = true;
    // Room for the strings held and as many again, or as many as the sheet has rows
    // when that is more: an arrangement adds one for each row. Held are the original
    // strings, and after releaseIndex() those written since.
    const std::size_t held = count();
    // For example, 1000 held strings and 5000 expected give room for 8047.
    index_.reset(held + std::max(held, expected_) + 2047);
    for (std::uint32_t i = 0; i < count(); ++i) {
        // Original rich or phonetic strings are left out, so intern never returns an index whose
        // record carries formatting runs or phonetic text; among duplicates the lowest index
        // stays.
        if (i >= original_ || plain_[i]) {
            const std::string_view value = text(i);
            InternTable::Slot& s = slot(value, HashText(value));
            if (s.id == InternTable::kNone) index_.fill(s, i);
        }
    }
}

std::uint32_t SharedStrings::intern(std::string_view value) {
    if (!indexBuilt_) buildIndex();
    InternTable::Slot& s = slot(value, HashText(value));
    if (s.id != InternTable::kNone) return s.id;
    if (!appendable_)
        throw WorkbookError(ErrorKind::Unsupported, Message(MessageId::XlsSstNotAppendable, {MessageId::SaveAsXls}));
    // Cells naming strings past the end of the table read as empty; empty strings
    // there keep them so once new strings follow.
    const std::uint64_t have = count();
    // With 10 strings held and cells naming index 14 (referenced_ 15), offsets grow to 16 entries,
    // indexes 10 to 14 become empty strings, and the new string gets 15.
    if (referenced_ > have) {
        if (referenced_ - have > 65536) {
            throw WorkbookError(ErrorKind::Corrupt,
                                Message(MessageId::XlsSstMissingString, {referenced_ - 1, MessageId::SaveAsXls}));
        }
        offsets_.resize(static_cast<std::size_t>(referenced_) + 1, static_cast<std::uint32_t>(text_.size()));
    }
    // Offsets and text sizes must stay within 32-bit fields, with margin.
    if (offsets_.size() > 0x3FFFFFFFu || text_.size() > 0x7FFFFFFFu - value.size())
        throw WorkbookError(ErrorKind::TooLarge, MessageId::XlsTooManyStrings);
    const std::uint32_t index = count();
    text_.append(value);
    offsets_.push_back(static_cast<std::uint32_t>(text_.size()));
    index_.fill(s, index);
    return index;
}

// ---- writing

std::size_t SharedStrings::growth() const noexcept {
    const std::size_t newStrings = count() - std::min(count(), original_);
    const std::size_t newText = text_.size() - (original_ < offsets_.size() ? offsets_[original_] : 0);
    // The estimate counts each new character as two bytes, three header bytes per string, five per
    // 2048 text bytes for a CONTINUE header and repeated flag, eight per EXTSST bucket at the
    // smallest stride, and 64 bytes of slack.
    return 2 * newText + 3 * newStrings + newText / 2048 * 5 + 8 * (offsets_.size() / 8 + 1) + 64;
}

void SharedStrings::appendStrings(std::vector<std::uint8_t>& out, std::size_t recHeader, std::uint32_t first,
                                  Places& where) const {
    // len is the data size of the record being filled, read from its header so appending continues
    // the copied last SST or CONTINUE.
    std::size_t len = getU16(out.data() + recHeader + 2);
    // Closes the current record by writing its size, then opens an empty CONTINUE.
    auto openContinue = [&] {
        setU16(out.data() + recHeader + 2, static_cast<std::uint16_t>(len));
        recHeader = out.size();
        putHeader(out, rid::Continue, 0);
        len = 0;
    };
    const std::uint32_t stride = extSstStride();
    std::u16string units;
    for (std::uint32_t i = first; i < count(); ++i) {
        const std::string_view value = text(i);
        // Plain ASCII, as written numbers are, needs no conversion.
        const bool ascii =
            std::all_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        units.clear();
        if (!ascii) units = unicode::utf8ToUtf16(value);
        const std::size_t length = ascii ? value.size() : units.size();
        const auto unit = [&](std::size_t k) {
            return ascii ? char16_t(static_cast<unsigned char>(value[k])) : units[k];
        };
        // One byte per character unless some unit exceeds 0xFF, then two.
        const bool wide = !ascii && std::any_of(units.begin(), units.end(), [](char16_t u) { return u > 0xFF; });
        const std::size_t width = wide ? 2 : 1;
        // The header and the first character stay together.
        if (kMaxRecordData - len < 3 + width) openContinue();
        // Every stride-th index starts an EXTSST bucket, so its output offset and the header of
        // the record holding it are saved.
        if (i % stride == 0)
            where.emplace_back(static_cast<std::uint32_t>(out.size()), static_cast<std::uint32_t>(recHeader));
        putU16(out, static_cast<std::uint16_t>(length));
        putU8(out, wide ? 1 : 0);
        len += 3;
        std::size_t k = 0;
        while (k < length) {
            std::size_t fit = (kMaxRecordData - len) / width;
            // When no whole character fits, a CONTINUE starts and repeats the flag byte, so no
            // two-byte character is split: with 5 bytes free, a wide string writes 2 characters
            // and moves the third on.
            if (fit == 0) {
                openContinue();
                putU8(out, wide ? 1 : 0);
                len = 1;
                continue;
            }
            fit = std::min(fit, length - k);
            const std::size_t at = out.size();
            out.resize(at + fit * width);
            std::uint8_t* p = out.data() + at;
            if (ascii) {
                std::memcpy(p, value.data() + k, fit);
            } else {
                for (std::size_t j = 0; j < fit; ++j) {
                    if (wide) setU16(p + 2 * j, static_cast<std::uint16_t>(unit(k + j)));
                    else p[j] = static_cast<std::uint8_t>(unit(k + j));
                }
            }
            len += fit * width;
            k += fit;
        }
    }
    // The last record gets its final size.
    setU16(out.data() + recHeader + 2, static_cast<std::uint16_t>(len));
}

void SharedStrings::writeExtSst(std::vector<std::uint8_t>& out, const Places& where) const {
    const std::uint32_t unique = count();
    const std::uint32_t dsst = extSstStride();
    const std::uint32_t buckets = (unique + dsst - 1) / dsst;
    // where holds the buckets that start at a new string, from the first of them on.
    const std::uint32_t firstNew = (original_ + dsst - 1) / dsst;
    putHeader(out, rid::ExtSst, 2 + std::size_t{8} * buckets);
    putU16(out, static_cast<std::uint16_t>(dsst));
    for (std::uint32_t b = 0; b < buckets; ++b) {
        const std::uint32_t i = b * dsst;
        std::uint32_t at = 0, rec = 0;
        if (i < original_) {
            at = start_[i];
            // The record holding an original string is the last SST or CONTINUE header at or
            // before its offset.
            const auto it = std::upper_bound(records_.begin(), records_.end(), std::size_t{at});
            rec = static_cast<std::uint32_t>(*std::prev(it));
        } else {
            std::tie(at, rec) = where[b - firstNew];
        }
        putU32(out, at);
        // Each bucket holds the string's absolute offset, its offset from the holding record's
        // header, and a zero.
        putU16(out, static_cast<std::uint16_t>(at - rec));
        putU16(out, 0);
    }
}

bool SharedStrings::write(std::vector<std::uint8_t>& out, const Record& rec, std::span<const std::uint8_t> stream,
                          Places& where) const {
    const bool newStrings = added();
    if (!newStrings && referenceDelta_ == 0) return false;
    // The tally of LABELSST records is used when every sheet was counted, else the original header
    // total; the changed references are then added, and a result below zero becomes 0.
    const long long total =
        (labelSstsKnown_ ? static_cast<long long>(labelSsts_) : static_cast<long long>(totalHeader_)) + referenceDelta_;
    const auto cstTotal = static_cast<std::uint32_t>(std::max(0LL, total));
    const std::size_t lastSst = present_ ? records_.back() : SIZE_MAX;
    const bool extSstAfterSst = extSstPos_ != SIZE_MAX && present_ && extSstPos_ > lastSst;
    // With no SST in the file, a new SST and EXTSST go before the EOF; false lets the EOF itself
    // be copied after them.
    if (rec.id == rid::Eof && !present_ && newStrings) {
        where.clear();
        const std::size_t hdr = out.size();
        putHeader(out, rid::Sst, 8);
        putU32(out, cstTotal);
        putU32(out, count());
        appendStrings(out, hdr, 0, where);
        writeExtSst(out, where);
        return false;
    }
    if (rec.id == rid::ExtSst && rec.pos == extSstPos_ && newStrings) {
        // One ahead of the SST cannot know the new strings' places yet: it moves behind the SST.
        if (extSstAfterSst) writeExtSst(out, where);
        return true;
    }
    // Records outside the SST chain are left for the caller to copy.
    if (!present_ || rec.pos < records_.front() || rec.pos > lastSst) return false;
    const std::size_t at = out.size();
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(rec.pos),
               stream.begin() + static_cast<std::ptrdiff_t>(rec.end()));
    if (rec.pos == records_.front()) {
        // The first record's data opens with the total and unique counts, and the unique count
        // includes any padding strings.
        setU32(out.data() + at + 4, cstTotal);
        setU32(out.data() + at + 8, count());
    }
    // New strings can exist only while the chain ended at its last string, so they continue the
    // last record directly.
    if (rec.pos == lastSst && newStrings) {
        where.clear();
        appendStrings(out, at, original_, where);
        if (!extSstAfterSst) writeExtSst(out, where);
    }
    return true;
}

}  // namespace zembrix::xls
