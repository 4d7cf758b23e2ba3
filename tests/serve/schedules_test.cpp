// The schedules: read strictly against the site; time as people mean it under a zone that changes
// its clocks (Europe/Berlin) and one that does not (Asia/Shanghai); the scheduler on a clock the
// test sets (no waiting for 07:30): a run at its time, a clock set back, serve down (late and
// missed), a hold, a step not confirmed; and the API that shows and replaces them.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "serve/day_api.h"
#include "serve/site_api.h"
#include "site/live/scheduler.h"
#include "site/live/site_schedule.h"
#include "tests/support/sim_process.h"
#include "tests/support/site_fixture.h"

namespace cmdlookup {

using site_fixture::Line;
using site_fixture::Machine;

namespace {

// Each line has one machine: address 3 on 1号线 and address 4 on 2号线. The tests lean on this: a step
// for 3号线, or for address 05, has nothing to refer to and must be refused. Only the first line's
// port can be chosen, so a test can put the simulator there.
Site Building(const QString& zone, const QString& port1 = "/dev/null") {
    Site site;
    site.texts.name = "2号楼";
    site.texts.timeZone = zone;
    site.lines = {Line("1号线", port1), Line("2号线", "/dev/null")};
    site.profiles.insert("走廊", MachineSettings{});
    site.machines = {Machine("1号线", 3, "3楼配电间"), Machine("2号线", 4, "")};
    return site;
}

// The text must end in Z. Without it Qt reads the time in the zone of the machine running the
// test, and the expected values would shift with it.
qint64 Utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// Comparing text instead of milliseconds makes a failed QCOMPARE print two readable times.
// Fractions of a second are dropped.
QString UtcText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate);
}

// Without steps the entry gets one: switch on channel 1 of machine 3 on 1号线, recorded as action
// "on". An entry with no steps at all therefore cannot be built here. Days, catch-up time and the
// rest keep the defaults of ScheduleEntry unless the test sets them afterwards.
ScheduleEntry Entry(const QString& name, QTime at, std::vector<ScheduleStep> steps = {}) {
    ScheduleEntry entry;
    entry.name = name;
    entry.at = at;
    entry.steps = steps.empty()
                      ? std::vector<ScheduleStep>{{"1号线", 3, MonitorAction::OutputOn, 1, 0}}
                      : std::move(steps);
    return entry;
}

// A clock the test moves.
struct Clock {
    // The lambda holds this object's address, so a Clock must stay where it was made. The tests
    // declare it before their Schedulers; locals are destroyed in reverse order, so the clock
    // outlives every Scheduler that reads it.
    Clock() {
        ScheduleClock::set([this] { return now; });
    }
    // The clock hook is shared by the whole program. Left set, it would still point at this
    // destroyed object when the next test runs.
    ~Clock() { ScheduleClock::set({}); }
    qint64 now = 0;
};

// The scheduler's records, as the operations record gets them.
struct Records {
    std::vector<OperationRecord> all;
    // Returns copies in order of arrival, so what a test has picked out stays valid after it
    // clears or adds to the full list.
    std::vector<OperationRecord> of(const QString& action) const {
        std::vector<OperationRecord> found;
        std::copy_if(all.begin(), all.end(), std::back_inserter(found),
                     [&](const OperationRecord& r) { return r.action == action; });
        return found;
    }
};

// Puts down the state a scheduler would have left at checkedUpTo, with no hold. Call it before
// load(), with the same folder and site path as the Scheduler gets, since the file's path is
// derived from both. A failing QVERIFY leaves only this helper; the test that called it goes on,
// marked as failed.
void WriteState(const QString& dir, const QString& site, qint64 checkedUpTo) {
    QFile file(ScheduleStatePath(dir, site));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"checkedUpTo\":\"" +
               QDateTime::fromMSecsSinceEpoch(checkedUpTo, Qt::UTC)
                   .toString(Qt::ISODateWithMs)
                   .toLatin1() +
               "\",\"holdUntil\":null}");
}

}  // namespace

