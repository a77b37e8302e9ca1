/*
 * Checks the zip writer. Output from ParallelDeflater is inflated back and compared with its
 * input's bytes, CRC and size, and with the size of one Deflater stream. A failing sink's
 * exception is expected to come out of the deflater. Files packed by packFiles are read back by
 * Archive, checking names, the UTF-8 flag, the method and the DOS time. packedNames is checked for
 * cleaned and distinct names, and packing 65,536 files must be refused.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "new_files_cases.h"
#include "workbook/byte_sink.h"
#include "workbook/bytes.h"
#include "workbook/container/zip.h"
#include "workbook/error.h"

namespace zembrix {
namespace {

using bytes::getU32;

// Negative window bits select raw deflate with no zlib header. The single Z_FINISH call needs the
// whole output to fit in the 64 MiB buffer, which is far above the largest input here.
std::string RawInflate(const std::vector<std::uint8_t>& in) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    std::string out(64u << 20, '\0');
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);  // the last piece ends the stream
    // Trims the buffer to what inflate actually wrote.
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

// Pieces compressed apart on other threads join into one stream: what inflates
// is what was written, in order, with its CRC and size, whatever the piece
// boundaries fall on; and it compresses about as well as one stream does.
TEST(ZipDeflate, PiecesJoinIntoOneStream) {
    std::string text;
    // Builds just over 3 MiB + 12345 bytes of row XML. The unsigned product wraps, and % 9973
    // keeps each value below 9973, so the values vary.
    for (std::uint32_t i = 0; text.size() < (3u << 20) + 12345; ++i) {
        text += "<row r=\"" + std::to_string(i) + "\"><c t=\"s\"><v>" + std::to_string(i * 2654435761u % 9973) +
                "</v></c></row>";
    }
    // Sizes cover an empty stream, a short one, exactly 1 MiB and the whole text.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{1} << 20, text.size()}) {
        SCOPED_TRACE(size);
        const std::string input = text.substr(0, size);
        std::vector<std::uint8_t> out, whole;
        VectorSink sink(out), wholeSink(whole);
        zip::ParallelDeflater d(1, sink);
        // 77777-byte writes put piece edges at uneven places. Size 0 makes no write at all.
        for (std::size_t at = 0; at < input.size(); at += 77777) d.write(std::string_view(input).substr(at, 77777));
        const zip::Written w = d.finish();
        EXPECT_EQ(w.size, input.size());
        EXPECT_EQ(w.crc, crc32(0, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size())));
        EXPECT_EQ(RawInflate(out), input);
        zip::Deflater one(1, wholeSink);
        one.write(input);
        one.finish();
        // The joined stream may be at most 2% plus 16 bytes larger than one stream: a 100000-byte
        // whole allows 102016.
        EXPECT_LE(out.size(), whole.size() + whole.size() / 50 + 16);
    }
}

// A sink that fails halfway stops the compressing threads and says why.
TEST(ZipDeflate, ASinkThatFailsEndsItWithItsError) {
    // Takes the first write of any size and throws on every write after it; patch does nothing.
    class Full final : public ByteSink {
    public:
        void write(std::span<const std::uint8_t> bytes) override {
            if (taken_ > 0) throw std::runtime_error("disk full");
            taken_ += bytes.size();
        }
        std::uint64_t position() const override { return taken_; }
        void patch(std::uint64_t, std::span<const std::uint8_t>) override {}

    private:
        std::uint64_t taken_ = 0;
    } full;
    // One MiB of x with every seventh byte a letter, written twelve times, so the deflater gets
    // more than one piece.
    std::string data(1u << 20, 'x');
    for (std::size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>('a' + i % 26);
    EXPECT_THROW(
        {
            zip::ParallelDeflater d(1, full);
            for (int i = 0; i < 12; ++i) d.write(data);
            d.finish();
        },
        std::runtime_error);
}

// Files packed into one zip read back by our own reader: the names made plain
// and distinct, in order; bit 11 where a name is not ASCII; what deflate cannot
// shrink stored; the time given in every entry; every byte as given.
TEST(ZipPack, FilesReadBackWithTheirNamesAndBytes) {
    const std::vector<test::PackedFile> files = test::PackedFiles();
    const std::uint32_t when = zip::dosDateTime(2026, 12, 15, 15, 30, 59);
    // The date sits in the high half: (2026−1980)<<9 | 12<<5 | 15. The time sits in the low half,
    // with seconds halved, so 59 is stored as 29.
    EXPECT_EQ(when, (((2026u - 1980) << 9 | 12 << 5 | 15) << 16) | (15 << 11 | 30 << 5 | 29));
    const std::vector<std::uint8_t> packed = zip::packFiles(test::PackInput(files), when);
    const zip::Archive archive = zip::Archive::parse(packed);
    ASSERT_EQ(archive.entries().size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const zip::Entry& e = archive.entries()[i];
        const test::PackedFile& f = files[i];
        SCOPED_TRACE(f.name);
        EXPECT_EQ(e.name, f.name);
        // Counts a name as ASCII when every char is positive, which holds for bytes below 0x80
        // when char is signed.
        const bool ascii = std::all_of(f.name.begin(), f.name.end(), [](char c) { return c > 0; });
        // 0x0800 is general-purpose flag bit 11, which marks a UTF-8 name.
        EXPECT_EQ((e.flags & 0x0800) != 0, !ascii);
        EXPECT_EQ(archive.read(e), std::string(f.content.begin(), f.content.end()));
        if (e.method == 8) {
            EXPECT_LT(e.compressedSize, e.size);
        }
        // Offset 12 in a central directory header holds the time and, right after it, the date,
        // read here together as one 32-bit value.
        EXPECT_EQ(getU32(packed.data() + e.centralOffset + 12), when);
    }
    EXPECT_EQ(archive.entries()[0].method, 0);  // noise
    EXPECT_EQ(archive.entries()[1].method, 8);  // a repeated line
    EXPECT_EQ(archive.entries()[5].method, 0);  // empty
}

// what names the case; wanted goes in and names is the expected result.
struct PackedNamesCase {
    const char* what;
    std::vector<std::string> wanted, names;
};

class ZipPackedNames : public testing::TestWithParam<PackedNamesCase> {};

TEST_P(ZipPackedNames, ArePlainAndDistinct) {
    EXPECT_EQ(zip::packedNames(GetParam().wanted), GetParam().names);
}

// Repeats c n times, so a multi-byte character gives n characters: 中 gives 3n bytes.
std::string Chars(const char* c, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += c;
    return out;
}

// A wanted name equal to one already made is suffixed again: the third 名单 (2).xlsx becomes 名单 (2)
// (2).xlsx. Long expected names each come to 255 UTF-16 units: 250+5, 246+9, and 1+127×2 for the
// four-byte character. Each invalid byte becomes U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipPackedNames,
    testing::Values(
        PackedNamesCase{"SuffixBeforeTheExtension",
                        {"名单.xlsx", "名单.xlsx", "名单 (2).xlsx", "名单.xlsx"},
                        {"名单.xlsx", "名单 (2).xlsx", "名单 (2) (2).xlsx", "名单 (3).xlsx"}},
        PackedNamesCase{"IgnoringAsciiCase", {"A.XLSX", "a.xlsx"}, {"A.XLSX", "a (2).xlsx"}},
        PackedNamesCase{"NoExtension", {".hidden", ".hidden", "x", "X"}, {".hidden", ".hidden (2)", "x", "X (2)"}},
        PackedNamesCase{"RefusedCharacters", {"a\\b/c:d*e?f\"g<h>i|j\tk\x7F"}, {"a_b_c_d_e_f_g_h_i_j_k_"}},
        PackedNamesCase{"TrailingDotsAndSpaces", {"名单. .", " . "}, {"名单", "_"}},
        PackedNamesCase{"LongNamesKeepTheirExtension",
                        {Chars("中", 300) + ".xlsx", Chars("中", 300) + ".xlsx"},
                        {Chars("中", 250) + ".xlsx", Chars("中", 246) + " (2).xlsx"}},
        PackedNamesCase{
            "CutBetweenCharacters", {"a" + Chars("\xF0\xA0\x80\x80", 200)}, {"a" + Chars("\xF0\xA0\x80\x80", 127)}},
        PackedNamesCase{"InvalidUtf8", {"\xC3(\xFF.csv"}, {"\xEF\xBF\xBD(\xEF\xBF\xBD.csv"}}),
    [](const testing::TestParamInfo<PackedNamesCase>& c) { return std::string(c.param.what); });

// Past 65,535 files a zip needs zip64: refused before any is compressed, saying how many.
TEST(ZipPack, MoreFilesThanAZipHoldsAreRefused) {
    const std::vector<std::uint8_t> none;
    // 65,536 entries share one name and all have empty content.
    std::vector<std::pair<std::string, std::span<const std::uint8_t>>> files(65536, {"名单.xlsx", none});
    try {
        zip::packFiles(files);
        ADD_FAILURE() << "65,536 files packed";
    } catch (const WorkbookError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::TooLarge);
        EXPECT_EQ(e.message().id(), MessageId::ZipPackTooLarge);
        EXPECT_NE(std::string(e.what()).find("65536"), std::string::npos) << e.what();
    }
    // With 65,535 files left, the first keeps its plain name and the rest take suffixes (2)
    // through (65535).
    files.pop_back();
    EXPECT_EQ(zip::Archive::parse(zip::packFiles(files)).entries().back().name, "名单 (65535).xlsx");
}

}  // namespace
}  // namespace zembrix
