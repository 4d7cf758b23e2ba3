#include "command/byte_rules.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "command/number_text.h"

namespace cmdlookup {

namespace {

constexpr std::int32_t kByteMax = 255;

bool IsDecimalDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

bool IsHexDigit(char ch) {
    return HexDigitValue(ch) >= 0;
}

template <typename IsDigit>
int CountDigits(std::string_view text, IsDigit isDigit) {
    return std::all_of(text.begin(), text.end(), isDigit) ? static_cast<int>(text.size()) : -1;
}

}  // namespace

int CountDecimalDigits(std::string_view text) {
    return CountDigits(text, IsDecimalDigit);
}

int CountHexDigits(std::string_view text) {
    return CountDigits(text, IsHexDigit);
}

// Both parsers read the text in one pass, in place: they run for every byte of every command.

std::int32_t ParseHexByte(std::string_view text) {
    // Read as a 32-bit two's complement number, as the platform reads "0x" and the text. More
    // than 32 bits of digits cannot be read as an integer; such a number is above 255. An
    // invalid character anywhere makes the whole text 0.
    std::uint32_t bits = 0;
    bool beyond32Bits = false;
    for (char ch : text) {
        const int digit = HexDigitValue(ch);
        if (digit < 0) {
            return 0;
        }
        beyond32Bits = beyond32Bits || bits > 0x0FFFFFFFu;
        bits = bits << 4 | static_cast<std::uint32_t>(digit);
    }
    return beyond32Bits ? kByteMax : std::min(static_cast<std::int32_t>(bits), kByteMax);
}

std::int32_t ParseDecimalByte(std::string_view text) {
    // Only digits count; the platform's reader fails past 32 bits, which gives 0 just as the
    // switch to hex reads it. Typing cannot get there.
    std::int64_t value = 0;
    for (char ch : text) {
        if (!IsDecimalDigit(ch)) {
            return 0;
        }
        value = value * 10 + (ch - '0');
        if (value > INT32_MAX) {
            return 0;
        }
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, kByteMax));
}

std::int32_t ParseFieldByte(Radix radix, std::string_view text) {
    return radix == Radix::Hex ? ParseHexByte(text) : ParseDecimalByte(text);
}

std::string FormatFieldByte(Radix radix, std::int32_t value) {
    return radix == Radix::Hex ? IntToHex(value, 2) : IntToStr(value);
}

std::string DecimalTextToHex(std::string_view text) {
    return IntToHex(StrToIntDef(text, 0), 2);
}

std::string HexTextToDecimal(std::string_view text) {
    return IntToStr(ParseHexByte(text));
}

}  // namespace cmdlookup
