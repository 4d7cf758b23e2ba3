// The scan that learns its line, against cmdlookup-sim at 9600 baud, each figure beside the line
// time of the same frames (the queries asked and the replies given, 10 bits a byte) measured in
// the same run: 01..FF with three quick machines (and the steady scan of a fixed wait beside it),
// with a slow machine among them, with a single machine at FE, with every machine slow, and
// site scan --planned of three lines of ten machines.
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

double WireMs(std::size_t bytes) {
    return static_cast<double>(bytes) * 10.0 * 1000.0 / kBaud;
}

struct Scanned {
    double ms = 0;
    double wireMs = 0;
    int found = 0;
    int expected = 0;
};

Scanned ScanLine(const QStringList& options, int machines, BusScan::Pace pace) {
    SimProcess sim(options + QStringList{"--quiet"});
    SerialSettings settings;
    settings.port = sim.path();
    settings.baudRate = kBaud;
    MachineLink link;
    link.setRetries(kDefaultRetries);
    link.open(settings);
    BusScan scan(link);
    scan.setPace(pace);
    QSignalSpy finished(&scan, &BusScan::finished);
    QElapsedTimer clock;
    clock.start();
    scan.start(1, 255);
    finished.wait(600000);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return {ms, WireMs(255 * kShortFrameSize + machines * kMachineReplySize),
            static_cast<int>(scan.found().size()), machines};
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
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<SiteLine> lines;
    std::vector<std::vector<std::uint8_t>> addresses;
    for (int l = 0; l < 3; ++l) {
        QStringList options{"--quiet"};
        std::vector<std::uint8_t> planned{0x01};
        for (int m = 0; m < 10; ++m) {
            const int address = 0x10 + l * 0x20 + m * 2;
            options << "--address" << QString::number(address);
            planned.push_back(static_cast<std::uint8_t>(address));
        }
        sims.push_back(std::make_unique<SimProcess>(options));
        SiteLine line;
        line.port = sims.back()->path();
        line.baud = kBaud;
        lines.push_back(line);
        addresses.push_back(planned);
    }
    SiteRun run;
    QSignalSpy finished(&run, &SiteRun::finished);
    QElapsedTimer clock;
    double lastReply = 0;  // each line's progress comes as each of its exchanges ends
    QObject::connect(&run, &SiteRun::lineProgress, &run, [&](const QString&, int, int) {
        lastReply = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    });
    clock.start();
    run.startScan(lines, addresses);
    finished.wait(60000);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return {ms, lastReply, WireMs(11 * kShortFrameSize + 10 * kMachineReplySize),
            static_cast<int>(run.findings().size())};
}

void Line(const QString& figure, const QString& ours, const QString& reference,
          const QString& ratio, const QString& goal, const QString& verdict) {
    const QString line = "| " + figure.leftJustified(44) + " | " + ours.rightJustified(11) + " | " +
                         reference.rightJustified(11) + " | " + ratio.rightJustified(7) + " | " +
                         goal.leftJustified(24) + " | " + verdict.leftJustified(4) + " |";
    std::puts(line.toUtf8().constData());
    std::fflush(stdout);
}

QString Ms(double ms) {
    return ms >= 10000 ? QString::number(ms / 1000, 'f', 2) + " s"
                       : QString::number(ms, 'f', 0) + " ms";
}

QString Ratio(double a, double b) {
    return QString::number(a / b, 'f', 2) + "×";
}

int Main() {
    Line("scan figure, 9600 baud", "cmdlookup", "line time", "ratio", "goal", "");
    Line(QString(44, u'-'), QString(11, u'-'), QString(11, u'-'), QString(7, u'-'),
         QString(24, u'-'), QString(4, u'-'));
    const QStringList quick{"--address", "3", "--address", "0x11", "--address", "0xC8"};
    const Scanned learned = ScanLine(quick, 3, BusScan::Pace::Learning);
    Line("01..FF, quick 03 11 C8", Ms(learned.ms), Ms(learned.wireMs),
         Ratio(learned.ms, learned.wireMs), "≤ 15 s and ≤ 6× line",
         learned.found == 3 && learned.ms <= 15000 && learned.ms <= 6 * learned.wireMs ? "met"
                                                                                       : "MISS");
    const Scanned steady = ScanLine(quick, 3, BusScan::Pace::Steady);
    Line("  the same --steady (a fixed 500 ms wait)", Ms(steady.ms), Ms(steady.wireMs),
         Ratio(steady.ms, steady.wireMs), "", "");
    const struct {
        const char* figure;
        QStringList options;
        int machines;
    } slow[] = {
        {"01..FF, C8 answering 300 ms late", quick + QStringList{"--delay-at", "0xC8:300"}, 3},
        {"01..FF, a single machine at FE", {"--address", "0xFE"}, 1},
        {"01..FF, 03 11 C8 all 300 ms late", quick + QStringList{"--delay", "300"}, 3},
    };
    for (const auto& row : slow) {
        const Scanned scanned = ScanLine(row.options, row.machines, BusScan::Pace::Learning);
        Line(QString::fromUtf8(row.figure), Ms(scanned.ms), Ms(scanned.wireMs),
             Ratio(scanned.ms, scanned.wireMs),
             QString("every machine (%1 of %2)").arg(scanned.found).arg(scanned.expected),
             scanned.found == scanned.expected ? "met" : "MISS");
    }
    const Planned planned = ScanPlanned();
    Line("site scan --planned, 3 lines × 10 machines", Ms(planned.ms), Ms(planned.wireMs),
         Ratio(planned.ms, planned.wireMs), "≤ 1.2× line",
         planned.found == 30 && planned.ms <= 1.2 * planned.wireMs ? "met" : "MISS");
    Line("  until the last exchange ended", Ms(planned.lastReplyMs), Ms(planned.wireMs),
         Ratio(planned.lastReplyMs, planned.wireMs), "", "");
    std::printf(
        "\nOne run each, timeout 500 ms, one retry. Line time: 255 queries (the site: 11 a line, "
        "the lines in parallel) and the replies of the machines there, at 10 bits a byte. The "
        "planned scan asks each line's 10 machines and the stock address 01, where nothing "
        "answers: after its last query a scan listens until the timeout of every address asked "
        "with a shorter wait has passed, so that a slow machine is never missed.\n");
    return 0;
}

}  // namespace
}  // namespace cmdlookup

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    return cmdlookup::Main();
}
