/*
 * Turns MachineSettings into JSON and back, with the same key constants and text functions on both
 * sides. SettingsObject and ReadSettingsObject handle just the delays, cascade and lock, so that
 * these can sit inside another object; SettingsToJson and SettingsFromJson add the format, the
 * version and the optional source. One JsonFieldReader goes through all the steps of a read, and
 * the first false ends it with that reader's message. The file and device readers pass
 * SettingsFromJson to ReadJsonFile as a callback, through ReadInto.
 */
#include "settings/settings_file.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "command/number_text.h"
#include "command/strict_number.h"
#include "device/frame_text.h"
#include "settings/text_helpers.h"

namespace cmdlookup {

namespace {

// The file's keys, as a person editing it sees them.
constexpr char kFormatKey[] = "format";
constexpr char kVersionKey[] = "version";
// Indexed by direction, the same g as in DelayPosition({g, c}). The 9 is the eight letters of
// powerOff and the closing null.
constexpr char kDelayKeys[kDelayDirections][9] = {"powerOn", "powerOff"};
constexpr char kValueKey[] = "value";
constexpr char kMinutesKey[] = "minutes";
constexpr char kCascadeKey[] = "cascade";
constexpr char kLockKey[] = "lock";
constexpr char kSourceKey[] = "source";
constexpr char kAddressKey[] = "address";
constexpr char kReadAtKey[] = "readAt";
constexpr char kCascadeStartKey[] = "cascadeStart";
constexpr char kReplyKey[] = "reply";

// Messages; %1 is the field as a path (powerOn[2].value), the value follows as the file holds it.
// The messages of every field's type and range are the JSON reader's (link/json_fields.h).
constexpr char kEntryCount[] = "字段 %1 应有 %2 项：%3";
constexpr char kByteRule[] = "00 到 FF 的十六进制数";
constexpr char kReadAtRule[] = "ISO 8601 时间，例如 2026-12-15T16:00:00.000Z";
constexpr char kReplyRule[] = "25 个十六进制字节，以一个空格分开";

// The values go by position, in the order JsonFileKind declares its members.
constexpr JsonFileKind kSettingsFile = {
    kSettingsFormat,
    kSettingsVersion,
    kMaxSettingsFileSize,
    "设置文件太大：%1 字节（最多 %2 字节）",
    "不是机器设置文件：应为一个 JSON 对象",
    "不是机器设置文件：format 为 %1（应为 \"%2\"）",
    "不支持的设置文件版本：version 为 %1（能读的版本为 %2）",
    "设置文件 %1：%2",
    "无法读取设置文件 %1：%2",
    "无法写入设置文件 %1：%2",
    nullptr,  // no array of elements counted from 1
    nullptr,
};

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

QString ReadAtText(qint64 ms) {
    // In UTC with milliseconds, so the text does not depend on the computer's time zone: 0 gives
    // 1970-01-01T00:00:00.000Z.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// The delays, cascade and lock of an object whose keys have been checked, at `path`.
bool ReadSettingsFields(JsonFieldReader& reader, const QJsonObject& object, const QString& path,
                        MachineSettings& settings) {
    for (int g = 0; g < kDelayDirections; ++g) {
        const QString key = JsonFieldReader::Join(path, kDelayKeys[g]);
        QJsonArray entries;
        if (!reader.array(object.value(kDelayKeys[g]), key, &entries)) {
            return false;
        }
        // The exact count is required before the loop below indexes the array; a short list is not
        // filled up with defaults.
        if (entries.size() != kDelayOutputs) {
            return reader.fail(Text(kEntryCount).arg(key).arg(kDelayOutputs).arg(entries.size()));
        }
        for (int c = 0; c < kDelayOutputs; ++c) {
            // The place in settings.delays comes from direction and output together.
            // SettingsObject uses the same mapping, so each entry returns to the place it was
            // written from.
            const int position = DelayPosition({g, c});
            const QString entryPath = JsonFieldReader::Index(key, c);
            const QString name = FromStd(DelayName(position));
            QJsonObject entry;
            Delay& delay = settings.delays[position];
            // The values go straight into `settings`, so a fault in a later entry leaves the
            // earlier ones already changed.
            if (!reader.object(entries[c], entryPath, &entry, {kValueKey, kMinutesKey}) ||
                !reader.integer(entry.value(kValueKey), JsonFieldReader::Join(entryPath, kValueKey),
                                0, kMaxDelayValue, &delay.value, name) ||
                !reader.boolean(entry.value(kMinutesKey),
                                JsonFieldReader::Join(entryPath, kMinutesKey), &delay.minutes,
                                name)) {
                return false;
            }
        }
    }
    // The first text of each pair stands for true. Both are made by the functions the writer uses,
    // so what SettingsObject writes is accepted here.
    return reader.choice(object.value(kCascadeKey), JsonFieldReader::Join(path, kCascadeKey),
                         FromStd(CascadeText(kCascaded)), FromStd(CascadeText(kNotCascaded)),
                         &settings.cascaded) &&
           reader.choice(object.value(kLockKey), JsonFieldReader::Join(path, kLockKey),
                         FromStd(LockText(kLocked)), FromStd(LockText(kUnlocked)),
                         &settings.locked);
}

bool ReadSource(JsonFieldReader& reader, const QJsonValue& value, SettingsSource& source) {
    const QString path = kSourceKey;
    QJsonObject object;
    if (!reader.object(value, path, &object,
                       {kAddressKey, kReadAtKey, kCascadeStartKey, kReplyKey})) {
        return false;
    }
    // The address starts at 1, which refuses 00; the cascade start may be 00.
    if (!reader.hexByte(object.value(kAddressKey), JsonFieldReader::Join(path, kAddressKey), 1,
                        kAddressRule, &source.address) ||
        !reader.hexByte(object.value(kCascadeStartKey),
                        JsonFieldReader::Join(path, kCascadeStartKey), 0, kByteRule,
                        &source.cascadeStart)) {
        return false;
    }
    QString text;
    const QString readAtPath = JsonFieldReader::Join(path, kReadAtKey);
    if (!reader.text(object.value(kReadAtKey), readAtPath, &text)) {
        return false;
    }
    // A time that cannot be written back as it was read (beyond the years ISO 8601 texts hold)
    // is refused too.
    const QDateTime readAt = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Two times are equal here when they are the same instant, so 2026-12-15T18:00:00.000+02:00
    // passes and is later written as 2026-12-15T16:00:00.000Z.
    if (!readAt.isValid() || QDateTime::fromString(ReadAtText(readAt.toMSecsSinceEpoch()),
                                                   Qt::ISODateWithMs) != readAt) {
        return reader.unreadable(readAtPath, Text(kReadAtRule), object.value(kReadAtKey));
    }
    source.readAtMs = readAt.toMSecsSinceEpoch();
    const QString replyPath = JsonFieldReader::Join(path, kReplyKey);
    if (!reader.text(object.value(kReplyKey), replyPath, &text)) {
        return false;
    }
    source.reply.clear();
    // Splitting at every single space turns a doubled, leading or trailing space into an empty
    // part, which the length check refuses.
    for (const QString& part : text.split(u' ')) {
        const std::optional<std::uint8_t> byte =
            part.size() == 2 ? ReadStrictByte(Radix::Hex, part.toStdString()) : std::nullopt;
        if (!byte) {
            // Emptied so that a bad byte fails the size check below, which gives one message for a
            // wrong byte and a wrong count alike.
            source.reply.clear();
            break;
        }
        source.reply.push_back(*byte);
    }
    if (source.reply.size() != kMachineReplySize) {
        return reader.unreadable(replyPath, Text(kReplyRule), object.value(kReplyKey));
    }
    return true;
}

}  // namespace

QJsonObject SettingsObject(const MachineSettings& settings) {
    QJsonObject object;
    for (int g = 0; g < kDelayDirections; ++g) {
        QJsonArray entries;
        for (int c = 0; c < kDelayOutputs; ++c) {
            const Delay& delay = settings.delays[DelayPosition({g, c})];
            entries.append(QJsonObject{{kValueKey, delay.value}, {kMinutesKey, delay.minutes}});
        }
        object[kDelayKeys[g]] = entries;
    }
    object[kCascadeKey] = FromStd(CascadeText(CascadeByte(settings.cascaded)));
    object[kLockKey] = FromStd(LockText(LockByte(settings.locked)));
    return object;
}

bool ReadSettingsObject(JsonFieldReader& reader, const QJsonValue& value, const QString& path,
                        MachineSettings* settings) {
    QJsonObject object;
    // The keys are checked before the fields are read. On false, *settings may be partly filled
    // and should not be used.
    return reader.object(value, path, &object,
                         {kDelayKeys[0], kDelayKeys[1], kCascadeKey, kLockKey}) &&
           ReadSettingsFields(reader, object, path, *settings);
}

QByteArray SettingsToJson(const MachineSettings& settings) {
    QJsonObject root = SettingsObject(settings);
    // QJsonObject keeps its keys sorted, so the order in which they are added here has no effect
    // on the file.
    root[kFormatKey] = kSettingsFormat;
    root[kVersionKey] = kSettingsVersion;
    // Without a source the key is left out altogether, not written as null.
    if (settings.source) {
        const SettingsSource& source = *settings.source;
        root[kSourceKey] = QJsonObject{
            {kAddressKey, Hex(source.address)},
            {kReadAtKey, ReadAtText(source.readAtMs)},
            {kCascadeStartKey, Hex(source.cascadeStart)},
            {kReplyKey, FromStd(WriteFrameText(source.reply, TextForm::Spaced))},
        };
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

SettingsRead SettingsFromJson(const QByteArray& text) {
    QString error;
    // Gives the message for faults of the file as a whole; faults in single fields come from
    // `reader` further down.
    const std::optional<QJsonObject> root = JsonFileRoot(text, kSettingsFile, &error);
    if (!root) {
        return {std::nullopt, error};
    }
    JsonFieldReader reader;
    MachineSettings settings;
    QJsonObject checked;
    // `checked` only receives the copy object() makes; the fields are read from *root. The empty
    // path lets messages begin at the key itself. The source is created only when its key is
    // there, and a null counts as there: it is refused for not being an object.
    const bool read = reader.object(*root, {}, &checked,
                                    {kFormatKey, kVersionKey, kDelayKeys[0], kDelayKeys[1],
                                     kCascadeKey, kLockKey, kSourceKey},
                                    {kSourceKey}) &&
                      ReadSettingsFields(reader, *root, {}, settings) &&
                      (!root->contains(kSourceKey) ||
                       ReadSource(reader, root->value(kSourceKey), settings.source.emplace()));
    if (!read) {
        return {std::nullopt, reader.error};
    }
    return {settings, {}};
}

namespace {

// Reads `text` into `read`: the message, or empty when read.
QString ReadInto(const QByteArray& text, SettingsRead& read) {
    // Stores the whole result in the caller's `read` and returns just the message, as the callback
    // of ReadJsonFile has to.
    read = SettingsFromJson(text);
    return read.error;
}

}  // namespace

SettingsRead ReadSettingsFile(const QString& path) {
    SettingsRead read;
    // The message returned, with the file's name in it, replaces the one ReadInto left in `read`.
    // If the file can't be opened the callback does not run, and only the error is set.
    read.error = ReadJsonFile(path, kSettingsFile,
                              [&read](const QByteArray& text) { return ReadInto(text, read); });
    return read;
}

SettingsRead ReadSettings(QIODevice& device, const QString& name) {
    SettingsRead read;
    read.error = ReadJsonFile(device, name, kSettingsFile,
                              [&read](const QByteArray& text) { return ReadInto(text, read); });
    return read;
}

QString WriteSettingsFile(const QString& path, const MachineSettings& settings) {
    return WriteJsonFile(path, SettingsToJson(settings), kSettingsFile);
}

}  // namespace cmdlookup
