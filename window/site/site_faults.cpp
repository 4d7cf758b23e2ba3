#include "window/site/site_faults.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QSerialPortInfo>
#include <QSet>
#include <optional>
#include <variant>

#include "link/line_port.h"
#include "link/serial_port.h"
#include "settings/json_fields.h"
#include "settings/settings_file.h"
#include "site/file/site_file.h"
#include "window/site/site_texts.h"

namespace cmdlookup {

namespace t = site_texts;
using namespace site_keys;

namespace {

// Stand-ins the reader takes, for the fields of a row other than the one read.
constexpr char kSomeName[] = "\x01";  // no name a person types
constexpr char kSomePort[] = "-";
constexpr char kSomeAddress[] = "01";

// Why the reader refuses a site whose only fault can be at `path`; nothing when it reads it. The
// reason is what the message says after the path (the path is the file's, not the person's).
std::optional<QString> Refusal(const QJsonArray& lines, const QJsonObject& profiles,
                               const QJsonArray& machines, const QString& path) {
    QJsonObject root;
    root.insert(kFormatKey, kSiteFormat);
    root.insert(kVersionKey, kSiteVersion);
    root.insert(kLinesKey, lines);
    root.insert(kProfilesKey, profiles);
    root.insert(kMachinesKey, machines);
    const SiteRead read = SiteFromJson(QJsonDocument(root).toJson(QJsonDocument::Compact));
    if (read.site) {
        return std::nullopt;
    }
    const qsizetype at = read.error.indexOf(path);
    if (at < 0) {
        return read.error;
    }
    QString reason = read.error.mid(at + path.size()).trimmed();
    while (reason.startsWith(u'：') || reason.startsWith(u':')) {
        reason = reason.mid(1).trimmed();
    }
    return reason.isEmpty() ? read.error : reason;
}

QString RowPath(const char* array, const QString& key) {
    return JsonFieldReader::Join(JsonFieldReader::Index(QString::fromLatin1(array), 0), key);
}

// Rows that share a value: each is marked, naming the first other row that has it.
template <typename Key>
void MarkShared(const std::vector<std::pair<int, Key>>& rows, const QString& field,
                const char* text, std::vector<FieldFault>& faults) {
    QHash<Key, QList<int>> byKey;
    for (const auto& [row, key] : rows) {
        byKey[key] << row;
    }
    for (const auto& [row, key] : rows) {
        const QList<int>& same = byKey.value(key);
        if (same.size() > 1) {
            const int other = same.front() != row ? same.front() : same.at(1);
            faults.push_back(
                {row, field,
                 QString(t::kSameRowValue).arg(other + 1).arg(QString::fromUtf8(text))});
        }
    }
}

}  // namespace

std::vector<FieldFault> LineFaults(const QJsonArray& lines) {
    std::vector<FieldFault> faults;
    std::vector<std::pair<int, QString>> names;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QJsonObject line = lines[i].toObject();
        const int row = static_cast<int>(i);
        bool nameRead = true;
        for (auto it = line.begin(); it != line.end(); ++it) {
            QJsonObject probe{{kNameKey, kSomeName}, {kPortKey, kSomePort}};
            probe.insert(it.key(), it.value());
            const QString path = RowPath(kLinesKey, it.key());
            if (const std::optional<QString> reason = Refusal(QJsonArray{probe}, {}, {}, path)) {
                faults.push_back({row, it.key(), *reason});
                nameRead = nameRead && it.key() != kNameKey;
            }
        }
        if (nameRead) {
            names.emplace_back(row, line.value(kNameKey).toString());
        }
    }
    MarkShared(names, kNameKey, t::kSameName, faults);
    return faults;
}

