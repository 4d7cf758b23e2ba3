// The site monitor measured end to end against cmdlookup-sim on pseudo-terminals at 9600 baud,
// each simulator keeping the line time of every byte:
//   - a round of 30 machines on one line, beside the bare round on the same line in the same run:
//     30 状态查询 sent back to back on a MachineLink, each as soon as the last one's reply is in
//     (the wire's own pace, nothing else in the way);
//   - five lines × 30 machines at once: the monitor's round (its longest line's) beside the bare
//     rounds of the same five lines at once (the longest of them);
//   - a change on a machine (made at the simulator's panel, `apply FRAME` on its standard input)
//     until its state event, beside one round + 50 ms;
//   - a soak of 4 lines × 30 machines (10,000 rounds unless --rounds N): the process's CPU time
//     and resident memory before and after, beside a bare process running the same bare rounds on
//     four lines of its own at the same time.
// Prints one table with every goal, met or not.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "device/replies.h"
#include "link/machine_link.h"
#include "site/live/site_monitor.h"
#include "tests/support/sim_process.h"

namespace cmdlookup {
namespace {

constexpr int kBaud = 9600;
constexpr int kMachines = 30;
constexpr int kRounds = 5;  // rounds measured for a round's time (after one to warm up)
constexpr int kDefaultSoakRounds = 10000;
constexpr int kChanges = 8;

using Sims = std::vector<std::unique_ptr<SimProcess>>;

// Runs the event loop until `done` holds, looked at every 20 ms: the loop sleeps meanwhile, so
// that the process's CPU time is the work's alone.
void RunUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    check.start(20);
    if (!done()) {
        loop.exec();
    }
}

Sims StartSims(int lines, QStringList more = {}) {
    Sims sims;
    QStringList args{"--quiet"};
    for (int address = 1; address <= kMachines; ++address) {
        args << "--address" << QString::number(address);
    }
    for (int i = 0; i < lines; ++i) {
        sims.push_back(std::make_unique<SimProcess>(args + more));
    }
    return sims;
}

Site SiteOn(const Sims& sims) {
    Site site;
    site.profiles.insert("走廊", MachineSettings{});
    for (std::size_t i = 0; i < sims.size(); ++i) {
        SiteLine line;
        line.name = QStringLiteral("%1号线").arg(i + 1);
        line.port = sims[i]->path();
        line.baud = kBaud;
        site.lines.push_back(line);
        for (int address = 1; address <= kMachines; ++address) {
            SiteMachine machine;
            machine.line = line.name;
            machine.address = static_cast<std::uint8_t>(address);
            machine.profile = "走廊";
            site.machines.push_back(machine);
        }
    }
    return site;
}

double ResidentMb(const char* key) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) {
            return line.mid(static_cast<qsizetype>(qstrlen(key)))
                       .trimmed()
                       .split(' ')
                       .first()
                       .toDouble() /
                   1024.0;
        }
    }
    return 0;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The bare reference: 状态查询 to 01..30 in turn on a plain MachineLink, each sent as soon as
// the last one ended.
class BareLine {
public:
    explicit BareLine(const QString& port) {
        SerialSettings settings;
        settings.port = port;
        settings.baudRate = kBaud;
        QObject::connect(&link_, &MachineLink::finished, &link_, [this](const Exchange&) {
            if (++next_ > kMachines) {
                next_ = 1;
                ++rounds;
                ends.push_back(clock_.nsecsElapsed());
            }
            if (running_) {
                send();
            }
        });
        link_.open(settings);
    }
    void start() {
        running_ = true;
        clock_.start();
        send();
    }
    void stop() { running_ = false; }
    qint64 rounds = 0;
    std::vector<qint64> ends;  // when each round ended, ns from the start

private:
    void send() { link_.send(StatusQueryFrame(static_cast<std::uint8_t>(next_))); }
    MachineLink link_;
    QElapsedTimer clock_;
    int next_ = 1;
    bool running_ = false;
};

