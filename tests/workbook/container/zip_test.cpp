#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "workbook/byte_sink.h"
#include "workbook/container/zip.h"

namespace zembrix {
namespace {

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
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

// Pieces compressed apart on other threads join into one stream: what inflates
// is what was written, in order, with its CRC and size, whatever the piece
// boundaries fall on; and it compresses about as well as one stream does.
TEST(ZipDeflate, PiecesJoinIntoOneStream) {
    std::string text;
    for (std::uint32_t i = 0; text.size() < (3u << 20) + 12345; ++i) {
        text += "<row r=\"" + std::to_string(i) + "\"><c t=\"s\"><v>" + std::to_string(i * 2654435761u % 9973) +
                "</v></c></row>";
    }
    for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{1} << 20, text.size()}) {
        SCOPED_TRACE(size);
        const std::string input = text.substr(0, size);
        std::vector<std::uint8_t> out, whole;
        VectorSink sink(out), wholeSink(whole);
        zip::ParallelDeflater d(1, sink);
        for (std::size_t at = 0; at < input.size(); at += 77777) d.write(std::string_view(input).substr(at, 77777));
        const zip::Written w = d.finish();
        EXPECT_EQ(w.size, input.size());
        EXPECT_EQ(w.crc, crc32(0, reinterpret_cast<const Bytef*>(input.data()), static_cast<uInt>(input.size())));
        EXPECT_EQ(RawInflate(out), input);
        zip::Deflater one(1, wholeSink);
        one.write(input);
        one.finish();
        EXPECT_LE(out.size(), whole.size() + whole.size() / 50 + 16);
    }
}

// A sink that fails halfway stops the compressing threads and says why.
TEST(ZipDeflate, ASinkThatFailsEndsItWithItsError) {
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

}  // namespace
}  // namespace zembrix
