/*
 * Reads compound files and rewrites one stream inside them. Loading runs in a fixed order: the
 * header, the FAT (header list plus DIFAT chain), the directory, a walk of its tree, the mini
 * stream with its mini FAT, and the chain of every reachable stream. Each sector and mini sector
 * may be claimed by one owner only, so loops, shared sectors and out-of-range links end in a
 * Corrupt WorkbookError. Reading copies a stream unit by unit, or views it in place when its
 * sectors are consecutive. Replacing builds a Patch from copies of the tables, rewrites the
 * stream's chain, updates its directory entry (and the root's when the mini stream grew), and
 * streams the new image to a ByteSink.
 */
#include "workbook/container/cfb.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

#include "messages/message.h"
#include "workbook/bytes.h"
#include "workbook/error.h"
#include "workbook/unicode.h"

namespace zembrix::cfb {

namespace {

using bytes::getU16;
using bytes::getU32;

// Values a FAT entry may hold instead of a next sector number: unused, end of chain, a FAT sector,
// a DIFAT sector.
constexpr std::uint32_t kFree = 0xFFFFFFFFu;
constexpr std::uint32_t kEnd = 0xFFFFFFFEu;
constexpr std::uint32_t kFatSect = 0xFFFFFFFDu;
constexpr std::uint32_t kDifSect = 0xFFFFFFFCu;
// A directory link with this value points to no entry.
constexpr std::uint32_t kNoStream = 0xFFFFFFFFu;

// Streams smaller than this many bytes live in the mini stream; readHeader rejects files that
// state another cutoff.
constexpr std::uint32_t kMiniCutoff = 4096;
// Mini sector size in bytes; the header's mini shift must be 6 (2^6 = 64).
constexpr std::uint32_t kMiniSize = 64;
// FAT sector numbers kept in the header itself; a file with more FAT sectors lists the rest in the
// DIFAT chain.
constexpr std::uint32_t kHeaderDifat = 109;
// A 512-byte sector holds 4 entries, a 4096-byte one 32.
constexpr std::size_t kDirEntrySize = 128;

// Sector owners besides directory entries (entry 0, the root, owns the mini stream).
constexpr std::uint32_t kOwnerNone = 0xFFFFFFFFu;
// label() turns each of these into its own message; any other owner value is read as a
// directory-entry index.
constexpr std::uint32_t kOwnerFat = 0xFFFFFFF0u;
constexpr std::uint32_t kOwnerDifat = 0xFFFFFFF1u;
constexpr std::uint32_t kOwnerDir = 0xFFFFFFF2u;
constexpr std::uint32_t kOwnerMiniFat = 0xFFFFFFF3u;

// Header fields.
constexpr std::size_t kOffMajor = 0x1A;
constexpr std::size_t kOffByteOrder = 0x1C;
constexpr std::size_t kOffSectorShift = 0x1E;
constexpr std::size_t kOffMiniShift = 0x20;
constexpr std::size_t kOffFatCount = 0x2C;
constexpr std::size_t kOffDirStart = 0x30;
constexpr std::size_t kOffMiniCutoff = 0x38;
constexpr std::size_t kOffMiniFatStart = 0x3C;
constexpr std::size_t kOffMiniFatCount = 0x40;
constexpr std::size_t kOffDifatStart = 0x44;
constexpr std::size_t kOffDifatCount = 0x48;
// The 109 four-byte FAT sector numbers run from 0x4C to 0x4C + 436 = 512, which is why readHeader
// needs at least 512 bytes.
constexpr std::size_t kOffDifat = 0x4C;

// Directory entry fields.
constexpr std::size_t kOffNameLen = 0x40;
// The name occupies the entry's first 64 bytes as UTF-16; the byte count at kOffNameLen includes
// its terminating null.
constexpr std::size_t kOffType = 0x42;
constexpr std::size_t kOffLeft = 0x44;
constexpr std::size_t kOffRight = 0x48;
constexpr std::size_t kOffChild = 0x4C;
constexpr std::size_t kOffStart = 0x74;
// The size's low half is here and its high half in the next four bytes, read only for version 4
// files.
constexpr std::size_t kOffSize = 0x78;

using Id = MessageId;

// The specific reason is wrapped in the general corruption message together with the advice to
// save as .xls; never returns.
[[noreturn]] void corrupt(Message what) {
    throw WorkbookError(ErrorKind::Corrupt, Message(Id::CfbCorrupt, {std::move(what), Id::SaveAsXls}));
}

// UTF-8 for messages; the control characters some names start with (\005, \001) are dropped.
std::string utf8(std::u16string_view s) {
    std::string out = unicode::toUtf8(s);
    // Bytes of a multi-byte UTF-8 sequence are all 0x80 or above, so only single control
    // characters are removed.
    std::erase_if(out, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    return out;
}

[[noreturn]] void tooLarge() {
    // Raised when a rewrite would need a sector or mini sector number at or past the marker
    // values.
    throw WorkbookError(ErrorKind::TooLarge, Id::CfbTooLarge);
}

char16_t asciiLower(char16_t c) {
    // Only A-Z are folded, so names differing in other letters count as different.
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) {
    // Example: ceilDiv(5000, 4096) = 2, ceilDiv(4096, 4096) = 1, ceilDiv(0, 4096) = 0.
    return (a + b - 1) / b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading

bool CompoundFile::hasSignature(std::span<const std::uint8_t> bytes) noexcept {
    static constexpr std::array<std::uint8_t, 8> kSig{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // Inputs shorter than the eight signature bytes never match.
    return bytes.size() >= kSig.size() && std::equal(kSig.begin(), kSig.end(), bytes.begin());
}

// The image is moved in and load() throws on any fault, so only a fully checked file is returned.
CompoundFile CompoundFile::parse(std::vector<std::uint8_t> image) {
    if (!hasSignature(image)) {
        throw WorkbookError(ErrorKind::NotWorkbook, Message(Id::CfbNoSignature, {Id::SaveAsXls}));
    }
    CompoundFile f;
    f.image_ = std::move(image);
    f.load();
    return f;
}

const std::vector<DirEntry>& CompoundFile::entries() const noexcept {
    return entries_;
}
const std::vector<std::uint8_t>& CompoundFile::image() const noexcept {
    return image_;
}

// What the loader needs while it walks the file; defined here to keep the header lean.
struct CompoundFile::Loader {
    // The image being loaded; the Loader only reads it.
    const std::vector<std::uint8_t>& img;
    // Sector size in bytes, 512 or 4096.
    std::uint32_t S;
    // Sectors after the header, the last possibly short.
    std::uint32_t count;
    // A reference to the file's own owner table, so claims made while loading stay with the
    // CompoundFile and Patch later copies them.
    std::vector<std::uint32_t>& owner;
    // Null until readDirectory has read the entries; labels given before then name entries by
    // number.
    const std::vector<DirEntry>* entries = nullptr;

    // The header takes up one sector's worth of bytes, so with 512-byte sectors sector 3 starts at
    // byte 2048.
    std::uint64_t offset(std::uint32_t s) const { return static_cast<std::uint64_t>(s + 1) * S; }

    // Reads entry j of sector s as a 32-bit value; bytes past the end of a short last sector read as 0.
    std::uint32_t word(std::uint32_t s, std::uint32_t j) const {
        // Each sector holds S / 4 words; word j lies 4j bytes in.
        const std::uint64_t off = offset(s) + std::uint64_t{j} * 4;
        if (off + 4 <= img.size()) return getU32(img.data() + off);
        std::uint8_t b[4] = {0, 0, 0, 0};
        for (std::uint64_t k = 0; k < 4; ++k)
            if (off + k < img.size()) b[k] = img[static_cast<std::size_t>(off + k)];
        return getU32(b);
    }

    Message label(std::uint32_t id) const {
        switch (id) {
            case kOwnerFat:
                return Id::CfbFat;
            case kOwnerDifat:
                return Id::CfbDifat;
            case kOwnerDir:
                return Id::CfbDirectory;
            case kOwnerMiniFat:
                return Id::CfbMiniFat;
            case 0:
                return Id::CfbMiniStream;
            default:
                break;
        }
        // Directory indexes with a known entry are named by the entry's name, others by their
        // number.
        if (entries && id < entries->size()) return Message(Id::CfbStreamNamed, {utf8((*entries)[id].name)});
        return Message(Id::CfbEntryNumbered, {id});
    }

    void claim(std::uint32_t s, std::uint32_t who) {
        // Catches links past the last sector, including the marker values that a chain should not
        // reach.
        if (s >= count) {
            corrupt(Message(Id::CfbSectorOutOfRange, {label(who), hexText(s), count}));
        }
        // The same owner claiming a sector twice means its chain runs back on itself.
        if (owner[s] == who) corrupt(Message(Id::CfbSectorLoop, {label(who), s}));
        if (owner[s] != kOwnerNone) corrupt(Message(Id::CfbSectorShared, {s, label(owner[s]), label(who)}));
        owner[s] = who;
    }

    // Follows a chain to its end, or only as far as `limit` sectors: a stream's chain may run on past
    // what its size needs (PHPExcel links the mini stream into the next stream), and readers ignore that.
    std::vector<std::uint32_t> chain(std::uint32_t start, std::uint32_t who, const std::vector<std::uint32_t>& fat,
                                     std::uint64_t limit = UINT64_MAX) {
        std::vector<std::uint32_t> out;
        std::uint32_t s = start;
        // Stops at end of chain or once limit sectors are taken; the sector the last one links to
        // is not checked.
        while (s != kEnd && out.size() < limit) {
            if (s >= count) {
                const Message where =
                    out.empty() ? Message(Id::CfbChainStart) : Message(Id::CfbChainAfter, {out.back()});
                corrupt(Message(Id::CfbChainOutOfRange, {label(who), where, hexText(s), count}));
            }
            claim(s, who);
            out.push_back(s);
            // The FAT read covers whole FAT sectors, so a sector inside the file can still lie
            // past the table when too few FAT sectors are listed.
            if (s >= fat.size()) corrupt(Message(Id::CfbSectorNotInFat, {s, label(who)}));
            s = fat[s];
        }
        return out;
    }
};

// The order matters: the directory chain needs the FAT, the tree walk needs the entries, and
// stream chains need the mini stream's size and mini FAT.
void CompoundFile::load() {
    readHeader();
    Loader L{image_, sectorSize_, sectorCount_, sectorOwner_};
    readFat(L);
    readDirectory(L);
    walkTree();
    readMiniStream(L);
    readChains(L);
}

void CompoundFile::readHeader() {
    const std::vector<std::uint8_t>& img = image_;
    // The header alone is 512 bytes, whatever the sector size.
    if (img.size() < 512) {
        corrupt(Message(Id::CfbHeaderShort, {img.size()}));
    }
    const std::uint8_t* h = img.data();
    const std::uint16_t major = getU16(h + kOffMajor);
    const std::uint16_t order = getU16(h + kOffByteOrder);
    const std::uint16_t shift = getU16(h + kOffSectorShift);
    if (order != 0xFFFE) corrupt(Message(Id::CfbByteOrder, {hexText(order)}));
    // Version 3 files use 512-byte sectors (shift 9), version 4 files 4096-byte sectors (shift
    // 12); no other pairing is accepted.
    if (major == 3 && shift == 9) {
        sectorSize_ = 512;
    } else if (major == 4 && shift == 12) {
        sectorSize_ = 4096;
        version4_ = true;
    } else {
        corrupt(Message(Id::CfbVersion, {major, shift}));
    }
    if (getU16(h + kOffMiniShift) != 6) corrupt(Message(Id::CfbMiniSectorSize, {getU16(h + kOffMiniShift)}));
    if (getU32(h + kOffMiniCutoff) != kMiniCutoff) corrupt(Message(Id::CfbMiniCutoff, {getU32(h + kOffMiniCutoff)}));
    const std::uint32_t S = sectorSize_;
    // A file of only the header has no sectors to hold a FAT or directory.
    if (img.size() <= S) corrupt(Id::CfbNoSectors);
    // Example: a 5000-byte image with 512-byte sectors has ceilDiv(4488, 512) = 9 sectors, the
    // ninth short.
    const std::uint64_t sectors = ceilDiv(img.size() - S, S);
    // Sector numbers must stay below the marker values, so no real sector can be mistaken for one.
    if (sectors >= kDifSect) corrupt(Id::CfbTooManySectors);
    sectorCount_ = static_cast<std::uint32_t>(sectors);
    sectorOwner_.assign(sectorCount_, kOwnerNone);
}

// FAT sectors: the first 109 listed in the header, the rest in the DIFAT chain.
void CompoundFile::readFat(Loader& L) {
    const std::uint8_t* h = image_.data();
    const std::uint32_t perSector = sectorSize_ / 4;
    const std::uint32_t fatCount = getU32(h + kOffFatCount);
    // There must be a FAT sector and no more of them than sectors in the file.
    if (fatCount == 0 || fatCount > sectorCount_) {
        corrupt(Message(Id::CfbFatCount, {fatCount, sectorCount_}));
    }
    for (std::uint32_t k = 0; k < std::min(fatCount, kHeaderDifat); ++k) {
        const std::uint32_t s = getU32(h + kOffDifat + 4 * k);
        L.claim(s, kOwnerFat);
        fatSectors_.push_back(s);
    }
    std::uint32_t next = getU32(h + kOffDifatStart);
    // Each DIFAT sector lists S / 4 - 1 FAT sectors (127 for 512-byte sectors); its last word
    // links to the next DIFAT sector.
    while (fatSectors_.size() < fatCount) {
        if (next >= sectorCount_) {
            corrupt(Message(Id::CfbDifatBroken, {fatSectors_.size() + 1, hexText(next)}));
        }
        L.claim(next, kOwnerDifat);
        difatSectors_.push_back(next);
        for (std::uint32_t j = 0; j + 1 < perSector && fatSectors_.size() < fatCount; ++j) {
            const std::uint32_t s = L.word(next, j);
            L.claim(s, kOwnerFat);
            fatSectors_.push_back(s);
        }
        next = L.word(next, perSector - 1);
    }
    // Each FAT sector gives S / 4 entries, so the table can be longer than the sector count;
    // chain() checks the count before the table.
    fat_.reserve(std::size_t{fatCount} * perSector);
    for (const std::uint32_t s : fatSectors_)
        for (std::uint32_t j = 0; j < perSector; ++j) fat_.push_back(L.word(s, j));
}

void CompoundFile::readDirectory(Loader& L) {
    const std::vector<std::uint8_t>& img = image_;
    // The directory chain has no size to stop at, so it is followed to its end.
    dirChain_ = L.chain(getU32(img.data() + kOffDirStart), kOwnerDir, fat_);
    const std::size_t perDirSector = sectorSize_ / kDirEntrySize;
    entries_.resize(dirChain_.size() * perDirSector);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::uint64_t off = L.offset(dirChain_[i / perDirSector]) + (i % perDirSector) * kDirEntrySize;
        std::uint8_t raw[kDirEntrySize] = {};
        // Entries in a short last sector, or past the file's end, read their missing bytes as
        // zeros.
        if (off < img.size()) {
            std::memcpy(raw, img.data() + off,
                        static_cast<std::size_t>(std::min<std::uint64_t>(kDirEntrySize, img.size() - off)));
        }
        DirEntry& e = entries_[i];
        e.type = raw[kOffType];
        // Example: a stated length of 12 bytes gives 6 code units, the last being the null, so the
        // name has 5 characters; lengths over 64 are capped at 32 units.
        const std::size_t chars = std::min<std::size_t>(getU16(raw + kOffNameLen), 64) / 2;
        for (std::size_t k = 0; k + 1 < chars; ++k) e.name.push_back(static_cast<char16_t>(getU16(raw + 2 * k)));
        e.left = getU32(raw + kOffLeft);
        e.right = getU32(raw + kOffRight);
        e.child = getU32(raw + kOffChild);
        e.startSector = getU32(raw + kOffStart);
        const std::uint64_t low = getU32(raw + kOffSize);
        const std::uint64_t high = getU32(raw + kOffSize + 4);
        e.size = version4_ ? (low | (high << 32)) : low;  // version 3 writers leave garbage in the high half
    }
    // From here on, labels name streams by their names.
    L.entries = &entries_;
    // Entry 0 must be the root, type 5.
    if (entries_.empty() || entries_[0].type != 5) corrupt(Id::CfbNoRoot);
}

// Walks the tree from the root: ids in range, no entry reached twice.
void CompoundFile::walkTree() {
    reachable_.assign(entries_.size(), false);
    rootChild_.assign(entries_.size(), false);
    // The root is marked reached first, so a link back to it is reported as a loop.
    reachable_[0] = true;
    struct Item {
        std::uint32_t id;
        std::uint32_t from;
        bool underRoot;
    };
    std::vector<Item> stack;
    // The root's child and its siblings (reached through left and right) are the entries directly
    // under the root.
    if (entries_[0].child != kNoStream) stack.push_back({entries_[0].child, 0, true});
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        if (it.id >= entries_.size()) {
            corrupt(Message(Id::CfbEntryMissing, {it.from, hexText(it.id), entries_.size()}));
        }
        if (reachable_[it.id]) corrupt(Message(Id::CfbTreeLoop, {it.id}));
        const DirEntry& e = entries_[it.id];
        // Only storages (1) and streams (2) may hang in the tree.
        if (e.type != 1 && e.type != 2) {
            corrupt(Message(Id::CfbEntryType, {it.from, e.type, it.id}));
        }
        reachable_[it.id] = true;
        rootChild_[it.id] = it.underRoot;
        if (e.left != kNoStream) stack.push_back({e.left, it.id, it.underRoot});
        if (e.right != kNoStream) stack.push_back({e.right, it.id, it.underRoot});
        // Only a storage's child is followed, and everything under it is no longer directly under
        // the root.
        if (e.type == 1 && e.child != kNoStream) stack.push_back({e.child, it.id, false});
    }
}

// The mini stream and its allocation table.
void CompoundFile::readMiniStream(Loader& L) {
    const std::uint32_t S = sectorSize_;
    const std::uint32_t perSector = S / 4;
    const std::uint64_t fileBytes = std::uint64_t{sectorCount_} * S;
    const DirEntry& root = entries_[0];
    miniStreamSize_ = root.size;
    // The mini stream cannot be larger than the file's sectors.
    if (miniStreamSize_ > fileBytes) {
        corrupt(Message(Id::CfbMiniStreamTooLarge, {miniStreamSize_}));
    }
    if (miniStreamSize_ > 0) {
        // Owner 0 is the root; the chain is cut at the sectors its size needs, e.g. 1000 bytes
        // with 512-byte sectors takes 2.
        miniStreamChain_ = L.chain(root.startSector, 0, fat_, ceilDiv(miniStreamSize_, S));
        if (miniStreamChain_.size() < ceilDiv(miniStreamSize_, S)) {
            corrupt(Message(Id::CfbMiniStreamShort, {miniStreamSize_, miniStreamChain_.size()}));
        }
    }
    const std::uint32_t miniFatStart = getU32(image_.data() + kOffMiniFatStart);
    // A start of end-of-chain or unused means the file has no mini FAT.
    if (miniFatStart != kEnd && miniFatStart != kFree) {
        miniFatChain_ = L.chain(miniFatStart, kOwnerMiniFat, fat_);
        for (const std::uint32_t s : miniFatChain_)
            for (std::uint32_t j = 0; j < perSector; ++j) miniFat_.push_back(L.word(s, j));
    }
    // The mini stream is split into 64-byte mini sectors, e.g. 1000 bytes give 16; each starts
    // without an owner.
    const std::uint64_t miniCount = ceilDiv(miniStreamSize_, kMiniSize);
    miniOwner_.assign(static_cast<std::size_t>(miniCount), kOwnerNone);
}

// Stream chains: regular ones first, then those inside the mini stream.
void CompoundFile::readChains(Loader& L) {
    const std::uint32_t S = sectorSize_;
    const std::uint64_t fileBytes = std::uint64_t{sectorCount_} * S;
    const std::uint64_t miniCount = miniOwner_.size();
    chains_.resize(entries_.size());
    // Pass 0 takes the regular streams and pass 1 the mini ones, so all regular sectors are
    // claimed before any mini-sector chain is walked.
    for (int pass = 0; pass < 2; ++pass) {
        // Entry 0 is the root, whose chain is the mini stream already read.
        for (std::uint32_t id = 1; id < entries_.size(); ++id) {
            const DirEntry& e = entries_[id];
            // Unreachable entries, storages and empty streams get no chain.
            if (!reachable_[id] || e.type != 2 || e.size == 0) continue;
            if (e.size > fileBytes) {
                corrupt(Message(Id::CfbStreamTooLarge, {L.label(id), e.size, image_.size()}));
            }
            const bool mini = e.size < kMiniCutoff;
            if ((pass == 0) == mini) continue;
            if (!mini) {
                chains_[id] = L.chain(e.startSector, id, fat_, ceilDiv(e.size, S));
                if (chains_[id].size() < ceilDiv(e.size, S)) {
                    corrupt(Message(Id::CfbStreamShort, {L.label(id), e.size, ceilDiv(e.size, S), chains_[id].size()}));
                }
                continue;
            }
            std::vector<std::uint32_t>& ch = chains_[id];
            std::uint32_t m = e.startSector;
            // A mini chain is taken only as far as its size needs, ceilDiv(size, 64) mini sectors.
            while (m != kEnd && ch.size() < ceilDiv(e.size, kMiniSize)) {
                // A mini sector must lie inside the mini stream and have an entry in the mini FAT.
                if (m >= miniCount || m >= miniFat_.size()) {
                    corrupt(Message(Id::CfbMiniOutOfRange, {L.label(id), hexText(m), miniCount}));
                }
                if (miniOwner_[m] == id) corrupt(Message(Id::CfbMiniLoop, {L.label(id), m}));
                if (miniOwner_[m] != kOwnerNone)
                    corrupt(Message(Id::CfbMiniShared, {m, L.label(miniOwner_[m]), L.label(id)}));
                miniOwner_[m] = id;
                ch.push_back(m);
                m = miniFat_[m];
            }
            if (ch.size() < ceilDiv(e.size, kMiniSize)) {
                corrupt(Message(Id::CfbStreamMiniShort, {L.label(id), e.size, ch.size()}));
            }
        }
    }
}

// Only streams directly under the root are searched, and the first matching entry in directory
// order is returned.
std::optional<std::size_t> CompoundFile::findRootStream(std::u16string_view name) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const DirEntry& e = entries_[i];
        if (!reachable_[i] || !rootChild_[i] || e.type != 2 || e.name.size() != name.size()) continue;
        bool same = true;
        // Names must have the same length and match letter by letter with A-Z folded.
        for (std::size_t k = 0; k < name.size() && same; ++k) same = asciiLower(e.name[k]) == asciiLower(name[k]);
        if (same) return i;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> CompoundFile::readStream(std::size_t entry) const {
    if (entry == 0 || entry >= entries_.size() || !reachable_[entry] || entries_[entry].type != 2) {
        throw std::logic_error("cfb: entry is not a stream");
    }
    const DirEntry& e = entries_[entry];
    // The same cutoff as readChains, so the chain read is in the matching space.
    const bool mini = e.size < kMiniCutoff;
    const std::uint32_t unit = mini ? kMiniSize : sectorSize_;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(e.size), 0);
    const auto& ch = chains_[entry];
    for (std::size_t i = 0; i * unit < out.size(); ++i) {
        std::uint64_t off = 0;
        if (mini) {
            const std::uint64_t pos = std::uint64_t{ch[i]} * kMiniSize;
            // Example with 512-byte sectors: mini sector 10 is byte 640 of the mini stream, so it
            // lies 128 bytes into the mini stream's second sector.
            off = (std::uint64_t{miniStreamChain_[static_cast<std::size_t>(pos / sectorSize_)]} + 1) * sectorSize_ +
                  pos % sectorSize_;
        } else {
            off = (std::uint64_t{ch[i]} + 1) * sectorSize_;
        }
        const std::size_t want = std::min<std::size_t>(unit, out.size() - i * unit);
        // Units past the end of the image stay as the zeros the buffer was filled with.
        if (off < image_.size()) {
            const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(want, image_.size() - off));
            std::memcpy(out.data() + i * unit, image_.data() + off, have);
        }
    }
    return out;
}

// Gives nothing for the root, storages, empty or mini streams, broken-up chains, or a stream
// running past the image, and the caller reads a copy instead.
std::optional<std::span<const std::uint8_t>> CompoundFile::contiguousStream(std::size_t entry) const {
    if (entry == 0 || entry >= entries_.size() || !reachable_[entry] || entries_[entry].type != 2) return std::nullopt;
    const DirEntry& e = entries_[entry];
    if (e.size < kMiniCutoff) return std::nullopt;
    const auto& ch = chains_[entry];
    for (std::size_t i = 1; i < ch.size(); ++i) {
        if (ch[i] != ch[i - 1] + 1) return std::nullopt;
    }
    const std::uint64_t off = (std::uint64_t{ch.front()} + 1) * sectorSize_;
    if (off > image_.size() || image_.size() - off < e.size) return std::nullopt;
    // The span points into image_ and stays valid only while this object and its image are
    // unchanged.
    return std::span<const std::uint8_t>(image_.data() + off, static_cast<std::size_t>(e.size));
}

// ---------------------------------------------------------------------------------------------
// Patching: works on copies of the tables, so the parsed object stays untouched. The new
// file is the old image with units (S bytes each, unit 0 the header, sector s unit s + 1)
// changed on top: the few table units a patch touches are copied and changed, the rewritten
// stream's whole sectors are taken from its content where they lie, and everything else is
// the old image. Writing it out is then a handful of large copies, never a copy of the file.

class Patch {
public:
    // Every table is copied, so patching never changes the parsed file; base refers to the file's
    // image, so the Patch must not outlive it.
    Patch(const CompoundFile& f)
        : S(f.sectorSize_),
          per(f.sectorSize_ / 4),
          origCount(f.sectorCount_),
          count(f.sectorCount_),
          fat(f.fat_),
          fatSectors(f.fatSectors_),
          difatSectors(f.difatSectors_),
          miniFat(f.miniFat_),
          miniFatChain(f.miniFatChain_),
          miniStream(f.miniStreamChain_),
          miniStreamSize(f.miniStreamSize_),
          owner(f.sectorOwner_),
          miniOwner(f.miniOwner_),
          base(f.image_),
          length(f.image_.size()) {}

