// Where a machine's settings are edited for 现场's profiles: a profile's delays, cascade and lock
// are put there to be changed, and read back from there, strictly, as a write would read them.
// 设备通信's settings panel is one (the main window's delay table and the panel's choices); 现场
// knows only this.
#pragma once

#include <QString>
#include <optional>

#include "device/machine_settings.h"

namespace cmdlookup {

class SettingsEditor {
public:
    virtual ~SettingsEditor() = default;

    // Puts `settings` where they are edited.
    virtual void showSettings(const MachineSettings& settings) = 0;
    // The settings as edited; nothing, with the reason in `error`, when a value is refused.
    virtual std::optional<MachineSettings> settingsToWrite(QString* error) const = 0;
};

}  // namespace cmdlookup
