/*
 * Turns a Site into indented JSON text and back, checking each part as it is read in. ReadSiteFile
 * and ReadSite get their bytes through ReadJsonFile, which hands them by way of ReadInto to
 * SiteFromJson. That function runs the Read helpers in a fixed order over one JsonFieldReader: a
 * helper that fails leaves its message in the reader and returns false, the first failure ends the
 * reading, and the half-filled Site is dropped. WriteSiteFile goes the other way through
 * SiteToJson, then reads its own text back before it writes to the path. A field the writer leaves
 * out must therefore be one the readers accept as absent.
 */
#include "site/file/site_file.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimeZone>
#include <algorithm>

#include "command/number_text.h"
#include "settings/json_fields.h"
#include "settings/serial_rules.h"
#include "settings/settings_file.h"
#include "settings/text_helpers.h"

namespace cmdlookup {

namespace {

using namespace site_keys;

// The site file's own messages; those of every field's type and range, and of the settings
// objects, are the settings file's. %1 is the field as a path (machines[3].address), the value
// follows as the file holds it.
constexpr char kEmpty[] = "字段 %1 不能为空";
constexpr char kEmptyName[] = "字段 %1 中有一个空的名称";
constexpr char kSameLineName[] = "字段 %1 与 %2 重名：%3";
constexpr char kUnknownLine[] = "字段 %1 不是任何一条线路的名称：%2";
constexpr char kUnknownProfile[] = "字段 %1 不是 profiles 中任何一个名称：%2";
// A machine is named as the window's table and a person counting in the file name it, from 1:
// %1 its place; a message about it follows its name.
constexpr char kMachinePlace[] = "第 %1 台机器";
constexpr char kAboutMachine[] = "%1：%2";
constexpr char kMachineNotObject[] = "应为对象：%1";
constexpr char kSameAddress[] = "字段 %1 与%2在同一线路 %3 上，地址相同：%4";
constexpr char kBothProfileAndSettings[] = "只能有 profile 或 settings 其中之一，不能两个都有";
constexpr char kNeitherProfileNorSettings[] = "缺少 profile 或 settings（应有其中之一）";
constexpr char kMachineNameRule[] = "不换行的名称";
constexpr char kBaudRule[] = "%1 或 %2";
constexpr char kFramingRule[] = "数据位、校验和停止位，例如 8N1、7E2";
constexpr char kNotWritable[] = "无法写入现场文件 %1：内容读不回来：%2";
// %2 appears twice, as the count and as the last channel's number: with eight outputs it reads 8
// 个名称 and CH8.
constexpr char kOutputCountRule[] =
    "字段 %1 应有 %2 个名称（CH1 到 CH%2，没有名称的写 \"\"），现有 %3 个";
constexpr char kOutputNameRule[] = "最多 %1 个字符、不换行的名称";
// A machine's place: %1 its line, %2 its address, %3 its name in brackets or nothing.
constexpr char kMachineHead[] = "%1 地址 %2%3：";
constexpr char kNameInBrackets[] = "（%1）";
// The bounds are spelled out here while IsSiteId tests kMaxSiteIdLength, so a change of that
// constant needs a change of this text too.
constexpr char kSiteIdRule[] = "1 到 32 个 ASCII 字母、数字、- 或 _";
constexpr char kTimeRule[] = "ISO 8601 时间，例如 2026-12-15T16:00:00.000Z";
constexpr char kTimeZoneRule[] = "IANA 时区名称，例如 Asia/Shanghai 或 Europe/Berlin";

// The entries are positional and must keep JsonFileKind's order. Two swapped messages would still
// compile, as they are all plain text, and would show up only as a wrong message.
constexpr JsonFileKind kSiteFile = {
    kSiteFormat,
    kSiteVersion,
    kMaxSiteFileSize,
    "现场文件太大：%1 字节（最多 %2 字节）",
    "不是现场文件：应为一个 JSON 对象",
    "不是现场文件：format 为 %1（应为 \"%2\"）",
    "不支持的现场文件版本：version 为 %1（能读的版本为 %2）",
    "现场文件 %1：%2",
    "无法读取现场文件 %1：%2",
    "无法写入现场文件 %1：%2",
    kMachinesKey,
    kMachinePlace,
};

// The baud rates a line takes, as a person reads them: 1200、2400、… 或 115200.
QString BaudRule() {
    // The last rate is taken off the list so that it can follow 或 while the others are joined with
    // 、. takeLast needs a list that is not empty, so kBaudRates must hold at least one rate.
    QStringList rates;
    for (qint32 baud : kBaudRates) {
        rates << QString::number(baud);
    }
    const QString last = rates.takeLast();
    return Text(kBaudRule).arg(rates.join(u'、'), last);
}

// Besides \n and \r this catches the Unicode line and paragraph separators, which also break a
// line when shown. Machine names and output names share this test.
bool HasLineBreak(const QString& name) {
    return name.contains(u'\n') || name.contains(u'\r') || name.contains(QChar::LineSeparator) ||
           name.contains(QChar::ParagraphSeparator);
}

QString Join(const QString& path, const QString& key) {
    return JsonFieldReader::Join(path, key);
}

// Always in UTC with milliseconds, so the text doesn't depend on the time zone of the computer
// that writes it: 0 gives 1970-01-01T00:00:00.000Z.
QString TimeText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// A time as TimeText writes it; one that would not be written back as it was read is refused.
bool ReadTime(JsonFieldReader& reader, const QJsonValue& value, const QString& path, qint64* ms) {
    QString text;
    if (!reader.text(value, path, &text)) {
        return false;
    }
    // A text with an offset is accepted: 2026-12-15T18:00:00.000+02:00 is kept as its moment and
    // written back as 16:00:00.000Z. A text with no offset is taken as local time.
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The comparison is of moments, not of spelling. 9999-12-31T23:00:00.000-02:00 is a valid
    // time, but in UTC it falls in the year 10000, for which the ISO format has no text; TimeText
    // then gives an empty string, which doesn't read back as the same time.
    if (!time.isValid() ||
        QDateTime::fromString(TimeText(time.toMSecsSinceEpoch()), Qt::ISODateWithMs) != time) {
        return reader.unreadable(path, Text(kTimeRule), value);
    }
    *ms = time.toMSecsSinceEpoch();
    return true;
}

bool ReadTexts(JsonFieldReader& reader, const QJsonValue& value, SiteTexts& texts) {
    // Plain texts share one loop through pointers into `texts`. The time zone and the id stay out
    // of this table because each has a rule of its own below, but their keys must still be added
    // to `keys`.
    const struct {
        const char* key;
        QString* text;
    } fields[] = {{kNameKey, &texts.name},
                  {kProjectKey, &texts.project},
                  {kCustomerKey, &texts.customer},
                  {kTechnicianKey, &texts.technician},
                  {kNoteKey, &texts.note}};
    QStringList keys{kTimeZoneKey};
    for (const auto& field : fields) {
        keys << field.key;
    }
    keys << kIdKey;
    QJsonObject object;
    // The same list is passed as the known keys and as those that may be missing, so every field
    // of the site is optional; an absent one leaves its text as it was.
    if (!reader.object(value, kSiteKey, &object, keys, keys)) {
        return false;
    }
    for (const auto& field : fields) {
        if (object.contains(field.key) &&
            !reader.text(object.value(field.key), Join(kSiteKey, field.key), field.text)) {
            return false;
        }
    }
    if (object.contains(kTimeZoneKey)) {
        const QString path = Join(kSiteKey, kTimeZoneKey);
        if (!reader.text(object.value(kTimeZoneKey), path, &texts.timeZone)) {
            return false;
        }
        // An empty text is refused, not read as "no zone": a site without a zone leaves the key
        // out, as SiteToJson does. toLatin1 turns any character it can't hold into ?, so such a
        // name fails as an unknown zone.
        if (!QTimeZone(texts.timeZone.toLatin1()).isValid() || texts.timeZone.isEmpty()) {
            return reader.unreadable(path, Text(kTimeZoneRule), object.value(kTimeZoneKey));
        }
    }
    if (!object.contains(kIdKey)) {
        return true;
    }
    const QString path = Join(kSiteKey, kIdKey);
    // A value that isn't text already has its message from text(), so the rule is tested only
    // after that succeeds. An id that is present but empty fails IsSiteId; SiteToJson omits an
    // empty id, which keeps its output readable.
    return reader.text(object.value(kIdKey), path, &texts.id) &&
           (IsSiteId(texts.id) || reader.unreadable(path, Text(kSiteIdRule), object.value(kIdKey)));
}

// A text that must not be empty.
bool ReadName(JsonFieldReader& reader, const QJsonValue& value, const QString& path, QString* out) {
    if (!reader.text(value, path, out)) {
        return false;
    }
    // Relies on fail() returning false, so that one expression both records the message and gives
    // the result.
    return !out->isEmpty() || reader.fail(Text(kEmpty).arg(path));
}

// Name and port must be there and not be empty. Each other setting is an optional that stays unset
// when its key is absent, and SiteToJson then leaves the key out again, so "not given" survives a
// round trip.
bool ReadLine(JsonFieldReader& reader, const QJsonValue& value, const QString& path,
              SiteLine& line) {
    QJsonObject object;
    if (!reader.object(
            value, path, &object,
            {kNameKey, kPortKey, kBaudKey, kFramingKey, kTimeoutKey, kPauseKey, kRetriesKey,
             kStockAddressKey},
            {kBaudKey, kFramingKey, kTimeoutKey, kPauseKey, kRetriesKey, kStockAddressKey}) ||
        !ReadName(reader, object.value(kNameKey), Join(path, kNameKey), &line.name) ||
        !ReadName(reader, object.value(kPortKey), Join(path, kPortKey), &line.port)) {
        return false;
    }
    if (object.contains(kBaudKey)) {
        const QString baudPath = Join(path, kBaudKey);
        int baud = 0;
        // Taking the first and last entries as the bounds needs kBaudRates in ascending order. The
        // range alone isn't enough: 1201 lies between 1200 and 115200 and passes here, then is
        // refused by IsSupportedBaudRate with the list of rates.
        if (!reader.integer(object.value(kBaudKey), baudPath, kBaudRates[0],
                            kBaudRates[std::size(kBaudRates) - 1], &baud)) {
            return false;
        }
        if (!IsSupportedBaudRate(baud)) {
            return reader.unreadable(baudPath, BaudRule(), object.value(kBaudKey));
        }
        line.baud = baud;
    }
    if (object.contains(kFramingKey)) {
        const QString framingPath = Join(path, kFramingKey);
        QString framing;
        if (!reader.text(object.value(kFramingKey), framingPath, &framing)) {
            return false;
        }
        // ReadFraming serves only as a test here; the line keeps the text as the file holds it.
        if (!ReadFraming(framing)) {
            return reader.unreadable(framingPath, Text(kFramingRule), object.value(kFramingKey));
        }
        line.framing = framing;
    }
    // Each row gives a key, its inclusive range and the optional it fills. The lower bound of 0
    // for retries makes "no retries" a valid setting, distinct from an absent key.
    const struct {
        const char* key;
        int low;
        int high;
        std::optional<int>* out;
    } numbers[] = {{kTimeoutKey, kMinReplyTimeoutMs, kMaxReplyTimeoutMs, &line.timeoutMs},
                   {kPauseKey, kMinWritePauseMs, kMaxWritePauseMs, &line.pauseMs},
                   {kRetriesKey, 0, kMaxRetries, &line.retries}};
    for (const auto& number : numbers) {
        if (object.contains(number.key)) {
            int read = 0;
            if (!reader.integer(object.value(number.key), Join(path, number.key), number.low,
                                number.high, &read)) {
                return false;
            }
            *number.out = read;
        }
    }
    if (object.contains(kStockAddressKey)) {
        std::uint8_t stock = 0;
        if (!reader.hexByte(object.value(kStockAddressKey), Join(path, kStockAddressKey), 1,
                            kAddressRule, &stock)) {
            return false;
        }
        line.stockAddress = stock;
    }
    return true;
}

bool ReadLines(JsonFieldReader& reader, const QJsonValue& value, std::vector<SiteLine>& lines) {
    QJsonArray array;
    if (!reader.array(value, kLinesKey, &array)) {
        return false;
    }
    // Machines refer to a line by its name, so two lines of one name would leave that reference
    // ambiguous. The index is kept so the message can point at both: a third line repeating the
    // first's name is reported as index 2 against index 0. Names are compared exactly, including
    // case.
    QHash<QString, qsizetype> named;  // a line's name and its index
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString path = JsonFieldReader::Index(kLinesKey, i);
        SiteLine line;
        if (!ReadLine(reader, array[i], path, line)) {
            return false;
        }
        if (named.contains(line.name)) {
            return reader.fail(
                Text(kSameLineName)
                    .arg(Join(path, kNameKey),
                         Join(JsonFieldReader::Index(kLinesKey, named.value(line.name)), kNameKey),
                         JsonValueText(line.name)));
        }
        named.insert(line.name, i);
        lines.push_back(line);
    }
    return true;
}

bool ReadProfiles(JsonFieldReader& reader, const QJsonValue& value,
                  QMap<QString, MachineSettings>& profiles) {
    QJsonObject object;
    // The keys here are names chosen by the user, so they are not checked against a list of known
    // fields as object() does elsewhere. An object's keys are unique, which is why no test for
    // repeated profiles follows.
    if (!reader.names(value, kProfilesKey, &object)) {
        return false;
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key().isEmpty()) {
            return reader.fail(Text(kEmptyName).arg(kProfilesKey));
        }
        MachineSettings settings;
        if (!ReadSettingsObject(reader, it.value(), Join(kProfilesKey, JsonKeyText(it.key())),
                                &settings)) {
            return false;
        }
        profiles.insert(it.key(), settings);
    }
    return true;
}

