/*
 * Runs a check, an apply or a scan over the lines of a site, one run at a time. Each Line has its
 * own link and works through its queue machine by machine, while the lines proceed side by side on
 * the event loop and hand their results to SiteRun::report. lineDone is the barrier: it does
 * nothing until every line is done, then moves an apply from reading to writing or ends the run.
 * The backup is written between those two phases, and a machine that could not be read is not
 * written. A line must therefore set done before lineDone is called.
 */
#include "site/site_run.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>

#include "link/bus_scan.h"
#include "link/line_port.h"
#include "link/machine_link.h"
#include "link/settings_writer.h"

namespace cmdlookup {

namespace {

// A machine's result; %1 its line, %2 its address, %3 its name in brackets or nothing.
constexpr char kResultHead[] = "%1 地址 %2%3：";
constexpr char kNameInBrackets[] = "（%1）";
// check; NotRead is apply's own (kNotRead).
constexpr const char* kOutcomeTexts[] = {
    "一致", "不一致：", "没有回复", "回复校验错误", "串口已断开", "已取消", "", "",
};
// apply: the same outcomes after a write.
constexpr const char* kWrittenTexts[] = {
    "已写入，读回一致",       "读回不一致：",
    "没有回复，未确认写入",   "读回的回复校验错误，未确认写入",
    "串口已断开，未确认写入", "已取消，未写入",
    "",                       "写入中途中断，机器状态未知（可用备份恢复）",
};
// apply, a machine that could not be read first: %1 why.
constexpr char kNotRead[] = "写入前读不出设置（%1），未写入";
// Indexed by readOutcome, in the same order as the tables above. The first two are empty because a
// machine whose settings were compared was read, and has no reason to give.
constexpr const char* kNotReadReasons[] = {"",           "",      "没有回复", "回复无法读取",
                                           "串口已断开", "已取消"};
// Both difference texts take the field, the wanted value and the value read, in that order, so
// SiteOutcomeText can fill either with the same arguments.
constexpr char kCheckDifference[] = "%1 文件 %2，机器 %3";
constexpr char kWriteDifference[] = "%1 写入 %2，读回 %3";
constexpr char kDifferenceSeparator[] = "；";
// A scanned line's name: %1 its place among the ports; a shared profile's: %1 its number.
constexpr char kScannedLineName[] = "%1号线";
constexpr char kScannedProfileName[] = "设置%1";
// The backup's name beside the site file: %1 the site file's name, %2 the date and time, %3 a
// number when that name is taken.
constexpr char kBackupName[] = "%1-备份-%2%3.json";
constexpr char kBackupExists[] = "备份文件已存在，不会覆盖：%1";
constexpr char kBackupFolder[] = "备份文件的文件夹不存在：%1";
constexpr char kUnknownLine[] = "现场文件中没有线路：%1";
constexpr char kNoMachines[] = "所选线路上没有机器";
constexpr char kBusy[] = "已有操作在进行";

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

QString Hex(std::uint8_t byte) {
    return QStringLiteral("%1").arg(byte, 2, 16, QChar(u'0')).toUpper();
}

// Machines with identical settings of their own come to share one profile (设置1, 设置2, …, a
// name the site does not use yet); a machine whose settings no other has keeps its own.
void ShareProfiles(Site& site) {
    // Parallel lists: kinds holds each distinct settings value in order of first appearance,
    // counts how many machines have it. Machines with A, B, A, C, C give counts 2, 1, 2: A becomes
    // 设置1, C becomes 设置2, and B stays with its machine.
    std::vector<MachineSettings> kinds;
    std::vector<int> counts;
    // Returns kinds.size() for settings not seen yet. Both callers clear each machine's source
    // first, so where the settings were read from plays no part in the comparison.
    const auto kindOf = [&kinds](const MachineSettings& settings) {
        return static_cast<std::size_t>(std::find(kinds.begin(), kinds.end(), settings) -
                                        kinds.begin());
    };
    for (const SiteMachine& machine : site.machines) {
        if (!machine.settings) {
            continue;
        }
        if (const std::size_t k = kindOf(*machine.settings); k < kinds.size()) {
            ++counts[k];
        } else {
            kinds.push_back(*machine.settings);
            counts.push_back(1);
        }
    }
    std::vector<QString> profileOf(kinds.size());
    int profiles = 0;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        if (counts[k] > 1) {
            // The number goes on counting past names the site already uses, so an existing profile
            // is not overwritten.
            do {
                profileOf[k] = Text(kScannedProfileName).arg(++profiles);
            } while (site.profiles.contains(profileOf[k]));
            site.profiles.insert(profileOf[k], kinds[k]);
        }
    }
    for (SiteMachine& machine : site.machines) {
        if (machine.settings) {
            // An empty name means the settings are unique. Otherwise the profile takes the place
            // of the machine's own settings, so both are not kept side by side.
            if (const QString& profile = profileOf[kindOf(*machine.settings)]; !profile.isEmpty()) {
                machine.profile = profile;
                machine.settings.reset();
            }
        }
    }
}

}  // namespace

