/*
 * Works through one line of a site run: opens its port, then reads, writes or scans its machines
 * one after another and hands each result to the run. start() queues openThenBegin(), the open
 * port leads to begin(), and step() sends or writes for the machine at `next`; exchanged() or
 * written() moves `next` on and the cycle repeats until finishLine(). A lost port goes through
 * fail() to end(), which gives the machines still queued their outcome. The run's phase decides
 * what a step does, and `done` makes signals that come after the end harmless to the results.
 */
#include "site/run/site_run_parts.h"

#include <algorithm>

namespace cmdlookup {

SiteRun::LineRun::LineRun(SiteRun& r, const SiteLine& l) : run(r), line(l) {
    QObject::connect(&link, &MachineLink::failed, &run,
                     [this](const QString& message) { fail(message); });
    // A port that goes away says closed() first and failed() with its reason right after: the
    // line ends once the reason is known.
    QObject::connect(&link, &MachineLink::closed, &run, [this] {
        // The empty text leaves a reason already stored in portError as it is.
        QMetaObject::invokeMethod(
            &context, [this] { fail(QString()); }, Qt::QueuedConnection);
    });
    QObject::connect(&link, &MachineLink::opened, &run, [this] {
        open = true;
        begin();
    });
    QObject::connect(&link, &MachineLink::finished, &run,
                     [this](const Exchange& exchange) { exchanged(exchange); });
    QObject::connect(&writer, &SettingsWriter::finished, &run, [this](bool) { written(); });
    QObject::connect(&scan, &BusScan::progress, &run,
                     [this](int d, int total, int) { emit run.lineProgress(line.name, d, total); });
    QObject::connect(&scan, &BusScan::finished, &run, [this](bool) { scanned(); });
}

void SiteRun::LineRun::start(std::vector<std::size_t> indices) {
    queue = std::move(indices);
    next = 0;
    done = false;
    // No lineDone() here: the caller calls it after starting its lines, as readDone() does, or a
    // run with nothing queued would not end. A scan has addresses and no queue, so it goes on.
    if (run.phase_ != Phase::Scan && queue.empty()) {
        done = true;
        return;
    }
    // The port opens, or the work begins, once the caller is back on the event loop: who
    // started the run hears of a port that fails at once.
    QMetaObject::invokeMethod(
        &context, [this] { openThenBegin(); }, Qt::QueuedConnection);
}

void SiteRun::LineRun::openThenBegin() {
    // The line may have ended between the queued call and now.
    if (done) {
        return;
    }
    // An apply starts a line twice, to read and then to write; the second time the port is still
    // open and no opened() will come.
    if (open) {
        begin();
        return;
    }
    int pause = SettingsWriter::kDefaultPauseMs;
    const SerialSettings settings = LineSerialSettings(line, &pause);
    pauseMs = pause;
    writer.setPauseMs(pauseMs);
    // The run's own number of retries wins, then the line's, then the default.
    link.setRetries(run.retries_.value_or(line.retries.value_or(kDefaultRetries)));
    if (!link.open(settings) && !done) {
        fail(portError);  // failed() has said why, unless it said nothing
    }
}

void SiteRun::LineRun::begin() {
    if (done) {
        return;
    }
    if (run.phase_ == Phase::Scan) {
        // scanAddresses_ runs parallel to lines_, so this line's position there is also the index
        // of its addresses.
        const auto at = std::find_if(run.lines_.begin(), run.lines_.end(),
                                     [this](const auto& l) { return l.get() == this; });
        scan.setPace(run.steadyScan_ ? BusScan::Pace::Steady : BusScan::Pace::Learning);
        scan.start(run.scanAddresses_[static_cast<std::size_t>(at - run.lines_.begin())]);
    } else {
        step();
    }
}

void SiteRun::LineRun::step() {
    if (done) {
        return;
    }
    if (next == queue.size()) {
        finishLine();
        return;
    }
    const SiteMachine& machine = run.site_.machines[queue[next]];
    if (run.phase_ == Phase::Write) {
        if (!writer.start(WantedOf(run.site_, machine), {machine.address})) {
            SiteResult result = resultFor(queue[next]);
            result.outcome = SiteResult::Cancelled;
            // Moved on before the report: end() starts at `next`, so a report that leads to a
            // cancel cannot give this machine a second result.
            ++next;
            run.report(result);
            step();
        }
        return;
    }
    // Kept so that exchanged() can tell the answer to this frame from another exchange on the
    // link.
    request = MachineQueryFrame(machine.address);
    link.send(request);
}

bool SiteRun::LineRun::reading() const {
    return run.operation_ == SiteResult::Apply && run.phase_ == Phase::Read;
}

void SiteRun::LineRun::exchanged(const Exchange& exchange) {
    // `request` is empty throughout the write phase, so an exchange finished on the link then is
    // not taken for a reading.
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
    result.tries = exchange.tries;
    switch (exchange.outcome) {
        case Exchange::Answered: {
            const auto* reply = std::get_if<MachineReply>(&exchange.reply->message);
            // An answer that decodes to another kind of message says nothing of the settings and
            // counts as a bad one.
            if (reply == nullptr) {
                result.outcome = SiteResult::BadCheck;
                break;
            }
            result.checks = CompareSettings(wanted, *reply);
            result.outcome =
                result.differences().empty() ? SiteResult::Matched : SiteResult::Differs;
            if (reading()) {
                std::string error;
                // What was read goes into the backup, and a machine with no entry here is not
                // written. A reply that cannot be turned into settings therefore counts as unread,
                // though it answered.
                run.present_[index] =
                    SettingsFromReply(*exchange.reply, QDateTime::currentMSecsSinceEpoch(), &error);
                if (!run.present_[index]) {
                    result.outcome = SiteResult::BadCheck;
                }
            }
            break;
        }
        case Exchange::BadCheck:
            result.outcome = SiteResult::BadCheck;
            break;
        default:
            result.outcome = SiteResult::NoReply;
            break;
    }
    ++next;
    // While an apply reads, a machine that was read is not reported yet; its result comes from the
    // write. One that was not is final: no reply becomes NotRead with NoReply in readOutcome,
    // which the report's totals look at.
    if (reading()) {
        if (!run.present_[index]) {
            result.readOutcome = result.outcome;
            result.outcome = SiteResult::NotRead;
            result.checks.clear();
            run.report(result);
        }
    } else {
        run.report(result);
    }
    emit run.lineProgress(line.name, static_cast<int>(next), static_cast<int>(queue.size()));
    step();
}

void SiteRun::LineRun::written() {
    // After end() has set `done`, the finished signal of the cancelled writer stops here, as that
    // machine has its result from end().
    if (done || writer.results().empty()) {
        return;
    }
    const WriteResult& written = writer.results().front();
    SiteResult result = resultFor(queue[next]);
    result.checks = written.checks;
    result.tries = written.tries;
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
        case WriteResult::PortLost:
            // `next` stays on this machine, so that end() still reports it and cutShort() can look
            // at how its write ended.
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

void SiteRun::LineRun::scanned() {
    if (done) {
        return;
    }
    keepFound(true);
    finishLine();
}

void SiteRun::LineRun::keepFound(bool complete) {
    // Reached from a finished scan and from end(); the flag keeps the findings from being added
    // twice.
    if (foundKept) {
        return;
    }
    foundKept = true;
    for (const Decoded& reply : scan.found()) {
        // Until the reply is decoded, its second byte serves as the address, or 0 when it is
        // shorter than two bytes. The decoded address replaces it when the settings can be read.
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
            // An empty entry is added for an unreadable reply, so that findings_ and
            // scannedSettings_ stay in step, one entry each for a reply.
            run.scannedSettings_.push_back(std::nullopt);
        }
        run.findings_.push_back(finding);
    }
    emit run.lineScanned(line.name, complete);
}

void SiteRun::LineRun::fail(const QString& message) {
    // closed() comes here without a reason and must not wipe out one that failed() gave.
    if (!message.isEmpty()) {
        portError = message;
    }
    // A failure that leaves the port open does not end the line; a second call for the same loss
    // finds `done` set and reports nothing more.
    open = link.isOpen();
    if (done || open) {
        return;
    }
    if (!portError.isEmpty()) {
        run.portErrors_ << line.name + "：" + portError;
        emit run.portFailed(line.name, portError);
    }
    end(SiteResult::PortLost);
    run.lineDone();
}

void SiteRun::LineRun::end(SiteResult::Outcome outcome) {
    if (done) {
        return;
    }
    // Set before the cancels and reports below, since the signals they cause come back to
    // written(), exchanged() and scanned(), which return on it.
    done = true;
    request.clear();
    // The writer first: whether the machine under way had any of its frames is known once it
    // has ended.
    if (writer.running()) {
        writer.cancel();
    }
    // Asked before the loop reports anything and before `next` moves, as it looks at the machine
    // at `next`.
    const bool cut = cutShort();
    // With five machines queued, `next` at 2 and the port lost after frames went to that machine,
    // entry 2 becomes WriteCut with PortLost as its reason, and entries 3 and 4 become PortLost.
    // Entries 0 and 1 are not touched.
    for (std::size_t i = next; i < queue.size(); ++i) {
        SiteResult result = resultFor(queue[i]);
        // Lost while an apply still reads: the machine was not read, and the lost port is kept as
        // the reason. A cancel at that point gives Cancelled itself.
        if (reading() && outcome == SiteResult::PortLost) {
            result.outcome = SiteResult::NotRead;
            result.readOutcome = outcome;
        } else if (i == next && cut) {
            result.outcome = SiteResult::WriteCut;
            result.readOutcome = outcome;
        } else {
            result.outcome = outcome;
        }
        if (outcome == SiteResult::PortLost) {
            result.portMessage = portError;
        }
        run.report(result);
    }
    next = queue.size();
    if (run.phase_ == Phase::Scan) {
        // Before the scan is cancelled, so the findings are announced as incomplete.
        keepFound(false);  // what it found before it was cut short
    }
    if (scan.running()) {
        scan.cancel();
    }
    link.abort();
}

bool SiteRun::LineRun::cutShort() const {
    if (run.phase_ != Phase::Write || next >= queue.size() || writer.running() ||
        writer.results().empty()) {
        return false;
    }
    // The writer's last batch was this machine alone; its result stays until the next starts.
    const WriteResult& written = writer.results().front();
    // The address rules out a result left from the machine before, when the step to this one was
    // still queued. Without a frame sent the machine is as it was, so it counts as not done rather
    // than cut.
    return written.address == run.site_.machines[queue[next]].address && written.sent &&
           (written.outcome == WriteResult::Cancelled || written.outcome == WriteResult::PortLost);
}

void SiteRun::LineRun::finishLine() {
    // The link is left open here; in an apply the write phase goes on with the same port.
    done = true;
    run.lineDone();
}

}  // namespace cmdlookup