// The eight output names: each a text of one line, not too long.
bool ReadOutputs(JsonFieldReader& reader, const QJsonValue& value, const QString& path,
                 OutputNames* names) {
    QJsonArray array;
    if (!reader.array(value, path, &array)) {
        return false;
    }
    // Must come before the loop, which uses the file's position as the index into `names`: a ninth
    // entry would be stored past the eighth place. Unnamed outputs are therefore given as empty
    // texts, not left out.
    if (array.size() != kOutputCount) {
        return reader.fail(Text(kOutputCountRule).arg(path).arg(kOutputCount).arg(array.size()));
    }
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString itemPath = JsonFieldReader::Index(path, i);
        QString& name = (*names)[static_cast<std::size_t>(i)];
        if (!reader.text(array[i], itemPath, &name)) {
            return false;
        }
        // Only whether there is an error matters here; the message is built anew so that it
        // carries the item's path and value.
        if (!OutputNameError(name).isEmpty()) {
            return reader.unreadable(itemPath, Text(kOutputNameRule).arg(kMaxOutputNameLength),
                                     array[i]);
        }
    }
    return true;
}

// `site` must already hold its lines and profiles, as both references are looked up in it. On
// failure `machine` may be partly filled, and the caller must not keep it.
bool ReadMachine(JsonFieldReader& reader, const QJsonValue& value, const QString& path,
                 const Site& site, SiteMachine& machine) {
    QJsonObject object;
    if (!reader.object(value, path, &object,
                       {kLineKey, kAddressKey, kNameKey, kProfileKey, kSettingsKey, kAddressedAtKey,
                        kFormerAddressKey, kMissingSinceKey, kOutputsKey},
                       {kNameKey, kProfileKey, kSettingsKey, kAddressedAtKey, kFormerAddressKey,
                        kMissingSinceKey, kOutputsKey}) ||
        !reader.text(object.value(kLineKey), Join(path, kLineKey), &machine.line)) {
        return false;
    }
    // An empty line name ends here too, since ReadLine lets no line have one.
    if (std::none_of(site.lines.begin(), site.lines.end(),
                     [&](const SiteLine& line) { return line.name == machine.line; })) {
        return reader.fail(
            Text(kUnknownLine).arg(Join(path, kLineKey), JsonValueText(object.value(kLineKey))));
    }
    if (!reader.hexByte(object.value(kAddressKey), Join(path, kAddressKey), 1, kAddressRule,
                        &machine.address) ||
        (object.contains(kNameKey) &&
         !reader.text(object.value(kNameKey), Join(path, kNameKey), &machine.name))) {
        return false;
    }
    // A name is one line wherever it shows: a result line, a report's row, a prompt.
    if (HasLineBreak(machine.name)) {
        return reader.unreadable(Join(path, kNameKey), Text(kMachineNameRule),
                                 object.value(kNameKey));
    }
    if (object.contains(kAddressedAtKey)) {
        qint64 ms = 0;
        if (!ReadTime(reader, object.value(kAddressedAtKey), Join(path, kAddressedAtKey), &ms)) {
            return false;
        }
        machine.addressedAtMs = ms;
    }
    if (object.contains(kMissingSinceKey)) {
        qint64 ms = 0;
        if (!ReadTime(reader, object.value(kMissingSinceKey), Join(path, kMissingSinceKey), &ms)) {
            return false;
        }
        machine.missingSinceMs = ms;
    }
    if (object.contains(kFormerAddressKey)) {
        std::uint8_t former = 0;
        if (!reader.hexByte(object.value(kFormerAddressKey), Join(path, kFormerAddressKey), 1,
                            kAddressRule, &former)) {
            return false;
        }
        machine.formerAddress = former;
    }
    // emplace() runs only when the key is present, so a machine without the field keeps `outputs`
    // unset, which differs from eight empty names.
    if (object.contains(kOutputsKey) &&
        !ReadOutputs(reader, object.value(kOutputsKey), Join(path, kOutputsKey),
                     &machine.outputs.emplace())) {
        return false;
    }
    const bool hasProfile = object.contains(kProfileKey);
    // Equal answers mean both keys or neither: true and true gives the "both" message, false and
    // false the "neither" one. Past this point exactly one is present, which WantedOf depends on.
    if (hasProfile == object.contains(kSettingsKey)) {
        return reader.fail(Text(hasProfile ? kBothProfileAndSettings : kNeitherProfileNorSettings));
    }
    if (hasProfile) {
        QString profile;
        if (!reader.text(object.value(kProfileKey), Join(path, kProfileKey), &profile)) {
            return false;
        }
        // The machine keeps the profile's name, not a copy of its settings, so the name must be
        // found now for WantedOf to find it later.
        if (!site.profiles.contains(profile)) {
            return reader.fail(
                Text(kUnknownProfile)
                    .arg(Join(path, kProfileKey), JsonValueText(object.value(kProfileKey))));
        }
        machine.profile = profile;
        return true;
    }
    return ReadSettingsObject(reader, object.value(kSettingsKey), Join(path, kSettingsKey),
                              &machine.settings.emplace());
}

