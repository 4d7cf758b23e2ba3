// The site live on the command line: site watch (every machine of the site's lines watched at
// once, a board on a terminal or JSON Lines), site switch (one action with its confirmation) and
// site log (the visit log as a table); and the record every site run appends to the log.
#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

#include "cli/cli_texts.h"
#include "cli/command_line.h"
#include "cli/monitor_texts.h"
#include "cli/options.h"
#include "cli/subcommands.h"
#include "cli/watch_board.h"
#include "command/strict_number.h"
#include "site/file/site_file.h"
#include "site/live/operations_log.h"
#include "site/live/site_monitor.h"
#include "site/live/visit_log.h"
#include "site/run/output_names.h"

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>
#endif

namespace cmdlookup::cli {

namespace {

bool StdoutIsTerminal() {
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

QString Padded(const QString& text, int columns) {
    return text + QString(std::max(0, columns - Columns(text)), u' ');
}

// Many times in this machine's zone, as a long table prints them: the zone's offset asked once an
// hour of the times (asking it for each is a look at the zone's files every time).
class LocalTimes {
public:
    QString text(qint64 ms, const char* format) {
        const qint64 hour = ms - ((ms % kHourMs) + kHourMs) % kHourMs;
        if (hour != hour_) {
            hour_ = hour;
            offsetMs_ = QDateTime::fromMSecsSinceEpoch(hour).offsetFromUtc() * 1000LL;
            // An hour in which the offset changes is read time by time.
            changes_ =
                QDateTime::fromMSecsSinceEpoch(hour + kHourMs - 1).offsetFromUtc() * 1000LL !=
                offsetMs_;
        }
        if (changes_ || std::strcmp(format, kLogTimeFormat) != 0) {
            return QDateTime::fromMSecsSinceEpoch(ms).toString(QString::fromLatin1(format));
        }
        return Civil(ms + offsetMs_);
    }

    // yyyy-MM-dd HH:mm:ss of a time counted as UTC (days to a date as in the proleptic Gregorian
    // calendar, H. Hinnant's civil_from_days).
    static QString Civil(qint64 ms) {
        const qint64 seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
        qint64 days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
        const qint64 inDay = seconds - days * 86400;
        days += 719468;
        const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
        const qint64 dayOfEra = days - era * 146097;
        const qint64 yearOfEra =
            (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        const qint64 mp = (5 * dayOfYear + 2) / 153;
        const qint64 day = dayOfYear - (153 * mp + 2) / 5 + 1;
        const qint64 month = mp < 10 ? mp + 3 : mp - 9;
        const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
        char text[96];
        std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                      static_cast<long long>(year), static_cast<long long>(month),
                      static_cast<long long>(day), static_cast<long long>(inDay / 3600),
                      static_cast<long long>(inDay / 60 % 60), static_cast<long long>(inDay % 60));
        return QString::fromLatin1(text);
    }

private:
    static constexpr qint64 kHourMs = 3'600'000;
    qint64 hour_ = -1;
    qint64 offsetMs_ = 0;
    bool changes_ = false;
};

QString LocalTime(qint64 ms, const char* format) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QString::fromLatin1(format));
}

void PrintJson(const QJsonObject& object) {
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// An action's result in a row: "1号线 地址 03（大厅）：开启某一路 CH3 功放 2：已开启，机器确认",
// the output by its name where the site gives one.
QString ActionText(const SiteMonitor& monitor, const ActionResult& result) {
    const MachineLive* machine = monitor.machine(result.line, result.address);
    const QString output =
        result.channel > 0
            ? QStringLiteral(" ") + OutputLabel(machine != nullptr
                                                    ? std::optional(machine->outputNames)
                                                    : std::nullopt,
                                                result.channel)
            : QString();
    return (IsLineAction(result.action)
                ? result.line + QStringLiteral("：")
                : SiteMachineHead(result.line, result.address, result.name)) +
           MonitorActionItem(result.action) + output + QStringLiteral("：") + result.text;
}

QString EventText(const SiteMonitor& monitor, const MonitorEvent& event) {
    const QString head = SiteMachineHead(event.line, event.address, event.name);
    switch (event.kind) {
        case MonitorEvent::Silent:
            return head + Text(kBoardSilent).arg(LocalTime(*event.sinceMs, kMinuteFormat));
        case MonitorEvent::Back:
            return head + Text(kEventBack);
        case MonitorEvent::PortGone:
            return Text(kLinePortFailed).arg(event.line, event.message);
        case MonitorEvent::PortBack:
            return Text(kEventPortBack).arg(event.line);
        case MonitorEvent::Action:
            return ActionText(monitor, *event.action);
        default:
            return {};
    }
}

// What is said of an action typed: `text` (a refusal, or the result once it came); `sent`
// when the frame went out.
using Said = std::function<void(const QString& text, bool sent)>;

// One action asked as a line typed: "on 1号线 03 3", "all-off 1号线 C8", "line-on 2号线"; what
// cannot be read is said and nothing is sent.
void ActOnLine(SiteMonitor& monitor, const QString& text, const Said& said) {
    const QStringList words = text.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return;
    }
    const std::optional<MonitorAction> action = MonitorActionFromName(words[0]);
    if (!action) {
        said(Text(kBadAction).arg(words[0]), false);
        return;
    }
    const bool line = IsLineAction(*action);
    const bool channel = *action == MonitorAction::OutputOn || *action == MonitorAction::OutputOff;
    const qsizetype wanted = 2 + (line ? 0 : 1) + (channel ? 1 : 0);
    if (words.size() != wanted) {
        said(Text(kBadCommandLine).arg(text.trimmed()), false);
        return;
    }
    std::optional<int> address = 0;
    if (!line) {
        address = ReadStrictNumber(Radix::Hex, words[2].toStdString(), 1, 255);
    }
    std::optional<int> output = 0;
    if (channel) {
        output = ReadStrictDecimal(words[3].toStdString(), 1, kOutputCount);
    }
    if (!address || !output) {
        said(Text(kBadCommandLine).arg(text.trimmed()), false);
        return;
    }
    monitor.act(words[1], static_cast<std::uint8_t>(*address), *action, *output,
                [said, &monitor](const ActionResult& result) {
                    said(result.sent ? ActionText(monitor, result) : result.text, result.sent);
                });
}

#ifdef Q_OS_UNIX
// Standard input read as it comes, a line an action, until its end.
class ActionInput {
public:
    explicit ActionInput(std::function<void(const QString&)> act)
        : act_(std::move(act)), notifier_(STDIN_FILENO, QSocketNotifier::Read) {
        // Started in the background of a shell, reading the terminal would stop the watch
        // (SIGTTIN); ignored, the read fails instead, and the input is given up.
        std::signal(SIGTTIN, SIG_IGN);
        QObject::connect(&notifier_, &QSocketNotifier::activated, [this] { read(); });
    }

private:
    void read() {
        char chunk[512];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            notifier_.setEnabled(false);  // its end (or nothing to read from)
            return;
        }
        pending_.append(chunk, n);
        for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
            act_(QString::fromUtf8(pending_.left(end)));
            pending_.remove(0, end + 1);
        }
        if (pending_.size() > kMaxLine) {
            Err(Text(kBadCommandLine).arg(QString::fromUtf8(pending_.left(40)) + "…"));
            pending_.clear();
        }
    }

    static constexpr qsizetype kMaxLine = 1024;
    std::function<void(const QString&)> act_;
    QSocketNotifier notifier_;
    QByteArray pending_;
};
#endif

