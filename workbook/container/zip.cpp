/*
 * Reads a zip archive held in memory, checks each central record against its local header, and
 * refuses split archives, encryption, unknown methods, duplicate names and entries whose bytes
 * overlap. It inflates an entry's content to a sink, either inline or on a worker thread that
 * stays a few chunks ahead. Writing goes through Deflater (one zlib stream) or ParallelDeflater
 * (megabyte pieces compressed by worker threads, each primed with the 32 KiB before it, so that
 * the joined output is one deflate stream). writeEntry writes a local header, lets a Producer
 * write the data, then patches the CRC and sizes in. rebuild copies an Archive's kept entries byte
 * for byte in file order, rewrites the replaced ones and writes a new central directory in the
 * original order; Writer builds a fresh archive, and packFiles packs named files under names fit
 * for Windows. Nothing here creates zip64 fields of its own, so written sizes and offsets of 4 GiB
 * or more are refused.
 */
#include "workbook/container/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>
#ifndef ZEMBRIX_NO_THREADS
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#endif

#include "messages/message.h"
#include "workbook/bytes.h"
#include "workbook/error.h"
#include "workbook/unicode.h"

namespace zembrix::zip {

using namespace bytes;

namespace {

// The record signatures are compared with u32 reads at the start of each record; kZip64Extra is
// the header id of the zip64 extra-field record.
constexpr std::uint32_t kLocalSig = 0x04034B50;
constexpr std::uint32_t kCentralSig = 0x02014B50;
constexpr std::uint32_t kEndSig = 0x06054B50;
constexpr std::uint32_t kEnd64Sig = 0x06064B50;
constexpr std::uint32_t kLocator64Sig = 0x07064B50;
constexpr std::uint32_t kDescriptorSig = 0x08074B50;
constexpr std::uint16_t kZip64Extra = 0x0001;
// The count is capped before entries_ is reserved, so a forged count cannot make parse reserve a
// huge vector.
constexpr std::size_t kMaxEntries = 100000;

// Every structural fault becomes a Corrupt WorkbookError whose message wraps the specific one and
// adds the save-as-xlsx hint.
[[noreturn]] void broken(Message what) {
    throw WorkbookError(ErrorKind::Corrupt,
                        Message(MessageId::ContainerCorrupt, {std::move(what), MessageId::SaveAsXlsx}));
}

// The lookup key drops leading slashes and lowers ASCII, e.g. "/XL/Workbook.xml" gives
// "xl/workbook.xml", to match the lowerAscii keys that parse stores.
std::string partKey(std::string_view name) {
    while (!name.empty() && name.front() == '/') name.remove_prefix(1);
    return lowerAscii(name);
}

struct Reader {
    std::span<const std::uint8_t> d;
    // has() compares n with the room left instead of computing pos + n, so huge forged values
    // cannot wrap: with 100 bytes, has(90, 20) is false because 20 > 10. The reads below do no
    // checks of their own, so callers test has() first or rely on checks already made.
    bool has(std::uint64_t pos, std::uint64_t n) const { return pos <= d.size() && n <= d.size() - pos; }
    std::uint16_t u16(std::uint64_t pos) const { return getU16(d.data() + pos); }
    std::uint32_t u32(std::uint64_t pos) const { return getU32(d.data() + pos); }
    // A 64-bit field is read as two u32 reads, the low word first.
    std::uint64_t u64(std::uint64_t pos) const {
        return static_cast<std::uint64_t>(u32(pos)) | (static_cast<std::uint64_t>(u32(pos + 4)) << 32);
    }
};

// The zip64 extra field's values, each present only when its 32-bit field is all ones.
struct Zip64Values {
    std::uint64_t size, compressedSize, offset;
};

// Replaces each of the three 32-bit central fields that is all ones with a value from the zip64
// record, taken in the fixed order size, compressed size, offset, and only for the fields that
// need one. E.g. when only the offset is all ones, the record's first 8 bytes are the offset. When
// no field is all ones, the extra field is not read at all.
Zip64Values applyZip64(const Reader& r, std::uint64_t extra, std::size_t extraLength, Zip64Values v,
                       const std::string& name) {
    const bool needSize = v.size == 0xFFFFFFFFu, needCompressed = v.compressedSize == 0xFFFFFFFFu,
               needOffset = v.offset == 0xFFFFFFFFu;
    if (!needSize && !needCompressed && !needOffset) return v;
    std::uint64_t pos = extra;
    const std::uint64_t end = extra + extraLength;
    // Walks the extra-field records (2-byte id, 2-byte length, data). A record that runs past the
    // end stops the walk, which then ends in ZipZip64Missing.
    while (pos + 4 <= end) {
        const std::uint16_t id = r.u16(pos);
        const std::uint16_t length = r.u16(pos + 2);
        if (pos + 4 + length > end) break;
        if (id == kZip64Extra) {
            std::uint64_t at = pos + 4;
            const std::uint64_t stop = at + length;
            auto take = [&](std::uint64_t& field) {
                // A zip64 record too short for the values it must hold is treated as corrupt, not
                // ignored.
                if (at + 8 > stop) broken(Message(MessageId::ZipZip64Incomplete, {name}));
                field = r.u64(at);
                at += 8;
            };
            if (needSize) take(v.size);
            if (needCompressed) take(v.compressedSize);
            if (needOffset) take(v.offset);
            return v;
        }
        pos += 4 + length;
    }
    broken(Message(MessageId::ZipZip64Missing, {name}));
}

// Extra-field bytes without any zip64 record.
std::vector<std::uint8_t> withoutZip64(std::span<const std::uint8_t> extra) {
    std::vector<std::uint8_t> out;
    std::size_t pos = 0;
    while (pos + 4 <= extra.size()) {
        const std::size_t length = getU16(extra.data() + pos + 2);
        // A record whose length runs past the span is cut at its end, so copies stay inside extra
        // and pos always moves forward.
        const std::size_t stop = std::min(extra.size(), pos + 4 + length);
        if (getU16(extra.data() + pos) != kZip64Extra) {
            out.insert(out.end(), extra.begin() + static_cast<std::ptrdiff_t>(pos),
                       extra.begin() + static_cast<std::ptrdiff_t>(stop));
        }
        pos = stop;
    }
    return out;
}

// Both helpers cut the value to the field's width; callers that may hold larger values check the
// range first and call resultTooLarge.
void append16(std::vector<std::uint8_t>& out, std::uint64_t v) {
    putU16(out, static_cast<std::uint16_t>(v));
}
void append32(std::vector<std::uint8_t>& out, std::uint64_t v) {
    putU32(out, static_cast<std::uint32_t>(v));
}

}  // namespace

// Only A to Z change; bytes of multi-byte UTF-8 sequences are 0x80 or more and pass through
// unchanged.
std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The Archive keeps a span of file rather than a copy, so the caller's bytes must outlive it. The
// end record comes first, then the zip64 end if a locator is present, then each central record
// with its local header, data range and descriptor, and last the overlap test.
Archive Archive::parse(std::span<const std::uint8_t> file) {
    const Reader r{file};
    Archive a;
    a.file_ = file;
    // The end record is within the last 64 KiB + 22 bytes; take the last one whose comment fits.
    std::uint64_t endPos = std::numeric_limits<std::uint64_t>::max();
    if (file.size() >= 22) {
        const std::uint64_t lowest = file.size() > 65557 ? file.size() - 65557 : 0;
        // Scans backward from the last place a 22-byte record fits, so the first hit whose comment
        // length fits the file is the last such record. For a 1000-byte file pos runs from 978
        // down to 0.
        for (std::uint64_t pos = file.size() - 22 + 1; pos-- > lowest;) {
            if (r.u32(pos) == kEndSig && pos + 22 + r.u16(pos + 20) <= file.size()) {
                endPos = pos;
                break;
            }
        }
    }
    if (endPos == std::numeric_limits<std::uint64_t>::max()) broken(MessageId::ZipNoEnd);
    // Both disk-number fields must be zero; multi-disk archives are refused.
    if (r.u16(endPos + 4) != 0 || r.u16(endPos + 6) != 0) broken(MessageId::ZipSplitArchive);
    std::uint64_t count = r.u16(endPos + 10);
    std::uint64_t cdSize = r.u32(endPos + 12);
    std::uint64_t cdOffset = r.u32(endPos + 16);
    a.comment_ = file.subspan(endPos + 22, r.u16(endPos + 20));
    std::uint64_t cdLimit = endPos;
    // A zip64 locator lies 20 bytes before the end record, with the zip64 end's offset at +8. That
    // record's 64-bit count, size and offset (at +32, +40, +48) replace the narrower ones, and the
    // directory must then end before it.
    if (endPos >= 20 && r.u32(endPos - 20) == kLocator64Sig) {
        const std::uint64_t at = r.u64(endPos - 20 + 8);
        if (!r.has(at, 56) || r.u32(at) != kEnd64Sig) broken(MessageId::ZipBadZip64End);
        count = r.u64(at + 32);
        cdSize = r.u64(at + 40);
        cdOffset = r.u64(at + 48);
        cdLimit = at;
    }
    if (count > kMaxEntries) broken(MessageId::ZipTooManyEntries);
    // The directory's end is tested by subtraction, so a forged offset plus size cannot wrap past
    // cdLimit.
    if (cdOffset > cdLimit || cdSize > cdLimit - cdOffset) broken(MessageId::ZipDirectoryOutside);

    std::uint64_t pos = cdOffset;
    a.entries_.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        // Each record must lie inside the directory and start with its signature; i + 1 numbers
        // the entries from one in the message.
        if (!r.has(pos, 46) || pos + 46 > cdOffset + cdSize || r.u32(pos) != kCentralSig) {
            broken(Message(MessageId::ZipBadCentralDirectory, {i + 1}));
        }
        const std::size_t nameLength = r.u16(pos + 28), extraLength = r.u16(pos + 30), commentLength = r.u16(pos + 32);
        const std::uint64_t length = 46 + nameLength + extraLength + commentLength;
        if (pos + length > cdOffset + cdSize) broken(Message(MessageId::ZipEntryPastDirectory, {i + 1}));
        Entry e;
        e.name.assign(reinterpret_cast<const char*>(file.data() + pos + 46), nameLength);
        e.flags = r.u16(pos + 8);
        e.method = r.u16(pos + 10);
        e.crc = r.u32(pos + 16);
        // The central record holds the uncompressed size at +24, the compressed size at +20 and
        // the local header's offset at +42, passed in Zip64Values' order.
        const Zip64Values v = applyZip64(r, pos + 46 + nameLength, extraLength,
                                         {r.u32(pos + 24), r.u32(pos + 20), r.u32(pos + 42)}, e.name);
        e.size = v.size;
        e.compressedSize = v.compressedSize;
        e.localOffset = v.offset;
        e.centralOffset = static_cast<std::size_t>(pos);
        e.centralLength = static_cast<std::size_t>(length);
        // A name must be non-empty, with no NUL byte and no backslash.
        if (e.name.empty() || e.name.find('\0') != std::string::npos) broken(MessageId::ZipUnnamedEntry);
        if (e.name.find('\\') != std::string::npos) {
            broken(Message(MessageId::ZipBackslashName, {e.name}));
        }
        // Bit 0 of the general-purpose flags marks encryption. It is reported as Encrypted rather
        // than Corrupt, so callers can tell the two apart.
        if (e.flags & 0x0001) {
            throw WorkbookError(ErrorKind::Encrypted, Message(MessageId::ZipEncryptedEntry, {e.name}));
        }
        // Only stored (0) and deflate (8) can be inflated; directory entries are not checked for
        // their method.
        if (!e.directory() && e.method != 0 && e.method != 8) {
            broken(Message(MessageId::ZipUnknownMethod, {e.name, e.method}));
        }
        // A stored entry's bytes are its content, so its two sizes must agree.
        if (e.method == 0 && e.compressedSize != e.size) broken(Message(MessageId::ZipStoredSizeMismatch, {e.name}));

        // The local header must agree with the directory.
        const std::uint64_t l = e.localOffset;
        // The local header must carry the same name and method. Its extra field may differ in
        // length from the central one, so the data's offset is taken from the local header's own
        // lengths.
        if (!r.has(l, 30) || r.u32(l) != kLocalSig) broken(Message(MessageId::ZipLocalHeaderMissing, {e.name}));
        const std::size_t localName = r.u16(l + 26), localExtra = r.u16(l + 28);
        if (!r.has(l + 30, localName + localExtra) || localName != nameLength ||
            std::memcmp(file.data() + l + 30, e.name.data(), nameLength) != 0 || r.u16(l + 8) != e.method) {
            broken(Message(MessageId::ZipLocalHeaderMismatch, {e.name}));
        }
        e.dataOffset = l + 30 + localName + localExtra;
        // Data must end before the central directory begins; with has(), every later read of it
        // stays inside the file.
        if (!r.has(e.dataOffset, e.compressedSize) || e.dataOffset + e.compressedSize > cdOffset) {
            broken(Message(MessageId::ZipDataOutside, {e.name}));
        }
        e.end = e.dataOffset + e.compressedSize;
        // Bit 3 puts the CRC and sizes in a descriptor after the data; e.end then takes in the
        // descriptor, so copies of the entry carry it and the overlap test counts it.
        if (e.flags & 0x0008) {
            // A data descriptor: optional signature, CRC, then 4- or 8-byte sizes.
            std::uint64_t at = e.end;
            if (r.has(at, 4) && r.u32(at) == kDescriptorSig) at += 4;
            if (!r.has(at, 12) || r.u32(at) != e.crc) broken(Message(MessageId::ZipBadDescriptor, {e.name}));
            // The 20-byte form is taken only when the 64-bit fields match and the 32-bit reading
            // does not. Sizes 10 and 20 written wide read as 10 and 0 in 32 bits, so the form is
            // wide; written narrow, u64(at + 4) mixes the two fields and fails, so it is narrow.
            const bool wide = r.has(at, 20) && r.u64(at + 4) == e.compressedSize && r.u64(at + 12) == e.size &&
                              !(r.u32(at + 4) == e.compressedSize && r.u32(at + 8) == e.size);
            e.end = at + (wide ? 20 : 12);
        } else if (r.u32(l + 14) != e.crc && e.method != 0) {
            broken(Message(MessageId::ZipDescriptorCrcMismatch, {e.name}));
        }
        // Duplicates are found without regard to ASCII case, so "A.xml" and "a.xml" collide. These
        // keys keep any leading slash, whereas find's keys drop it.
        const std::string key = lowerAscii(e.name);
        if (!a.byName_.emplace(key, a.entries_.size()).second) broken(Message(MessageId::ZipDuplicateEntry, {e.name}));
        a.entries_.push_back(std::move(e));
        pos += length;
    }
    // Entries may not share bytes: overlapping data is how some zip bombs multiply.
    std::vector<const Entry*> byOffset;
    for (const Entry& e : a.entries_) byOffset.push_back(&e);
    std::sort(byOffset.begin(), byOffset.end(),
              [](const Entry* x, const Entry* y) { return x->localOffset < y->localOffset; });
    for (std::size_t i = 1; i < byOffset.size(); ++i) {
        // Once sorted by local offset, comparing neighbours is enough: if any entry starts before
        // an earlier one ends, so does its successor in the sort. E.g. an entry at 0 ending at 100
        // and one at 90 are refused.
        if (byOffset[i]->localOffset < byOffset[i - 1]->end) {
            broken(Message(MessageId::ZipOverlappingEntries, {byOffset[i - 1]->name, byOffset[i]->name}));
        }
    }
    return a;
}

