// The settings file: one machine's settings (device/machine_settings.h) as a JSON text a person
// can read and edit, with a format name and a version.
//
//   {
//     "cascade": "非级联",                     级联 or 非级联
//     "format": "cmdlookup-machine-settings",
//     "lock": "未锁定",                        锁定 or 未锁定
//     "powerOff": [ … 9 entries … ],
//     "powerOn":  [ {"minutes": false, "value": 20}, … 9 entries: LCD, CH1..CH8 ],
//     "source": {                              only when read from a machine
//       "address": "03", "cascadeStart": "00",
//       "readAt": "2026-12-15T16:00:00.000Z", "reply": "56 03 A7 … 5F" },
//     "version": 1
//   }
//
// (QJsonDocument writes the keys in this order; any order is read.)
// Reading checks every field and refuses the whole file at the first fault, with one message
// naming the field and the value; nothing is written to a machine from a refused file. Files are
// written through QSaveFile, so an interrupted save leaves the old file whole. The command line
// (read, write) and the device window's settings panel (保存…, 打开…) use these.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "device/machine_settings.h"
#include "settings/json_fields.h"

namespace cmdlookup {

inline constexpr char kSettingsFormat[] = "cmdlookup-machine-settings";
inline constexpr int kSettingsVersion = 1;
// Larger texts are refused before they are parsed; a settings file is about 2.5 kB.
inline constexpr qint64 kMaxSettingsFileSize = 64 * 1024;

// The settings, or the message that says why there are none.
struct SettingsRead {
    std::optional<MachineSettings> settings;
    QString error;  // empty when read
};

// The settings alone as an object of their own, as a site file holds a profile's or a machine's:
// the powerOn, powerOff, cascade and lock fields of a settings file, no source; read by the same
// code as the file's, with the fields' paths under `path`.
QJsonObject SettingsObject(const MachineSettings& settings);
bool ReadSettingsObject(JsonFieldReader& reader, const QJsonValue& value, const QString& path,
                        MachineSettings* settings);

// The file's text (indented UTF-8 JSON), and back. The settings must be writable
// (SettingsError empty): delays 0..120.
QByteArray SettingsToJson(const MachineSettings& settings);
SettingsRead SettingsFromJson(const QByteArray& text);

// The file at `path`; the message names the file.
SettingsRead ReadSettingsFile(const QString& path);
// The settings from an open device (standard input), read to its end; the message names it as
// `name`.
SettingsRead ReadSettings(QIODevice& device, const QString& name);
// Writes the file whole or not at all; an empty text when written, else the message.
QString WriteSettingsFile(const QString& path, const MachineSettings& settings);

}  // namespace cmdlookup
