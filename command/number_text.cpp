/*
 * Converts between text and 32-bit integers. StrToInt peels off spaces, sign and prefix in that
 * order, then accumulates digits in 64 bits under a limit set by base and sign. Unreadable text
 * comes back as an empty optional, which StrToIntDef turns into its fallback.
 */
#include "command/number_text.h"

#include <charconv>

namespace cmdlookup {

namespace {

// The -1 of a non-digit passes the base test unchanged, so a negative result covers both cases:
// 'G' in either base and 'A' in base 10.
int DigitValue(char ch, int base) {
    const int v = HexDigitValue(ch);
    return v < base ? v : -1;
}

}  // namespace

std::optional<std::int32_t> StrToInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' &&
               (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size()) {
        return std::nullopt;
    }

    // Hexadecimal fills all 32 bits; decimal stops at the magnitude of INT32_MIN.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFu : (negative ? 0x80000000u : 0x7FFFFFFFu);
    std::uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0) {
            return std::nullopt;
        }
        // The limit is checked after each digit, so the product stays far below 64 bits and cannot
        // wrap unnoticed.
        magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (magnitude > limit) {
            return std::nullopt;
        }
    }
    auto bits = static_cast<std::uint32_t>(magnitude);
    if (negative) {
        // Unsigned negation is well defined even for 80000000, which becomes INT32_MIN. A sign
        // applies to hex too: "-$FF" gives -255.
        bits = 0u - bits;
    }
    return static_cast<std::int32_t>(bits);
}

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback) {
    return StrToInt(text).value_or(fallback);
}

std::string IntToHex(std::int32_t value, int digits) {
    // Eight digits hold any 32-bit value; no terminator is needed.
    char buffer[8];
    const auto bits = static_cast<std::uint32_t>(value);
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, bits, 16).ptr;
    std::string text(buffer, end);
    for (char& ch : text) {
        if (ch >= 'a' && ch <= 'f') {
            ch = static_cast<char>(ch - 'a' + 'A');
        }
    }
    if (static_cast<int>(text.size()) < digits) {
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    }
    return text;
}

std::string IntToStr(std::int32_t value) {
    return std::to_string(value);
}

}  // namespace cmdlookup
