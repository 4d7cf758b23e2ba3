// A second, independent statement of what the tool does, for checking the real logic against:
// written straight from the device's frame rules and the window's behaviour, sharing no code with
// command/ or catalogue/. It tracks only what the checks compare.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The texts the window shows, whole, as the user reads them.
inline constexpr std::array<const char*, 19> kItems = {
    "任意设置",   "读出机器地址", "写入机器地址",    "间隔时间设置", "开启某一路",
    "关闭某一路", "打开8路",      "关闭8路",         "顺序开启",     "逆序关闭",
    "非级联保存", "级联保存",     "级联/非级联开关", "状态查询",     "机器查询",
    "锁定",       "非锁定",       "所有机器开启",    "所有机器关闭",
};

// clang-format off
inline constexpr std::array<const char*, 19> kLayouts = {
    "(起始+本机地址+模式+数据55+数据00+校验位)",
    "(起始+广播地址00+模式ab+数据00+本机地址+校验位)",
    "(起始+目前本机地址+模式aa+数据00+修改后本机地址+校验位)",
    "(起始+本机地址+模式a7+连续发送9路开启+9路关闭的时间间隔+校验位)",
    "(起始+本机地址+模式a0+数据00+第几路开启+校验位)",
    "(起始+本机地址+模式a1+数据00+第几路关闭+校验位)",
    "(起始+本机地址+模式a2+数据00+数据00+校验位)",
    "(起始+本机地址+模式a3+数据00+数据00+校验位)",
    "(起始+本机地址+模式a4+数据00+数据00+校验位)",
    "(起始+本机地址+模式a5+数据00+数据00+校验位)",
    "(起始+本机地址+模式a6+数据05+数据00+校验位)",
    "(起始+本机地址+模式a6+数据02+数据00+校验位)",
    "(起始+本机地址+模式a6+数据07+数据00+校验位)",
    "(起始+本机地址+模式a8+数据00+数据00+校验位)",
    "(起始+本机地址+模式a9+数据00+数据00+校验位)",
    "(起始+本机地址+模式ae+数据aa+数据00+校验位)",
    "(起始+本机地址+模式ae+数据55+数据00+校验位)",
    "(起始+本机地址+模式ac+数据55+数据00+校验位)",
    "(起始+本机地址+模式ad+数据55+数据00+校验位)",
};

inline constexpr std::array<const char*, 19> kRemarks = {
    "备注：可输入任意合法的四个值，以便于得到任意的数据",
    "备注：查询地址，用广播地址0x00操作，返回值第5位为地址",
    "备注：数据1为修改后本机地址",
    "备注：以0.5秒或分为单位,直接输入整数值。如果以0.5秒为单位则乘以0.5即为间隔时间,\n"
    "  如以分为单位，直接读出数值",
    "备注：数据2为00则是8路同时开启",
    "备注：数据2为00则是8路同时关闭",
    "备注：数据2为00则是8路同时开启",
    "备注：数据2为00则是8路同时关闭",
    "备注：使机器顺序开启",
    "备注：将机器逆序关闭",
    "备注：机器处于不能联机状态",
    "备注：机器处于可联机状态",
    "备注：启动或关闭机器",
    "备注：机器状态查询:返回57+id+0xb0+D1+D2+D3+校验位;其中D1的最低位D1_b0为LCD屏的状态，次低位\n"
    "  D1_b1为该机器的锁定状态位，D1_b2为机器当前的运行状态；D2为8路输出的状态；D3为8路输出的\n"
    "  屏蔽状态。",
    "备注：查询该机器是否存在:如果不存在,不返回任何数据;如果存在,返回0x56+id+0xa7+9位开启时间间隔\n"
    "  (最高位为1时，后7位数据的单位为分；最高位为0时，后7位数据的单位为秒)+9位关闭时间间隔(最高\n"
    "  位为1时，后7位数据的单位为分；最高位为0时，后7位数据的单位为秒)+级联(0x02)/非级联(0x05)+级联\n"
    "  启动数据(0x00-0x08)+锁定(0xaa)/非锁定(0x55)+校验位",
    "", "", "", "",
};
// clang-format on

inline constexpr const char* kFrameFormat =
    "格式：起始(0x55)+地址+模式+数据2位+校验(地址\"异或\"模式\"异或\"数据1\"异或\"数据2)";

// The two delay messages and their caption.
inline constexpr const char* kHexDelayMessage = "请输入正确的值,范围为1秒-60分钟,且应为数值1的倍数";
inline constexpr const char* kDecimalDelayMessage =
    "请输入正确的值,范围为1秒-60分钟,且应为整数数值";
inline constexpr const char* kErrorCaption = "错误";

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
    int shownType = -1;  // the type whose layout and remark the labels show
    std::vector<std::pair<std::string, std::string>> messages;  // text and caption

    Tool() {
        delay.fill("1");
        apply(0);
    }

    std::string layout() const {
        return shownType < 0 ? "" : kLayouts[static_cast<std::size_t>(shownType)];
    }
    std::string remark() const {
        return shownType < 0 ? "" : kRemarks[static_cast<std::size_t>(shownType)];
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
                    messages.emplace_back(hex ? kHexDelayMessage : kDecimalDelayMessage,
                                          kErrorCaption);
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

    // Picking an item from the list; picking the selected one again changes nothing.
    void pick(int i) {
        if (i != type)
            apply(i);
    }

    // Text typed into the selector selects no item, whatever it spells.
    void typeIntoSelector() { apply(-1); }

    void apply(int i) {
        type = i;
        if (i != kInterval)
            delaysShown = false;
        if (i < 0)
            return;
        shownType = i;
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

    // No edit may take a field past its limit in characters, nor make a longer text the program
    // wrote any longer; shortening it or replacing characters is allowed.
    static bool Refused(const std::string& old, const std::string& t, std::size_t limit) {
        auto chars = [](const std::string& x) {
            std::size_t n = 0;
            for (char c : x)
                n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            return n;
        };
        return chars(t) > limit && chars(t) > chars(old);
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
