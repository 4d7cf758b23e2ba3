// Frame texts for copying bytes into other programs, and the reverse: a pasted text in any of
// those forms read back into bytes.
//
//   spaced   55 01 A0 00 03 A2          (as the main window shows a command)
//   compact  5501A00003A2
//   c        0x55, 0x01, 0xA0, 0x00, 0x03, 0xA2
//   escaped  \x55\x01\xA0\x00\x03\xA2
//   dollar   $55,$01,$A0,$00,$03,$A2
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cmdlookup {

using Bytes = std::vector<std::uint8_t>;

enum class TextForm { Spaced, Compact, CArray, Escaped, Dollar };

struct TextFormInfo {
    TextForm form;
    std::string_view name;   // on the command line (--format)
    std::string_view label;  // in the window's menus
};

extern const std::array<TextFormInfo, 5> kTextForms;

std::optional<TextForm> TextFormNamed(std::string_view name);

std::string WriteFrameText(std::span<const std::uint8_t> bytes, TextForm form);

// What a pasted text holds: its bytes, or the message that says why it cannot be read.
struct PastedBytes {
    Bytes bytes;
    std::string error;  // empty when the text was read
};

// Reads hex bytes separated by spaces, commas, semicolons or brackets, each optionally prefixed
// by 0x, \x or $, in either case; a run of digits without separators is read two at a time.
PastedBytes ReadFrameText(std::string_view text);

}  // namespace cmdlookup
