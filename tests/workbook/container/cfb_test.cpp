/*
 * Tests CompoundFile's parsing, stream lookup and replaceStream on several inputs: images from
 * buildCfbImage, mutated copies of them, the xls corpus when present, and the gsf command-line
 * reader when installed. Most tests replace the Workbook stream and pass the result to
 * checkReplace. That helper reparses the new image and compares it with the old one through
 * rawDirectory, which reads the directory by following the header and FAT without CompoundFile.
 * sampleImage gives a fixed layout with streams both inside and outside the mini stream. The
 * mutation tests patch bytes at offsets computed from that layout, using entryAt. replaceStream
 * must return a new image and leave its object's image unchanged.
 */
#include "workbook/container/cfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "cfb_image.h"
#include "workbook/error.h"

namespace {

namespace fs = std::filesystem;
using zembrix::ErrorKind;
using zembrix::WorkbookError;
using zembrix::cfb::CompoundFile;
using zembrix::cfb::DirEntry;
using Bytes = std::vector<std::uint8_t>;

// kEnd ends a sector chain and kFree marks an unused FAT slot; kNone is the absent directory link,
// the same value as kFree.
constexpr std::uint32_t kEnd = 0xFFFFFFFEu;
constexpr std::uint32_t kFree = 0xFFFFFFFFu;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

std::uint32_t rd32(const Bytes& b, std::size_t off) {
    return static_cast<std::uint32_t>(b[off]) | (static_cast<std::uint32_t>(b[off + 1]) << 8) |
           (static_cast<std::uint32_t>(b[off + 2]) << 16) | (static_cast<std::uint32_t>(b[off + 3]) << 24);
}
void wr16(Bytes& b, std::size_t off, std::uint16_t v) {
    b[off] = static_cast<std::uint8_t>(v);
    b[off + 1] = static_cast<std::uint8_t>(v >> 8);
}
void wr32(Bytes& b, std::size_t off, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[off + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}

Bytes readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Deterministic bytes from a linear congruential sequence seeded by `seed`. Each byte depends only
// on the ones before it, so pattern(n, s) is a prefix of pattern(m, s) for n < m; the tolerance
// test relies on this when it cuts the expected content.
Bytes pattern(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<std::uint8_t>(x >> 16);
    }
    return b;
}

// ---- The compound-file writer (tests/support/cfb_image.h) ------------------------------------

using Node = zembrix::test::CfbNode;
Bytes buildImage(std::uint32_t sectorSize, std::vector<Node> nodes) {
    return zembrix::test::buildCfbImage(sectorSize, std::move(nodes));
}

// Where sampleImage puts directory entry i: the directory starts at sector 1.
std::size_t entryAt(std::size_t S, std::size_t i) {
    // Sector s starts at file offset (s + 1) * S because the header fills the first S bytes, and
    // entry i lies i * 128 bytes into a directory taken as contiguous from sector 1. For S = 512
    // and i = 5 that is 640 bytes in, which is sector 2, at offset 512 * 3 + 128 = 1664.
    return S * (2 + i * 128 / S) + i * 128 % S;
}

// Root -> {Workbook, \005SummaryInformation, storage "Sub" -> {"Inner", "Big"}}.
Bytes sampleImage(std::uint32_t sectorSize, std::size_t workbookSize) {
    // Root's child is Workbook, whose left and right links are SummaryInformation and Sub; Sub's
    // child Inner has Big on its right. Each stream's pattern seed equals its entry index.
    std::vector<Node> n(6);
    n[0] = {u"Root Entry", 5, kNone, kNone, 1, {}};
    n[1] = {u"Workbook", 2, 2, 3, kNone, pattern(workbookSize, 1)};
    n[2] = {u"\u0005SummaryInformation", 2, kNone, kNone, kNone, pattern(300, 2)};
    n[3] = {u"Sub", 1, kNone, kNone, 4, {}};
    n[4] = {u"Inner", 2, kNone, 5, kNone, pattern(100, 4)};
    n[5] = {u"Big", 2, kNone, kNone, kNone, pattern(5000, 5)};
    return buildImage(sectorSize, std::move(n));
}

// ---- Independent checks on an image ----------------------------------------------------------

// The raw 128-byte directory entries, found by following the header and FAT directly.
std::vector<Bytes> rawDirectory(const Bytes& img) {
    // The sector size is 2 raised to the shift stored at 0x1E; sectorWord reads the j-th 32-bit
    // word of sector s.
    const std::size_t S = std::size_t{1} << (img[0x1E] | (img[0x1F] << 8));
    auto sectorWord = [&](std::uint32_t s, std::size_t j) { return rd32(img, (s + 1) * S + 4 * j); };
    std::vector<std::uint32_t> fatSectors;
    // The header lists at most 109 FAT sectors, from 0x4C. Further ones come from the DIFAT chain
    // starting at 0x44, whose sectors each hold S / 4 - 1 entries and end with the number of the
    // next DIFAT sector.
    const std::uint32_t fatCount = rd32(img, 0x2C);
    for (std::uint32_t k = 0; k < std::min<std::uint32_t>(fatCount, 109); ++k)
        fatSectors.push_back(rd32(img, 0x4C + 4 * k));
    for (std::uint32_t d = rd32(img, 0x44); fatSectors.size() < fatCount; d = sectorWord(d, S / 4 - 1))
        for (std::size_t j = 0; j + 1 < S / 4 && fatSectors.size() < fatCount; ++j)
            fatSectors.push_back(sectorWord(d, j));
    auto next = [&](std::uint32_t s) { return sectorWord(fatSectors.at(s / (S / 4)), s % (S / 4)); };
    std::vector<Bytes> out;
    // The directory chain starts at the sector named at 0x30, and each sector holds S / 128
    // entries. The 100000-entry cap stops a looping chain.
    for (std::uint32_t s = rd32(img, 0x30); s != kEnd && out.size() < 100000; s = next(s))
        for (std::size_t k = 0; k < S / 128; ++k) {
            const auto at = img.begin() + static_cast<std::ptrdiff_t>((s + 1) * S + k * 128);
            out.emplace_back(at, at + 128);
        }
    return out;
}

// Falls back to "Book", the root stream name of BIFF5 files.
std::optional<std::size_t> workbookStream(const CompoundFile& f) {
    if (auto w = f.findRootStream(u"Workbook")) return w;
    return f.findRootStream(u"Book");
}

// Replaces `target` and checks what must hold for any replacement: the result parses, the target
// reads back, every other stream and every other directory entry is unchanged.
void checkReplace(const CompoundFile& f, std::size_t target, const Bytes& content, const std::string& what) {
    SCOPED_TRACE(what);
    const Bytes out = f.replaceStream(target, content);
    std::unique_ptr<CompoundFile> g;
    try {
        g = std::make_unique<CompoundFile>(CompoundFile::parse(out));
    } catch (const WorkbookError& e) {
        FAIL() << "patched image does not parse: " << e.what();
    }
    ASSERT_EQ(g->entries().size(), f.entries().size());
    EXPECT_EQ(g->readStream(target), content);
    EXPECT_EQ(g->entries()[target].size, content.size());
    // The root's start and size may change when the old or the new content is in the mini stream,
    // that is, under 4096 bytes. An empty replacement takes no mini sectors, so it counts only
    // through the old size.
    const bool miniChanged = (content.size() < 4096 && !content.empty()) || f.entries()[target].size < 4096;
    const auto before = rawDirectory(f.image()), after = rawDirectory(out);
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < f.entries().size(); ++i) {
        if (i == target) continue;
        if (i == 0 && miniChanged) {
            // Only the root's start and size may move with the mini stream.
            EXPECT_TRUE(std::equal(before[0].begin(), before[0].begin() + 0x74, after[0].begin())) << "root entry";
            continue;
        }
        EXPECT_EQ(before[i], after[i]) << "directory entry " << i;
        const DirEntry& e = f.entries()[i];
        // Only non-empty streams are compared. A logic_error from readStream marks an entry
        // outside the tree reachable from the root, and such entries are skipped.
        if (e.type == 2 && e.size > 0) {
            bool readable = true;
            Bytes old;
            try {
                old = f.readStream(i);
            } catch (const std::logic_error&) {
                readable = false;  // not reachable from the root
            }
            if (readable) {
                EXPECT_EQ(g->readStream(i), old) << "stream " << i;
            }
        }
    }
    // The target's own entry keeps its name, links, CLSID, state bits and timestamps.
    EXPECT_TRUE(std::equal(before[target].begin(), before[target].begin() + 0x74, after[target].begin()));
}

