/*
 * Builds, in memory, the byte image of a compound file from a flat list of directory entries, so a
 * reader can be tested on an image it did not make. The vector `sectors` collects sector bytes
 * while `fat` gains one entry per sector, and both are written out only at the end. Sector 0 is
 * kept for the FAT, then chainOf lays out the directory, the mini FAT, the mini stream and the
 * large streams in that order, which fixes their sector numbers. Directory entries are filled into
 * the copied sectors once every chain exists, and the header is put in front last.
 */
#include "cfb_image.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace zembrix::test {
namespace {

// kEnd ends a chain and kFree marks an unused FAT entry, which is what the 0xFF fill of the FAT
// sector leaves behind.
constexpr std::uint32_t kEnd = 0xFFFFFFFEu;
constexpr std::uint32_t kFree = 0xFFFFFFFFu;
constexpr std::uint32_t kNone = kCfbNone;

void wr16(Bytes& b, std::size_t off, std::uint16_t v) {
    b[off] = static_cast<std::uint8_t>(v);
    b[off + 1] = static_cast<std::uint8_t>(v >> 8);
}
void wr32(Bytes& b, std::size_t off, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) b[off + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v >> (8 * k));
}

}  // namespace

// Lays out: FAT (one sector), directory, miniFAT, mini stream, then each regular stream.
Bytes buildCfbImage(std::uint32_t sectorSize, std::vector<CfbNode> nodes) {
    const std::size_t S = sectorSize;
    std::vector<std::uint32_t> fat;
    std::vector<Bytes> sectors;
    // Appends ceil(size / S) zero-padded sectors, each FAT entry naming the next index and the
    // last kEnd: 1,300 bytes at S = 512 take three sectors. Empty data adds nothing and returns
    // kEnd.
    auto chainOf = [&](const Bytes& data) -> std::uint32_t {
        const std::size_t n = (data.size() + S - 1) / S;
        if (n == 0) return kEnd;
        const auto first = static_cast<std::uint32_t>(sectors.size());
        for (std::size_t i = 0; i < n; ++i) {
            Bytes sec(S, 0);
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(i * S), std::min(S, data.size() - i * S),
                        sec.begin());
            sectors.push_back(sec);
            fat.push_back(i + 1 < n ? static_cast<std::uint32_t>(sectors.size()) : kEnd);
        }
        return first;
    };
    sectors.emplace_back(S, 0xFF);  // FAT, filled in at the end
    fat.push_back(0xFFFFFFFDu);

    Bytes mini, miniFat;
    std::vector<std::uint32_t> starts(nodes.size(), kEnd);
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        const Bytes& c = nodes[i].content;
        // Only non-empty streams under 4,096 bytes go to the mini stream, in 64-byte mini sectors
        // chained one after the next; a 100-byte stream takes two. Entry 0 is skipped because its
        // start becomes the mini stream's own chain.
        if (nodes[i].type != 2 || c.empty() || c.size() >= 4096) continue;
        const std::size_t first = mini.size() / 64, n = (c.size() + 63) / 64;
        starts[i] = static_cast<std::uint32_t>(first);
        mini.insert(mini.end(), c.begin(), c.end());
        mini.resize((first + n) * 64, 0);
        for (std::size_t k = 0; k < n; ++k) {
            miniFat.resize(miniFat.size() + 4);
            wr32(miniFat, miniFat.size() - 4, k + 1 < n ? static_cast<std::uint32_t>(first + k + 1) : kEnd);
        }
    }
    // Room for 128-byte entries, rounded up to whole sectors: five entries at S = 512 need 640
    // bytes, so 1,024.
    Bytes dir((nodes.size() * 128 + S - 1) / S * S, 0);
    const std::uint32_t dirStart = chainOf(dir);
    miniFat.resize((miniFat.size() + S - 1) / S * S, 0xFF);
    const std::uint32_t miniFatStart = chainOf(miniFat);
    starts[0] = chainOf(mini);
    for (std::size_t i = 1; i < nodes.size(); ++i)
        if (nodes[i].type == 2 && nodes[i].content.size() >= 4096) starts[i] = chainOf(nodes[i].content);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        // chainOf copied `dir`, so entries go into those sector copies; entry i sits at byte i *
        // 128 % S of sector dirStart + i * 128 / S.
        Bytes& e = sectors[dirStart + i * 128 / S];
        const std::size_t o = i * 128 % S;
        for (std::size_t k = 0; k < nodes[i].name.size(); ++k)
            wr16(e, o + 2 * k, static_cast<std::uint16_t>(nodes[i].name[k]));
        // The byte length counts a terminating zero, so a 10-character name gives 22.
        wr16(e, o + 0x40, static_cast<std::uint16_t>((nodes[i].name.size() + 1) * 2));
        e[o + 0x42] = nodes[i].type;
        e[o + 0x43] = 1;
        wr32(e, o + 0x44, nodes[i].left);
        wr32(e, o + 0x48, nodes[i].right);
        wr32(e, o + 0x4C, nodes[i].child);
        e[o + 0x64] = static_cast<std::uint8_t>(i + 1);  // a timestamp byte that must survive
        wr32(e, o + 0x74, nodes[i].type == 1 ? 0 : starts[i]);
        wr32(e, o + 0x78, static_cast<std::uint32_t>(i == 0 ? mini.size() : nodes[i].content.size()));
    }
    // Unused slots in the last directory sector get kNone links: at S = 512 five entries leave
    // slots 5, 6 and 7. When entries fill the sector exactly, starting at S makes i % (S / 128)
    // zero and nothing runs.
    for (std::size_t i = (nodes.size() * 128) % S ? nodes.size() : S; i % (S / 128); ++i) {
        Bytes& e = sectors[dirStart + i * 128 / S];
        wr32(e, i * 128 % S + 0x44, kNone);
        wr32(e, i * 128 % S + 0x48, kNone);
        wr32(e, i * 128 % S + 0x4C, kNone);
    }
    // One FAT sector maps S / 4 sectors, 128 at S = 512.
    if (fat.size() > S / 4) throw std::logic_error("buildCfbImage: more sectors than one FAT sector maps");
    for (std::size_t k = 0; k < fat.size(); ++k) wr32(sectors[0], 4 * k, fat[k]);

    Bytes img(S, 0);
    const std::uint8_t sig[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(std::begin(sig), std::end(sig), img.begin());
    wr16(img, 0x18, 0x3E);
    wr16(img, 0x1A, S == 512 ? 3 : 4);
    wr16(img, 0x1C, 0xFFFE);
    // A shift of 9 or 12 gives 512 or 4,096, and the 6 below gives the 64-byte mini sectors.
    wr16(img, 0x1E, S == 512 ? 9 : 12);
    wr16(img, 0x20, 6);
    wr32(img, 0x2C, 1);
    wr32(img, 0x30, dirStart);
    wr32(img, 0x38, 4096);
    wr32(img, 0x3C, miniFatStart);
    wr32(img, 0x40, static_cast<std::uint32_t>(miniFat.size() / S));
    wr32(img, 0x44, kEnd);
    // Only the first of 109 header slots is used, naming sector 0; the header fills one sector, so
    // sector n starts at (n + 1) * S.
    for (std::size_t k = 0; k < 109; ++k) wr32(img, 0x4C + 4 * k, k == 0 ? 0 : kFree);
    for (const Bytes& s : sectors) img.insert(img.end(), s.begin(), s.end());
    return img;
}

}  // namespace zembrix::test
