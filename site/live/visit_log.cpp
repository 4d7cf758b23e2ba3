/*
 * Keeps a log of visits beside the site file, one JSON object a line. SiteRunRecord builds a
 * record from a run's results, AppendVisit turns it into a line with VisitRecordToJson and adds
 * it, and ReadVisitLog splits the file and passes lines to VisitRecordFromJson. A single record is
 * read strictly, by ReadRecord, but the log leniently: a bad line becomes a note and reading goes
 * on. Writing and reading share the key names and the kKinds table, and the log file is the only
 * state between calls.
 */
#include "site/live/visit_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <array>

#include "settings/file_errors.h"
#include "settings/json_fields.h"
#include "settings/text_helpers.h"
#include "site/live/json_lines.h"

namespace cmdlookup {

namespace {

constexpr char kLogSuffix[] = "-记录.jsonl";
// A log past this size is refused rather than read into memory: some 100,000 runs.
constexpr qint64 kMaxLogSize = 64 * 1024 * 1024;

constexpr char kTimeKey[] = "time";
constexpr char kTechnicianKey[] = "technician";
constexpr char kKindKey[] = "kind";
constexpr char kLinesKey[] = "lines";
constexpr char kMachinesKey[] = "machines";
constexpr char kBackupKey[] = "backup";
constexpr char kReportKey[] = "report";
constexpr char kNoteKey[] = "note";
constexpr char kLineKey[] = "line";
constexpr char kAddressKey[] = "address";
constexpr char kNameKey[] = "name";
constexpr char kOutcomeKey[] = "outcome";

constexpr char kTimeRule[] = "ISO 8601 时间，例如 2026-12-15T16:00:00.000Z";
constexpr char kKindRule[] = "scan、address、apply、check、restore 或 switch";
constexpr char kCannotOpen[] = "无法打开记录 %1：%2";
constexpr char kCannotAppend[] = "无法写入记录 %1：%2";
constexpr char kTooLarge[] = "记录 %1 太大（%2 字节，最多 %3 字节）";
constexpr char kBadRecord[] = "记录 %1 第 %2 行不是一条记录，已跳过：%3";
constexpr char kNotJson[] = "记录 %1 第 %2 行不是 JSON，已跳过：%3";
constexpr char kCutRecord[] = "记录 %1 第 %2 行不完整（写入时中断），已跳过";

// `name` is what the log stores, `text` what people are shown. Changing a `name` makes lines
// already written with it unreadable, while `text` can change freely.
struct KindRow {
    VisitKind kind;
    const char* name;
    const char* text;
};
constexpr std::array<KindRow, 6> kKinds = {{
    {VisitKind::Scan, "scan", "扫描"},
    {VisitKind::Address, "address", "设定地址"},
    {VisitKind::Apply, "apply", "写入"},
    {VisitKind::Check, "check", "检查"},
    {VisitKind::Restore, "restore", "恢复"},
    {VisitKind::Switch, "switch", "开关"},
}};

// UTC with milliseconds and a closing Z, the form ReadTime insists on: 1500 gives
// 1970-01-01T00:00:01.500Z.
QString TimeText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

bool ReadTime(JsonFieldReader& reader, const QJsonValue& value, const QString& path, qint64* ms) {
    QString text;
    if (!reader.text(value, path, &text)) {
        return false;
    }
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // The Z is required because a time without a zone would be read as this machine's local time,
    // and the same log would mean different instants on different machines. A numeric offset such
    // as +01:00 is refused too.
    if (!time.isValid() || !text.endsWith(u'Z')) {
        return reader.unreadable(path, Text(kTimeRule), value);
    }
    *ms = time.toMSecsSinceEpoch();
    return true;
}

// Takes no site, so line names and addresses are not looked up: records stay readable after the
// site's lines or machines have changed. `record` must be new, since lines and machines are
// appended; on false it may be partly filled.
bool ReadRecord(JsonFieldReader& reader, const QJsonObject& root, VisitRecord* record) {
    QJsonObject object;
    if (!reader.object(root, {}, &object,
                       {kTimeKey, kTechnicianKey, kKindKey, kLinesKey, kMachinesKey, kBackupKey,
                        kReportKey, kNoteKey},
                       {kTechnicianKey, kBackupKey, kReportKey, kNoteKey})) {
        return false;
    }
    if (!ReadTime(reader, object[kTimeKey], kTimeKey, &record->timeMs)) {
        return false;
    }
    QString kind;
    if (!reader.text(object[kKindKey], kKindKey, &kind)) {
        return false;
    }
    const std::optional<VisitKind> known = VisitKindFromName(kind);
    if (!known) {
        return reader.unreadable(kKindKey, Text(kKindRule), object[kKindKey]);
    }
    record->kind = *known;
    // Pairs each optional key with the member it fills. An absent key leaves that member as it
    // was; one that is present must be text.
    for (const auto& [key, out] :
         {std::pair{kTechnicianKey, &record->technician}, std::pair{kBackupKey, &record->backup},
          std::pair{kReportKey, &record->report}, std::pair{kNoteKey, &record->note}}) {
        if (object.contains(key) && !reader.text(object[key], key, out)) {
            return false;
        }
    }
    QJsonArray lines;
    if (!reader.array(object[kLinesKey], kLinesKey, &lines)) {
        return false;
    }
    // The array must be there but may be empty; the same holds for the machines below.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line;
        if (!reader.text(lines[i], JsonFieldReader::Index(kLinesKey, i), &line)) {
            return false;
        }
        record->lines << line;
    }
    QJsonArray machines;
    if (!reader.array(object[kMachinesKey], kMachinesKey, &machines)) {
        return false;
    }
    for (qsizetype i = 0; i < machines.size(); ++i) {
        const QString path = JsonFieldReader::Index(kMachinesKey, i);
        QJsonObject entry;
        VisitMachine machine;
        // The order of the chain matters: `entry` is filled by the first call and read by the
        // others, and the first failure stops it with its own message.
        if (!reader.object(machines[i], path, &entry,
                           {kLineKey, kAddressKey, kNameKey, kOutcomeKey}, {kNameKey}) ||
            !reader.text(entry[kLineKey], JsonFieldReader::Join(path, kLineKey), &machine.line) ||
            !reader.hexByte(entry[kAddressKey], JsonFieldReader::Join(path, kAddressKey), 1,
                            kAddressRule, &machine.address) ||
            (entry.contains(kNameKey) &&
             !reader.text(entry[kNameKey], JsonFieldReader::Join(path, kNameKey), &machine.name)) ||
            !reader.text(entry[kOutcomeKey], JsonFieldReader::Join(path, kOutcomeKey),
                         &machine.outcome)) {
            return false;
        }
        record->machines.push_back(machine);
    }
    return true;
}

constexpr char kOutcomesHead[] = "%1 台：%2";
constexpr char kOutcomeCount[] = "%1 台%2";
constexpr char kOutcomeOne[] = "%1 地址 %2 %3";
constexpr char kScanRead[] = "已读出设置";
constexpr char kScanNotRead[] = "无法读出设置：%1";

}  // namespace