// ---- Synthetic images ------------------------------------------------------------------------

struct ReplaceCase {
    const char* name;
    std::size_t from;  // Workbook size in the sample
    std::size_t to;    // replacement size
};

class SyntheticReplace : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(SyntheticReplace, ReadsAndReplacesEveryWay) {
    // The sizes straddle the 4096-byte limit: streams under it live in the mini stream, so 4096 is
    // the smallest regular case. The empty cases cover streams with no sectors at all.
    const ReplaceCase cases[] = {
        {"regular, same size", 9000, 9000}, {"regular grows", 9000, 20000},
        {"regular shrinks", 20000, 5000},   {"regular to mini", 9000, 1000},
        {"mini grows in place", 200, 3000}, {"mini shrinks", 3000, 65},
        {"mini to regular", 1000, 4096},    {"mini to regular, large", 1000, 70000},
        {"regular to empty", 9000, 0},      {"mini to empty", 1000, 0},
        {"empty to mini", 0, 10},           {"empty to regular", 0, 5000},
    };
    for (const auto& c : cases) {
        const Bytes img = sampleImage(GetParam(), c.from);
        const CompoundFile f = CompoundFile::parse(img);
        // Lookup ignores case, and only direct children of the root are found, as the Inner and
        // Sub checks below show.
        const auto wb = f.findRootStream(u"WORKBOOK");
        ASSERT_TRUE(wb.has_value()) << c.name;
        EXPECT_EQ(f.readStream(*wb), pattern(c.from, 1)) << c.name;
        EXPECT_EQ(f.readStream(*f.findRootStream(u"\u0005summaryinformation")), pattern(300, 2));
        EXPECT_FALSE(f.findRootStream(u"Inner").has_value()) << "Inner lives in a sub-storage";
        EXPECT_FALSE(f.findRootStream(u"Sub").has_value()) << "Sub is a storage";
        // Replacing a stream with its own content must reproduce the input byte for byte.
        EXPECT_EQ(f.replaceStream(*wb, f.readStream(*wb)), img) << c.name;
        checkReplace(f, *wb, pattern(c.to, 7), c.name);
        EXPECT_EQ(f.image(), img) << "replaceStream must not change the object";
    }
}

