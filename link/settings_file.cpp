/*
 * Turns machine settings into JSON text and back, and reads and writes that text as files. Reading
 * goes from ReadSettingsFile through ReadSettings, which keeps a bounded amount, to
 * SettingsFromJson, which checks size, syntax, format and version in that order before a Reader
 * goes through the fields. The Reader's checks return false at the first fault and leave its
 * message in error, so calls chained with && or || stop there. A read gives either settings or an
 * error text, not both. Writing goes through SettingsToJson, which uses the same keys and delay
 * positions as the reading side.
 */
#include "link/settings_file.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>

#include "command/number_text.h"
#include "command/strict_number.h"
#include "device/frame_text.h"

namespace cmdlookup {

namespace {

// The file's keys, as a person editing it sees them.
constexpr char kFormatKey[] = "format";
constexpr char kVersionKey[] = "version";
// The first index is the direction g given to DelayPosition, so the order here decides which
// delays stand under which key. Nine chars hold "powerOff" and its closing zero; a longer key
// needs a larger bound.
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
constexpr char kTooLarge[] = "设置文件太大：%1 字节（最多 %2 字节）";
constexpr char kNotJson[] = "不是 JSON 文本：%1（第 %2 个字节处）";
constexpr char kNotObject[] = "不是机器设置文件：应为一个 JSON 对象";
constexpr char kWrongFormat[] = "不是机器设置文件：format 为 %1（应为 \"%2\"）";
constexpr char kWrongVersion[] = "不支持的设置文件版本：version 为 %1（能读的版本为 %2）";
constexpr char kMissing[] = "缺少字段 %1";
constexpr char kUnknownField[] = "未知字段 %1";
constexpr char kWrongType[] = "字段 %1 应为%2：%3";
constexpr char kOutOfRange[] = "字段 %1 超出范围（%2）：%3";
constexpr char kUnreadable[] = "字段 %1 无法识别（%2）：%3";
constexpr char kEntryCount[] = "字段 %1 应有 %2 项：%3";
constexpr char kInFile[] = "设置文件 %1：%2";
constexpr char kCannotRead[] = "无法读取设置文件 %1：%2";
constexpr char kCannotWrite[] = "无法写入设置文件 %1：%2";
constexpr char kInteger[] = "整数";
// The leading space parts the Latin word from the Chinese text of kWrongType, which has no space
// before %2.
constexpr char kBoolean[] = " true 或 false";
constexpr char kText[] = "文本";
constexpr char kArray[] = "数组";
constexpr char kObject[] = "对象";
constexpr char kAddressRule[] = "01 到 FF 的十六进制数";
constexpr char kByteRule[] = "00 到 FF 的十六进制数";
constexpr char kReadAtRule[] = "ISO 8601 时间，例如 2026-12-15T16:00:00.000Z";
constexpr char kReplyRule[] = "25 个十六进制字节，以一个空格分开";

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// A JSON value as the file holds it, for a message.
QString ValueText(const QJsonValue& value) {
    // A QJsonDocument holds an array or an object, not a bare value, so the value is wrapped in an
    // array and the two brackets are cut off again: ["on"] gives "on", quotes included.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// A key as the message shows it: as it is, or quoted and escaped as in JSON when it holds a
// control character, a quote or a backslash, so that the message stays one line.
QString KeyText(const QString& key) {
    const bool plain = std::none_of(key.begin(), key.end(), [](QChar ch) {
        return ch.unicode() < 0x20 || ch == u'"' || ch == u'\\';
    });
    return plain ? key : ValueText(key);
}

QString Hex(std::uint8_t byte) {
    return FromStd(IntToHex(byte, 2));
}

// Written in UTC with milliseconds, so the text does not depend on the local time zone: 0 gives
// 1970-01-01T00:00:00.000Z.
QString ReadAtText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Reads the fields one by one; the first fault ends it with its message.
class Reader {
public:
    // Holds a message once a method has returned false; callers must stop at that point, since a
    // later fail() would replace it.
    QString error;

    // Checks that the value is an object with the keys expected of it; the types of its members
    // are left to the other methods. The out object is filled before the keys are checked, so it
    // counts only when true is returned.
    bool object(const QJsonValue& value, const QString& path, QJsonObject* out,
                const QStringList& keys) {
        if (!value.isObject()) {
            // All the texts go into a single arg call: with chained calls, a "%1" inside the
            // file's own value would be taken for a place to fill in.
            return fail(Text(kWrongType).arg(path, Text(kObject), ValueText(value)));
        }
        *out = value.toObject();
        // Unknown keys come before missing ones, so a misspelt key is named as the user wrote it:
        // "minute" in place of "minutes" is reported as unknown field powerOn[2].minute, not as a
        // missing powerOn[2].minutes.
        for (const QString& key : out->keys()) {
            if (!keys.contains(key)) {
                return fail(Text(kUnknownField).arg(Join(path, KeyText(key))));
            }
        }
        for (const QString& key : keys) {
            // The source is the one key that may be absent; SettingsToJson leaves it out when the
            // settings have none.
            if (!out->contains(key) && key != kSourceKey) {
                return fail(Text(kMissing).arg(Join(path, key)));
            }
        }
        return true;
    }

    bool integer(const QJsonValue& value, const QString& path, int low, int high, int* out,
                 const QString& name = {}) {
        // JSON has one number type, so a whole number is told by its value: 3.0 passes as 3, while
        // for 2.5 toInteger gives its default 0, which differs from 2.5, and the value is refused.
        if (!value.isDouble() || value.toDouble() != static_cast<double>(value.toInteger())) {
            return fail(Text(kWrongType).arg(Named(path, name), Text(kInteger), ValueText(value)));
        }
        const qint64 number = value.toInteger();
        // The range is checked on the 64-bit number, before the cast to int could cut it down to
        // one that seems to fit.
        if (number < low || number > high) {
            return fail(Text(kOutOfRange)
                            .arg(Named(path, name), QStringLiteral("%1 到 %2").arg(low).arg(high),
                                 ValueText(value)));
        }
        *out = static_cast<int>(number);
        return true;
    }

    bool boolean(const QJsonValue& value, const QString& path, bool* out,
                 const QString& name = {}) {
        if (!value.isBool()) {
            return fail(Text(kWrongType).arg(Named(path, name), Text(kBoolean), ValueText(value)));
        }
        *out = value.toBool();
        return true;
    }

    bool text(const QJsonValue& value, const QString& path, QString* out) {
        if (!value.isString()) {
            return fail(Text(kWrongType).arg(path, Text(kText), ValueText(value)));
        }
        *out = value.toString();
        return true;
    }

    // One of two texts, read as the first (true) or the second (false).
    bool choice(const QJsonValue& value, const QString& path, const QString& yes, const QString& no,
                bool* out) {
        QString text;
        if (!this->text(value, path, &text)) {
            return false;
        }
        // The texts must match exactly, and anything else is an error rather than the second
        // choice: a typing mistake must not quietly become "false".
        if (text != yes && text != no) {
            return fail(Text(kUnreadable).arg(path, yes + " 或 " + no, ValueText(value)));
        }
        *out = text == yes;
        return true;
    }

    // The low bound is 1 for the machine address and 0 for cascadeStart, so "00" is refused for
    // the first and taken for the second. The rule is the text that tells the user this range, and
    // has to agree with low.
    bool hexByte(const QJsonValue& value, const QString& path, int low, const char* rule,
                 std::uint8_t* out) {
        QString text;
        if (!this->text(value, path, &text)) {
            return false;
        }
        const std::optional<std::int32_t> byte =
            ReadStrictNumber(Radix::Hex, text.toStdString(), low, 0xFF);
        if (!byte) {
            return fail(Text(kUnreadable).arg(path, Text(rule), ValueText(value)));
        }
        *out = static_cast<std::uint8_t>(*byte);
        return true;
    }

    // Returns false so that a check can record its message and end in one return statement.
    bool fail(const QString& message) {
        error = message;
        return false;
    }

    // The root's path is empty, so its fields appear as bare keys; deeper ones are joined by a
    // dot, as powerOn[2] and value give powerOn[2].value.
    static QString Join(const QString& path, const QString& key) {
        return path.isEmpty() ? key : path + "." + key;
    }
    // A delay's field with the name the delay table gives it.
    static QString Named(const QString& path, const QString& name) {
        return name.isEmpty() ? path : path + "（" + name + "）";
    }
};

// Expects the root's keys to have been checked already, so both arrays' keys are present. Values
// go straight into settings, which is partly filled when this returns false and must then be
// dropped.
bool ReadDelays(Reader& reader, const QJsonObject& root, MachineSettings& settings) {
    for (int g = 0; g < kDelayDirections; ++g) {
        const QString key = kDelayKeys[g];
        const QJsonValue value = root.value(key);
        if (!value.isArray()) {
            return reader.fail(Text(kWrongType).arg(key, Text(kArray), ValueText(value)));
        }
        const QJsonArray entries = value.toArray();
        // The count must be exact: a short array would leave outputs without a value from the
        // file, and extra entries would otherwise be ignored in silence.
        if (entries.size() != kDelayOutputs) {
            return reader.fail(Text(kEntryCount).arg(key).arg(kDelayOutputs).arg(entries.size()));
        }
        for (int c = 0; c < kDelayOutputs; ++c) {
            const int position = DelayPosition({g, c});
            const QString path = QStringLiteral("%1[%2]").arg(key).arg(c);
            const QString name = FromStd(DelayName(position));
            QJsonObject entry;
            Delay& delay = settings.delays[position];
            // The order matters: object() fills entry, and the two reads after it take their
            // values from there.
            if (!reader.object(entries[c], path, &entry, {kValueKey, kMinutesKey}) ||
                !reader.integer(entry.value(kValueKey), Reader::Join(path, kValueKey), 0,
                                kMaxDelayValue, &delay.value, name) ||
                !reader.boolean(entry.value(kMinutesKey), Reader::Join(path, kMinutesKey),
                                &delay.minutes, name)) {
                return false;
            }
        }
    }
    return true;
}

bool ReadSource(Reader& reader, const QJsonValue& value, SettingsSource& source) {
    const QString path = kSourceKey;
    QJsonObject object;
    if (!reader.object(value, path, &object,
                       {kAddressKey, kReadAtKey, kCascadeStartKey, kReplyKey})) {
        return false;
    }
    if (!reader.hexByte(object.value(kAddressKey), Reader::Join(path, kAddressKey), 1, kAddressRule,
                        &source.address) ||
        !reader.hexByte(object.value(kCascadeStartKey), Reader::Join(path, kCascadeStartKey), 0,
                        kByteRule, &source.cascadeStart)) {
        return false;
    }
    QString text;
    const QString readAtPath = Reader::Join(path, kReadAtKey);
    if (!reader.text(object.value(kReadAtKey), readAtPath, &text)) {
        return false;
    }
    // A time that cannot be written back as it was read (beyond the years ISO 8601 texts hold)
    // is refused too.
    const QDateTime readAt = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The comparison is of moments, not texts, so a time with an offset is accepted: 16:00 at
    // +08:00 is kept as 08:00 UTC. By contrast 9999-12-31T23:59:59.000-01:00 falls in the year
    // 10000 in UTC, which has no such text, and is refused.
    if (!readAt.isValid() || QDateTime::fromString(ReadAtText(readAt.toMSecsSinceEpoch()),
                                                   Qt::ISODateWithMs) != readAt) {
        return reader.fail(
            Text(kUnreadable)
                .arg(readAtPath, Text(kReadAtRule), ValueText(object.value(kReadAtKey))));
    }
    source.readAtMs = readAt.toMSecsSinceEpoch();
    const QString replyPath = Reader::Join(path, kReplyKey);
    if (!reader.text(object.value(kReplyKey), replyPath, &text)) {
        return false;
    }
    source.reply.clear();
    // Splitting at single spaces keeps empty parts, so a double, leading or trailing space yields
    // a part of length 0 and is refused, as is an empty text.
    for (const QString& part : text.split(u' ')) {
        const std::optional<std::uint8_t> byte =
            part.size() == 2 ? ReadStrictByte(Radix::Hex, part.toStdString()) : std::nullopt;
        if (!byte) {
            // Clearing the bytes makes the size check below refuse the text; otherwise a full
            // reply followed by a bad part would pass with the bad part dropped.
            source.reply.clear();
            break;
        }
        source.reply.push_back(*byte);
    }
    if (source.reply.size() != kMachineReplySize) {
        return reader.fail(
            Text(kUnreadable).arg(replyPath, Text(kReplyRule), ValueText(object.value(kReplyKey))));
    }
    return true;
}

}  // namespace

// QJsonObject keeps its keys sorted, so the order of the assignments here does not set the order
// in the file: cascade comes first and version last.
QByteArray SettingsToJson(const MachineSettings& settings) {
    QJsonObject root;
    root[kFormatKey] = kSettingsFormat;
    root[kVersionKey] = kSettingsVersion;
    for (int g = 0; g < kDelayDirections; ++g) {
        QJsonArray entries;
        for (int c = 0; c < kDelayOutputs; ++c) {
            const Delay& delay = settings.delays[DelayPosition({g, c})];
            entries.append(QJsonObject{{kValueKey, delay.value}, {kMinutesKey, delay.minutes}});
        }
        root[kDelayKeys[g]] = entries;
    }
    // The flag goes through its protocol byte to its text; SettingsFromJson compares with texts
    // from the same CascadeText, so what is written here can be read back. The lock works alike.
    root[kCascadeKey] = FromStd(CascadeText(CascadeByte(settings.cascaded)));
    root[kLockKey] = FromStd(LockText(LockByte(settings.locked)));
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
    // Checked before parsing, so that an oversized text costs no parsing work.
    if (text.size() > kMaxSettingsFileSize) {
        return {std::nullopt, Text(kTooLarge).arg(text.size()).arg(kMaxSettingsFileSize)};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return {std::nullopt, Text(kNotJson).arg(parseError.errorString()).arg(parseError.offset)};
    }
    if (!document.isObject()) {
        return {std::nullopt, Text(kNotObject)};
    }
    const QJsonObject root = document.object();
    // Another program's file, or another version of ours, is told apart from a damaged one.
    if (!root.contains(kFormatKey)) {
        return {std::nullopt, Text(kMissing).arg(kFormatKey)};
    }
    if (root.value(kFormatKey) != QJsonValue(kSettingsFormat)) {
        return {std::nullopt,
                Text(kWrongFormat).arg(ValueText(root.value(kFormatKey)), kSettingsFormat)};
    }
    // The version is settled before the Reader looks at the keys; otherwise a file of another
    // version with other fields would be reported as having unknown ones. QJsonValue compares
    // types too, so a number in quotes does not equal the number.
    if (root.value(kVersionKey) != QJsonValue(kSettingsVersion)) {
        return {std::nullopt,
                Text(kWrongVersion).arg(ValueText(root.value(kVersionKey))).arg(kSettingsVersion)};
    }
    Reader reader;
    MachineSettings settings;
    QJsonObject checked;
    // The key check must come first, as the later reads rely on the keys being there. The source
    // is emplaced only when the file has one, so settings.source otherwise stays empty.
    const bool read =
        reader.object(root, {}, &checked,
                      {kFormatKey, kVersionKey, kDelayKeys[0], kDelayKeys[1], kCascadeKey, kLockKey,
                       kSourceKey}) &&
        ReadDelays(reader, root, settings) &&
        reader.choice(root.value(kCascadeKey), kCascadeKey, FromStd(CascadeText(kCascaded)),
                      FromStd(CascadeText(kNotCascaded)), &settings.cascaded) &&
        reader.choice(root.value(kLockKey), kLockKey, FromStd(LockText(kLocked)),
                      FromStd(LockText(kUnlocked)), &settings.locked) &&
        (!root.contains(kSourceKey) ||
         ReadSource(reader, root.value(kSourceKey), settings.source.emplace()));
    // The settings may be partly filled here, so they are dropped and just the message goes back.
    if (!read) {
        return {std::nullopt, reader.error};
    }
    return {settings, {}};
}

SettingsRead ReadSettingsFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {std::nullopt, Text(kCannotRead).arg(path, file.errorString())};
    }
    return ReadSettings(file, path);
}

