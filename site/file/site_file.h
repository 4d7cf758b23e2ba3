// The site file: every machine of a site (a building, a plant) in one file: where it is, on which
// line, at which address, with which settings. JSON (UTF-8) a person can read and edit:
//
//   {
//     "format": "cmdlookup-site",
//     "lines": [ { "baud": 9600, "framing": "8N1", "name": "1号线", "pauseMs": 100,
//                  "port": "ttyUSB0", "timeoutMs": 500 }, … ],
//     "machines": [ { "address": "03", "line": "1号线", "name": "3楼配电间",
//                     "profile": "走廊" }, … ],         or "settings": { … } of its own
//                  (a line may hold "stockAddress": "01", a machine "addressedAt":
//                  "2026-12-16T02:00:00.000Z" and "formerAddress": "01", and
//                  "missingSince": "2026-12-16T02:00:00.000Z" when an update scan of its
//                  line found nothing at its address); a machine may name its eight
//                  outputs, CH1..CH8: "outputs": ["投影机", "功放 1", "", …]
//     "profiles": { "走廊": { "cascade": …, "lock": …, "powerOff": […], "powerOn": […] }, … },
//     "site": { "customer": "", "name": "", "note": "", "project": "", "technician": "" },
//                  (and "id": "hall-2", the site's id where it meets others on a broker:
//                  ASCII letters, digits, - and _, at most 32; absent when not given)
//     "version": 1
//   }
//
// A line's baud, framing, timeoutMs and pauseMs are optional (absent: the command line's
// defaults) and follow the rules of its --baud, --framing, --timeout and --pause. A settings
// object (a profile's, or a machine's own) has the fields of a settings file but its format,
// version and source, and is read by the very same code (link/settings_file.h). Read and written
// by the rules of settings files (link/json_fields.h): the whole file is refused at its first
// fault, with one message naming the field by its path and its value; written through QSaveFile.
// A line's name is unique, a machine names a line and exactly one of a profile or settings of
// its own, and no two machines share an address on one line.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QMap>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/machine_settings.h"

