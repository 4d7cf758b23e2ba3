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

constexpr std::size_t kLongFrameTextSize = (kLongFrameData + 2) * 3 - 1;

// Writes the frame text into `out`, which must hold (data bytes + 2) * 3 - 1 characters, at fixed
// places: two digits per byte, a space after every byte but the check byte. Returns its length.
std::size_t PutFrameText(char* out, std::uint8_t start, std::span<const std::uint8_t> data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char* at = out;
    auto put = [&at](std::uint8_t byte) {
        at[0] = kDigits[byte >> 4];
        at[1] = kDigits[byte & 0x0F];
        at[2] = ' ';
        at += 3;
    };
    put(start);
    std::uint8_t check = 0;
    for (std::uint8_t byte : data) {
        put(byte);
        check ^= byte;
    }
    put(check);
    return static_cast<std::size_t>(at - out) - 1;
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
    std::string text((data.size() + 2) * 3, ' ');
    text.resize(PutFrameText(text.data(), start, data));
    return text;
}

void BuildCommand(WindowFields& fields, int length) {
    std::array<std::uint8_t, kLongFrameData> data{};
    data[0] = FieldByte(fields, Field::Edit2);
    data[1] = FieldByte(fields, Field::Edit5);
    std::span<const std::uint8_t> bytes = std::span(data).first(kShortFrameData);
    std::uint8_t start = kShortFrameStart;
    if (length < 6) {
        data[2] = FieldByte(fields, Field::Edit3);
        data[3] = FieldByte(fields, Field::Edit4);
    } else {
        const std::optional<DelayBytes> delays = ReadDelayBytes(fields);
        if (!delays) {
            return;
        }
        std::copy(delays->begin(), delays->end(), data.begin() + 2);
        bytes = data;
        start = kLongFrameStart;
    }
    // Written in place and handed over as a view: no text is built piece by piece.
    std::array<char, kLongFrameTextSize + 1> text;
    fields.setText(Field::Edit1,
                   std::string_view(text.data(), PutFrameText(text.data(), start, bytes)));
}

}  // namespace cmdlookup
