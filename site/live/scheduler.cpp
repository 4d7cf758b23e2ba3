/*
 * Runs schedule entries against the site monitor, working from one mark in time, checkedUpTo_.
 * check() takes the run times between the mark and now, records each as held or missed or begins
 * it, moves the mark to now and sets the timer again. A begun run goes from step to step through
 * the monitor's callback and a timer for the wait. load() has to succeed before the first check(),
 * since it sets the mark; with the mark still at 0, check() would go through the full look-back.
 * setEntries, hold and endHold all end in recordChange, which records, saves, signals and sets the
 * timer anew.
 */
#include "site/live/scheduler.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>

#include "settings/file_errors.h"
#include "settings/text_helpers.h"

namespace cmdlookup {

namespace {

constexpr char kStateSuffix[] = "-日程状态.json";
constexpr char kCheckedKey[] = "checkedUpTo";
constexpr char kHoldKey[] = "holdUntil";

constexpr char kStep[] = "第 %1/%2 步";
constexpr char kLate[] = "迟 %1 分钟执行（计划 %2）";
constexpr char kNotRun[] = "未执行：前一步未确认，日程就此停止";
constexpr char kMissed[] = "错过，未执行：计划 %1，服务当时没有运行（超过 %2 分钟）";
constexpr char kHeld[] = "暂停中，未执行：计划 %1";
constexpr char kHoldSet[] = "日程暂停到 %1";
constexpr char kHoldEnded[] = "日程恢复";
constexpr char kReplaced[] = "日程已修改：%1 项";
constexpr char kCannotReadState[] = "无法读取日程状态 %1：%2";
constexpr char kBadState[] =
    "日程状态 %1 无法识别（应为 {\"checkedUpTo\": 时间, \"holdUntil\": 时间或 null}）";
constexpr char kCannotWriteState[] = "无法写入日程状态 %1：%2";
// For times people read, shown in the site's zone; the state file holds UTC with milliseconds
// instead, through UtcText.
constexpr char kTimeFormat[] = "yyyy-MM-dd HH:mm";

// One clock for the whole process, so setting it affects every Scheduler. It starts as an empty
// function, which nowMs() takes to mean the machine's clock.
std::function<qint64()>& TestClock() {
    static std::function<qint64()> clock;
    return clock;
}

QString UtcText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Null, a non-string and a malformed time all give nothing; load() tells a null hold from a bad
// one by looking at the value itself.
std::optional<qint64> ReadUtc(const QJsonValue& value) {
    const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!value.isString() || !time.isValid() || !value.toString().endsWith(u'Z')) {
        return std::nullopt;
    }
    return time.toMSecsSinceEpoch();
}

}  // namespace

qint64 ScheduleClock::nowMs() {
    return TestClock() ? TestClock()() : QDateTime::currentMSecsSinceEpoch();
}

void ScheduleClock::set(std::function<qint64()> clock) {
    TestClock() = std::move(clock);
}

QString ScheduleStatePath(const QString& stateDir, const QString& sitePath) {
    const QFileInfo info(sitePath);
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return QDir(stateDir).filePath(base + Text(kStateSuffix));
}

// Holds a copy of the entry, so a run under way keeps its steps when setEntries replaces the list.
// `next` is the index of the step to start next. The run is shared between runs_ and the callbacks
// waiting on it.
struct Scheduler::Run {
    ScheduleEntry entry;
    qint64 runMs = 0;
    QString late;  // the note of a late run
    std::size_t next = 0;
};

// The monitor is kept by reference and has to outlive the scheduler. Nothing is started here: the
// timer is single-shot and first set by sleep(). It is precise because Qt's coarse timers may be
// off by 5%, which is 1.5 s on a 30 s sleep.
Scheduler::Scheduler(SiteMonitor& monitor, std::vector<ScheduleEntry> entries, QString stateDir,
                     QString sitePath, QObject* parent)
    : QObject(parent),
      monitor_(monitor),
      entries_(std::move(entries)),
      stateDir_(std::move(stateDir)),
      sitePath_(std::move(sitePath)),
      zone_(SiteTimeZone(monitor.site())) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Scheduler::check);
}