int Watch(const QCommandLineParser& parser) {
    auto argument = ReadSiteArgument(parser);
    if (const auto* failure = std::get_if<Failure>(&argument)) {
        return Fail(*failure);
    }
    const Site& site = std::get<0>(argument).second;
    MonitorOptions options;
    options.lines = parser.values("line");
    options.logSitePath = std::get<0>(argument).first;  // switching from here is logged
    if (parser.isSet("every")) {
        const std::optional<int> every =
            ReadStrictDecimal(parser.value("every").toStdString(), 0, MonitorOptions::kMaxRoundMs);
        if (!every) {
            return Fail(
                {Text(kBadRoundEvery).arg(parser.value("every")).arg(MonitorOptions::kMaxRoundMs)});
        }
        options.minRoundMs = *every;
    }
    std::optional<int> rounds;
    if (parser.isSet("rounds") &&
        !(rounds = ReadStrictDecimal(parser.value("rounds").toStdString(), 1, INT32_MAX))) {
        return Fail({Text(kBadRounds).arg(parser.value("rounds"))});
    }
    SiteMonitor monitor(site, options);
    if (!monitor.error().isEmpty()) {
        return Fail({monitor.error()});
    }
    if (monitor.machines().empty()) {
        return Fail({Text(kNothingToWatch)});
    }
    const bool json = parser.isSet("json") || !StdoutIsTerminal();
    QObject::connect(&monitor, &SiteMonitor::logFailed, &monitor,
                     [](const QString& message) { Err(message); });
    // On a terminal the board holds it, and what is typed is answered under it; otherwise each
    // event is a line of JSON and a refused action is said on standard error.
    std::unique_ptr<TerminalBoard> board;
    std::function<void(const QString&)> act;
    if (json) {
        act = [&monitor](const QString& line) {
            ActOnLine(monitor, line, [](const QString& text, bool sent) {
                if (!sent) {
                    Err(text);  // refused: the monitor sent nothing
                }
            });
        };
    } else {
        act = [&monitor, &board](const QString& line) {
            const QString typed = line.simplified();
            const QString at =
                QDateTime::currentDateTime().toString(QString::fromLatin1(kClockFormat));
            const int id = board->answer(Text(kBoardAnswer).arg(at, typed, Text(kBoardSending)));
            ActOnLine(monitor, line, [&board, at, typed, id](const QString& text, bool) {
                if (board) {
                    board->answer(Text(kBoardAnswer).arg(at, typed, text), id);
                }
            });
        };
        board = std::make_unique<TerminalBoard>(monitor, act);
    }
#ifdef Q_OS_UNIX
    std::unique_ptr<ActionInput> input;
    if (!board || !board->readsKeys()) {
        input = std::make_unique<ActionInput>(act);
    }
#endif
    std::function<void(int)> finish;
    const Interrupt interrupt([&finish] {
        if (finish) {
            finish(kExitCancelled);
        }
    });
    std::map<QString, qint64> roundsDone;
    const int code = RunLoop([&](std::function<void(int)> done) {
        finish = done;
        QObject::connect(
            &monitor, &SiteMonitor::event, &monitor, [&, json](const MonitorEvent& event) {
                if (json) {
                    PrintJson(MonitorEventToJson(event));
                    return;
                }
                // An action's result is its answer, under the board.
                if (event.kind != MonitorEvent::Action) {
                    if (const QString text = EventText(monitor, event); !text.isEmpty()) {
                        board->note(text);
                    }
                }
                board->changed();
            });
        QObject::connect(&monitor, &SiteMonitor::roundDone, &monitor,
                         [&, done](const QString& line, qint64 count) {
                             roundsDone[line] = count;
                             if (board) {
                                 board->changed();
                             }
                             if (!rounds) {
                                 return;
                             }
                             for (const LineLive& live : monitor.lines()) {
                                 if (roundsDone[live.name] < *rounds) {
                                     return;
                                 }
                             }
                             done(kExitOk);
                         });
        monitor.start();
    });
    monitor.stop();
    if (board) {
        board->finish();
    }
    if (code == kExitCancelled) {
        Err(Text(kWatchStopped));
    }
    return code;
}