// Qt Test runs each private slot as a test of its own, so every one builds its own folder, monitor
// and clock and none depends on another having run.
class SchedulesTest : public QObject {
    Q_OBJECT

private slots:
    // The clocks going forward and back, under a zone that has them and one that has not; the
    // days, the dates skipped.
    void timeAsPeopleMeanIt() {
        const QTimeZone berlin("Europe/Berlin");
        const QTimeZone shanghai("Asia/Shanghai");
        // A zone is invalid when the system's time zone data lacks it. Checked first, so that this
        // shows up as itself and not as a row of wrong times.
        QVERIFY(berlin.isValid() && shanghai.isValid());
        // In March Berlin jumps from 02:00 to 03:00 at 01:00Z, so 02:00, 02:30, 02:59 and 03:00
        // all give 01:00Z. In October 02:30 comes at 00:30Z (+02:00) and again at 01:30Z (+01:00);
        // the earlier is expected, while 03:00 is already winter time and gives 02:00Z.
        struct Case {
            const QTimeZone& zone;
            const char* date;
            const char* at;
            const char* utc;
        } cases[] = {
            {berlin, "2027-03-27", "02:30", "2027-03-27T01:30:00Z"},  // winter time
            {berlin, "2027-03-28", "02:30", "2027-03-28T01:00:00Z"},  // skipped: 03:00 CEST
            {berlin, "2027-03-28", "02:00", "2027-03-28T01:00:00Z"},
            {berlin, "2027-03-28", "02:59", "2027-03-28T01:00:00Z"},
            {berlin, "2027-03-28", "03:00", "2027-03-28T01:00:00Z"},
            {berlin, "2027-03-28", "07:30", "2027-03-28T05:30:00Z"},
            {berlin, "2027-10-31", "02:30", "2027-10-31T00:30:00Z"},  // twice: the first
            {berlin, "2027-10-31", "03:00", "2027-10-31T02:00:00Z"},
            {shanghai, "2027-03-28", "02:30", "2027-03-27T18:30:00Z"},
            {shanghai, "2027-10-31", "02:30", "2027-10-30T18:30:00Z"},
        };
        for (const Case& c : cases) {
            QCOMPARE(UtcText(LocalToUtcMs(QDate::fromString(c.date, Qt::ISODate),
                                          QTime::fromString(c.at, "HH:mm"), c.zone)),
                     QString(c.utc));
        }
        // Every day at 02:30 runs once a day, whatever the clocks do that day.
        const ScheduleEntry night = Entry("夜里", QTime(2, 30));
        for (const QTimeZone* zone : {&berlin, &shanghai}) {
            for (const char* day : {"2027-03-28", "2027-10-31"}) {
                const QDate date = QDate::fromString(day, Qt::ISODate);
                const qint64 start = QDateTime(date, QTime(0, 0), *zone).toMSecsSinceEpoch();
                // The end is the next local midnight, not the start plus 24 hours: in Berlin the
                // March day lasts 23 hours and the October day 25. A fixed length would cut into
                // or leave out part of a day.
                const qint64 end =
                    QDateTime(date.addDays(1), QTime(0, 0), *zone).toMSecsSinceEpoch();
                // None would mean the skipped hour swallowed the run; two would mean the repeated
                // hour ran it twice.
                QCOMPARE(RunsBetween(night, *zone, start, end).size(), std::size_t(1));
            }
        }
        // Weekdays, a holiday skipped, disabled.
        ScheduleEntry weekdays = Entry("早上", QTime(7, 30));
        // Bit 0 is Monday, so the five low bits are Monday to Friday.
        weekdays.days = 0b0011111;
        weekdays.skip = {QDate(2027, 1, 1)};
        const qint64 thursday = Utc("2026-12-31T12:00:00Z");
        // The search starts on Thursday at 20:00 in Shanghai, after that day's 07:30. Friday 1
        // January is in skip, Saturday and Sunday are not in days, so the next run is Monday 4
        // January at 07:30, which is 23:30Z on the 3rd.
        QCOMPARE(UtcText(*NextRun(weekdays, shanghai, thursday)), QString("2027-01-03T23:30:00Z"));
        weekdays.enabled = false;
        QVERIFY(!NextRun(weekdays, shanghai, thursday));
    }