Scheduler::~Scheduler() = default;

const Site& Scheduler::monitorSite() const {
    return monitor_.site();
}

void Scheduler::setRecorder(std::function<void(const OperationRecord&)> record) {
    record_ = std::move(record);
}

// The members are assigned only after every check has passed, so a fault leaves the mark and the
// hold as they were.
QString Scheduler::load() {
    const QString path = ScheduleStatePath(stateDir_, sitePath_);
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            return Text(kCannotReadState).arg(path, ReadErrorText(path, file));
        }
        // saveState writes one short line, far below this limit; a document longer than 4096 bytes
        // is cut and then no longer parses.
        const QJsonDocument document = QJsonDocument::fromJson(file.read(4096));
        const QJsonObject object = document.object();
        const std::optional<qint64> checked = ReadUtc(object.value(kCheckedKey));
        const QJsonValue hold = object.value(kHoldKey);
        const std::optional<qint64> until = ReadUtc(hold);
        // Exactly the two keys are accepted. The hold may be null but not absent, and a hold that
        // is neither null nor a UTC time is refused instead of being read as no hold.
        if (!document.isObject() || object.size() != 2 || !checked || !object.contains(kHoldKey) ||
            (!hold.isNull() && !until)) {
            return Text(kBadState).arg(path);
        }
        checkedUpTo_ = *checked;
        holdUntil_ = until;
    } else {
        // Nothing looked at before: nothing was missed.
        checkedUpTo_ = ScheduleClock::nowMs();
        // Saved at once, so that a restart before the first run still knows from when to look for
        // missed ones.
        saveState();
    }
    return {};
}

void Scheduler::check() {
    const qint64 now = ScheduleClock::nowMs();
    // With the mark at 10:00 and the clock set back to 09:30, nothing is begun until the clock has
    // passed 10:00 again.
    if (now <= checkedUpTo_) {
        // Not yet, or the clock was set back: what it shows again was looked at already.
        sleep();
        return;
    }
    bool looked = false;
    if (holdUntil_ && now >= *holdUntil_) {
        holdUntil_.reset();
        // Has the state saved below, so that the ended hold leaves the file too.
        looked = true;
        emit changed();
    }
    const qint64 from = std::max(checkedUpTo_, now - kMaxLookBackMs);
    // Copied: a run started below may record, and a recorder may replace the entries.
    const std::vector<ScheduleEntry> entries = entries_;
    for (const ScheduleEntry& entry : entries) {
        const std::vector<qint64> runs = RunsBetween(entry, zone_, from, now);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            looked = true;
            const qint64 run = runs[i];
            const QString planned = QDateTime::fromMSecsSinceEpoch(run, zone_)
                                        .toString(QString::fromLatin1(kTimeFormat));
            OperationRecord note;
            // The record carries the time it was noticed, which also picks its month's file; the
            // planned time stands in the result and the note.
            note.timeMs = now;
            note.source = kSourceSchedule;
            note.who = entry.name;
            note.note = ZoneTimeText(run, zone_);
            // The end is exclusive: a run planned for the very moment the hold ends is not held.
            if (holdUntil_ && run < *holdUntil_) {
                note.action = kRecordHeld;
                note.result = Text(kHeld).arg(planned);
                record(note);
            } else if (i + 1 == runs.size() && now - run <= entry.catchUpMinutes * 60'000LL) {
                // Only an entry's last run in the span is begun, and only within its
                // catchUpMinutes, the limit included. With 60 minutes, runs at 08:30 and 09:00 and
                // a start at 09:10, the 09:00 run begins 10 minutes late; the 08:30 one is
                // recorded as missed although it is just 40 minutes old.
                begin(entry, run, now);
            } else {
                note.action = kRecordMissed;
                note.result = Text(kMissed).arg(planned).arg(entry.catchUpMinutes);
                record(note);
            }
        }
    }
    // The mark moves at every check but is saved only when there was something to act on. An older
    // mark in the file does no harm after a restart, since the stretch it covers again held no
    // runs.
    checkedUpTo_ = now;
    if (looked) {
        saveState();
    }
    sleep();
}

