// A scan of the line for machines: 机器查询 to each address of a range (or a list), one at a
// time. A machine that is not there does not answer.
//
// The scan learns the line: the wait for a silent address is taken from how fast this line's
// machines have answered (the time from the query having crossed the line to the first byte
// back), with a margin, never below what the line's framing needs and never above the link's
// timeout, the longest a machine may take. Before any machine has answered it waits a short
// first wait. A machine that answers later than that still counts: a reply that comes once the
// scan has moved on carries its address and is counted for its machine, and the wait is widened
// to it. Bytes that form no frame in an exchange that went unanswered (a late reply that
// collided with the next query, or a reply cut by noise) make the scan ask again, with the full
// timeout, every address whose reply could be among them, whether the exchange they came in was
// answered or not; a late reply found whole among such bytes (split where one exchange ended and
// the next began) is counted for its machine all the same, and one whose check byte fails (a
// damaged reply, or one garbled by a collision) has its address asked again with the full
// timeout. After its last query the scan listens
// until the timeout of every address asked with a shorter wait has passed, with room for a
// server's latency on a network port. So nothing that answers within the timeout is missed.
// Steady pace waits the full timeout at every address.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>
#include <deque>
#include <vector>

#include "link/machine_link.h"

namespace cmdlookup {

class BusScan final : public QObject {
    Q_OBJECT

public:
    enum class Pace { Learning, Steady };

    explicit BusScan(MachineLink& link, QObject* parent = nullptr);

    void setPace(Pace pace) { pace_ = pace; }
    Pace pace() const { return pace_; }

    // Addresses from..to, both included (1..255 by default on the command line and window).
    void start(int from, int to);
    // These addresses, in this order.
    void start(std::vector<std::uint8_t> addresses);
    void cancel();
    bool running() const { return running_; }

    // The replies so far, in address order; a reply whose check byte failed is kept, marked so.
    const std::vector<Decoded>& found() const { return found_; }
    // How often the query went out before the reply from `address` was kept (1 for the first).
    int tries(std::uint8_t address) const { return tries_[address]; }
    // The wait for a silent address as it stands, in milliseconds.
    int waitMs() const;
    // The slowest answer heard on this line so far (ms after the query crossed it); -1 for none.
    int latencyMs() const { return latencyMs_; }
    // Addresses asked a second time, with the full timeout, after bytes that form no frame.
    int askedAgain() const { return askedAgain_; }

signals:
    void progress(int done, int total, int address);
    void machineFound(const cmdlookup::Decoded& reply);
    void finished(bool cancelled);

private:
    void handleExchange(const Exchange& exchange);
    void handlePiece(const Piece& piece);
    void handleFrameSent(const Bytes& frame);
    void queryNext();
    void listenEnded();
    void keep(const Decoded& reply, int tries);
    void learn(qint64 latencyMs);
    // Every address asked with a short wait whose reply may be in what came at `atMs`.
    void askAgainAround(qint64 atMs);
    // Late replies, whole or damaged, among the bytes that formed no frame so far.
    void findInNoise();
    qint64 queryWireMs() const;
    // Beyond the timeout and the reply's own line time, for the timers and a server's latency.
    qint64 marginMs() const;

    MachineLink& link_;
    Pace pace_ = Pace::Learning;
    bool running_ = false;
    std::vector<std::uint8_t> addresses_;
    std::size_t next_ = 0;            // the next of `addresses_` to ask the first time
    std::deque<std::uint8_t> again_;  // to ask again with the full timeout
    int current_ = -1;                // the address under way
    bool currentFull_ = false;        // asked with the full timeout
    bool currentAgain_ = false;       // asked a second time
    Bytes request_;
    std::array<bool, 256> asked_{};       // in this scan
    std::array<bool, 256> settled_{};     // answered, or asked with the full timeout
    std::array<bool, 256> heard_{};       // its reply kept
    std::array<qint64, 256> sentAtMs_{};  // when its latest query went out; -1 never
    std::array<int, 256> tries_{};
    bool noise_ = false;      // bytes that form no frame since the last exchange ended
    qint64 noiseAtMs_ = 0;    // the earliest they may have come
    Bytes noiseBytes_;        // the latest such bytes, for a late reply split among them
    qint64 queriedAtMs_ = 0;  // when the query under way went out
    int latencyMs_ = -1;
    int askedAgain_ = 0;
    QElapsedTimer clock_;
    QTimer listen_;  // after the last query, for late replies
    std::vector<Decoded> found_;
};

}  // namespace cmdlookup