// For hall.json the first choice is hall-备份-, the time stamp and .json; if that is taken, -2
// follows the stamp, then -3, until a name is free. Nothing is created here, so readDone() looks
// again before it writes.
QString SiteBackupPath(const QString& sitePath, const QDateTime& at) {
    const QFileInfo site(sitePath);
    const QString stamp = at.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1;; ++n) {
        const QString name = Text(kBackupName)
                                 .arg(site.completeBaseName(), stamp,
                                      n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        // A site file given without a folder yields a bare name too, rather than one starting with
        // ./
        const QString path = site.path() == "." ? name : site.dir().filePath(name);
        if (!QFileInfo::exists(path)) {
            return path;
        }
    }
}

// Starts from the defaults of SerialSettings and replaces only what the line gives. The pause
// belongs to the writer, not to the port, so it comes back separately; pass null when it is not
// needed.
SerialSettings LineSerialSettings(const SiteLine& line, int* pauseMs) {
    SerialSettings settings;
    settings.port = line.port;
    settings.baudRate = line.baud.value_or(settings.baudRate);
    if (line.framing) {
        SetFraming(settings, *line.framing);  // the site reader has checked it
    }
    settings.timeoutMs = line.timeoutMs.value_or(settings.timeoutMs);
    if (pauseMs != nullptr) {
        *pauseMs = line.pauseMs.value_or(SettingsWriter::kDefaultPauseMs);
    }
    return settings;
}

// Looks at every line of the site, also those a run leaves out, and returns the first error.
// prepare() and startScan() call it before any port is opened.
QString SitePortsError(const Site& site) {
    for (const SiteLine& line : site.lines) {
        const std::variant<PortAddress, QString> address = ReadPortName(line.port);
        if (const auto* refused = std::get_if<QString>(&address)) {
            return *refused;
        }
        if (QString unknown = UnknownHost(std::get<PortAddress>(address)); !unknown.isEmpty()) {
            return unknown;
        }
    }
    return {};
}

// Keeps the order of checks. Only the verdict Different counts; exchanged() treats an empty list
// as Matched.
std::vector<FieldCheck> SiteResult::differences() const {
    std::vector<FieldCheck> fields;
    for (const FieldCheck& check : checks) {
        if (check.verdict == FieldCheck::Different) {
            fields.push_back(check);
        }
    }
    return fields;
}

QString SiteOutcomeText(const SiteResult& result) {
    // Handled first because NotRead has no text in either table below; its reason comes from
    // readOutcome instead.
    if (result.outcome == SiteResult::NotRead) {
        return Text(kNotRead).arg(Text(kNotReadReasons[result.readOutcome]));
    }
    const bool written = result.operation == SiteResult::Apply;
    // The outcome is the index, so a new outcome needs an entry at its own place in both tables.
    QString text = Text(written ? kWrittenTexts[result.outcome] : kOutcomeTexts[result.outcome]);
    if (result.outcome == SiteResult::Differs) {
        QStringList fields;
        for (const FieldCheck& check : result.differences()) {
            fields << Text(written ? kWriteDifference : kCheckDifference)
                          .arg(QString::fromStdString(check.name),
                               QString::fromStdString(check.wanted),
                               QString::fromStdString(check.readBack));
        }
        text += fields.join(Text(kDifferenceSeparator));
    }
    return text;
}

QString SiteResultText(const SiteResult& result) {
    const QString name = result.name.isEmpty() ? QString() : Text(kNameInBrackets).arg(result.name);
    // One arg call fills all three places in a single pass, so a %1 inside a line's or machine's
    // name is left alone.
    return Text(kResultHead).arg(result.line, Hex(result.address), name) + SiteOutcomeText(result);
}

