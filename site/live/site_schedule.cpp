/*
 * Reads, checks, writes and times the schedules of one site. Text goes from ReadSchedulesFile to
 * ReadSchedules, which sends each entry through ReadEntry and each step through ReadStep; the
 * first failure ends the whole read with one message. WriteSchedulesFile, SchedulesToJson and
 * ScheduleEntryToJson go the other way with the same keys and day table, so both directions must
 * change together. For timing, NextRun and RunsBetween walk over dates, RunOn decides whether a
 * date counts, and LocalToUtcMs turns its wall time into UTC milliseconds. Nothing is kept between
 * calls.
 */
#include "site/live/site_schedule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>
#include <array>

#include "settings/file_errors.h"
#include "settings/json_fields.h"
#include "settings/text_helpers.h"

namespace cmdlookup {

namespace {

constexpr char kSchedulesKey[] = "schedules";
constexpr char kNameKey[] = "name";
constexpr char kEnabledKey[] = "enabled";
constexpr char kDaysKey[] = "days";
constexpr char kAtKey[] = "at";
constexpr char kSkipKey[] = "skip";
constexpr char kStepsKey[] = "steps";
constexpr char kStopKey[] = "stopOnFailure";
constexpr char kCatchUpKey[] = "catchUpMinutes";
constexpr char kNextKey[] = "next";
constexpr char kLineKey[] = "line";
constexpr char kAddressKey[] = "address";
constexpr char kActionKey[] = "action";
constexpr char kChannelKey[] = "channel";
constexpr char kWaitKey[] = "waitSeconds";

// The index of a name is its bit in ScheduleEntry::days and also QDate's dayOfWeek() less one.
// RunOn relies on that, so reordering the table would run entries on the wrong days.
constexpr std::array<const char*, 7> kDayNames = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

constexpr char kFileSuffix[] = "-日程.json";
constexpr char kBackupSuffix[] = "-日程.bak.json";
// 4,194,304 bytes; a larger file is refused by its size, before any of it is read into memory.
constexpr qint64 kMaxFileSize = 4 * 1024 * 1024;

constexpr char kNotJson[] = "日程不是 JSON：%1（第 %2 个字节）";
constexpr char kEntry[] = "日程第 %1 项（%2）：%3";
constexpr char kNotObject[] = "日程应为 {\"schedules\": […]}";
constexpr char kTooMany[] = "日程最多 %1 项";
constexpr char kNameEmpty[] = "name 不能为空";
constexpr char kNameTwice[] = "名称 %1 已在第 %2 项用过";
// The rule texts go into the error message when a check in ReadEntry or ReadStep fails. Some
// repeat a limit of the check in words, such as channel 1 to 8, so a limit changed in the code has
// to be changed here too.
constexpr char kAtRule[] = "HH:MM，00:00 到 23:59";
constexpr char kDayRule[] = "mon、tue、wed、thu、fri、sat 或 sun，每天只写一次";
constexpr char kDateRule[] = "日期 YYYY-MM-DD";
constexpr char kStepsRule[] = "1 到 %1 步";
constexpr char kActionRule[] =
    "on、off、all-on、all-off、sequence-on、sequence-off、lock、unlock、line-on 或 line-off";
constexpr char kNoSuchLine[] = "%1：现场没有线路 %2";
constexpr char kNoSuchMachine[] = "%1：线路 %2 没有地址为 %3 的机器";
constexpr char kAddressNeeded[] = "%1：机器的操作须给出 address";
constexpr char kAddressRefused[] = "%1：线路的操作（%2）不带 address";
constexpr char kChannelNeeded[] = "%1：on 和 off 须给出 channel（1 到 8）";
constexpr char kChannelRefused[] = "%1：只有 on 和 off 带 channel";
constexpr char kCannotRead[] = "无法读取日程 %1：%2";
constexpr char kTooLarge[] = "日程 %1 太大（%2 字节，最多 %3 字节）";
constexpr char kInFile[] = "日程 %1：%2";
constexpr char kCannotWrite[] = "无法写入日程 %1：%2";

// Drops the folder and the last suffix only: /sites/hall.v2.json gives hall.v2. A name without a
// suffix is taken whole.
QString BaseName(const QString& sitePath) {
    const QFileInfo info(sitePath);
    return info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
}

// The name must match exactly, case and spaces included.
bool LineHas(const Site& site, const QString& line) {
    return std::any_of(site.lines.begin(), site.lines.end(),
                       [&line](const SiteLine& l) { return l.name == line; });
}

// Line and address must match in the same machine; an address found on another line does not
// count.
bool MachineIs(const Site& site, const QString& line, std::uint8_t address) {
    return std::any_of(site.machines.begin(), site.machines.end(), [&](const SiteMachine& m) {
        return m.line == line && m.address == address;
    });
}

// Expects `step` with its defaults, because keys left out are not written to it: address stays 0
// for a line's action. The action is settled first, since it decides whether address and channel
// are required or refused. On false the reason is in the reader.
bool ReadStep(JsonFieldReader& reader, const QJsonValue& value, const QString& path,
              const Site& site, ScheduleStep* step) {
    QJsonObject object;
    // The second list holds the keys that may be absent, so each of them is tested with contains()
    // before its value is used.
    if (!reader.object(value, path, &object,
                       {kLineKey, kAddressKey, kActionKey, kChannelKey, kWaitKey},
                       {kAddressKey, kChannelKey, kWaitKey})) {
        return false;
    }
    QString action;
    if (!reader.text(object[kLineKey], JsonFieldReader::Join(path, kLineKey), &step->line) ||
        !reader.text(object[kActionKey], JsonFieldReader::Join(path, kActionKey), &action)) {
        return false;
    }
    // The action found is turned back into its name and compared, so only the spelling that
    // MonitorActionName gives is accepted, even where the lookup takes another. What is read is
    // then what ScheduleEntryToJson writes.
    const std::optional<MonitorAction> known = MonitorActionFromName(action);
    if (!known || action != MonitorActionName(*known)) {
        return reader.unreadable(JsonFieldReader::Join(path, kActionKey), Text(kActionRule),
                                 object[kActionKey]);
    }
    step->action = *known;
    if (!LineHas(site, step->line)) {
        return reader.fail(
            Text(kNoSuchLine).arg(JsonFieldReader::Join(path, kLineKey), step->line));
    }
    if (IsLineAction(step->action)) {
        if (object.contains(kAddressKey)) {
            return reader.fail(Text(kAddressRefused).arg(path, action));
        }
    } else {
        if (!object.contains(kAddressKey)) {
            return reader.fail(Text(kAddressNeeded).arg(path));
        }
        // The lower bound of 1 keeps 0 free to mean a line's action.
        if (!reader.hexByte(object[kAddressKey], JsonFieldReader::Join(path, kAddressKey), 1,
                            kAddressRule, &step->address)) {
            return false;
        }
        if (!MachineIs(site, step->line, step->address)) {
            return reader.fail(Text(kNoSuchMachine).arg(path, step->line, Hex(step->address)));
        }
    }
    const bool output =
        step->action == MonitorAction::OutputOn || step->action == MonitorAction::OutputOff;
    // One comparison catches both mistakes: an output action without a channel (true against
    // false) and another action with one (false against true). `output` then picks the message
    // that fits.
    if (output != object.contains(kChannelKey)) {
        return reader.fail(Text(output ? kChannelNeeded : kChannelRefused).arg(path));
    }
    if (output && !reader.integer(object[kChannelKey], JsonFieldReader::Join(path, kChannelKey), 1,
                                  8, &step->channel)) {
        return false;
    }
    return !object.contains(kWaitKey) ||
           reader.integer(object[kWaitKey], JsonFieldReader::Join(path, kWaitKey), 0,
                          kMaxWaitSeconds, &step->waitSeconds);
}

// Reads one entry into `entry`, which must be new: optional keys that are absent leave the
// defaults of ScheduleEntry, and skip dates and steps are appended. On false it may be partly
// filled, and the caller discards it.
bool ReadEntry(JsonFieldReader& reader, const QJsonValue& value, const Site& site,
               ScheduleEntry* entry) {
    QJsonObject object;
    // The path is empty, so messages name fields from the entry itself; ReadSchedules puts the
    // entry's place and name in front. `next` is listed so that an entry carrying it is not
    // refused.
    if (!reader.object(value, {}, &object,
                       {kNameKey, kEnabledKey, kDaysKey, kAtKey, kSkipKey, kStepsKey, kStopKey,
                        kCatchUpKey, kNextKey},
                       {kEnabledKey, kDaysKey, kSkipKey, kStopKey, kCatchUpKey, kNextKey})) {
        return false;
    }
    if (!reader.text(object[kNameKey], kNameKey, &entry->name)) {
        return false;
    }
    // Trimming serves this test alone; the name is stored with its spaces, and those count when
    // names are compared for duplicates.
    if (entry->name.trimmed().isEmpty()) {
        return reader.fail(Text(kNameEmpty));
    }
    if (object.contains(kEnabledKey) &&
        !reader.boolean(object[kEnabledKey], kEnabledKey, &entry->enabled)) {
        return false;
    }
    if (object.contains(kStopKey) &&
        !reader.boolean(object[kStopKey], kStopKey, &entry->stopOnFailure)) {
        return false;
    }
    if (object.contains(kCatchUpKey) &&
        !reader.integer(object[kCatchUpKey], kCatchUpKey, 0, kMaxCatchUpMinutes,
                        &entry->catchUpMinutes)) {
        return false;
    }
    QString at;
    if (!reader.text(object[kAtKey], kAtKey, &at)) {
        return false;
    }
    // The length test holds the text to five characters whatever the parser would take: 07:30
    // passes, 7:30 does not.
    entry->at = QTime::fromString(at, QStringLiteral("HH:mm"));
    if (at.size() != 5 || !entry->at.isValid()) {
        return reader.unreadable(kAtKey, Text(kAtRule), object[kAtKey]);
    }
    if (object.contains(kDaysKey)) {
        QJsonArray days;
        if (!reader.array(object[kDaysKey], kDaysKey, &days)) {
            return false;
        }
        // Each name sets its bit: ["mon", "wed"] gives 1 | 4 = 5. A name given twice finds its bit
        // already set and is refused.
        int mask = 0;
        for (qsizetype i = 0; i < days.size(); ++i) {
            const auto day = std::find_if(kDayNames.begin(), kDayNames.end(), [&](const char* n) {
                return days[i].toString() == QLatin1String(n);
            });
            // For an unknown name the index is 7 and the bit 128, which is never stored, because
            // the test below returns first.
            const int bit = 1 << (day - kDayNames.begin());
            if (!days[i].isString() || day == kDayNames.end() || (mask & bit) != 0) {
                return reader.unreadable(JsonFieldReader::Index(kDaysKey, i), Text(kDayRule),
                                         days[i]);
            }
            mask |= bit;
        }
        // An empty array stores 0, which is not the same as no `days` at all: with 0 no weekday
        // matches and the entry does not run, while without a value it runs daily.
        entry->days = mask;
    }
    if (object.contains(kSkipKey)) {
        QJsonArray skip;
        if (!reader.array(object[kSkipKey], kSkipKey, &skip)) {
            return false;
        }
        for (qsizetype i = 0; i < skip.size(); ++i) {
            // The ten characters of YYYY-MM-DD are required as well as a real date, so 2027-02-30
            // is refused. A date given twice does no harm, since RunOn only asks whether it is in
            // the list.
            const QDate date = QDate::fromString(skip[i].toString(), Qt::ISODate);
            if (!skip[i].isString() || skip[i].toString().size() != 10 || !date.isValid()) {
                return reader.unreadable(JsonFieldReader::Index(kSkipKey, i), Text(kDateRule),
                                         skip[i]);
            }
            entry->skip.push_back(date);
        }
    }
    QJsonArray steps;
    if (!reader.array(object[kStepsKey], kStepsKey, &steps)) {
        return false;
    }
    if (steps.isEmpty() || steps.size() > kMaxScheduleSteps) {
        return reader.unreadable(kStepsKey, Text(kStepsRule).arg(kMaxScheduleSteps),
                                 object[kStepsKey]);
    }
    for (qsizetype i = 0; i < steps.size(); ++i) {
        // A new step each time, so that an address or wait from the step before cannot carry over
        // into one that leaves it out.
        ScheduleStep step;
        if (!ReadStep(reader, steps[i], JsonFieldReader::Index(kStepsKey, i), site, &step)) {
            return false;
        }
        entry->steps.push_back(step);
    }
    return true;
}

}  // namespace

// All or nothing: entries already read are dropped when a later one fails. `error` must not be
// null; it is written only on failure.
std::optional<std::vector<ScheduleEntry>> ReadSchedules(const QByteArray& text, const Site& site,
                                                        QString* error) {
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &parse);
    if (parse.error != QJsonParseError::NoError) {
        *error = Text(kNotJson).arg(parse.errorString()).arg(parse.offset);
        return std::nullopt;
    }
    JsonFieldReader reader;
    QJsonObject root;
    QJsonArray list;
    if (!document.isObject()) {
        *error = Text(kNotObject);
        return std::nullopt;
    }
    if (!reader.object(document.object(), {}, &root, {kSchedulesKey}) ||
        !reader.array(root[kSchedulesKey], kSchedulesKey, &list)) {
        *error = reader.error;
        return std::nullopt;
    }
    // Tested before any entry is read, which also bounds the duplicate search below, where each
    // name is compared with those before it.
    if (list.size() > kMaxScheduleEntries) {
        *error = Text(kTooMany).arg(kMaxScheduleEntries);
        return std::nullopt;
    }
    std::vector<ScheduleEntry> entries;
    for (qsizetype i = 0; i < list.size(); ++i) {
        ScheduleEntry entry;
        JsonFieldReader fields;
        // Taken without checks, ahead of the strict read, so the message can show a name even when
        // the entry fails before its name is reached. It is empty if the item is no object or its
        // name is no text.
        const QString name = list[i].toObject().value(kNameKey).toString();
        // Place counts from 1. Name and reason go into a single arg() call, so a %1 inside the
        // name is not taken for a placeholder.
        if (!ReadEntry(fields, list[i], site, &entry)) {
            *error = Text(kEntry).arg(i + 1).arg(name, fields.error);
            return std::nullopt;
        }
        for (std::size_t j = 0; j < entries.size(); ++j) {
            if (entries[j].name == entry.name) {
                *error =
                    Text(kEntry).arg(i + 1).arg(name, Text(kNameTwice).arg(entry.name).arg(j + 1));
                return std::nullopt;
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Writes what ReadEntry accepts, and writes defaults out too, so the saved entry does not depend
// on them. `at` is cut to hours and minutes, and `next` is left to the caller.
QJsonObject ScheduleEntryToJson(const ScheduleEntry& entry) {
    QJsonObject object{{kNameKey, entry.name},
                       {kEnabledKey, entry.enabled},
                       {kAtKey, entry.at.toString(QStringLiteral("HH:mm"))},
                       {kStopKey, entry.stopOnFailure},
                       {kCatchUpKey, entry.catchUpMinutes}};
    // Written only when set, so that "every day" comes back as no value and not as a list of
    // seven.
    if (entry.days) {
        QJsonArray days;
        for (std::size_t i = 0; i < kDayNames.size(); ++i) {
            if ((*entry.days >> i) & 1) {
                days.append(QString::fromLatin1(kDayNames[i]));
            }
        }
        object[kDaysKey] = days;
    }
    QJsonArray skip;
    for (const QDate& date : entry.skip) {
        skip.append(date.toString(Qt::ISODate));
    }
    object[kSkipKey] = skip;
    QJsonArray steps;
    for (const ScheduleStep& step : entry.steps) {
        QJsonObject s{{kLineKey, step.line},
                      {kActionKey, MonitorActionName(step.action)},
                      {kWaitKey, step.waitSeconds}};
        // Address and channel are written for just those actions where ReadStep requires them;
        // written for the others, they would make the whole file unreadable.
        if (!IsLineAction(step.action)) {
            s[kAddressKey] = Hex(step.address);
        }
        if (step.action == MonitorAction::OutputOn || step.action == MonitorAction::OutputOff) {
            s[kChannelKey] = step.channel;
        }
        steps.append(s);
    }
    object[kStepsKey] = steps;
    return object;
}

QByteArray SchedulesToJson(const std::vector<ScheduleEntry>& entries) {
    QJsonArray list;
    for (const ScheduleEntry& entry : entries) {
        list.append(ScheduleEntryToJson(entry));
    }
    return QJsonDocument(QJsonObject{{kSchedulesKey, list}}).toJson(QJsonDocument::Indented);
}

// Only the file name of the site counts, not its folder, so site files of the same name share one
// schedule file in a given `stateDir`.
QString SchedulesPath(const QString& stateDir, const QString& sitePath) {
    return QDir(stateDir).filePath(BaseName(sitePath) + Text(kFileSuffix));
}

QString SchedulesBackupPath(const QString& stateDir, const QString& sitePath) {
    return QDir(stateDir).filePath(BaseName(sitePath) + Text(kBackupSuffix));
}

// On any error `entries` stays empty, so callers must look at `error` to tell a site without
// schedules from a file that could not be read.
SchedulesRead ReadSchedulesFile(const QString& stateDir, const QString& sitePath,
                                const Site& site) {
    SchedulesRead read;
    const QString path = SchedulesPath(stateDir, sitePath);
    QFile file(path);
    if (!file.exists()) {
        return read;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = Text(kCannotRead).arg(path, ReadErrorText(path, file));
        return read;
    }
    if (file.size() > kMaxFileSize) {
        read.error = Text(kTooLarge).arg(path).arg(file.size()).arg(kMaxFileSize);
        return read;
    }
    QString error;
    auto entries = ReadSchedules(file.readAll(), site, &error);
    if (!entries) {
        read.error = Text(kInFile).arg(path, error);
        return read;
    }
    read.entries = std::move(*entries);
    return read;
}

// The old file is copied to the backup before the new one is written. If the backup fails, the
// schedules in place are not touched; if the second write fails, they are still there and the
// backup holds the same bytes.
QString WriteSchedulesFile(const QString& stateDir, const QString& sitePath,
                           const std::vector<ScheduleEntry>& entries) {
    const QString path = SchedulesPath(stateDir, sitePath);
    // Returns an empty string on success. When a step before the commit fails, the QSaveFile goes
    // out of scope uncommitted and `target` keeps its old content.
    const auto write = [](const QString& target, const QByteArray& text) -> QString {
        // QSaveFile: a temporary file beside it, synced to the disk, renamed over it on commit.
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            return Text(kCannotWrite).arg(target, FileErrorText(target, file));
        }
        return {};
    };
    if (QFile::exists(path)) {
        // Read and closed before anything is renamed over it: Windows renames over no open file.
        QByteArray before;
        {
            QFile previous(path);
            if (!previous.open(QIODevice::ReadOnly)) {
                return Text(kCannotRead).arg(path, ReadErrorText(path, previous));
            }
            before = previous.readAll();
        }
        // The bytes are copied as they are, without being parsed, so even a file ReadSchedules
        // would refuse is kept.
        if (const QString error = write(SchedulesBackupPath(stateDir, sitePath), before);
            !error.isEmpty()) {
            return error;
        }
    }
    return write(path, SchedulesToJson(entries));
}

// A zone name the system does not know is treated like an empty one: this machine's zone is used,
// with no error.
QTimeZone SiteTimeZone(const Site& site) {
    if (!site.texts.timeZone.isEmpty()) {
        const QTimeZone zone(site.texts.timeZone.toLatin1());
        if (zone.isValid()) {
            return zone;
        }
    }
    return QTimeZone::systemTimeZone();
}

qint64 LocalToUtcMs(QDate date, QTime time, const QTimeZone& zone) {
    // The wall clock's reading as if it were UTC; an instant shows it when the zone's offset then
    // is the difference. Around a change two offsets may fit (the hour that comes twice: the
    // earlier instant), or none (the hour skipped: the first minute after it that does).
    const qint64 naive = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    const auto offsetAt = [&zone](qint64 ms) {
        return zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    };
    // In Berlin on 2027-03-28, 02:30 is skipped: nothing fits until minute 30, when 03:00 less two
    // hours gives 01:00 UTC. The bound is a full day, inclusive, because a zone that moves across
    // the date line can drop one.
    for (qint64 minute = 0; minute <= 24 * 60; ++minute) {
        const qint64 wall = naive + minute * 60'000;
        std::optional<qint64> best;
        // Zone offsets lie between -12 and +14 hours, so the outer probes stand on either side of
        // the instant sought and supply the offsets before and after a change near it.
        for (const qint64 probe : {wall - 14 * 3'600'000LL, wall, wall + 14 * 3'600'000LL}) {
            const qint64 utc = wall - offsetAt(probe) * 1000LL;
            // An offset counts only if it is in force at the instant it leads to. In Berlin on
            // 2027-10-31, 02:30 fits with +2 hours (00:30 UTC) and with +1 (01:30 UTC); the
            // smaller, 00:30, is kept.
            if (offsetAt(utc) * 1000LL == wall - utc && (!best || utc < *best)) {
                best = utc;
            }
        }
        if (best) {
            return *best;
        }
    }
    return naive;
}

std::optional<qint64> RunOn(const ScheduleEntry& entry, QDate date, const QTimeZone& zone) {
    if (!entry.enabled || !entry.at.isValid()) {
        return std::nullopt;
    }
    // dayOfWeek() is 1 for Monday, hence the less one. With days = 5, Wednesday gives 5 >> 2 = 1
    // and runs; Tuesday gives 5 >> 1 = 2, whose low bit is 0.
    if (entry.days && ((*entry.days >> (date.dayOfWeek() - 1)) & 1) == 0) {
        return std::nullopt;
    }
    // Compared with the date the run is planned for, even if a skipped hour moves the run past
    // midnight.
    if (std::find(entry.skip.begin(), entry.skip.end(), date) != entry.skip.end()) {
        return std::nullopt;
    }
    return LocalToUtcMs(date, entry.at, zone);
}

// Strictly later than `afterMs`, so passing the instant of one run gives the one after it. A
// disabled entry goes through the 400 dates and gives nothing.
std::optional<qint64> NextRun(const ScheduleEntry& entry, const QTimeZone& zone, qint64 afterMs) {
    // Starts a day early, because a time skipped by the clocks can move yesterday's run into
    // today. The last date tried is thus 398 days after today.
    const QDate first = QDateTime::fromMSecsSinceEpoch(afterMs, zone).date().addDays(-1);
    for (int day = 0; day < 400; ++day) {
        if (const auto run = RunOn(entry, first.addDays(day), zone); run && *run > afterMs) {
            return run;
        }
    }
    return std::nullopt;
}

// The start is left out and the end included, so windows that follow on from each other, each
// starting where the last ended, report a run once.
std::vector<qint64> RunsBetween(const ScheduleEntry& entry, const QTimeZone& zone, qint64 fromMs,
                                qint64 toMs) {
    std::vector<qint64> runs;
    const QDate first = QDateTime::fromMSecsSinceEpoch(fromMs, zone).date().addDays(-1);
    // One date more at each end, since a clock change near midnight can put a run on another date
    // than planned; the test on the instant below removes what lies outside.
    const QDate last = QDateTime::fromMSecsSinceEpoch(toMs, zone).date().addDays(1);
    for (QDate date = first; date <= last; date = date.addDays(1)) {
        if (const auto run = RunOn(entry, date, zone); run && *run > fromMs && *run <= toMs) {
            runs.push_back(*run);
        }
    }
    return runs;
}

QString ZoneTimeText(qint64 ms, const QTimeZone& zone) {
    return QDateTime::fromMSecsSinceEpoch(ms, zone).toString(Qt::ISODate);
}

}  // namespace cmdlookup