// Returns null when no entry has the name.
const Entry* Archive::find(std::string_view name) const {
    const auto it = byName_.find(partKey(name));
    return it == byName_.end() ? nullptr : &entries_[it->second];
}

// Streams the content to sink in chunks: a stored entry in slices of up to 1 MiB straight from the
// file, a deflated one through a 256 KiB buffer. The running count is compared with the recorded
// size after each chunk, so inflating that outgrows it stops within one buffer. With checkCrc
// false no CRC is computed.
void Archive::inflate(const Entry& e, const Sink& sink, bool checkCrc) const {
    if (e.size > kMaxPartSize) {
        throw WorkbookError(ErrorKind::TooLarge, Message(MessageId::ZipPartOver2Gb, {e.name}));
    }
    const std::uint8_t* data = file_.data() + e.dataOffset;
    // crc32 with no data gives zlib's initial CRC value.
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    std::uint64_t produced = 0;
    if (e.method == 0) {
        for (std::uint64_t at = 0; at < e.size;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(e.size - at, 1u << 20));
            if (checkCrc) crc = static_cast<std::uint32_t>(crc32(crc, data + at, static_cast<uInt>(n)));
            sink(std::string_view(reinterpret_cast<const char*>(data + at), n));
            at += n;
        }
        produced = e.size;
    } else {
        z_stream z{};
        // Negative window bits select raw deflate without a zlib header, as zip stores it. End
        // calls inflateEnd on every exit, including exceptions thrown by sink or by broken.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
        struct End {
            z_stream* z;
            ~End() { inflateEnd(z); }
        } end{&z};
        std::vector<unsigned char> out(256 * 1024);
        std::uint64_t consumed = 0;
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            // avail_in is a 32-bit uInt, so input is fed at most 1 GiB at a time, and a new slice
            // only once the last one is used up.
            if (z.avail_in == 0 && consumed < e.compressedSize) {
                const auto n = static_cast<uInt>(std::min<std::uint64_t>(e.compressedSize - consumed, 1u << 30));
                z.next_in = const_cast<Bytef*>(data + consumed);
                z.avail_in = n;
                consumed += n;
            }
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            status = ::inflate(&z, Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress was possible; it is accepted when the input slice
            // is used up but more remains, since the next pass feeds it. Any other error marks the
            // data corrupt.
            if (status != Z_OK && status != Z_STREAM_END &&
                !(status == Z_BUF_ERROR && z.avail_in == 0 && consumed < e.compressedSize)) {
                broken(Message(MessageId::ZipBadDeflate, {e.name}));
            }
            const std::size_t n = out.size() - z.avail_out;
            produced += n;
            if (produced > e.size) {
                throw WorkbookError(ErrorKind::Corrupt,
                                    Message(MessageId::ZipInflatesLarger, {e.name, MessageId::SaveAsXlsx}));
            }
            if (checkCrc) crc = static_cast<std::uint32_t>(crc32(crc, out.data(), static_cast<uInt>(n)));
            if (n) sink(std::string_view(reinterpret_cast<const char*>(out.data()), n));
            // No output, no input left and none to feed, yet no stream end: the deflate data stops
            // short.
            if (status != Z_STREAM_END && n == 0 && z.avail_in == 0 && consumed >= e.compressedSize) {
                broken(Message(MessageId::ZipDeflateTruncated, {e.name}));
            }
        }
    }
    // A stored entry always matches here; a deflate stream that ends before the recorded size is
    // caught here.
    if (produced != e.size) broken(Message(MessageId::ZipInflatedSizeMismatch, {e.name}));
    if (checkCrc && crc != e.crc) broken(Message(MessageId::ZipCrcMismatch, {e.name}));
}

