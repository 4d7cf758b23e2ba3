/*
 * Polls one machine over a shared MachineLink. Timer ticks and the link's signals lead to query()
 * or to a change of state, and request_ is the gate: query() fills it, handleExchange() empties
 * it, and while it holds bytes no further query goes out. waiting_ and paused_ record why a
 * running watch is silent, a reserved line or a lost port.
 */
#include "link/status_watch.h"

#include "device/machine_settings.h"

namespace cmdlookup {

StatusWatch::StatusWatch(MachineLink& link, QObject* parent)
    : QObject(parent), link_(link), timer_(this) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &StatusWatch::query);
    connect(&link_, &MachineLink::finished, this, &StatusWatch::handleExchange);
    connect(&link_, &MachineLink::lost, this,
            [this](const QString&, bool reconnecting) { handleLost(reconnecting); });
    connect(&link_, &MachineLink::closed, this, &StatusWatch::handlePortGone);
    connect(&link_, &MachineLink::failed, this, &StatusWatch::handlePortGone);
    connect(&link_, &MachineLink::opened, this, &StatusWatch::handleOpened);
    connect(&link_, &MachineLink::reservedChanged, this, &StatusWatch::handleReserved);
}

bool StatusWatch::start(std::uint8_t address, int everyMs) {
    if (!link_.isOpen() || address == kBroadcastAddress || everyMs < kMinEveryMs ||
        everyMs > kMaxEveryMs) {
        return false;
    }
    // A query of an earlier watch still in the link is answered first; its outcome counts.
    address_ = address;
    waiting_ = false;
    timer_.start(everyMs);
    query();
    return true;
}

// request_ is left alone, so that an outcome still to come is recognised and reported. The state
// is cleared before stopped() goes out, so a slot already sees running() false.
void StatusWatch::stop() {
    if (!running()) {
        return;
    }
    timer_.stop();
    waiting_ = false;
    paused_ = false;
    emit stopped();
}

void StatusWatch::handleLost(bool reconnecting) {
    if (reconnecting && timer_.isActive()) {
        timer_.stop();
        waiting_ = false;
        paused_ = true;
        emit lineLost(true);
    }
}

// While paused, a closed or failed port counts as part of the link's attempts to reopen it; once
// reconnecting() is false, the same signals end the watch.
void StatusWatch::handlePortGone() {
    if (!paused_ || !link_.reconnecting()) {
        stop();
    }
}

void StatusWatch::handleOpened() {
    if (!paused_) {
        return;
    }
    paused_ = false;
    // Without an argument the timer keeps the interval that start() gave it.
    timer_.start();
    emit lineLost(false);
    query();
}

void StatusWatch::query() {
    if (!request_.empty()) {
        return;  // the last query still waits its turn or its reply
    }
    if (link_.reserved()) {
        if (!waiting_) {
            waiting_ = true;
            emit waiting(true);
        }
        return;
    }
    request_ = StatusQueryFrame(static_cast<std::uint8_t>(address_));
    // Kept apart from address_, which start() may change while this query is in flight; noReply()
    // must name the machine that was asked.
    queried_ = address_;
    link_.send(request_);
}

void StatusWatch::handleExchange(const Exchange& exchange) {
    if (request_.empty() || exchange.request != request_) {
        return;  // not the watch's
    }
    // Cleared before any signal goes out, so that a slot which calls start() is not held back by
    // the finished query.
    request_.clear();
    switch (exchange.outcome) {
        case Exchange::Answered:
            emit status(*exchange.reply);
            break;
        case Exchange::BadCheck:
            emit damagedReply(*exchange.reply);
            break;
        case Exchange::NoReply:
            emit noReply(queried_);
            break;
        case Exchange::Sent:
        case Exchange::Aborted:
            // Ended by someone else's abort: the next tick asks again. A port that closed stops
            // the watch through closed().
            break;
    }
}

void StatusWatch::handleReserved(bool reserved) {
    if (reserved || !waiting_ || !running()) {
        return;
    }
    waiting_ = false;
    emit waiting(false);
    query();
}

}  // namespace cmdlookup
