#include "link/machine_link.h"

#include <QFileInfo>
#include <QSerialPortInfo>
#include <algorithm>

namespace cmdlookup {

namespace {

// Bytes of noise held while an exchange waits, to find a damaged reply in; beyond it the oldest
// are reported.
constexpr std::size_t kMaxHeld = 4096;
// Time allowed beyond the line's own for the rest of a reply once it has begun, for an adapter's
// buffering.
constexpr int kReplyMarginMs = 20;
// How often a port that went away is tried again.
constexpr int kLocalRetryMs = 1000;
constexpr int kNetworkRetryMs = 2000;

int RetryMs(const SerialSettings& settings) {
    return IsNetworkPort(settings.port) ? kNetworkRetryMs : kLocalRetryMs;
}

constexpr const char* kWriteStuck = "串口 %1 无法发送数据";

std::size_t ReplySize(Reply reply) {
    switch (reply) {
        case Reply::Address:
            return kShortFrameSize;
        case Reply::Status:
            return kStatusReplySize;
        case Reply::Machine:
            return kMachineReplySize;
        case Reply::None:
            break;
    }
    return 0;
}

}  // namespace

QString TriesNote(int tries) {
    return tries > 1 ? QString::fromUtf8("（回复损坏，共询问 %1 次）").arg(tries) : QString();
}

MachineLink::MachineLink(QObject* parent)
    : QObject(parent), retry_(this), timeout_(this), quiet_(this) {
    timeout_.setSingleShot(true);
    timeout_.setTimerType(Qt::PreciseTimer);
    connect(&timeout_, &QTimer::timeout, this, &MachineLink::handleTimeout);
    quiet_.setSingleShot(true);
    connect(&quiet_, &QTimer::timeout, this, &MachineLink::handleQuiet);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MachineLink::retryOpen);
}

MachineLink::~MachineLink() {
    // Quietly: nobody listens any more.
    blockSignals(true);
    close();
}

bool MachineLink::open(const SerialSettings& settings) {
    if (!retrying_) {
        retry_.stop();
    }
    shut();
    settings_ = settings;
    const std::variant<PortAddress, QString> address = ReadPortName(settings.port);
    if (const auto* refused = std::get_if<QString>(&address)) {
        emit failed(*refused);
        return false;
    }
    port_ = MakeLinePort(std::get<PortAddress>(address));
    // A child, so that one given up while its own signal ran goes with the link at the latest.
    port_->setParent(this);
    connect(port_.get(), &LinePort::opened, this, &MachineLink::handleOpened);
    connect(port_.get(), &LinePort::failed, this, &MachineLink::handleFailed);
    connect(port_.get(), &LinePort::readyRead, this, &MachineLink::handleReadyRead);
    connect(port_.get(), &LinePort::bytesWritten, this, &MachineLink::handleBytesWritten);
    reader_ = StreamReader(Sender::Machine);
    echoes_.reset();
    opening_ = true;
    port_->open(settings);
    // A local port has opened or failed by now; a network port is on its way.
    return opening_ || isOpen();
}

void MachineLink::retryOpen() {
    retrying_ = true;
    const SerialSettings settings = settings_;
    open(settings);
}

void MachineLink::handleOpened() {
    opening_ = false;
    const bool again = retrying_;
    retrying_ = false;
    emit opened();
    if (again) {
        emit reconnected();
    }
    sendNext();
}

void MachineLink::handleFailed(const QString& message) {
    const bool wasOpen = !opening_;
    opening_ = false;
    if (retrying_) {
        // Not back yet: quietly, once more later.
        retrying_ = false;
        abort();
        retry_.start(RetryMs(settings_));
        return;
    }
    const bool again = wasOpen && reconnect_;
    if (again) {
        // Started first, so that whoever hears of the loss sees it being tried again.
        retry_.start(RetryMs(settings_));
    }
    if (wasOpen) {
        emit lost(message, again);
    }
    // Whatever was queued, meanwhile or before, gets its outcome.
    abort();
    if (wasOpen) {
        emit closed();
    }
    emit failed(message);
}

void MachineLink::close() {
    const bool wasReconnecting = reconnecting();
    retry_.stop();
    retrying_ = false;
    shut();
    if (wasReconnecting) {
        emit closed();  // given up: it stays closed now
    }
}

void MachineLink::shut() {
    abort();
    opening_ = false;
    if (port_) {
        const bool wasOpen = port_->isOpen();
        port_->disconnect(this);
        port_->close();
        // Deleted from the event loop: close() may run inside one of its signals.
        port_.release()->deleteLater();
        if (wasOpen) {
            emit closed();
        }
    }
}

