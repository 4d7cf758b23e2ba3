// The operations record: every action a served site carried out (from the page, a program
// through the API, a schedule; MQTT once it comes), who asked it and from where, and what became
// of it; also what a schedule did not do (a run missed or held) and what changed the schedules.
// Kept in the state folder, a file a month (UTC): SITE-操作记录-2027-01.jsonl for SITE.json.
//
// The file is JSON Lines (UTF-8), as the visit log (site/live/visit_log.h): one record a line,
// appended with one write and flushed at once, never rewritten; "time" comes first, so that a
// reader after a time skips older lines without reading them:
//
//   {"time":"2027-01-05T06:30:00.000Z","action":"sequence-on","address":"192.168.1.20",
//    "channel":null,"confirmed":true,"line":"1号线","machine":"03","note":"",
//    "result":"已顺序开启，机器确认","source":"page","who":"王工"}
//
// A line cut short (power lost mid-write) is skipped with a note naming its file and line; a
// whole line that is JSON but no record is a fault of the file, refused naming its line.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "site/live/site_monitor.h"

namespace cmdlookup {

// Where an action came from: "page", "api", "schedule", "mqtt".
inline constexpr char kSourcePage[] = "page";
inline constexpr char kSourceApi[] = "api";
inline constexpr char kSourceSchedule[] = "schedule";
inline constexpr char kSourceMqtt[] = "mqtt";

// What a record that is no monitor action is: a schedule's run not done (missed: serve was down
// too long; held: during a hold), a hold set or ended, the schedules replaced.
inline constexpr char kRecordMissed[] = "missed";
inline constexpr char kRecordHeld[] = "held";
inline constexpr char kRecordHold[] = "hold";
inline constexpr char kRecordHoldEnd[] = "hold-end";
inline constexpr char kRecordSchedules[] = "schedules";

struct OperationRecord {
    qint64 timeMs = 0;  // ms since the epoch, UTC
    QString source;
    QString who;      // the token's name, 本机, or the schedule entry's name
    QString address;  // the client's address; empty for a schedule
    QString action;   // a monitor action's short name (MonitorActionName), or one of the above
    QString line;
    std::optional<std::uint8_t> machine;  // none for a line's action
    int channel = 0;                      // 1..8 for an output's action, else 0
    QString result;                       // in the user's words
    bool confirmed = false;
    QString note;  // anything else: a run late, the entry it belongs to
    bool operator==(const OperationRecord&) const = default;
};

// The record of an action's result.
OperationRecord OperationOf(const ActionResult& result, const QString& source, const QString& who,
                            const QString& address);

QByteArray OperationToJson(const OperationRecord& record);
std::optional<OperationRecord> OperationFromJson(const QByteArray& line, QString* error);

// The file of the month of `timeMs` in `stateDir`, for the site file at `sitePath`.
QString OperationsPath(const QString& stateDir, const QString& sitePath, qint64 timeMs);

// Appends `record` to its month's file (made when there is none): empty when written, else the
// message naming the file.
QString AppendOperation(const QString& stateDir, const QString& sitePath,
                        const OperationRecord& record);

struct OperationsRead {
    std::vector<OperationRecord> records;  // oldest first
    QStringList notes;                     // cut lines skipped, said so
    QString error;                         // empty when read (no file reads as empty)
};
// Every month's file in `stateDir` of the site file at `sitePath`; with `sinceMs`, the records
// from then on (the months before it not opened).
OperationsRead ReadOperations(const QString& stateDir, const QString& sitePath,
                              std::optional<qint64> sinceMs = std::nullopt);

// A time from which to list records: a date (2027-01-05, from its start) or an ISO 8601 time,
// either without an offset read in this machine's time zone; nothing when it is neither.
std::optional<qint64> ReadSinceText(const QString& text);

// The state folder of a served site: `stateDir` when given, else the site file's folder.
QString StateDirOf(const QString& sitePath, const QString& stateDir);

}  // namespace cmdlookup
