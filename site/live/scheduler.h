// The schedules run on the site monitor: each entry's steps in order at its time, each step
// switched as every switch is (the monitor reads the state back), each result a record of the
// operations record (source "schedule", who: the entry's name); what did not happen is recorded
// as not having happened.
//
// The clock is ScheduleClock's: this machine's, unless a test sets another; check() looks at it.
// What has been looked at is kept (SITE-日程状态.json in the state folder: up to when, and the
// hold), so that:
//   - a clock set back (by hand or NTP) runs nothing twice: a run already looked at is not run
//     again when the clock shows its time once more;
//   - serve down at a run's time: at the next start a run missed by at most its catchUpMinutes runs
//     late (recorded as late); an older one is recorded as missed and not run;
//   - a hold (maintenance) until a time: the runs in it are recorded as held, not run.
// Between runs the monitor's timers sleep until the next run (at most kMaxSleepMs, to see a clock
// that was changed).
#pragma once

#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "site/live/operations_log.h"
#include "site/live/site_schedule.h"

namespace cmdlookup {

// The clock schedules are run by.
class ScheduleClock {
public:
    static qint64 nowMs();
    // A test's clock; an empty function: this machine's again.
    static void set(std::function<qint64()> clock);
};

class Scheduler final : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxSleepMs = 30'000;
    // How far back a start looks for runs missed (a serve down longer reports only these).
    static constexpr qint64 kMaxLookBackMs = 7LL * 24 * 3'600'000;

    Scheduler(SiteMonitor& monitor, std::vector<ScheduleEntry> entries, QString stateDir,
              QString sitePath, QObject* parent = nullptr);
    ~Scheduler() override;

    // Every record the scheduler makes (the operations record), and a state file it could not
    // write (the message).
    void setRecorder(std::function<void(const OperationRecord&)> record);
    // Reads what was looked at before (the state file); its fault, else empty. Then check()
    // starts the scheduler: it looks at the clock and sleeps until the next run.
    QString load();
    // What is due at the clock's time now: runs started, missed or held, recorded.
    void check();

    const std::vector<ScheduleEntry>& entries() const { return entries_; }
    const QTimeZone& zone() const { return zone_; }
    const Site& monitorSite() const;
    // The entries replaced (the file already written): from now on.
    // Who changes them, as the record names them: the source, the name, the client's address.
    struct Asker {
        QString source;
        QString who;
        QString address;
    };
    void setEntries(std::vector<ScheduleEntry> entries, const Asker& asker);
    std::optional<qint64> holdUntil() const;
    void hold(qint64 untilMs, const Asker& asker);
    void endHold(const Asker& asker);
    // Runs under way (a step waiting for the machine or its wait).
    int running() const { return static_cast<int>(runs_.size()); }

signals:
    void changed();  // the entries or the hold
    void stateFailed(const QString& message);

private:
    struct Run;
    void begin(const ScheduleEntry& entry, qint64 runMs, qint64 nowMs);
    void step(const std::shared_ptr<Run>& run);
    void finish(const std::shared_ptr<Run>& run);
    void record(OperationRecord record);
    void recordChange(const Asker& asker, const char* action, const QString& result,
                      const QString& note = {});
    void saveState();
    void sleep();

    SiteMonitor& monitor_;
    std::vector<ScheduleEntry> entries_;
    QString stateDir_;
    QString sitePath_;
    QTimeZone zone_;
    std::function<void(const OperationRecord&)> record_;
    qint64 checkedUpTo_ = 0;
    std::optional<qint64> holdUntil_;
    std::vector<std::shared_ptr<Run>> runs_;
    QTimer timer_;
};

// SITE-日程状态.json in `stateDir`.
QString ScheduleStatePath(const QString& stateDir, const QString& sitePath);

}  // namespace cmdlookup
