// The visit log: one record a run done on a site (a scan, an addressing, an apply, a check, a
// restore, switching), kept in a file beside the site file (SITE-记录.jsonl for SITE.json).
//
// The file is JSON Lines (UTF-8): one object a line, each a whole record, appended with a single
// write and flushed at once; it is never rewritten nor shortened. A record a person reads as:
//
//   {"time": "2026-12-16T02:00:00.000Z", "technician": "张工", "kind": "check",
//    "lines": ["1号线"], "machines": [{"line": "1号线", "address": "03", "name": "3楼配电间",
//    "outcome": "一致"}, …], "backup": "", "report": "现场-报告.pdf", "note": ""}
//
// A record cut short (power lost mid-write: the start of a record, ended early) is skipped with a
// note naming its line, never the file; the next append begins on a line of its own, so the cut
// record stays where it was, and is skipped there too. Every whole line is read strictly: one that
// is no JSON, or JSON but no record, is skipped with a note naming its line and what is wrong with
// it, and the records around it are read as ever: one bad line hides nothing.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "site/file/site_file.h"
#include "site/run/site_run.h"

namespace cmdlookup {

// What a run was.
enum class VisitKind { Scan, Address, Apply, Check, Restore, Switch };
// "scan", "address", "apply", "check", "restore", "switch", and back.
QString VisitKindName(VisitKind kind);
std::optional<VisitKind> VisitKindFromName(const QString& name);
// As a person reads it in the table: 扫描, 设定地址, 写入, 检查, 恢复, 开关.
QString VisitKindText(VisitKind kind);

// One machine's outcome in a run, in the words the run printed ("一致", "已写入，读回一致",
// "已开启，机器确认", …).
struct VisitMachine {
    QString line;
    std::uint8_t address = 0;
    QString name;
    QString outcome;
    bool operator==(const VisitMachine&) const = default;
};

struct VisitRecord {
    qint64 timeMs = 0;  // when the run ended (ms since the epoch, UTC)
    QString technician;
    VisitKind kind = VisitKind::Check;
    QStringList lines;
    std::vector<VisitMachine> machines;
    QString backup;  // the backup written, if any
    QString report;  // the report written, if any
    QString note;    // anything else worth keeping (a run cancelled, a port that failed)
    bool operator==(const VisitRecord&) const = default;
};

// A record of a site run's results, for the command line and the window alike: the site's
// technician, `lines` (every line of the site when empty), each machine's outcome as the report
// shows it (SiteOutcomeText), the time now. The caller adds the backup, the report and a note.
VisitRecord SiteRunRecord(const Site& site, VisitKind kind, const std::vector<SiteResult>& results,
                          const QStringList& lines = {});

// A record's machines in short, the count first, as the command line's table and the 记录 page
// show it: "3 台：2 台已写入，读回一致；1 台没有回复", "2 台：一致" when they all ended alike, and
// one machine by its place: "1 台：1号线 地址 03 已开启，机器确认".
QString VisitOutcomesText(const VisitRecord& record);
// A scanned machine's outcome, as the scan's own line says it: "已读出设置", or "无法读出设置："
// and why (`error`).
QString ScanOutcomeText(const QString& error);

// The site file whose visit log a run of `site`, read from `path`, belongs to: `path` itself, or
// for a backup the site file it was made of (applying it is a restore of that site).
QString VisitSitePath(const QString& path, const Site& site);

// Where the log of the site file at `sitePath` is: beside it, its name the site file's with
// "-记录.jsonl" for its suffix.
QString VisitLogPath(const QString& sitePath);

// The record as one line of the file (no line end), and back; nothing, with `error`, for a text
// that is no record.
QByteArray VisitRecordToJson(const VisitRecord& record);
std::optional<VisitRecord> VisitRecordFromJson(const QByteArray& line, QString* error);

// Appends `record` to the log of the site file at `sitePath` (made when there is none); an empty
// text when written, else the message naming the file.
QString AppendVisit(const QString& sitePath, const VisitRecord& record);

struct VisitLogRead {
    std::vector<VisitRecord> records;  // in the file's order
    QStringList notes;                 // each line skipped (cut short, or no record), named
    QString error;  // the file could not be read at all (a missing log reads as empty)
};
// The log of the site file at `sitePath`; with `sinceMs`, only records from then on.
VisitLogRead ReadVisitLog(const QString& sitePath, std::optional<qint64> sinceMs = std::nullopt);

}  // namespace cmdlookup
