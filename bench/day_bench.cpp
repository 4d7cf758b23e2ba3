// The site's day, measured end to end, each figure beside its bare reference in the same run:
//   - a schedule's first step at its time: from the run's time to the step's result read back
//     (the frame went out before it), the scheduler's timer on the real clock shifted so that the
//     run is 3 s away; beside the same action given to the monitor by a bare timer at such a time;
//   - serve's memory (VmRSS) with 100 entries of 10 steps beside the same serve with none, after
//     GET /api/schedules, and their CPU over 20 s between runs;
//   - `cmdlookup site log --operations --since` over a year of records (500,000 lines, twelve
//     monthly files) to /dev/null, beside the bare reading of the same lines: each parsed as JSON.
// Prints one table with every goal, met or not.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "site/live/operations_log.h"
#include "site/live/scheduler.h"
#include "site/live/site_schedule.h"
#include "tests/support/sim_process.h"
#include "tests/support/site_fixture.h"

namespace cmdlookup {
namespace {

// Runs up to three independent measurements, each of which adds its lines to the shared `rows`,
// and prints them all at the end in the order they were added. The first drives a `SiteMonitor`
// and a `Scheduler` inside this process against a simulator; the second starts the real program as
// a server and reads its memory and CPU from /proc; the third writes a year of records and times
// the program reading them. The first two share one simulator process, which answers for the ten
// machines that `Building` describes. The caller of `Add` decides whether a goal is met; the table
// only prints it.
struct Row {
    QString figure;
    QString ours;
    QString reference;
    QString goal;
    bool met;
};
std::vector<Row> rows;

void Add(const QString& figure, const QString& ours, const QString& reference, const QString& goal,
         bool met) {
    rows.push_back({figure, ours, reference, goal, met});
}

// Builds a site with one line and machines at addresses 1 to `machines`. The steps and actions
// elsewhere name this line by the same text and use addresses up to 10, so the name, the count and
// the simulator's addresses have to stay in step.
Site Building(const QString& port, int machines) {
    Site site;
    site.texts.name = "2号楼";
    site.texts.timeZone = "Asia/Shanghai";
    SiteLine line;
    line.name = "1号线";
    line.port = port;
    line.baud = 9600;
    line.timeoutMs = 100;
    site.lines = {line};
    site.profiles.insert("走廊", MachineSettings{});
    for (int a = 1; a <= machines; ++a) {
        site.machines.push_back(site_fixture::Machine("1号线", a, ""));
    }
    return site;
}

// The first step of a run at its time, and the bare action at such a time.
void FirstStep(const QString& simPath) {
    SiteMonitor monitor(Building(simPath, 10));
    // The monitor needs time to reach all its machines. The wait that follows, at most 20 s,
    // watches index 9, the last of the ten, so that the timed steps do not compete with the first
    // contact.
    monitor.start();
    (void)QTest::qWaitFor([&] { return monitor.machines()[9].state.has_value(); }, 20000);
    std::vector<double> ours;
    std::vector<double> bare;
    for (int round = 0; round < 5; ++round) {
        // The run 3 s from now, on a minute of the shifted clock.
        const qint64 real = QDateTime::currentMSecsSinceEpoch();
        // The second whole minute after the current one began, so it is more than 60 s away. With
        // real = 90,000 this gives (1 + 2) * 60,000 = 180,000, the offset becomes 87,000, and the
        // shifted clock reads 177,000, 3 s before the run. The offset is always positive, so the
        // clock only moves forward.
        const qint64 minute = (real / 60'000 + 2) * 60'000;
        const qint64 offset = minute - real - 3000;
        ScheduleClock::set([offset] { return QDateTime::currentMSecsSinceEpoch() + offset; });
        QTemporaryDir dir;
        // Uses the same time zone as the site from `Building`, because the entry holds only a time
        // of day, which has to name this very minute.
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(minute, QTimeZone("Asia/Shanghai"));
        ScheduleEntry entry;
        entry.name = "早上";
        entry.at = at.time();
        entry.steps = {
            {"1号线", 5, round % 2 ? MonitorAction::OutputOff : MonitorAction::OutputOn, 1, 0}};
        // The temporary directory is new in each round, so no state from an earlier round can mark
        // the run as already done.
        Scheduler scheduler(monitor, {entry}, dir.path(), dir.filePath("2号楼.json"));
        qint64 done = 0;
        // Stamped with the shifted clock, the one `minute` belongs to, so their difference is the
        // delay itself. It is set before `check`, so that no record can be missed.
        scheduler.setRecorder([&](const OperationRecord&) { done = ScheduleClock::nowMs(); });
        scheduler.load();
        scheduler.check();
        (void)QTest::qWaitFor([&] { return done != 0; }, 10000);
        ours.push_back(done - minute);
        ScheduleClock::set({});

        qint64 bareDone = 0;
        const qint64 target = QDateTime::currentMSecsSinceEpoch() + 3000;
        QTimer timer;
        // Qt's default coarse timer may be off by 5 percent, which is up to 150 ms on 3 s and
        // would blur the reference.
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            // The opposite of the action scheduled in this round, so the output is switched once
            // each way within a round.
            monitor.act(
                "1号线", 5, round % 2 ? MonitorAction::OutputOn : MonitorAction::OutputOff, 1,
                [&](const ActionResult&) { bareDone = QDateTime::currentMSecsSinceEpoch(); });
        });
        // The interval is worked out again from `target`, so the time spent setting up the timer
        // does not push the action back.
        timer.start(static_cast<int>(target - QDateTime::currentMSecsSinceEpoch()));
        (void)QTest::qWaitFor([&] { return bareDone != 0; }, 10000);
        bare.push_back(bareDone - target);
    }
    std::sort(ours.begin(), ours.end());
    std::sort(bare.begin(), bare.end());
    const double median = ours[ours.size() / 2];
    // The row shows the median, the middle of five sorted values, but the goal is judged on the
    // worst of them.
    Add("schedule: first step read back after its time, median of 5",
        QString::number(median, 'f', 0) + " ms (worst " + QString::number(ours.back(), 'f', 0) +
            ")",
        QString::number(bare[bare.size() / 2], 'f', 0) + " ms (bare timer → act)", "≤ 1000 ms",
        ours.back() <= 1000);
    monitor.stop();
}

struct Usage {
    double rssMb = 0;
    double cpuMs = 0;
};
// Reads the resident memory of the moment and the CPU time since the process started, so CPU over
// a period needs two calls. A file that cannot be opened leaves its figure at 0.
Usage UsageOf(qint64 pid) {
    Usage usage;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                // Takes the number from a line such as "VmRSS:   12288 kB" and turns kilobytes
                // into megabytes: 12288 / 1024 = 12.
                usage.rssMb = line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
            }
        }
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // The process name stands in parentheses and may itself hold blanks, so the line is cut
        // after the last one. The piece left starts with field 3 of the line, which puts fields 14
        // and 15 at indexes 11 and 12.
        const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
        // utime and stime: fields 14 and 15 of the whole line, 12 and 13 after the name.
        usage.cpuMs = (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 / 100.0;
    }
    return usage;
}

