// The 19 command types of the device, in the order the type selector lists them. Each row says
// what selecting the type does to the byte fields, which mode byte and frame it uses, and the
// texts that explain it to the user.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "command/command_frame.h"

namespace cmdlookup {

// How a type presents one of the address, data 1 and data 2 fields.
struct FieldRule {
    enum Kind {
        Free,   // enabled and emptied for the user
        Text,   // disabled, showing `text` as it stands in either radix
        Fixed,  // disabled, showing `value` in the input radix
    };
    Kind kind = Free;
    std::string_view text;
    std::uint8_t value = 0;
};

// What a machine answers to a type: most commands go unanswered.
enum class Reply { None, Address, Status, Machine };

struct CommandType {
    std::string_view item;
    std::optional<std::uint8_t> mode;  // none: the mode field is free
    FrameKind frame;
    FieldRule address;
    FieldRule data1;
    FieldRule data2;
    std::string_view layout;  // follows "(起始+" in the layout label
    // The remark; for the two query types the reply's start byte, in hex, stands between
    // `remark` and `remarkTail`.
    std::string_view remark;
    std::optional<std::uint8_t> replyStart;
    std::string_view remarkTail;
    Reply reply = Reply::None;
};

inline constexpr int kCommandTypeCount = 19;
// The interval setting type, the only one with the long frame and the delay table.
inline constexpr int kIntervalType = 3;

extern const std::array<CommandType, kCommandTypeCount> kCommandTypes;

std::string LayoutText(const CommandType& type);
std::string RemarkText(const CommandType& type);
// The general frame format shown above the selector.
std::string FrameFormatText();

}  // namespace cmdlookup