bool ReadMachines(JsonFieldReader& reader, const QJsonValue& value, Site& site) {
    QJsonArray array;
    if (!reader.array(value, kMachinesKey, &array)) {
        return false;
    }
    // Where each line's addresses were first given: (line, address) to the machine's index.
    QHash<QPair<QString, int>, qsizetype> placed;
    // Turns an index from 0 into the place a person counts: index 3 is 第 4 台机器.
    const auto named = [](qsizetype i) { return Text(kMachinePlace).arg(i + 1); };
    for (qsizetype i = 0; i < array.size(); ++i) {
        // Its fields by their paths within it, after its name.
        JsonFieldReader fields;
        SiteMachine machine;
        // Tested here because ReadMachine is given an empty path, so a message about the whole
        // value would have no field to name.
        if (!array[i].isObject()) {
            fields.fail(Text(kMachineNotObject).arg(JsonValueText(array[i])));
        } else if (ReadMachine(fields, array[i], {}, site, machine)) {
            const QPair<QString, int> place{machine.line, machine.address};
            if (placed.contains(place)) {
                fields.fail(Text(kSameAddress)
                                .arg(kAddressKey, named(placed.value(place)),
                                     JsonKeyText(machine.line),
                                     JsonValueText(Hex(machine.address))));
            }
        }
        // ReadMachine's false result isn't returned directly; the message decides. A helper that
        // fails without setting one would let its machine be added.
        if (!fields.error.isEmpty()) {
            return reader.fail(Text(kAboutMachine).arg(named(i), fields.error));
        }
        // Recorded only once the machine is accepted. The line is part of the key, so the same
        // address may be used on two different lines.
        const QPair<QString, int> place{machine.line, machine.address};
        placed.insert(place, i);
        site.machines.push_back(machine);
    }
    return true;
}

