/*
 * Digits of both radixes go through one loop, which gathers the value in 64 bits and tests the
 * range at the end. The byte and delay readings just supply its bounds.
 */
#include "command/strict_number.h"

#include "command/delay_entries.h"
#include "command/number_text.h"

namespace cmdlookup {

std::optional<std::int32_t> ReadStrictNumber(Radix radix, std::string_view text, std::int32_t low,
                                             std::int32_t high) {
    if (text.empty()) {
        return std::nullopt;
    }
    const int base = radix == Radix::Hex ? 16 : 10;
    // Past `high` the value only grows; stopping there keeps any number of digits from overflowing.
    std::int64_t value = 0;
    for (char ch : text) {
        const int digit = HexDigitValue(ch);
        // In decimal, A to F have a digit value of 10 or more and are refused here.
        if (digit < 0 || digit >= base) {
            return std::nullopt;
        }
        // For 0..255, the text 3000 runs 3, 30, 300, then stays at 300 and fails the range test
        // below.
        if (value <= high) {
            value = value * base + digit;
        }
    }
    if (value < low || value > high) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::optional<std::uint8_t> ReadStrictByte(Radix radix, std::string_view text) {
    const std::optional<std::int32_t> value = ReadStrictNumber(radix, text, 0, 0xFF);
    return value ? std::optional(static_cast<std::uint8_t>(*value)) : std::nullopt;
}

std::optional<std::int32_t> ReadStrictDelay(Radix radix, std::string_view text) {
    return ReadStrictNumber(radix, text, 0, kMaxDelayValue);
}

}  // namespace cmdlookup
