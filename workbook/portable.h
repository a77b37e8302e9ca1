#pragma once
// Two C++20 library pieces in a form that also builds with the older libc++ of
// Debian's emscripten, which lacks std::bit_cast and std::from_chars for double.
#include <version>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>
#include <type_traits>
#ifdef __cpp_lib_bit_cast
#include <bit>
#endif

namespace zembrix {

template <class To, class From>
requires(sizeof(To) == sizeof(From) && std::is_trivially_copyable_v<To> &&
         std::is_trivially_copyable_v<From>) constexpr To BitCast(const From& from) noexcept {
#ifdef __cpp_lib_bit_cast
    return std::bit_cast<To>(from);
#else
    return __builtin_bit_cast(To, from);
#endif
}

// std::from_chars for double in the general format: no leading blank or '+',
// no hexadecimal; out of range leaves value alone.
inline std::from_chars_result ParseDouble(const char* first, const char* last, double& value) {
#ifdef __cpp_lib_to_chars
    return std::from_chars(first, last, value);
#else
    const char* p = first;
    if (p != last && *p == '-') ++p;
    if (p == last || *p == '+' || *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
        return {first, std::errc::invalid_argument};
    }
    // strtod would read "0x1p3" as hexadecimal; from_chars stops after the "0".
    if (last - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        value = (p == first) ? 0.0 : -0.0;
        return {p + 1, std::errc()};
    }
    const std::string copy(first, last);
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str()) return {first, std::errc::invalid_argument};
    const char* stop = first + (end - copy.c_str());
    if (errno == ERANGE && (parsed == HUGE_VAL || parsed == -HUGE_VAL || parsed == 0.0)) {
        return {stop, std::errc::result_out_of_range};
    }
    value = parsed;
    return {stop, std::errc()};
#endif
}

}  // namespace zembrix
