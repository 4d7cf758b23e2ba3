/*
 * Drives the command logic through RecordFields and reads back the command text it builds. Each
 * test gets a fresh pair of fields and logic, started in SetUp; it then types, picks a type or
 * clicks the radix box, and the logic answers by rewriting Edit1 or adding a message. Entry starts
 * out in hex, so a test's first toggleRadix() means decimal and its second hex again.
 */
#include <gtest/gtest.h>

#include "catalogue/command_logic.h"
#include "catalogue/command_types.h"
#include "command/record_fields.h"

namespace cmdlookup {
namespace {

class ChangeHandlingTest : public ::testing::Test {
protected:
    void SetUp() override { logic.Start(); }

    void toggleRadix() { fields.userClick(Box::CheckBox1); }

    std::string text(Field f) const { return fields.text(f); }

    // Declared before logic: members are constructed in this order, and logic is constructed from
    // fields.
    RecordFields fields;
    CommandLogic logic{fields};
};

TEST_F(ChangeHandlingTest, TypingRebuildsTheCommandAtOnce) {
    fields.userSelectType(4);
    fields.userEnter(Field::Edit2, "01");
    // The last byte is the XOR of those after 55: 01 ^ A0 ^ 00 ^ 00 = A1. With 03 in Edit4 it
    // becomes A2.
    EXPECT_EQ(text(Field::Edit1), "55 01 A0 00 00 A1");
    fields.userEnter(Field::Edit4, "03");
    EXPECT_EQ(text(Field::Edit1), "55 01 A0 00 03 A2");
}

TEST_F(ChangeHandlingTest, RadixSwitchRewritesTheFieldsAndKeepsTheCommand) {
    fields.userSelectType(4);
    fields.userEnter(Field::Edit2, "0A");
    fields.userEnter(Field::Edit4, "03");
    EXPECT_EQ(text(Field::Edit1), "55 0A A0 00 03 A9");

    toggleRadix();
    EXPECT_FALSE(fields.hexInput());
    EXPECT_EQ(text(Field::Edit2), "10");
    EXPECT_EQ(text(Field::Edit5), "160");
    EXPECT_EQ(text(Field::Edit3), "0");
    EXPECT_EQ(text(Field::Edit4), "3");
    EXPECT_EQ(text(Field::Edit1), "55 0A A0 00 03 A9");

    toggleRadix();
    EXPECT_EQ(text(Field::Edit2), "0A");
    EXPECT_EQ(text(Field::Edit5), "A0");
    EXPECT_EQ(text(Field::Edit3), "00");
    EXPECT_EQ(text(Field::Edit4), "03");
    EXPECT_EQ(text(Field::Edit1), "55 0A A0 00 03 A9");
}

TEST_F(ChangeHandlingTest, RadixSwitchRebuildsOnceWithTheFieldsMuted) {
    fields.userSelectType(kIntervalType);
    fields.userEnter(DelayEdit({0, 0}), "79");  // 121 in hex: rejected as typed
    // Counted after the entry's own rejection, so the difference below belongs to the switch
    // alone. 121 is still over the limit of 120, so a rebuild for each rewritten delay would add
    // more than one message.
    const std::size_t before = fields.messages().size();
    toggleRadix();
    EXPECT_EQ(text(DelayEdit({0, 0})), "121");
    EXPECT_EQ(fields.messages().size() - before, 1u);
    // The handlers are back: typing rebuilds again.
    fields.userEnter(DelayEdit({0, 0}), "120");
    fields.userEnter(Field::Edit2, "1");
    EXPECT_EQ(text(Field::Edit1),
              "56 01 A7 78 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 DF");
}

TEST_F(ChangeHandlingTest, IntervalDashesBecomeZeroAndBack) {
    fields.userSelectType(kIntervalType);
    toggleRadix();
    EXPECT_EQ(text(Field::Edit3), "0");
    EXPECT_EQ(text(Field::Edit4), "0");
    EXPECT_EQ(text(Field::Edit5), "167");
    toggleRadix();
    EXPECT_EQ(text(Field::Edit3), "00");
    EXPECT_EQ(text(Field::Edit4), "00");
    EXPECT_EQ(text(Field::Edit5), "A7");
}

TEST_F(ChangeHandlingTest, DelayWithMinuteFlagSurvivesTheSwitch) {
    fields.userSelectType(kIntervalType);
    fields.userEnter(DelayEdit({1, 3}), "78");
    fields.userClick(MinuteBox({1, 3}));
    const std::string command = text(Field::Edit1);
    // Each byte takes three characters, and three bytes (56, address, A7) come before the delays.
    // Hex 78 is 120; the minute flag is the top bit, so 78 | 80 = F8.
    EXPECT_EQ(command.substr(3 * (2 + DelayPosition({1, 3}) + 1), 2), "F8");
    toggleRadix();
    EXPECT_EQ(text(DelayEdit({1, 3})), "120");
    EXPECT_TRUE(fields.isChecked(MinuteBox({1, 3})));
    EXPECT_EQ(text(Field::Edit1), command);
}

TEST_F(ChangeHandlingTest, LargeDecimalEntryBecomesHexAndEntersAsFF) {
    toggleRadix();  // type 0 in decimal
    fields.userEnter(Field::Edit2, "300");
    EXPECT_EQ(text(Field::Edit1), "55 FF 00 00 00 FF");
    toggleRadix();
    // 300 is 12C in hex, more than a byte holds in either radix, so the command has FF before and
    // after.
    EXPECT_EQ(text(Field::Edit2), "12C");
    EXPECT_EQ(text(Field::Edit1), "55 FF 00 00 00 FF");
}

TEST_F(ChangeHandlingTest, NegativeDecimalEntryKeepsItsEightHexDigits) {
    toggleRadix();
    fields.userEnter(Field::Edit2, "-99");
    EXPECT_EQ(text(Field::Edit1), "55 00 00 00 00 00");
    toggleRadix();
    // -99 in 32 bits is FFFFFF9D. The decimal text entered as 00, but the hex text enters as its
    // low byte 9D, so this switch does change the command.
    EXPECT_EQ(text(Field::Edit2), "FFFFFF9D");
    EXPECT_EQ(text(Field::Edit1), "55 9D 00 00 00 9D");
    toggleRadix();
    EXPECT_EQ(text(Field::Edit2), "-99");
}

TEST_F(ChangeHandlingTest, HiddenDelayTextsKeepTheirRadixUntilTheIntervalTypeReadsThem) {
    toggleRadix();
    fields.userSelectType(kIntervalType);
    fields.userEnter(DelayEdit({0, 0}), "20");
    fields.userSelectType(0);
    toggleRadix();
    EXPECT_EQ(text(DelayEdit({0, 0})), "20");
    fields.userSelectType(kIntervalType);
    EXPECT_EQ(text(Field::Edit1).substr(9, 2), "20");  // read as hex 20, i.e. 32
}

TEST_F(ChangeHandlingTest, NegativeHexDelayIsRejectedNotSentAsMinutes) {
    toggleRadix();
    fields.userSelectType(kIntervalType);
    fields.userEnter(DelayEdit({0, 2}), "-5");  // rejected in decimal
    const std::size_t before = fields.messages().size();
    const std::string command = text(Field::Edit1);
    toggleRadix();
    // -5 becomes FFFFFFFB. Its low byte FB has the minute bit set, so cutting it to a byte would
    // give 7B minutes.
    EXPECT_EQ(text(DelayEdit({0, 2})), "FFFFFFFB");
    ASSERT_EQ(fields.messages().size() - before, 1u);
    EXPECT_EQ(fields.messages().back().text, "请输入正确的值,范围为1秒-60分钟,且应为数值1的倍数");
    EXPECT_EQ(text(Field::Edit1), command);
}

TEST_F(ChangeHandlingTest, CommandTextIsNobodysInput) {
    fields.userEnter(Field::Edit1, "hello");
    EXPECT_EQ(text(Field::Edit2), "");
    fields.userEnter(Field::Edit2, "7");
    EXPECT_EQ(text(Field::Edit1), "55 07 00 00 00 07");
}

}  // namespace
}  // namespace cmdlookup