// One line of the site: its link, and its machines in turn.
struct SiteRun::Line {
    // Calls queued for later go with the line when it goes.
    QObject context;
    SiteRun& run;
    SiteLine line;
    int pauseMs = SettingsWriter::kDefaultPauseMs;
    // Must stay declared before writer and scan: both are built on it, and members are destroyed
    // in reverse order, so they go first.
    MachineLink link;
    SettingsWriter writer{link};
    BusScan scan{link};
    std::vector<std::size_t> machines;  // indices into the site's machines
    std::vector<std::size_t> queue;     // those of the phase under way
    std::size_t next = 0;               // the one under way in `queue`
    // The query waiting for its answer; empty when step() has none under way.
    Bytes request;
    // Nothing left to do in the current phase. lineDone() waits for this on every line, and
    // signals that arrive afterwards are dropped.
    bool done = true;
    // Stays true between the two phases of an apply, so the port is opened once; readDone() uses
    // it to see which lines can still write.
    bool open = false;
    // The last message from failed(), kept because closed() brings none.
    QString portError;

    Line(SiteRun& r, const SiteLine& l) : run(r), line(l) {
        // The run is only the context object; the handlers use this line. The connections end with
        // their senders, which are members of the line.
        QObject::connect(&link, &MachineLink::failed, &run,
                         [this](const QString& message) { fail(message); });
        QObject::connect(&link, &MachineLink::closed, &run, [this] { fail(QString()); });
        QObject::connect(&link, &MachineLink::opened, &run, [this] {
            open = true;
            begin();
        });
        QObject::connect(&link, &MachineLink::finished, &run,
                         [this](const Exchange& exchange) { exchanged(exchange); });
        QObject::connect(&writer, &SettingsWriter::finished, &run, [this](bool) { written(); });
        QObject::connect(&scan, &BusScan::progress, &run, [this](int d, int total, int) {
            emit run.lineProgress(line.name, d, total);
        });
        QObject::connect(&scan, &BusScan::finished, &run, [this](bool) { scanned(); });
    }

    // Starts the phase under way on `queue`: opens the port first when it is not open.
    void start(std::vector<std::size_t> indices) {
        queue = std::move(indices);
        next = 0;
        done = false;
        // A scan has no queue, so an empty one means nothing to do only in the other phases.
        // lineDone() is not called here: startLines() and readDone() call it once after starting
        // all lines.
        if (run.phase_ != Phase::Scan && queue.empty()) {
            done = true;
            return;
        }
        // The port opens, or the work begins, once the caller is back on the event loop: who
        // started the run hears of a port that fails at once.
        QMetaObject::invokeMethod(
            &context, [this] { openThenBegin(); }, Qt::QueuedConnection);
    }

    void openThenBegin() {
        // A cancel may have ended the line while this call was still queued.
        if (done) {
            return;
        }
        // The write phase of an apply goes on with the port its read phase opened.
        if (open) {
            begin();
            return;
        }
        int pause = SettingsWriter::kDefaultPauseMs;
        const SerialSettings settings = LineSerialSettings(line, &pause);
        pauseMs = pause;
        writer.setPauseMs(pauseMs);
        // failed() can arrive while open() is still running, and fail() has then already ended the
        // line; the check on done keeps it from being ended twice.
        if (!link.open(settings) && !done) {
            fail(portError);  // failed() has said why, unless it said nothing
        }
    }

    void begin() {
        if (done) {
            return;
        }
        if (run.phase_ == Phase::Scan) {
            scan.start(run.from_, run.to_);
        } else {
            step();
        }
    }

    void step() {
        if (done) {
            return;
        }
        if (next == queue.size()) {
            finishLine();
            return;
        }
        const SiteMachine& machine = run.site_.machines[queue[next]];
        if (run.phase_ == Phase::Write) {
            // The writer gets one address at a time, which is why written() looks only at the
            // first result. If it does not start, the machine is reported as cancelled and the
            // line goes on with the next.
            if (!writer.start(WantedOf(run.site_, machine), {machine.address})) {
                SiteResult result = resultFor(queue[next]);
                result.outcome = SiteResult::Cancelled;
                ++next;
                run.report(result);
                step();
            }
            return;
        }
        // Stored before sending, so that exchanged() can recognise the answer to this very query.
        request = MachineQueryFrame(machine.address);
        link.send(request);
    }

