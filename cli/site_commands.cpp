// A whole site: scan, apply, check. Each is a row of the site's table (SiteSubcommands), which
// `cmdlookup site NAME` runs; another joins them as a row of its own.
#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>

#include "cli/cli_texts.h"
#include "cli/command_line.h"
#include "cli/monitor_texts.h"
#include "cli/options.h"
#include "cli/subcommands.h"
#include "settings/file_errors.h"
#include "site/file/site_file.h"
#include "site/file/site_update.h"
#include "site/print/site_report_pdf.h"
#include "site/run/site_report.h"
#include "site/run/site_run.h"

namespace cmdlookup::cli {

namespace {

// The exit code of a check or an apply that ran to its end: 0 when every machine matched, else
// the worst of 1 (a port failed or closed), 3 (no reply) and 4 (a field differs, or a damaged
// reply), in that order, as write has it. A run cancelled with Ctrl+C is 130 whatever its
// results.
int ExitCode(const std::vector<SiteResult>& results) {
    int code = kExitOk;
    for (const SiteResult& result : results) {
        SiteResult::Outcome outcome = result.outcome;
        if (outcome == SiteResult::NotRead) {
            outcome = result.readOutcome;
        }
        switch (outcome) {
            case SiteResult::Matched:
            case SiteResult::NotRead:
                break;
            case SiteResult::PortLost:
            case SiteResult::Cancelled:
            case SiteResult::WriteCut:
                code = kExitPortError;
                break;
            case SiteResult::NoReply:
                code = code == kExitPortError ? code : kExitNoReply;
                break;
            case SiteResult::Differs:
            case SiteResult::BadCheck:
                code = code == kExitOk ? kExitBadCheck : code;
                break;
        }
    }
    return code;
}

// A word as a shell reads it back: as it is when nothing in it is special, else in single
// quotes (a line's name may hold a space).
QString ShellWord(const QString& word) {
    static const QString special = QStringLiteral(" \t\n'\"\\$`!*?[]{}()<>|&;#~");
    const bool plain = !word.isEmpty() && std::none_of(word.begin(), word.end(),
                                                       [](QChar c) { return special.contains(c); });
    if (plain) {
        return word;
    }
    QString quoted = word;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return "'" + quoted + "'";
}

// Runs a check or an apply, started by `start` once everything is listening (false: refused,
// nothing sent), a line a machine; then the report.
int RunSite(SiteRun& run, const QCommandLineParser& parser, SiteResult::Operation operation,
            const std::function<bool()>& start) {
    // Ctrl+C cancels: the machines not done are reported 已取消, the backup kept, and the report
    // still written with what was done.
    bool interrupted = false;
    const Interrupt interrupt([&run, &interrupted] {
        interrupted = interrupted || run.running();
        run.cancel();
    });
    const int code = RunLoop([&](std::function<void(int)> done) {
        QObject::connect(&run, &SiteRun::machineDone, &run, [](const SiteResult& result) {
            // Each as it comes, also into a pipe.
            Out(SiteResultText(result));
            std::fflush(stdout);
        });
        QObject::connect(&run, &SiteRun::portFailed, &run,
                         [](const QString& line, const QString& message) {
                             Err(Text(kLinePortFailed).arg(line, message));
                         });
        QObject::connect(&run, &SiteRun::backupWritten, &run, [](const QString& path) {
            // At once, also into a pipe: the writes begin now.
            Out(Text(kBackupWritten).arg(path));
            std::fflush(stdout);
        });
        QObject::connect(&run, &SiteRun::finished, &run, [&run, &interrupted, done](bool) {
            if (!run.error().isEmpty()) {
                Err(run.error());  // the backup could not be written: nothing was
                return done(kExitNotSaved);
            }
            // The way back: the backup, on the lines where a write was cut short, and no
            // others (their machines were done, and may have matched).
            QStringList cutLines;
            for (const SiteResult& result : run.results()) {
                if (result.outcome == SiteResult::WriteCut && !cutLines.contains(result.line)) {
                    cutLines << result.line;
                }
            }
            if (!cutLines.isEmpty() && !run.backupPath().isEmpty()) {
                QString command = ShellWord(run.backupPath());
                for (const QString& line : cutLines) {
                    command += " --line " + ShellWord(line);
                }
                Err(Text(kRestoreWithBackup).arg(command));
            }
            if (interrupted) {
                Err(Text(kCancelled));
                return done(kExitCancelled);
            }
            done(ExitCode(run.results()));
        });
        if (!start()) {
            done(Fail({run.error()}));
        }
    });
    // The visit log beside the site file: what was done, whatever the report's fate.
    // A run refused before anything was sent, or that wrote nothing for want of its backup, is
    // no visit's.
    const bool done = !run.results().empty() && run.error().isEmpty();
    // A backup applied is a restore of the site it was made of, a record of that site's log.
    const QString sitePath = parser.positionalArguments().front();
    const bool restore = operation == SiteResult::Apply && !run.site().backupOf.isEmpty();
    VisitRecord record = SiteRunRecord(
        run.site(),
        restore                          ? VisitKind::Restore
        : operation == SiteResult::Apply ? VisitKind::Apply
                                         : VisitKind::Check,
        run.results(), operation == SiteResult::Apply ? parser.values("line") : QStringList());
    record.backup = QFileInfo(run.backupPath()).fileName();
    QStringList notes;
    if (restore) {
        notes << Text(kRestoredFrom).arg(QFileInfo(sitePath).fileName());
    }
    if (interrupted) {
        notes << Text(kCancelled);
    }
    record.note = notes.join(QStringLiteral("；"));
    const auto log = [&](int result) {
        if (done) {
            AppendRunRecord(VisitSitePath(sitePath, run.site()), record);
        }
        return result;
    };
    if (!parser.isSet("report") || !run.error().isEmpty()) {
        return log(code);
    }
    SiteReport report;
    report.site = run.site();
    report.operation = operation;
    report.at = QDateTime::currentDateTime();
    report.version = QStringLiteral(CMDLOOKUP_VERSION);
    report.backup = QFileInfo(run.backupPath()).fileName();
    report.results = run.results();
    const QString path = parser.value("report");
    // Made meanwhile (by another program, or another run): still not replaced.
    QString error =
        QFileInfo::exists(path) ? Text(kReportExists).arg(path) : WriteSiteReportFile(path, report);
    if (!error.isEmpty()) {
        Err(error);
        // The machines were done: only a run that went well says so by the report's own code.
        return log(code == kExitOk ? kExitNotSaved : code);
    }
    Out(Text(kReportWritten).arg(path));
    record.report = QFileInfo(path).fileName();
    return log(code);
}

// Why the report asked for cannot be written, before anything is sent: its name, its folder, and
// a file made and removed there.
std::optional<Failure> ReportOptionError(const QCommandLineParser& parser) {
    if (parser.isSet("report")) {
        const QString path = parser.value("report");
        if (QString error = SiteReportPathError(path); !error.isEmpty()) {
            return Failure{error};
        }
        // A report is a record the customer may have signed: never replaced.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            return Failure{Text(kReportExists).arg(path)};
        }
        if (const QString why = WriteTrialError(path); !why.isEmpty()) {
            return Failure{Text(kReportNotWritable).arg(path, why)};
        }
    }
    return std::nullopt;
}

// --retries for every line, when given: the lines' own otherwise.
std::optional<Failure> SetRetries(SiteRun& run, const QCommandLineParser& parser) {
    const auto retries = ReadRetries(parser);
    if (const auto* failure = std::get_if<Failure>(&retries)) {
        return *failure;
    }
    run.setRetries(std::get<std::optional<int>>(retries));
    return std::nullopt;
}

int RunSiteCheck(const QCommandLineParser& parser) {
    if (std::optional<Failure> failure = ReportOptionError(parser)) {
        return Fail(*failure);
    }
    const auto site = ReadSiteArgument(parser);
    if (const auto* failure = std::get_if<Failure>(&site)) {
        return Fail(*failure);
    }
    SiteRun run;
    if (std::optional<Failure> failure = SetRetries(run, parser)) {
        return Fail(*failure);
    }
    return RunSite(run, parser, SiteResult::Check,
                   [&] { return run.startCheck(std::get<0>(site).second, parser.values("line")); });
}

int RunSiteApply(const QCommandLineParser& parser) {
    if (std::optional<Failure> failure = ReportOptionError(parser)) {
        return Fail(*failure);
    }
    const auto site = ReadSiteArgument(parser);
    if (const auto* failure = std::get_if<Failure>(&site)) {
        return Fail(*failure);
    }
    // The backup is of the site (for a backup applied, of the site it was made of), beside it.
    const QString sitePath =
        VisitSitePath(parser.positionalArguments().front(), std::get<0>(site).second);
    const QString backup =
        parser.isSet("backup") ? parser.value("backup") : SiteBackupPath(sitePath);
    SiteRun run;
    if (std::optional<Failure> failure = SetRetries(run, parser)) {
        return Fail(*failure);
    }
    run.setBackupOf(sitePath);
    return RunSite(run, parser, SiteResult::Apply, [&] {
        return run.startApply(std::get<0>(site).second, backup, parser.values("line"));
    });
}

// The scan's end common to a new file and an update: the port failures said as they come, each
// line's machines said by `lineEnded` as soon as that line's scan ends (a line cut short by
// Ctrl+C or its port too, with what it found until then), and `finish` called once the scan is
// over (not when cancelled: nothing is written from half a scan). `lineName` turns the scan's
// name of a line into the one shown.
// On a terminal, each line's progress is shown on one line of its own, cleared at the end.
int ScanLines(SiteRun& run, const std::vector<SiteLine>& lines,
              const std::vector<std::vector<std::uint8_t>>& addresses,
              const std::function<QString(const QString&)>& lineName,
              const std::function<void(const QString&, bool, TerminalProgress&)>& lineEnded,
              const std::function<void(std::function<void(int)>)>& finish) {
    const Interrupt interrupt([&run] { run.cancel(); });
    TerminalProgress progress;
    QStringList shown;  // each line's part, in the lines' order
    return RunLoop([&](std::function<void(int)> done) {
        QObject::connect(
            &run, &SiteRun::lineProgress, &run, [&](const QString& line, int count, int total) {
                for (std::size_t i = 0; i < run.site().lines.size(); ++i) {
                    if (run.site().lines[i].name == line) {
                        shown[static_cast<qsizetype>(i)] =
                            Text(kLineProgress).arg(lineName(line)).arg(count).arg(total);
                    }
                }
                progress.show(shown.join(Text(kLineProgressSeparator)));
            });
        QObject::connect(&run, &SiteRun::portFailed, &run,
                         [lineName, &progress](const QString& line, const QString& message) {
                             progress.clear();
                             Err(Text(kLinePortFailed).arg(lineName(line), message));
                         });
        QObject::connect(&run, &SiteRun::lineScanned, &run,
                         [&lineEnded, &progress](const QString& line, bool complete) {
                             lineEnded(line, complete, progress);
                         });
        QObject::connect(&run, &SiteRun::finished, &run,
                         [&finish, &progress, done](bool cancelled) {
                             progress.clear();
                             if (cancelled) {
                                 // What was found is said; nothing is written from half a scan.
                                 Err(Text(kCancelled));
                                 return done(kExitCancelled);
                             }
                             finish(done);
                         });
        if (!run.startScan(lines, addresses)) {
            return done(Fail({run.error()}));
        }
        for (std::size_t i = 0; i < run.site().lines.size(); ++i) {
            shown << Text(kLineProgress)
                         .arg(lineName(run.site().lines[i].name))
                         .arg(0)
                         .arg(addresses[i].size());
        }
    });
}

// The machines `line` found, one a line ("1号线 地址 03：已读出设置", or why its settings could
// not be read), as a new site file's scan says them.
void SayFound(const SiteRun& run, const QString& line, TerminalProgress& progress) {
    for (const ScanFinding& finding : run.findings()) {
        if (finding.line == line) {
            progress.out(
                Text(kScanLine).arg(line, Hex(finding.address), ScanOutcomeText(finding.error)));
        }
    }
}

// The exit code of a scan once its file is written: a port failed (1), nothing found (3, said),
// a reply that could not be kept (4), else 0.
int ScanExitCode(const SiteRun& run) {
    if (!run.portErrors().isEmpty()) {
        return kExitPortError;
    }
    if (run.findings().empty()) {
        Err(Text(kNoMachines));
        return kExitNoReply;
    }
    const bool damaged = std::any_of(run.findings().begin(), run.findings().end(),
                                     [](const ScanFinding& f) { return !f.error.isEmpty(); });
    return damaged ? kExitBadCheck : kExitOk;
}

// site scan --update SITE: the site's own lines scanned, the file brought up to date.
// The address new machines come with on a line whose own the site does not know yet: the one
// they leave the factory with.
constexpr std::uint8_t kFirstStockAddress = 0x01;

// Each line's addresses from..to; with --planned only the site's planned addresses and the stock
// address (the line's, or 01 when the site does not know it yet).
std::vector<std::vector<std::uint8_t>> ScanAddresses(const QCommandLineParser& parser,
                                                     const Site& site,
                                                     const std::vector<SiteLine>& lines, int from,
                                                     int to) {
    std::vector<std::vector<std::uint8_t>> addresses;
    for (const SiteLine& line : lines) {
        std::vector<bool> asked(256, !parser.isSet("planned"));
        if (parser.isSet("planned")) {
            asked[line.stockAddress.value_or(kFirstStockAddress)] = true;
            for (const SiteMachine& machine : site.machines) {
                if (machine.line == line.name) {
                    asked[machine.address] = true;
                }
            }
        }
        std::vector<std::uint8_t> list;
        for (int address = from; address <= to; ++address) {
            if (asked[static_cast<std::size_t>(address)]) {
                list.push_back(static_cast<std::uint8_t>(address));
            }
        }
        addresses.push_back(std::move(list));
    }
    return addresses;
}

// --retries and --steady.
std::optional<Failure> SetScanOptions(SiteRun& run, const QCommandLineParser& parser) {
    run.setSteadyScan(parser.isSet("steady"));
    return SetRetries(run, parser);
}

int RunSiteUpdate(const QCommandLineParser& parser, int from, int to) {
    for (const char* option : {"output", "port", "baud", "framing", "timeout"}) {
        if (parser.isSet(option)) {
            return Fail({Text(kUpdateTakesNo).arg(QString::fromLatin1(option))});
        }
    }
    const QString path = parser.value("update");
    SiteRead read = ReadSiteFile(path);
    if (!read.site) {
        return Fail({read.error});
    }
    const Site site = std::move(*read.site);
    if (site.lines.empty()) {
        return Fail({Text(kNoLinesToScan).arg(path)});
    }
    SiteRun run;
    if (std::optional<Failure> failure = SetScanOptions(run, parser)) {
        return Fail(*failure);
    }
    // The scan names its lines by their place (1号线, 2号线, …): the site's names, by the same.
    const auto lineName = [&run, &site](const QString& scanned) {
        for (std::size_t i = 0; i < run.site().lines.size() && i < site.lines.size(); ++i) {
            if (run.site().lines[i].name == scanned) {
                return site.lines[i].name;
            }
        }
        return scanned;
    };
    QStringList failed;
    QObject::connect(&run, &SiteRun::portFailed, &run,
                     [&](const QString& line, const QString&) { failed << lineName(line); });
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    // Each line as its scan ends: how many answered and where, and a reply that could not be
    // read by its machine.
    const auto lineEnded = [&run, &lineName](const QString& line, bool complete,
                                             TerminalProgress& progress) {
        QStringList addresses;
        for (const ScanFinding& finding : run.findings()) {
            if (finding.line == line) {
                addresses << Hex(finding.address);
            }
        }
        const QString where = addresses.isEmpty() ? QString() : "：" + addresses.join(' ');
        progress.out(Text(complete ? kLineScanned : kLineScanCut)
                         .arg(lineName(line))
                         .arg(addresses.size())
                         .arg(where));
        for (const ScanFinding& finding : run.findings()) {
            if (finding.line == line && !finding.error.isEmpty()) {
                progress.out(Text(kScanLine).arg(lineName(line), Hex(finding.address),
                                                 ScanOutcomeText(finding.error)));
            }
        }
    };
    return ScanLines(
        run, site.lines, ScanAddresses(parser, site, site.lines, from, to), lineName, lineEnded,
        [&](std::function<void(int)> done) {
            std::vector<ScannedMachine> found;
            const Site& scanned = run.scannedSite();
            for (const ScanFinding& finding : run.findings()) {
                ScannedMachine machine{lineName(finding.line), finding.address, std::nullopt,
                                       finding.error};
                const auto kept = std::find_if(
                    scanned.machines.begin(), scanned.machines.end(), [&](const SiteMachine& m) {
                        return m.line == finding.line && m.address == finding.address;
                    });
                if (finding.error.isEmpty() && kept != scanned.machines.end()) {
                    machine.settings = WantedOf(scanned, *kept);
                }
                found.push_back(machine);
            }
            const SiteUpdate update = UpdateSite(site, found, ScanCover{from, to, failed, at});
            for (const SiteChange& change : update.changes) {
                Out(SiteChangeText(change));
            }
            if (!update.changed()) {
                Out(Text(kSiteUnchanged).arg(path).arg(update.answered));
            } else if (const QString error = WriteSiteFile(path, update.site); !error.isEmpty()) {
                Err(error);
                return done(kExitUsage);
            } else {
                Out(Text(kSiteUpdated)
                        .arg(path)
                        .arg(update.added)
                        .arg(update.missing)
                        .arg(update.back)
                        .arg(update.answered));
            }
            VisitRecord record = SiteRunRecord(site, VisitKind::Scan, {});
            for (const ScannedMachine& machine : found) {
                record.machines.push_back(
                    {machine.line, machine.address, QString(), ScanOutcomeText(machine.error)});
            }
            AppendRunRecord(path, record);
            done(ScanExitCode(run));
        });
}

int RunSiteScan(const QCommandLineParser& parser) {
    int from = 1;
    int to = 255;
    if (parser.isSet("update")) {
        if (std::optional<Failure> failure = ReadScanRange(parser, &from, &to)) {
            return Fail(*failure);
        }
        return RunSiteUpdate(parser, from, to);
    }
    if (parser.isSet("planned")) {
        return Fail({Text(kPlannedNeedsUpdate)});
    }
    const auto serial = ReadSerialSettings(parser, true, &from, &to);
    if (const auto* failure = std::get_if<Failure>(&serial)) {
        return Fail(*failure);
    }
    if (!parser.isSet("output")) {
        return Fail({Text(kOutputNeeded)});
    }
    // A site file holds what a scan cannot know (names, profiles, other lines): it is never
    // replaced by one.
    const QString path = parser.value("output");
    if (QFileInfo::exists(path)) {
        return Fail({Text(kOutputExists).arg(path)});
    }
    const SerialSettings& settings = std::get<SerialSettings>(serial);
    std::vector<SiteLine> lines;
    for (const QString& port : parser.values("port")) {
        SiteLine line;
        line.port = port;
        line.baud = settings.baudRate;
        line.framing = FramingText(settings);
        line.timeoutMs = settings.timeoutMs;
        lines.push_back(line);
    }
    SiteRun run;
    if (std::optional<Failure> failure = SetScanOptions(run, parser)) {
        return Fail(*failure);
    }
    const auto sameName = [](const QString& line) { return line; };
    return ScanLines(
        run, lines, ScanAddresses(parser, Site{}, lines, from, to), sameName,
        [&run](const QString& line, bool, TerminalProgress& progress) {
            SayFound(run, line, progress);
        },
        [&](std::function<void(int)> done) {
            const Site& site = run.scannedSite();
            if (!site.machines.empty()) {
                // Made meanwhile (by another program, or a second scan): still not replaced.
                if (QFileInfo::exists(path)) {
                    Err(Text(kOutputExists).arg(path));
                    return done(kExitUsage);
                }
                if (const QString error = WriteSiteFile(path, site); !error.isEmpty()) {
                    Err(error);
                    return done(kExitUsage);
                }
                Out(Text(kSiteWritten).arg(path).arg(site.lines.size()).arg(site.machines.size()));
                VisitRecord record = SiteRunRecord(site, VisitKind::Scan, {});
                for (const ScanFinding& finding : run.findings()) {
                    record.machines.push_back(
                        {finding.line, finding.address, QString(), ScanOutcomeText(finding.error)});
                }
                AppendRunRecord(path, record);
            }
            done(ScanExitCode(run));
        });
}

// The names of the site's lines, one a line, as --line takes them (the bash completion offers
// them).
int RunSiteLines(const QCommandLineParser& parser) {
    const auto site = ReadSiteArgument(parser);
    if (const auto* failure = std::get_if<Failure>(&site)) {
        return Fail(*failure);
    }
    for (const SiteLine& line : std::get<0>(site).second.lines) {
        Out(line.name);
    }
    return kExitOk;
}

// The report is named by the run that makes it: 调试报告 after apply, 验收报告 after check.
void AddReportOption(QCommandLineParser& parser, SiteResult::Operation operation) {
    parser.addOption({"report", Text(kReportOption).arg(SiteReportKind(operation)), "FILE"});
}

// clang-format off
const Subcommand kSiteSubcommands[] = {
    {"scan", "扫描每个串口（各为一条线路）上回复的机器，读出其设置，写成现场文件", nullptr,
     [](QCommandLineParser& p) {
         AddSerialOptions(p, true);
         p.addOptions({
             {"output", "新现场文件的路径（不会覆盖已有文件）", "SITE"},
             {"update",
              "扫描这个现场文件里的线路，更新它：保留名称和设置，加入新回复的机器，标出没有回复的"
              "机器",
              "SITE"},
             {"planned", "与 --update 一起：只询问现场文件中计划的地址和新机器的出厂地址"},
         });
     },
     RunSiteScan},
    {"apply", "先把每台机器现有的设置读入备份，再写入现场文件中的设置并读回校验", "SITE",
     [](QCommandLineParser& p) {
         p.addOptions({
             {"line", "只写入这条线路的机器（可重复）", "NAME"},
             {"backup", "备份文件的路径（默认在现场文件旁，名称带日期和时间；不会覆盖已有文件）",
              "FILE"},
         });
         AddRetriesOption(p);
         AddReportOption(p, SiteResult::Apply);
     },
     RunSiteApply},
    {"check", "读回每台机器，与现场文件逐项比较；不写入", "SITE",
     [](QCommandLineParser& p) {
         p.addOption({"line", "只校验这条线路的机器（可重复）", "NAME"});
         AddRetriesOption(p);
         AddReportOption(p, SiteResult::Check);
     },
     RunSiteCheck},
    {"address", "逐台给一条线路上未设定地址的机器设定地址，每台完成后立即保存（回答从标准输入读："
                "Enter 继续，s 跳过，q 停止）", "SITE",
     [](QCommandLineParser& p) {
         AddAddressingOptions(p);
         p.addOptions({
             {"line", "线路名称", "NAME"},
             {"apply", "设定地址后先把机器现有的设置读入备份，再写入现场文件中的设置并读回校验"},
             {"backup",
              "加 --apply 时备份文件的路径（默认在现场文件旁，名称带日期和时间；不会覆盖已有文件）",
              "FILE"},
             DecimalAddressOption(),
         });
     },
     RunSiteAddress},
    {"lines", "列出现场文件中线路的名称，每行一个（--line 所接受的）", "SITE",
     [](QCommandLineParser&) {}, RunSiteLines},
    {"watch", "监视现场每条线路上的每台机器：在终端上显示一张随时刷新的表，否则每个事件一行 JSON；"
     "标准输入每行一个开关操作（如 on 1号线 03 3）",
     "SITE", AddSiteWatchOptions, RunSiteWatch},
    {"switch", "开关一台机器的一路或全部、锁定或解除锁定、整条线路开启或关闭，随即查询状态确认",
     "SITE", AddSiteSwitchOptions, RunSiteSwitch},
    {"log", "列出现场记录：每次操作一行（时间、技术人员、操作、线路、结果）；加 --operations "
     "列出服务的操作记录", "SITE", AddSiteLogOptions, RunSiteLog},
    {"schedule", "列出服务的日程接下来的执行时间，每次一行（日期、星期、时间、时区偏移、名称），"
     "不必等到那时就能核对日程和夏令时的变化", "SITE", AddSiteScheduleOptions, RunSiteSchedule},
};
// clang-format on

}  // namespace

std::span<const Subcommand> SiteSubcommands() {
    return kSiteSubcommands;
}

}  // namespace cmdlookup::cli
