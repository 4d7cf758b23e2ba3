/*
 * Checks the strict readers, which take a text only if all of it is a plain number in the given
 * radix and in range, and otherwise return an empty optional. ReadStrictByte covers 0 to 255,
 * ReadStrictDelay 0 to 120, and ReadStrictDecimal whatever bounds the caller passes. One test also
 * feeds FormatFieldByte's output back in, so writer and reader cannot drift apart unnoticed.
 */
#include "command/strict_number.h"

#include <gtest/gtest.h>

#include "command/byte_rules.h"

namespace cmdlookup {
namespace {

struct StrictCase {
    Radix radix;
    const char* text;
    // -1 lies outside the ranges these tables cover, so it cannot be confused with a value that
    // was read.
    int value;  // -1: refused
};

TEST(ReadStrictByte, TakesOnlyPlainNumbersInTheRadix) {
    const StrictCase cases[] = {
        {Radix::Hex, "05", 5},
        {Radix::Hex, "5", 5},
        {Radix::Hex, "ff", 255},
        {Radix::Hex, "FF", 255},
        {Radix::Hex, "000000000000000000A7", 0xA7},  // leading zeros, any number of them
        {Radix::Hex, "zz", -1},                      // the lenient reader's 0
        {Radix::Hex, "3g", -1},
        {Radix::Hex, " 3", -1},
        {Radix::Hex, "3 ", -1},
        {Radix::Hex, "-1", -1},
        {Radix::Hex, "+1", -1},
        {Radix::Hex, "300", -1},  // the lenient reader's FF
        {Radix::Hex, "100", -1},
        {Radix::Hex, "0x10", -1},
        {Radix::Hex, "$10", -1},
        {Radix::Hex, "", -1},
        {Radix::Hex, "１", -1},  // a full-width digit
        {Radix::Hex, "FFFFFFFFFFFFFFFFFFFFFFFF", -1},
        {Radix::Decimal, "0", 0},
        {Radix::Decimal, "255", 255},
        {Radix::Decimal, "010", 10},  // never octal
        {Radix::Decimal, "256", -1},
        {Radix::Decimal, "0A", -1},
        {Radix::Decimal, "1.5", -1},
        {Radix::Decimal, "1e2", -1},
        {Radix::Decimal, "-0", -1},
        {Radix::Decimal, "99999999999999999999", -1},
    };
    for (const StrictCase& c : cases) {
        const std::optional<std::uint8_t> byte = ReadStrictByte(c.radix, c.text);
        EXPECT_EQ(byte ? int(*byte) : -1, c.value)
            << (c.radix == Radix::Hex ? "hex " : "decimal ") << '"' << c.text << '"';
    }
}

TEST(ReadStrictByte, ReadsBackEveryByteAsTheWindowWritesIt) {
    // All 256 values go through both radices, so a change to the written form that the strict
    // reader refuses fails here.
    for (int value = 0; value < 256; ++value) {
        for (Radix radix : {Radix::Hex, Radix::Decimal}) {
            EXPECT_EQ(ReadStrictByte(radix, FormatFieldByte(radix, value)), value);
        }
    }
}

TEST(ReadStrictDelay, TakesTheDelayTablesRange) {
    // The limit applies to the value and not to the digits: hex 78 is 120 and passes, hex 79 is
    // 121 and is refused. The minute mark m is no part of the number, so 20m is refused too.
    const StrictCase cases[] = {
        {Radix::Decimal, "0", 0},    {Radix::Decimal, "120", 120}, {Radix::Decimal, "121", -1},
        {Radix::Decimal, "20m", -1}, {Radix::Hex, "78", 120},      {Radix::Hex, "79", -1},
        {Radix::Hex, "14", 20},      {Radix::Hex, "", -1},
    };
    for (const StrictCase& c : cases) {
        const std::optional<std::int32_t> delay = ReadStrictDelay(c.radix, c.text);
        EXPECT_EQ(delay.value_or(-1), c.value) << '"' << c.text << '"';
    }
}

TEST(ReadStrictDecimal, HoldsTheRangeAskedFor) {
    // Both bounds are inclusive. A number too big for 32 bits gives nothing, even when the upper
    // bound is the largest value the type holds.
    EXPECT_EQ(ReadStrictDecimal("1", 1, 255), 1);
    EXPECT_EQ(ReadStrictDecimal("0", 1, 255), std::nullopt);
    EXPECT_EQ(ReadStrictDecimal("60000", 100, 60000), 60000);
    EXPECT_EQ(ReadStrictDecimal("60001", 100, 60000), std::nullopt);
    EXPECT_EQ(ReadStrictDecimal("2147483647", 0, 2147483647), 2147483647);
    EXPECT_EQ(ReadStrictDecimal("2147483648", 0, 2147483647), std::nullopt);
}

}  // namespace
}  // namespace cmdlookup
