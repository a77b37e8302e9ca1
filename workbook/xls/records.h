#pragma once
// BIFF8 records: the id table, and the one bounds-checked way to read them. A
// RecordCursor walks a substream from its BOF to the EOF that closes it,
// tracking nesting; reads past a record's end return zero and set a sticky
// failure flag instead of reading what lies beyond.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "messages/message.h"
#include "workbook/bytes.h"

namespace zembrix::xls::biff {

using bytes::getU16;
using bytes::getU32;
using bytes::setU16;
using bytes::setU32;

// The largest data part of one record.
inline constexpr std::size_t kMaxRecordData = 8224;

}  // namespace zembrix::xls::biff

namespace zembrix::xls {

// The last row and column a BIFF8 sheet can have (1-based: row 65536, column IV).
inline constexpr int kMaxRow = 65'536;
inline constexpr int kMaxColumn = 256;

}  // namespace zembrix::xls

namespace zembrix::xls::biff {

// Every record id the engine looks at, with the name messages use.
#define ZEMBRIX_BIFF_RECORDS(X)           \
    X(Formula, 0x0006, "FORMULA")         \
    X(Eof, 0x000A, "EOF")                 \
    X(FilePass, 0x002F, "FILEPASS")       \
    X(Continue, 0x003C, "CONTINUE")       \
    X(DefColWidth, 0x0055, "DEFCOLWIDTH") \
    X(ColInfo, 0x007D, "COLINFO")         \
    X(WsBool, 0x0081, "WSBOOL")           \
    X(BoundSheet, 0x0085, "BOUNDSHEET")   \
    X(MulRk, 0x00BD, "MULRK")             \
    X(MulBlank, 0x00BE, "MULBLANK")       \
    X(RString, 0x00D6, "RSTRING")         \
    X(DbCell, 0x00D7, "DBCELL")           \
    X(Sst, 0x00FC, "SST")                 \
    X(LabelSst, 0x00FD, "LABELSST")       \
    X(ExtSst, 0x00FF, "EXTSST")           \
    X(Dimensions, 0x0200, "DIMENSIONS")   \
    X(Blank, 0x0201, "BLANK")             \
    X(Number, 0x0203, "NUMBER")           \
    X(Label, 0x0204, "LABEL")             \
    X(BoolErr, 0x0205, "BOOLERR")         \
    X(String, 0x0207, "STRING")           \
    X(Row, 0x0208, "ROW")                 \
    X(Index, 0x020B, "INDEX")             \
    X(Array, 0x0221, "ARRAY")             \
    X(Table, 0x0236, "TABLE")             \
    X(Window2, 0x023E, "WINDOW2")         \
    X(Rk, 0x027E, "RK")                   \
    X(ShrFmla, 0x04BC, "SHRFMLA")         \
    X(Bof, 0x0809, "BOF")

namespace rid {
#define ZEMBRIX_BIFF_ID(name, id, text) inline constexpr std::uint16_t name = id;
ZEMBRIX_BIFF_RECORDS(ZEMBRIX_BIFF_ID)
#undef ZEMBRIX_BIFF_ID
}  // namespace rid

// Records that hold a cell of the sheet.
constexpr bool isCellRecord(std::uint16_t id) noexcept {
    switch (id) {
        case rid::Blank:
        case rid::MulBlank:
        case rid::Number:
        case rid::Rk:
        case rid::MulRk:
        case rid::LabelSst:
        case rid::Label:
        case rid::RString:
        case rid::BoolErr:
        case rid::Formula:
            return true;
        default:
            return false;
    }
}

// Records that belong to the FORMULA before them.
constexpr bool isFormulaTail(std::uint16_t id) noexcept {
    return id == rid::String || id == rid::ShrFmla || id == rid::Array || id == rid::Table || id == rid::Continue;
}

// "SST" for a known id, else "" .
std::string_view recordName(std::uint16_t id) noexcept;
// "SST（0x00FC）", or "0x1234" for an id outside the table: as a message
// argument, and rendered.
Message::Arg recordArg(std::uint16_t id);
std::string describeRecord(std::uint16_t id);

// One record of a stream; pos is the offset of its 4-byte header.
struct Record {
    std::uint16_t id = 0;
    std::uint16_t size = 0;
    std::size_t pos = 0;
    std::size_t dataPos() const noexcept { return pos + 4; }
    std::size_t end() const noexcept { return pos + 4 + size; }
};

// MULRK and MULBLANK: a row and a first column, then an entry per cell (a format
// and an RK value, 6 bytes; a format alone, 2), then the last column.
constexpr std::size_t multiCellWidth(std::uint16_t id) noexcept {
    return id == rid::MulRk ? 6 : 2;
}
constexpr std::size_t multiCellCount(const Record& rec) noexcept {
    return rec.size > 6 ? (rec.size - 6u) / multiCellWidth(rec.id) : 0;
}

// A record's data with checked little-endian reads at offsets into it.
class RecordData {
public:
    RecordData() = default;
    RecordData(std::span<const std::uint8_t> stream, const Record& rec) noexcept
        : data_(stream.data() + rec.dataPos()), size_(rec.size) {}

