#pragma once
// A number cell's value as the text the tool reads, the same for every format:
// whole numbers in full ("1101", not "1101.0"), others as Excel's %.15G.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace zembrix {

inline std::string numberText(double v) {
    if (v == 0.0 || !std::isfinite(v)) return std::isfinite(v) ? "0" : "#NUM!";
    if (std::fabs(v) < 1e15 && v == std::trunc(v)) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(v)).ptr;
        return std::string(digits, end);
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15G", v);
    return buf;
}

}  // namespace zembrix
