// The site run: its lines started, cancelled and ended, and the results gathered. Its parts:
// site_line.cpp (one line's driver), site_backup.cpp (apply's backup, then the writes),
// site_scan.cpp (scan) and site_result_texts.cpp (the results in words).
#include "site/run/site_run.h"

#include <QStringList>
#include <algorithm>

#include "link/line_port.h"
#include "link/serial_port.h"
#include "settings/text_helpers.h"
#include "site/run/site_run_parts.h"

namespace cmdlookup {

namespace {

constexpr char kUnknownLine[] = "现场文件中没有线路：%1";
constexpr char kNoMachines[] = "所选线路上没有机器";
// %1 and %2 the lines, %3 the port as the first names it.
constexpr char kSharedPort[] = "线路 %1 和 %2 用的是同一个串口：%3（一个串口只能是一条线路）";

}  // namespace

// Fields the line leaves out keep the defaults of a fresh SerialSettings, since each value_or
// falls back to the value already there. A null pauseMs means the caller has no use for the pause;
// otherwise it is always set, to the writer's default if the line names none.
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

// Covers every line of the site, not only the chosen ones, and returns the message of the first
// port that cannot be read or whose host is unknown; empty when all pass.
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

QString SharedPortError(const std::vector<SiteLine>& lines) {
    // What a port stands for: a local device by its own path, a server by host and port
    // (socket:// and rfc2217:// to one server port are the same line).
    const auto where = [](const QString& port) {
        const std::variant<PortAddress, QString> address = ReadPortName(port);
        const auto* network = std::get_if<PortAddress>(&address);
        if (network != nullptr && network->kind != PortAddress::Local) {
            return QStringLiteral("%1:%2").arg(network->host.toLower()).arg(network->tcpPort);
        }
#ifdef Q_OS_WIN
        // Windows device names ignore case, so com3 and COM3 must compare equal.
        return ResolvedPortLocation(port).toUpper();
#else
        return ResolvedPortLocation(port);
#endif
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (std::size_t j = i + 1; j < lines.size(); ++j) {
            if (where(lines[i].port) == where(lines[j].port)) {
                return Text(kSharedPort).arg(lines[i].name, lines[j].name, lines[i].port);
            }
        }
    }
    return {};
}

SiteRun::SiteRun(QObject* parent) : QObject(parent) {}

// Fills in what is known before the machine is spoken to; the caller sets the outcome. It reads
// site_ and operation_, so both must already belong to this run.
SiteResult SiteRun::resultFor(std::size_t index) const {
    const SiteMachine& machine = site_.machines[index];
    SiteResult result;
    result.operation = operation_;
    result.machine = index;
    result.line = machine.line;
    result.address = machine.address;
    result.name = machine.name;
    result.outputs = machine.outputs;
    return result;
}

SiteRun::~SiteRun() = default;

// An empty `lines` means the whole site. A refusal up to the shared port check leaves the previous
// run's site and results in place; the refusal for having no machines comes after they have been
// replaced.
bool SiteRun::prepare(const Site& site, const QStringList& lines) {
    error_.clear();
    if (running_) {
        error_ = Text(kSiteRunBusy);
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
    // Only the lines that will run are compared: two lines naming one port are refused when run
    // together, but each can be run alone.
    std::vector<SiteLine> chosen;
    for (const SiteLine& line : site.lines) {
        if (lines.isEmpty() || lines.contains(line.name)) {
            chosen.push_back(line);
        }
    }
    if (QString error = SharedPortError(chosen); !error.isEmpty()) {
        error_ = error;
        return false;
    }
    site_ = site;
    lines_.clear();
    results_.clear();
    portErrors_.clear();
    // One slot per machine of the whole site, so an index into site.machines fits here too,
    // whichever lines were chosen.
    present_.assign(site.machines.size(), std::nullopt);
    backupWritten_ = false;
    cancelled_ = false;
    std::size_t machines = 0;
    for (const SiteLine& siteLine : site.lines) {
        if (!lines.isEmpty() && !lines.contains(siteLine.name)) {
            continue;
        }
        auto line = std::make_unique<LineRun>(*this, siteLine);
        for (std::size_t i = 0; i < site.machines.size(); ++i) {
            if (site.machines[i].line == siteLine.name) {
                line->machines.push_back(i);
            }
        }
        machines += line->machines.size();
        // A line without machines is dropped here, so its port is never opened by this run.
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
    // Set only after prepare has accepted, so a start refused as busy does not change the
    // operation of the run under way.
    operation_ = SiteResult::Check;
    phase_ = Phase::Read;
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
    // Catches the case where every line ended within its own start; if the run has already
    // finished, this call returns at once.
    lineDone();
}

void SiteRun::cancel() {
    if (!running_) {
        return;
    }
    // Set before the lines are ended, because lineDone reads it to decide that an apply must not
    // go on from reading to writing.
    cancelled_ = true;
    for (auto& line : lines_) {
        line->end(SiteResult::Cancelled);
    }
    lineDone();
}

void SiteRun::report(SiteResult result) {
    result.at = QDateTime::currentDateTime();
    results_.push_back(result);
    emit machineDone(results_.back());
}

// Acts only once every line is done, and may be called at any time: after the run has ended,
// running_ turns further calls away.
void SiteRun::lineDone() {
    if (!running_ ||
        std::any_of(lines_.begin(), lines_.end(), [](const auto& line) { return !line->done; })) {
        return;
    }
    if (phase_ == Phase::Read && operation_ == SiteResult::Apply) {
        if (!cancelled_) {
            // The run goes on into apply's next stage, so running_ stays true and finished is not
            // emitted yet.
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
    if (phase_ == Phase::Scan) {
        finishScan();
    }
    // Cleared before finished is emitted, so a slot that starts the next run from that signal is
    // not refused as busy.
    running_ = false;
    phase_ = Phase::Idle;
    for (auto& line : lines_) {
        line->link.close();
    }
    // Lines run side by side, so results arrive mixed: machines reported as 1, 0, 2 end up as 0,
    // 1, 2, the site file's order. Listeners to machineDone still see the order of arrival.
    std::stable_sort(
        results_.begin(), results_.end(),
        [](const SiteResult& a, const SiteResult& b) { return a.machine < b.machine; });
    emit finished(cancelled_);
}

}  // namespace cmdlookup
