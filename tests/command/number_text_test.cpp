/*
 * Checks conversion between text and 32-bit signed numbers in both directions. A table of texts
 * goes through StrToInt, which yields a value or nothing; the later tests cover the fallback of
 * StrToIntDef and the digits written by IntToHex and IntToStr. The cases crowd around both ends of
 * the signed range, and the tests share no state.
 */
#include "command/number_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace cmdlookup {
namespace {

struct ReadCase {
    const char* text;
    std::optional<std::int32_t> value;
};

TEST(StrToInt, ReadsWholeTextsAndRejectsTheRest) {
    // A decimal text must fit the signed range, while a hex one may fill all 32 bits: 2147483648
    // is refused, yet 0x80000000 reads as INT32_MIN.
    const ReadCase cases[] = {
        {"0", 0},
        {"255", 255},
        {"007", 7},
        {"   42", 42},  // leading spaces are skipped
        {"+5", 5},
        {"-99", -99},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"$1F", 31},
        {"x1f", 31},
        {"X10", 16},
        {"0x1F", 31},
        {"0XfF", 255},
        {"-$10", -16},
        {"0xFFFFFF9D", -99},  // eight hex digits wrap into two's complement
        {"0x7FFFFFFF", 2147483647},
        {"0x80000000", INT32_MIN},
        {"0x0000000001", 1},  // leading zeros do not count towards 32 bits
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"12 ", std::nullopt},  // trailing text is not read whole
        {"1.5", std::nullopt},
        {"12a", std::nullopt},
        {"0x1G", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"0x100000000", std::nullopt},
        {"--1", std::nullopt},
        {"\t1", std::nullopt},  // only spaces are skipped
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(StrToInt(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(StrToIntDef, FallsBackOnlyForUnreadableText) {
    EXPECT_EQ(StrToIntDef("x", 7), 7);
    EXPECT_EQ(StrToIntDef("", 0), 0);
    // A text that reads as -1 gives -1 and not the fallback, so -1 is no mark of failure.
    EXPECT_EQ(StrToIntDef("-1", 7), -1);
}

TEST(IntToHex, WritesUpperCaseWithMinimumDigitsAndTwosComplement) {
    EXPECT_EQ(IntToHex(0, 2), "00");
    EXPECT_EQ(IntToHex(5, 2), "05");
    EXPECT_EQ(IntToHex(167, 2), "A7");
    // The digit count is a minimum and cuts nothing off: 999 needs three digits, so 2 still gives
    // 3E7.
    EXPECT_EQ(IntToHex(999, 2), "3E7");
    EXPECT_EQ(IntToHex(-99, 2), "FFFFFF9D");
    EXPECT_EQ(IntToHex(INT32_MIN, 2), "80000000");
    EXPECT_EQ(IntToHex(0x55, 4), "0055");
}

TEST(IntToStr, WritesPlainDecimal) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(167), "167");
    EXPECT_EQ(IntToStr(-99), "-99");
    EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
}

}  // namespace
}  // namespace cmdlookup
