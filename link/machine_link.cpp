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

// Port errors in the user's terms; %1 is the port.
struct PortErrorText {
    QSerialPort::SerialPortError error;
    const char* text;
};
constexpr PortErrorText kPortErrors[] = {
    {QSerialPort::DeviceNotFoundError, "找不到串口 %1"},
    {QSerialPort::PermissionError, "没有权限打开串口 %1（在 Linux 上，用户需要属于 dialout 组）"},
    {QSerialPort::OpenError, "串口 %1 已被占用"},
    // The device went away under an open port: an adapter pulled out, a line closed.
    {QSerialPort::ResourceError, "串口 %1 已断开"},
    {QSerialPort::ReadError, "串口 %1 已断开"},
    {QSerialPort::WriteError, "串口 %1 已断开"},
};
constexpr const char* kWriteStuck = "串口 %1 无法发送数据";
constexpr const char* kPortBusy = "串口 %1 已被其他程序占用";
constexpr const char* kOtherPortError = "串口 %1 出错：%2";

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

// Where a port named as the user named it lives, for checking what they may do with it.
QString SystemLocation(const QString& port) {
#ifdef Q_OS_UNIX
    return port.startsWith(u'/') ? port : QStringLiteral("/dev/") + port;
#else
    return QSerialPortInfo(port).systemLocation();
#endif
}

}  // namespace

QString PortErrorMessage(QSerialPort::SerialPortError error, const QString& port,
                         const QString& detail) {
    for (const PortErrorText& e : kPortErrors) {
        if (e.error == error) {
            return QString::fromUtf8(e.text).arg(port);
        }
    }
    return QString::fromUtf8(kOtherPortError).arg(port, detail);
}

MachineLink::MachineLink(QObject* parent) : QObject(parent), port_(this), timeout_(this) {
    timeout_.setSingleShot(true);
    timeout_.setTimerType(Qt::PreciseTimer);
    connect(&port_, &QSerialPort::readyRead, this, &MachineLink::handleReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &MachineLink::handleError);
    connect(&port_, &QSerialPort::bytesWritten, this, &MachineLink::handleBytesWritten);
    connect(&timeout_, &QTimer::timeout, this, &MachineLink::handleTimeout);
}

MachineLink::~MachineLink() {
    // Quietly: nobody listens any more.
    blockSignals(true);
    close();
}

bool MachineLink::open(const SerialSettings& settings) {
    close();
    settings_ = settings;
    port_.setPortName(settings.port);
    port_.setBaudRate(settings.baudRate);
    port_.setDataBits(settings.dataBits);
    port_.setParity(settings.parity);
    port_.setStopBits(settings.stopBits);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        QString message = PortErrorMessage(port_.error(), settings.port, port_.errorString());
        // A port we may use but cannot lock is held by another program.
        const QFileInfo device(SystemLocation(settings.port));
        if (port_.error() == QSerialPort::PermissionError && device.isReadable() &&
            device.isWritable()) {
            message = QString::fromUtf8(kPortBusy).arg(settings.port);
        }
        port_.clearError();
        emit failed(message);
        return false;
    }
    port_.clear();
    reader_ = StreamReader(Sender::Machine);
    emit opened();
    return true;
}

void MachineLink::close() {
    abort();
    if (port_.isOpen()) {
        port_.close();
        emit closed();
    }
}

bool MachineLink::isOpen() const {
    return port_.isOpen();
}

void MachineLink::send(const Bytes& frame) {
    queue_.push_back(frame);
    if (!current_) {
        sendNext();
    }
}

void MachineLink::cancel(const Bytes& frame) {
    if (current_ && current_->request == frame) {
        finish(Exchange::Aborted);
        return;
    }
    if (const auto queued = std::find(queue_.begin(), queue_.end(), frame);
        queued != queue_.end()) {
        Exchange dropped{std::move(*queued), Exchange::Aborted, std::nullopt, 0};
        queue_.erase(queued);
        emit finished(dropped);
    }
}

void MachineLink::abort() {
    // Whoever hears of a dropped frame may send another: that one waits for the next turn.
    std::deque<Bytes> dropped;
    dropped.swap(queue_);
    if (current_) {
        finish(Exchange::Aborted);
    }
    for (Bytes& frame : dropped) {
        emit finished(Exchange{std::move(frame), Exchange::Aborted, std::nullopt, 0});
    }
}

void MachineLink::setReserved(bool reserved) {
    if (reserved_ != reserved) {
        reserved_ = reserved;
        emit reservedChanged(reserved);
    }
}

void MachineLink::sendNext() {
    if (current_ || queue_.empty()) {
        return;
    }
    current_ = Exchange{queue_.front(), Exchange::Sent, std::nullopt, 0};
    queue_.pop_front();
    const Bytes& frame = current_->request;
    if (!port_.isOpen()) {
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
    port_.write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
    emit frameSent(frame);
    // The timeout counts from when the request has crossed the line. A command without a reply
    // is done once written.
    extended_ = false;
    timeout_.start(settings_.timeoutMs + WireTimeMs(frame.size(), settings_));
}

void MachineLink::handleBytesWritten() {
    if (current_ && !request_ && port_.bytesToWrite() == 0) {
        finish(Exchange::Sent);
    }
}

void MachineLink::handleReadyRead() {
    const QByteArray bytes = port_.readAll();
    std::vector<Piece> pieces;
    reader_.feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size())),
                 pieces);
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
    if (port_.bytesToWrite() > 0) {
        // The line took nothing in all that time: flow control or a broken adapter.
        const QString message = QString::fromUtf8(kWriteStuck).arg(settings_.port);
        close();
        emit failed(message);
        return;
    }
    // Whatever is held is all the reply there will be.
    std::vector<Piece> pieces;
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
    exchange.outcome = outcome;
    exchange.reply = std::move(reply);
    exchange.elapsedUs = clock_.isValid() ? clock_.nsecsElapsed() / 1000 : 0;
    emit finished(exchange);
    // The next frame goes out from the event loop, after whatever ended this exchange is done.
    QMetaObject::invokeMethod(this, &MachineLink::sendNext, Qt::QueuedConnection);
}

void MachineLink::handleError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || !port_.isOpen()) {
        return;
    }
    const QString message = PortErrorMessage(error, settings_.port, port_.errorString());
    port_.clearError();
    close();
    emit failed(message);
}

}  // namespace cmdlookup
