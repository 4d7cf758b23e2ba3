#include "command/byte_rules.h"

#include <algorithm>
#include <string>

#include "command/number_text.h"

namespace cmdlookup {

namespace {

constexpr std::int32_t kByteMax = 255;

bool IsDecimalDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

bool IsHexDigit(char ch) {
    return IsDecimalDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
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

std::int32_t ParseHexByte(std::string_view text) {
    if (CountHexDigits(text) <= 0) {
        return 0;
    }
    // More than 32 bits of digits cannot be read as an integer; such a number is above 255.
    const std::int32_t value = StrToInt("0x" + std::string(text)).value_or(kByteMax);
    return std::min(value, kByteMax);
}

std::int32_t ParseDecimalByte(std::string_view text) {
    if (CountDecimalDigits(text) <= 0) {
        return 0;
    }
    // Only digits here, so the reader fails only past 32 bits, which counts as 0 just as the
    // switch to hex reads it; typing cannot get there.
    return std::min(StrToIntDef(text, 0), kByteMax);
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