    void readStrictlyAgainstTheSite() {
        const Site site = Building("Europe/Berlin");
        // "next" is accepted though it is not a setting, because the API adds it to what it shows
        // and that body may be sent back. Other unknown fields are refused, as "colour" is below.
        const QByteArray good = R"({"schedules": [
            {"name": "会议厅早上", "days": ["mon", "fri"], "at": "07:30", "skip": ["2027-01-01"],
             "next": "ignored", "steps": [
                {"line": "1号线", "action": "line-on", "waitSeconds": 30},
                {"line": "2号线", "address": "04", "action": "sequence-on"},
                {"line": "1号线", "address": "03", "action": "off", "channel": 8}]},
            {"name": "晚上", "enabled": false, "at": "22:00", "stopOnFailure": true,
             "catchUpMinutes": 0, "steps": [{"line": "1号线", "action": "line-off"}]}]})";
        QString error;
        const auto entries = ReadSchedules(good, site, &error);
        QVERIFY2(entries, qPrintable(error));
        QCOMPARE(entries->size(), std::size_t(2));
        // Monday is bit 0 and Friday bit 4: 1 + 16 = 0b10001.
        QCOMPARE((*entries)[0].days, std::optional<int>(0b10001));
        QCOMPARE((*entries)[0].steps[1].address, std::uint8_t(4));
        // 8 is accepted here and 9 refused below, which pins the upper limit of a channel.
        QCOMPARE((*entries)[0].steps[2].channel, 8);
        QVERIFY((*entries)[1].stopOnFailure);
        // What it writes it reads back the same.
        const auto again = ReadSchedules(SchedulesToJson(*entries), site, &error);
        // The optional is tested before it is dereferenced, so a failed second reading reports its
        // error text instead of crashing.
        QVERIFY2(again && *again == *entries, qPrintable(error));

        // The entry under test comes second, behind a good one. The message must then name item 2,
        // which shows that the position is really counted and not always the first.
        const auto entry = [](const QByteArray& fields) {
            return R"({"schedules": [{"name": "早", "at": "07:30", "steps": [{"line": "1号线", "action": "line-on"}]},
                                     {"name": "第二", )" +
                   fields + "}]}";
        };
        // Opens the steps array and leaves it open; each case that uses it closes the array in its
        // own text.
        const QByteArray step = R"("at": "08:00", "steps": [)";
        // Each text has one fault, and said is what the message must contain to point at it. Items
        // in the list count from 1, but days and skip are named by index from 0, so a repeated
        // "mon" is days[1]. The last case removes the fixed name 第二, leaving 早, which the first
        // entry already has.
        struct Case {
            QByteArray text;
            const char* said;
        } cases[] = {
            {entry(R"("at": "7:30", "steps": [{"line": "1号线", "action": "line-on"}])"), "at"},
            {entry(R"("at": "24:00", "steps": [{"line": "1号线", "action": "line-on"}])"), "at"},
            {entry(R"("at": "08:00", "steps": [])"), "steps"},
            {entry(
                 R"("at": "08:00", "days": ["mon", "mon"], "steps": [{"line": "1号线", "action": "line-on"}])"),
             "days[1]"},
            {entry(
                 R"("at": "08:00", "days": ["monday"], "steps": [{"line": "1号线", "action": "line-on"}])"),
             "days[0]"},
            {entry(
                 R"("at": "08:00", "skip": ["2027-02-30"], "steps": [{"line": "1号线", "action": "line-on"}])"),
             "skip[0]"},
            {entry(
                 R"("at": "08:00", "colour": 1, "steps": [{"line": "1号线", "action": "line-on"}])"),
             "colour"},
            {entry(step + R"({"line": "3号线", "action": "line-on"}])"), "3号线"},
            {entry(step + R"({"line": "1号线", "address": "05", "action": "all-on"}])"), "05"},
            {entry(step + R"({"line": "1号线", "action": "all-on"}])"), "address"},
            {entry(step + R"({"line": "1号线", "address": "03", "action": "line-on"}])"),
             "address"},
            {entry(step + R"({"line": "1号线", "address": "03", "action": "on"}])"), "channel"},
            {entry(step + R"({"line": "1号线", "address": "03", "action": "on", "channel": 9}])"),
             "channel"},
            {entry(step + R"({"line": "1号线", "address": "03", "action": "lock", "channel": 1}])"),
             "channel"},
            {entry(step + R"({"line": "1号线", "address": "03", "action": "explode"}])"), "action"},
            {entry(step +
                   R"({"line": "1号线", "address": "03", "action": "all-on", "waitSeconds": -1}])"),
             "waitSeconds"},
            {entry(
                 R"("name": "早", "at": "08:00", "steps": [{"line": "1号线", "action": "line-on"}])")
                 .replace(R"("name": "第二", )", ""),
             "已在第 1 项"},
        };
        for (const Case& c : cases) {
            QString why;
            QVERIFY2(!ReadSchedules(c.text, site, &why), c.text.constData());
            QVERIFY2(why.contains("日程第 2 项") && why.contains(QString::fromUtf8(c.said)),
                     qPrintable(why));
        }
        QString why;
        // Valid JSON, but an array at the top where an object is required.
        QVERIFY(!ReadSchedules("[]", site, &why));
        // Unknown keys are refused at the top level too, even when the list itself is empty and in
        // order.
        QVERIFY(!ReadSchedules(R"({"schedules": [], "more": 1})", site, &why));
        QVERIFY(why.contains("more"));
    }

    // At its time, once: a clock set back runs nothing twice; the next day runs again. Against the
    // simulator: the step switched and confirmed, in the record.
    void runsAtItsTimeOnce() {
        // The address must match the machine on 1号线 in Building and the default step of Entry;
        // otherwise nothing would answer and the run could not be confirmed.
        SimProcess sim({"--address", "3"});
        QTemporaryDir dir;
        // The test writes no file here. The path only serves, with the folder, to derive where the
        // state is kept.
        const QString sitePath = dir.filePath("2号楼.json");
        SiteMonitor monitor(Building("Europe/Berlin", sim.path()));
        QVERIFY(monitor.start());
        // Waits for a first answer from the simulator, so the run starts with the machine known to
        // be reachable. The state is also dereferenced further down.
        QVERIFY(QTest::qWaitFor([&] { return monitor.machines()[0].state.has_value(); }, 10000));
        Clock clock;
        clock.now = Utc("2027-01-05T06:29:00Z");  // 07:29 in Berlin
        Scheduler scheduler(monitor, {Entry("早上", QTime(7, 30))}, dir.path(), sitePath);
        Records records;
        scheduler.setRecorder([&](const OperationRecord& r) { records.all.push_back(r); });
        // load() returns an error text, empty when all is well. A state file that does not exist
        // yet is no error.
        QCOMPARE(scheduler.load(), QString());
        scheduler.check();
        QVERIFY(records.all.empty());
        clock.now = Utc("2027-01-05T06:30:00Z");
        scheduler.check();
        // The record comes only after the step has been tried on the line, so the wait keeps the
        // event loop running for the monitor and the simulator's answer.
        QVERIFY(QTest::qWaitFor([&] { return !records.all.empty(); }, 10000));
        QCOMPARE(records.all[0].who, QString("早上"));
        QCOMPARE(records.all[0].source, QString("schedule"));
        QCOMPARE(records.all[0].action, QString("on"));
        QVERIFY(records.all[0].confirmed);
        QVERIFY(records.all[0].note.contains("第 1/1 步"));
        // A run at its own minute carries no remark about being late.
        QVERIFY(!records.all[0].note.contains("迟"));
        // Bit 0 of the outputs is channel 1, the one the default step switches on. This checks the
        // machine's reported state, not just the record.
        QVERIFY(monitor.machines()[0].state->outputs & 1);

        // Set back by hand (or NTP) to 07:00, then 07:30 again: nothing runs twice.
        for (const char* time :
             {"2027-01-05T06:00:00Z", "2027-01-05T06:30:00Z", "2027-01-05T06:31:00Z"}) {
            clock.now = Utc(time);
            scheduler.check();
        }
        // That something does not happen can only be checked after giving it time: a wrong second
        // run would need a moment to leave its record.
        QTest::qWait(200);
        QCOMPARE(records.all.size(), std::size_t(1));
        // A new scheduler on the same state folder (serve restarted) does not run it again either.
        Scheduler restarted(monitor, {Entry("早上", QTime(7, 30))}, dir.path(), sitePath);
        // Both schedulers write to the same list, so a repeated run would raise the count
        // whichever one made it.
        restarted.setRecorder([&](const OperationRecord& r) { records.all.push_back(r); });
        QCOMPARE(restarted.load(), QString());
        restarted.check();
        QTest::qWait(200);
        QCOMPARE(records.all.size(), std::size_t(1));
        // 07:30 in Berlin the next day: the restarted scheduler must still run what is newly due,
        // not merely hold back what is done.
        clock.now = Utc("2027-01-06T06:30:00Z");
        restarted.check();
        QVERIFY(QTest::qWaitFor([&] { return records.all.size() == 2; }, 10000));
        monitor.stop();
    }

    // serve down at the time: within catchUpMinutes late (and said so), older missed; a hold
    // holds; a step not confirmed ends a run that says so, the rest recorded as not run.
    void lateMissedHeldAndStopped() {
        QTemporaryDir dir;
        const QString sitePath = dir.filePath("2号楼.json");
        SiteMonitor monitor(Building("Asia/Shanghai"));  // not started: every step unconfirmed
        Clock clock;
        // The stretch to catch up on runs from 23:00 to 08:10, so 07:00, 08:00 and 08:05 all fall
        // inside it.
        WriteState(dir.path(), sitePath, Utc("2027-01-04T15:00:00Z"));  // 23:00 the day before
        clock.now = Utc("2027-01-05T00:10:00Z");                        // 08:10 in Shanghai
        // None of the three sets its catch-up time, so the default decides: 10 and 5 minutes late
        // still run, 70 minutes late is missed.
        ScheduleEntry late = Entry("八点", QTime(8, 0));
        ScheduleEntry missed = Entry("七点", QTime(7, 0));
        // The second step acts on a whole line, so it has no machine address and carries 0. It
        // must not be tried once the first goes unconfirmed, because stopOnFailure is set.
        ScheduleEntry stops = Entry("八点零五", QTime(8, 5),
                                    {{"1号线", 3, MonitorAction::SequenceOn, 0, 0},
                                     {"2号线", 0, MonitorAction::LineOn, 0, 0}});
        stops.stopOnFailure = true;
        Scheduler scheduler(monitor, {late, missed, stops}, dir.path(), sitePath);
        Records records;
        scheduler.setRecorder([&](const OperationRecord& r) { records.all.push_back(r); });
        QCOMPARE(scheduler.load(), QString());
        scheduler.check();
        // Four records are due: one missed, one "on", one "sequence-on" and one "line-on" that was
        // not run.
        QVERIFY(QTest::qWaitFor([&] { return records.all.size() >= 4; }, 5000));
        // Time for a surplus record to turn up, so that the exact counts below mean something.
        QTest::qWait(100);
        const auto missedRuns = records.of("missed");
        QCOMPARE(missedRuns.size(), std::size_t(1));
        QCOMPARE(missedRuns[0].who, QString("七点"));
        // The record names the planned time in the site's zone, not the moment the miss was
        // noticed.
        QVERIFY(missedRuns[0].result.contains("07:00"));
        const auto on = records.of("on");
        QCOMPARE(on.size(), std::size_t(1));
        QVERIFY2(on[0].note.contains("迟 10 分钟"), qPrintable(on[0].note));
        QVERIFY(!on[0].confirmed);
        const auto sequence = records.of("sequence-on");
        QCOMPARE(sequence.size(), std::size_t(1));
        QVERIFY(!sequence[0].confirmed);
        // A step left out is still recorded under its own action, so the record shows what the
        // stopped run did not do.
        const auto notRun = records.of("line-on");
        QCOMPARE(notRun.size(), std::size_t(1));
        QVERIFY2(notRun[0].result.contains("未执行"), qPrintable(notRun[0].result));
        QCOMPARE(notRun[0].note, QString("第 2/2 步"));

        // A hold until 09:00: 08:00 the next day held and said so; after it, runs again.
        records.all.clear();
        // 01:00Z on the 6th is 09:00 in Shanghai. The second argument says who asked: source, name
        // and address.
        scheduler.hold(Utc("2027-01-06T01:00:00Z"), {"api", "张经理", "192.168.1.9"});
        QCOMPARE(records.of("hold").size(), std::size_t(1));
        QCOMPARE(records.of("hold")[0].who, QString("张经理"));
        clock.now = Utc("2027-01-06T00:00:30Z");
        scheduler.check();
        // At 08:00:30 the 07:00 run is an hour past, yet it counts as held and not as missed: the
        // hold decides first.
        QCOMPARE(records.of("held").size(), std::size_t(2));  // 八点 and 七点 (08:05 not yet)
        QVERIFY(records.of("on").empty());
        clock.now = Utc("2027-01-06T01:00:00Z");
        scheduler.check();
        // The end of a hold is not part of it: a check at exactly 09:00 already clears it.
        QVERIFY(!scheduler.holdUntil());
        clock.now = Utc("2027-01-07T00:00:00Z");
        scheduler.check();
        QVERIFY(QTest::qWaitFor([&] { return records.of("on").size() == 1; }, 5000));
        // The hold is kept across a restart.
        scheduler.hold(Utc("2027-01-08T01:00:00Z"), {"page", "张经理", ""});
        Scheduler restarted(monitor, {late}, dir.path(), sitePath);
        QCOMPARE(restarted.load(), QString());
        // The new scheduler knows the hold only from the state file, so hold() must have saved it
        // before returning.
        QCOMPARE(restarted.holdUntil(), std::optional<qint64>(Utc("2027-01-08T01:00:00Z")));

        // A state file that is no state file is refused, naming it.
        QFile bad(ScheduleStatePath(dir.path(), sitePath));
        QVERIFY(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Well-formed JSON, but a number stands where the time is written as text. The refusal
        // must therefore come from checking the content, not just from parsing.
        bad.write("{\"checkedUpTo\": 5}");
        // Closing writes the buffered text to disk; load() below would otherwise find an empty
        // file.
        bad.close();
        Scheduler broken(monitor, {late}, dir.path(), sitePath);
        QVERIFY(broken.load().contains(bad.fileName()));
    }

    // GET shows the entries with their next runs and the hold; PUT replaces them strictly, the
    // file written with the previous one kept; only an admin changes them.
    void shownAndReplacedThroughTheApi() {
        QTemporaryDir dir;
        const QString sitePath = dir.filePath("2号楼.json");
        SiteMonitor monitor(Building("Europe/Berlin"));
        Clock clock;
        // 13:00 in Berlin on the day before the clocks go forward, so the next 02:30 falls into
        // the hour that does not exist.
        clock.now = Utc("2027-03-27T12:00:00Z");
        Scheduler scheduler(monitor, {}, dir.path(), sitePath);
        Records records;
        scheduler.setRecorder([&](const OperationRecord& r) { records.all.push_back(r); });
        QCOMPARE(scheduler.load(), QString());
        ApiAccess access;
        access.people = std::vector<Person>{{"张经理", Right::Admin, "a9Fv2Rt7Bx4Mn1Pe0c6Gh3Ls"},
                                            {"李工", Right::Operate, "o3Kd8Wq1ZyN6fHj5"}};
        // Holds a pointer to the scheduler, so API calls change the very object the test looks at
        // afterwards.
        const ApiState state{dir.path(), sitePath, &scheduler};
        // Calls the handler directly, without a network connection. The peer set here is the
        // address expected later in the records.
        const auto ask = [&](const QByteArray& method, const QByteArray& target,
                             const QByteArray& token, const QByteArray& body = {}) {
            HttpRequest request;
            request.method = method;
            request.target = target;
            request.headers = {{"Host", "192.168.1.20:8040"}, {"Authorization", "Bearer " + token}};
            request.body = body;
            request.peer = "192.168.1.9";
            return HandleRequest(request, monitor, access, nullptr, &state);
        };
        const QByteArray admin = "a9Fv2Rt7Bx4Mn1Pe0c6Gh3Ls";
        const QByteArray operate = "o3Kd8Wq1ZyN6fHj5";
        const QByteArray list =
            R"({"schedules": [{"name": "夜里", "at": "02:30", "steps": [{"line": "1号线", "action": "line-on"}]}]})";
        // The same list is sent first with too low a right and then by an admin, so only the right
        // can explain the different answers. The refusal must come before anything is written.
        ApiAnswer answer = ask("PUT", "/api/schedules", operate, list);
        QCOMPARE(answer.response.status, 403);
        QVERIFY(!QFile::exists(SchedulesPath(dir.path(), sitePath)));
        answer = ask("PUT", "/api/schedules", admin, list);
        QCOMPARE(answer.response.status, 200);
        QJsonObject body = QJsonDocument::fromJson(answer.response.body).object();
        QCOMPARE(body["timeZone"].toString(), QString("Europe/Berlin"));
        // The next run is the first minute after the hour skipped, with its offset.
        QCOMPARE(body["schedules"].toArray()[0].toObject()["next"].toString(), QString("2027-03-28T03:00:00+02:00"));
        QVERIFY(body["hold"].isNull());
        QCOMPARE(scheduler.entries().size(), std::size_t(1));
        // One record for two requests: the refused one leaves none.
        QCOMPARE(records.of("schedules").size(), std::size_t(1));
        QCOMPARE(records.of("schedules")[0].address, QString("192.168.1.9"));
        QCOMPARE(records.of("schedules")[0].who, QString("张经理"));
        // The file holds what GET shows (but "next"), and reads back as such.
        QString error;
        QFile file(SchedulesPath(dir.path(), sitePath));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares entries, not text, so the file's layout may change as long as it reads back to
        // the same schedules.
        QCOMPARE(ReadSchedules(file.readAll(), monitor.site(), &error),
                 std::optional(scheduler.entries()));
        file.close();

        // The GET body PUT back as it is; then a bad one refused, nothing changed.
        answer = ask("GET", "/api/schedules", operate);
        QCOMPARE(answer.response.status, 200);
        QJsonObject edited = QJsonDocument::fromJson(answer.response.body).object();
        // These two keys are only shown. Unknown keys at the top level are refused, so they have
        // to go before the body is sent back; "next" inside the entries may stay.
        edited.remove("hold");
        edited.remove("timeZone");
        QCOMPARE(
            ask("PUT", "/api/schedules", admin, QJsonDocument(edited).toJson()).response.status,
            200);
        // The first PUT had no earlier file to keep; this one replaces a file, so the backup must
        // now exist.
        QVERIFY(QFile::exists(SchedulesBackupPath(dir.path(), sitePath)));
        // Read in a lambda called on the spot, so the file is closed again before the next PUT.
        const QByteArray before = [&] {
            QFile f(SchedulesPath(dir.path(), sitePath));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        answer = ask(
            "PUT", "/api/schedules", admin,
            R"({"schedules": [{"name": "夜里", "at": "25:00", "steps": [{"line": "1号线", "action": "line-on"}]}]})");
        QCOMPARE(answer.response.status, 400);
        QVERIFY2(
            ErrorText(answer).contains("日程第 1 项（夜里）") && ErrorText(answer).contains("at"),
            qPrintable(ErrorText(answer)));
        QFile after(SchedulesPath(dir.path(), sitePath));
        QVERIFY(after.open(QIODevice::ReadOnly));
        // Byte for byte the same: a refused list must not even rewrite the file.
        QCOMPARE(after.readAll(), before);

        // A hold: until a time in the site's zone, in the future; ended.
        QCOMPARE(ask("POST", "/api/schedules/hold", operate, R"({"until": "2027-03-28T18:00"})")
                     .response.status,
                 403);
        // 1 March lies before the clock's 27 March, so the time is well formed but already past.
        QCOMPARE(ask("POST", "/api/schedules/hold", admin, R"({"until": "2027-03-01T18:00"})")
                     .response.status,
                 400);
        QCOMPARE(
            ask("POST", "/api/schedules/hold", admin, R"({"until": "tomorrow"})").response.status,
            400);
        answer = ask("POST", "/api/schedules/hold", admin, R"({"until": "2027-03-28T18:00"})");
        QCOMPARE(answer.response.status, 200);
        body = QJsonDocument::fromJson(answer.response.body).object();
        QCOMPARE(body["hold"].toObject()["until"].toString(), QString("2027-03-28T18:00:00+02:00"));
        // On 28 March at 18:00 Berlin is already at +02:00, hence 16:00Z. Using the offset in
        // force when the request is made, +01:00, would end the hold an hour late.
        QCOMPARE(scheduler.holdUntil(), std::optional<qint64>(Utc("2027-03-28T16:00:00Z")));
        answer = ask("DELETE", "/api/schedules/hold", admin);
        QCOMPARE(answer.response.status, 200);
        QVERIFY(!scheduler.holdUntil());
        // Only the accepted hold is recorded; the three refused requests before it leave nothing.
        QCOMPARE(records.of("hold").size(), std::size_t(1));
        QCOMPARE(records.of("hold-end").size(), std::size_t(1));
        // Sent as admin, so the answer is about the method and not about the right.
        QCOMPARE(ask("PATCH", "/api/schedules", admin).response.status, 405);
    }

private:
    // Gives an empty string when the body is not JSON or has no "error", so a check with
    // contains() fails cleanly instead of crashing.
    static QString ErrorText(const ApiAnswer& answer) {
        return QJsonDocument::fromJson(answer.response.body).object()["error"].toString();
    }
};

}  // namespace cmdlookup

// Starts a QCoreApplication, which gives the waits and the simulator process an event loop without
// needing a display. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(cmdlookup::SchedulesTest)
#include "schedules_test.moc"