    SiteResult resultFor(std::size_t index) const { return run.resultFor(index); }

    // apply's first phase: the machines are read for the backup.
    bool reading() const {
        return run.operation_ == SiteResult::Apply && run.phase_ == Phase::Read;
    }

    // A read (check, or apply's first phase) came back.
    void exchanged(const Exchange& exchange) {
        // The writer and the scan use the same link, so their exchanges may arrive here as well.
        // Only the query sent by step() counts, and clearing request below keeps it from counting
        // twice.
        if (done || request.empty() || exchange.request != request) {
            return;
        }
        request.clear();
        if (exchange.outcome == Exchange::Aborted) {
            return;  // closed() or cancel() ends the line
        }
        const std::size_t index = queue[next];
        SiteResult result = resultFor(index);
        const MachineSettings wanted = WantedOf(run.site_, run.site_.machines[index]);
        switch (exchange.outcome) {
            case Exchange::Answered: {
                const auto* reply = std::get_if<MachineReply>(&exchange.reply->message);
                // A valid answer of another kind tells nothing about the settings and is treated
                // like a damaged one.
                if (reply == nullptr) {
                    result.outcome = SiteResult::BadCheck;
                    break;
                }
                result.checks = CompareSettings(wanted, *reply);
                result.outcome =
                    result.differences().empty() ? SiteResult::Matched : SiteResult::Differs;
                // An apply reads for the backup, not to decide what needs writing: a machine that
                // already matches is kept in present_ and written too.
                if (reading()) {
                    std::string error;
                    run.present_[index] = SettingsFromReply(
                        *exchange.reply, QDateTime::currentMSecsSinceEpoch(), &error);
                    if (!run.present_[index]) {
                        result.outcome = SiteResult::BadCheck;
                    }
                }
                break;
            }
            case Exchange::BadCheck:
                result.outcome = SiteResult::BadCheck;
                break;
            // Whatever else can come back counts as no reply.
            default:
                result.outcome = SiteResult::NoReply;
                break;
        }
        // Moved on before report(), whose signal may lead to a cancel: end() reports from next on
        // and would otherwise report this machine a second time.
        ++next;
        if (reading()) {
            // While an apply reads, only failures are reported. A machine that was read gets its
            // result later, from the write or from whatever prevented it, so it appears once in
            // the results. The checks are dropped because a comparison means nothing for settings
            // that could not be kept.
            if (!run.present_[index]) {
                result.readOutcome = result.outcome;
                result.outcome = SiteResult::NotRead;
                result.checks.clear();
                run.report(result);
            }
        } else {
            run.report(result);
        }
        // The count is per phase: in an apply it starts again at the write, with a total of only
        // the machines that were read.
        emit run.lineProgress(line.name, static_cast<int>(next), static_cast<int>(queue.size()));
        step();
    }

    // apply: one machine written.
    void written() {
        if (done || writer.results().empty()) {
            return;
        }
        const WriteResult& written = writer.results().front();
        SiteResult result = resultFor(queue[next]);
        result.checks = written.checks;
        switch (written.outcome) {
            case WriteResult::Matched:
                result.outcome = SiteResult::Matched;
                break;
            case WriteResult::Differs:
                result.outcome = SiteResult::Differs;
                break;
            case WriteResult::NoReply:
                result.outcome = SiteResult::NoReply;
                break;
            case WriteResult::BadCheck:
                result.outcome = SiteResult::BadCheck;
                break;
            // next still points at this machine, so end() includes it among those it reports.
            case WriteResult::PortLost:
                return;  // closed() ends the line
            case WriteResult::Cancelled:
                return;  // cancel() ends the line
        }
        ++next;
        run.report(result);
        emit run.lineProgress(line.name, static_cast<int>(next), static_cast<int>(queue.size()));
        // The writer ends its batch after this signal; the next machine starts once it has.
        QMetaObject::invokeMethod(
            &run, [this] { step(); }, Qt::QueuedConnection);
    }

