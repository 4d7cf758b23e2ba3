// A second, independent statement of what the tool does, for checking the real logic against:
// written straight from the device's frame rules and the window's behaviour, sharing no code with
// command/ or catalogue/. It tracks only what the checks compare.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

namespace model {

// Byte fields in the order the radix switch rewrites them.
enum Slot { Address, Data1, Data2, Mode };

struct TypeRow {
    int mode;                 // -1: the mode field is free
    std::array<int, 3> rule;  // address, data 1, data 2: kFree, kZeros, kDash or a fixed byte
};
inline constexpr int kFree = -1;
inline constexpr int kZeros = -2;
inline constexpr int kDash = -3;

inline constexpr std::array<TypeRow, 19> kTypes = {{
    {-1, {kFree, kFree, kFree}},      {0xAB, {kZeros, kZeros, kZeros}},
    {0xAA, {kFree, kZeros, kFree}},   {0xA7, {kFree, kDash, kDash}},
    {0xA0, {kFree, kZeros, kFree}},   {0xA1, {kFree, kZeros, kFree}},
    {0xA2, {kFree, kZeros, kZeros}},  {0xA3, {kFree, kZeros, kZeros}},
    {0xA4, {kFree, kZeros, kZeros}},  {0xA5, {kFree, kZeros, kZeros}},
    {0xA6, {kFree, 0x05, kZeros}},    {0xA6, {kFree, 0x02, kZeros}},
    {0xA6, {kFree, 0x07, kZeros}},    {0xA8, {kFree, kZeros, kZeros}},
    {0xA9, {kFree, kZeros, kZeros}},  {0xAE, {kFree, 0xAA, kZeros}},
    {0xAE, {kFree, 0x55, kZeros}},    {0xAC, {kZeros, kZeros, kZeros}},
    {0xAD, {kZeros, kZeros, kZeros}},
}};
inline constexpr int kInterval = 3;

inline int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hex byte text: invalid or empty is 0; above 255 is 255; eight digits from 8 up are negative.
inline std::int64_t HexValue(const std::string& t) {
    if (t.empty())
        return 0;
    for (char c : t) {
        if (HexDigit(c) < 0)
            return 0;
    }
    std::uint64_t v = 0;
    for (char c : t) {
        v = v * 16 + static_cast<unsigned>(HexDigit(c));
        if (v > 0xFFFFFFFFull)
            return 255;  // past 32 bits: far above 255
    }
    const auto s = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return s > 255 ? 255 : s;
}

// Decimal byte text: invalid, empty or beyond 32 bits is 0; above 255 is 255.
inline std::int64_t DecimalValue(const std::string& t) {
    if (t.empty())
        return 0;
    std::int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return 0;
        v = v * 10 + (c - '0');
        if (v > INT32_MAX)
            return 0;
    }
    return v > 255 ? 255 : v;
}

inline std::string Hex(std::int64_t v, int digits) {
    static const char* kDigits = "0123456789ABCDEF";
    auto u = static_cast<std::uint32_t>(v);
    std::string s;
    do {
        s.insert(s.begin(), kDigits[u % 16]);
        u /= 16;
    } while (u != 0);
    while (static_cast<int>(s.size()) < digits)
        s.insert(s.begin(), '0');
    return s;
}

// The lenient integer reading of the switch to hex: spaces, a sign, $ / x / X / 0x / 0X.
inline std::optional<std::int64_t> LenientRead(const std::string& t) {
    std::size_t i = t.find_first_not_of(' ');
    if (i == std::string::npos)
        return std::nullopt;
    bool neg = false;
    if (t[i] == '-' || t[i] == '+')
        neg = t[i++] == '-';
    int base = 10;
    if (i < t.size() && (t[i] == '$' || t[i] == 'x' || t[i] == 'X')) {
        base = 16;
        ++i;
    } else if (t.compare(i, 2, "0x") == 0 || t.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    }
    if (i >= t.size())
        return std::nullopt;
    std::uint64_t v = 0;
    for (; i < t.size(); ++i) {
        const int d = HexDigit(t[i]);
        if (d < 0 || d >= base)
            return std::nullopt;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        const std::uint64_t limit =
            base == 16 ? 0xFFFFFFFFull : (neg ? 0x80000000ull : 0x7FFFFFFFull);
        if (v > limit)
            return std::nullopt;
    }
    const auto bits = static_cast<std::uint32_t>(neg ? 0 - v : v);
    return static_cast<std::int32_t>(bits);
}