TEST_P(SyntheticReplace, RewritingInPlaceTouchesOnlyTheStreamAndItsEntry) {
    const Bytes img = sampleImage(GetParam(), 9000);
    const CompoundFile f = CompoundFile::parse(img);
    const std::size_t wb = *f.findRootStream(u"Workbook");
    // 8800 and 9000 bytes need the same number of sectors, 18 at 512 bytes and 3 at 4096, so the
    // stream can be rewritten in the sectors it already has.
    Bytes content = pattern(8800, 9);  // same sector count
    const Bytes out = f.replaceStream(wb, content);
    ASSERT_EQ(out.size(), img.size());
    // Changed bytes lie inside the stream's own sectors or its directory entry's size field.
    const std::size_t S = GetParam();
    const std::uint32_t start = f.entries()[wb].startSector;
    // streamEnd spans whole sectors of the old 9000-byte stream, which the builder lays out
    // contiguously from start. The size field checked is the low 32 bits at 0x78 of the entry.
    const std::size_t streamBegin = (start + 1) * S, streamEnd = streamBegin + (9000 + S - 1) / S * S;
    const std::size_t sizeField = entryAt(S, wb) + 0x78;
    for (std::size_t i = 0; i < img.size(); ++i) {
        if (img[i] == out[i] || (i >= streamBegin && i < streamEnd) || (i >= sizeField && i < sizeField + 4)) continue;
        ADD_FAILURE() << "byte " << i << " outside the Workbook stream changed";
        break;
    }
    // Old content past the new end is zeroed, not left behind.
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(streamBegin + 8800),
                            out.begin() + static_cast<std::ptrdiff_t>(streamBegin + 9000),
                            [](std::uint8_t b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, SyntheticReplace, ::testing::Values(512u, 4096u));

TEST(CompoundFile, GrowsTheFatThroughDifatSectors) {
    const CompoundFile f = CompoundFile::parse(sampleImage(512, 9000));
    const std::size_t wb = *f.findRootStream(u"Workbook");
    // 8 MB in 512-byte sectors needs over 128 FAT sectors, more than the header lists.
    const Bytes big = pattern(8u << 20, 3);
    checkReplace(f, wb, big, "8 MB Workbook");
    const Bytes out = f.replaceStream(wb, big);
    // The header's FAT count must exceed its 109 slots, the DIFAT sector count at 0x48 must be at
    // least one, and the first DIFAT sector at 0x44 must be set.
    EXPECT_GT(rd32(out, 0x2C), 109u);
    EXPECT_GE(rd32(out, 0x48), 1u);
    EXPECT_NE(rd32(out, 0x44), kEnd);
    // Growing further from there extends the existing DIFAT chain.
    const CompoundFile g = CompoundFile::parse(out);
    // 16 MB in 512-byte sectors is 32768 sectors, which needs at least 256 FAT sectors. The
    // header's 109 slots plus the 127 entries of one DIFAT sector fall short, so a second DIFAT
    // sector must be chained on.
    checkReplace(g, wb, pattern(16u << 20, 4), "16 MB Workbook");
}

TEST(CompoundFile, RefusesWhatIsNotACompoundFile) {
    // The empty input, a zip signature and 600 zero bytes must all fail the signature check and be
    // refused as NotWorkbook, not Corrupt.
    for (const Bytes& b : {Bytes{}, Bytes{'P', 'K', 3, 4}, Bytes(600, 0)}) {
        EXPECT_FALSE(CompoundFile::hasSignature(b));
        try {
            (void)CompoundFile::parse(b);
            ADD_FAILURE() << "accepted a file without the signature";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::NotWorkbook);
        }
    }
    EXPECT_TRUE(CompoundFile::hasSignature(sampleImage(512, 100)));
}