    void scanned() {
        if (done) {
            return;
        }
        // Every reply adds one entry to findings_ and one to scannedSettings_, empty if
        // unreadable; finishScan() relies on both having the same indices.
        for (const Decoded& reply : scan.found()) {
            // The address is the byte behind the start byte, or 0 if the reply is too short to
            // have one. It stands only if the settings cannot be read.
            ScanFinding finding{
                line.name, reply.bytes.size() > 1 ? reply.bytes[1] : std::uint8_t{0}, {}};
            std::string error;
            const std::optional<MachineSettings> settings =
                SettingsFromReply(reply, QDateTime::currentMSecsSinceEpoch(), &error);
            if (settings) {
                finding.address = settings->source->address;
                run.scannedSettings_.push_back(*settings);
            } else {
                finding.error = QString::fromStdString(error);
                run.scannedSettings_.push_back(std::nullopt);
            }
            run.findings_.push_back(finding);
        }
        finishLine();
    }

    // The port failed or closed (an empty message: closed, failed() has said why if it did).
    void fail(const QString& message) {
        if (!message.isEmpty()) {
            portError = message;
        }
        // Refreshed even when the line is already done: a port lost while other lines are still
        // reading must be known to readDone(). A failure that leaves the port open only records
        // its message and does not end the line.
        open = link.isOpen();
        if (done || open) {
            return;
        }
        // Without any message the machines still get their result, but no port error is recorded
        // or signalled.
        if (!portError.isEmpty()) {
            run.portErrors_ << line.name + "：" + portError;
            emit run.portFailed(line.name, portError);
        }
        end(SiteResult::PortLost);
        run.lineDone();
    }

    // Every machine not done gets `outcome`; the line is done.
    void end(SiteResult::Outcome outcome) {
        // Does not call lineDone(): cancel() ends all lines first and then calls it once, while
        // fail() calls it itself.
        if (done) {
            return;
        }
        // Set before the writer, the scan and the link are stopped below, so that signals they
        // send on the way find the line done and change nothing.
        done = true;
        request.clear();
        for (std::size_t i = next; i < queue.size(); ++i) {
            SiteResult result = resultFor(queue[i]);
            // A port lost during an apply's read means these machines were never read, so they say
            // so with the lost port as the reason. A cancel keeps its own outcome.
            if (reading() && outcome == SiteResult::PortLost) {
                result.outcome = SiteResult::NotRead;
                result.readOutcome = outcome;
            } else {
                result.outcome = outcome;
            }
            run.report(result);
        }
        next = queue.size();
        if (writer.running()) {
            writer.cancel();
        }
        if (scan.running()) {
            scan.cancel();
        }
        link.abort();
    }

    // The normal end of a phase. The port stays open, since an apply may still need it for
    // writing; lineDone() closes it when the run ends.
    void finishLine() {
        done = true;
        run.lineDone();
    }
};

SiteRun::SiteRun(QObject* parent) : QObject(parent) {}

// Fills in which machine and operation the result is about; the outcome is left to the caller. The
// index refers to the site's machines and is what the results are finally sorted by.
SiteResult SiteRun::resultFor(std::size_t index) const {
    const SiteMachine& machine = site_.machines[index];
    SiteResult result;
    result.operation = operation_;
    result.machine = index;
    result.line = machine.line;
    result.address = machine.address;
    result.name = machine.name;
    return result;
}

SiteRun::~SiteRun() = default;

bool SiteRun::prepare(const Site& site, const QStringList& lines) {
    error_.clear();
    // The refusals for a run under way, an unknown line or a bad port come before any state is
    // replaced, so the results of the last run remain.
    if (running_) {
        error_ = Text(kBusy);
        return false;
    }
    for (const QString& name : lines) {
        if (std::none_of(site.lines.begin(), site.lines.end(),
                         [&name](const SiteLine& line) { return line.name == name; })) {
            error_ = Text(kUnknownLine).arg(name);
            return false;
        }
    }
    if (QString error = SitePortsError(site); !error.isEmpty()) {
        error_ = error;
        return false;
    }
    site_ = site;
    lines_.clear();
    results_.clear();
    portErrors_.clear();
    // One place per machine of the whole site, also on lines left out, so that the site's indices
    // apply here unchanged.
    present_.assign(site.machines.size(), std::nullopt);
    backupWritten_ = false;
    cancelled_ = false;
    std::size_t machines = 0;
    for (const SiteLine& siteLine : site.lines) {
        // An empty list of names selects every line.
        if (!lines.isEmpty() && !lines.contains(siteLine.name)) {
            continue;
        }
        auto line = std::make_unique<Line>(*this, siteLine);
        for (std::size_t i = 0; i < site.machines.size(); ++i) {
            if (site.machines[i].line == siteLine.name) {
                line->machines.push_back(i);
            }
        }
        machines += line->machines.size();
        // A line without machines is dropped, so its port is not opened.
        if (!line->machines.empty()) {
            lines_.push_back(std::move(line));
        }
    }
    if (machines == 0) {
        error_ = Text(kNoMachines);
        return false;
    }
    return true;
}

