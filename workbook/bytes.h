/*
 * Little-endian 16-, 32- and 64-bit integers and 64-bit doubles are read from and written to raw
 * byte pointers, and appended to growing byte vectors. The get and set functions need at least as
 * many readable or writable bytes at p as the field is wide. The put functions grow the vector
 * first and then write in place with the matching set function.
 */
#pragma once
// Little-endian reading and writing of the fixed-size fields every file format here uses.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "workbook/portable.h"

namespace zembrix::bytes {

inline std::uint16_t getU16(const std::uint8_t* p) noexcept {
    // Example: the bytes 0x34 0x12 give 0x1234.
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t getU32(const std::uint8_t* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t getU64(const std::uint8_t* p) noexcept {
    // The low 32 bits come first: the bytes at p + 4 form the high half.
    return getU32(p) | (static_cast<std::uint64_t>(getU32(p + 4)) << 32);
}
inline double getF64(const std::uint8_t* p) noexcept {
    // The 64-bit pattern read from p is passed to BitCast as a double.
    return BitCast<double>(getU64(p));
}

inline void setU16(std::uint8_t* p, std::uint16_t v) noexcept {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void setU32(std::uint8_t* p, std::uint32_t v) noexcept {
    // Byte i holds bits 8i to 8i + 7, so 0x12345678 is written as 0x78 0x56 0x34 0x12.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}
inline void setU64(std::uint8_t* p, std::uint64_t v) noexcept {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

// Appending to a growing buffer.
inline void putU8(std::vector<std::uint8_t>& out, std::uint8_t v) {
    out.push_back(v);
}
inline void putU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    const std::size_t at = out.size();
    // Grows by the field's width first, so setU16 writes into bytes the vector owns.
    out.resize(at + 2);
    setU16(out.data() + at, v);
}
inline void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    const std::size_t at = out.size();
    out.resize(at + 4);
    setU32(out.data() + at, v);
}
inline void putF64(std::vector<std::uint8_t>& out, double v) {
    const std::size_t at = out.size();
    out.resize(at + 8);
    // Stores the double's 64-bit pattern obtained through BitCast, least significant byte first.
    setU64(out.data() + at, BitCast<std::uint64_t>(v));
}

}  // namespace zembrix::bytes