    const std::uint32_t S;
    const std::uint32_t per;
    const std::uint32_t origCount;
    // Sectors in the new image; appendSector grows it while origCount keeps the old count.
    std::uint32_t count;
    std::vector<std::uint32_t> fat, fatSectors, difatSectors, miniFat, miniFatChain, miniStream;
    std::uint64_t miniStreamSize;
    std::vector<std::uint32_t> owner, miniOwner;
    bool miniStreamMoved = false;  // root entry needs a new start or size
    // Allocation scans forward from these and never looks back, so a sector freed during the patch
    // is not reused by it.
    std::uint32_t cursor = 0, miniCursor = 0;

    std::span<const std::uint8_t> base;                          // the old image
    std::size_t length;                                          // of the new image
    std::map<std::uint64_t, std::vector<std::uint8_t>> changed;  // by unit
    std::span<const std::uint8_t> stream;                        // the rewritten stream's content
    std::vector<std::uint64_t> contentAt;  // by unit: where in stream its bytes start, or kNoContent
    static constexpr std::uint64_t kNoContent = ~std::uint64_t{0};

    // Same layout as the Loader: sector s is unit s + 1.
    std::uint64_t offset(std::uint32_t s) const { return (std::uint64_t{s} + 1) * S; }
    std::uint64_t miniOffset(std::uint32_t m) const {
        const std::uint64_t pos = std::uint64_t{m} * kMiniSize;
        // Finds which mini stream sector holds mini sector m and adds the position inside it.
        return offset(miniStream[static_cast<std::size_t>(pos / S)]) + pos % S;
    }
    // Like miniOwner, counts the mini stream's 64-byte mini sectors, and grows with allocMini.
    std::uint64_t miniCount() const { return ceilDiv(miniStreamSize, kMiniSize); }

