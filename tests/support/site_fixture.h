// A site's lines and machines as the site tests make them: a line at 115200 baud with a short
// timeout and pause, a machine on the profile 走廊 unless it has settings of its own.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "site/file/site_file.h"

namespace cmdlookup::site_fixture {

inline SiteLine Line(const QString& name, const QString& port) {
    SiteLine line;
    line.name = name;
    line.port = port;
    line.baud = 115200;
    line.timeoutMs = 100;
    line.pauseMs = 5;
    return line;
}

inline SiteMachine Machine(const QString& line, int address, const QString& name,
                           std::optional<MachineSettings> own = std::nullopt) {
    SiteMachine machine;
    machine.line = line;
    machine.address = static_cast<std::uint8_t>(address);
    machine.name = name;
    if (own) {
        machine.settings = own;
    } else {
        machine.profile = "走廊";
    }
    return machine;
}

}  // namespace cmdlookup::site_fixture