QByteArray Get(quint16 port, const QByteArray& path) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.waitForConnected(5000);
    // Asking the server to close the connection is what ends the reading loop promptly. On a
    // connection kept open, the loop would sit out its full 5 s after the last byte.
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray all;
    while (socket.waitForReadyRead(5000)) {
        all += socket.readAll();
    }
    return all;
}

// serve with `entries` entries of `steps` steps: its memory after GET /api/schedules, and its CPU
// over 20 s.
Usage Served(const QString& program, const QString& simPath, int entries, int steps) {
    QTemporaryDir dir;
    const QString sitePath = dir.filePath("2号楼.json");
    const Site site = Building(simPath, 10);
    WriteSiteFile(sitePath, site);
    std::vector<ScheduleEntry> list;
    for (int i = 0; i < entries; ++i) {
        ScheduleEntry entry;
        entry.name = QStringLiteral("第 %1 项").arg(i + 1);
        // Spreads the entries over the day: i = 0 gives 00:00 and i = 25 gives 01:55, since 175 %
        // 60 = 55.
        entry.at = QTime(i % 24, (i * 7) % 60);
        entry.days = 0b0011111;
        for (int s = 0; s < steps; ++s) {
            entry.steps.push_back(
                {"1号线", static_cast<std::uint8_t>(s + 1), MonitorAction::SequenceOn, 0, 30});
        }
        list.push_back(entry);
    }
    // With no entries no schedules file is written at all, so the baseline is a server that has
    // none to read.
    if (entries > 0) {
        WriteSchedulesFile(dir.path(), sitePath, list);
    }
    QProcess serve;
    // Port 0 lets the system choose a free one, so the real port has to be read from the line the
    // server prints.
    serve.start(program, {"serve", sitePath, "--listen", "127.0.0.1:0"});
    serve.waitForReadyRead(10000);
    const QString line = QString::fromUtf8(serve.readLine());
    // Takes what follows the last colon and cuts it at the slash: an address ending in ":45123/"
    // gives 45123.
    const quint16 port = line.section(u':', -1).section(u'/', 0, 0).toUShort();
    QTest::qWait(3000);
    // Both requests come before the first sample, so the memory they leave behind is counted while
    // their CPU time stays out of the 20 s.
    Get(port, "/api/schedules");
    Get(port, "/api/site");
    QTest::qWait(500);
    const Usage start = UsageOf(serve.processId());
    QTest::qWait(20000);
    const Usage end = UsageOf(serve.processId());
    serve.terminate();
    // Waits for the server to go before returning, since the next call starts another one on the
    // same simulated line.
    serve.waitForFinished(5000);
    return {start.rssMb, end.cpuMs - start.cpuMs};
}