std::vector<FieldFault> ProfileFaults(const QStringList& names) {
    std::vector<FieldFault> faults;
    std::vector<std::pair<int, QString>> named;
    const QJsonObject settings = SettingsObject(MachineSettings{});
    for (qsizetype i = 0; i < names.size(); ++i) {
        const int row = static_cast<int>(i);
        if (Refusal({}, QJsonObject{{names[i], settings}}, {}, QString::fromLatin1(kProfilesKey))) {
            // The reader's words for it are about the file's keys: a name in the table is a cell.
            faults.push_back({row, kNameKey, t::kEmptyCell});
        } else {
            named.emplace_back(row, names[i]);
        }
    }
    MarkShared(named, kNameKey, t::kSameName, faults);
    return faults;
}

std::vector<FieldFault> MachineFaults(const QJsonArray& machines, const QJsonArray& lines,
                                      const QJsonObject& profiles) {
    // The lines and profiles a machine may name: only their names count here (their own faults
    // are their rows'), and a probe holds the one it names besides the stand-in.
    QSet<QString> lineNames;
    for (const QJsonValue& line : lines) {
        lineNames.insert(line.toObject().value(kNameKey).toString());
    }
    lineNames.remove(QString());
    const QJsonObject settings = SettingsObject(MachineSettings{});

    std::vector<FieldFault> faults;
    std::vector<std::pair<int, QPair<QString, int>>> places;
    for (qsizetype i = 0; i < machines.size(); ++i) {
        const QJsonObject machine = machines[i].toObject();
        const int row = static_cast<int>(i);
        bool placeRead = true;
        for (auto it = machine.begin(); it != machine.end(); ++it) {
            QJsonObject probe{
                {kLineKey, kSomeName}, {kAddressKey, kSomeAddress}, {kProfileKey, kSomeName}};
            if (it.key() == kSettingsKey) {
                probe.remove(kProfileKey);
            }
            probe.insert(it.key(), it.value());
            QJsonArray someLines{QJsonObject{{kNameKey, kSomeName}, {kPortKey, kSomePort}}};
            QJsonObject someProfiles{{kSomeName, settings}};
            const QString named = it.value().toString();
            if (it.key() == kLineKey && named != kSomeName && lineNames.contains(named)) {
                someLines.append(QJsonObject{{kNameKey, named}, {kPortKey, kSomePort}});
            }
            if (it.key() == kProfileKey && !named.isEmpty() && profiles.contains(named)) {
                someProfiles.insert(named, settings);
            }
            // The reader names a machine's field within it, after the machine (第 1 台机器：字段
            // address …): the field's key is its path.
            const QString path = it.key();
            if (const std::optional<QString> reason =
                    Refusal(someLines, someProfiles, QJsonArray{probe}, path)) {
                faults.push_back({row, it.key(), *reason});
                placeRead = placeRead && it.key() != kLineKey && it.key() != kAddressKey;
            }
        }
        if (placeRead) {
            const int address = machine.value(kAddressKey).toString().toInt(nullptr, 16);
            places.emplace_back(row, qMakePair(machine.value(kLineKey).toString(), address));
        }
    }
    MarkShared(places, kAddressKey, t::kSameAddress, faults);
    return faults;
}

std::vector<FieldFault> PortFaults(const QJsonArray& lines) {
    std::vector<FieldFault> faults;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString port = lines[i].toObject().value(kPortKey).toString();
        if (port.isEmpty()) {
            continue;  // the reader's
        }
        const std::variant<PortAddress, QString> address = ReadPortName(port);
        if (const auto* refused = std::get_if<QString>(&address)) {
            faults.push_back({static_cast<int>(i), kPortKey, *refused});
            continue;
        }
        if (std::get<PortAddress>(address).kind != PortAddress::Local) {
            continue;  // a network port is known once it is opened
        }
#ifdef Q_OS_WIN
        bool present = false;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
            present = present || info.portName().compare(port, ::Qt::CaseInsensitive) == 0;
        }
#else
        const bool present = QFileInfo::exists(PortLocation(port));
#endif
        if (!present) {
            faults.push_back({static_cast<int>(i), kPortKey, QString(t::kNoSuchPort).arg(port)});
        }
    }
    return faults;
}

}  // namespace cmdlookup