bool SiteRun::startCheck(const Site& site, const QStringList& lines) {
    if (!prepare(site, lines)) {
        return false;
    }
    operation_ = SiteResult::Check;
    phase_ = Phase::Read;
    startLines();
    return true;
}

bool SiteRun::startApply(const Site& site, const QString& backupPath, const QStringList& lines) {
    // Checked before the machines are read. Reading takes time, so readDone() checks the file
    // again just before writing it.
    if (QFileInfo::exists(backupPath)) {
        error_ = Text(kBackupExists).arg(backupPath);
        return false;
    }
    if (!QFileInfo(backupPath).absoluteDir().exists()) {
        error_ = Text(kBackupFolder).arg(QFileInfo(backupPath).absolutePath());
        return false;
    }
    if (!prepare(site, lines)) {
        return false;
    }
    operation_ = SiteResult::Apply;
    phase_ = Phase::Read;
    backupPath_ = backupPath;
    startLines();
    return true;
}

bool SiteRun::startScan(const std::vector<SiteLine>& ports, int from, int to) {
    Site site;
    site.lines = ports;
    for (std::size_t i = 0; i < site.lines.size(); ++i) {
        // Replaces any name the caller gave: the first port becomes 1号线, the second 2号线. Findings
        // and machines refer to these names.
        site.lines[i].name = Text(kScannedLineName).arg(i + 1);
    }
    error_.clear();
    if (running_) {
        error_ = Text(kBusy);
        return false;
    }
    // prepare() cannot be used for a scan, because it refuses a site without machines; the checks
    // that apply are made here.
    if (QString error = SitePortsError(site); !error.isEmpty()) {
        error_ = error;
        return false;
    }
    site_ = site;
    from_ = from;
    to_ = to;
    lines_.clear();
    results_.clear();
    portErrors_.clear();
    findings_.clear();
    scannedSettings_.clear();
    cancelled_ = false;
    for (const SiteLine& line : site.lines) {
        lines_.push_back(std::make_unique<Line>(*this, line));
    }
    phase_ = Phase::Scan;
    startLines();
    return true;
}

void SiteRun::startLines() {
    running_ = true;
    // Every line is marked under way before any starts: a line that fails at once must not
    // find the others done.
    for (auto& line : lines_) {
        line->done = false;
    }
    for (auto& line : lines_) {
        line->start(phase_ == Phase::Scan ? std::vector<std::size_t>{} : line->machines);
    }
    // A scan given no ports has no line that could report back, so this call ends the run, and
    // finished() is emitted before startScan() returns.
    lineDone();
}

void SiteRun::cancel() {
    if (!running_) {
        return;
    }
    // Set before the lines end, so that lineDone() does not go on from an apply's read to its
    // write.
    cancelled_ = true;
    for (auto& line : lines_) {
        line->end(SiteResult::Cancelled);
    }
    lineDone();
}

// The time is that of the report, not of the exchange. The result is stored before the signal, so
// a listener already finds it in the list.
void SiteRun::report(SiteResult result) {
    result.at = QDateTime::currentDateTime();
    results_.push_back(result);
    emit machineDone(results_.back());
}