struct Tool {
    int type = -1;
    bool hex = true;
    bool delaysShown = false;
    std::array<std::string, 4> text;  // by Slot
    std::array<bool, 4> enabled{true, true, true, true};
    std::array<std::string, 18> delay;
    std::array<bool, 18> minutes{};
    std::string command;
    int messages = 0;

    Tool() {
        delay.fill("1");
        select(0);
    }

    std::int64_t value(const std::string& t) const { return hex ? HexValue(t) : DecimalValue(t); }
    std::string format(int v) const { return hex ? Hex(v, 2) : std::to_string(v); }

    // The command for the current fields, or a rejection with its one message.
    void build() {
        std::array<std::int64_t, 20> data{value(text[Address]), value(text[Mode]),
                                          value(text[Data1]), value(text[Data2])};
        int n = 4;
        int start = 0x55;
        if (type == kInterval) {
            start = 0x56;
            n = 20;
            for (int e = 0; e < 18; ++e) {
                const std::string& t = delay[static_cast<std::size_t>(e)];
                bool ok;
                if (hex) {
                    ok = HexValue(t) >= 0 && HexValue(t) <= 120;
                } else {
                    ok = !t.empty() && t.find_first_not_of("0123456789") == std::string::npos &&
                         DecimalValue(t) <= 120;
                }
                if (!ok) {
                    ++messages;
                    return;
                }
            }
            for (int e = 0; e < 18; ++e) {
                data[static_cast<std::size_t>(2 + e)] =
                    value(delay[static_cast<std::size_t>(e)]) +
                    (minutes[static_cast<std::size_t>(e)] ? 128 : 0);
            }
        }
        std::string out = Hex(start, 2);
        int check = 0;
        for (int k = 0; k < n; ++k) {
            const int b = static_cast<int>(data[static_cast<std::size_t>(k)] & 0xFF);
            out += ' ' + Hex(b, 2);
            check ^= b;
        }
        command = out + ' ' + Hex(check, 2);
    }

    void refresh() {
        if (type != kInterval)
            delaysShown = false;
        if (type >= 0)
            build();
    }

    // A program write: rebuilds when the text changes, unless the field is muted.
    void write(Slot s, const std::string& t, bool muted = false) {
        if (text[s] == t)
            return;
        text[s] = t;
        if (!muted)
            refresh();
    }

    void select(int i) {
        type = i;
        if (i != kInterval)
            delaysShown = false;
        if (i < 0)
            return;
        const TypeRow& row = kTypes[static_cast<std::size_t>(i)];
        for (Slot s : {Address, Data1, Data2}) {
            const int rule = row.rule[s];
            enabled[s] = rule == kFree;
            write(s, rule == kFree    ? ""
                     : rule == kZeros ? "00"
                     : rule == kDash  ? "-"
                                      : format(rule));
        }
        if (i == kInterval)
            delaysShown = true;
        enabled[Mode] = row.mode < 0;
        write(Mode, row.mode < 0 ? "" : format(row.mode));
        build();
    }

    void toggleRadix() {
        hex = !hex;
        auto convert = [this](const std::string& t) {
            return hex ? Hex(LenientRead(t).value_or(0), 2) : std::to_string(HexValue(t));
        };
        for (Slot s : {Address, Data1, Data2, Mode})
            write(s, convert(text[s]), true);
        if (type == kInterval) {
            for (std::string& t : delay)
                t = convert(t);
        }
        refresh();
    }

    // Typing may not take a field past its limit, but may edit a longer text the program wrote.
    static bool Refused(const std::string& old, const std::string& t, std::size_t limit) {
        auto chars = [](const std::string& x) {
            std::size_t n = 0;
            for (char c : x)
                n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            return n;
        };
        return chars(t) > limit && chars(old) <= limit;
    }

    void enter(Slot s, const std::string& t) {
        if (enabled[s] && !Refused(text[s], t, 3))
            write(s, t);
    }

    void enterDelay(int e, const std::string& t) {
        std::string& old = delay[static_cast<std::size_t>(e)];
        if (!delaysShown || old == t || Refused(old, t, 4))
            return;
        old = t;
        refresh();
    }

    void toggleMinutes(int e) {
        if (!delaysShown)
            return;
        minutes[static_cast<std::size_t>(e)] = !minutes[static_cast<std::size_t>(e)];
        refresh();
    }
};

}  // namespace model
