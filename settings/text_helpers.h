// The two helpers every library on Qt makes its texts with: a quoted text of its texts header
// (UTF-8 in the source) as a QString, and a byte as the device's texts write it (two upper-case
// hex digits).
#pragma once

#include <QString>
#include <cstdint>

#include "command/number_text.h"

namespace cmdlookup {

inline QString Text(const char* text) {
    return QString::fromUtf8(text);
}

inline QString Hex(std::uint8_t byte) {
    return QString::fromStdString(HexByte(byte));
}

}  // namespace cmdlookup