bool MachineLink::isOpen() const {
    return port_ && port_->isOpen();
}

void MachineLink::send(const Bytes& frame, int waitMs) {
    queue_.push_back(Queued{frame, waitMs, 1, std::nullopt});
    // Never from inside an outcome: bytes that came with the exchange just ended (what follows a
    // damaged reply) are not the next one's, and whoever ends it is not done with it yet.
    if (!current_ && !finishing_) {
        sendNext();
    }
}

void MachineLink::cancel(const Bytes& frame) {
    if (current_ && current_->request == frame) {
        finish(Exchange::Aborted);
        return;
    }
    if (const auto queued = std::find_if(queue_.begin(), queue_.end(),
                                         [&frame](const Queued& q) { return q.frame == frame; });
        queued != queue_.end()) {
        Exchange dropped;
        dropped.request = std::move(queued->frame);
        dropped.outcome = Exchange::Aborted;
        dropped.tries = queued->tries;
        queue_.erase(queued);
        emit finished(dropped);
    }
}

void MachineLink::abort() {
    // Whoever hears of a dropped frame may send another: that one waits for the next turn.
    std::deque<Queued> dropped;
    dropped.swap(queue_);
    if (current_) {
        finish(Exchange::Aborted);
    }
    for (Queued& queued : dropped) {
        Exchange exchange;
        exchange.request = std::move(queued.frame);
        exchange.outcome = Exchange::Aborted;
        exchange.tries = queued.tries;
        emit finished(exchange);
    }
}

void MachineLink::setReserved(bool reserved) {
    if (reserved_ != reserved) {
        reserved_ = reserved;
        emit reservedChanged(reserved);
    }
}

void MachineLink::sendNext() {
    if (current_ || queue_.empty() || opening_) {
        return;
    }
    current_ = Exchange{};
    current_->request = std::move(queue_.front().frame);
    current_->tries = queue_.front().tries;
    currentWaitMs_ = queue_.front().waitMs;
    currentDamaged_ = std::move(queue_.front().damaged);
    queue_.pop_front();
    const Bytes& frame = current_->request;
    if (!isOpen()) {
        finish(Exchange::Aborted);
        return;
    }
    request_.reset();
    if (const std::optional<Decoded> decoded = Decode(frame, Sender::Tool)) {
        if (const auto* command = std::get_if<Command>(&decoded->message);
            command != nullptr && ReplyTo(*command) != Reply::None) {
            request_ = *command;
        }
    }
    clock_.start();
    port_->write(frame);
    echoes_.sent(frame);
    emit frameSent(frame);
    // The timeout counts from when the request has crossed the line. A command without a reply
    // is done once written.
    extended_ = false;
    const int wait = currentWaitMs_ >= 0 ? currentWaitMs_ : settings_.timeoutMs;
    timeout_.start(wait + WireTimeMs(frame.size(), settings_));
}

void MachineLink::handleBytesWritten() {
    if (current_ && !request_ && port_->bytesToWrite() == 0) {
        finish(Exchange::Sent);
    }
}

void MachineLink::handleReadyRead() {
    std::vector<EchoMatcher::Echo> echoes;
    const Bytes bytes = echoes_.take(port_->readAll(), echoes);
    for (const EchoMatcher::Echo& echo : echoes) {
        emit echoed(echo.sent, echo.echo, echo.matches);
    }
    if (current_ && request_ && current_->firstByteUs < 0 && !bytes.empty()) {
        current_->firstByteUs = clock_.nsecsElapsed() / 1000;
    }
    std::vector<Piece> pieces;
    reader_.feed(bytes, pieces);
    take(pieces);
    if (!request_ && reader_.held() > 0) {
        // No exchange waits to end them: what is held is told once the line has been quiet for
        // a reply's time (a late reply whose check byte fails, after the last query).
        quiet_.start(WireTimeMs(kMachineReplySize, settings_) + kReplyMarginMs);
    }
}

void MachineLink::handleQuiet() {
    if (request_ || !port_) {
        return;  // the exchange under way tells them
    }
    std::vector<Piece> pieces;
    reader_.flush(pieces);
    take(pieces);
}

void MachineLink::take(std::vector<Piece>& pieces) {
    for (Piece& piece : pieces) {
        if (!request_) {
            emit pieceReceived(piece);
            continue;
        }
        if (!piece.frame) {
            hold(std::move(piece));
            continue;
        }
        // What came before the frame is reported before it.
        reportHeld();
        emit pieceReceived(piece);
        std::optional<Decoded> reply = Decode(piece.bytes, Sender::Machine);
        if (reply && Answers(*reply, *request_)) {
            finish(Exchange::Answered, std::move(reply));
        }
    }
}