    // A unit to change, copied from the old image on first use (past its end, zeros).
    std::uint8_t* unit(std::uint64_t u) {
        auto [it, fresh] = changed.try_emplace(u);
        if (fresh) {
            // A unit given over to stream content must not also hold a table.
            if (u < contentAt.size() && contentAt[u] != kNoContent)
                throw std::logic_error("cfb: a table in a stream sector");
            it->second.assign(S, 0);
            const std::uint64_t from = u * S;
            if (from < base.size()) {
                const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(S, base.size() - from));
                std::memcpy(it->second.data(), base.data() + from, n);
            }
        }
        return it->second.data();
    }
    template <typename F>
    void eachUnit(std::uint64_t off, std::size_t len, F&& f) {
        while (len > 0) {
            const std::uint64_t u = off / S;
            const std::size_t at = static_cast<std::size_t>(off % S);
            const std::size_t n = std::min<std::size_t>(len, S - at);
            f(unit(u) + at, n);
            off += n;
            len -= n;
        }
    }

    // Bytes past the end of a short last sector read as zero, so the image grows only when a
    // write puts something else there.
    void put(std::uint64_t off, std::span<const std::uint8_t> data) {
        const std::size_t o = static_cast<std::size_t>(off);
        if (o + data.size() > length) {
            const std::size_t inside = o < length ? length - o : 0;
            if (std::any_of(data.begin() + static_cast<std::ptrdiff_t>(inside), data.end(),
                            [](std::uint8_t b) { return b != 0; })) {
                // Example: with length 5000, eight bytes at 4996 extend the image only when one of
                // the last four is non-zero; otherwise they are cut to the four inside.
                length = o + data.size();
            } else {
                data = data.first(inside);
            }
        }
        const std::uint8_t* from = data.data();
        eachUnit(off, data.size(), [&](std::uint8_t* to, std::size_t n) {
            std::memcpy(to, from, n);
            from += n;
        });
    }
    void put32(std::uint64_t off, std::uint32_t v) {
        // Little-endian, like the rest of the file's fields.
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        put(off, b);
    }
    void fill(std::uint64_t off, std::size_t len, std::uint8_t v) {
        const std::size_t o = static_cast<std::size_t>(off);
        // Zeros past the end are not written, since reading already treats missing bytes as zero.
        if (v != 0 && o + len > length) length = o + len;
        if (o >= length) return;
        eachUnit(off, std::min(len, length - o), [&](std::uint8_t* to, std::size_t n) { std::memset(to, v, n); });
    }
    // A whole sector of the stream's content, taken from where it lies when it is written out.
    void putContent(std::uint32_t s, std::size_t begin) {
        const std::uint64_t u = std::uint64_t{s} + 1;
        // A unit already copied for changes, or one that would reach past the image's end, is
        // written as bytes instead of being referenced.
        if (changed.count(u) != 0 || (u + 1) * S > length) {  // the old image's short last sector
            put(offset(s), stream.subspan(begin, S));
            return;
        }
        if (contentAt.size() <= u) contentAt.resize(static_cast<std::size_t>(u) + 1, kNoContent);
        contentAt[u] = begin;
    }

