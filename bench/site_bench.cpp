// A whole site measured end to end against cmdlookup-sim on pseudo-terminals, each simulator
// keeping the line time of every byte at the baud rate its port is set to:
//   - apply (backup read, then write with its read-back check) on 4 lines × 8 machines at 9600
//     baud, beside the longest line alone (one line of 8, the same code), alternating;
//   - check of 255 machines on one line at 9600 baud, against the line's floor: the line time of
//     every frame out and every reply back;
//   - the commissioning report of 250 machines to HTML and to PDF, from the report to the file on
//     disk, beside the same number of bytes written through QSaveFile and an empty PDF page;
//   - peak memory while applying 4 × 255 machines, against the same process idle with its four
//     lines open just before the run (separate processes, one a round).
// Prints one table with every goal, met or not.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "device/replies.h"
#include "link/machine_link.h"
#include "site/print/site_report_pdf.h"
#include "site/run/site_run.h"
#include "tests/support/sim_process.h"

namespace cmdlookup {
namespace {

constexpr int kBitsPerByte = 10;  // 8N1: a start bit, 8 data bits, a stop bit

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double WireMs(double bytes, int baud) {
    return 1000.0 * bytes * kBitsPerByte / baud;
}

QStringList Addresses(int count, QStringList more = {}) {
    QStringList args;
    for (int address = 1; address <= count; ++address) {
        args << "--address" << QString::number(address);
    }
    return args + more;
}

MachineSettings Wanted() {
    MachineSettings settings;
    for (int i = 0; i < kDelayEntries; ++i) {
        settings.delays[static_cast<std::size_t>(i)] = Delay{10 + i, i % 5 == 2};
    }
    settings.locked = true;
    return settings;
}

// `count` machines at 01.. on each of the simulators' lines, all of one profile.
Site SiteOn(const std::vector<std::unique_ptr<SimProcess>>& sims, int count, int baud,
            std::optional<int> pauseMs = std::nullopt) {
    Site site;
    site.profiles.insert("走廊", Wanted());
    for (std::size_t i = 0; i < sims.size(); ++i) {
        SiteLine line;
        line.name = QStringLiteral("%1号线").arg(i + 1);
        line.port = sims[i]->path();
        line.baud = baud;
        line.pauseMs = pauseMs;
        site.lines.push_back(line);
        for (int address = 1; address <= count; ++address) {
            site.machines.push_back(SiteMachine{line.name,
                                                static_cast<std::uint8_t>(address),
                                                QStringLiteral("%1楼配电间").arg(address),
                                                "走廊",
                                                std::nullopt,
                                                {},
                                                {}});
        }
    }
    return site;
}

std::vector<std::unique_ptr<SimProcess>> Sims(int lines, const QStringList& args) {
    std::vector<std::unique_ptr<SimProcess>> sims;
    for (int i = 0; i < lines; ++i) {
        sims.push_back(std::make_unique<SimProcess>(args));
    }
    return sims;
}

// Runs `start` to its end, in ms from the start; -1 unless it ended with a result for each of
// the `machines` and, unless `matched` takes their count instead, every one matched.
double RunMs(SiteRun& run, std::size_t machines, const std::function<bool()>& start,
             int* matched = nullptr) {
    QEventLoop loop;
    QObject::connect(&run, &SiteRun::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(1200000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    if (!start()) {
        return -1;
    }
    loop.exec();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    if (run.running() || run.results().size() != machines) {
        std::fprintf(stderr, "not finished: %zu results, %s\n", run.results().size(),
                     run.error().toUtf8().constData());
        return -1;
    }
    int count = 0;
    for (const SiteResult& result : run.results()) {
        if (result.outcome == SiteResult::Matched) {
            ++count;
        } else {
            std::fprintf(stderr, "%s\n", SiteResultText(result).toUtf8().constData());
            if (matched == nullptr) {
                return -1;
            }
        }
    }
    if (matched != nullptr) {
        *matched = count;
    }
    return ms;
}

double ApplyMs(const Site& site, const QStringList& lines = {}, int* matched = nullptr) {
    QTemporaryDir dir;
    SiteRun run;
    const auto machines = static_cast<std::size_t>(std::count_if(
        site.machines.begin(), site.machines.end(),
        [&](const SiteMachine& m) { return lines.isEmpty() || lines.contains(m.line); }));
    return RunMs(
        run, machines, [&] { return run.startApply(site, dir.filePath("backup.json"), lines); },
        matched);
}

struct Parallel {
    double four = 0;
    double one = 0;
};

// 4 lines of 8 machines at 9600 baud, the default pause after each written frame; the reference
// is the first line alone, in the same run of the same code. Alternating, medians.
Parallel MeasureParallel(int rounds) {
    const auto sims = Sims(4, Addresses(8, {"--quiet"}));
    const Site site = SiteOn(sims, 8, 9600);
    std::vector<double> four;
    std::vector<double> one;
    for (int round = 0; round < rounds; ++round) {
        for (int which = 0; which < 2; ++which) {
            if ((which == 0) == (round % 2 == 0)) {
                four.push_back(ApplyMs(site));
            } else {
                one.push_back(ApplyMs(site, {site.lines.front().name}));
            }
        }
    }
    if (std::count(four.begin(), four.end(), -1.0) + std::count(one.begin(), one.end(), -1.0)) {
        return {-1, -1};
    }
    return {Median(four), Median(one)};
}

struct Check {
    double floor = 0;
    double measured = 0;
};

// 255 machines on one line at 9600 baud, every one answering. The line's floor: each machine is
// one 机器查询 out (a short frame) and one machine reply back, at 10 bits a byte, sent back to
// back: reads have no pause after them (only written frames do), and no machine is silent, so no
// timeout is waited. Medians.
Check MeasureCheck(int rounds) {
    const auto sims = Sims(1, Addresses(255, {"--quiet"}));
    Site site = SiteOn(sims, 255, 9600);
    site.profiles["走廊"] = MachineSettings{};  // as a new machine has them: every field matches
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        SiteRun run;
        const double ms = RunMs(run, site.machines.size(), [&] { return run.startCheck(site); });
        if (ms < 0) {
            return {-1, -1};
        }
        times.push_back(ms);
    }
    return {WireMs(255.0 * (kShortFrameSize + kMachineReplySize), 9600), Median(times)};
}

// 250 machines on one line: every one matched but a few that differ in two fields and one that
// did not answer, each result with all 20 fields compared, as a check reports them.
SiteReport Report250() {
    SiteReport report;
    report.site.texts.name = "2号楼配电工程";
    report.site.texts.project = "二期";
    report.site.texts.customer = "某某物业";
    report.site.texts.technician = "王工";
    SiteLine line;
    line.name = "1号线";
    line.port = "/dev/ttyUSB0";
    report.site.lines = {line};
    report.site.profiles.insert("走廊", Wanted());
    for (int i = 0; i < 250; ++i) {
        report.site.machines.push_back(SiteMachine{line.name,
                                                   static_cast<std::uint8_t>(i + 1),
                                                   QStringLiteral("%1楼配电间").arg(i + 1),
                                                   "走廊",
                                                   std::nullopt,
                                                   {},
                                                   {}});
        SiteResult result;
        result.machine = static_cast<std::size_t>(i);
        result.line = line.name;
        result.address = static_cast<std::uint8_t>(i + 1);
        result.name = report.site.machines.back().name;
        result.outcome = SiteResult::Matched;
        result.at = QDateTime::currentDateTime();
        for (int field = 0; field < 20; ++field) {
            result.checks.push_back(FieldCheck{"开机延时 CH" + std::to_string(field % 8 + 1),
                                               "30 = 15秒", "30 = 15秒", FieldCheck::Same});
        }
        if (i % 50 == 7) {
            result.outcome = SiteResult::Differs;
            result.checks[3] = {"开机延时 CH3", "30 = 15秒", "1 = 0.5秒", FieldCheck::Different};
            result.checks[19] = {"锁定", "锁定", "未锁定", FieldCheck::Different};
        } else if (i == 120) {
            result.outcome = SiteResult::NoReply;
            result.checks.clear();
        }
        report.results.push_back(result);
    }
    report.operation = SiteResult::Check;
    report.at = QDateTime::currentDateTime();
    report.version = "bench";
    return report;
}

double TimeMs(const std::function<bool()>& work) {
    QElapsedTimer clock;
    clock.start();
    const bool done = work();
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return done ? ms : -1;
}

// The bare references: the same bytes through QSaveFile, and one empty A4 page of QPdfWriter.
bool SaveBytes(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool EmptyPdf(const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    {
        QPdfWriter writer(&file);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter;
        if (!painter.begin(&writer)) {
            return false;
        }
        painter.end();
    }
    return file.commit();
}

struct Reports {
    double htmlFirst = 0;
    double html = 0;
    double htmlBare = 0;
    double pdfFirst = 0;  // the first in the process: the fonts looked up and loaded
    double pdf = 0;
    double pdfBare = 0;
    qint64 htmlBytes = 0;
    qint64 pdfBytes = 0;
    int pdfPages = 0;
};

// The first of each in the process (as the command line makes one report), then medians of
// `rounds`, each beside its reference, alternating.
Reports MeasureReports(int rounds) {
    const SiteReport report = Report250();
    QTemporaryDir dir;
    const QString html = dir.filePath("r.html");
    const QString pdf = dir.filePath("r.pdf");
    Reports r;
    r.pdfFirst = TimeMs([&] { return WriteSiteReportFile(pdf, report).isEmpty(); });
    r.htmlFirst = TimeMs([&] { return WriteSiteReportFile(html, report).isEmpty(); });
    const QByteArray bytes(QFileInfo(html).size(), 'x');
    std::vector<double> times[4];
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 4; ++i) {
            switch ((round + i) % 4) {
                case 0:
                    times[0].push_back(
                        TimeMs([&] { return WriteSiteReportFile(html, report).isEmpty(); }));
                    break;
                case 1:
                    times[1].push_back(TimeMs([&] { return SaveBytes(dir.filePath("b"), bytes); }));
                    break;
                case 2:
                    times[2].push_back(
                        TimeMs([&] { return WriteSiteReportFile(pdf, report).isEmpty(); }));
                    break;
                default:
                    times[3].push_back(TimeMs([&] { return EmptyPdf(dir.filePath("e.pdf")); }));
                    break;
            }
        }
    }
    r.html = Median(times[0]);
    r.htmlBare = Median(times[1]);
    r.pdf = Median(times[2]);
    r.pdfBare = Median(times[3]);
    r.htmlBytes = QFileInfo(html).size();
    r.pdfBytes = QFileInfo(pdf).size();
    QFile file(pdf);
    if (file.open(QIODevice::ReadOnly)) {
        r.pdfPages = static_cast<int>(file.readAll().count("/Type /Page\n"));
    }
    for (const std::vector<double>& list : times) {
        if (std::count(list.begin(), list.end(), -1.0)) {
            r.html = -1;
        }
    }
    return r;
}

double ResidentMb(const char* field) {
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            return line.mid(static_cast<int>(std::strlen(field)))
                       .trimmed()
                       .split(' ')
                       .first()
                       .toDouble() /
                   1024.0;
        }
    }
    return 0;
}

