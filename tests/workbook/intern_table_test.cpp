// The look-up both engines find their texts again with, through its two users
// that keep texts by number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workbook/intern_table.h"
#include "workbook/xlsx/text_table.h"

namespace zembrix {
namespace {

// Texts added before and after the look-up is built, across several doublings,
// are all found again by their first number; equal texts added later are not.
TEST(InternTable, FindsEveryTextByItsFirstNumberAcrossGrowth) {
    xlsx::TextTable table;
    std::vector<std::string> texts;
    for (int i = 0; i < 100; ++i) texts.push_back(std::to_string(i));
    for (const std::string& t : texts) table.add(t);
    ASSERT_FALSE(table.find("100"));  // builds the look-up
    for (int i = 100; i < 20000; ++i) {
        texts.push_back(i % 3 ? std::to_string(i) : "考生" + std::to_string(i));
        table.add(texts.back());
    }
    table.add("5");  // an equal text again: the first keeps being found
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const auto found = table.find(texts[i]);
        ASSERT_TRUE(found) << texts[i];
        EXPECT_EQ(*found, i) << texts[i];
    }
    EXPECT_EQ(table.intern("5"), 5u);
    const std::uint32_t fresh = table.intern("");
    EXPECT_EQ(fresh, table.size() - 1);
    EXPECT_EQ(table.intern(""), fresh);
    EXPECT_FALSE(table.find("20000"));
}

// Keys by number: equal hashes are equal keys, so the table needs no compare,
// and keys that differ only in their low or high bits do not collide.
TEST(InternTable, KeysDifferingInAnyBitsStayApart) {
    InternTable table;
    EXPECT_EQ(table.lookUp(HashKey(1), [](std::uint32_t) { return true; }), InternTable::kNone);
    table.reset(0);
    std::vector<std::uint32_t> keys;
    for (std::uint32_t i = 0; i < 3000; ++i) keys.push_back(i);
    for (std::uint32_t i = 0; i < 31; ++i) keys.push_back(0x40000000u | (1u << i));
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
        InternTable::Slot& s = table.find(HashKey(keys[i]), [](std::uint32_t) { return true; });
        ASSERT_EQ(s.id, InternTable::kNone) << keys[i];
        table.fill(s, i);
    }
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(table.lookUp(HashKey(keys[i]), [](std::uint32_t) { return true; }), i) << keys[i];
    }
    EXPECT_EQ(table.lookUp(HashKey(5000), [](std::uint32_t) { return true; }), InternTable::kNone);
}

}  // namespace
}  // namespace zembrix