TEST(CompoundFile, ToleratesWhatRealReadersTolerate) {
    // Layout of sampleImage(512, 9000): sector 0 FAT, 1-2 directory, 3 miniFAT, 4 mini stream,
    // 5-22 Workbook, 23-32 Big (its last sector holds 5000 - 9 * 512 = 392 bytes).
    struct Case {
        const char* name;
        std::size_t workbookSize;
        std::function<void(Bytes&)> mutate;
    };
    // Cutting 100 bytes keeps Big intact because its last sector has 512 - 392 = 120 bytes of
    // padding. Garbage at 0x7C, the high half of Big's size, must leave its size at 5000. Setting
    // FAT entry 4 to 5 runs the one-sector mini stream's chain into Workbook's first sector.
    const std::vector<Case> cases = {
        {"last sector cut short", 9000, [](Bytes& b) { b.erase(b.end() - 100, b.end()); }},
        {"size high half is garbage", 9000, [](Bytes& b) { wr32(b, entryAt(512, 5) + 0x7C, 0xDEADBEEF); }},
        {"chain longer than the size needs", 8000, [](Bytes& b) { wr32(b, entryAt(512, 1) + 0x78, 8000); }},
        // PHPExcel writes the mini stream's chain on into the next stream's sectors.
        {"mini stream chain runs into the next stream", 9000, [](Bytes& b) { wr32(b, 512 + 4 * 4, 5); }},
        {"unused directory entries hold garbage", 9000,
         [](Bytes& b) {
             // Entries 6 and 7 are the two unused slots of the two-sector directory; type 0 at
             // 0x42 keeps them marked unused despite the garbage.
             for (const std::size_t i : {std::size_t{6}, std::size_t{7}}) {
                 std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(entryAt(512, i)), 128, 0xAB);
                 b[entryAt(512, i) + 0x42] = 0;
             }
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes img = sampleImage(512, 9000);
        c.mutate(img);
        std::unique_ptr<CompoundFile> f;
        try {
            f = std::make_unique<CompoundFile>(CompoundFile::parse(img));
        } catch (const WorkbookError& e) {
            ADD_FAILURE() << "refused: " << e.what();
            continue;
        }
        const std::size_t wb = *f->findRootStream(u"Workbook");
        Bytes expected = pattern(9000, 1);
        // In the shortened-size case, the prefix property of pattern makes the cut Workbook equal
        // pattern(8000, 1).
        expected.resize(c.workbookSize);
        EXPECT_EQ(f->readStream(wb), expected);
        EXPECT_EQ(f->entries()[5].size, 5000u);
        EXPECT_EQ(f->readStream(5), pattern(5000, 5));
        // Identity replacement must return the mutated image unchanged, including the
        // irregularities that were tolerated.
        EXPECT_EQ(f->replaceStream(wb, expected), img);
        checkReplace(*f, wb, pattern(30000, 8), "grown");
        checkReplace(*f, wb, pattern(2000, 8), "moved into the mini stream");
    }
}

// ---- Broken images ---------------------------------------------------------------------------

TEST(CompoundFile, RejectsBrokenStructureAsCorrupt) {
    // Layout of sampleImage(512, 9000): sector 0 FAT, 1-2 directory, 3 miniFAT, 4 mini stream,
    // 5-22 Workbook, 23-32 Big; mini sectors 0-4 SummaryInformation, 5-6 Inner.
    const Bytes good = sampleImage(512, 9000);
    ASSERT_NO_THROW((void)CompoundFile::parse(good));
    // File offset of FAT entry s; the FAT is sector 0, at offset 512.
    auto fatAt = [](std::uint32_t s) { return std::size_t{512} + 4 * s; };
    struct Case {
        const char* name;
        std::function<void(Bytes&)> mutate;
    };
    // The chain cases rewrite FAT entry 20, inside Workbook's sectors 5-22. The value 16 loops
    // back, 9999 points past the file, kFree ends on a free sector and 25 joins Big's chain. The
    // mini cases rewrite miniFAT entry 3, inside SummaryInformation, to 60 or to Inner's first
    // mini sector 5. A root size of 4096 exceeds its one-sector chain, and a FAT count of 20
    // exceeds the single FAT sector the header lists.
    const std::vector<Case> cases = {
        {"truncated header", [](Bytes& b) { b.resize(300); }},
        {"no sectors", [](Bytes& b) { b.resize(512); }},
        {"bad byte order", [](Bytes& b) { wr16(b, 0x1C, 0xFEFF); }},
        {"bad sector shift", [](Bytes& b) { wr16(b, 0x1E, 7); }},
        {"FAT count larger than the file", [](Bytes& b) { wr32(b, 0x2C, 0x00FFFFFF); }},
        {"FAT sector out of range", [](Bytes& b) { wr32(b, 0x4C, 4000); }},
        {"FAT loop in Workbook", [&](Bytes& b) { wr32(b, fatAt(20), 16); }},
        {"chain points out of range", [&](Bytes& b) { wr32(b, fatAt(20), 9999); }},
        {"chain ends on a free sector", [&](Bytes& b) { wr32(b, fatAt(20), kFree); }},
        {"sector owned twice", [&](Bytes& b) { wr32(b, fatAt(20), 25); }},
        {"directory chain loops", [&](Bytes& b) { wr32(b, fatAt(2), 1); }},
        {"huge claimed size", [&](Bytes& b) { wr32(b, entryAt(512, 1) + 0x78, 0xFFFFFFF0u); }},
        {"size larger than its chain", [&](Bytes& b) { wr32(b, entryAt(512, 1) + 0x78, 20000); }},
        {"root is not a root", [&](Bytes& b) { b[entryAt(512, 0) + 0x42] = 1; }},
        {"child id out of range", [&](Bytes& b) { wr32(b, entryAt(512, 0) + 0x4C, 77); }},
        {"sibling cycle", [&](Bytes& b) { wr32(b, entryAt(512, 2) + 0x44, 1); }},
        {"child cycle", [&](Bytes& b) { wr32(b, entryAt(512, 3) + 0x4C, 3); }},
        {"link to an unused entry", [&](Bytes& b) { wr32(b, entryAt(512, 5) + 0x44, 6); }},
        {"mini chain out of range", [&](Bytes& b) { wr32(b, 4 * 512 + 4 * 3, 60); }},
        {"mini sector owned twice", [&](Bytes& b) { wr32(b, 4 * 512 + 4 * 3, 5); }},
        {"mini stream size beyond its chain", [&](Bytes& b) { wr32(b, entryAt(512, 0) + 0x78, 4096); }},
        {"FAT count beyond the listed sectors", [](Bytes& b) { wr32(b, 0x2C, 20); }},
    };
    for (const auto& c : cases) {
        Bytes b = good;
        c.mutate(b);
        try {
            (void)CompoundFile::parse(b);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::Corrupt) << c.name;
            // The message must begin with the fixed corrupt-file prefix; rfind at position 0 acts
            // as a starts-with test.
            EXPECT_EQ(std::string(e.what()).rfind("文件已损坏：", 0), 0u) << c.name << ": " << e.what();
        }
    }
}

