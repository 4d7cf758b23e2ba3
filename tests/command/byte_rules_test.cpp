#include "command/byte_rules.h"

#include <gtest/gtest.h>

namespace cmdlookup {
namespace {

TEST(CountDigits, CountsOnlyAllDigitTexts) {
    EXPECT_EQ(CountDecimalDigits(""), 0);
    EXPECT_EQ(CountDecimalDigits("0123456789"), 10);
    EXPECT_EQ(CountDecimalDigits("12a"), -1);
    EXPECT_EQ(CountDecimalDigits("-5"), -1);
    EXPECT_EQ(CountDecimalDigits("１"), -1);  // a full-width digit is not ASCII
    EXPECT_EQ(CountHexDigits(""), 0);
    EXPECT_EQ(CountHexDigits("09afAF"), 6);
    EXPECT_EQ(CountHexDigits("0x1F"), -1);
    EXPECT_EQ(CountHexDigits(" 1"), -1);
    EXPECT_EQ(CountHexDigits("g"), -1);
}

struct ParseCase {
    Radix radix;
    const char* text;
    std::int32_t value;
};

TEST(ParseFieldByte, FollowsTheInputRadixLeniently) {
    const ParseCase cases[] = {
        {Radix::Hex, "", 0},
        {Radix::Decimal, "", 0},
        {Radix::Hex, "1f", 31},
        {Radix::Hex, "1F", 31},
        {Radix::Hex, "01F", 31},
        {Radix::Hex, "0x1F", 0},  // the x is not a hex digit
        {Radix::Hex, " 1F", 0},
        {Radix::Hex, "XY", 0},
        {Radix::Hex, "FF", 255},
        {Radix::Hex, "100", 255},
        {Radix::Hex, "3E7", 255},
        {Radix::Hex, "FFFF", 255},
        {Radix::Hex, "7FFFFFFF", 255},
        {Radix::Hex, "FFFFFF9D", -99},        // left by the radix switch from -99
        {Radix::Hex, "80000000", INT32_MIN},  // the most negative eight digits
        {Radix::Hex, "123456789", 255},       // beyond 32 bits, still a number above 255
        {Radix::Decimal, "0", 0},
        {Radix::Decimal, "255", 255},
        {Radix::Decimal, "256", 255},
        {Radix::Decimal, "999", 255},
        {Radix::Decimal, "12a", 0},
        {Radix::Decimal, "-5", 0},
        {Radix::Decimal, "1.5", 0},
        {Radix::Decimal, "0A", 0},
        // Beyond 32 bits: unreadable, as the switch to hex has it.
        {Radix::Decimal, "99999999999", 0},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(ParseFieldByte(c.radix, c.text), c.value)
            << (c.radix == Radix::Hex ? "hex " : "decimal ") << '"' << c.text << '"';
    }
}

TEST(FormatFieldByte, WritesTheInputRadix) {
    EXPECT_EQ(FormatFieldByte(Radix::Hex, 0), "00");
    EXPECT_EQ(FormatFieldByte(Radix::Hex, 5), "05");
    EXPECT_EQ(FormatFieldByte(Radix::Hex, 167), "A7");
    EXPECT_EQ(FormatFieldByte(Radix::Decimal, 0), "0");
    EXPECT_EQ(FormatFieldByte(Radix::Decimal, 5), "5");
    EXPECT_EQ(FormatFieldByte(Radix::Decimal, 167), "167");
}

TEST(ByteRules, EveryByteSurvivesFormattingAndBothRadixSwitches) {
    for (std::int32_t v = 0; v <= 255; ++v) {
        const std::string hex = FormatFieldByte(Radix::Hex, v);
        const std::string decimal = FormatFieldByte(Radix::Decimal, v);
        EXPECT_EQ(ParseFieldByte(Radix::Hex, hex), v);
        EXPECT_EQ(ParseFieldByte(Radix::Decimal, decimal), v);
        EXPECT_EQ(HexTextToDecimal(hex), decimal);
        EXPECT_EQ(DecimalTextToHex(decimal), hex);
    }
}

struct SwitchCase {
    const char* from;
    const char* to;
};

TEST(RadixSwitch, DecimalToHexReadsAnyIntegerWithoutClamping) {
    const SwitchCase cases[] = {
        {"10", "0A"},  {"", "00"},           {"999", "3E7"}, {"-99", "FFFFFF9D"}, {"300", "12C"},
        {"-", "00"},   {"12a", "00"},        {" 7", "07"},   {"$1F", "1F"},       {"0", "00"},
        {"1.5", "00"}, {"4000000000", "00"},  // overflows 32 bits: unreadable
    };
    for (const SwitchCase& c : cases) {
        EXPECT_EQ(DecimalTextToHex(c.from), c.to) << '"' << c.from << '"';
    }
}

TEST(RadixSwitch, HexToDecimalAppliesTheHexByteRule) {
    const SwitchCase cases[] = {
        {"0A", "10"}, {"3E7", "255"}, {"", "0"},   {"XY", "0"},
        {"-", "0"},   {"12C", "255"}, {"00", "0"}, {"FFFFFF9D", "-99"},
    };
    for (const SwitchCase& c : cases) {
        EXPECT_EQ(HexTextToDecimal(c.from), c.to) << '"' << c.from << '"';
    }
}

TEST(RadixSwitch, NegativeDecimalEntryRoundTripsThroughHex) {
    const std::string hex = DecimalTextToHex("-99");
    EXPECT_EQ(hex, "FFFFFF9D");
    EXPECT_EQ(ParseFieldByte(Radix::Hex, hex) & 0xFF, 0x9D);
    EXPECT_EQ(HexTextToDecimal(hex), "-99");
}

}  // namespace
}  // namespace cmdlookup
