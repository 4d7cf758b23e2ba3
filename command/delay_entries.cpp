#include "command/delay_entries.h"

#include <string_view>

#include "command/byte_rules.h"

namespace cmdlookup {

namespace {

constexpr std::string_view kErrorCaption = "错误";
constexpr std::string_view kHexDelayMessage = "请输入正确的值,范围为1秒-60分钟,且应为数值1的倍数";
constexpr std::string_view kDecimalDelayMessage = "请输入正确的值,范围为1秒-60分钟,且应为整数数值";

std::uint8_t IntervalByte(WindowFields& fields, DelayIndex d, std::int32_t value) {
    const bool minutes = fields.isChecked(MinuteBox(d));
    return static_cast<std::uint8_t>(value + (minutes ? kMinuteFlag : 0));
}

// Hex entries are checked and encoded in one pass. An empty or unreadable text counts as 0. A
// negative value, read from the eight digits a radix switch leaves of a negative decimal entry,
// is rejected like one above 120: encoded, it would set the minute bit the user never set.
std::optional<DelayBytes> ReadHexDelays(WindowFields& fields) {
    DelayBytes bytes{};
    const bool valid = EveryDelay([&](DelayIndex d) {
        const std::int32_t value = ParseHexByte(fields.text(DelayEdit(d)));
        if (value < 0 || value > kMaxDelayValue) {
            fields.showMessage(kHexDelayMessage, kErrorCaption);
            return false;
        }
        bytes[DelayPosition(d)] = IntervalByte(fields, d, value);
        return true;
    });
    return valid ? std::optional(bytes) : std::nullopt;
}

// Decimal entries must all be whole numbers 0..120 before any is encoded; an empty entry is
// rejected too.
std::optional<DelayBytes> ReadDecimalDelays(WindowFields& fields) {
    const bool valid = EveryDelay([&](DelayIndex d) {
        const std::string text = fields.text(DelayEdit(d));
        if (CountDecimalDigits(text) <= 0 || ParseDecimalByte(text) > kMaxDelayValue) {
            fields.showMessage(kDecimalDelayMessage, kErrorCaption);
            return false;
        }
        return true;
    });
    if (!valid) {
        return std::nullopt;
    }
    DelayBytes bytes{};
    ForEachDelay([&](DelayIndex d) {
        bytes[DelayPosition(d)] =
            IntervalByte(fields, d, ParseDecimalByte(fields.text(DelayEdit(d))));
    });
    return bytes;
}

}  // namespace

std::optional<DelayBytes> ReadDelayBytes(WindowFields& fields) {
    return fields.hexInput() ? ReadHexDelays(fields) : ReadDecimalDelays(fields);
}

std::string_view DelayGroupCaption(int g) {
    return g == 0 ? "开机延时" : "关机延时";
}

std::string DelayCaption(int c) {
    return c == 0 ? std::string("LCD:") : "CH" + std::to_string(c) + ":";
}

}  // namespace cmdlookup
