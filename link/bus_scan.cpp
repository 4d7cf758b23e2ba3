/*
 * Sends one query at a time and lets each finished exchange trigger the next, until next_ passes
 * to_, which also makes running() false. request_ holds the frame awaited, so that exchanges of
 * other users of the link are ignored.
 */
#include "link/bus_scan.h"

namespace cmdlookup {

BusScan::BusScan(MachineLink& link, QObject* parent) : QObject(parent), link_(link) {
    connect(&link_, &MachineLink::finished, this, &BusScan::handleExchange);
}

void BusScan::start(int from, int to) {
    found_.clear();
    from_ = from;
    to_ = to;
    next_ = from;
    queryNext();
}

void BusScan::cancel() {
    if (!running()) {
        return;
    }
    next_ = to_ + 1;
    // request_ is emptied before the link is told, so that an exchange ended by the cancelling is
    // not taken for the scan's and finished is emitted once.
    const Bytes request = std::move(request_);
    request_.clear();
    link_.cancel(request);
    emit finished(true);
}

void BusScan::queryNext() {
    if (next_ > to_) {
        emit finished(false);
        return;
    }
    // next_ is an int, so after address 255 it becomes 256 and the scan ends; a byte would wrap to
    // 0.
    const auto address = static_cast<std::uint8_t>(next_);
    request_ = Encode(Command{address, kModeMachineQuery, 0x00, 0x00, 0});
    link_.send(request_);
}

void BusScan::handleExchange(const Exchange& exchange) {
    if (request_.empty() || exchange.request != request_) {
        return;  // not the scan's
    }
    request_.clear();
    if (exchange.outcome == Exchange::Aborted) {
        // The port closed under the scan.
        next_ = to_ + 1;
        emit finished(true);
        return;
    }
    if (exchange.reply) {
        found_.push_back(*exchange.reply);
        emit machineFound(*exchange.reply);
    }
    const int address = next_++;
    emit progress(address - from_ + 1, to_ - from_ + 1, address);
    queryNext();
}

}  // namespace cmdlookup