#ifdef ZEMBRIX_NO_THREADS
// Built without threads (the browser page): inflating runs in line with sink.
void Archive::inflateAhead(const Entry& e, const Sink& sink) const {
    inflate(e, sink);
}
#else
// A worker inflates into 1 MiB chunks while this thread hands earlier chunks to sink, with at most
// four chunks waiting. Parts under 4 MiB are inflated inline.
void Archive::inflateAhead(const Entry& e, const Sink& sink) const {
    if (e.size < (4u << 20)) {  // not worth a thread
        inflate(e, sink);
        return;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> ready;
    bool finished = false, cancelled = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        std::string chunk;
        // hand blocks while four chunks wait. Cancellation is thrown as an exception to unwind
        // inflate from inside its sink, and the catch below does not record it as a failure.
        const auto hand = [&](bool last) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return ready.size() < 4 || cancelled; });
            if (cancelled) throw std::runtime_error("cancelled");
            if (!chunk.empty()) ready.push_back(std::move(chunk));
            chunk = std::string();
            finished = last;
            lock.unlock();
            changed.notify_all();
        };
        try {
            inflate(e, [&](std::string_view data) {
                chunk.append(data);
                if (chunk.size() >= (1u << 20)) hand(false);
            });
            // The last call passes the partial chunk left over and sets finished.
            hand(true);
        } catch (...) {
            std::lock_guard lock(mutex);
            // A failure in inflate, such as corrupt data, is kept for the caller; finished is set
            // so that the loop below stops.
            if (!cancelled) failure = std::current_exception();
            finished = true;
            changed.notify_all();
        }
    });
    try {
        for (;;) {
            std::string chunk;
            {
                std::unique_lock lock(mutex);
                // Wakes for a chunk or for the end; chunks queued before the worker finished are
                // still handed on before the loop breaks.
                changed.wait(lock, [&] { return !ready.empty() || finished; });
                if (ready.empty()) break;
                chunk = std::move(ready.front());
                ready.pop_front();
            }
            // Wakes the worker if it waits for room.
            changed.notify_all();
            sink(chunk);
        }
    } catch (...) {
        {
            // sink threw: the worker is cancelled at its next hand and joined before sink's
            // exception goes on, so it never outlives the locals it uses; any failure of its own
            // is then dropped.
            std::lock_guard lock(mutex);
            cancelled = true;
        }
        changed.notify_all();
        worker.join();
        throw;
    }
    worker.join();
    // The worker's failure is rethrown only after the join.
    if (failure) std::rethrow_exception(failure);
}

