/*
 * Names record ids for messages, reads a record at a known offset, and reads a record together
 * with the CONTINUE records after it as one byte sequence. ContinuedReader keeps a sticky ok flag:
 * once a read runs out of data, every later read returns zero and the string readers return false.
 * Strings in BIFF8 form are decoded to UTF-8.
 */
#include "workbook/xls/records.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "workbook/unicode.h"

namespace zembrix::xls::biff {

namespace {

struct NamedId {
    std::uint16_t id;
    std::string_view name;
};

// Built from the same X-macro list as the rid constants, so every id there has its name here.
// recordName searches it linearly.
constexpr std::array kNames{
#define ZEMBRIX_BIFF_NAME(name, id, text) NamedId{id, text},
    ZEMBRIX_BIFF_RECORDS(ZEMBRIX_BIFF_NAME)
#undef ZEMBRIX_BIFF_NAME
};

}  // namespace

std::string_view recordName(std::uint16_t id) noexcept {
    for (const NamedId& n : kNames) {
        if (n.id == id) return n.name;
    }
    return {};
}

Message::Arg recordArg(std::uint16_t id) {
    const std::string_view name = recordName(id);
    // An id outside the table becomes bare four-digit hex text rather than a named message.
    if (name.empty()) return hexText(id, 4);
    return Message(MessageId::XlsRecordNamed, {name, hexText(id, 4)});
}

std::string describeRecord(std::uint16_t id) {
    const Message::Arg arg = recordArg(id);
    return arg.text() ? *arg.text() : render(*arg.message());
}

RecordData recordAt(std::span<const std::uint8_t> stream, std::size_t pos) noexcept {
    // Testing pos against the size first keeps the subtractions from wrapping. A failed check
    // returns an empty RecordData, whose reads all yield zero.
    if (pos > stream.size() || stream.size() - pos < 4) return {};
    const Record rec{getU16(stream.data() + pos), getU16(stream.data() + pos + 2), pos};
    if (stream.size() - pos - 4 < rec.size) return {};
    return RecordData(stream, rec);
}

// ---- RecordCursor ----

// ---- ContinuedReader ----

ContinuedReader::ContinuedReader(std::span<const std::uint8_t> stream, const Record& first) noexcept
    : stream_(stream), recPos_(first.pos), pos_(first.dataPos()), end_(first.end()) {
    // A first record that runs past the stream is clamped to its end with ok_ cleared, so every
    // read returns zero.
    if (end_ > stream_.size()) {
        ok_ = false;
        pos_ = end_ = stream_.size();
    }
}

bool ContinuedReader::enterContinue() noexcept {
    if (stream_.size() < 4 || end_ > stream_.size() - 4) return false;
    const std::uint8_t* p = stream_.data() + end_;
    const std::uint16_t size = getU16(p + 2);
    // Accepts only a CONTINUE whose data fits both the record limit and the stream. The reader's
    // window then moves to that record's data.
    if (getU16(p) != rid::Continue || size > kMaxRecordData || stream_.size() - end_ - 4 < size) return false;
    recPos_ = end_;
    pos_ = end_ + 4;
    end_ = pos_ + size;
    return true;
}

bool ContinuedReader::ensure() noexcept {
    // A CONTINUE of size 0 leaves pos_ equal to end_, so the loop goes on to the record after it.
    while (ok_ && pos_ == end_) {
        if (!enterContinue()) ok_ = false;
    }
    return ok_;
}

bool ContinuedReader::atEnd() noexcept {
    if (pos_ < end_) return false;
    // Empty CONTINUE records at the end change nothing.
    std::size_t probe = end_;
    while (stream_.size() >= 4 && probe <= stream_.size() - 4) {
        const std::uint8_t* p = stream_.data() + probe;
        if (getU16(p) != rid::Continue) return true;
        const std::uint16_t size = getU16(p + 2);
        // A CONTINUE that carries data means more bytes follow.
        if (size != 0) return false;
        probe += 4;
    }
    return true;
}

std::uint8_t ContinuedReader::u8() {
    if (!ensure()) return 0;
    return stream_[pos_++];
}

std::uint16_t ContinuedReader::u16() {
    // Each byte is read through u8, so a value may straddle a CONTINUE boundary. For example,
    // bytes 0x34 then 0x12 give 0x1234.
    const std::uint16_t lo = u8();
    const std::uint16_t hi = u8();
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

std::uint32_t ContinuedReader::u32() {
    const std::uint32_t lo = u16();
    const std::uint32_t hi = u16();
    return lo | (hi << 16);
}

void ContinuedReader::skip(std::size_t n) {
    while (n > 0 && ensure()) {
        const std::size_t step = std::min(n, end_ - pos_);
        pos_ += step;
        n -= step;
    }
}

bool ContinuedReader::characters(std::string& out, std::size_t count, bool highByte) {
    std::u16string units;
    // The reservation is capped by the stream size, so a count read from the file never reserves
    // more than the stream could hold.
    units.reserve(std::min<std::size_t>(count, stream_.size()));
    while (ok_ && count > 0) {
        if (pos_ == end_) {
            if (!enterContinue()) {
                ok_ = false;
                break;
            }
            if (pos_ == end_) {  // a continuation must carry at least its flags byte
                ok_ = false;
                break;
            }
            // In each continuation, bit 0 of its first byte sets the width of the remaining
            // characters, whatever the width before.
            highByte = (stream_[pos_++] & 0x01) != 0;
            continue;
        }
        const std::size_t width = highByte ? 2 : 1;
        const std::size_t avail = (end_ - pos_) / width;
        if (avail == 0) {  // half a UTF-16 unit left in the record
            ok_ = false;
            break;
        }
        const std::size_t n = std::min(avail, count);
        const std::uint8_t* p = stream_.data() + pos_;
        // Compressed bytes are code points 0 to 255 and go straight to UTF-8, skipping the UTF-16
        // buffer.
        if (!highByte && units.empty() && n == count) {
            // The usual case: a whole compressed string in one record.
            for (std::size_t i = 0; i < n; ++i) unicode::appendUtf8(out, char32_t{p[i]});
            pos_ += n;
            return true;
        }
        for (std::size_t i = 0; i < n; ++i)
            units.push_back(highByte ? static_cast<char16_t>(getU16(p + 2 * i)) : static_cast<char16_t>(p[i]));
        pos_ += n * width;
        count -= n;
    }
    // Units gathered before a failure are still appended, so out may hold part of the string when
    // this returns false.
    unicode::appendUtf8(out, units);
    return ok_;
}

bool ContinuedReader::unicodeString(std::string& out) {
    const std::uint16_t cch = u16();
    const std::uint8_t flags = u8();
    return ok_ && characters(out, cch, (flags & 0x01) != 0);
}

bool ContinuedReader::richString(std::string& out, StringInfo* info) {
    // Entering any pending CONTINUE first makes start and recordPos point at where the string
    // really begins.
    if (!ensure()) return false;
    if (info) {
        info->start = pos_;
        info->recordPos = recPos_;
    }
    const std::uint16_t cch = u16();
    const std::uint8_t flags = u8();
    const bool rich = (flags & 0x08) != 0;
    const bool phonetic = (flags & 0x04) != 0;
    // The header order is cch, flags, then a run count when rich, then an extension size when
    // phonetic.
    const std::uint16_t runs = rich ? u16() : std::uint16_t{0};
    const std::uint32_t ext = phonetic ? u32() : 0U;
    if (info) {
        info->rich = rich;
        info->phonetic = phonetic;
    }
    if (!ok_) return false;
    if (!characters(out, cch, (flags & 0x01) != 0)) return false;
    // Runs take 4 bytes each, so 3 runs skip 12 bytes, followed by the phonetic block. Neither is
    // decoded.
    skip(std::size_t{4} * runs);
    skip(ext);
    return ok_;
}

}  // namespace zembrix::xls::biff