namespace cmdlookup {

// The file's keys, as a person editing it sees them.
namespace site_keys {
inline constexpr char kFormatKey[] = "format";
inline constexpr char kVersionKey[] = "version";
inline constexpr char kSiteKey[] = "site";
inline constexpr char kLinesKey[] = "lines";
inline constexpr char kProfilesKey[] = "profiles";
inline constexpr char kBackupOfKey[] = "backupOf";
inline constexpr char kMachinesKey[] = "machines";
inline constexpr char kNameKey[] = "name";
inline constexpr char kProjectKey[] = "project";
inline constexpr char kCustomerKey[] = "customer";
inline constexpr char kTechnicianKey[] = "technician";
inline constexpr char kNoteKey[] = "note";
inline constexpr char kTimeZoneKey[] = "timeZone";
inline constexpr char kIdKey[] = "id";
inline constexpr char kPortKey[] = "port";
inline constexpr char kBaudKey[] = "baud";
inline constexpr char kFramingKey[] = "framing";
inline constexpr char kTimeoutKey[] = "timeoutMs";
inline constexpr char kPauseKey[] = "pauseMs";
inline constexpr char kRetriesKey[] = "retries";
inline constexpr char kLineKey[] = "line";
inline constexpr char kAddressKey[] = "address";
inline constexpr char kProfileKey[] = "profile";
inline constexpr char kSettingsKey[] = "settings";
inline constexpr char kStockAddressKey[] = "stockAddress";
inline constexpr char kAddressedAtKey[] = "addressedAt";
inline constexpr char kFormerAddressKey[] = "formerAddress";
inline constexpr char kMissingSinceKey[] = "missingSince";
inline constexpr char kOutputsKey[] = "outputs";
}  // namespace site_keys

inline constexpr char kSiteFormat[] = "cmdlookup-site";
inline constexpr int kSiteVersion = 1;
// Larger texts are refused before they are parsed. A machine with settings of its own takes
// about 2.4 kB, so 4 lines of 255 such machines take about 2.5 MB.
inline constexpr qint64 kMaxSiteFileSize = 8 * 1024 * 1024;
// A machine's outputs, and the longest name one may have (in characters, one line).
inline constexpr int kOutputCount = 8;
inline constexpr int kMaxOutputNameLength = 32;
using OutputNames = std::array<QString, kOutputCount>;

// Who and what the site is; free texts, empty when not given.
struct SiteTexts {
    QString name;
    QString project;
    QString customer;
    QString technician;
    QString note;
    // The site's time zone, an IANA name (Europe/Berlin) its schedules' times are in; empty: this
    // machine's.
    QString timeZone;
    // The site's plain-ASCII id (IsSiteId), where sites meet (an MQTT broker's topics); empty
    // when the file gives none.
    QString id;
    bool operator==(const SiteTexts&) const = default;
};

// One serial line of the site; what is not given is the command line's default.
struct SiteLine {
    QString name;  // unique, not empty
    QString port;  // as --port takes it
    std::optional<int> baud;
    std::optional<QString> framing;  // as --framing takes it
    std::optional<int> timeoutMs;
    std::optional<int> pauseMs;
    // The address new machines of this line come with, once known (01..FF).
    std::optional<std::uint8_t> stockAddress;
    // How often a damaged reply is asked for again (0..5; once when not given).
    std::optional<int> retries;
    bool operator==(const SiteLine&) const = default;
};

// One machine: its line, its address (01..FF), where it is, and either a profile's name or
// settings of its own (their source, if any, is not kept in the file).
struct SiteMachine {
    QString line;
    std::uint8_t address = 1;
    QString name;
    std::optional<QString> profile;
    std::optional<MachineSettings> settings;
    // When the machine was given its address (ms since the epoch, UTC; written as ISO 8601 text),
    // and the address it was found at then.
    std::optional<qint64> addressedAtMs;
    std::optional<std::uint8_t> formerAddress;
    // When a scan of its line (site scan --update) first found nothing at its address; cleared
    // once it answers again.
    std::optional<qint64> missingSinceMs = std::nullopt;
    // The names of CH1..CH8 (an empty name: that output has none), when the file gives them.
    std::optional<OutputNames> outputs = std::nullopt;
    bool operator==(const SiteMachine&) const = default;
};

struct Site {
    SiteTexts texts;
    std::vector<SiteLine> lines;
    QMap<QString, MachineSettings> profiles;
    std::vector<SiteMachine> machines;
    // A backup's: the site file it was made of, relative to the backup's folder (its run's record
    // goes to that site's visit log); empty for a site file of its own.
    QString backupOf;
    bool operator==(const Site&) const = default;
};

// A site's id: 1 to kMaxSiteIdLength ASCII letters, digits, - and _.
inline constexpr int kMaxSiteIdLength = 32;
bool IsSiteId(const QString& id);

// Why `name` cannot name an output (too long, a line break in it); empty when it can.
QString OutputNameError(const QString& name);

// The settings `machine` of `site` is to have: its own, or its profile's.
MachineSettings WantedOf(const Site& site, const SiteMachine& machine);

// The site, or the message that says why there is none.
struct SiteRead {
    std::optional<Site> site;
    QString error;  // empty when read
};

// The file's text (indented UTF-8 JSON), and back. A site is written as it would be read.
QByteArray SiteToJson(const Site& site);
SiteRead SiteFromJson(const QByteArray& text);

// The file at `path`, or from an open device named `name` (standard input), read to its end; the
// message names the file.
SiteRead ReadSiteFile(const QString& path);
SiteRead ReadSite(QIODevice& device, const QString& name);
// Writes the file whole or not at all; an empty text when written, else the message. A site
// that would not read back (a fault the reader refuses) is not written.
QString WriteSiteFile(const QString& path, const Site& site);

// A machine's place as every per-machine line begins: "1号线 地址 03（3楼配电间）：", the name in
// brackets only when it has one.
QString SiteMachineHead(const QString& line, std::uint8_t address, const QString& name);

}  // namespace cmdlookup