#endif

// The size is checked before anything is inflated; e.size >> 20 gives whole MiB for the message,
// e.g. 5,242,880 bytes gives 5.
std::string Archive::read(const Entry& e, std::size_t limit) const {
    if (e.size > limit) {
        throw WorkbookError(ErrorKind::TooLarge, Message(MessageId::ZipPartTooLarge, {e.name, e.size >> 20}));
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(e.plausibleSize()));
    inflate(e, [&](std::string_view chunk) { out.append(chunk); });
    return out;
}

// ---- writing

Deflater::Deflater(int level, ByteSink& out) : stream_(new z_stream{}), out_(out) {
    // The stream is allocated on the heap and owned through stream_. If init fails, the
    // constructor throws and the destructor never runs, so it is deleted here.
    auto* z = static_cast<z_stream*>(stream_);
    if (deflateInit2(z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete z;
        throw std::bad_alloc();
    }
    crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
}

Deflater::~Deflater() {
    auto* z = static_cast<z_stream*>(stream_);
    deflateEnd(z);
    delete z;
}

// Runs deflate into a 1 MiB buffer and writes the buffer to out_ only when it is full, so output
// goes out in 1 MiB writes plus the rest at finish. With Z_NO_FLUSH it returns once the input is
// used up; with Z_FINISH it loops until the stream ends.
void Deflater::run(const unsigned char* data, std::size_t size, int flush) {
    static constexpr std::size_t kBuffer = 1 << 20;
    auto* z = static_cast<z_stream*>(stream_);
    z->next_in = const_cast<Bytef*>(data);
    z->avail_in = static_cast<uInt>(size);
    if (buffer_.size() < kBuffer) buffer_.resize(kBuffer);
    for (;;) {
        if (used_ == kBuffer) {
            out_.write(buffer_);
            used_ = 0;
        }
        const std::size_t room = kBuffer - used_;
        z->next_out = buffer_.data() + used_;
        z->avail_out = static_cast<uInt>(room);
        const int status = deflate(z, flush);
        used_ += room - z->avail_out;
        if (status == Z_STREAM_END) return;
        if (status != Z_OK && status != Z_BUF_ERROR) throw std::logic_error("deflate failed");
        // Room left in the buffer means deflate had nothing more to emit for this input; a buffer
        // filled exactly goes round again, is written out, and deflate is asked once more.
        if (z->avail_in == 0 && z->avail_out != 0 && flush == Z_NO_FLUSH) return;
    }
}

// The CRC and size are of the uncompressed input; slices of at most 1 GiB keep avail_in inside a
// 32-bit uInt.
void Deflater::write(std::string_view data) {
    while (!data.empty()) {
        const std::size_t n = std::min<std::size_t>(data.size(), 1u << 30);
        const auto* p = reinterpret_cast<const unsigned char*>(data.data());
        crc_ = static_cast<std::uint32_t>(crc32(crc_, p, static_cast<uInt>(n)));
        size_ += n;
        run(p, n, Z_NO_FLUSH);
        data.remove_prefix(n);
    }
}

// Ends the stream, writes the buffered tail and returns the CRC and uncompressed size; the stream
// is not reset, so only one finish per Deflater.
Written Deflater::finish() {
    run(nullptr, 0, Z_FINISH);
    out_.write(std::span<const std::uint8_t>(buffer_).first(used_));
    used_ = 0;
    return {crc_, size_};
}

namespace {

// kWindow is deflate's 32 KiB window, all the earlier data a piece can refer back to.
constexpr std::size_t kPiece = 1 << 20;
constexpr std::size_t kWindow = 32 << 10;

// A megabyte of a part and what it compresses to.
struct Piece {
    std::string input;
    std::string dictionary;  // the window of input before it
    bool last = false;
    // taken means a worker has claimed the piece, done that it is compressed or has failed; both
    // are read and written only under State's mutex.
    bool taken = false, done = false;
    std::unique_ptr<Bytef[]> output;
    std::size_t outputSize = 0;
    std::uint32_t crc = 0;
};

// A z_stream kept for piece after piece.
class PieceCompressor {
public:
    explicit PieceCompressor(int level) {
        if (deflateInit2(&z_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
    }
    ~PieceCompressor() { deflateEnd(&z_); }
    PieceCompressor(const PieceCompressor&) = delete;
    PieceCompressor& operator=(const PieceCompressor&) = delete;

    // Each piece is a fresh deflate run primed with the previous 32 KiB as dictionary, so matches
    // can reach across the boundary. A sync flush ends the output on a byte boundary without a
    // final block, so the pieces laid end to end make one raw deflate stream; only the last uses
    // Z_FINISH. The CRC covers this piece's input alone and is combined later.
    void compress(Piece& p) {
        if (deflateReset(&z_) != Z_OK) throw std::logic_error("deflateReset failed");
        if (!p.dictionary.empty() && deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(p.dictionary.data()),
                                                          static_cast<uInt>(p.dictionary.size())) != Z_OK) {
            throw std::logic_error("deflateSetDictionary failed");
        }
        // The bound of a whole stream, and room for the flush's empty block besides.
        const std::size_t room = deflateBound(&z_, static_cast<uLong>(p.input.size())) + 64;
        p.output.reset(new Bytef[room]);  // left uninitialised: deflate writes what is used
        z_.next_in = reinterpret_cast<Bytef*>(p.input.data());
        z_.avail_in = static_cast<uInt>(p.input.size());
        z_.next_out = p.output.get();
        z_.avail_out = static_cast<uInt>(room);
        const int status = deflate(&z_, p.last ? Z_FINISH : Z_SYNC_FLUSH);
        // Input left over or an output buffer filled up means the bound did not hold; either is
        // treated as failure.
        if ((p.last ? status != Z_STREAM_END : status != Z_OK) || z_.avail_in != 0 || z_.avail_out == 0) {
            throw std::logic_error("deflate failed");
        }
        p.outputSize = room - z_.avail_out;
        p.crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(p.input.data()), static_cast<uInt>(p.input.size())));
    }

private:
    z_stream z_{};
};

}  // namespace