void Scheduler::sleep() {
    const qint64 now = ScheduleClock::nowMs();
    qint64 wake = now + kMaxSleepMs;
    // When the clock is behind the mark, the search starts from the mark, so runs already looked
    // at cause no wake.
    const qint64 after = std::max(now, checkedUpTo_);
    for (const ScheduleEntry& entry : entries_) {
        if (const auto next = NextRun(entry, zone_, after)) {
            wake = std::min(wake, *next);
        }
    }
    // The hold's end is a wake time too, so that check() clears it and emits changed() when it
    // comes.
    if (holdUntil_) {
        wake = std::min(wake, std::max(*holdUntil_, now));
    }
    // Starting a running QTimer replaces its pending timeout, so sleep() may be called again at
    // any point. A run five hours away still gives 30,000 ms: check() finds nothing due and sleeps
    // again. The clamp also keeps the value within an int.
    timer_.start(static_cast<int>(std::clamp<qint64>(wake - now, 0, kMaxSleepMs)));
}

void Scheduler::begin(const ScheduleEntry& entry, qint64 runMs, qint64 nowMs) {
    auto run = std::make_shared<Run>();
    run->entry = entry;
    run->runMs = runMs;
    // Under a minute counts as on time. Whole minutes are reported: 125,000 ms is noted as 2
    // minutes late.
    if (nowMs - runMs >= 60'000) {
        run->late = Text(kLate)
                        .arg((nowMs - runMs) / 60'000)
                        .arg(QDateTime::fromMSecsSinceEpoch(runMs, zone_)
                                 .toString(QString::fromLatin1(kTimeFormat)));
    }
    // Listed before the first step, because step() can reach finish() straight away, as for an
    // entry without steps, and finish() has to find the run there.
    runs_.push_back(run);
    step(run);
}

void Scheduler::step(const std::shared_ptr<Run>& run) {
    if (run->next >= run->entry.steps.size()) {
        finish(run);
        return;
    }
    // `next` moves on before the monitor is asked; the callback keeps `index` for the step it
    // reports on.
    const std::size_t index = run->next++;
    const ScheduleStep& s = run->entry.steps[index];
    // The monitor may answer after the scheduler is gone; the pointer is null by then and the
    // callback does nothing.
    QPointer<Scheduler> alive(this);
    monitor_.act(
        s.line, s.address, s.action, s.channel, [alive, run, index](const ActionResult& result) {
            if (!alive) {
                return;
            }
            Scheduler& self = *alive;
            const std::size_t count = run->entry.steps.size();
            OperationRecord record = OperationOf(result, kSourceSchedule, run->entry.name, {});
            // Counted from 1 for the reader: index 1 of 5 steps gives "第 2/5 步". A late run's note
            // is repeated on each step that was carried out.
            QStringList notes{Text(kStep).arg(index + 1).arg(count)};
            if (!run->late.isEmpty()) {
                notes << run->late;
            }
            record.note = notes.join(QStringLiteral("；"));
            self.record(record);
            // Without stopOnFailure an unconfirmed step is recorded and the run goes on. With it,
            // the steps left get a record each: if step 2 of 4 fails, 3/4 and 4/4 are recorded as
            // not run, and the run ends.
            if (!result.confirmed && run->entry.stopOnFailure) {
                for (std::size_t rest = index + 1; rest < count; ++rest) {
                    const ScheduleStep& skipped = run->entry.steps[rest];
                    OperationRecord none;
                    none.timeMs = ScheduleClock::nowMs();
                    none.source = kSourceSchedule;
                    none.who = run->entry.name;
                    none.action = MonitorActionName(skipped.action);
                    none.line = skipped.line;
                    if (!IsLineAction(skipped.action)) {
                        none.machine = skipped.address;
                    }
                    none.channel = skipped.channel;
                    none.result = Text(kNotRun);
                    none.note = Text(kStep).arg(rest + 1).arg(count);
                    self.record(none);
                }
                self.finish(run);
                return;
            }
            // The wait after the step; the next step from the event loop, never inside this call.
            QTimer::singleShot(run->entry.steps[index].waitSeconds * 1000, &self, [alive, run] {
                // The last step's wait is kept as well, so the run counts in running() until it is
                // over; step() then finds no step left and finishes it.
                if (alive) {
                    alive->step(run);
                }
            });
        });
}

// Removes the run by identity. The caller's own shared_ptr keeps it alive until the callback
// returns.
void Scheduler::finish(const std::shared_ptr<Run>& run) {
    runs_.erase(std::remove(runs_.begin(), runs_.end(), run), runs_.end());
}

void Scheduler::record(OperationRecord record) {
    // 0 stands for "not set", which recordChange relies on; the result of an action keeps its own
    // time. Without a recorder the record is dropped.
    if (record.timeMs == 0) {
        record.timeMs = ScheduleClock::nowMs();
    }
    if (record_) {
        record_(record);
    }
}

void Scheduler::saveState() {
    const QString path = ScheduleStatePath(stateDir_, sitePath_);
    const QJsonObject object{
        {kCheckedKey, UtcText(checkedUpTo_)},
        {kHoldKey, holdUntil_ ? QJsonValue(UtcText(*holdUntil_)) : QJsonValue(QJsonValue::Null)}};
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    // QSaveFile replaces the old file only on commit, so a failed write leaves the previous state
    // whole. The failure is only signalled and the scheduler goes on from memory; load() may save
    // too, so stateFailed should be connected before it is called.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        emit stateFailed(Text(kCannotWriteState).arg(path, FileErrorText(path, file)));
    }
}