int Switch(const QCommandLineParser& parser) {
    auto argument = ReadSiteArgument(parser);
    if (const auto* failure = std::get_if<Failure>(&argument)) {
        return Fail(*failure);
    }
    const auto& [path, site] = std::get<0>(argument);
    if (!parser.isSet("line")) {
        return Fail({Text(kSwitchNeedsLine)});
    }
    const QString line = parser.value("line");
    const std::optional<MonitorAction> action = MonitorActionFromName(parser.value("action"));
    if (!action) {
        return Fail({Text(kBadAction).arg(parser.value("action"))});
    }
    std::uint8_t address = 0;
    if (!IsLineAction(*action)) {
        const auto read = ReadAddressOption(parser, "address");
        if (const auto* failure = std::get_if<Failure>(&read)) {
            return Fail(*failure);
        }
        if (!std::get<std::optional<std::uint8_t>>(read)) {
            return Fail({Text(kSwitchNeedsAddress).arg(MonitorActionName(*action))});
        }
        address = *std::get<std::optional<std::uint8_t>>(read);
    } else if (parser.isSet("address")) {
        return Fail({Text(kLineActionNoAddress).arg(MonitorActionName(*action))});
    }
    int channel = 0;
    const bool takesChannel =
        *action == MonitorAction::OutputOn || *action == MonitorAction::OutputOff;
    if (takesChannel) {
        if (!parser.isSet("channel")) {
            return Fail({Text(kSwitchNeedsChannel).arg(MonitorActionName(*action))});
        }
        const std::optional<int> read =
            ReadStrictDecimal(parser.value("channel").toStdString(), 1, kOutputCount);
        if (!read) {
            return Fail({Text(kBadChannelOption).arg(parser.value("channel"))});
        }
        channel = *read;
    } else if (parser.isSet("channel")) {
        return Fail({Text(kNoChannel).arg(MonitorActionName(*action))});
    }
    MonitorOptions options;
    options.lines << line;
    options.logSitePath = path;  // the switch is a record of the visit log
    if (std::none_of(site.lines.begin(), site.lines.end(),
                     [&](const SiteLine& l) { return l.name == line; })) {
        return Fail({Text(kNoSuchSiteLine).arg(line)});
    }
    SiteMonitor monitor(site, options);
    if (!monitor.error().isEmpty()) {
        return Fail({monitor.error()});
    }
    QObject::connect(&monitor, &SiteMonitor::logFailed, &monitor,
                     [](const QString& message) { Err(message); });
    if (!IsLineAction(*action) && monitor.machine(line, address) == nullptr) {
        return Fail({Text(kNoSuchSiteMachine).arg(line, Hex(address))});
    }
    std::optional<ActionResult> result;
    std::function<void(int)> finish;
    const Interrupt interrupt([&finish] {
        if (finish) {
            finish(kExitCancelled);
        }
    });
    bool asked = false;  // outlives the start below: the connections use it
    bool over = false;   // the loop has ended: an action stopped by stop() has no one to tell
    const int code = RunLoop([&](std::function<void(int)> done) {
        finish = done;
        // The action goes out as soon as the line's port is open.
        QObject::connect(&monitor, &SiteMonitor::lineOpened, &monitor, [&, done](const QString&) {
            if (asked) {
                return;
            }
            asked = true;
            monitor.act(line, address, *action, channel, [&, done](const ActionResult& r) {
                if (over) {
                    return;
                }
                result = r;
                switch (r.outcome) {
                    case ActionResult::Confirmed:
                        return done(kExitOk);
                    case ActionResult::NoReply:
                        return done(kExitNoReply);
                    case ActionResult::NotConfirmed:
                    case ActionResult::Locked:
                    case ActionResult::Damaged:
                        return done(kExitBadCheck);
                    default:
                        return done(kExitPortError);
                }
            });
        });
        QObject::connect(&monitor, &SiteMonitor::event, &monitor,
                         [&asked, done](const MonitorEvent& event) {
                             if (event.kind == MonitorEvent::PortGone && !asked) {
                                 Err(Text(kLinePortFailed).arg(event.line, event.message));
                                 done(kExitPortError);
                             }
                         });
        monitor.start();
    });
    over = true;
    monitor.stop();
    if (!result) {
        if (code == kExitCancelled) {
            Err(Text(kCancelled));
        }
        return code;
    }
    if (parser.isSet("json")) {
        PrintJson(ActionResultToJson(*result));
    } else {
        const QString what = IsLineAction(*action)
                                 ? result->line + QStringLiteral("：")
                                 : SiteMachineHead(result->line, result->address, result->name);
        const MachineLive* live = monitor.machine(line, address);
        const QString output =
            channel > 0 && live != nullptr
                ? QStringLiteral(" ") +
                      OutputLabel(std::optional<OutputNames>(live->outputNames), channel)
                : QString();
        Out(what + MonitorActionItem(*action) + output + QStringLiteral("：") + result->text);
    }
    return code;
}