// Shared by the deflater and its workers; every field of the threaded build except level, out,
// window, crc and size is guarded by mutex.
struct ParallelDeflater::State {
    State(int compression, ByteSink& sink) : level(compression), out(sink) {}
    int level;
    ByteSink& out;
    std::string window;  // the last kWindow bytes handed
    std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    std::uint64_t size = 0;

    // The piece's output goes out and its check value joins the part's.
    void emit(const Piece& p) {
        out.write(std::span<const std::uint8_t>(p.output.get(), p.outputSize));
        // crc32_combine gives the CRC of A followed by B from the CRCs of each and B's length, so
        // pieces must be emitted in order for both the bytes and the CRC to be right.
        crc = static_cast<std::uint32_t>(crc32_combine(crc, p.crc, static_cast<z_off_t>(p.input.size())));
        size += p.input.size();
    }
#ifdef ZEMBRIX_NO_THREADS
    std::optional<PieceCompressor> compressor;
#else
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<Piece>> pieces;  // handed and not yet written, in order
    bool stopping = false;
    std::exception_ptr failure;
    std::vector<std::thread> workers;

    // Each worker owns its own z_stream and takes the first piece in the queue not yet taken,
    // compressing it outside the lock. If its compressor cannot be made, the failure is recorded
    // and this worker ends. A compression failure is recorded too, the piece is marked done and
    // the worker goes on; drain rethrows it.
    void work() {
        std::optional<PieceCompressor> compressor;
        try {
            compressor.emplace(level);
        } catch (...) {
            std::lock_guard lock(mutex);
            if (!failure) failure = std::current_exception();
            changed.notify_all();
            return;
        }
        std::unique_lock lock(mutex);
        for (;;) {
            Piece* next = nullptr;
            changed.wait(lock, [&] {
                const auto it = std::find_if(pieces.begin(), pieces.end(), [](const auto& q) { return !q->taken; });
                next = it == pieces.end() ? nullptr : it->get();
                return stopping || next != nullptr;
            });
            // stopping comes before any waiting piece, so stop() does not wait for queued work.
            if (stopping) return;
            Piece& p = *next;
            p.taken = true;
            lock.unlock();
            try {
                compressor->compress(p);
            } catch (...) {
                lock.lock();
                if (!failure) failure = std::current_exception();
                p.done = true;
                changed.notify_all();
                continue;
            }
            lock.lock();
            p.done = true;
            changed.notify_all();
        }
    }

    // Writes the finished pieces at the front; with all, waits for every piece.
    void drain(bool all) {
        for (;;) {
            std::unique_ptr<Piece> p;
            {
                std::unique_lock lock(mutex);
                // With all false the predicate holds at once, so only pieces already done are
                // written; with all it waits until the front piece is done or the queue is empty.
                // Pieces leave only from the front, so a done piece behind an unfinished one waits
                // its turn.
                changed.wait(lock, [&] { return failure || pieces.empty() || pieces.front()->done || !all; });
                if (failure) std::rethrow_exception(failure);
                if (pieces.empty() || !pieces.front()->done) return;
                p = std::move(pieces.front());
                pieces.pop_front();
            }
            changed.notify_all();
            // Emitting outside the lock lets workers go on while the output is written.
            emit(*p);
        }
    }

    // Sets stopping and joins every worker; pieces still queued are dropped. The destructor and a
    // failed constructor both call it.
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        for (std::thread& t : workers) t.join();
        workers.clear();
    }
#endif
};

ParallelDeflater::ParallelDeflater(int level, ByteSink& out) : state_(std::make_unique<State>(level, out)) {
#ifndef ZEMBRIX_NO_THREADS
    // Between one and four workers; hardware_concurrency may return 0, which clamps to 1.
    const unsigned cores = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    try {
        for (unsigned i = 0; i < cores; ++i) state_->workers.emplace_back([s = state_.get()] { s->work(); });
    } catch (...) {
        state_->stop();  // the threads already started must not outlive a deflater never made
        throw;
    }
#endif
}

ParallelDeflater::~ParallelDeflater() {
#ifndef ZEMBRIX_NO_THREADS
    state_->stop();
#endif
}

// Gathers input in pending_ until it holds exactly kPiece bytes, then hands it on. Writes of 700
// KiB and then 600 KiB: the first is held, 324 KiB of the second complete a piece that is handed
// on, and 276 KiB stay pending.
void ParallelDeflater::write(std::string_view data) {
    if (pending_.capacity() < kPiece) pending_.reserve(kPiece);
    while (!data.empty()) {
        const std::size_t n = std::min(data.size(), kPiece - pending_.size());
        pending_.append(data.substr(0, n));
        data.remove_prefix(n);
        if (pending_.size() == kPiece) {
            hand(std::move(pending_), false);
            pending_ = std::string();
            pending_.reserve(kPiece);
        }
    }
}

