/*
 * Turns operation records into JSON lines and back, and keeps them in one file per site and UTC
 * month. AppendOperation picks the file from the record's own time and hands the serialized line
 * to AppendJsonLine. ReadOperations goes the other way: it selects files by name, passes over old
 * lines by comparing their raw bytes, and puts the rest through ReadRecord, the same check
 * OperationFromJson uses. Writer and reader are tied by the exact text that opens a line, so that
 * format has to change in both at once.
 */
#include "site/live/operations_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "settings/file_errors.h"
#include "settings/json_fields.h"
#include "settings/text_helpers.h"
#include "site/live/json_lines.h"

namespace cmdlookup {

namespace {

// Stands between the site's base name and the month. OperationsPath writes it and ReadOperations
// matches on it, so a change here hides the files already written.
constexpr char kInfix[] = "-操作记录-";
// A month's file past this is refused rather than read into memory: some 2,000,000 records.
constexpr qint64 kMaxFileSize = 512LL * 1024 * 1024;

// These names are the stored format: lines already on disk carry them, so renaming one affects
// reading old months as well as writing new ones.
constexpr char kTimeKey[] = "time";
constexpr char kSourceKey[] = "source";
constexpr char kWhoKey[] = "who";
constexpr char kAddressKey[] = "address";
constexpr char kActionKey[] = "action";
constexpr char kLineKey[] = "line";
constexpr char kMachineKey[] = "machine";
constexpr char kChannelKey[] = "channel";
constexpr char kResultKey[] = "result";
constexpr char kConfirmedKey[] = "confirmed";
constexpr char kNoteKey[] = "note";

constexpr char kTimeRule[] = "ISO 8601 时间（UTC），例如 2027-01-05T06:30:00.000Z";
constexpr char kSourceRule[] = "page、api、schedule 或 mqtt";
constexpr char kActionRule[] =
    "操作的名称（如 sequence-on），或 missed、held、hold、hold-end、schedules";
constexpr char kCannotOpen[] = "无法打开操作记录 %1：%2";
constexpr char kCannotAppend[] = "无法写入操作记录 %1：%2";
constexpr char kTooLarge[] = "操作记录 %1 太大（%2 字节，最多 %3 字节）";
constexpr char kBadRecord[] = "操作记录 %1 第 %2 行：%3";
constexpr char kCutRecord[] = "操作记录 %1 第 %2 行不完整（写入时中断），已跳过";
constexpr char kNotObject[] = "不是 JSON 对象";

// Takes off the last suffix only: "plant.v2.json" gives "plant.v2", and a name without a suffix is
// used whole. ScheduleStatePath follows the same rule, which keeps a site's files under one base
// name.
QString BaseName(const QString& sitePath) {
    const QFileInfo info(sitePath);
    return info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
}

// UTC keeps a record's file independent of the machine's zone: 2027-01-31T23:30Z belongs to
// 2027-01 even where it is already February. Year first and zero-padded, the text sorts in time
// order, which ReadOperations relies on.
QString Month(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM"));
}

// A new kind of record has to be added here as well as in the header; otherwise it can be
// appended, but reading its month stops at that line.
bool KnownAction(const QString& name) {
    if (MonitorActionFromName(name)) {
        return true;
    }
    for (const char* other :
         {kRecordMissed, kRecordHeld, kRecordHold, kRecordHoldEnd, kRecordSchedules}) {
        if (name == QLatin1String(other)) {
            return true;
        }
    }
    return false;
}

// Stops at the first fault, with the reason left in the reader for the caller. By then `record`
// may be partly filled, so it counts only when this returns true.
bool ReadRecord(JsonFieldReader& reader, const QJsonObject& object, OperationRecord* record) {
    QJsonObject checked;
    if (!reader.object(object, {}, &checked,
                       {kTimeKey, kSourceKey, kWhoKey, kAddressKey, kActionKey, kLineKey,
                        kMachineKey, kChannelKey, kResultKey, kConfirmedKey, kNoteKey})) {
        return false;
    }
    QString time;
    if (!reader.text(object[kTimeKey], kTimeKey, &time)) {
        return false;
    }
    const QDateTime parsed = QDateTime::fromString(time, Qt::ISODateWithMs);
    // The Z is asked for separately because Qt also parses an offset, or no zone at all, which it
    // takes as local time. "2027-01-05T06:30:00.000+08:00" is a valid time, yet refused here.
    if (!parsed.isValid() || !time.endsWith(u'Z')) {
        return reader.unreadable(kTimeKey, Text(kTimeRule), object[kTimeKey]);
    }
    record->timeMs = parsed.toMSecsSinceEpoch();
    if (!reader.text(object[kSourceKey], kSourceKey, &record->source) ||
        !reader.text(object[kWhoKey], kWhoKey, &record->who) ||
        !reader.text(object[kAddressKey], kAddressKey, &record->address) ||
        !reader.text(object[kActionKey], kActionKey, &record->action) ||
        !reader.text(object[kLineKey], kLineKey, &record->line) ||
        !reader.text(object[kResultKey], kResultKey, &record->result) ||
        !reader.text(object[kNoteKey], kNoteKey, &record->note) ||
        !reader.boolean(object[kConfirmedKey], kConfirmedKey, &record->confirmed)) {
        return false;
    }
    const QString source = record->source;
    if (source != QLatin1String(kSourcePage) && source != QLatin1String(kSourceApi) &&
        source != QLatin1String(kSourceSchedule) && source != QLatin1String(kSourceMqtt)) {
        return reader.unreadable(kSourceKey, Text(kSourceRule), object[kSourceKey]);
    }
    if (!KnownAction(record->action)) {
        return reader.unreadable(kActionKey, Text(kActionRule), object[kActionKey]);
    }
    // Null means the action had no single machine and leaves the field unset. A missing key is
    // Undefined in Qt, not Null, so it goes on to hexByte instead of passing as "no machine".
    if (!object[kMachineKey].isNull()) {
        std::uint8_t address = 0;
        if (!reader.hexByte(object[kMachineKey], kMachineKey, 1, kAddressRule, &address)) {
            return false;
        }
        record->machine = address;
    }
    // Null leaves the channel at 0, the counterpart of OperationToJson writing 0 as null; a number
    // has to be within 1 to 8.
    if (!object[kChannelKey].isNull() &&
        !reader.integer(object[kChannelKey], kChannelKey, 1, 8, &record->channel)) {
        return false;
    }
    return true;
}

}  // namespace

OperationRecord OperationOf(const ActionResult& result, const QString& source, const QString& who,
                            const QString& address) {
    OperationRecord record;
    record.timeMs = result.atMs;
    record.source = source;
    record.who = who;
    record.address = address;
    record.action = MonitorActionName(result.action);
    record.line = result.line;
    if (!IsLineAction(result.action)) {
        record.machine = result.address;
    }
    // For other actions the channel stays 0, whatever the result carries.
    if (result.action == MonitorAction::OutputOn || result.action == MonitorAction::OutputOff) {
        record.channel = result.channel;
    }
    record.result = result.text;
    record.confirmed = result.confirmed;
    return record;
}

// The time is left out of the object on purpose: QJsonObject orders its keys, so "time" would land
// between "source" and "who" instead of at the front.
QByteArray OperationToJson(const OperationRecord& record) {
    QJsonObject object;
    object[kSourceKey] = record.source;
    object[kWhoKey] = record.who;
    object[kAddressKey] = record.address;
    object[kActionKey] = record.action;
    object[kLineKey] = record.line;
    // Two upper-case hex digits, padded: address 10 is written "0A".
    object[kMachineKey] =
        record.machine
            ? QJsonValue(QStringLiteral("%1").arg(*record.machine, 2, 16, QChar(u'0')).toUpper())
            : QJsonValue(QJsonValue::Null);
    object[kChannelKey] =
        record.channel > 0 ? QJsonValue(record.channel) : QJsonValue(QJsonValue::Null);
    object[kResultKey] = record.result;
    object[kConfirmedKey] = record.confirmed;
    object[kNoteKey] = record.note;
    // The time first, where a reader after a time finds it without parsing the line.
    const QByteArray rest = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // `rest` begins with its own brace, which sliced(1) takes off so that the two pieces join into
    // one object. The comma is always followed by a field, since the ten others are set above even
    // when null.
    return "{\"time\":\"" +
           QDateTime::fromMSecsSinceEpoch(record.timeMs, Qt::UTC)
               .toString(Qt::ISODateWithMs)
               .toLatin1() +
           "\"," + rest.sliced(1);
}

// `error` must point to a string; it is written only on failure and left as it was on success.
std::optional<OperationRecord> OperationFromJson(const QByteArray& line, QString* error) {
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        *error = parse.error != QJsonParseError::NoError ? parse.errorString() : Text(kNotObject);
        return std::nullopt;
    }
    JsonFieldReader reader;
    OperationRecord record;
    if (!ReadRecord(reader, document.object(), &record)) {
        *error = reader.error;
        return std::nullopt;
    }
    return record;
}

