// The strict reading of numbers typed where nothing shows them before they are used: the command
// line and the settings file. A text is read only when it is a plain number in the chosen radix:
// one or more digits of that radix and nothing else (no sign, no spaces, no 0x or $ prefix, no
// suffix), within the range asked for. Leading zeros are allowed (05, 007), and a decimal text is
// never read as octal. Hex digits may be in either case. Anything else is refused: the caller
// says which text it was, and nothing is sent.
//
// The window keeps its own lenient reading (command/byte_rules.h): there the user sees the frame
// before sending it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "command/byte_rules.h"

namespace cmdlookup {

// A plain number in `radix` within low..high, or nothing.
std::optional<std::int32_t> ReadStrictNumber(Radix radix, std::string_view text, std::int32_t low,
                                             std::int32_t high);

// A byte: 00..FF in hex, 0..255 in decimal.
std::optional<std::uint8_t> ReadStrictByte(Radix radix, std::string_view text);

// A delay's value as the delay table holds it, without its minute mark: 0..120 (0..78 in hex).
std::optional<std::int32_t> ReadStrictDelay(Radix radix, std::string_view text);

// A decimal number within low..high (ranges, counts, times in milliseconds).
inline std::optional<std::int32_t> ReadStrictDecimal(std::string_view text, std::int32_t low,
                                                     std::int32_t high) {
    return ReadStrictNumber(Radix::Decimal, text, low, high);
}

}  // namespace cmdlookup
