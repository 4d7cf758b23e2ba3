// The 18 interval bytes of the long frame, from the delay table. Bit 7 is the minute flag, bits
// 6..0 the value (0..120): minutes when flagged, else half seconds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "command/window_fields.h"

namespace cmdlookup {

using DelayBytes = std::array<std::uint8_t, kDelayEntries>;

inline constexpr std::int32_t kMaxDelayValue = 120;
inline constexpr std::uint8_t kMinuteFlag = 0x80;

// The interval bytes in frame order, or nothing after the first rejected entry, for which one
// message has been shown. The power-on row is checked first.
std::optional<DelayBytes> ReadDelayBytes(WindowFields& fields);

// The captions of the delay table: a direction's group ("开机延时") and an output's ("LCD:",
// "CH1:").
std::string_view DelayGroupCaption(int g);
std::string DelayCaption(int c);

}  // namespace cmdlookup