// A kind without a row in the table gives an empty name, which ReadRecord would refuse, so a new
// kind needs its row before it is logged.
QString VisitKindName(VisitKind kind) {
    for (const KindRow& row : kKinds) {
        if (row.kind == kind) {
            return Text(row.name);
        }
    }
    return {};
}

// Exact match only: "Scan" is not found.
std::optional<VisitKind> VisitKindFromName(const QString& name) {
    for (const KindRow& row : kKinds) {
        if (name == QLatin1String(row.name)) {
            return row.kind;
        }
    }
    return std::nullopt;
}

QString VisitKindText(VisitKind kind) {
    for (const KindRow& row : kKinds) {
        if (row.kind == kind) {
            return Text(row.text);
        }
    }
    return {};
}

// The time is that of this call, not of the start of the run. Backup, report and note keep their
// defaults, for the caller to fill in before the record is appended.
VisitRecord SiteRunRecord(const Site& site, VisitKind kind, const std::vector<SiteResult>& results,
                          const QStringList& lines) {
    VisitRecord record;
    record.timeMs = QDateTime::currentMSecsSinceEpoch();
    record.technician = site.texts.technician;
    record.kind = kind;
    record.lines = lines;
    // No lines given stands for the whole site, and the names are written out, so the record does
    // not change its meaning when lines are added later.
    if (record.lines.isEmpty()) {
        for (const SiteLine& line : site.lines) {
            record.lines << line.name;
        }
    }
    // The outcome is stored as finished text, so later changes to the wording leave old records as
    // they were.
    for (const SiteResult& result : results) {
        record.machines.push_back(
            {result.line, result.address, result.name, SiteOutcomeText(result)});
    }
    return record;
}

// One machine is named with its line and address; several are counted by outcome. Three that share
// outcome A give "3 台：A"; two with A and one with B give "3 台：2 台A；1 台B". With no machines only
// the head with 0 is left.
QString VisitOutcomesText(const VisitRecord& record) {
    const auto count = static_cast<qsizetype>(record.machines.size());
    if (count == 1) {
        const VisitMachine& machine = record.machines.front();
        return Text(kOutcomesHead)
            .arg(1)
            .arg(Text(kOutcomeOne).arg(machine.line, Hex(machine.address), machine.outcome));
    }
    // The map sorts by text, so `order` remembers which outcome came first. The count is 0 exactly
    // once for each outcome, at its first machine, and that is when it is added.
    QStringList order;
    QMap<QString, int> counts;
    for (const VisitMachine& machine : record.machines) {
        if (counts[machine.outcome]++ == 0) {
            order << machine.outcome;
        }
    }
    if (order.size() == 1) {
        return Text(kOutcomesHead).arg(count).arg(order.front());
    }
    QStringList parts;
    for (const QString& outcome : order) {
        parts << Text(kOutcomeCount).arg(counts[outcome]).arg(outcome);
    }
    return Text(kOutcomesHead).arg(count).arg(parts.join(QStringLiteral("；")));
}

