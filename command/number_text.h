// Number-to-text and text-to-number conversions with the 32-bit semantics the byte rules are
// defined in: a lenient integer reader that also takes hexadecimal prefixes, and the hex and
// decimal writers. Nothing here knows about fields or radix modes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cmdlookup {

// The value of an ASCII hexadecimal digit in either case, or -1 for any other character.
constexpr int HexDigitValue(char ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    if (ch >= 'A' && ch <= 'F') {
        return ch - 'A' + 10;
    }
    return -1;
}

// Reads a whole text as a 32-bit integer: leading spaces are skipped, then an optional sign, then
// either decimal digits or hexadecimal digits after one of the prefixes $, x, X, 0x, 0X.
// Hexadecimal takes up to 32 bits and wraps into two's complement (FFFFFF9D is -99); decimal
// must fit the signed range. Anything left unread, an empty number or an overflow gives nothing.
std::optional<std::int32_t> StrToInt(std::string_view text);

// StrToInt, or `fallback` where it gives nothing.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);

// Upper-case hexadecimal with at least `digits` digits; a negative value is written as its
// 32-bit two's complement (eight digits).
std::string IntToHex(std::int32_t value, int digits);

// A byte as the device's texts write it: two upper-case hex digits.
inline std::string HexByte(std::uint8_t byte) {
    return IntToHex(byte, 2);
}

// Plain decimal, with a minus sign for negative values and no leading zeros.
std::string IntToStr(std::int32_t value);

}  // namespace cmdlookup