SettingsRead ReadSettings(QIODevice& device, const QString& name) {
    // One byte more than allowed is enough to tell a text that is too large; the rest is counted,
    // not kept.
    QByteArray text;
    // A device may deliver less than was asked for, so reading goes on until an empty piece or one
    // byte past the limit. The request shrinks as text grows, so text cannot exceed the limit by
    // more than that byte.
    for (QByteArray piece;
         text.size() <= kMaxSettingsFileSize &&
         !(piece = device.read(kMaxSettingsFileSize + 1 - text.size())).isEmpty();) {
        text += piece;
    }
    SettingsRead read = SettingsFromJson(text);
    if (!read.settings) {
        // SettingsFromJson has seen at most the limit plus one byte, so its message would give
        // that as the size. The rest is read in pieces of up to 65536 bytes to report the real
        // one.
        if (text.size() > kMaxSettingsFileSize) {
            qint64 size = text.size();
            for (QByteArray more; !(more = device.read(1 << 16)).isEmpty();) {
                size += more.size();
            }
            read.error = Text(kTooLarge).arg(size).arg(kMaxSettingsFileSize);
        }
        read.error = Text(kInFile).arg(name, read.error);
    }
    return read;
}

// Returns an empty text on success and the user's message on failure. QSaveFile writes to a
// temporary file that replaces the target at commit, so a failed write leaves an existing file as
// it was.
QString WriteSettingsFile(const QString& path, const MachineSettings& settings) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return Text(kCannotWrite).arg(path, file.errorString());
    }
    // The result need not be checked here: QSaveFile remembers a write error, and commit() then
    // fails.
    file.write(SettingsToJson(settings));
    if (!file.commit()) {
        return Text(kCannotWrite).arg(path, file.errorString());
    }
    return {};
}

}  // namespace cmdlookup