    std::uint8_t u8(std::size_t off) noexcept { return fits(off, 1) ? data_[off] : 0; }
    std::uint16_t u16(std::size_t off) noexcept { return fits(off, 2) ? getU16(data_ + off) : 0; }
    std::uint32_t u32(std::size_t off) noexcept { return fits(off, 4) ? getU32(data_ + off) : 0; }
    double f64(std::size_t off) noexcept { return fits(off, 8) ? bytes::getF64(data_ + off) : 0.0; }
    // n bytes from off, or an empty span (and failure) when they are not all there.
    std::span<const std::uint8_t> bytes(std::size_t off, std::size_t n) noexcept {
        return fits(off, n) ? std::span<const std::uint8_t>(data_ + off, n) : std::span<const std::uint8_t>();
    }
    std::size_t size() const noexcept { return size_; }
    bool ok() const noexcept { return ok_; }

private:
    bool fits(std::size_t off, std::size_t n) noexcept {
        if (off <= size_ && n <= size_ - off) return true;
        ok_ = false;
        return false;
    }
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    bool ok_ = true;
};

// Reads the record whose header is at pos, which an earlier walk found sound.
RecordData recordAt(std::span<const std::uint8_t> stream, std::size_t pos) noexcept;

// Walks a substream: from the BOF at `start` to the EOF that closes it, or,
// with `flat`, every record from `start` to the end of the stream.
class RecordCursor {
public:
    enum class Status { Ok, Closed, End, TruncatedHeader, PastEnd, TooLong };

    RecordCursor(std::span<const std::uint8_t> stream, std::size_t start, bool flat = false) noexcept
        : stream_(stream), next_(start), flat_(flat) {}

    // Moves to the next record; false once the closing EOF has been passed, at
    // the end of the stream, or on a broken header. status() says which.
    bool next() noexcept;
    const Record& record() const noexcept { return rec_; }
    RecordData data() const noexcept { return RecordData(stream_, rec_); }
    // The nesting level of the current record: 1 for the substream's own BOF,
    // EOF and records, 2 inside an embedded BOF..EOF (a chart), and so on.
    int depth() const noexcept { return depth_; }
    // A record of the substream's own level, neither its BOF nor its EOF.
    bool ownLevel() const noexcept { return depth_ == 1 && rec_.id != rid::Bof && rec_.id != rid::Eof; }
    // The closing EOF was read: the substream is whole.
    bool closed() const noexcept { return closed_; }
    Status status() const noexcept { return status_; }
    bool failed() const noexcept { return status_ != Status::Ok && status_ != Status::Closed; }
    // Where the walk stopped and the id found there (for messages).
    std::size_t stoppedAt() const noexcept { return next_; }
    std::uint16_t stoppedId() const noexcept { return stoppedId_; }
    std::span<const std::uint8_t> stream() const noexcept { return stream_; }

private:
    std::span<const std::uint8_t> stream_;
    std::size_t next_;
    bool flat_;
    Record rec_;
    int depth_ = 0;
    bool closed_ = false;
    Status status_ = Status::Ok;
    std::uint16_t stoppedId_ = 0;
};

// Inline: every walk of a sheet calls it for each of its records.
inline bool RecordCursor::next() noexcept {
    if (status_ != Status::Ok) return false;
    if (!flat_ && rec_.id == rid::Eof && depth_ > 0) {
        if (--depth_ == 0) {
            closed_ = true;
            status_ = Status::Closed;
            return false;
        }
    }
    if (next_ >= stream_.size()) {
        status_ = Status::End;
        return false;
    }
    if (stream_.size() - next_ < 4) {
        status_ = Status::TruncatedHeader;
        return false;
    }
    const std::uint8_t* p = stream_.data() + next_;
    stoppedId_ = getU16(p);
    const std::uint16_t size = getU16(p + 2);
    if (size > kMaxRecordData) {
        status_ = Status::TooLong;
        return false;
    }
    if (stream_.size() - next_ - 4 < size) {
        status_ = Status::PastEnd;
        return false;
    }
    rec_ = Record{stoppedId_, size, next_};
    next_ = rec_.end();
    if (!flat_ && rec_.id == rid::Bof) ++depth_;
    return true;
}

// Reads the data of a record and of the CONTINUE records right after it as one
// sequence. Plain reads cross record boundaries silently; the characters of a
// string expect the fresh flags byte that starts each continuation.
class ContinuedReader {
public:
    ContinuedReader(std::span<const std::uint8_t> stream, const Record& first) noexcept;

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    void skip(std::size_t n);

    struct StringInfo {
        std::size_t start = 0;      // stream offset of the string's first byte
        std::size_t recordPos = 0;  // header offset of the record it starts in
        bool rich = false;
        bool phonetic = false;
    };
    // An XLUnicodeRichExtendedString (SST entry, cch of 2 bytes), appended as UTF-8.
    bool richString(std::string& out, StringInfo* info);
    // An XLUnicodeString (cch of 2 bytes, flags), appended as UTF-8.
    bool unicodeString(std::string& out);
    // Characters of a string whose count and flags byte were already read.
    bool characters(std::string& out, std::size_t count, bool highByte);

    bool ok() const noexcept { return ok_; }
    // True when the current record is used up and no CONTINUE follows.
    bool atEnd() noexcept;

private:
    bool enterContinue() noexcept;
    bool ensure() noexcept;  // at least one byte readable, entering a CONTINUE if needed

    std::span<const std::uint8_t> stream_;
    std::size_t recPos_;
    std::size_t pos_;
    std::size_t end_;
    bool ok_ = true;
};

// Little-endian appending, and record headers.
using bytes::putF64;
using bytes::putU16;
using bytes::putU32;
using bytes::putU8;
inline void putHeader(std::vector<std::uint8_t>& out, std::uint16_t id, std::size_t size) {
    putU16(out, id);
    putU16(out, static_cast<std::uint16_t>(size));
}

}  // namespace zembrix::xls::biff