// An empty `error` means the settings were read.
QString ScanOutcomeText(const QString& error) {
    return error.isEmpty() ? Text(kScanRead) : Text(kScanNotRead).arg(error);
}

QString VisitSitePath(const QString& path, const Site& site) {
    if (site.backupOf.isEmpty()) {
        return path;
    }
    return QDir::cleanPath(QFileInfo(path).dir().filePath(site.backupOf));
}

// Only the last suffix is dropped, and the log stays in the site file's folder: hall.v2.json gives
// hall.v2-记录.jsonl.
QString VisitLogPath(const QString& sitePath) {
    const QFileInfo info(sitePath);
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return info.dir().filePath(base + Text(kLogSuffix));
}

// The compact form has no line breaks, and one inside a note is escaped, so a record stays on one
// line. ReadVisitLog depends on that, since it splits at line ends.
QByteArray VisitRecordToJson(const VisitRecord& record) {
    QJsonObject object;
    object[kTimeKey] = TimeText(record.timeMs);
    object[kTechnicianKey] = record.technician;
    object[kKindKey] = VisitKindName(record.kind);
    object[kLinesKey] = QJsonArray::fromStringList(record.lines);
    QJsonArray machines;
    for (const VisitMachine& machine : record.machines) {
        QJsonObject entry;
        entry[kLineKey] = machine.line;
        // Must be 1 or more for the line to be read back, as ReadRecord takes nothing lower.
        entry[kAddressKey] = Hex(machine.address);
        entry[kNameKey] = machine.name;
        entry[kOutcomeKey] = machine.outcome;
        machines.append(entry);
    }
    object[kMachinesKey] = machines;
    object[kBackupKey] = record.backup;
    object[kReportKey] = record.report;
    object[kNoteKey] = record.note;
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// `error` must not be null; it gets the parser's message, a text for JSON that is no object, or
// the reader's message naming the field.
std::optional<VisitRecord> VisitRecordFromJson(const QByteArray& line, QString* error) {
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        *error =
            parse.error != QJsonParseError::NoError ? parse.errorString() : Text("不是 JSON 对象");
        return std::nullopt;
    }
    JsonFieldReader reader;
    VisitRecord record;
    if (!ReadRecord(reader, document.object(), &record)) {
        *error = reader.error;
        return std::nullopt;
    }
    return record;
}

// Returns an empty string on success. `opened` separates a log that could not be opened from one
// that failed while being written, and so picks the message.
QString AppendVisit(const QString& sitePath, const VisitRecord& record) {
    const QString path = VisitLogPath(sitePath);
    bool opened = false;
    const QString reason = AppendJsonLine(path, VisitRecordToJson(record), &opened);
    if (reason.isEmpty()) {
        return {};
    }
    return Text(opened ? kCannotAppend : kCannotOpen).arg(path, reason);
}

// `error` concerns the file as a whole and leaves `records` empty; `notes` name single lines that
// were skipped. Records keep the order of the file and are not sorted by time.
VisitLogRead ReadVisitLog(const QString& sitePath, std::optional<qint64> sinceMs) {
    VisitLogRead read;
    const QString path = VisitLogPath(sitePath);
    QFile file(path);
    if (!file.exists()) {
        return read;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = Text(kCannotOpen).arg(path, ReadErrorText(path, file));
        return read;
    }
    // Goes by the size alone, before anything is read: 67,108,864 bytes are still accepted.
    if (file.size() > kMaxLogSize) {
        read.error = Text(kTooLarge).arg(path).arg(file.size()).arg(kMaxLogSize);
        return read;
    }
    const QByteArray text = file.readAll();
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // Text ending in a line end splits into one empty piece too many. Only that last one is
        // passed over; an empty line further up is noted as not JSON.
        if (line.isEmpty() && i == lines.size() - 1) {
            break;  // the line end of the last record
        }
        // A line that cannot be read is named and skipped: the records around it are shown.
        QJsonParseError parse{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &parse);
        if (parse.error != QJsonParseError::NoError) {
            // A record cut short when the power went is the start of one, ended early (the
            // appends after it keep it where it was); anything else is no JSON at all.
            const bool cut = line.startsWith('{') && parse.offset >= line.size() - 1;
            read.notes << (cut ? Text(kCutRecord).arg(path).arg(i + 1)
                               : Text(kNotJson).arg(path).arg(i + 1).arg(parse.errorString()));
            continue;
        }
        QString error;
        // Parses the line a second time: the parse above only tells broken JSON apart, while this
        // one also refuses valid JSON that is no record, such as [].
        std::optional<VisitRecord> record = VisitRecordFromJson(line, &error);
        if (!record) {
            read.notes << Text(kBadRecord).arg(path).arg(i + 1).arg(error);
            continue;
        }
        // A record at exactly `sinceMs` is included. The limit applies to records alone, so notes
        // also cover lines from before it.
        if (!sinceMs || record->timeMs >= *sinceMs) {
            read.records.push_back(std::move(*record));
        }
    }
    return read;
}

}  // namespace cmdlookup