// The mean round of each bare line over kRounds rounds after one, all lines at once; µs.
std::vector<double> BareRounds(const Sims& sims) {
    std::vector<std::unique_ptr<BareLine>> lines;
    for (const auto& sim : sims) {
        lines.push_back(std::make_unique<BareLine>(sim->path()));
    }
    for (auto& line : lines) {
        line->start();
    }
    RunUntil([&] {
        return std::none_of(lines.begin(), lines.end(),
                            [](const auto& l) { return l->rounds < kRounds + 1; });
    });
    std::vector<double> mean;
    for (const auto& line : lines) {
        mean.push_back(static_cast<double>(line->ends[kRounds] - line->ends[0]) / 1000.0 / kRounds);
    }
    for (auto& line : lines) {
        line->stop();
    }
    QTest::qWait(200);
    return mean;
}

// The monitor's mean round of each line over kRounds rounds after one; µs.
std::vector<double> MonitorRounds(const Sims& sims) {
    SiteMonitor monitor(SiteOn(sims));
    std::vector<QElapsedTimer> since(sims.size());
    std::vector<double> mean(sims.size(), 0);
    QObject::connect(
        &monitor, &SiteMonitor::roundDone, &monitor, [&](const QString& line, qint64 rounds) {
            const std::size_t i = static_cast<std::size_t>(line.chopped(2).toInt() - 1);
            if (rounds == 1) {
                since[i].start();
            } else if (rounds == kRounds + 1) {
                mean[i] = static_cast<double>(since[i].nsecsElapsed()) / 1000.0 / kRounds;
            }
        });
    monitor.start();
    RunUntil(
        [&] { return std::none_of(mean.begin(), mean.end(), [](double m) { return m == 0; }); });
    monitor.stop();
    QTest::qWait(200);
    return mean;
}

// From a change made at the simulator's panel to its state event, each of kChanges changes at
// its own moment of the round; ms.
std::vector<double> ChangeDelays() {
    Sims sims = StartSims(1, {"--commands"});
    SiteMonitor monitor(SiteOn(sims));
    QElapsedTimer clock;
    std::optional<qint64> seen;
    int watched = 0;
    QObject::connect(&monitor, &SiteMonitor::event, &monitor, [&](const MonitorEvent& event) {
        if (event.kind == MonitorEvent::State && event.address == watched && !seen) {
            seen = clock.nsecsElapsed() / 1000;
        }
    });
    monitor.start();
    if (!QTest::qWaitFor(
            [&] { return !monitor.lines().empty() && monitor.lines().front().rounds >= 1; },
            60000)) {
        return {-1};
    }
    std::vector<double> delays;
    for (int i = 0; i < kChanges; ++i) {
        // Each change at another point of the round, on another machine.
        QTest::qWait(37 * i + 11);
        watched = 1 + (i * 7) % kMachines;
        const Bytes frame =
            Encode(Command{static_cast<std::uint8_t>(watched), kModeSwitchOn, 0,
                           static_cast<std::uint8_t>(1 + i % 8), CommandTypeOf(kModeSwitchOn, 0)});
        seen.reset();
        clock.start();
        sims.front()->input(QByteArray("apply ") +
                            QByteArray::fromStdString(WriteFrameText(frame, TextForm::Spaced)));
        QElapsedTimer limit;
        limit.start();
        RunUntil([&] { return seen.has_value() || limit.elapsed() > 10000; });
        delays.push_back(seen ? static_cast<double>(*seen) / 1000.0 : -1);
    }
    monitor.stop();
    return delays;
}

