// What a write of settings will send, shown to the user before anything goes on the line: the
// settings in words, and the very frames for the first machine, with their decodings.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "device/machine_settings.h"

class QWidget;

namespace cmdlookup {

// The settings in three lines: the power-on delays, the power-off delays, cascade and lock.
QString SettingsSummary(const MachineSettings& settings);

// Asks whether to write `settings` to `addresses`, showing both and the frames for the first
// address; true when the user chose "写入".
bool ConfirmWrite(QWidget* parent, const MachineSettings& settings,
                  const std::vector<std::uint8_t>& addresses);

}  // namespace cmdlookup
