// The serial link to the machine: a port, a stream reader on what comes back, and one exchange
// at a time.
//
// send() writes a command frame. If its type gets a reply (the catalogue says which), the link
// waits for it up to the timeout, counted from when the request has crossed the line and extended
// by the reply's own line time once a reply has begun, and then reports the exchange: the decoded
// reply, a reply whose check byte fails, or no reply at all. Frames sent while an exchange waits
// are queued. Every byte that comes back is also reported as it is read, frame or not, for a log
// of the line. Everything runs on the event loop: nothing here blocks the thread it lives on.
// Port errors are reported in the user's terms; a port that goes away mid-session (an adapter
// pulled out) is closed and can be opened again.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QTimer>
#include <deque>
#include <optional>

#include "device/replies.h"
#include "device/stream_reader.h"
#include "link/serial_settings.h"

namespace cmdlookup {

struct Exchange {
    enum Outcome {
        Sent,      // the command gets no reply: done once written
        Answered,  // `reply` holds the reply, its check byte good
        BadCheck,  // `reply` holds a reply whose check byte fails
        NoReply,   // nothing answered within the timeout
        Aborted,   // the port closed or failed before the exchange was done
    };
    Bytes request;
    Outcome outcome = Sent;
    std::optional<Decoded> reply;
    qint64 elapsedUs = 0;  // from writing the request to the outcome
};

class MachineLink final : public QObject {
    Q_OBJECT

public:
    explicit MachineLink(QObject* parent = nullptr);
    ~MachineLink() override;

    // Opens the port; on failure reports failed() and returns false.
    bool open(const SerialSettings& settings);
    void close();
    bool isOpen() const;
    const SerialSettings& settings() const { return settings_; }

    // Queues a frame to be written; the outcome comes as finished().
    void send(const Bytes& frame);
    bool busy() const { return current_.has_value() || !queue_.empty(); }
    // Drops the queued frames and ends the waiting exchange as aborted.
    void abort();

signals:
    void opened();
    void closed();
    // A message for the user: the port could not be opened, or failed while open.
    void failed(const QString& message);
    void frameSent(const cmdlookup::Bytes& frame);
    void pieceReceived(const cmdlookup::Piece& piece);
    void finished(const cmdlookup::Exchange& exchange);

private:
    void handleReadyRead();
    void handleError(QSerialPort::SerialPortError error);
    void handleBytesWritten();
    void handleTimeout();
    void sendNext();
    void take(std::vector<Piece>& pieces);
    void finish(Exchange::Outcome outcome, std::optional<Decoded> reply = std::nullopt);

    QSerialPort port_;
    QTimer timeout_;
    QElapsedTimer clock_;
    SerialSettings settings_;
    StreamReader reader_{Sender::Machine};
    std::deque<Bytes> queue_;
    std::optional<Exchange> current_;
    std::optional<Command> request_;  // the current exchange's command, while it waits
    Bytes unread_;                    // noise read while it waits, for a damaged reply
    bool extended_ = false;           // the timeout was extended for a reply under way
};

// The user's message for a port error, naming the port; `detail` is the port's own description,
// for errors that have no message of ours.
QString PortErrorMessage(QSerialPort::SerialPortError error, const QString& port,
                         const QString& detail);

}  // namespace cmdlookup
