// A scan of the line for machines: 机器查询 to each address of a range (or a list), one at a
// time. A machine that is not there does not answer.
//
// The scan learns the line: the wait for a silent address is taken from how fast this line's
// machines have answered (the time from the query having crossed the line to the first byte
// back), with a margin, never below what the line's framing needs and never above the link's
// timeout. Before any machine has answered it waits a short first wait. The wait follows the
// line's usual pace (a serial device server's latency, machines that all take a little while),
// so that their replies come within their own exchange instead of meeting the next query; a
// machine slower than kMaxLearnedMs does not widen it, for then every silent address would pay
// for one slow machine. A machine that answers after its wait still counts:
// - a late reply that comes whole carries its address and is counted for its machine;
// - a late reply that met a query on the line comes garbled (bytes that form no frame): the
//   query it met may be lost, so the addresses asked while those bytes came are asked again
//   with the full timeout; and the addresses whose reply they may be are asked again with the
//   full timeout one at a time, the likeliest first (whose query went out as long before as
//   this line's late replies have taken; those asked with the full timeout already last, for a
//   machine slowed beyond it), until as many have answered as the bytes may hold; no address
//   is asked more than three times;
// - a late reply whose check byte fails has its address asked again with the full timeout;
// - a machine whose reply was damaged and that was then silent when the link asked again is
//   kept with its damaged reply, unless the whole reply to that last query comes late.
// After its last query the scan listens until the timeout of every address asked with a shorter
// wait has passed, with room for a server's latency on a network port. So nothing that answers
// within the timeout is missed. Steady pace waits the full timeout at every address.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>
#include <deque>
#include <optional>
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
    // The slowest answer that set the wait (ms after the query crossed the line); -1 for none.
    int latencyMs() const { return latencyMs_; }
    // Addresses asked a second time, with the full timeout, after a late reply that was garbled
    // or damaged.
    int askedAgain() const { return askedAgain_; }

    // The slowest answer that widens the wait for a silent address.
    static constexpr int kMaxLearnedMs = 80;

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
    // A machine answered this long after its query crossed the line; `late` after its wait.
    void learn(qint64 latencyMs, bool late);
    // Bytes that formed no frame, the first of them come at `atMs`: the addresses whose query
    // they may have met, and those whose reply they may be.
    void garbled(qint64 atMs);
    // Late replies, whole or damaged, among the bytes that formed no frame so far.
    void findInNoise();
    // Asked with a short wait, and not heard.
    bool open(int address) const;
    // Not heard, and not yet asked as often as an address may be.
    bool askable(int address) const;
    // To ask again with the full timeout: its reply was damaged, or its query may be lost.
    void askAgain(int address, bool queryLost);
    // The likeliest of the garbled reply's addresses still to ask, or -1.
    int nextSuspect() const;
    qint64 queryWireMs() const;
    // Beyond the timeout and the reply's own line time, for the timers and a server's latency.
    qint64 marginMs() const;

    MachineLink& link_;
    Pace pace_ = Pace::Learning;
    bool running_ = false;
    std::vector<std::uint8_t> addresses_;
    std::size_t next_ = 0;            // the next of `addresses_` to ask the first time
    std::deque<std::uint8_t> again_;  // to ask again with the full timeout
    // The addresses a garbled reply may have come from, each with how long after its query the
    // bytes came; asked again with the full timeout until `suspectsToFind_` have answered.
    std::vector<std::pair<std::uint8_t, qint64>> suspects_;
    std::size_t garbledBytes_ = 0;  // not found to be whole replies, since the suspects began
    std::size_t suspectsFound_ = 0;
    int current_ = -1;           // the address under way
    bool currentFull_ = false;   // asked with the full timeout
    bool currentAgain_ = false;  // asked a second time
    bool currentSuspect_ = false;
    Bytes request_;
    std::array<bool, 256> asked_{};       // in this scan
    std::array<bool, 256> settled_{};     // no late reply to listen for
    std::array<bool, 256> askedFull_{};   // asked with the full timeout
    std::array<bool, 256> heard_{};       // its reply kept
    std::array<qint64, 256> sentAtMs_{};  // when its latest query went out; -1 never
    std::array<int, 256> tries_{};
    std::array<int, 256> queries_{};        // how often it was asked
    std::array<int, 256> exchangeTries_{};  // the queries of its latest exchange
    // A damaged reply whose machine was then silent when asked again, kept at the end unless a
    // whole reply comes late.
    std::array<std::optional<Decoded>, 256> damaged_{};
    std::size_t noise_ = 0;        // bytes that form no frame since the last exchange ended
    bool damagedInNoise_ = false;  // a damaged reply among them
    qint64 noiseAtMs_ = 0;         // when the first of them was told
    Bytes noiseBytes_;             // the latest such bytes, for a late reply split among them
    std::vector<qint64> lateMs_;   // how long after their query late replies came
    qint64 queriedAtMs_ = 0;       // when the query under way went out
    int latencyMs_ = -1;
    int askedAgain_ = 0;
    QElapsedTimer clock_;
    QTimer listen_;  // after the last query, for late replies
    std::vector<Decoded> found_;
};

}  // namespace cmdlookup