// --since: a date (yyyy-MM-dd, from its start, local time) or a time in ISO 8601.

// Rows under their heads, each column as wide as its widest text; the last column unpadded. The
// rows are made by `row` (0 to count - 1), twice: once for the widths, once to print, so that a
// long table is never held whole; what is printed goes out a megabyte at a time.
void PrintTable(const QStringList& heads, std::size_t count,
                const std::function<QStringList(std::size_t)>& row) {
    std::vector<int> widths;
    for (const QString& head : heads) {
        widths.push_back(Columns(head));
    }
    for (std::size_t r = 0; r < count; ++r) {
        const QStringList cells = row(r);
        for (qsizetype i = 0; i + 1 < cells.size() && i < qsizetype(widths.size()); ++i) {
            widths[static_cast<std::size_t>(i)] =
                std::max(widths[static_cast<std::size_t>(i)], Columns(cells[i]));
        }
    }
    QString text;
    const auto flush = [&text] {
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        text.clear();
    };
    const auto print = [&](const QStringList& cells) {
        QString line;
        for (qsizetype i = 0; i < cells.size(); ++i) {
            line += i + 1 == cells.size() ? cells[i]
                                          : Padded(cells[i], widths[static_cast<std::size_t>(i)]) +
                                                QStringLiteral("  ");
        }
        text += line.trimmed();
        text += u'\n';
        if (text.size() > (1 << 20)) {
            flush();
        }
    };
    print(heads);
    for (std::size_t r = 0; r < count; ++r) {
        print(row(r));
    }
    flush();
}