void SiteRun::lineDone() {
    // Also returns once the run is over, so a line ending late or a repeated call emits finished()
    // only once.
    if (!running_ ||
        std::any_of(lines_.begin(), lines_.end(), [](const auto& line) { return !line->done; })) {
        return;
    }
    // The run goes on here: readDone() writes the backup and starts the second phase, and running_
    // stays true.
    if (phase_ == Phase::Read && operation_ == SiteResult::Apply) {
        if (!cancelled_) {
            readDone();
            return;
        }
        // Cancelled before any write: those read so far are not written either.
        for (std::size_t i = 0; i < present_.size(); ++i) {
            if (present_[i]) {
                SiteResult result = resultFor(i);
                result.outcome = SiteResult::Cancelled;
                report(result);
            }
        }
    }
    // Runs after a cancel as well; the site then holds only machines from lines whose scan had
    // ended by itself.
    if (phase_ == Phase::Scan) {
        finishScan();
    }
    // Cleared before the links close, and every line is done by now, so a closed() that follows
    // neither reports anything nor ends the run again.
    running_ = false;
    phase_ = Phase::Idle;
    for (auto& line : lines_) {
        line->link.close();
    }
    // The lines work side by side, so results arrive mixed. Sorting by index brings back the
    // site's order.
    std::stable_sort(
        results_.begin(), results_.end(),
        [](const SiteResult& a, const SiteResult& b) { return a.machine < b.machine; });
    emit finished(cancelled_);
}

void SiteRun::readDone() {
    // The backup: every machine that was read, as it was, before anything is written.
    Site backup;
    // Holds only the lines of this run, not the whole site, and below only the machines that were
    // read.
    backup.texts = site_.texts;
    for (const auto& line : lines_) {
        backup.lines.push_back(line->line);
    }
    for (std::size_t i = 0; i < present_.size(); ++i) {
        if (present_[i]) {
            SiteMachine machine = site_.machines[i];
            // The site file's profile says what is wanted; the backup must hold what the machine
            // had, so the settings read take its place.
            machine.profile.reset();
            machine.settings = *present_[i];
            machine.settings->source.reset();
            backup.machines.push_back(machine);
        }
    }
    ShareProfiles(backup);
    if (backup.machines.empty()) {
        // Nothing could be read, so nothing is written, and there is nothing to keep.
        phase_ = Phase::Write;
        // The phase was moved on first: with Read still set, lineDone() would come straight back
        // here.
        lineDone();
        return;
    }
    QString error;
    if (QFileInfo::exists(backupPath_)) {
        error = Text(kBackupExists).arg(backupPath_);
    } else {
        error = WriteSiteFile(backupPath_, backup);
    }
    // Without a backup nothing is written. Every machine that was read is reported as cancelled,
    // and error_ holds the reason.
    if (!error.isEmpty()) {
        error_ = error;
        phase_ = Phase::Write;
        for (std::size_t i = 0; i < present_.size(); ++i) {
            if (present_[i]) {
                SiteResult result = resultFor(i);
                result.outcome = SiteResult::Cancelled;
                report(result);
            }
        }
        lineDone();
        return;
    }
    backupWritten_ = true;
    emit backupWritten(backupPath_);
    // Set before any line starts, because begin(), step() and reading() decide by the phase.
    phase_ = Phase::Write;
    // Lines with an open port are all marked under way before the first starts, so one that ends
    // early cannot end the run for the others.
    for (auto& line : lines_) {
        line->done = !line->open;
    }
    for (auto& line : lines_) {
        std::vector<std::size_t> readable;
        for (std::size_t index : line->machines) {
            if (present_[index]) {
                readable.push_back(index);
            }
        }
        // An open line on which no machine was read gets an empty queue and is done again at once.
        if (line->open) {
            line->start(readable);
        } else {
            // Read, but its port failed before the write: not written.
            for (std::size_t index : readable) {
                SiteResult result = resultFor(index);
                result.outcome = SiteResult::PortLost;
                report(result);
            }
        }
    }
    // Ends the run when no line has anything to write, for example when every port was lost after
    // the reading.
    lineDone();
}

void SiteRun::finishScan() {
    Site site;
    // All scanned lines are kept, also those where nothing answered.
    site.lines = site_.lines;
    for (std::size_t i = 0; i < findings_.size(); ++i) {
        // A reply that could not be turned into settings stays in findings_ with its error, but
        // becomes no machine of the site.
        if (!scannedSettings_[i]) {
            continue;
        }
        SiteMachine machine;
        machine.line = findings_[i].line;
        machine.address = findings_[i].address;
        machine.settings = *scannedSettings_[i];
        machine.settings->source.reset();
        site.machines.push_back(machine);
    }
    ShareProfiles(site);
    scanned_ = site;
}

}  // namespace cmdlookup