// The caller changes the members first: the saved state, the listeners of changed() and the new
// wake time are all taken from them. sleep() is needed because the next run may now be sooner than
// the timer was set for.
void Scheduler::recordChange(const Asker& asker, const char* action, const QString& result,
                             const QString& note) {
    OperationRecord record;
    record.source = asker.source;
    record.who = asker.who;
    record.address = asker.address;
    record.action = QString::fromLatin1(action);
    record.result = result;
    record.note = note;
    this->record(record);
    saveState();
    emit changed();
    sleep();
}

void Scheduler::setEntries(std::vector<ScheduleEntry> entries, const Asker& asker) {
    entries_ = std::move(entries);
    // The new entries count from now on: one for 09:00 set at 09:05 is neither missed nor run late
    // that day. The maximum keeps the mark from moving back when the clock has been set back.
    checkedUpTo_ = std::max(checkedUpTo_, ScheduleClock::nowMs());
    recordChange(asker, kRecordSchedules, Text(kReplaced).arg(entries_.size()));
}

// Does not wait for check() to clear a hold that has run out: from its end on, callers see none.
std::optional<qint64> Scheduler::holdUntil() const {
    if (holdUntil_ && ScheduleClock::nowMs() >= *holdUntil_) {
        return std::nullopt;
    }
    return holdUntil_;
}

// Replaces any earlier hold. Runs under way go on, since the hold is looked at only in check(),
// before a run begins.
void Scheduler::hold(qint64 untilMs, const Asker& asker) {
    holdUntil_ = untilMs;
    recordChange(asker, kRecordHold,
                 Text(kHoldSet).arg(QDateTime::fromMSecsSinceEpoch(untilMs, zone_)
                                        .toString(QString::fromLatin1(kTimeFormat))),
                 ZoneTimeText(untilMs, zone_));
}

// Runs already recorded as held are not made up for: the mark has passed them.
void Scheduler::endHold(const Asker& asker) {
    holdUntil_.reset();
    recordChange(asker, kRecordHoldEnd, Text(kHoldEnded));
}

}  // namespace cmdlookup
