// How a byte entered as text in a field becomes a value and back. The rules are lenient: a text
// that is not a number in the current radix counts as 0, and a number above 255 counts as 255.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "command/window_fields.h"

namespace cmdlookup {

enum class Radix { Hex, Decimal };

// The radix of every byte field, as the hex input switch stands at this moment.
inline Radix InputRadix(const WindowFields& fields) {
    return fields.hexInput() ? Radix::Hex : Radix::Decimal;
}

// The number of characters when all are ASCII decimal (or hexadecimal) digits, else -1.
int CountDecimalDigits(std::string_view text);
int CountHexDigits(std::string_view text);

// A hexadecimal text as a byte. Texts of five to eight digits are left only by the radix switch
// from a negative decimal entry; eight digits from 8 up read as that negative number.
std::int32_t ParseHexByte(std::string_view text);
// A decimal text as a byte, 0..255.
std::int32_t ParseDecimalByte(std::string_view text);

std::int32_t ParseFieldByte(Radix radix, std::string_view text);
// Hex: at least two upper-case digits (05, A7). Decimal: plain (5, 167).
std::string FormatFieldByte(Radix radix, std::int32_t value);

// Rewrites a field's text when the input radix is switched. To hex reads any integer the lenient
// reader accepts and does not clamp (999 becomes 3E7, -99 becomes FFFFFF9D); to decimal applies
// the hex byte rule (3E7 becomes 255, XY becomes 0, FFFFFF9D becomes -99).
std::string DecimalTextToHex(std::string_view text);
std::string HexTextToDecimal(std::string_view text);

}  // namespace cmdlookup