TEST(CompoundFile, CorruptMessageNamesStreamAndSector) {
    Bytes b = sampleImage(512, 9000);
    // Pointing FAT entry 20 at 25 makes sector 25 belong to both Workbook and Big, so the message
    // must name that sector and both streams.
    wr32(b, 512 + 4 * 20, 25);  // Workbook's chain (sectors 5-22) runs into Big's (23-32)
    try {
        (void)CompoundFile::parse(b);
        FAIL() << "accepted";
    } catch (const WorkbookError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("扇区 25"), std::string::npos) << m;
        EXPECT_NE(m.find("“Big”流"), std::string::npos) << m;
        EXPECT_NE(m.find("“Workbook”流"), std::string::npos) << m;
    }
}

// ---- The corpus ------------------------------------------------------------------------------

fs::path corpusDir() {
    // The path is relative to the ZEMBRIX_SOURCE_DIR definition; when the folder is absent,
    // oleFiles is empty and the corpus tests skip.
    return fs::path(ZEMBRIX_SOURCE_DIR) / ".." / "shared" / "corpus" / "xls";
}

// Searches recursively and sorts the result for a stable order. Only .xls files that carry the
// compound-file signature are kept.
std::vector<fs::path> oleFiles() {
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(corpusDir(), ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(corpusDir()))
        if (e.is_regular_file() && e.path().extension() == ".xls" && CompoundFile::hasSignature(readFile(e.path())))
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CompoundFileCorpus, EveryFileParsesOrIsRefusedAndPatchesCleanly) {
    const auto files = oleFiles();
    if (files.empty()) GTEST_SKIP() << "corpus not found at " << corpusDir();
    std::size_t parsed = 0, patched = 0;
    for (const auto& p : files) {
        SCOPED_TRACE(p.string());
        const Bytes img = readFile(p);
        std::unique_ptr<CompoundFile> f;
        try {
            f = std::make_unique<CompoundFile>(CompoundFile::parse(img));
        } catch (const WorkbookError& e) {
            // A refused corpus file must be refused as Corrupt, never as any other kind.
            EXPECT_EQ(e.kind(), ErrorKind::Corrupt) << e.what();
            continue;
        }
        ++parsed;
        const auto wb = workbookStream(*f);
        if (!wb) continue;
        const Bytes content = f->readStream(*wb);
        ASSERT_EQ(f->replaceStream(*wb, content), img) << "identity replacement changed the file";
        Bytes grown = content;
        const Bytes extra = pattern(3000, 11);
        grown.insert(grown.end(), extra.begin(), extra.end());
        checkReplace(*f, *wb, grown, "grown by 3 KB");
        // This keeps the 3000 pattern bytes and pads with 0x5A up to 100000 bytes past the
        // original size.
        grown.resize(content.size() + 100000, 0x5A);
        checkReplace(*f, *wb, grown, "grown by 100 KB");
        ++patched;
    }
    // Nearly all real files are well-formed; a reader that refuses them is broken.
    EXPECT_GT(parsed, files.size() * 9 / 10);
    EXPECT_GT(patched, files.size() * 8 / 10);
}

