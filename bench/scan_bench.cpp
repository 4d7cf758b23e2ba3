// The scan that learns its line, against cmdlookup-sim at 9600 baud with replies that collide
// with a query still on the line (--collide), each figure beside the line time of the same
// frames (the queries asked and the replies given, 10 bits a byte) measured in the same run:
// 01..FF with six quick machines (and the steady scan of a fixed wait beside it), with one of
// them 300 ms late, with every one 300 ms late, with a single machine at FE, and site scan
// --planned of three lines of ten machines.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "link/bus_scan.h"
#include "link/machine_link.h"
#include "site/run/site_run.h"
#include "tests/support/sim_process.h"

namespace cmdlookup {
namespace {

constexpr int kBaud = 9600;

// A start and a stop bit go with the eight data bits, so a byte costs ten bit times: 960 bytes at
// 9600 baud give 1000 ms.
double WireMs(std::size_t bytes) {
    return static_cast<double>(bytes) * 10.0 * 1000.0 / kBaud;
}

struct Scanned {
    double ms = 0;
    double wireMs = 0;
    int found = 0;
    int expected = 0;
    bool exact = false;  // every machine found whole, and no other
    int askedAgain = 0;
};

// Starts a fresh simulator, scans addresses 1 to 255 once at the given pace and compares what
// answered with `machines`. The simulator comes first because the link opens its pseudo-terminal,
// and `scan` is declared after `link`, which it works on, so it is destroyed before it.
Scanned ScanLine(const QStringList& options, const std::vector<int>& machines, BusScan::Pace pace) {
    SimProcess sim(options + QStringList{"--quiet", "--collide"});
    SerialSettings settings;
    settings.port = sim.path();
    settings.baudRate = kBaud;
    MachineLink link;
    link.setRetries(kDefaultRetries);
    link.open(settings);
    BusScan scan(link);
    scan.setPace(pace);
    // The spy has to be listening before start(), or a finish could go by unrecorded.
    QSignalSpy finished(&scan, &BusScan::finished);
    QElapsedTimer clock;
    clock.start();
    scan.start(1, 255);
    // wait() runs the event loop the scan needs. After ten minutes it gives up, and the figures
    // then come from what has been found so far.
    finished.wait(600000);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    std::vector<int> found;
    bool whole = true;
    for (const Decoded& reply : scan.found()) {
        // std::get throws on any other kind of message, so this relies on found() holding machine
        // replies only.
        found.push_back(std::get<MachineReply>(reply.message).address);
        whole = whole && reply.checkHolds;
    }
    // The values follow the field order of Scanned. The line time counts one query per address and
    // one reply per machine, so queries asked again raise the ratio and not the reference.
    // Comparing the vectors also compares order and repeats: `machines` must be in the order
    // found() gives, and a machine listed twice is not exact.
    return {ms,
            WireMs(255 * kShortFrameSize + machines.size() * kMachineReplySize),
            static_cast<int>(found.size()),
            static_cast<int>(machines.size()),
            whole && found == machines,
            scan.askedAgain()};
}

struct Planned {
    double ms = 0;
    double lastReplyMs = 0;  // until the last machine of any line had answered
    double wireMs = 0;       // the longest line's queries and replies
    int found = 0;
};

// Three lines of ten machines, each line asked for its ten planned addresses and the stock
// address 01, where nothing answers.
Planned ScanPlanned() {
    // Declared before `run`, so the simulators and their pseudo-terminals outlive the scan that
    // uses them.
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<SiteLine> lines;
    std::vector<std::vector<std::uint8_t>> addresses;
    for (int l = 0; l < 3; ++l) {
        QStringList options{"--quiet", "--collide"};
        std::vector<std::uint8_t> planned{0x01};
        for (int m = 0; m < 10; ++m) {
            // Even addresses in a separate block per line: 0x10 to 0x22, 0x30 to 0x42 and 0x50 to
            // 0x62. No address occurs on two lines, and none is 01.
            const int address = 0x10 + l * 0x20 + m * 2;
            options << "--address" << QString::number(address);
            planned.push_back(static_cast<std::uint8_t>(address));
        }
        sims.push_back(std::make_unique<SimProcess>(options));
        SiteLine line;
        line.port = sims.back()->path();
        line.baud = kBaud;
        lines.push_back(line);
        // Both vectors grow in step, so entry l of each describes the same line.
        addresses.push_back(planned);
    }
    SiteRun run;
    QSignalSpy finished(&run, &SiteRun::finished);
    QElapsedTimer clock;
    double lastReply = 0;  // each line's progress comes as each of its exchanges ends
    // Each call overwrites the last, so the value left is the time of the final progress signal
    // from any line. It stays 0 if none comes.
    QObject::connect(&run, &SiteRun::lineProgress, &run, [&](const QString&, int, int) {
        lastReply = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    });
    clock.start();
    run.startScan(lines, addresses);
    finished.wait(60000);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // All three lines carry the same 11 queries and 10 replies and run side by side, so the time
    // of one stands for the site.
    return {ms, lastReply, WireMs(11 * kShortFrameSize + 10 * kMachineReplySize),
            static_cast<int>(run.findings().size())};
}

// Padding is done on the QString, before the conversion to UTF-8, so "≤" and "×" count as one
// column each. Longer text is not cut and pushes its row out of line. The flush shows each row as
// soon as its scan ends, even through a pipe.
void Line(const QString& figure, const QString& ours, const QString& reference,
          const QString& ratio, const QString& goal, const QString& verdict) {
    const QString line = "| " + figure.leftJustified(44) + " | " + ours.rightJustified(11) + " | " +
                         reference.rightJustified(11) + " | " + ratio.rightJustified(7) + " | " +
                         goal.leftJustified(24) + " | " + verdict.leftJustified(4) + " |";
    std::puts(line.toUtf8().constData());
    std::fflush(stdout);
}

// 9999 gives "9999 ms", 12500 gives "12.50 s".
QString Ms(double ms) {
    return ms >= 10000 ? QString::number(ms / 1000, 'f', 2) + " s"
                       : QString::number(ms, 'f', 0) + " ms";
}

QString Ratio(double a, double b) {
    return QString::number(a / b, 'f', 2) + "×";
}

QString Verdict(bool met) {
    return met ? "met" : "MISS";
}

int Main() {
    Line("scan figure, 9600 baud, --collide", "cmdlookup", "line time", "ratio", "goal", "");
    // These runs of dashes repeat the widths Line() pads to, so the two change together.
    Line(QString(44, u'-'), QString(11, u'-'), QString(11, u'-'), QString(7, u'-'),
         QString(24, u'-'), QString(4, u'-'));
    // Serves both as the simulator's addresses and as the expected result, hence the ascending
    // order.
    const std::vector<int> six{0x03, 0x11, 0x40, 0x80, 0xC8, 0xF0};
    QStringList quick;
    for (const int address : six) {
        quick << "--address" << QString::number(address);
    }
    // Speed alone does not meet the goal: a quick scan that missed a machine or found an extra one
    // is a MISS.
    const Scanned learned = ScanLine(quick, six, BusScan::Pace::Learning);
    Line("01..FF, six quick 03 11 40 80 C8 F0", Ms(learned.ms), Ms(learned.wireMs),
         Ratio(learned.ms, learned.wireMs), "≤ 15 s, every machine",
         Verdict(learned.exact && learned.ms <= 15000));
    const Scanned steady = ScanLine(quick, six, BusScan::Pace::Steady);
    Line("  the same --steady (a fixed 500 ms wait)", Ms(steady.ms), Ms(steady.wireMs),
         Ratio(steady.ms, steady.wireMs), "", "");
    // Goals are in milliseconds and shown in seconds, 15000 as "≤ 15 s". The first three rows add
    // a delay to the six quick machines, for one address or for all; the last has its own single
    // machine.
    const struct {
        const char* figure;
        QStringList options;
        std::vector<int> machines;
        double goalMs;
    } rows[] = {
        {"01..FF, C8 300 ms late, five quick", quick + QStringList{"--delay-at", "0xC8:300"}, six,
         15000},
        {"01..FF, 11 300 ms late, five quick", quick + QStringList{"--delay-at", "0x11:300"}, six,
         15000},
        {"01..FF, all six 300 ms late", quick + QStringList{"--delay", "300"}, six, 30000},
        {"01..FF, a single machine at FE", {"--address", "0xFE"}, {0xFE}, 15000},
    };
    for (const auto& row : rows) {
        const Scanned scanned = ScanLine(row.options, row.machines, BusScan::Pace::Learning);
        Line(QString::fromUtf8(row.figure), Ms(scanned.ms), Ms(scanned.wireMs),
             Ratio(scanned.ms, scanned.wireMs),
             QString("≤ %1 s, every machine").arg(row.goalMs / 1000),
             Verdict(scanned.exact && scanned.ms <= row.goalMs));
        Line(QString("  found %1 of %2%3, asked again %4")
                 .arg(scanned.found)
                 .arg(scanned.expected)
                 .arg(scanned.exact ? "" : " (not the very machines)")
                 .arg(scanned.askedAgain),
             "", "", "", "", "");
    }
    const Planned planned = ScanPlanned();
    // Found is only a count here, 3 × 10 = 30, with no check of which addresses answered. The time
    // judged includes the listening after the last query, which the next row leaves out.
    Line("site scan --planned, 3 lines × 10 machines", Ms(planned.ms), Ms(planned.wireMs),
         Ratio(planned.ms, planned.wireMs), "≤ 1.2× line",
         Verdict(planned.found == 30 && planned.ms <= 1.2 * planned.wireMs));
    Line("  until the last exchange ended", Ms(planned.lastReplyMs), Ms(planned.wireMs),
         Ratio(planned.lastReplyMs, planned.wireMs), "", "");
    std::printf(
        "\nOne run each, timeout 500 ms, one retry, the simulator's replies colliding with a "
        "query sent while they are on the line (a late reply always does). Line time: 255 "
        "queries (the site: 11 a line, the lines in parallel) and the replies of the machines "
        "there, at 10 bits a byte. The planned scan asks each line's 10 machines and the stock "
        "address 01, where nothing answers: after its last query a scan listens until the "
        "timeout of every address asked with a shorter wait has passed, so that a slow machine "
        "is never missed.\n");
    // The exit status is 0 whatever the verdicts, which appear only in the table.
    return 0;
}

}  // namespace
}  // namespace cmdlookup

// The application object must exist before the waits in Main(), which run their own event loops,
// so exec() is not called.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    return cmdlookup::Main();
}