void Memory(const QString& program, const QString& simPath) {
    const Usage none = Served(program, simPath, 0, 0);
    const Usage one = Served(program, simPath, 1, 1);
    const Usage full = Served(program, simPath, 100, 10);
    Add("serve: resident memory, 100 entries × 10 steps",
        QString::number(full.rssMb, 'f', 2) + " MB",
        QString::number(none.rssMb, 'f', 2) + " MB (none)", "≤ +1 MB",
        full.rssMb - none.rssMb <= 1.0);
    Add("  against 1 entry of 1 step (the time zone read)",
        QString::number(full.rssMb, 'f', 2) + " MB",
        QString::number(one.rssMb, 'f', 2) + " MB (1 × 1)", "", true);
    // The 20 ms allowed are two clock ticks, the steps in which `UsageOf` sees CPU time, so
    // rounding alone does not miss the goal.
    Add("serve: CPU over 20 s between runs, 100 entries",
        QString::number(full.cpuMs, 'f', 0) + " ms",
        QString::number(none.cpuMs, 'f', 0) + " ms (none)", "no more",
        full.cpuMs <= none.cpuMs + 20);
}

void Log(const QString& program) {
    QTemporaryDir dir;
    const QString sitePath = dir.filePath("2号楼.json");
    WriteSiteFile(sitePath, Building("/dev/null", 10));
    const qint64 start = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    const qint64 year = 365LL * 24 * 3'600'000;
    constexpr int kRecords = 500'000;
    QString month;
    QFile file;
    for (int i = 0; i < kRecords; ++i) {
        OperationRecord record;
        // Multiplies before dividing, in 64 bits, to place the records evenly: one every 63,072
        // ms. The largest product is about 1.6e16, well within range. Record 250,000 falls 182.5
        // days after the start.
        record.timeMs = start + year * i / kRecords;
        record.source = i % 3 ? kSourceApi : kSourceSchedule;
        record.who = i % 3 ? QStringLiteral("王工") : QStringLiteral("会议厅早上");
        record.address = QStringLiteral("192.168.1.31");
        record.action = QStringLiteral("on");
        record.line = QStringLiteral("1号线");
        record.machine = static_cast<std::uint8_t>(1 + i % 10);
        record.channel = 1 + i % 8;
        record.result = QStringLiteral("已开启，机器确认");
        record.confirmed = true;
        const QString path = OperationsPath(dir.path(), sitePath, record.timeMs);
        // Times only rise, so each file is opened once and stays open until the path changes. On
        // the first pass nothing is open yet, and `close` then does nothing.
        if (path != month) {
            file.close();
            file.setFileName(path);
            file.open(QIODevice::WriteOnly | QIODevice::Append);
            month = path;
        }
        file.write(OperationToJson(record) + '\n');
    }
    // Also writes out what is still buffered, which must reach the disk before another process
    // reads the file.
    file.close();
    for (const auto& [since, what] :
         {std::pair{QStringLiteral("2026-01-01"), QStringLiteral("the whole year")},
          std::pair{QStringLiteral("2026-07-01"), QStringLiteral("the last half")}}) {
        std::vector<double> times;
        for (int round = 0; round < 3; ++round) {
            // Started before the process, so the time includes the program's start-up, as a user
            // would see it. The output goes to the null device, which keeps terminal and pipe
            // speed out of the figure.
            QElapsedTimer clock;
            clock.start();
            QProcess log;
            log.setStandardOutputFile(QProcess::nullDevice());
            log.start(program, {"site", "log", sitePath, "--operations", "--since", since});
            log.waitForFinished(60000);
            times.push_back(clock.nsecsElapsed() / 1e6);
        }
        std::sort(times.begin(), times.end());
        // The bare reading: every line of every month from `since` parsed as JSON.
        QElapsedTimer bareClock;
        bareClock.start();
        qint64 lines = 0;
        const qint64 from = ReadSinceText(since).value_or(0);
        for (const QString& name :
             QDir(dir.path()).entryList({"*.jsonl"}, QDir::Files, QDir::Name)) {
            // Compares the month at the end of the file name as text: a name ending in
            // "-2026-07.jsonl" yields "2026-07". Year first and two-digit months make the order of
            // the text the order of time.
            if (name.section(u'-', -2).left(7) <
                QDateTime::fromMSecsSinceEpoch(from, Qt::UTC).toString("yyyy-MM")) {
                continue;
            }
            QFile in(dir.filePath(name));
            in.open(QIODevice::ReadOnly);
            for (const QByteArray& text : in.readAll().split('\n')) {
                // The piece after the final newline is empty and must not be counted. The count
                // goes into the row, which shows how many lines the bare time stands for.
                if (!text.isEmpty() && QJsonDocument::fromJson(text).isObject()) {
                    ++lines;
                }
            }
        }
        const double bare = bareClock.nsecsElapsed() / 1e6;
        // `times` is sorted and holds three runs, so index 1 is the median, both for display and
        // for the goal.
        Add("site log --operations --since, " + what, QString::number(times[1], 'f', 0) + " ms",
            QString::number(bare, 'f', 0) + " ms (bare JSON parse of " + QString::number(lines) +
                " lines)",
            "≤ 2000 ms", times[1] <= 2000);
    }
}

}  // namespace
}  // namespace cmdlookup

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using namespace cmdlookup;
    const QString program = QStringLiteral(CMDLOOKUP_PROGRAM);
    // One part alone when named: first-step, memory, log.
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // With no argument every part runs; otherwise only the part whose name matches exactly.
    const auto wanted = [&only](const char* part) {
        return only.isEmpty() || only == QLatin1String(part);
    };
    {
        // The simulator lives until the end of this block, so it outlasts the first two parts and
        // is gone before the log is timed. Its addresses 1 to 10 are those of the machines in
        // `Building`.
        SimProcess sim([] {
            QStringList args{"--quiet"};
            for (int a = 1; a <= 10; ++a) {
                args << "--address" << QString::number(a);
            }
            return args;
        }());
        if (wanted("first-step")) {
            FirstStep(sim.path());
        }
        if (wanted("memory")) {
            Memory(program, sim.path());
        }
    }
    if (wanted("log")) {
        Log(program);
    }
    std::printf("| %-58s | %-24s | %-40s | %-10s | %-6s |\n", "the site's day", "cmdlookup",
                "reference", "goal", "");
    std::printf("|%s|%s|%s|%s|%s|\n", QByteArray(60, '-').constData(),
                QByteArray(26, '-').constData(), QByteArray(42, '-').constData(),
                QByteArray(12, '-').constData(), QByteArray(8, '-').constData());
    // The UTF-8 copies are temporaries that last until the end of the whole `printf` statement, so
    // the pointers into them stay valid for the call.
    for (const auto& row : rows) {
        std::printf("| %-58s | %-24s | %-40s | %-10s | %-6s |\n", row.figure.toUtf8().constData(),
                    row.ours.toUtf8().constData(), row.reference.toUtf8().constData(),
                    row.goal.toUtf8().constData(), row.met ? "met" : "missed");
    }
    return 0;
}