// One soak process: 4 lines × 30, the monitor or the bare rounds. Prints: rounds done (the
// fewest of a line), RSS after the first round, RSS at the end, CPU seconds, wall seconds.
int Soak(bool bare, int rounds) {
    Sims sims = StartSims(4);
    std::unique_ptr<SiteMonitor> monitor;
    std::vector<std::unique_ptr<BareLine>> lines;
    const auto fewest = [&]() -> qint64 {
        qint64 least = INT64_MAX;
        if (monitor) {
            for (const LineLive& line : monitor->lines()) {
                least = std::min(least, line.rounds);
            }
        }
        for (const auto& line : lines) {
            least = std::min(least, line->rounds);
        }
        return least;
    };
    if (bare) {
        for (const auto& sim : sims) {
            lines.push_back(std::make_unique<BareLine>(sim->path()));
            lines.back()->start();
        }
    } else {
        monitor = std::make_unique<SiteMonitor>(SiteOn(sims));
        monitor->start();
    }
    RunUntil([&] { return fewest() >= 1; });
    const double before = ResidentMb("VmRSS:");
    const double cpu = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunUntil([&] { return fewest() >= rounds + 1; });
    const double cpuUsed = CpuSeconds() - cpu;
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    std::printf("%lld %.3f %.3f %.3f %.3f\n", static_cast<long long>(fewest() - 1), before,
                ResidentMb("VmRSS:"), cpuUsed, seconds);
    return 0;
}

struct SoakFigures {
    long long rounds = 0;
    double before = 0;
    double after = 0;
    double cpu = 0;
    double seconds = 0;
    bool ok = false;
};

SoakFigures ReadSoak(QProcess& child) {
    child.waitForFinished(-1);
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || parts.size() != 5) {
        return {};
    }
    return {parts[0].toLongLong(), parts[1].toDouble(), parts[2].toDouble(),
            parts[3].toDouble(),   parts[4].toDouble(), true};
}

void Row(const QString& figure, const QString& ours, const QString& reference, const QString& goal,
         const QString& verdict) {
    const QString line = "| " + figure.leftJustified(46) + " | " + ours.rightJustified(12) + " | " +
                         reference.rightJustified(12) + " | " + goal.leftJustified(24) + " | " +
                         verdict.leftJustified(4) + " |";
    std::puts(line.toUtf8().constData());
}

QString Ms(double ms) {
    return QString::number(ms, 'f', 1) + " ms";
}

