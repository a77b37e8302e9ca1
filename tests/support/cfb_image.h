#pragma once
// A small compound-file writer for the tests, independent of the reader under test:
// one FAT sector, the directory, the mini FAT and mini stream, then each regular
// stream, laid out from a flat list of directory entries.
#include <cstdint>
#include <string>
#include <vector>

namespace zembrix::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kCfbNone = 0xFFFFFFFFu;  // no sibling or child

struct CfbNode {
    std::u16string name;
    std::uint8_t type;  // 1 storage, 2 stream, 5 root (entry 0)
    std::uint32_t left = kCfbNone, right = kCfbNone, child = kCfbNone;
    Bytes content;
};

// The image of a compound file whose directory is `nodes` in that order, with
// sectors of 512 or 4,096 bytes. Directory entry i has timestamp byte i + 1.
Bytes buildCfbImage(std::uint32_t sectorSize, std::vector<CfbNode> nodes);

}  // namespace zembrix::test