TEST(CompoundFileCorpus, SmallWorkbookLeavesAndStaysInTheMiniStream) {
    const auto files = oleFiles();
    if (files.empty()) GTEST_SKIP() << "corpus not found at " << corpusDir();
    std::size_t small = 0;
    for (const auto& p : files) {
        std::unique_ptr<CompoundFile> f;
        try {
            f = std::make_unique<CompoundFile>(CompoundFile::parse(readFile(p)));
        } catch (const WorkbookError&) {
            continue;
        }
        const auto wb = workbookStream(*f);
        // Only Workbook streams of 1 to 4095 bytes are used, the sizes that are held in the mini
        // stream.
        if (!wb || f->entries()[*wb].size >= 4096 || f->entries()[*wb].size == 0) continue;
        SCOPED_TRACE(p.string());
        ++small;
        const Bytes content = f->readStream(*wb);
        Bytes under = content;
        // 4095 is the largest size kept in the mini stream and 4096 the smallest moved out, so the
        // two cases bracket the limit.
        under.resize(4095, 0x33);
        checkReplace(*f, *wb, under, "grown to 4095 bytes, still mini");
        Bytes over = content;
        over.resize(4096, 0x44);
        checkReplace(*f, *wb, over, "grown to 4096 bytes, out of the mini stream");
        // And back: a patched file whose Workbook moved out can shrink into the mini stream again.
        const CompoundFile g = CompoundFile::parse(f->replaceStream(*wb, over));
        checkReplace(g, *wb, content, "shrunk back into the mini stream");
    }
    if (small == 0) GTEST_SKIP() << "no corpus file has a Workbook stream under 4,096 bytes";
}

