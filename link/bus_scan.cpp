#include "link/bus_scan.h"

#include <algorithm>

namespace cmdlookup {

namespace {

// The wait before any machine of the line has answered.
constexpr int kFirstWaitMs = 30;
// Beyond the slowest answer heard (and a quarter as much again), for the timers and the
// scheduler.
constexpr int kMarginMs = 10;
// The least a reply needs to show: its first bytes on the line, then the margin.
constexpr std::size_t kFirstBytes = 2;
// How often an address is asked at most, when its queries keep meeting late replies on the line.
constexpr int kMostQueries = 3;
// Beyond any other score of a suspect address: asked last.
constexpr qint64 kLastScore = 1'000'000;
// What a serial device server may add to a reply's way back (its own latency and the network's
// jitter), for the addresses a late reply may have come from and the listen after the last query.
constexpr int kNetworkMarginMs = 200;
// Bytes that formed no frame kept to find a late reply in: one split where an exchange ended and
// the next began is within two replies' length.
constexpr std::size_t kNoiseKept = 2 * kMachineReplySize;

}  // namespace

BusScan::BusScan(MachineLink& link, QObject* parent) : QObject(parent), link_(link) {
    connect(&link_, &MachineLink::finished, this, &BusScan::handleExchange);
    connect(&link_, &MachineLink::pieceReceived, this, &BusScan::handlePiece);
    connect(&link_, &MachineLink::frameSent, this, &BusScan::handleFrameSent);
    listen_.setSingleShot(true);
    listen_.setTimerType(Qt::PreciseTimer);
    connect(&listen_, &QTimer::timeout, this, &BusScan::listenEnded);
}

void BusScan::start(int from, int to) {
    std::vector<std::uint8_t> addresses;
    for (int address = from; address <= to; ++address) {
        addresses.push_back(static_cast<std::uint8_t>(address));
    }
    start(std::move(addresses));
}

void BusScan::start(std::vector<std::uint8_t> addresses) {
    found_.clear();
    addresses_ = std::move(addresses);
    next_ = 0;
    again_.clear();
    suspects_.clear();
    garbledBytes_ = 0;
    suspectsFound_ = 0;
    current_ = -1;
    request_.clear();
    asked_.fill(false);
    settled_.fill(false);
    askedFull_.fill(false);
    heard_.fill(false);
    sentAtMs_.fill(-1);
    tries_.fill(0);
    queries_.fill(0);
    exchangeTries_.fill(0);
    damaged_.fill(std::nullopt);
    for (std::uint8_t address : addresses_) {
        asked_[address] = true;
    }
    noise_ = 0;
    damagedInNoise_ = false;
    noiseBytes_.clear();
    lateMs_.clear();
    queriedAtMs_ = 0;
    latencyMs_ = -1;
    askedAgain_ = 0;
    running_ = true;
    clock_.start();
    queryNext();
}

void BusScan::cancel() {
    if (!running_) {
        return;
    }
    running_ = false;
    listen_.stop();
    const Bytes request = std::move(request_);
    request_.clear();
    current_ = -1;
    if (!request.empty()) {
        link_.cancel(request);
    }
    emit finished(true);
}

int BusScan::waitMs() const {
    const int timeout = link_.settings().timeoutMs;
    if (pace_ == Pace::Steady) {
        return timeout;
    }
    const int least = WireTimeMs(kFirstBytes, link_.settings()) + kMarginMs;
    const int wait = latencyMs_ < 0 ? kFirstWaitMs : latencyMs_ + latencyMs_ / 4 + kMarginMs;
    return std::clamp(wait, std::min(least, timeout), timeout);
}

qint64 BusScan::queryWireMs() const {
    return WireTimeMs(kShortFrameSize, link_.settings());
}

qint64 BusScan::marginMs() const {
    return kMarginMs + (IsNetworkPort(link_.settings().port) ? kNetworkMarginMs : 0);
}

bool BusScan::open(int address) const {
    return asked_[address] && !heard_[address] && !askedFull_[address] && sentAtMs_[address] >= 0;
}

bool BusScan::askable(int address) const {
    return asked_[address] && !heard_[address] && sentAtMs_[address] >= 0 &&
           queries_[address] < kMostQueries;
}

void BusScan::askAgain(int address, bool queryLost) {
    // A query lost on the line is asked again even after a full wait (the query of that wait may
    // be the one lost), a few times at most.
    const bool ask = queryLost ? askable(address) : open(address);
    if (ask && std::find(again_.begin(), again_.end(), address) == again_.end()) {
        again_.push_back(static_cast<std::uint8_t>(address));
    }
}

int BusScan::nextSuspect() const {
    const std::size_t replies =
        std::max<std::size_t>(1, (garbledBytes_ + kMachineReplySize - 1) / kMachineReplySize);
    if (suspectsFound_ >= replies) {
        return -1;
    }
    int best = -1;
    qint64 bestScore = 0;
    for (const auto& [address, afterMs] : suspects_) {
        if (!askable(address) || std::find(again_.begin(), again_.end(), address) != again_.end()) {
            continue;
        }
        // The likeliest first: as late as this line's late replies have come; before any, the
        // longest ago (a reply that is late at all is more likely very late than just late).
        // Last, those asked with the full timeout already: only a machine slower than the
        // timeout (a busy server, say) answers after it.
        qint64 score = -afterMs;
        if (!lateMs_.empty()) {
            score = std::abs(afterMs - lateMs_.front());
            for (const qint64 late : lateMs_) {
                score = std::min(score, std::abs(afterMs - late));
            }
        }
        if (askedFull_[address]) {
            score += kLastScore;
        }
        if (best < 0 || score < bestScore) {
            best = address;
            bestScore = score;
        }
    }
    return best;
}

void BusScan::queryNext() {
    if (!running_) {
        return;
    }
    int address = 0;
    bool full = false;
    while (!again_.empty() && heard_[again_.front()]) {
        again_.pop_front();  // its late reply came meanwhile
    }
    const int suspect = again_.empty() ? nextSuspect() : -1;
    if (again_.empty() && suspect < 0) {
        // As many have answered as the garbled bytes may hold, or none is left to ask: the rest
        // need no listening for.
        for (const auto& [a, afterMs] : suspects_) {
            settled_[a] = true;
        }
        suspects_.clear();
        garbledBytes_ = 0;
        suspectsFound_ = 0;
    }
    if (suspect >= 0) {
        suspects_.erase(std::find_if(suspects_.begin(), suspects_.end(),
                                     [suspect](const auto& s) { return s.first == suspect; }));
    }
    currentSuspect_ = false;
    if (!again_.empty()) {
        address = again_.front();
        again_.pop_front();
        full = true;
        ++askedAgain_;
        currentAgain_ = true;
    } else if (suspect >= 0) {
        address = suspect;
        full = true;
        ++askedAgain_;
        currentAgain_ = true;
        currentSuspect_ = true;
    } else if (next_ < addresses_.size()) {
        address = addresses_[next_++];
        full = waitMs() >= link_.settings().timeoutMs;
        currentAgain_ = false;
    } else {
        // Late replies may still come for the addresses asked with a shorter wait.
        const qint64 replyMs = WireTimeMs(kMachineReplySize, link_.settings());
        qint64 until = 0;
        for (int a = 0; a < 256; ++a) {
            if (open(a) && !settled_[a]) {
                until = std::max(until, sentAtMs_[a] + queryWireMs() + link_.settings().timeoutMs +
                                            replyMs + marginMs());
            }
        }
        if (const qint64 left = until - clock_.elapsed(); left > 0) {
            listen_.start(static_cast<int>(left));
            return;
        }
        for (int a = 0; a < 256; ++a) {
            if (damaged_[a] && !heard_[a]) {
                keep(*damaged_[a], exchangeTries_[a]);
            }
        }
        running_ = false;
        emit finished(false);
        return;
    }
    current_ = address;
    currentFull_ = full;
    if (full) {
        askedFull_[address] = true;
    }
    ++queries_[address];
    request_ =
        Encode(Command{static_cast<std::uint8_t>(address), kModeMachineQuery, 0x00, 0x00, 0});
    link_.send(request_, full ? -1 : waitMs());
}

void BusScan::listenEnded() {
    if (noise_ > 0 || damagedInNoise_) {
        garbled(noiseAtMs_);
    }
    queryNext();
}

void BusScan::handleFrameSent(const Bytes& frame) {
    if (running_ && current_ >= 0 && frame == request_) {
        sentAtMs_[current_] = clock_.elapsed();
        queriedAtMs_ = sentAtMs_[current_];
    }
}

void BusScan::handleExchange(const Exchange& exchange) {
    if (request_.empty() || exchange.request != request_) {
        return;  // not the scan's
    }
    request_.clear();
    const int address = current_;
    current_ = -1;
    if (exchange.outcome == Exchange::Aborted) {
        // The port closed under the scan.
        running_ = false;
        listen_.stop();
        emit finished(true);
        return;
    }
    exchangeTries_[address] = exchange.tries;
    if (exchange.outcome == Exchange::BadCheck && exchange.firstByteUs < 0 && !currentFull_ &&
        !heard_[address]) {
        // Damaged, then asked again and silent: the reply to that last query may yet come late
        // and whole; the damaged one is kept if it does not.
        damaged_[address] = exchange.reply;
    } else if (exchange.reply && !heard_[address]) {
        keep(*exchange.reply, exchange.tries);
        if (exchange.firstByteUs >= 0) {
            learn(exchange.firstByteUs / 1000 - queryWireMs(), currentAgain_);
        }
        if (currentSuspect_) {
            ++suspectsFound_;
        }
    }
    if (currentFull_) {
        settled_[address] = true;
    }
    // Even beside an answer: a late reply from an earlier address may be among those bytes.
    if (noise_ > 0 || damagedInNoise_) {
        qint64 atMs = noiseAtMs_;
        if (exchange.firstByteUs >= 0) {
            atMs = std::min(atMs, queriedAtMs_ + exchange.firstByteUs / 1000);
        }
        garbled(atMs);
    }
    if (!currentAgain_) {
        emit progress(static_cast<int>(next_), static_cast<int>(addresses_.size()), address);
    }
    queryNext();
}

void BusScan::handlePiece(const Piece& piece) {
    if (!running_ || pace_ == Pace::Steady) {
        return;
    }
    if (!piece.frame) {
        if (noise_ == 0 && !damagedInNoise_) {
            noiseAtMs_ = clock_.elapsed();
        }
        noise_ += piece.bytes.size();
        noiseBytes_.insert(noiseBytes_.end(), piece.bytes.begin(), piece.bytes.end());
        findInNoise();
        if (noiseBytes_.size() > kNoiseKept) {
            noiseBytes_.erase(noiseBytes_.begin(),
                              noiseBytes_.end() - static_cast<std::ptrdiff_t>(kNoiseKept));
        }
        if (current_ < 0 && (noise_ > 0 || damagedInNoise_)) {
            // Between exchanges (listening after the last query): asked again at once.
            garbled(noiseAtMs_);
            if (listen_.isActive() && (!again_.empty() || nextSuspect() >= 0)) {
                listen_.stop();
                queryNext();
            }
        }
        return;
    }
    noiseBytes_.clear();  // what came before this frame is no part of what comes after it
    const std::optional<Decoded> decoded = Decode(piece.bytes, Sender::Machine);
    const auto* reply = decoded ? std::get_if<MachineReply>(&decoded->message) : nullptr;
    if (reply == nullptr || reply->address == current_) {
        return;  // not a machine reply, or the exchange under way takes it
    }
    const std::uint8_t address = reply->address;
    if (!asked_[address] || heard_[address] || sentAtMs_[address] < 0) {
        return;  // not asked by this scan, or heard already
    }
    // Late: it answered the query before, and took at least this long.
    learn(clock_.elapsed() - sentAtMs_[address] - queryWireMs(), true);
    keep(*decoded, std::max(1, exchangeTries_[address]));
}

void BusScan::findInNoise() {
    std::size_t i = 0;
    while (i + kMachineReplySize <= noiseBytes_.size()) {
        const auto first = noiseBytes_.begin() + static_cast<std::ptrdiff_t>(i);
        const Bytes bytes(first, first + static_cast<std::ptrdiff_t>(kMachineReplySize));
        const std::optional<Decoded> decoded =
            bytes[0] == kLongFrameStart ? Decode(bytes, Sender::Machine) : std::nullopt;
        const auto* reply = decoded ? std::get_if<MachineReply>(&decoded->message) : nullptr;
        if (reply == nullptr || reply->address == current_ || !asked_[reply->address] ||
            heard_[reply->address] || sentAtMs_[reply->address] < 0) {
            ++i;
            continue;
        }
        const std::uint8_t address = reply->address;
        if (decoded->checkHolds) {
            learn(clock_.elapsed() - sentAtMs_[address] - queryWireMs(), true);
            keep(*decoded, std::max(1, exchangeTries_[address]));
        } else {
            // Damaged, or garbled by a collision: asked again with the full timeout, where the
            // link asks a damaged reply again as often as it is told to.
            askAgain(address, false);
            damagedInNoise_ = true;
        }
        noise_ = noise_ > kMachineReplySize ? noise_ - kMachineReplySize : 0;
        noiseBytes_.erase(noiseBytes_.begin(),
                          first + static_cast<std::ptrdiff_t>(kMachineReplySize));
        i = 0;
    }
}

void BusScan::keep(const Decoded& reply, int tries) {
    const std::uint8_t address = reply.bytes.size() > 1 ? reply.bytes[1] : 0;
    settled_[address] = true;
    heard_[address] = true;
    tries_[address] = tries;
    const auto at = std::find_if(found_.begin(), found_.end(), [address](const Decoded& d) {
        return d.bytes.size() > 1 && d.bytes[1] > address;
    });
    found_.insert(at, reply);
    emit machineFound(reply);
}

void BusScan::learn(qint64 latencyMs, bool late) {
    const int ms = static_cast<int>(std::clamp<qint64>(latencyMs, 0, 60000));
    if (ms <= kMaxLearnedMs) {
        latencyMs_ = std::max(latencyMs_, ms);
    }
    if (late) {
        lateMs_.push_back(ms);
    }
}

void BusScan::garbled(qint64 atMs) {
    const qint64 queryMs = queryWireMs();
    const qint64 replyMs = WireTimeMs(kMachineReplySize, link_.settings());
    // The queries those bytes may have met on the line, and so lost: the latest before them,
    // and any that went out while they came.
    int latest = -1;
    for (int a = 0; a < 256; ++a) {
        if (sentAtMs_[a] >= 0 && sentAtMs_[a] <= atMs &&
            (latest < 0 || sentAtMs_[a] > sentAtMs_[latest])) {
            latest = a;
        }
    }
    for (int a = 0; a < 256; ++a) {
        if (a == latest || (sentAtMs_[a] >= atMs - queryMs - marginMs() &&
                            sentAtMs_[a] <= atMs + replyMs + marginMs())) {
            askAgain(a, true);
        }
    }
    // The addresses whose reply they may be: asked before them, within the timeout.
    if (noise_ > 0) {
        const qint64 window = queryMs + link_.settings().timeoutMs + replyMs + marginMs();
        for (int a = 0; a < 256; ++a) {
            if (askable(a) && sentAtMs_[a] < atMs && atMs - sentAtMs_[a] <= window &&
                std::find(again_.begin(), again_.end(), a) == again_.end() &&
                std::none_of(suspects_.begin(), suspects_.end(),
                             [a](const auto& s) { return s.first == a; })) {
                suspects_.emplace_back(static_cast<std::uint8_t>(a), atMs - sentAtMs_[a] - queryMs);
            }
        }
        garbledBytes_ += noise_;
    }
    noise_ = 0;
    damagedInNoise_ = false;
}

}  // namespace cmdlookup