// The piece's dictionary is the window as it stood, the last 32 KiB before this chunk, and only
// then is the window moved on. A 10 KiB chunk after a full piece leaves a window of that piece's
// last 22 KiB plus the 10 KiB.
void ParallelDeflater::hand(std::string&& chunk, bool last) {
    State& s = *state_;
    auto piece = std::make_unique<Piece>();
    piece->dictionary = s.window;
    if (chunk.size() >= kWindow) {
        s.window.assign(chunk, chunk.size() - kWindow, kWindow);
    } else {
        s.window += chunk;
        if (s.window.size() > kWindow) s.window.erase(0, s.window.size() - kWindow);
    }
    piece->input = std::move(chunk);
    piece->last = last;
#ifdef ZEMBRIX_NO_THREADS
    if (!s.compressor) s.compressor.emplace(s.level);
    s.compressor->compress(*piece);
    s.emit(*piece);
#else
    // A few pieces in flight keep every core busy without holding much.
    for (;;) {
        s.drain(false);
        std::unique_lock lock(s.mutex);
        if (s.failure) std::rethrow_exception(s.failure);
        // At most workers + 2 pieces are queued; when the queue is full, this waits until the
        // front piece is done, and the next pass drains it.
        if (s.pieces.size() < s.workers.size() + 2) {
            s.pieces.push_back(std::move(piece));
            break;
        }
        s.changed.wait(lock, [&] { return s.failure || s.pieces.front()->done; });
    }
    s.changed.notify_all();
#endif
}

// The last piece may be empty, when the data is a multiple of kPiece or there is none; it is still
// compressed with Z_FINISH to end the stream. drain(true) then writes every piece left; the
// unthreaded build has emitted each one in hand already.
Written ParallelDeflater::finish() {
    hand(std::move(pending_), true);
    pending_ = std::string();
#ifndef ZEMBRIX_NO_THREADS
    state_->drain(true);
#endif
    return {state_->crc, state_->size};
}

// The Producer owns the content, and each run builds its own Deflater, so the content is
// compressed anew each time it runs.
Producer deflated(std::string content, int level) {
    return [content = std::move(content), level](ByteSink& out) {
        Deflater d(level, out);
        d.write(content);
        return d.finish();
    };
}