// ---- An independent reader: gsf ----------------------------------------------------------------

std::string narrow(std::u16string_view s) {
    // Encodes each UTF-16 unit on its own as one, two or three UTF-8 bytes, chosen by the unit's
    // range.
    std::string out;
    for (const char16_t c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// "path size" for every stream, as gsf lists them.
std::multiset<std::string> gsfStreams(const fs::path& file) {
    // Runs gsf list with its stderr discarded and the path in single quotes; if popen fails, the
    // set comes back empty.
    std::multiset<std::string> out;
    const std::string cmd = "gsf list '" + file.string() + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe) return out;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get())) {
        // "f  [date time]  size path"
        std::string l(line);
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        // Only lines starting with 'f' describe streams.
        if (l.empty() || l[0] != 'f') continue;
        std::size_t i = 1;
        auto token = [&] {
            while (i < l.size() && l[i] == ' ') ++i;
            const std::size_t from = i;
            while (i < l.size() && l[i] != ' ') ++i;
            return l.substr(from, i - from);
        };
        std::string size = token();
        // A '-' in the first token marks it as a date, so a time follows and the size is the third
        // token.
        if (size.find('-') != std::string::npos) {
            token();  // time
            size = token();
        }
        // The path is the rest of the line after the single space that follows the size.
        out.insert(l.substr(i + 1) + " " + size);
    }
    return out;
}