// In a process of its own: the simulators of 4 lines of 255 machines at 115200 baud with a 5 ms
// pause (memory does not depend on the pace), the site in memory, its four lines opened. Idle is
// the peak resident size then; the lines are closed again and the site applied (backup, writes,
// every result), and the peak taken once it has finished. Prints both, the peak -1 when the
// apply did not end with a result for every machine, and how many matched.
int MemoryChild() {
    const auto sims = Sims(4, Addresses(255, {"--quiet"}));
    const Site site = SiteOn(sims, 255, 115200, 5);
    {
        std::vector<std::unique_ptr<MachineLink>> links;
        for (const SiteLine& line : site.lines) {
            links.push_back(std::make_unique<MachineLink>());
            if (!links.back()->open(LineSerialSettings(line, nullptr))) {
                std::printf("-1 -1\n");
                return 1;
            }
        }
        QEventLoop loop;
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const double idle = ResidentMb("VmHWM:");
    int matched = 0;
    const double ms = ApplyMs(site, {}, &matched);
    std::printf("%.3f %.3f %d\n", idle, ms < 0 ? -1.0 : ResidentMb("VmHWM:"), matched);
    return 0;
}

struct Memory {
    double idle = 0;
    double peak = 0;
    int matched = 0;  // of the 4 × 255 machines, in the last round
};

Memory MeasureMemory(int rounds) {
    std::vector<double> idle;
    std::vector<double> peak;
    int matched = 0;
    for (int round = 0; round < rounds; ++round) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--memory"});
        child.waitForFinished(1200000);
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        if (figures.size() != 3 || figures[1].toDouble() < 0) {
            return {-1, -1, 0};
        }
        idle.push_back(figures[0].toDouble());
        peak.push_back(figures[1].toDouble());
        matched = figures[2].toInt();
    }
    return {Median(idle), Median(peak), matched};
}

