#pragma once
// C++20 library pieces in a form that also builds with the older libc++ of
// Debian's emscripten, which lacks std::bit_cast and std::from_chars and
// std::to_chars for double.
#include <version>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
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

// std::to_chars for a finite double in the plain format: the fewest digits that
// read back as the same value, fixed or scientific, whichever is shorter (fixed
// on a tie). Returns the end of what it wrote; out holds at least 32 characters.
inline char* FormatDouble(char* out, char* last, double value) {
#ifdef __cpp_lib_to_chars
    return std::to_chars(out, last, value).ptr;
#else
    if (!std::isfinite(value)) {
        const char* text = std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
        const std::string_view word(text);
        if (static_cast<std::ptrdiff_t>(word.size()) > last - out) return out;
        return std::copy(word.begin(), word.end(), out);
    }
    char scientific[32];
    int length = 0;
    for (int precision = 0; precision < 17; ++precision) {
        length = std::snprintf(scientific, sizeof scientific, "%.*e", precision, value);
        if (std::strtod(scientific, nullptr) == value) break;
        // A tie rounded to even may miss where its neighbour reads back.
        char& lastDigit = *(std::strchr(scientific, 'e') - 1);
        const char rounded = lastDigit;
        bool found = false;
        for (const int step : {1, -1}) {
            if ((step > 0 && rounded == '9') || (step < 0 && rounded == '0')) continue;
            lastDigit = static_cast<char>(rounded + step);
            if ((found = std::strtod(scientific, nullptr) == value)) break;
            lastDigit = rounded;
        }
        if (found) break;
    }
    // "-d.ddde+XX": the digits, and the exponent.
    std::string digits;
    const char* p = scientific;
    const bool negative = *p == '-';
    if (negative) ++p;
    for (; *p != 'e'; ++p)
        if (*p != '.') digits += *p;
    const int exponent = std::atoi(p + 1);
    std::string fixed = negative ? "-" : "";
    const int count = static_cast<int>(digits.size());
    if (exponent >= count - 1) {
        // A whole number is written exactly, as long as the shortest digits padded with zeros.
        char whole[320];
        const int size = std::snprintf(whole, sizeof whole, "%.0f", value);
        fixed.assign(whole, static_cast<std::size_t>(size));
    } else if (exponent >= 0) {
        fixed += digits.substr(0, static_cast<std::size_t>(exponent + 1)) + "." +
                 digits.substr(static_cast<std::size_t>(exponent + 1));
    } else {
        fixed += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    const std::string chosen =
        static_cast<int>(fixed.size()) <= length ? fixed : std::string(scientific, static_cast<std::size_t>(length));
    if (static_cast<std::ptrdiff_t>(chosen.size()) > last - out) return out;
    return std::copy(chosen.begin(), chosen.end(), out);
#endif
}

}  // namespace zembrix
