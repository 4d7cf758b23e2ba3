// A live watch of one machine's state: 状态查询 to its address every N ms on a MachineLink.
//
// Each query takes its turn in the link's queue behind other exchanges; while one is still
// waiting or queued, the ticks that fall due are skipped, so at most one of the watch's queries is
// ever in the link. While a settings write has the line reserved, the watch sends nothing and says
// so (waiting()); it asks again as soon as the write ends. Every outcome of a query sent is
// reported, even one that comes after the watch was stopped: the status reply, a reply whose check
// byte fails, or no reply. The watch stops when asked, when the port closes and when the port
// fails, and says so (stopped()); but when the port went away by itself and the link is to open it
// again (MachineLink::setReconnect), the watch pauses instead (lineLost()) and goes on once the
// port is back. The command line's watch and the device window's "监视" use it.
#pragma once

#include <QObject>
#include <QTimer>

#include "link/machine_link.h"

namespace cmdlookup {

class StatusWatch final : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultEveryMs = 1000;
    static constexpr int kMinEveryMs = 100;
    static constexpr int kMaxEveryMs = 60000;

    explicit StatusWatch(MachineLink& link, QObject* parent = nullptr);

    // Starts watching `address` (01..FF), the first query at once, then one every `everyMs`
    // (kMinEveryMs..kMaxEveryMs). Returns false, and sends nothing, when the port is not open or
    // a value is out of range. A running watch is restarted.
    bool start(std::uint8_t address, int everyMs = kDefaultEveryMs);
    // Stops, and emits stopped() if it was running. A query already in the link still gets its
    // outcome, and it is reported.
    void stop();
    bool running() const { return timer_.isActive() || paused_; }
    // Running, but paused until the port is back.
    bool pausedForPort() const { return paused_; }
    // Running, but held back by a settings write.
    bool waitingForWrite() const { return running() && waiting_; }
    int address() const { return address_; }
    int everyMs() const { return timer_.interval(); }

signals:
    // A status reply whose check byte holds (StatusReply in reply.message).
    void status(const cmdlookup::Decoded& reply);
    // A status reply whose check byte fails.
    void damagedReply(const cmdlookup::Decoded& reply);
    void noReply(int address);
    // A settings write has reserved the line (true) or let it go (false) while the watch runs.
    void waiting(bool waiting);
    // The port went away and the watch waits for it (true), or it is back and the watch goes on.
    void lineLost(bool lost);
    void stopped();

private:
    void query();
    void handleExchange(const Exchange& exchange);
    void handleReserved(bool reserved);
    void handleLost(bool reconnecting);
    void handleOpened();
    void handlePortGone();

    MachineLink& link_;
    QTimer timer_;
    int address_ = 0;
    Bytes request_;         // the query, while it waits for its outcome
    int queried_ = 0;       // its address
    bool waiting_ = false;  // a tick fell due while a write had the line
    bool paused_ = false;   // the port went away and is being opened again
};

}  // namespace cmdlookup