void MachineLink::hold(Piece piece) {
    held_.insert(held_.end(), piece.bytes.begin(), piece.bytes.end());
    if (std::optional<Decoded> damaged = FindFailedReply(held_, *request_)) {
        // The damaged reply is the exchange's, reported with it; what came before it is noise,
        // and so is what came after, once the exchange has ended.
        const auto at =
            std::search(held_.begin(), held_.end(), damaged->bytes.begin(), damaged->bytes.end());
        const auto before = static_cast<std::size_t>(at - held_.begin());
        Bytes after(at + static_cast<std::ptrdiff_t>(damaged->bytes.size()), held_.end());
        reportHeld(before);
        held_.clear();
        finish(Exchange::BadCheck, std::move(damaged));
        if (!after.empty()) {
            emit pieceReceived(Piece{false, std::move(after)});
        }
        return;
    }
    if (held_.size() > kMaxHeld) {
        // The start of a damaged reply may be at the end: keep a reply's length.
        reportHeld(held_.size() - kMachineReplySize);
    }
}

void MachineLink::reportHeld(std::size_t end) {
    end = std::min(end, held_.size());
    for (std::size_t at = 0; at < end; at += StreamReader::kMaxNoiseRun) {
        const std::size_t size = std::min(StreamReader::kMaxNoiseRun, end - at);
        const auto first = held_.begin() + static_cast<std::ptrdiff_t>(at);
        emit pieceReceived(Piece{false, Bytes(first, first + static_cast<std::ptrdiff_t>(size))});
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(end));
}

void MachineLink::handleTimeout() {
    if (request_ && !extended_ && reader_.held() > 0) {
        // A reply has begun to arrive: give the rest of it the time it takes on the line.
        extended_ = true;
        timeout_.start(WireTimeMs(ReplySize(ReplyTo(*request_)), settings_) + kReplyMarginMs);
        return;
    }
    if (port_->bytesToWrite() > 0) {
        // The line took nothing in all that time: flow control or a broken adapter.
        const QString message = QString::fromUtf8(kWriteStuck).arg(settings_.port);
        close();
        emit failed(message);
        return;
    }
    // Whatever is held is all the reply there will be.
    std::vector<Piece> pieces;
    if (const Bytes started = echoes_.release(); !started.empty()) {
        reader_.feed(started, pieces);
    }
    reader_.flush(pieces);
    take(pieces);
    if (current_) {
        finish(request_ ? Exchange::NoReply : Exchange::Sent);
    }
}

void MachineLink::finish(Exchange::Outcome outcome, std::optional<Decoded> reply) {
    timeout_.stop();
    reportHeld();
    Exchange exchange = std::move(*current_);
    current_.reset();
    request_.reset();
    std::optional<Decoded> damaged = std::move(currentDamaged_);
    currentDamaged_.reset();
    if (outcome == Exchange::NoReply && damaged) {
        // Asked again after a damaged reply and then silent: the machine is there, and what it
        // said was damaged.
        outcome = Exchange::BadCheck;
        reply = std::move(damaged);
    }
    if (outcome == Exchange::BadCheck && exchange.tries <= retries_) {
        // Asked again before anything else goes out; the damaged reply is said as it is.
        queue_.push_front(Queued{exchange.request, currentWaitMs_, exchange.tries + 1, reply});
        exchange.outcome = outcome;
        exchange.reply = std::move(reply);
        exchange.elapsedUs = clock_.isValid() ? clock_.nsecsElapsed() / 1000 : 0;
        const bool nested = finishing_;
        finishing_ = true;
        emit askedAgain(exchange);
        finishing_ = nested;
        QMetaObject::invokeMethod(this, &MachineLink::sendNext, Qt::QueuedConnection);
        return;
    }
    exchange.outcome = outcome;
    exchange.reply = std::move(reply);
    exchange.elapsedUs = clock_.isValid() ? clock_.nsecsElapsed() / 1000 : 0;
    const bool nested = finishing_;
    finishing_ = true;
    emit finished(exchange);
    finishing_ = nested;
    // The next frame goes out from the event loop, after whatever ended this exchange is done.
    QMetaObject::invokeMethod(this, &MachineLink::sendNext, Qt::QueuedConnection);
}

}  // namespace cmdlookup
