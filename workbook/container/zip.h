#pragma once
// The zip container of an .xlsx: its directory checked against every local
// header, one entry inflated as a stream (size and CRC checked, bombs refused),
// a copy in which the entries we did not change keep every byte and only their
// offsets move, and new archives written entry by entry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workbook/byte_sink.h"

namespace zembrix::zip {

// The largest part we inflate: far above any real worksheet (a full sheet of
// 1,048,576 rows with inline strings is about 350 MB), far below a bomb.
inline constexpr std::uint64_t kMaxPartSize = 2ull * 1024 * 1024 * 1024 - 1;

struct Entry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localOffset = 0;  // its local header
    std::uint64_t dataOffset = 0;   // its compressed data
    std::uint64_t end = 0;          // past the data and the data descriptor
    std::size_t centralOffset = 0;  // its central record
    std::size_t centralLength = 0;
    bool directory() const { return !name.empty() && name.back() == '/'; }
    // The most its data can inflate to, for sizing buffers before inflating: the
    // directory's size may lie, but deflate cannot expand data more than 1032 times.
    std::uint64_t plausibleSize() const { return std::min<std::uint64_t>(size, compressedSize * 1032 + 4096); }
};

// Part names compare ignoring ASCII letter case.
std::string lowerAscii(std::string_view text);

// Receives inflated bytes a chunk at a time.
using Sink = std::function<void(std::string_view)>;

class Archive {
public:
    // Checks the whole directory; throws WorkbookError naming what is wrong.
    static Archive parse(std::span<const std::uint8_t> file);

    const std::vector<Entry>& entries() const noexcept { return entries_; }
    // By part name, ignoring ASCII letter case and a leading "/".
    const Entry* find(std::string_view name) const;
    // Streams the entry's content to sink, checking its size and, unless told
    // not to (it was checked when first read), its CRC.
    void inflate(const Entry& entry, const Sink& sink, bool checkCrc = true) const;
    // The same with inflating on a second thread, a megabyte ahead of sink.
    void inflateAhead(const Entry& entry, const Sink& sink) const;
    // The whole content of a small part; refuses one larger than limit.
    std::string read(const Entry& entry, std::size_t limit = 64u << 20) const;
    std::span<const std::uint8_t> file() const noexcept { return file_; }
    std::span<const std::uint8_t> comment() const noexcept { return comment_; }

private:
    std::span<const std::uint8_t> file_;
    std::span<const std::uint8_t> comment_;
    std::vector<Entry> entries_;
    std::map<std::string, std::size_t> byName_;  // lower-case names
};

// What a rewritten entry holds once its compressed bytes are written.
struct Written {
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};

// The compression of everything we write: fast, since a full sheet is hundreds
// of megabytes of XML (a million rows take about three seconds on one core).
inline constexpr int kLevel = 1;

// Raw deflate of a part, fed a chunk at a time, giving what comes out to out
// a megabyte at a time.
class Deflater {
public:
    Deflater(int level, ByteSink& out);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    void write(std::string_view data);
    // Ends the stream: the CRC and size of what was written.
    Written finish();

private:
    void run(const unsigned char* data, std::size_t size, int flush);
    void* stream_;
    ByteSink& out_;
    std::vector<std::uint8_t> buffer_;
    std::size_t used_ = 0;
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
};

// Raw deflate of a large part on the other cores: write() hands over a
// megabyte at a time, each compressed on its own with the 32 KiB before it as
// its dictionary and ended by a sync flush, so that the pieces join into one
// stream. Built without threads it compresses the same pieces in turn, so the
// same bytes come out either way.
class ParallelDeflater {
public:
    ParallelDeflater(int level, ByteSink& out);  // out is written from the calling thread only
    ~ParallelDeflater();
    ParallelDeflater(const ParallelDeflater&) = delete;
    ParallelDeflater& operator=(const ParallelDeflater&) = delete;
    void write(std::string_view data);
    Written finish();

private:
    void hand(std::string&& chunk, bool last);
    struct State;
    std::unique_ptr<State> state_;
    std::string pending_;
};

// Writes an entry's compressed content into the new file.
using Producer = std::function<Written(ByteSink& out)>;
// A producer for content already at hand.
Producer deflated(std::string content, int level);

// The archive again, written into out as it is produced: entries in `replaced`
// (by index) get new content, those in `removed` go; every other entry is
// copied raw. Throws WorkbookError when the result would need zip64.
void rebuild(const Archive& archive, const std::map<std::size_t, Producer>& replaced,
             const std::set<std::size_t>& removed, ByteSink& out);

// An MS-DOS date and time as zip headers hold them (the date in the high half),
// to the even second; the date is kept within 1980 to 2107.
std::uint32_t dosDateTime(int year, int month, int day, int hour, int minute, int second);
inline constexpr std::uint32_t kDosEpoch = 0x00210000;  // 1980-01-01 00:00:00

// A new archive written into out entry by entry as each is produced, then its
// directory. Names are UTF-8, flagged so (bit 11) when they are not ASCII.
// Throws WorkbookError when the archive would need zip64 (past 4 GB or 65,535 entries).
class Writer {
public:
    explicit Writer(ByteSink& out, std::uint32_t dosTime = kDosEpoch);
    // An entry whose content produce deflates into the archive.
    void add(std::string_view name, const Producer& produce);
    // Content at hand: deflated at level, or stored when that does not make it smaller.
    void add(std::string_view name, std::span<const std::uint8_t> content, int level);
    // The directory; nothing can be added after.
    void finish();

private:
    void entry(std::string_view name, std::uint16_t method, const Producer& produce);
    ByteSink& out_;
    std::uint16_t time_, date_;
    std::vector<std::uint8_t> central_, record_;
    std::size_t count_ = 0;
    bool finished_ = false;
};

// Several files as one new zip, for handing them over at once. Each name is made
// a plain file name (see packedNames); content that deflating does not shrink is
// stored. Throws WorkbookError when the files pass what a zip without zip64 holds.
std::vector<std::uint8_t> packFiles(const std::vector<std::pair<std::string, std::span<const std::uint8_t>>>& files,
                                    std::uint32_t dosTime = kDosEpoch);
// The names packFiles gives the files, in order: invalid UTF-8 as U+FFFD; control
// characters and those Windows refuses in a file name (\ / : * ? " < > |) as "_";
// no spaces or dots at the end (Windows drops them); at most 255 UTF-16 units; a
// name already given (ignoring ASCII letter case) with " (2)", " (3)"... before its
// extension; "_" for a name left empty.
std::vector<std::string> packedNames(const std::vector<std::string>& wanted);

}  // namespace zembrix::zip