int Main(int soakRounds) {
    const QString self = QCoreApplication::applicationFilePath();
    // The soak's two processes run meanwhile, each with its own simulators.
    QProcess soak;
    QProcess bareSoak;
    soak.start(self, {"--soak", "monitor", QString::number(soakRounds)});
    bareSoak.start(self, {"--soak", "bare", QString::number(soakRounds)});

    double one = 0;
    double oneBare = 0;
    {
        Sims sims = StartSims(1);
        oneBare = BareRounds(sims).front() / 1000.0;
        one = MonitorRounds(sims).front() / 1000.0;
    }
    double five = 0;
    double fiveBare = 0;
    {
        Sims sims = StartSims(5);
        const std::vector<double> bare = BareRounds(sims);
        const std::vector<double> ours = MonitorRounds(sims);
        fiveBare = *std::max_element(bare.begin(), bare.end()) / 1000.0;
        five = *std::max_element(ours.begin(), ours.end()) / 1000.0;
    }
    const std::vector<double> delays = ChangeDelays();
    const double worst = *std::max_element(delays.begin(), delays.end());
    const bool allSeen = std::none_of(delays.begin(), delays.end(), [](double d) { return d < 0; });

    const SoakFigures s = ReadSoak(soak);
    const SoakFigures b = ReadSoak(bareSoak);

    const double wire = 1000.0 * (kShortFrameSize + kStatusReplySize) * 10 / kBaud;
    Row("site monitor figure, 9600 baud, 30 a line", "monitor", "bare", "goal", "");
    Row(QString(46, u'-'), QString(12, u'-'), QString(12, u'-'), QString(24, u'-'),
        QString(4, u'-'));
    Row("a round of 30 machines, one line", Ms(one), Ms(oneBare), "≤ 1.05 × bare",
        one <= 1.05 * oneBare ? "met" : "MISS");
    Row("  ratio", QString::number(one / oneBare, 'f', 3), "", "", "");
    Row("  30 × the frames' own line time", Ms(30 * wire), "", "", "");
    Row("a round of 5 lines × 30 at once (longest line)", Ms(five), Ms(fiveBare), "≤ 1.05 × bare",
        five <= 1.05 * fiveBare ? "met" : "MISS");
    Row("  ratio", QString::number(five / fiveBare, 'f', 3), "", "", "");
    // Held to the one line's round measured above.
    Row(QString("a change until its event, worst of %1").arg(kChanges), Ms(worst), Ms(one + 50),
        "≤ one round + 50 ms", allSeen && worst <= one + 50 ? "met" : "MISS");
    QStringList each;
    for (double d : delays) {
        each << QString::number(d, 'f', 0);
    }
    Row("  each (ms)", each.join(' '), "", "", "");
    if (!s.ok || !b.ok) {
        std::fprintf(stderr, "monitor_bench: a soak process failed\n%s%s",
                     soak.readAllStandardError().constData(),
                     bareSoak.readAllStandardError().constData());
        return 1;
    }
    const QString run = soakRounds == kDefaultSoakRounds
                            ? QStringLiteral("10,000 rounds")
                            : QStringLiteral("%1 rounds (short run)").arg(soakRounds);
    Row(QString("soak, 4 lines × 30, %1").arg(run), "monitor", "bare", "", "");
    Row("  rounds done (the fewest of a line)", QString::number(s.rounds),
        QString::number(b.rounds), "", "");
    Row("  wall time", QString::number(s.seconds, 'f', 0) + " s",
        QString::number(b.seconds, 'f', 0) + " s", "", "");
    const double cpu = 100.0 * s.cpu / s.seconds;
    const double cpuBare = 100.0 * b.cpu / b.seconds;
    Row("  CPU, % of one core", QString::number(cpu, 'f', 2) + " %",
        QString::number(cpuBare, 'f', 2) + " %", "≤ 3 %", cpu <= 3 ? "met" : "MISS");
    Row("  RSS after the first round", QString::number(s.before, 'f', 2) + " MB",
        QString::number(b.before, 'f', 2) + " MB", "", "");
    Row("  RSS at the end", QString::number(s.after, 'f', 2) + " MB",
        QString::number(b.after, 'f', 2) + " MB", "", "");
    const double growth = s.after - s.before;
    Row("  RSS growth", QString::number(growth, 'f', 2) + " MB",
        QString::number(b.after - b.before, 'f', 2) + " MB", "within ± 1 MB",
        std::abs(growth) <= 1 ? "met" : "MISS");
    std::printf(
        "\nEach line is a cmdlookup-sim of 30 machines at 9600 baud 8N1 on a pseudo-terminal. "
        "Bare: 状态查询 to 01..30 in turn on a MachineLink, each as soon as the last ended. A "
        "round's figure is the mean of %d rounds after the first. A change is 开启某一路 applied "
        "at the simulator (apply FRAME on its standard input) until the monitor's state event. "
        "The soak's two processes ran at the same time as the rest.\n",
        kRounds);
    return 0;
}

}  // namespace
}  // namespace cmdlookup

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == "--soak") {
        return cmdlookup::Soak(args[2] == "bare", args[3].toInt());
    }
    int rounds = cmdlookup::kDefaultSoakRounds;
    if (args.size() == 3 && args[1] == "--rounds") {
        bool ok = false;
        rounds = args[2].toInt(&ok);
        if (!ok || rounds < 10) {
            std::fprintf(stderr, "monitor_bench: --rounds takes a whole number from 10\n");
            return 2;
        }
    } else if (args.size() != 1) {
        std::fprintf(stderr, "usage: monitor_bench [--rounds N]   (the soak's; default 10000)\n");
        return 2;
    }
    return cmdlookup::Main(rounds);
}