// What a record of the operations record did, as a person reads it.
QString OperationText(const OperationRecord& record) {
    if (const auto action = MonitorActionFromName(record.action)) {
        return MonitorActionItem(*action);
    }
    for (const auto& [name, text] : kOperationKinds) {
        if (record.action == QLatin1String(name)) {
            return Text(text);
        }
    }
    return record.action;
}

QString SourceText(const QString& source) {
    for (const auto& [name, text] : kOperationSources) {
        if (source == QLatin1String(name)) {
            return Text(text);
        }
    }
    return source;
}

int Operations(const QString& site, const QCommandLineParser& parser, std::optional<qint64> since) {
    const QString stateDir = StateDirOf(site, parser.value("state-dir"));
    const OperationsRead read = ReadOperations(stateDir, site, since);
    if (!read.error.isEmpty()) {
        return Fail({read.error});
    }
    for (const QString& note : read.notes) {
        Err(note);
    }
    if (read.records.empty()) {
        Out(Text(kOperationsEmpty).arg(stateDir));
        return kExitOk;
    }
    LocalTimes times;
    const auto row = [&](std::size_t i) -> QStringList {
        const OperationRecord& record = read.records[i];
        QString result = record.result;
        if (!record.note.isEmpty()) {
            result += QStringLiteral("；") + record.note;
        }
        return {times.text(record.timeMs, kLogTimeFormat),
                SourceText(record.source),
                record.who,
                record.address,
                OperationText(record),
                record.line,
                record.machine ? Hex(*record.machine) : QString(),
                record.channel > 0 ? QString::number(record.channel) : QString(),
                result};
    };
    PrintTable(Text(kOperationsHeads).split(u'|'), read.records.size(), row);
    return kExitOk;
}