// Reads `text` into `read`: the message, or empty when read.
QString ReadInto(const QByteArray& text, SiteRead& read) {
    read = SiteFromJson(text);
    return read.error;
}

}  // namespace

bool IsSiteId(const QString& id) {
    // ASCII ranges are written out because QChar::isLetter would also accept letters such as é or
    // 中.
    return !id.isEmpty() && id.size() <= kMaxSiteIdLength &&
           std::all_of(id.begin(), id.end(), [](QChar c) {
               return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                      (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
           });
}

// Writes what it is given without checking it. Fields that are unset or empty are mostly left out.
// QJsonObject sorts its keys, so the order of the assignments below has no effect on the text.
QByteArray SiteToJson(const Site& site) {
    QJsonObject root;
    root[kFormatKey] = kSiteFormat;
    root[kVersionKey] = kSiteVersion;
    if (!site.backupOf.isEmpty()) {
        root[kBackupOfKey] = site.backupOf;
    }
    root[kSiteKey] = QJsonObject{
        {kNameKey, site.texts.name},         {kProjectKey, site.texts.project},
        {kCustomerKey, site.texts.customer}, {kTechnicianKey, site.texts.technician},
        {kNoteKey, site.texts.note},
    };
    if (!site.texts.timeZone.isEmpty()) {
        // toObject() returns a copy, so the changed object has to be assigned back to the root.
        QJsonObject texts = root[kSiteKey].toObject();
        texts[kTimeZoneKey] = site.texts.timeZone;
        root[kSiteKey] = texts;
    }
    if (!site.texts.id.isEmpty()) {
        QJsonObject texts = root[kSiteKey].toObject();
        texts[kIdKey] = site.texts.id;
        root[kSiteKey] = texts;
    }
    QJsonArray lines;
    for (const SiteLine& line : site.lines) {
        QJsonObject object{{kNameKey, line.name}, {kPortKey, line.port}};
        if (line.baud) {
            object[kBaudKey] = *line.baud;
        }
        if (line.framing) {
            object[kFramingKey] = *line.framing;
        }
        if (line.timeoutMs) {
            object[kTimeoutKey] = *line.timeoutMs;
        }
        if (line.pauseMs) {
            object[kPauseKey] = *line.pauseMs;
        }
        if (line.retries) {
            object[kRetriesKey] = *line.retries;
        }
        if (line.stockAddress) {
            object[kStockAddressKey] = Hex(*line.stockAddress);
        }
        lines.append(object);
    }
    root[kLinesKey] = lines;
    QJsonObject profiles;
    for (auto it = site.profiles.begin(); it != site.profiles.end(); ++it) {
        profiles[it.key()] = SettingsObject(it.value());
    }
    root[kProfilesKey] = profiles;
    QJsonArray machines;
    for (const SiteMachine& machine : site.machines) {
        // The name is written even when empty: a field to fill in.
        QJsonObject object{{kLineKey, machine.line},
                           {kAddressKey, Hex(machine.address)},
                           {kNameKey, machine.name}};
        // Whichever of profile and settings is set gets written. A machine holding both, or
        // neither, yields text that ReadMachine refuses.
        if (machine.profile) {
            object[kProfileKey] = *machine.profile;
        }
        if (machine.settings) {
            object[kSettingsKey] = SettingsObject(*machine.settings);
        }
        if (machine.addressedAtMs) {
            object[kAddressedAtKey] = TimeText(*machine.addressedAtMs);
        }
        if (machine.formerAddress) {
            object[kFormerAddressKey] = Hex(*machine.formerAddress);
        }
        if (machine.missingSinceMs) {
            object[kMissingSinceKey] = TimeText(*machine.missingSinceMs);
        }
        if (machine.outputs) {
            QJsonArray outputs;
            for (const QString& name : *machine.outputs) {
                outputs.append(name);
            }
            object[kOutputsKey] = outputs;
        }
        machines.append(object);
    }
    root[kMachinesKey] = machines;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

SiteRead SiteFromJson(const QByteArray& text) {
    QString error;
    const std::optional<QJsonObject> root = JsonFileRoot(text, kSiteFile, &error);
    if (!root) {
        return {std::nullopt, error};
    }
    JsonFieldReader reader;
    Site site;
    // Only receives what object() hands out; the fields themselves are read from `root`.
    QJsonObject checked;
    // Lines and profiles before the machines that name them.
    const bool read =
        reader.object(*root, {}, &checked,
                      {kFormatKey, kVersionKey, kSiteKey, kLinesKey, kProfilesKey, kMachinesKey,
                       kBackupOfKey},
                      {kSiteKey, kProfilesKey, kBackupOfKey}) &&
        (!root->contains(kBackupOfKey) ||
         reader.text(root->value(kBackupOfKey), kBackupOfKey, &site.backupOf)) &&
        (!root->contains(kSiteKey) || ReadTexts(reader, root->value(kSiteKey), site.texts)) &&
        ReadLines(reader, root->value(kLinesKey), site.lines) &&
        (!root->contains(kProfilesKey) ||
         ReadProfiles(reader, root->value(kProfilesKey), site.profiles)) &&
        ReadMachines(reader, root->value(kMachinesKey), site);
    if (!read) {
        return {std::nullopt, reader.error};
    }
    return {site, {}};
}

SiteRead ReadSiteFile(const QString& path) {
    SiteRead read;
    // The callback replaces the whole of `read`, and its `error` is then set to what ReadJsonFile
    // returns. If the bytes never reach the callback, `site` stays empty.
    read.error = ReadJsonFile(path, kSiteFile,
                              [&read](const QByteArray& text) { return ReadInto(text, read); });
    return read;
}

SiteRead ReadSite(QIODevice& device, const QString& name) {
    SiteRead read;
    read.error = ReadJsonFile(device, name, kSiteFile,
                              [&read](const QByteArray& text) { return ReadInto(text, read); });
    return read;
}

QString WriteSiteFile(const QString& path, const Site& site) {
    const QByteArray text = SiteToJson(site);
    // A Site built in memory can break rules the readers enforce, such as two machines with one
    // address on the same line. Reading the text back finds this before the path is written, so an
    // existing file isn't replaced by one that can't be opened. The result is a message when this
    // check fails.
    const SiteRead check = SiteFromJson(text);
    if (!check.site) {
        return Text(kNotWritable).arg(path, check.error);
    }
    return WriteJsonFile(path, text, kSiteFile);
}

// Returns the rule as a message, or an empty string for a name that may be used. An empty name
// passes, as it stands for an output without one.
QString OutputNameError(const QString& name) {
    if (HasLineBreak(name)) {
        return Text(kOutputNameRule).arg(kMaxOutputNameLength);
    }
    // Characters as a person counts them: a character beyond the BMP is one, not two.
    if (name.toUcs4().size() > kMaxOutputNameLength) {
        return Text(kOutputNameRule).arg(kMaxOutputNameLength);
    }
    return {};
}

MachineSettings WantedOf(const Site& site, const SiteMachine& machine) {
    // A machine's own settings come first. Otherwise `profile` must be set, or value() throws, and
    // it must name a profile of this same site, as QMap::value gives default settings for an
    // unknown key.
    return machine.settings ? *machine.settings : site.profiles.value(machine.profile.value());
}

QString SiteMachineHead(const QString& line, std::uint8_t address, const QString& name) {
    // The three texts are filled in by one arg() call, so a line or machine name that itself
    // contains %1 is shown as it is. An empty name drops the brackets as well.
    return QString::fromUtf8(kMachineHead)
        .arg(line, Hex(address),
             name.isEmpty() ? QString() : QString::fromUtf8(kNameInBrackets).arg(name));
}

}  // namespace cmdlookup
