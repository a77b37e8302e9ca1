#pragma once
// Forced into every file of the browser build (web/build.sh): the C++20
// library pieces that the libc++ of Debian's emscripten 3.1.6 lacks, so that
// arrange/ and workbook/ build unchanged. With a newer toolchain these fall away.
#ifdef __cplusplus
#include <version>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <type_traits>

namespace std {

#ifndef __cpp_lib_bit_cast
template <class To, class From>
    requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
#endif

#if !defined(__cpp_lib_to_chars)
// from_chars for double in the general format, as C++17 defines it: no
// leading blank or '+', no hexadecimal; out of range leaves value alone.
inline from_chars_result from_chars(const char* first, const char* last, double& value) {
    const char* p = first;
    if (p != last && *p == '-') ++p;
    if (p == last || *p == '+' || *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') {
        return {first, errc::invalid_argument};
    }
    // strtod would read "0x1p3" as hexadecimal; from_chars stops after the "0".
    if (last - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        value = (p == first) ? 0.0 : -0.0;
        return {p + 1, errc()};
    }
    const string copy(first, last);
    char* end = nullptr;
    errno = 0;
    const double parsed = strtod(copy.c_str(), &end);
    if (end == copy.c_str()) return {first, errc::invalid_argument};
    const char* stop = first + (end - copy.c_str());
    if (errno == ERANGE && (parsed == HUGE_VAL || parsed == -HUGE_VAL || parsed == 0.0)) {
        return {stop, errc::result_out_of_range};
    }
    value = parsed;
    return {stop, errc()};
}
#endif

}  // namespace std
#endif
