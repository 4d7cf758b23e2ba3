/*
 * Runs a batch of writes as a state machine driven by the link's signals and a pause timer.
 * sendStep sends one frame and notes it in request_; handleExchange takes its end and either
 * starts the pause that leads to the next frame or judges the read-back and hands the result to
 * endMachine, which moves on to the next address. A batch ends in endMachine after the last
 * address, or in endRemaining when it is cancelled, aborted or loses the port. Slots may call
 * cancel() from within a signal, so running_ is looked at again after signals sent in mid-batch.
 */
#include "link/settings_writer.h"

#include <QStringList>

#include "settings/text_helpers.h"

namespace cmdlookup {

namespace {

// A machine's result, after its address. Only Matched says the settings were written.
constexpr const char* kAddressHead = "地址 %1：";
// Indexed by WriteResult::Outcome, so the order must follow the enum. The text for Differs ends in
// a colon because the differing fields are appended to it.
constexpr const char* kOutcomeTexts[] = {
    "已写入，读回一致",       "读回不一致：",
    "没有回复，未确认写入",   "读回的回复校验错误，未确认写入",
    "串口已断开，未确认写入", "已取消，未确认写入",
};
constexpr const char* kDifference = "%1 写入 %2，读回 %3";
constexpr const char* kDifferenceSeparator = "；";

}  // namespace

QString WriteResultText(const WriteResult& result) {
    return Text(kAddressHead).arg(Hex(static_cast<std::uint8_t>(result.address))) +
           WriteOutcomeText(result);
}

QString WriteOutcomeText(const WriteResult& result) {
    QString text = Text(kOutcomeTexts[result.outcome]);
    if (result.outcome == WriteResult::Differs) {
        QStringList fields;
        for (const FieldCheck& check : result.differences()) {
            fields << QString::fromUtf8(kDifference)
                          .arg(QString::fromStdString(check.name),
                               QString::fromStdString(check.wanted),
                               QString::fromStdString(check.readBack));
        }
        text += fields.join(QString::fromUtf8(kDifferenceSeparator));
    }
    return text + TriesNote(result.tries);
}

// An empty list does not mean the machine matched: checks is also empty when no reply could be
// compared, so ask the outcome first.
std::vector<FieldCheck> WriteResult::differences() const {
    std::vector<FieldCheck> fields;
    for (const FieldCheck& check : checks) {
        if (check.verdict == FieldCheck::Different) {
            fields.push_back(check);
        }
    }
    return fields;
}

SettingsWriter::SettingsWriter(MachineLink& link, QObject* parent)
    : QObject(parent), link_(link), pause_(this) {
    pause_.setSingleShot(true);
    // A precise timer does not fire early, whereas Qt's coarse one may be off by 5 percent, which
    // could cut 5 ms from a 100 ms pause.
    pause_.setTimerType(Qt::PreciseTimer);
    connect(&pause_, &QTimer::timeout, this, &SettingsWriter::sendStep);
    connect(&link_, &MachineLink::finished, this, &SettingsWriter::handleExchange);
    connect(&link_, &MachineLink::closed, this, &SettingsWriter::handleClosed);
    connect(&link_, &MachineLink::frameSent, this, &SettingsWriter::handleFrameSent);
}

bool SettingsWriter::start(const MachineSettings& settings,
                           const std::vector<std::uint8_t>& addresses) {
    // Everything is checked before any member changes, so a refused start leaves a running batch
    // and the earlier results as they were.
    if (running_ || !link_.isOpen() || addresses.empty() || !SettingsError(settings).empty()) {
        return false;
    }
    for (std::uint8_t address : addresses) {
        // One broadcast address refuses the whole batch, not just that entry.
        if (address == kBroadcastAddress) {
            return false;
        }
    }
    settings_ = settings;
    addresses_ = addresses;
    results_.clear();
    machine_ = 0;
    running_ = true;
    // Taken before the first frame goes to the link and given back in endMachine or endRemaining;
    // a new way of ending a batch must do so too.
    link_.setReserved(true);
    step_ = 0;
    // Empty frames tell sendStep to build those of the current machine.
    frames_.clear();
    sendStep();
    return true;
}

void SettingsWriter::cancel() {
    if (!running_) {
        return;
    }
    pause_.stop();
    if (!request_.empty()) {
        // request_ is emptied before the link is told, so if the link reports the exchange's end
        // from inside cancel(), handleExchange ignores it and no second ending follows.
        const Bytes request = std::move(request_);
        request_.clear();
        link_.cancel(request);
    }
    endRemaining(WriteResult::Cancelled);
    emit finished(true);
}

void SettingsWriter::sendStep() {
    if (!running_) {
        return;
    }
    if (frames_.empty()) {
        const std::uint8_t address = addresses_[machine_];
        frames_ = SettingsFrames(settings_, address);
        frames_.push_back(MachineQueryFrame(address));
        step_ = 0;
        sent_ = false;
    }
    // Set before sending, so that a signal emitted from within send() is already recognised as
    // belonging to this frame.
    request_ = frames_[step_];
    link_.send(request_);
}

void SettingsWriter::handleExchange(const Exchange& exchange) {
    if (!running_ || request_.empty() || exchange.request != request_) {
        return;  // not the writer's
    }
    request_.clear();
    if (exchange.outcome == Exchange::Aborted) {
        // A port that is closing says so right after; anything else ended the exchange from
        // outside the writer.
        QMetaObject::invokeMethod(this, &SettingsWriter::checkAborted, Qt::QueuedConnection);
        return;
    }
    const std::uint8_t address = addresses_[machine_];
    // With three setting frames and the query, steps 0 to 2 end here and step 3 goes on to the
    // result. Apart from an abort, the outcome of a setting frame is not judged; the read-back
    // decides.
    if (step_ + 1 < frames_.size()) {
        // Written: the next frame once this one has crossed the line and the machine has had its
        // pause.
        const int lineMs = WireTimeMs(frames_[step_].size(), link_.settings());
        ++step_;
        pause_.start(lineMs + pauseMs_);
        return;
    }
    WriteResult result;
    result.address = address;
    result.tries = exchange.tries;
    switch (exchange.outcome) {
        // An answered query must carry a reply decoded as MachineReply; std::get throws on any
        // other kind.
        case Exchange::Answered: {
            result.readBack = exchange.reply;
            result.checks =
                CompareSettings(settings_, std::get<MachineReply>(exchange.reply->message));
            result.outcome =
                result.differences().empty() ? WriteResult::Matched : WriteResult::Differs;
            break;
        }
        // The damaged reply is kept for display, but checks stays empty, so no field is reported
        // as equal or different.
        case Exchange::BadCheck:
            result.readBack = exchange.reply;
            result.outcome = WriteResult::BadCheck;
            break;
        default:
            result.outcome = WriteResult::NoReply;
            break;
    }
    endMachine(std::move(result));
}

void SettingsWriter::handleFrameSent(const Bytes& frame) {
    // A frame queued behind another's exchange has not gone out yet: only the link knows when.
    if (running_ && !request_.empty() && frame == request_) {
        // Stays set through the machine's remaining frames, until sendStep builds the next
        // machine's.
        sent_ = true;
    }
}

void SettingsWriter::handleClosed() {
    if (!running_) {
        return;
    }
    pause_.stop();
    request_.clear();
    endRemaining(WriteResult::PortLost);
    emit finished(false);
}

void SettingsWriter::checkAborted() {
    // By the time this queued call runs, handleClosed or cancel() may have ended the batch, and a
    // slot may even have started another, which shows as an awaited request or a running pause. In
    // these cases there is nothing left to end.
    if (!running_ || !request_.empty() || pause_.isActive()) {
        return;
    }
    const bool portLost = !link_.isOpen();
    endRemaining(portLost ? WriteResult::PortLost : WriteResult::Cancelled);
    emit finished(!portLost);
}

void SettingsWriter::endMachine(WriteResult result) {
    results_.push_back(std::move(result));
    const int address = results_.back().address;
    emit machineWritten(results_.back());
    // cancel() in a slot has by now given the remaining machines their results and emitted
    // finished; going on would send another frame for a batch that is over.
    if (!running_) {
        return;  // cancelled meanwhile
    }
    emit progress(static_cast<int>(results_.size()), static_cast<int>(addresses_.size()), address);
    if (!running_) {
        return;
    }
    ++machine_;
    frames_.clear();
    if (machine_ == addresses_.size()) {
        // Both are reset before finished is emitted, so a slot may start the next batch at once.
        running_ = false;
        link_.setReserved(false);
        emit finished(false);
        return;
    }
    // The next machine has been idle: it needs no pause.
    sendStep();
}

void SettingsWriter::endRemaining(WriteResult::Outcome outcome) {
    // Reset before the signals below, so cancel() called from a slot does nothing. The caller
    // emits finished afterwards.
    running_ = false;
    link_.setReserved(false);
    const std::vector<std::uint8_t> addresses = addresses_;
    // Starts at the first address without a result: with five addresses and two results, i runs
    // from 2 to 4. If machine_ is 2, that entry takes sent_, and 3 and 4 get false because nothing
    // was sent to them.
    for (std::size_t i = results_.size(); i < addresses.size(); ++i) {
        WriteResult result;
        result.address = addresses[i];
        result.outcome = outcome;
        result.sent = i == machine_ && sent_;  // the machine under way
        results_.push_back(result);
        emit machineWritten(results_.back());
        emit progress(static_cast<int>(results_.size()), static_cast<int>(addresses.size()),
                      addresses[i]);
    }
}

}  // namespace cmdlookup