namespace {

// No zip64 fields are written, so each size and offset must fit in 32 bits.
[[noreturn]] void resultTooLarge() {
    throw WorkbookError(ErrorKind::TooLarge, MessageId::ZipResultOver4Gb);
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What an entry's local header and its central record share.
struct Header {
    // 20 is version 2.0, the one deflate needs.
    std::uint16_t version = 20;  // needed to extract
    std::uint16_t flags = 0;
    std::uint16_t method = 8;
    std::uint16_t time = 0, date = 0;
    Written content;
    std::uint64_t compressed = 0;
    std::span<const std::uint8_t> name, extra;
};

// What only the central record holds.
struct CentralOnly {
    std::uint16_t madeBy = 20, disk = 0, internal = 0;
    std::uint32_t external = 0;
    std::span<const std::uint8_t> comment;
};

void appendBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The fields both records hold in the same order, from the version needed on.
void appendShared(std::vector<std::uint8_t>& out, const Header& h) {
    append16(out, h.version);
    append16(out, h.flags);
    append16(out, h.method);
    append16(out, h.time);
    append16(out, h.date);
    // These 32-bit writes hold the whole values only because writeEntry refuses sizes from
    // 0xFFFFFFFF up.
    append32(out, h.content.crc);
    append32(out, h.compressed);
    append32(out, h.content.size);
    append16(out, h.name.size());
    append16(out, h.extra.size());
}

void appendLocal(std::vector<std::uint8_t>& out, const Header& h) {
    append32(out, kLocalSig);
    appendShared(out, h);
    appendBytes(out, h.name);
    appendBytes(out, h.extra);
}

void appendCentral(std::vector<std::uint8_t>& out, const Header& h, const CentralOnly& c, std::uint64_t offset) {
    // 0xFFFFFFFF itself is refused too, since in a central record it means the offset lies in a
    // zip64 record.
    if (offset >= 0xFFFFFFFFu) resultTooLarge();
    append32(out, kCentralSig);
    append16(out, c.madeBy);
    appendShared(out, h);
    append16(out, c.comment.size());
    append16(out, c.disk);
    append16(out, c.internal);
    append32(out, c.external);
    append32(out, offset);
    appendBytes(out, h.name);
    appendBytes(out, h.extra);
    appendBytes(out, c.comment);
}

// The end of the central directory, which lies in out from cdOffset on.
void appendEnd(std::vector<std::uint8_t>& out, std::size_t count, std::uint64_t cdOffset, std::uint64_t cdSize,
               std::span<const std::uint8_t> comment) {
    // The entry count goes in twice, for this disk and in all; both disk numbers are zero.
    if (count > 0xFFFF || cdOffset >= 0xFFFFFFFFu || cdOffset + cdSize >= 0xFFFFFFFFu) resultTooLarge();
    append32(out, kEndSig);
    append16(out, 0);
    append16(out, 0);
    append16(out, count);
    append16(out, count);
    append32(out, cdSize);
    append32(out, cdOffset);
    append16(out, comment.size());
    appendBytes(out, comment);
}

// An entry's local header, then its content as produce writes it; the CRC and the
// sizes are patched into the header once known. Returns the header as it now stands.
Header writeEntry(Header h, const Producer& produce, std::vector<std::uint8_t>& out, ByteSink& sink) {
    // The header goes out first with zero CRC and sizes. The compressed size is what produce
    // wrote, measured by sink positions, and the three values are patched in at +14, past the
    // signature (4), version, flags, method, time and date (2 each). The sink must allow patching
    // bytes already written.
    const std::uint64_t at = sink.position();
    h.content = {};
    h.compressed = 0;
    out.clear();
    appendLocal(out, h);
    sink.write(out);
    const std::uint64_t data = sink.position();
    h.content = produce(sink);
    h.compressed = sink.position() - data;
    if (h.content.size >= 0xFFFFFFFFu || h.compressed >= 0xFFFFFFFFu) resultTooLarge();
    std::uint8_t sizes[12];
    setU32(sizes, h.content.crc);
    setU32(sizes + 4, static_cast<std::uint32_t>(h.compressed));
    setU32(sizes + 8, static_cast<std::uint32_t>(h.content.size));
    sink.patch(at + 14, sizes);
    return h;
}

// A replaced entry takes its original's fields but for the method, the sizes
// (no data descriptor) and the extra field (no zip64 record). The header's
// spans point into the file and into the extras here, which moving keeps in place.
struct Replaced {
    Header header;
    CentralOnly central;
    std::vector<std::uint8_t> localExtra, centralExtra;
};

// The local fields come from the original local header, with a version of at least 20 and bit 3
// cleared, since the sizes now stand in the header. The method stays Header's default 8, so
// produce must write raw deflate data.
Replaced writeReplaced(const Reader& r, const Entry& e, const Producer& produce, std::vector<std::uint8_t>& out,
                       ByteSink& sink) {
    const auto file = r.d;
    const std::uint64_t l = e.localOffset;
    const std::size_t c = e.centralOffset;
    const std::size_t nameLength = r.u16(l + 26);
    Replaced x;
    x.localExtra = withoutZip64(file.subspan(l + 30 + nameLength, r.u16(l + 28)));
    Header& h = x.header;
    h.version = std::max<std::uint16_t>(r.u16(l + 4), 20);
    h.flags = static_cast<std::uint16_t>(e.flags & 0xFFF7u);
    h.time = r.u16(l + 10);
    h.date = r.u16(l + 12);
    h.name = file.subspan(l + 30, nameLength);
    h.extra = x.localExtra;
    // writeEntry returns the header with its CRC and sizes. The central record's version, time,
    // date, name and extra then replace the local ones, while flags, method and sizes carry over.
    h = writeEntry(h, produce, out, sink);

    const std::size_t centralName = r.u16(c + 28), extraLength = r.u16(c + 30), commentLength = r.u16(c + 32);
    x.centralExtra = withoutZip64(file.subspan(c + 46 + centralName, extraLength));
    h.version = std::max<std::uint16_t>(r.u16(c + 6), 20);
    h.time = r.u16(c + 12);
    h.date = r.u16(c + 14);
    h.name = file.subspan(c + 46, centralName);
    h.extra = x.centralExtra;
    // madeBy is at +4, disk at +34, internal at +36, external at +38, and the comment follows the
    // extra field.
    x.central = {r.u16(c + 4), r.u16(c + 34), r.u16(c + 36), r.u32(c + 38),
                 file.subspan(c + 46 + centralName + extraLength, commentLength)};
    return x;
}

// A kept entry's central record as it was, pointing at where its bytes now lie.
void appendKeptCentral(const Reader& r, const Entry& e, std::uint64_t offset, std::vector<std::uint8_t>& out) {
    // The record's bytes are copied and only the local header's offset changes: at +42 when that
    // field is not all ones, otherwise inside the zip64 record.
    if (offset >= 0xFFFFFFFFu) resultTooLarge();
    const auto file = r.d;
    const std::size_t c = e.centralOffset;
    const std::size_t at = out.size();
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(c),
               file.begin() + static_cast<std::ptrdiff_t>(c + e.centralLength));
    if (r.u32(c + 42) != 0xFFFFFFFFu) {
        setU32(out.data() + at + 42, static_cast<std::uint32_t>(offset));
        return;
    }
    // The offset lives in the zip64 record, after the sizes it also holds.
    const std::size_t nameLength = r.u16(c + 28), extraLength = r.u16(c + 30);
    std::size_t pos = at + 46 + nameLength;
    const std::size_t stop = pos + extraLength;
    while (pos + 4 <= stop) {
        const std::size_t length = getU16(out.data() + pos + 2);
        if (getU16(out.data() + pos) == kZip64Extra) {
            // The zip64 values come in the order size, compressed size, offset, each present only
            // when its 32-bit field is all ones. With the size all ones and the compressed size
            // not, the offset lies at pos + 4 + 8. It is written as a low word and a zero high
            // word, the offset being under 4 GiB.
            std::size_t field =
                pos + 4 + (r.u32(c + 24) == 0xFFFFFFFFu ? 8 : 0) + (r.u32(c + 20) == 0xFFFFFFFFu ? 8 : 0);
            if (field + 8 <= pos + 4 + length) {
                setU32(out.data() + field, static_cast<std::uint32_t>(offset));
                setU32(out.data() + field + 4, 0);
            }
            break;
        }
        pos += 4 + length;
    }
}

}  // namespace

// Each kept entry is copied whole, from its local header through its data and any descriptor, so
// its CRC, sizes and flags stay valid and only its offset changes. Entries are written in the
// order they lay in the file and the directory in the original entry order; removed indices are
// skipped in both. Bytes lying between entries are not copied, and the archive comment is kept.
void rebuild(const Archive& archive, const std::map<std::size_t, Producer>& replaced,
             const std::set<std::size_t>& removed, ByteSink& sink) {
    const auto file = archive.file();
    const auto& entries = archive.entries();
    const Reader r{file};
    // Local headers and the central directory are put together here, a record at a time.
    std::vector<std::uint8_t> out;

    // Entries in the order their bytes lie in the file.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!removed.count(i)) order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](std::size_t x, std::size_t y) { return entries[x].localOffset < entries[y].localOffset; });
    // Filled only for entries that are written, indexed by the entries' original numbers.
    std::vector<std::uint64_t> newOffset(entries.size());
    std::map<std::size_t, Replaced> written;
    for (const std::size_t i : order) {
        const Entry& e = entries[i];
        newOffset[i] = sink.position();
        const auto it = replaced.find(i);
        if (it == replaced.end()) {
            sink.write(
                file.subspan(static_cast<std::size_t>(e.localOffset), static_cast<std::size_t>(e.end - e.localOffset)));
        } else {
            written.emplace(i, writeReplaced(r, e, it->second, out, sink));
        }
    }

    // The central directory, in the order of the original.
    const std::uint64_t cdOffset = sink.position();
    out.clear();
    std::size_t count = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (removed.count(i)) continue;
        ++count;
        const auto it = written.find(i);
        if (it == written.end()) {
            appendKeptCentral(r, entries[i], newOffset[i], out);
        } else {
            appendCentral(out, it->second.header, it->second.central, newOffset[i]);
        }
    }
    // The directory's size is out.size() before the end record is appended, since arguments are
    // worked out before the call.
    appendEnd(out, count, cdOffset, out.size(), archive.comment());
    sink.write(out);
}