// Walks the directory tree from the root's child with an explicit stack, prefixing each name with
// its storages' names and "/". seen stops cycles, and ids out of range, kNone among them, are
// dropped. The `skip` stream is left out because its size changes with the replacement.
std::multiset<std::string> ourStreams(const CompoundFile& f, std::size_t skip) {
    std::multiset<std::string> out;
    const auto& es = f.entries();
    std::vector<std::pair<std::uint32_t, std::string>> stack{{es[0].child, ""}};
    std::vector<bool> seen(es.size(), false);
    while (!stack.empty()) {
        const auto [id, prefix] = stack.back();
        stack.pop_back();
        if (id >= es.size() || seen[id]) continue;
        seen[id] = true;
        const DirEntry& e = es[id];
        stack.push_back({e.left, prefix});
        stack.push_back({e.right, prefix});
        if (e.type == 1) stack.push_back({e.child, prefix + narrow(e.name) + "/"});
        if (e.type == 2 && id != skip) out.insert(prefix + narrow(e.name) + " " + std::to_string(e.size));
    }
    return out;
}

TEST(CompoundFileGsf, IndependentReaderSeesTheSameStreams) {
    // Skipped when the gsf command cannot be run.
    if (std::system("gsf --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "gsf (libgsf-bin) is not installed";
    std::vector<std::pair<std::string, Bytes>> inputs = {{"synthetic-512", sampleImage(512, 9000)},
                                                         {"synthetic-4096", sampleImage(4096, 1000)}};
    // Up to ten corpus files join the two synthetic images, for at most twelve inputs.
    for (const auto& p : oleFiles()) {
        if (inputs.size() >= 12) break;
        inputs.emplace_back(p.filename().string(), readFile(p));
    }
    // The process id keeps concurrent runs from sharing a directory.
    const fs::path dir = fs::temp_directory_path() / ("zembrix-cfb-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::size_t compared = 0;
    for (const auto& [name, img] : inputs) {
        SCOPED_TRACE(name);
        std::unique_ptr<CompoundFile> f;
        try {
            f = std::make_unique<CompoundFile>(CompoundFile::parse(img));
        } catch (const WorkbookError&) {
            continue;
        }
        const auto wb = workbookStream(*f);
        if (!wb) continue;
        // 2000 bytes put the new Workbook in the mini stream, and 150000 bytes put it in regular
        // sectors.
        for (const std::size_t size : {std::size_t{2000}, std::size_t{150000}}) {
            const Bytes out = f->replaceStream(*wb, pattern(size, 5));
            const fs::path file = dir / "patched.xls";
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
            auto theirs = gsfStreams(file);
            // Workbook is a child of the root, so its gsf path has no storage prefix.
            const std::string wbLine = narrow(f->entries()[*wb].name) + " " + std::to_string(size);
            ASSERT_EQ(theirs.count(wbLine), 1u) << "gsf does not see the new Workbook size";
            theirs.erase(theirs.find(wbLine));
            // The rest of gsf's listing must match the original file's other streams, with their
            // sizes unchanged.
            EXPECT_EQ(theirs, ourStreams(*f, *wb));
            ++compared;
        }
    }
    fs::remove_all(dir);
    // The two synthetic images alone give four comparisons, so this holds even without the corpus.
    EXPECT_GE(compared, 4u);
}

}  // namespace
