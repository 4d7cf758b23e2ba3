// Any text into every byte rule: nothing crashes, results stay in the ranges the rules promise,
// and every byte survives a trip to the other radix and back.
#include <string>
#include <string_view>

#include "command/byte_rules.h"
#include "command/number_text.h"
#include "fuzz/fuzz_target.h"

using namespace cmdlookup;
using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const int decimalDigits = CountDecimalDigits(text);
    const int hexDigits = CountHexDigits(text);
    Require(decimalDigits == -1 || decimalDigits == static_cast<int>(size));
    Require(hexDigits == -1 || hexDigits == static_cast<int>(size));
    Require(decimalDigits == -1 || hexDigits == decimalDigits);

    const std::int32_t decimal = ParseDecimalByte(text);
    Require(decimal >= 0 && decimal <= 255);
    const std::int32_t hex = ParseHexByte(text);
    Require(hex <= 255);
    // Only eight significant digits from 8 up read as negative.
    Require(hex >= 0 || hexDigits >= 8);

    // Switching to decimal and reading the result back gives the hex byte (a negative one reads
    // as 0 in decimal, but comes back whole when switched to hex again).
    const std::string toDecimal = HexTextToDecimal(text);
    Require(ParseDecimalByte(toDecimal) == (hex < 0 ? 0 : hex));
    Require(ParseHexByte(DecimalTextToHex(toDecimal)) == hex);

    // Switching to hex never loses what the lenient reader saw.
    const std::string toHex = DecimalTextToHex(text);
    Require(toHex.size() >= 2 && toHex.size() <= 8 &&
            CountHexDigits(toHex) == static_cast<int>(toHex.size()));
    const std::int32_t read = StrToIntDef(text, 0);
    Require(StrToInt("0x" + toHex) == read);
    if (decimalDigits > 0) {
        Require(ParseHexByte(toHex) == decimal);
    }

    // Every byte value formats and reads back in both radices.
    if (size > 0) {
        const std::int32_t v = data[0];
        Require(ParseHexByte(FormatFieldByte(Radix::Hex, v)) == v);
        Require(ParseDecimalByte(FormatFieldByte(Radix::Decimal, v)) == v);
        Require(HexTextToDecimal(FormatFieldByte(Radix::Hex, v)) ==
                FormatFieldByte(Radix::Decimal, v));
        Require(DecimalTextToHex(FormatFieldByte(Radix::Decimal, v)) ==
                FormatFieldByte(Radix::Hex, v));
    }
    return 0;
}