// One row of the table; columns are padded by characters, not bytes, for the ≤ and × signs.
void Line(const QString& figure, const QString& ours, const QString& reference,
          const QString& ratio, const QString& goal, const QString& verdict) {
    const QString line = "| " + figure.leftJustified(40) + " | " + ours.rightJustified(11) + " | " +
                         reference.rightJustified(11) + " | " + ratio.rightJustified(7) + " | " +
                         goal.leftJustified(19) + " | " + verdict.leftJustified(4) + " |";
    std::puts(line.toUtf8().constData());
    std::fflush(stdout);
}

void Row(const QString& figure, const QString& ours, const QString& reference, const QString& ratio,
         const QString& goal, bool met) {
    Line(figure, ours, reference, ratio, goal, met ? "met" : "MISS");
}

QString Ms(double ms) {
    return QString::number(ms, 'f', 2) + " ms";
}

QString Ratio(double ours, double reference, int digits = 3) {
    return ours > 0 && reference > 0 ? QString::number(ours / reference, 'f', digits) + "×"
                                     : QStringLiteral("–");
}

int Main() {
    Line("site figure (medians)", "cmdlookup", "reference", "ratio", "goal", "");
    Line(QString(40, u'-'), QString(11, u'-'), QString(11, u'-'), QString(7, u'-'),
         QString(19, u'-'), QString(4, u'-'));

    const Reports reports = MeasureReports(7);
    Row("report of 250 machines to HTML", Ms(reports.html), Ms(reports.htmlBare),
        Ratio(reports.html, reports.htmlBare, 1), "< 1000 ms",
        reports.html > 0 && reports.html < 1000 && reports.htmlFirst < 1000);
    Line("  the first in the process", Ms(reports.htmlFirst), "", "", "", "");
    Row("report of 250 machines to PDF", Ms(reports.pdf), Ms(reports.pdfBare),
        Ratio(reports.pdf, reports.pdfBare, 1), "< 1000 ms",
        reports.html > 0 && reports.pdf < 1000 && reports.pdfFirst < 1000);
    Line("  the first in the process", Ms(reports.pdfFirst), "", "", "", "");

    const Parallel parallel = MeasureParallel(5);
    Row("apply 4 lines × 8 machines, 9600 baud", Ms(parallel.four), Ms(parallel.one),
        Ratio(parallel.four, parallel.one), "≤ 1.10× one line",
        parallel.four > 0 && parallel.four <= 1.10 * parallel.one);

    const Check check = MeasureCheck(3);
    Row("check 255 machines, one line, 9600", Ms(check.measured), Ms(check.floor),
        Ratio(check.measured, check.floor), "≤ 1.05× line floor",
        check.measured > 0 && check.measured <= 1.05 * check.floor);

    const Memory memory = MeasureMemory(3);
    Row("peak memory, apply 4 × 255 machines", QString::number(memory.peak, 'f', 2) + " MB",
        QString::number(memory.idle, 'f', 2) + " MB",
        "+" + QString::number(memory.peak - memory.idle, 'f', 2), "≤ idle + 5 MB",
        memory.peak > 0 && memory.peak <= memory.idle + 5.0);
    Line("  machines matched", QString::number(memory.matched), "1020", "", "", "");

    std::printf(
        "\nReports: the first of each in the process, then medians of 7 alternating with their "
        "references (the same %lld bytes through QSaveFile; one empty A4 page of QPdfWriter); the "
        "PDF has %d pages, %lld bytes. Apply: medians of 5, four lines and the first line alone "
        "alternating, the backup read and the default pause of 100 ms after each written frame. "
        "Check: medians of 3; the floor is 255 × (%zu + %zu) bytes at 10 bits a byte. Memory: "
        "medians of 3 processes; idle is the peak resident size with the site in memory and its "
        "four lines open, just before the run.\n",
        static_cast<long long>(reports.htmlBytes), reports.pdfPages,
        static_cast<long long>(reports.pdfBytes), kShortFrameSize, kMachineReplySize);
    return 0;
}

}  // namespace
}  // namespace cmdlookup

int main(int argc, char* argv[]) {
    if (argc == 2 && QByteArray(argv[1]) == "--memory") {
        // As the command line applies a site: a bare Qt Core application.
        QCoreApplication app(argc, argv);
        return cmdlookup::MemoryChild();
    }
    // The PDF report needs a Gui application; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    return cmdlookup::Main();
}
