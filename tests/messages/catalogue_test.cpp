// The catalogue: placeholders, nesting, names, and that every entry renders.
#include "messages/message.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "messages/error.h"

namespace zembrix {
namespace {

// Each filled case shows one kind of argument: a figure, a bare MessageId that renders as its own
// message's text, and a nested Message that carries its own arguments.
TEST(Catalogue, FillsPlaceholdersWithTextsFiguresAndNestedMessages) {
    EXPECT_EQ(render(Message(MessageId::WrongSex, {7})), "对不起，第7行性别不正确，不能编排！");
    EXPECT_EQ(render(Message(MessageId::SeatingBadRow, {57, MessageId::SeatingMismatch})),
              "第57行的考号与考室、座号不一致，请重新编排。");
    // The file name fills the outer placeholder, and the disk text fills the inner message's
    // placeholder inside it.
    EXPECT_EQ(render(Message(MessageId::SaveFailed, {"a.xls", Message(MessageId::WriteError, {"磁盘空间不足"})})),
              "保存文件“a.xls”失败：写入时出错（磁盘空间不足）。原文件没有改动，请处理后重试。");
    // A missing argument leaves nothing, never the placeholder.
    EXPECT_EQ(render(Message(MessageId::WrongSex)), "对不起，第行性别不正确，不能编排！");
}

TEST(Catalogue, EveryEntryHasANameThatFindsIt) {
    std::set<std::string> names;
    // The loop walks ids from 0 to kMessageCount - 1, so the test assumes the ids run contiguously
    // from zero.
    for (std::size_t i = 0; i < kMessageCount; ++i) {
        const auto id = static_cast<MessageId>(i);
        const std::string name(messageName(id));
        // A repeated name fails here and names itself, before the lookup below could resolve it to
        // some other id.
        ASSERT_TRUE(names.insert(name).second) << name;
        EXPECT_EQ(messageByName(name), id) << name;
        EXPECT_FALSE(messageTemplate(id).empty()) << name;
    }
    // Together with the insert check, this shows that names and ids match one to one.
    EXPECT_EQ(names.size(), kMessageCount);
    // An unknown name gives an empty optional, not an id.
    EXPECT_FALSE(messageByName("NoSuchMessage").has_value());
}

TEST(Catalogue, FiguresAsTheMessagesWriteThem) {
    const std::pair<std::int64_t, const char*> cases[] = {{0, "0"},        {999, "999"},           {1000, "1,000"},
                                                          {1950, "1,950"}, {1048574, "1,048,574"}, {-2000, "-2,000"}};
    // Digits are grouped in threes from the right, and the sign stays ahead of the groups: -2000
    // gives "-2,000".
    for (const auto& [value, text] : cases) EXPECT_EQ(groupedDigits(value), text);
    // 0xFC padded to width 4 gives "0x00FC"; with no width, 0x1234ABCD shows its eight digits in
    // upper case.
    EXPECT_EQ(hexText(0xFC, 4), "0x00FC");
    EXPECT_EQ(hexText(0x1234ABCD), "0x1234ABCD");
}

TEST(Catalogue, UserErrorsShowTheirTextOthersTheCataloguesOwn) {
    EXPECT_EQ(userMessage(UserError(Message(MessageId::WrongSex, {3}))), "对不起，第3行性别不正确，不能编排！");
    // Exceptions other than UserError map by type to fixed catalogue texts; the logic_error's own
    // text "index out of range" does not appear.
    EXPECT_EQ(userMessage(std::bad_alloc()), "内存不足，操作没有完成，文件没有改动。请关闭其他程序后重试。");
    EXPECT_EQ(userMessage(std::logic_error("index out of range")),
              "程序内部出错，操作没有完成，文件没有改动。请把这个工作簿和操作步骤告诉开发者。");
}

}  // namespace
}  // namespace zembrix