int Log(const QCommandLineParser& parser) {
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1 || files.front().isEmpty()) {
        return Fail({files.isEmpty() || files.front().isEmpty()
                         ? Text(kSiteFileNeeded)
                         : Text(kExtraArguments).arg(files.mid(1).join(' '))});
    }
    std::optional<qint64> since;
    if (parser.isSet("since") && !(since = ReadSinceText(parser.value("since")))) {
        return Fail({Text(kBadSince).arg(parser.value("since"))});
    }
    if (parser.isSet("operations")) {
        return Operations(files.front(), parser, since);
    }
    if (parser.isSet("state-dir")) {
        return Fail({Text(kStateDirOnlyOperations)});
    }
    const VisitLogRead read = ReadVisitLog(files.front(), since);
    if (!read.error.isEmpty()) {
        return Fail({read.error});
    }
    for (const QString& note : read.notes) {
        Err(note);
    }
    if (read.records.empty()) {
        Out(Text(kLogEmpty).arg(VisitLogPath(files.front())));
        return kExitOk;
    }
    std::vector<QStringList> rows;
    for (const VisitRecord& record : read.records) {
        QStringList written;
        if (!record.backup.isEmpty()) {
            written << Text(kLogBackup).arg(record.backup);
        }
        if (!record.report.isEmpty()) {
            written << Text(kLogReport).arg(record.report);
        }
        if (!record.note.isEmpty()) {
            written << record.note;
        }
        rows.push_back({LocalTime(record.timeMs, kLogTimeFormat), record.technician,
                        VisitKindText(record.kind), record.lines.join(QStringLiteral("、")),
                        VisitOutcomesText(record), written.join(QStringLiteral("；"))});
    }
    PrintTable(Text(kLogHeads).split(u'|'), rows.size(),
               [&rows](std::size_t i) { return rows[i]; });
    return kExitOk;
}

}  // namespace

void AppendRunRecord(const QString& sitePath, const VisitRecord& record) {
    if (const QString error = AppendVisit(sitePath, record); !error.isEmpty()) {
        Err(error);
    }
}

void AddSiteWatchOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {"line", Text(kWatchLineHelp), "NAME"},
        {"every", Text(kWatchEveryHelp), "MS"},
        {"json", Text(kWatchJsonHelp)},
        {"rounds", Text(kWatchRoundsHelp), "N"},
    });
}

void AddSiteSwitchOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {"line", Text(kSwitchLineHelp), "NAME"},
        {"address", Text(kSwitchAddressHelp), "A"},
        {"action", Text(kSwitchActionHelp), "ACTION"},
        {"channel", Text(kSwitchChannelHelp), "N"},
        DecimalAddressOption(),
        {"json", Text(kSwitchJsonHelp)},
    });
}

void AddSiteLogOptions(QCommandLineParser& parser) {
    parser.addOptions({{"since", Text(kLogSinceHelp), "DATE"},
                       {"operations", Text(kOperationsHelp)},
                       {"state-dir", Text(kLogStateDirHelp), "DIR"}});
}

int RunSiteWatch(const QCommandLineParser& parser) {
    return Watch(parser);
}

int RunSiteSwitch(const QCommandLineParser& parser) {
    return Switch(parser);
}

int RunSiteLog(const QCommandLineParser& parser) {
    return Log(parser);
}

}  // namespace cmdlookup::cli