QString OperationsPath(const QString& stateDir, const QString& sitePath, qint64 timeMs) {
    return QDir(stateDir).filePath(BaseName(sitePath) + Text(kInfix) + Month(timeMs) +
                                   QStringLiteral(".jsonl"));
}

// The month comes from the record's time, not from the moment of writing, so a record stamped just
// before midnight UTC at a month's end still goes into the old month's file.
QString AppendOperation(const QString& stateDir, const QString& sitePath,
                        const OperationRecord& record) {
    const QString path = OperationsPath(stateDir, sitePath, record.timeMs);
    bool opened = false;
    const QString reason = AppendJsonLine(path, OperationToJson(record), &opened);
    if (reason.isEmpty()) {
        return {};
    }
    // `opened` decides whether the message speaks of opening the file or of writing to it.
    return Text(opened ? kCannotAppend : kCannotOpen).arg(path, reason);
}

// Nothing is sorted by time here: records come out in the order of the files' names and, within a
// file, of its lines.
OperationsRead ReadOperations(const QString& stateDir, const QString& sitePath,
                              std::optional<qint64> sinceMs) {
    OperationsRead read;
    const QString prefix = BaseName(sitePath) + Text(kInfix);
    static const QRegularExpression month(QStringLiteral("^\\d{4}-\\d{2}\\.jsonl$"));
    QStringList files;
    // All the names kept share one prefix, so ordering by name orders them by month. A folder that
    // does not exist lists nothing and so reads as no records.
    for (const QString& name : QDir(stateDir).entryList(QDir::Files, QDir::Name)) {
        // The anchored pattern has to match everything after the prefix, which passes over names
        // such as a copy ending in ".jsonl.bak".
        if (name.startsWith(prefix) && month.match(name.sliced(prefix.size())).hasMatch()) {
            files << name;
        }
    }
    const QString firstMonth = sinceMs ? Month(*sinceMs) : QString();
    // Records from this time on, compared as the text the file holds, before a line is parsed.
    const QByteArray sinceText = sinceMs ? QDateTime::fromMSecsSinceEpoch(*sinceMs, Qt::UTC)
                                               .toString(Qt::ISODateWithMs)
                                               .toLatin1()
                                         : QByteArray();
    // Has to equal, byte for byte, what OperationToJson puts at the start of a line; otherwise no
    // line is skipped early and each one is parsed.
    const QByteArray timeOpening = "{\"time\":\"";
    for (const QString& name : files) {
        // The seven characters after the prefix are the "yyyy-MM". With a start of 2027-02-10
        // January's file is not opened, while February's is, and its lines are judged one by one.
        if (sinceMs && name.sliced(prefix.size(), 7) < firstMonth) {
            continue;
        }
        const QString path = QDir(stateDir).filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            read.error = Text(kCannotOpen).arg(path, ReadErrorText(path, file));
            return read;
        }
        if (file.size() > kMaxFileSize) {
            read.error = Text(kTooLarge).arg(path).arg(file.size()).arg(kMaxFileSize);
            return read;
        }
        const QByteArray text = file.readAll();
        ForEachLine(text, [&](QByteArrayView line, int number) {
            // Both times are fixed-width UTC text, so byte order is time order:
            // "2027-01-05T06:29:59.999Z" sorts before "2027-01-05T06:30:00.000Z". The size test
            // keeps the slices in range, and the closing brace sends a line cut before its end on
            // to the parser, so that it is noted even when it is old.
            if (!sinceText.isEmpty() && line.startsWith(timeOpening) &&
                line.size() > timeOpening.size() + sinceText.size() &&
                line.sliced(timeOpening.size(), sinceText.size()) < sinceText &&
                line.endsWith('}')) {
                return true;  // older than asked: not read
            }
            QJsonParseError parse{};
            const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &parse);
            if (parse.error != QJsonParseError::NoError) {
                // Not whole: cut short when the power went, kept by the appends after it.
                read.notes << Text(kCutRecord).arg(path).arg(number);
                return true;
            }
            JsonFieldReader reader;
            OperationRecord record;
            if (!document.isObject() || !ReadRecord(reader, document.object(), &record)) {
                read.error = Text(kBadRecord)
                                 .arg(path)
                                 .arg(number)
                                 .arg(document.isObject() ? reader.error : Text(kNotObject));
                return false;
            }
            // The exact test, for lines the byte comparison let through; a record at exactly
            // `sinceMs` is kept.
            if (!sinceMs || record.timeMs >= *sinceMs) {
                read.records.push_back(std::move(record));
            }
            return true;
        });
        // One bad record fails the whole read, so what was gathered from this and earlier files is
        // dropped rather than returned as if complete.
        if (!read.error.isEmpty()) {
            read.records.clear();
            read.notes.clear();
            return read;
        }
    }
    return read;
}

std::optional<qint64> ReadSinceText(const QString& text) {
    const QDate date = QDate::fromString(text, Qt::ISODate);
    // The length test keeps "2027-01-05T06:30" from being taken as a bare date and losing its
    // hours. startOfDay gives the day's first existing moment, which need not be 00:00 where a
    // clock change skips midnight.
    if (date.isValid() && text.size() == 10) {
        return date.startOfDay().toMSecsSinceEpoch();
    }
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (time.isValid()) {
        return time.toMSecsSinceEpoch();
    }
    return std::nullopt;
}

// A relative site path is resolved against the process's current folder at the time of the call.
QString StateDirOf(const QString& sitePath, const QString& stateDir) {
    return stateDir.isEmpty() ? QFileInfo(sitePath).absolutePath() : stateDir;
}

}  // namespace cmdlookup
