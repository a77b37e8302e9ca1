/*
 * Builds the cases for writing a new workbook and a zip, each input paired with what a reader must
 * find, so several readers can check one writer against the same expectations. NewBookSheets
 * returns the sheets in book order, which matters because default and de-duplicated names depend
 * on position. SheetsOf drops the expectations to give the writer's input. PackInput pairs each
 * given name with a view of the file's bytes, so the PackedFile vector must outlive that input.
 */
#include "new_files_cases.h"

#include <cmath>
#include <limits>
#include <memory>

namespace zembrix::test {
namespace {

using xlsx::NewCell;

std::string Repeat(std::string_view text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += text;
    return out;
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace

std::vector<NewBookSheet> NewBookSheets() {
    std::vector<NewBookSheet> book;
    const auto T = [](std::string text) { return NewCell::Text(std::move(text)); };
    const auto N = [](double number) { return NewCell::Number(number); };

    NewBookSheet list;
    list.sheet.name = "考生名单";
    list.sheet.frozenRows = 1;
    list.sheet.columnWidths = {10, 0, 12.5};
    list.sheet.rows = {{T("学校"), T("姓名"), T("考号"), T("座号")},
                       {T("1001"), T("张三"), T("0101001"), N(1)},
                       {T("1002"), NewCell{}, T("0101002"), N(2.5)},
                       {},
                       {N(-0.25), N(std::numeric_limits<double>::quiet_NaN()), N(20250101), N(HUGE_VAL)}};
    list.name = "考生名单";
    // Only cells that exist are listed: the NewCell{} in row 3, empty row 4 and the NaN and
    // infinite numbers in row 5 leave no cell, and numbers read back as their shortest decimal, 1
    // as "1".
    list.cells = {{1, 1, "学校"},          {1, 2, "姓名"},    {1, 3, "考号"},      {1, 4, "座号"},
                  {2, 1, "1001"},          {2, 2, "张三"},    {2, 3, "0101001"},   {2, 4, "1", true},
                  {3, 1, "1002"},          {3, 3, "0101002"}, {3, 4, "2.5", true}, {5, 1, "-0.25", true},
                  {5, 3, "20250101", true}};
    book.push_back(std::move(list));

    NewBookSheet texts;
    texts.sheet.name = "符号<>&\"'/\\:*?[]";
    texts.name = "符号<>&\"'_______";
    texts.sheet.rows = {
        {T("<>&\"'"), T("x\x01y\x1Fz"), T("tab\there\nnext line"), T("a\r\nb")},
        {T("\xFF\xC3("),
         T("a\xEF\xBF\xBE"
           "b\xEF\xBF\xBF"),
         T("\xED\xA0\x80"), T("\xEF\xBF\xBD")},
        {T("  padded  "), T("_x0041_"), T("\xF0\xA0\x80\x80中")},
        {T(Repeat("中", 40000)), T("\xF0\xA0\x80\x80" + Repeat("文", 32766))},
    };
    // Control characters other than tab, line feed and carriage return are dropped, invalid bytes
    // read back as replacement characters, and the two sequences in the second cell of row 2
    // vanish.
    texts.cells = {{1, 1, "<>&\"'"},
                   {1, 2, "xyz"},
                   {1, 3, "tab\there\nnext line"},
                   {1, 4, "a\r\nb"},
                   {2, 1, "\xEF\xBF\xBD\xEF\xBF\xBD("},
                   {2, 2, "ab"},
                   {2, 3, Repeat("\xEF\xBF\xBD", 3)},
                   {2, 4, "\xEF\xBF\xBD"},
                   {3, 1, "  padded  "},
                   {3, 2, "_x0041_"},
                   {3, 3, "\xF0\xA0\x80\x80中"},
                   {4, 1, Repeat("中", 32767)},
                   {4, 2, "\xF0\xA0\x80\x80" + Repeat("文", 32765)}};
    book.push_back(std::move(texts));

    NewBookSheet empty;
    // A sheet given no name gets Sheet3, as the third in the book.
    empty.name = "Sheet3";
    book.push_back(std::move(empty));

    // The same name again, its rows handed one at a time.
    NewBookSheet streamed;
    streamed.sheet.name = "考生名单";
    streamed.name = "考生名单 (2)";
    streamed.sheet.frozenRows = 1;
    streamed.sheet.rows = {{T("编号"), T("数")}};
    streamed.cells = {{1, 1, "编号"}, {1, 2, "数"}};
    // The counter sits behind a shared_ptr, so copies of this sheet, such as those SheetsOf makes,
    // advance one count and hand out the thousand rows once between them.
    auto next = std::make_shared<int>(0);
    streamed.sheet.moreRows = [next](xlsx::NewRow& row) {
        if (*next == 1000) return false;
        ++*next;
        row.push_back(NewCell::Text(std::to_string(*next)));
        row.push_back(NewCell::Number(*next));
        return true;
    };
    // Row i + 1 holds i both as text and as a number.
    for (int i = 1; i <= 1000; ++i) {
        streamed.cells.push_back({i + 1, 1, std::to_string(i)});
        streamed.cells.push_back({i + 1, 2, std::to_string(i), true});
    }
    book.push_back(std::move(streamed));

    NewBookSheet longName;
    longName.sheet.name = Repeat("一二三四五六七八九十", 4);
    // Names stop at 31 characters, so the 40 given keep their first 31.
    longName.name = Repeat("一二三四五六七八九十", 3) + "一";
    longName.sheet.rows = {{T("长")}};
    longName.cells = {{1, 1, "长"}};
    book.push_back(std::move(longName));

    NewBookSheet reserved;
    reserved.sheet.name = "History";
    // History is reserved, so an underscore is appended.
    reserved.name = "History_";
    book.push_back(std::move(reserved));

    NewBookSheet quoted;
    quoted.sheet.name = "'引号'";
    // Apostrophes at either end are removed.
    quoted.name = "引号";
    book.push_back(std::move(quoted));
    return book;
}

std::vector<xlsx::NewSheet> SheetsOf(const std::vector<NewBookSheet>& book) {
    std::vector<xlsx::NewSheet> sheets;
    for (const NewBookSheet& s : book) sheets.push_back(s.sheet);
    return sheets;
}

std::vector<PackedFile> PackedFiles() {
    std::vector<std::uint8_t> noise(50000);
    // A xorshift generator from a fixed seed fills 50,000 bytes that do not compress and are the
    // same on every run.
    std::uint32_t x = 2463534242u;
    for (std::uint8_t& b : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    // Names repeated regardless of case get " (2)" before the extension; refused characters become
    // underscores, trailing dots and spaces go, an empty name becomes "_" and an invalid byte a
    // replacement character.
    return {
        {"考生名单.xlsx", "考生名单.xlsx", noise},
        {"考生名单.xlsx", "考生名单 (2).xlsx", Bytes(Repeat("考号,考室,座号\n", 2000))},
        {"KAO.txt", "KAO.txt", Bytes(Repeat("abc", 1000))},
        {"kao.TXT", "kao (2).TXT", Bytes("lower")},
        {"a/b:c*?.txt", "a_b_c__.txt", Bytes("refused characters")},
        {"空文件. ", "空文件", {}},
        {"", "_", Bytes("x")},
        {"bad\xFF名.csv", "bad\xEF\xBF\xBD名.csv", Bytes("1,2\n")},
    };
}

std::vector<std::pair<std::string, std::span<const std::uint8_t>>> PackInput(const std::vector<PackedFile>& files) {
    std::vector<std::pair<std::string, std::span<const std::uint8_t>>> input;
    for (const PackedFile& f : files) input.emplace_back(f.wanted, f.content);
    return input;
}

}  // namespace zembrix::test
