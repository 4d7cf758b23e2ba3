#include "command/command_frame.h"

#include <algorithm>
#include <array>
#include <optional>

#include "command/byte_rules.h"
#include "command/delay_entries.h"

namespace cmdlookup {

namespace {

std::uint8_t FieldByte(const WindowFields& fields, Field field) {
    // Only the low eight bits enter the frame.
    return static_cast<std::uint8_t>(ParseFieldByte(InputRadix(fields), fields.text(field)));
}

void AppendHexByte(std::string& text, std::uint8_t byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
}

}  // namespace

std::uint8_t CheckByte(std::span<const std::uint8_t> data) {
    std::uint8_t check = 0;
    for (std::uint8_t byte : data) {
        check ^= byte;
    }
    return check;
}

std::string FrameText(std::uint8_t start, std::span<const std::uint8_t> data) {
    std::string text;
    text.reserve((data.size() + 2) * 3);
    AppendHexByte(text, start);
    for (std::uint8_t byte : data) {
        text += ' ';
        AppendHexByte(text, byte);
    }
    text += ' ';
    AppendHexByte(text, CheckByte(data));
    return text;
}

void BuildCommand(WindowFields& fields, int length) {
    std::array<std::uint8_t, kLongFrameData> data{};
    data[0] = FieldByte(fields, Field::Edit2);
    data[1] = FieldByte(fields, Field::Edit5);
    if (length < 6) {
        data[2] = FieldByte(fields, Field::Edit3);
        data[3] = FieldByte(fields, Field::Edit4);
        fields.setText(Field::Edit1,
                       FrameText(kShortFrameStart, std::span(data).first(kShortFrameData)));
        return;
    }
    const std::optional<DelayBytes> delays = ReadDelayBytes(fields);
    if (!delays) {
        return;
    }
    std::copy(delays->begin(), delays->end(), data.begin() + 2);
    fields.setText(Field::Edit1, FrameText(kLongFrameStart, data));
}

}  // namespace cmdlookup