    // The new image, unit by unit, in runs: the old image's bytes, the content's, a changed unit.
    void emit(ByteSink& out) const {
        static constexpr std::uint8_t kZeros[4096] = {};
        // The last unit may be short; every write is clipped to length.
        const std::uint64_t units = ceilDiv(length, S);
        auto changedIt = changed.begin();
        std::uint64_t u = 0;
        while (u < units) {
            const std::uint64_t from = u * S;
            const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(length, from + S));
            if (changedIt != changed.end() && changedIt->first == u) {
                // A changed unit is written from its copy, cut at the image's end.
                out.write(std::span<const std::uint8_t>(changedIt->second).first(end - static_cast<std::size_t>(from)));
                ++changedIt;
                ++u;
                continue;
            }
            // A run stops before the next changed unit, which is written on its own.
            const std::uint64_t stop = changedIt != changed.end() ? changedIt->first : units;
            if (u < contentAt.size() && contentAt[u] != kNoContent) {
                // The run of units whose content follows on.
                const std::uint64_t first = contentAt[u];
                std::uint64_t v = u + 1;
                while (v < stop && v < contentAt.size() && contentAt[v] == first + (v - u) * S) ++v;
                out.write(stream.subspan(static_cast<std::size_t>(first), static_cast<std::size_t>((v - u) * S)));
                u = v;
                continue;
            }
            std::uint64_t v = u + 1;
            while (v < stop && (v >= contentAt.size() || contentAt[v] == kNoContent)) ++v;
            const std::size_t runEnd = static_cast<std::size_t>(std::min<std::uint64_t>(length, v * S));
            const std::size_t at = static_cast<std::size_t>(from);
            if (at < base.size()) out.write(base.subspan(at, std::min(runEnd, base.size()) - at));
            for (std::size_t z = std::max(at, base.size()); z < runEnd;) {
                const std::size_t n = std::min(runEnd - z, sizeof kZeros);
                out.write(std::span<const std::uint8_t>(kZeros, n));
                z += n;
            }
            u = v;
        }
    }

    std::uint32_t appendSector() {
        // Sector numbers must stay below the FAT markers.
        if (count >= kFatSect - 1) tooLarge();
        const std::uint32_t s = count++;
        // A new sector always ends the image, so the length becomes its end.
        length = static_cast<std::size_t>(offset(s) + S);
        owner.push_back(kOwnerNone);
        return s;
    }
    // Free sectors inside the file first, then new ones at the end.
    std::uint32_t allocSector() {
        while (cursor < origCount) {
            const std::uint32_t s = cursor++;
            // A sector is reused only when the FAT calls it free and no table or stream claimed it
            // during loading or this patch.
            if (s < fat.size() && fat[s] == kFree && owner[s] == kOwnerNone) return s;
        }
        return appendSector();
    }

    void setFat(std::uint32_t s, std::uint32_t v) {
        while (s >= fat.size()) addFatSector();
        fat[s] = v;
        // Keeps the copy of the table and the FAT sector's bytes in step.
        put32(offset(fatSectors[s / per]) + std::uint64_t{s % per} * 4, v);
    }
    void addFatSector() {
        const std::uint32_t j = appendSector();
        // 0xFF bytes make every entry of the new FAT sector unused.
        fill(offset(j), S, 0xFF);
        fatSectors.push_back(j);
        fat.resize(fat.size() + per, kFree);
        put32(kOffFatCount, static_cast<std::uint32_t>(fatSectors.size()));
        listFatSector(static_cast<std::uint32_t>(fatSectors.size() - 1), j);
        // The new FAT sector is marked as one; if its own number lies past the table, setFat adds
        // another first.
        setFat(j, kFatSect);
    }
    void listFatSector(std::uint32_t k, std::uint32_t j) {
        // The first 109 FAT sectors are listed in the header, later ones in DIFAT sectors.
        if (k < kHeaderDifat) {
            put32(kOffDifat + std::uint64_t{k} * 4, j);
            return;
        }
        const std::uint32_t perDifat = per - 1;
        const std::uint32_t idx = k - kHeaderDifat;
        // Each DIFAT sector holds per - 1 numbers; with 512-byte sectors FAT sector 236 is index
        // 127, the first slot of the second DIFAT sector.
        while (idx / perDifat >= difatSectors.size()) {
            const std::uint32_t d = appendSector();
            fill(offset(d), S, 0xFF);
            // A new DIFAT sector ends the chain until another is linked after it.
            put32(offset(d) + std::uint64_t{perDifat} * 4, kEnd);
            if (difatSectors.empty()) {
                put32(kOffDifatStart, d);
            } else {
                put32(offset(difatSectors.back()) + std::uint64_t{perDifat} * 4, d);
            }
            difatSectors.push_back(d);
            put32(kOffDifatCount, static_cast<std::uint32_t>(difatSectors.size()));
            setFat(d, kDifSect);
        }
        put32(offset(difatSectors[idx / perDifat]) + std::uint64_t{idx % perDifat} * 4, j);
    }

    void setMini(std::uint32_t m, std::uint32_t v) {
        while (m >= miniFat.size()) addMiniFatSector();
        miniFat[m] = v;
        put32(offset(miniFatChain[m / per]) + std::uint64_t{m % per} * 4, v);
    }
    void addMiniFatSector() {
        // Unlike FAT and DIFAT sectors, a mini FAT sector may reuse a free sector inside the file.
        const std::uint32_t s = allocSector();
        fill(offset(s), S, 0xFF);
        if (miniFatChain.empty()) {
            put32(kOffMiniFatStart, s);
        } else {
            // The mini FAT's chain is linked through the FAT, the first sector through the header.
            setFat(miniFatChain.back(), s);
        }
        setFat(s, kEnd);
        miniFatChain.push_back(s);
        miniFat.resize(miniFat.size() + per, kFree);
        put32(kOffMiniFatCount, static_cast<std::uint32_t>(miniFatChain.size()));
    }
    std::uint32_t allocMini() {
        // Free mini sectors already inside the mini stream are used first.
        while (miniCursor < miniCount()) {
            const std::uint32_t m = miniCursor++;
            if (m < miniFat.size() && miniFat[m] == kFree && miniOwner[m] == kOwnerNone) return m;
        }
        const std::uint64_t m = miniCount();
        if (m >= kFatSect - 1) tooLarge();
        // Otherwise the mini stream grows by one 64-byte mini sector; with 512-byte sectors and a
        // 512-byte mini stream, mini sector 8 makes it 576 bytes and needs a second sector.
        miniStreamSize = (m + 1) * kMiniSize;
        miniOwner.push_back(kOwnerNone);
        miniCursor = static_cast<std::uint32_t>(m + 1);
        // The root entry's start and size must then be written again.
        miniStreamMoved = true;
        // New mini stream sectors are zeroed and linked on to the end of its chain.
        while (std::uint64_t{miniStream.size()} * S < miniStreamSize) {
            const std::uint32_t s = allocSector();
            fill(offset(s), S, 0);
            if (!miniStream.empty()) setFat(miniStream.back(), s);
            setFat(s, kEnd);
            miniStream.push_back(s);
        }
        return static_cast<std::uint32_t>(m);
    }

    std::uint64_t unitOffset(bool mini, std::uint32_t i) const { return mini ? miniOffset(i) : offset(i); }
    std::uint32_t alloc(bool mini) { return mini ? allocMini() : allocSector(); }
    void setNext(bool mini, std::uint32_t i, std::uint32_t v) { mini ? setMini(i, v) : setFat(i, v); }
    // A released unit is free in its table and has no owner, so allocation may reuse it.
    void release(bool mini, std::uint32_t i) {
        setNext(mini, i, kFree);
        (mini ? miniOwner : owner)[i] = kOwnerNone;
    }
    void freeChain(bool mini, const std::vector<std::uint32_t>& chain) {
        for (const std::uint32_t i : chain) release(mini, i);
    }

    // Writes `content` over `chain` (the stream's old chain in this space, holding `oldSize` bytes),
    // growing or trimming it. Old content past the new end is zeroed; slack that was never stream
    // content is left alone, so writing the same bytes back changes nothing.
    std::vector<std::uint32_t> write(bool mini, std::vector<std::uint32_t> chain, std::uint64_t oldSize,
                                     std::span<const std::uint8_t> content) {
        const std::uint32_t unit = mini ? kMiniSize : S;
        const std::size_t need = static_cast<std::size_t>(ceilDiv(content.size(), unit));
        const std::size_t oldNeed = static_cast<std::size_t>(ceilDiv(oldSize, unit));
        // The chain is trimmed only when fewer units are needed; the last kept unit then ends the
        // chain.
        if (need <= chain.size()) {
            if (need != oldNeed && need < chain.size()) {
                for (std::size_t i = need; i < chain.size(); ++i) release(mini, chain[i]);
                chain.resize(need);
                if (need > 0) setNext(mini, chain.back(), kEnd);
            }
        } else {
            // A growing chain takes new units one by one, each linked from the previous and marked
            // as the end.
            while (chain.size() < need) {
                const std::uint32_t s = alloc(mini);
                if (!chain.empty()) setNext(mini, chain.back(), s);
                setNext(mini, s, kEnd);
                chain.push_back(s);
            }
        }
        for (std::size_t i = 0; i < need; ++i) {
            const std::uint64_t off = unitOffset(mini, chain[i]);
            const std::size_t begin = i * unit;
            const std::size_t len = std::min<std::size_t>(unit, content.size() - begin);
            // Full regular sectors are referenced from the content and not copied into changed
            // units.
            if (!mini && len == unit) {
                putContent(chain[i], begin);
                continue;
            }
            put(off, content.subspan(begin, len));
            if (len == unit) continue;
            // Only old content past the new end is zeroed: with mini units, old size 100 and new
            // size 70, bytes 70 to 99 of the stream become zero and 100 to 127 stay.
            if (i < oldNeed) {
                if (oldSize > begin + len) {
                    fill(off + len, static_cast<std::size_t>(std::min<std::uint64_t>(unit, oldSize - begin)) - len, 0);
                }
            } else {
                fill(off + len, unit - len, 0);
            }
        }
        return chain;
    }
};