// Each value is clamped into its field: years to 1980 through 2107, what seven bits counted from
// 1980 hold. Seconds are halved for DOS time's two-second steps, so 59 is stored as 29.
std::uint32_t dosDateTime(int year, int month, int day, int hour, int minute, int second) {
    year = std::clamp(year, 1980, 2107);
    const auto date =
        static_cast<std::uint32_t>(((year - 1980) << 9) | (std::clamp(month, 1, 12) << 5) | std::clamp(day, 1, 31));
    const auto time = static_cast<std::uint32_t>((std::clamp(hour, 0, 23) << 11) | (std::clamp(minute, 0, 59) << 5) |
                                                 (std::clamp(second, 0, 59) / 2));
    return (date << 16) | time;
}

// The low 16 bits are the time and the high 16 bits the date, as dosDateTime packs them.
Writer::Writer(ByteSink& out, std::uint32_t when)
    : out_(out), time_(static_cast<std::uint16_t>(when & 0xFFFF)), date_(static_cast<std::uint16_t>(when >> 16)) {
}

void Writer::entry(std::string_view name, std::uint16_t method, const Producer& produce) {
    // Entries after finish are refused, as are names that are empty or too long for the 16-bit
    // length field. The central record is built now in central_ and written at finish; record_ is
    // scratch reused for local headers.
    if (finished_) throw std::logic_error("zip::Writer: an entry after finish");
    if (name.empty() || name.size() > 0xFFFF) throw std::logic_error("zip::Writer: no name, or one too long");
    Header h;
    h.method = method;
    // Names are UTF-8; bit 11 says so to readers that would take them for the DOS code page.
    const bool ascii =
        std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    h.flags = ascii ? 0 : 0x0800;
    h.time = time_;
    h.date = date_;
    h.name = asBytes(name);
    const std::uint64_t offset = out_.position();
    h = writeEntry(h, produce, record_, out_);
    // Made on Unix, a regular file readable by all: unzip then gives it the usual permissions.
    appendCentral(central_, h, {0x0314, 0, 0, 0100644u << 16, {}}, offset);
    ++count_;
}

void Writer::add(std::string_view name, const Producer& produce) {
    // The producer must write raw deflate data, since the method is 8.
    entry(name, 8, produce);
}

void Writer::add(std::string_view name, std::span<const std::uint8_t> content, int level) {
    const std::string_view text(reinterpret_cast<const char*>(content.data()), content.size());
    // Empty content is stored with zero sizes and the CRC of nothing.
    if (content.empty()) {
        entry(name, 0, [](ByteSink&) { return Written{static_cast<std::uint32_t>(crc32(0, nullptr, 0)), 0}; });
        return;
    }
    // The content is compressed in memory first so the method can be chosen: 1000 bytes packing to
    // 1003 are stored. The lambda refers to locals, which is fine because entry runs it before
    // returning.
    std::vector<std::uint8_t> packed;
    VectorSink sink(packed);
    Deflater d(level, sink);
    d.write(text);
    const Written w = d.finish();
    // What deflate cannot shrink (a workbook is a zip already) is stored as it is.
    const bool store = packed.size() >= content.size();
    entry(name, store ? 0 : 8, [&](ByteSink& out) {
        out.write(store ? content : std::span<const std::uint8_t>(packed));
        return w;
    });
}

// Control characters, DEL and the ASCII characters Windows refuses become '_', trailing spaces and
// dots are dropped, and names are kept within 255 UTF-16 units, then made distinct by
// unicode::distinctNames with the same limit. A name left empty becomes "_".
std::vector<std::string> packedNames(const std::vector<std::string>& wanted) {
    constexpr std::size_t kUnits = 255;  // a Windows file name's limit
    constexpr std::string_view kRefused = "\\/:*?\"<>|";
    std::vector<std::string> names;
    names.reserve(wanted.size());
    for (const std::string& w : wanted) {
        std::string name;
        for (std::size_t i = 0, length = 1; i < w.size(); i += length) {
            const char32_t c = unicode::decodeUtf8(w, i, length);
            if (c < 0x20 || c == 0x7F || (c < 0x80 && kRefused.find(static_cast<char>(c)) != std::string_view::npos)) {
                name += '_';
            } else {
                unicode::appendUtf8(name, c);
            }
        }
        while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
        if (unicode::utf16Length(name) > kUnits) {
            // The stem gives way, so that the extension still says what the file is.
            const std::size_t dot = name.rfind('.');
            // An extension of up to 16 bytes, dot included, is kept: a 300-unit name ending
            // ".xlsx" keeps ".xlsx", and its stem is cut to 250 units.
            const std::string extension = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
            name.resize(unicode::prefixOfUnits(name, kUnits - unicode::utf16Length(extension)));
            while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
            name += extension;
        }
        if (name.empty()) name = "_";
        names.push_back(std::move(name));
    }
    return unicode::distinctNames(names, kUnits, true);
}

std::vector<std::uint8_t> packFiles(const std::vector<std::pair<std::string, std::span<const std::uint8_t>>>& files,
                                    std::uint32_t dosTime) {
    // Stored at worst, each file costs its bytes and its two records, each with the name
    // (three bytes of U+FFFD for a byte at worst, and " (65535)"): known before anything is compressed.
    std::uint64_t most = 22;
    // One 1000-byte file named "a.txt" gives 22 + 1000 + 76 + 2 × (15 + 8) = 1144. Refusing past
    // 65535 files or a bound of 4 GiB or more, the limits appendEnd and writeEntry apply, means no
    // write can fail partway; the bound also sizes the reserve.
    for (const auto& file : files) most += file.second.size() + 30 + 46 + 2 * (3 * file.first.size() + 8);
    if (files.size() > 0xFFFF || most >= 0xFFFFFFFFu) {
        throw WorkbookError(ErrorKind::TooLarge, Message(MessageId::ZipPackTooLarge, {files.size(), most >> 20}));
    }
    std::vector<std::string> wanted;
    for (const auto& file : files) wanted.push_back(file.first);
    const std::vector<std::string> names = packedNames(wanted);
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(most));
    VectorSink sink(out);
    Writer zip(sink, dosTime);
    for (std::size_t i = 0; i < files.size(); ++i) zip.add(names[i], files[i].second, kLevel);
    zip.finish();
    return out;
}

void Writer::finish() {
    // A second call does nothing. The end record is appended to central_, so the directory and the
    // end go out in one write, with an empty archive comment.
    if (finished_) return;
    finished_ = true;
    const std::uint64_t cdOffset = out_.position();
    const std::uint64_t cdSize = central_.size();
    appendEnd(central_, count_, cdOffset, cdSize, {});
    out_.write(central_);
}

}  // namespace zembrix::zip
