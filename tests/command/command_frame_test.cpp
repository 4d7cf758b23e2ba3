#include "command/command_frame.h"

#include <gtest/gtest.h>

#include <array>

#include "command/number_text.h"
#include "command/record_fields.h"

namespace cmdlookup {
namespace {

// Fields with no handlers attached: the frame is built from what they hold.
class CommandFrameTest : public ::testing::Test {
protected:
    void enterShort(const char* address, const char* mode, const char* data1, const char* data2) {
        fields.setText(Field::Edit2, address);
        fields.setText(Field::Edit5, mode);
        fields.setText(Field::Edit3, data1);
        fields.setText(Field::Edit4, data2);
    }

    RecordFields fields;
};

struct ShortCase {
    bool hex;
    const char* address;
    const char* mode;
    const char* data1;
    const char* data2;
    const char* command;
};

TEST_F(CommandFrameTest, ShortFramesCarryTheFourFieldsAndTheirXor) {
    const ShortCase cases[] = {
        {true, "01", "A0", "00", "03", "55 01 A0 00 03 A2"},
        {true, "", "", "", "", "55 00 00 00 00 00"},
        {true, "FF", "FF", "FF", "FF", "55 FF FF FF FF 00"},
        {true, "3E7", "a6", "05", "", "55 FF A6 05 00 5C"},
        {true, "FFFFFF9D", "", "", "", "55 9D 00 00 00 9D"},  // only the low eight bits count
        {true, "XY", "1", "0x1", "-", "55 00 01 00 00 01"},
        {false, "1", "160", "0", "8", "55 01 A0 00 08 A9"},
        {false, "300", "12a", "-5", "255", "55 FF 00 00 FF 00"},
    };
    for (const ShortCase& c : cases) {
        fields.setChecked(Box::CheckBox1, c.hex);
        enterShort(c.address, c.mode, c.data1, c.data2);
        BuildCommand(fields, kShortFrameData);
        EXPECT_EQ(fields.text(Field::Edit1), c.command)
            << c.address << ' ' << c.mode << ' ' << c.data1 << ' ' << c.data2;
    }
}

TEST_F(CommandFrameTest, LongFrameCarriesAddressModeAndTheEighteenIntervals) {
    enterShort("01", "A7", "-", "-");
    BuildCommand(fields, kLongFrameData);
    const std::string command = fields.text(Field::Edit1);
    EXPECT_EQ(command, "56 01 A7 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 A6");
    EXPECT_EQ(command.size(), 65u);
}

TEST_F(CommandFrameTest, LongFramePutsEachEntryInItsPlace) {
    enterShort("10", "A7", "-", "-");
    ForEachDelay([&](DelayIndex d) { fields.setText(DelayEdit(d), IntToHex(16 * d.g + d.c, 2)); });
    fields.setChecked(MinuteBox({1, 8}), true);
    BuildCommand(fields, kLongFrameData);
    // Power-on LCD, CH1..CH8 hold 00..08; power-off ones 10..18; the last carries the flag.
    EXPECT_EQ(fields.text(Field::Edit1),
              "56 10 A7 00 01 02 03 04 05 06 07 08 10 11 12 13 14 15 16 17 98 27");
}

TEST_F(CommandFrameTest, RejectedDelayLeavesTheCommandText) {
    fields.setText(Field::Edit1, "55 01 A0 00 03 A2");
    fields.setText(DelayEdit({0, 3}), "79");
    BuildCommand(fields, kLongFrameData);
    EXPECT_EQ(fields.text(Field::Edit1), "55 01 A0 00 03 A2");
    EXPECT_EQ(fields.messages().size(), 1u);
}

TEST(FrameText, WritesEveryByteAsTwoUpperCaseDigits) {
    const std::array<std::uint8_t, 4> data{0x0a, 0xb0, 0x00, 0xff};
    EXPECT_EQ(FrameText(0x55, data), "55 0A B0 00 FF 45");
    EXPECT_EQ(CheckByte(data), 0x45);
}

}  // namespace
}  // namespace cmdlookup