std::vector<std::uint8_t> CompoundFile::replaceStream(std::size_t entry, std::span<const std::uint8_t> content) const {
    std::vector<std::uint8_t> out;
    // Room for the old image, any growth of the stream and a few new table sectors.
    out.reserve(image_.size() + (content.size() > entries_.at(entry).size ? content.size() - entries_[entry].size : 0) +
                4 * std::size_t{sectorSize_});
    VectorSink sink(out);
    writeReplacing(entry, content, sink);
    return out;
}

void CompoundFile::writeReplacing(std::size_t entry, std::span<const std::uint8_t> content, ByteSink& out) const {
    if (entry == 0 || entry >= entries_.size() || !reachable_[entry] || entries_[entry].type != 2) {
        throw std::logic_error("cfb: entry is not a stream");
    }
    // Version 3 entries hold 32-bit sizes only.
    if (!version4_ && content.size() > 0xFFFFFFFFu) {
        tooLarge();
    }
    const DirEntry& e = entries_[entry];
    const std::uint64_t oldSize = e.size;
    const std::uint64_t newSize = content.size();
    Patch p(*this);
    p.stream = content;
    // A stream of size 0 has no chain in either space.
    const bool oldMini = oldSize > 0 && oldSize < kMiniCutoff;
    const bool oldRegular = oldSize >= kMiniCutoff;
    const std::vector<std::uint32_t>& chain = chains_[entry];

    std::uint32_t start = e.startSector;
    // The new size picks the space: nothing for 0 bytes, the mini stream below the cutoff, regular
    // sectors otherwise; a chain in the other space is freed first.
    if (newSize == 0) {
        if (oldSize != 0) {
            p.freeChain(oldMini, chain);
            start = kEnd;
        }
    } else if (newSize < kMiniCutoff) {
        if (!oldMini) p.freeChain(false, chain);
        start = p.write(true, oldMini ? chain : std::vector<std::uint32_t>{}, oldMini ? oldSize : 0, content).front();
    } else {
        if (!oldRegular) p.freeChain(true, chain);
        start = p.write(false, oldRegular ? chain : std::vector<std::uint32_t>{}, oldRegular ? oldSize : 0, content)
                    .front();
    }

    const std::size_t perDir = sectorSize_ / kDirEntrySize;
    // The entry's sector follows from its index; the size's low half is always written.
    auto writeEntry = [&](std::size_t id, std::uint32_t first, std::uint64_t size, std::uint64_t was) {
        const std::uint64_t off = p.offset(dirChain_[id / perDir]) + (id % perDir) * kDirEntrySize;
        p.put32(off + kOffStart, first);
        p.put32(off + kOffSize, static_cast<std::uint32_t>(size));
        // Version 3 readers ignore the high half; leave whatever was there unless the size changed.
        if (version4_ || size != was) p.put32(off + kOffSize + 4, static_cast<std::uint32_t>(size >> 32));
    };
    writeEntry(entry, start, newSize, oldSize);
    // The root entry holds the mini stream's start and size, so it changes only when the mini
    // stream grew.
    if (p.miniStreamMoved) {
        writeEntry(0, p.miniStream.empty() ? kEnd : p.miniStream.front(), p.miniStreamSize, miniStreamSize_);
    }
    // The directory and table changes are all in place before the image is written out.
    p.emit(out);
}

}  // namespace zembrix::cfb
