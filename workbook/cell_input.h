#pragma once
// What a text written into a cell becomes, in every format: the empty text
// blanks the cell, a leading apostrophe keeps the rest as text, and otherwise
// a text that reads whole as a finite number is stored as that number.
#include <charconv>
#include <cmath>
#include <string_view>

#include "workbook/portable.h"

namespace zembrix {

struct CellInput {
    enum class Kind { Blank, Text, Number };
    Kind kind = Kind::Blank;
    std::string_view text;  // what a Text stores (without the apostrophe)
    double number = 0;      // what a Number stores

    static CellInput of(std::string_view written) {
        CellInput in;
        if (written.empty()) return in;
        if (written.front() == '\'') {
            in.kind = Kind::Text;
            in.text = written.substr(1);
            return in;
        }
        const auto res = ParseDouble(written.data(), written.data() + written.size(), in.number);
        const bool number =
            res.ec == std::errc() && res.ptr == written.data() + written.size() && std::isfinite(in.number);
        in.kind = number ? Kind::Number : Kind::Text;
        in.text = written;
        return in;
    }
};

}  // namespace zembrix
