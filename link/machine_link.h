// The serial link to the machine: a port, a stream reader on what comes back, and one exchange
// at a time.
//
// send() writes a command frame. If its type gets a reply (the catalogue says which), the link
// waits for it up to the timeout, counted from when the request has crossed the line and extended
// by the reply's own line time once a reply has begun, and then reports the exchange: the decoded
// reply, a reply whose check byte fails, or no reply at all. Frames sent while an exchange waits
// are queued. Every frame the link accepts gets exactly one outcome, whatever ends it: a queued
// frame that is dropped is reported as aborted too, so nobody waits for an answer that will never
// come. Every byte that comes back is also reported, frame or not, for a log of the line: frames
// as they are read, and bytes that are no frame at once, except while an exchange waits for its
// reply; then they are held until it ends, so that a damaged reply among them is reported once,
// as the exchange's reply, and only the bytes around it as unrecognised.
//
// Half-duplex RS-485 adapters hand back every byte sent: the echo of each frame is told apart
// (device/echo_matcher.h) and reported as such (echoed()), neither noise nor a received command,
// and the exchange goes on as over a plain line.
// Everything runs on the event loop: nothing here blocks the thread it lives on. The port is a
// local serial port or a serial device server on the network (see LinePort); a network port takes a
// moment to open, and frames sent meanwhile wait for it. Port errors are reported in the user's
// terms; a port that goes away mid-session (an adapter pulled out, a server closing) is closed and
// can be opened again.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>

#include "device/echo_matcher.h"
#include "device/replies.h"
#include "device/stream_reader.h"
#include "link/line_port.h"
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
    // From writing the request to the first byte back that was not its echo; -1 for none.
    qint64 firstByteUs = -1;
    // How often the request went out: more than once when a damaged reply was asked again.
    int tries = 1;
};

// What a result that needed more than one query says after itself: "（回复损坏，共询问 2 次）";
// empty for one.
QString TriesNote(int tries);

class MachineLink final : public QObject {
    Q_OBJECT

public:
    explicit MachineLink(QObject* parent = nullptr);
    ~MachineLink() override;

    // Opens the port: opened() follows, at once for a local port. Returns false, after
    // failed(), when it could not open at once; a network port may still fail later.
    bool open(const SerialSettings& settings);
    void close();
    bool isOpen() const;
    // A network port on its way to open.
    bool opening() const { return opening_; }

    // After the port went away by itself (an adapter pulled out, a server gone; not closed by
    // the user), it is opened again with the same settings as soon as it can be: tried every
    // second for a local port, every two for a network one, quietly, until it opens or the
    // user closes it. Off by default.
    void setReconnect(bool on) { reconnect_ = on; }
    bool reconnect() const { return reconnect_; }
    // The port went away and is being tried again.
    bool reconnecting() const { return retry_.isActive() || retrying_; }
    const SerialSettings& settings() const { return settings_; }

    // Queues a frame to be written; the outcome comes as finished(). A reply is waited for up
    // to `waitMs` (the settings' timeout when negative) after the request has crossed the line.
    // A frame sent while an outcome is being reported goes out from the event loop, after it.
    void send(const Bytes& frame, int waitMs = -1);
    bool busy() const { return current_.has_value() || !queue_.empty(); }
    // Ends `frame`'s exchange as aborted: the one under way, or else the first queued with those
    // bytes. Other frames go on.
    void cancel(const Bytes& frame);
    // Ends the exchange under way and every queued frame as aborted, each reported.
    void abort();

    // A settings write reserves the line from its first frame to its last result, so that the
    // machines it writes get the pauses after each frame to themselves; the status watch waits
    // meanwhile. Nothing else is held back: it is for those who share the line to honour.
    void setReserved(bool reserved);
    bool reserved() const { return reserved_; }

    // How often a reply whose check byte fails is asked for again before it is reported (0 to
    // kMaxRetries, serial_rules.h; 0 here until set); only requests that get a reply are asked
    // again, and they change nothing. A machine that answered damaged and then not at all is
    // reported with its damaged reply (BadCheck): something did answer.
    void setRetries(int retries) { retries_ = retries; }
    int retries() const { return retries_; }

signals:
    void opened();
    void closed();
    // The open port went away by itself, before closed() and failed() say so; `reconnecting`
    // when it will be tried again.
    void lost(const QString& message, bool reconnecting);
    // Open again after it went away, right after opened().
    void reconnected();
    // A message for the user: the port could not be opened, or failed while open.
    void failed(const QString& message);
    void frameSent(const cmdlookup::Bytes& frame);
    void pieceReceived(const cmdlookup::Piece& piece);
    void finished(const cmdlookup::Exchange& exchange);
    // A damaged reply that is being asked for again: `damaged` holds it, its outcome BadCheck;
    // the exchange goes on, and finished() follows once it ends.
    void askedAgain(const cmdlookup::Exchange& damaged);
    // The echo of `sent`, as it came back; `matches` when it is the very bytes sent.
    void echoed(const cmdlookup::Bytes& sent, const cmdlookup::Bytes& echo, bool matches);
    void reservedChanged(bool reserved);

private:
    void shut();
    void retryOpen();
    void handleOpened();
    void handleFailed(const QString& message);
    void handleReadyRead();
    void handleQuiet();
    void handleBytesWritten();
    void handleTimeout();
    void sendNext();
    void take(std::vector<Piece>& pieces);
    void hold(Piece piece);
    // Reports the held bytes before `end` (all of them by default) as unrecognised.
    void reportHeld(std::size_t end = SIZE_MAX);
    void finish(Exchange::Outcome outcome, std::optional<Decoded> reply = std::nullopt);

    struct Queued {
        Bytes frame;
        int waitMs = -1;
        int tries = 1;
        std::optional<Decoded> damaged;  // the latest damaged reply of an earlier try
    };

    std::unique_ptr<LinePort> port_;
    bool opening_ = false;
    QTimer retry_;
    bool reconnect_ = false;
    bool retrying_ = false;  // the open under way is a retry: its failure is quiet
    QTimer timeout_;
    QTimer quiet_;  // no exchange waits: bytes held are told after a silence
    QElapsedTimer clock_;
    SerialSettings settings_;
    StreamReader reader_{Sender::Machine};
    std::deque<Queued> queue_;
    std::optional<Exchange> current_;
    int currentWaitMs_ = -1;                 // the current exchange's own wait
    std::optional<Decoded> currentDamaged_;  // the damaged reply of its earlier try, if any
    bool finishing_ = false;                 // an outcome is being reported
    int retries_ = 0;
    std::optional<Command> request_;  // the current exchange's command, while it waits
    // Bytes that are no frame, read while the exchange waits and not reported yet: a damaged
    // reply may be among them.
    Bytes held_;
    EchoMatcher echoes_;
    bool extended_ = false;  // the timeout was extended for a reply under way
    bool reserved_ = false;
};

}  // namespace cmdlookup
