#include "command/delay_entries.h"

#include <gtest/gtest.h>

#include "command/record_fields.h"

namespace cmdlookup {
namespace {

constexpr const char* kHexMessage = "请输入正确的值,范围为1秒-60分钟,且应为数值1的倍数";
constexpr const char* kDecimalMessage = "请输入正确的值,范围为1秒-60分钟,且应为整数数值";

class DelayEntriesTest : public ::testing::Test {
protected:
    std::optional<DelayBytes> read() { return ReadDelayBytes(fields); }

    RecordFields fields;
};

TEST_F(DelayEntriesTest, StartEntriesGiveEighteenOnes) {
    const auto bytes = read();
    ASSERT_TRUE(bytes);
    for (std::uint8_t b : *bytes) {
        EXPECT_EQ(b, 0x01);
    }
    EXPECT_TRUE(fields.messages().empty());
}

struct EntryCase {
    bool hex;
    const char* text;
    bool minutes;
    int byte;  // -1: rejected
};

TEST_F(DelayEntriesTest, EachEntryIsCheckedAndEncodedInItsRadix) {
    const EntryCase cases[] = {
        {false, "120", true, 0xF8},    {false, "0", true, 0x80},  {false, "120", false, 0x78},
        {false, "007", false, 0x07},   {false, "121", false, -1}, {false, "200", false, -1},
        {false, "", false, -1},        {false, "1.5", false, -1}, {false, "-1", false, -1},
        {false, "A", false, -1},       {true, "78", false, 0x78}, {true, "78", true, 0xF8},
        {true, "0", true, 0x80},       {true, "79", false, -1},   {true, "FFFF", false, -1},
        {true, "XY", false, 0x00},      // unreadable counts as 0
        {true, "", true, 0x80},         // empty counts as 0
        {true, "FFFFFF9D", false, -1},  // negative, left by a radix switch
        {true, "FFFFFF9D", true, -1},
    };
    for (const EntryCase& c : cases) {
        RecordFields f;
        f.setChecked(Box::CheckBox1, c.hex);
        f.setText(DelayEdit({1, 4}), c.text);
        f.setChecked(MinuteBox({1, 4}), c.minutes);
        const auto bytes = ReadDelayBytes(f);
        const std::string where = std::string(c.hex ? "hex " : "decimal ") + '"' + c.text + '"';
        if (c.byte < 0) {
            EXPECT_FALSE(bytes) << where;
            ASSERT_EQ(f.messages().size(), 1u) << where;
            EXPECT_EQ(f.messages()[0].text, c.hex ? kHexMessage : kDecimalMessage) << where;
            EXPECT_EQ(f.messages()[0].caption, "错误");
        } else {
            ASSERT_TRUE(bytes) << where;
            EXPECT_EQ((*bytes)[DelayPosition({1, 4})], c.byte) << where;
            EXPECT_TRUE(f.messages().empty()) << where;
        }
    }
}

TEST_F(DelayEntriesTest, OnlyTheFirstBadEntryIsReportedAndPowerOnComesFirst) {
    for (const bool hex : {true, false}) {
        RecordFields f;
        f.setChecked(Box::CheckBox1, hex);
        f.setText(DelayEdit({1, 0}), "999");
        f.setText(DelayEdit({0, 8}), "999");
        EXPECT_FALSE(ReadDelayBytes(f));
        ASSERT_EQ(f.messages().size(), 1u);
        EXPECT_EQ(f.messages()[0].text, hex ? kHexMessage : kDecimalMessage);
    }
}

}  // namespace
}  // namespace cmdlookup
