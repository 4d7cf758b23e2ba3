// The device command frame and its text form, the tool's one product.
//
//   short frame: 55, address, mode, data 1, data 2, check      (17 characters as text)
//   long frame:  56, address, mode, 18 interval bytes, check   (65 characters as text)
//
// The check byte is the XOR of the data bytes between the start byte and itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "command/window_fields.h"

namespace cmdlookup {

enum class FrameKind { ShortFrame, LongFrame };

inline constexpr std::uint8_t kShortFrameStart = 0x55;
inline constexpr std::uint8_t kLongFrameStart = 0x56;
inline constexpr int kShortFrameData = 4;
inline constexpr int kLongFrameData = 20;

std::uint8_t CheckByte(std::span<const std::uint8_t> data);

// Start byte, data bytes and check byte as upper-case two-digit hex, one space between.
std::string FrameText(std::uint8_t start, std::span<const std::uint8_t> data);

// Builds the frame with `length` data bytes (4 or 20) from the fields and writes its text into
// Edit1. A rejected delay entry leaves Edit1 as it was.
void BuildCommand(WindowFields& fields, int length);

}  // namespace cmdlookup
