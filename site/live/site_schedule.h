// A served site's schedules: entries that switch lines and machines at a time of day, step by
// step, kept in the state folder as SITE-日程.json (the previous version as SITE-日程.bak.json):
//
//   {"schedules": [{"name": "会议厅早上", "enabled": true, "days": ["mon", "tue", "wed", "thu",
//     "fri"], "at": "07:30", "skip": ["2027-01-01"], "catchUpMinutes": 15,
//     "stopOnFailure": false, "steps": [
//       {"line": "1号线", "action": "line-on", "waitSeconds": 30},
//       {"line": "2号线", "address": "03", "action": "sequence-on"},
//       {"line": "2号线", "address": "04", "action": "on", "channel": 2}]}]}
//
// `days` absent: every day; `at` is the site's time (site.timeZone, else this machine's);
// `skip` the dates it does not run on. Read strictly against the site: every line and machine a
// step names is the site's; a message names the entry (its place and name) and the field.
//
// Time as people mean it: on the day the clocks go forward, a time that does not exist runs at
// the first minute after it; on the day they go back, a time that comes twice runs at the first.
// Qt Core only.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QString>
#include <QTime>
#include <QTimeZone>
#include <cstdint>
#include <optional>
#include <vector>

#include "site/file/site_file.h"
#include "site/live/site_monitor.h"

namespace cmdlookup {

struct ScheduleStep {
    QString line;
    std::uint8_t address = 0;  // 0 for a line's action
    MonitorAction action = MonitorAction::OutputOn;
    int channel = 0;      // 1..8 for on and off
    int waitSeconds = 0;  // after it, before the next step
    bool operator==(const ScheduleStep&) const = default;
};

struct ScheduleEntry {
    QString name;  // unique, not empty
    bool enabled = true;
    std::optional<int> days;  // bit 0 Monday … bit 6 Sunday; none: every day
    QTime at;
    std::vector<QDate> skip;
    std::vector<ScheduleStep> steps;
    bool stopOnFailure = false;  // a step not confirmed ends the run
    int catchUpMinutes = 15;     // a run missed by at most this runs late
    bool operator==(const ScheduleEntry&) const = default;
};

inline constexpr int kMaxScheduleEntries = 1000;
inline constexpr int kMaxScheduleSteps = 100;
inline constexpr int kMaxWaitSeconds = 3600;
inline constexpr int kMaxCatchUpMinutes = 24 * 60;

// The entries of `text` ({"schedules": […]}), each read strictly against `site`; entries may
// carry "next" (as GET /api/schedules gives them), which is not read. Nothing, with `error`
// naming the entry and the field, when any cannot be read.
std::optional<std::vector<ScheduleEntry>> ReadSchedules(const QByteArray& text, const Site& site,
                                                        QString* error);
QJsonObject ScheduleEntryToJson(const ScheduleEntry& entry);
// The file's text: {"schedules": […]}, indented for a person to read.
QByteArray SchedulesToJson(const std::vector<ScheduleEntry>& entries);

// SITE-日程.json and SITE-日程.bak.json in `stateDir`, for the site file at `sitePath`.
QString SchedulesPath(const QString& stateDir, const QString& sitePath);
QString SchedulesBackupPath(const QString& stateDir, const QString& sitePath);

struct SchedulesRead {
    std::vector<ScheduleEntry> entries;
    QString error;  // the file and why; empty when read (no file reads as no entries)
};
SchedulesRead ReadSchedulesFile(const QString& stateDir, const QString& sitePath, const Site& site);
// Writes `entries` as the file: a temporary file beside it, synced, renamed over it; the
// previous file kept as the backup first. The message naming the file, else empty.
QString WriteSchedulesFile(const QString& stateDir, const QString& sitePath,
                           const std::vector<ScheduleEntry>& entries);

// The site's time zone: site.timeZone, else this machine's.
QTimeZone SiteTimeZone(const Site& site);
// The first instant at which the clock in `zone` shows `date` `time`; in the hour skipped when
// the clocks go forward, the first minute after it.
qint64 LocalToUtcMs(QDate date, QTime time, const QTimeZone& zone);
// When `entry` runs on `date` (in `zone`): nothing when it does not run that day.
std::optional<qint64> RunOn(const ScheduleEntry& entry, QDate date, const QTimeZone& zone);
// Its first run after `afterMs` (within 400 days), if any.
std::optional<qint64> NextRun(const ScheduleEntry& entry, const QTimeZone& zone, qint64 afterMs);
// Its runs in (fromMs, toMs], oldest first.
std::vector<qint64> RunsBetween(const ScheduleEntry& entry, const QTimeZone& zone, qint64 fromMs,
                                qint64 toMs);
// A time as the site's people read it: ISO 8601 in `zone`, with its offset
// (2027-03-28T03:00:00+02:00).
QString ZoneTimeText(qint64 ms, const QTimeZone& zone);

}  // namespace cmdlookup
