/*
 * Moves one machine to a planned address through a chain of requests driven by the link's signals
 * and two timers, without blocking. query() records and sends a frame; the link's signals then
 * open the count of pieces, add to it and close the exchange. settled() reduces what was heard to
 * nothing, one clean reply or a fault, and judge() answers that with the next query or the end.
 * The handlers share the stage, the awaited frame and the count, so a new request must go through
 * query(), which resets them together. A run that has started leaves through end(), which releases
 * the line.
 */
#include "link/addresser.h"
#include "settings/text_helpers.h"

namespace cmdlookup {

namespace {

constexpr const char* kNoMachine = "没有机器回复";
constexpr const char* kLineFault = "线上不止一台机器或线路故障";
constexpr const char* kReadAddress = "读出机器地址";
constexpr const char* kStatusAt = "状态查询 地址 %1";
constexpr const char* kFoundAt = "%1：找到一台机器，地址 %2";
constexpr const char* kFoundNew = "%1：找到一台新机器";
constexpr const char* kNothingWritten = "%1：%2，不写入";
constexpr const char* kAlreadyThere = "机器已在计划地址 %1，不写入";
constexpr const char* kAnswersThere = "%1：已有机器回复，它已在计划地址，不写入";
constexpr const char* kNothingThere = "%1：没有回复";
constexpr const char* kFree = "%1：没有回复，地址空闲";
constexpr const char* kTakenBy = "%1：地址已被 %2 占用，不写入";
constexpr const char* kTaken = "%1：地址已被另一台机器占用，不写入";
constexpr const char* kWritten = "写入机器地址 %1 → %2：已发送";
constexpr const char* kAnswers = "%1：有回复";
constexpr const char* kNotTaken = "%1：%2，机器没有接受新地址";
constexpr const char* kFormerFree = "%1：没有回复，旧地址已空";
constexpr const char* kFormerAnswers = "%1：仍有回复，机器没有接受新地址";
constexpr const char* kPortLost = "串口已断开";

// Indexed by AddressResult::Outcome, so the order here must follow the enum: entry 0 is Addressed,
// entry 6 is PortLost. A new outcome needs its text at the same position.
constexpr const char* kResultTexts[] = {
    "地址 %1 → %2：已写入并确认", "已在地址 %2，未写入",
    "没有机器回复，未写入",       "线上不止一台机器或线路故障，未写入",
    "地址 %2 已被占用，未写入",   "地址 %1 → %2：没有确认，机器没有接受新地址",
    "串口已断开，未确认",
};

}  // namespace

// Uses replace() because arg() fills the lowest marker present: in a text that has only %2, the
// found address would land where the planned one belongs. When no machine was found, %1 becomes
// empty.
QString AddressResultText(const AddressResult& result) {
    // Not every text names both addresses.
    return Text(kResultTexts[result.outcome])
        .replace(QStringLiteral("%1"), result.found ? Hex(*result.found) : QString())
        .replace(QStringLiteral("%2"), Hex(result.planned));
}

Addresser::Addresser(MachineLink& link, QObject* parent)
    : QObject(parent), link_(link), settle_(this), pause_(this) {
    for (QTimer* timer : {&settle_, &pause_}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(&settle_, &QTimer::timeout, this, &Addresser::settled);
    // The planned address is read when the pause runs out, not when the connection is made, so one
    // connection serves run after run.
    connect(&pause_, &QTimer::timeout, this,
            [this] { query(Stage::ConfirmPlanned, StatusQueryFrame(result_.planned)); });
    // These connections last as long as the object and also bring traffic that is not the
    // addresser's, so the handlers test the stage, the awaited frame or listening_ before acting.
    connect(&link_, &MachineLink::frameSent, this, &Addresser::handleFrameSent);
    connect(&link_, &MachineLink::pieceReceived, this, &Addresser::handlePiece);
    connect(&link_, &MachineLink::finished, this, &Addresser::handleExchange);
}

bool Addresser::start(std::uint8_t planned, std::optional<std::uint8_t> stock,
                      const QMap<int, QString>& names) {
    if (running() || !link_.isOpen() || planned == kBroadcastAddress ||
        (stock && *stock == kBroadcastAddress)) {
        return false;
    }
    result_ = AddressResult{};
    result_.planned = planned;
    stock_ = stock;
    names_ = names;
    // The line is the addresser's until the end: a watch's queries between its request and the
    // end of the settle time would count as more than one reply.
    link_.setReserved(true);
    if (stock_) {
        query(Stage::Find, StatusQueryFrame(*stock_));
    } else {
        query(Stage::Find, Encode(Command{kBroadcastAddress, kModeReadAddress, 0, 0, 0}));
    }
    return true;
}

// Clears the stock address and names left by an earlier run. The Probe stage ends at its first
// verdict in judge(), so it never reaches the write.
bool Addresser::startProbe(std::uint8_t planned) {
    if (running() || !link_.isOpen() || planned == kBroadcastAddress) {
        return false;
    }
    result_ = AddressResult{};
    result_.planned = planned;
    stock_.reset();
    names_.clear();
    link_.setReserved(true);
    query(Stage::Probe, StatusQueryFrame(planned));
    return true;
}

// The state is set before the frame is sent, so a signal raised during send() already meets the
// new request. pieces_ is reset only here: if the link repeats a query after a damaged reply, both
// replies count, and 2 pieces make a fault even when the second is clean.
void Addresser::query(Stage stage, const Bytes& frame) {
    stage_ = stage;
    request_ = frame;
    listening_ = false;
    pieces_ = 0;
    reply_.reset();
    link_.send(frame);
}

// Counting starts once the frame has gone out, so bytes that arrive while it still waits to be
// sent are not held against this request.
void Addresser::handleFrameSent(const Bytes& frame) {
    if (running() && !settle_.isActive() && frame == request_) {
        listening_ = true;
    }
}

void Addresser::handlePiece(const Piece&) {
    if (listening_) {
        ++pieces_;
    }
}

void Addresser::handleExchange(const Exchange& exchange) {
    if (!running() || exchange.request != request_ || settle_.isActive() ||
        stage_ == Stage::Pause) {
        return;
    }
    outcome_ = exchange.outcome;
    reply_ = exchange.reply;
    // With the request cleared, the same exchange cannot be taken twice, and a later frame with
    // equal bytes does not reopen the count.
    request_.clear();
    if (outcome_ == Exchange::Aborted) {
        listening_ = false;
        step(Text(kPortLost), false);
        end(AddressResult::PortLost);
        return;
    }
    // Whether a reply came to the write is not looked at; the two confirming queries decide.
    // result_.found is set by then, because Write is reached only through Find and CheckFree.
    if (stage_ == Stage::Write) {
        listening_ = false;
        step(Text(kWritten).arg(Hex(*result_.found), Hex(result_.planned)), true);
        result_.written = true;
        stage_ = Stage::Pause;
        pause_.start(pauseMs_);
        return;
    }
    // listening_ stays on while the timer runs, so a second reply raises the count to 2. Any other
    // outcome is judged at once.
    if (outcome_ == Exchange::Answered) {
        // Whatever else comes within the settle time was sent with the answer.
        settle_.start(settleMs_.value_or(link_.settings().timeoutMs));
        return;
    }
    settled();
}

// NoReply with 0 pieces is Nothing, and Answered with 1 piece and a valid check byte is One. Mixed
// cases stay Fault: NoReply with 1 piece means something did speak.
void Addresser::settled() {
    listening_ = false;
    Heard heard = Heard::Fault;
    if (outcome_ == Exchange::NoReply && pieces_ == 0) {
        heard = Heard::Nothing;
    } else if (outcome_ == Exchange::Answered && pieces_ == 1 && reply_ && reply_->checkHolds) {
        heard = Heard::One;
    }
    judge(heard);
}

// Each verdict either calls query(), which moves to the next stage, or end(), and then returns at
// once, since both have already changed the stage.
void Addresser::judge(Heard heard) {
    const auto at = [](std::uint8_t address) { return Text(kStatusAt).arg(Hex(address)); };
    switch (stage_) {
        case Stage::Probe: {
            const QString what = at(result_.planned);
            if (heard == Heard::One) {
                result_.found = result_.planned;
                step(Text(kAnswersThere).arg(what), true);
                end(AddressResult::AlreadyThere);
            } else if (heard == Heard::Nothing) {
                step(Text(kNothingThere).arg(what), true);
                end(AddressResult::NoMachine);
            } else {
                step(Text(kNothingWritten).arg(what, Text(kLineFault)), false);
                end(AddressResult::LineFault);
            }
            return;
        }
        case Stage::Find: {
            const QString what = stock_ ? at(*stock_) : Text(kReadAddress);
            if (heard != Heard::One) {
                step(Text(kNothingWritten)
                         .arg(what, Text(heard == Heard::Nothing ? kNoMachine : kLineFault)),
                     false);
                end(heard == Heard::Nothing ? AddressResult::NoMachine : AddressResult::LineFault);
                return;
            }
            // A status query went to the stock address itself, so an answer proves the machine is
            // there. Only the broadcast read has to take the address from the reply.
            if (stock_) {
                result_.found = *stock_;
                step(Text(kFoundNew).arg(what), true);
            } else {
                result_.found = std::get<AddressReply>(reply_->message).address;
                result_.learntStock = result_.found;
                step(Text(kFoundAt).arg(what, Hex(*result_.found)), true);
            }
            // This must come before CheckFree, where the machine's own answer at the planned
            // address would be taken for another machine's. It also ensures that the two addresses
            // queried after the write differ.
            if (*result_.found == result_.planned) {
                step(Text(kAlreadyThere).arg(Hex(result_.planned)), true);
                end(AddressResult::AlreadyThere);
                return;
            }
            if (*result_.found == kBroadcastAddress) {
                // No machine can be told apart at 00: nothing is written to it.
                step(Text(kNothingWritten).arg(what, Text(kLineFault)), false);
                end(AddressResult::LineFault);
                return;
            }
            query(Stage::CheckFree, StatusQueryFrame(result_.planned));
            return;
        }
        case Stage::CheckFree: {
            const QString what = at(result_.planned);
            // Silence is the good result here. The write is sent to the found address and carries
            // the planned one as data: from 01 to 05, the frame is addressed to 01 and holds 05.
            if (heard == Heard::Nothing) {
                step(Text(kFree).arg(what), true);
                query(Stage::Write,
                      Encode(Command{*result_.found, kModeWriteAddress, 0, result_.planned, 0}));
                return;
            }
            if (heard == Heard::Fault) {
                step(Text(kNothingWritten).arg(what, Text(kLineFault)), false);
                end(AddressResult::LineFault);
                return;
            }
            // The two-argument arg() fills both markers in one pass, so a name that itself
            // contains %1 is shown unchanged.
            const QString name = names_.value(result_.planned);
            step(name.isEmpty() ? Text(kTaken).arg(what) : Text(kTakenBy).arg(what, name), false);
            end(AddressResult::Taken);
            return;
        }
        case Stage::ConfirmPlanned: {
            const QString what = at(result_.planned);
            // A fault here ends as NotTaken, not LineFault, because LineFault tells the caller
            // that nothing was written.
            if (heard != Heard::One) {
                step(Text(kNotTaken).arg(what,
                                         Text(heard == Heard::Nothing ? kNoMachine : kLineFault)),
                     false);
                end(AddressResult::NotTaken);
                return;
            }
            step(Text(kAnswers).arg(what), true);
            query(Stage::ConfirmFormer, StatusQueryFrame(*result_.found));
            return;
        }
        case Stage::ConfirmFormer: {
            const QString what = at(*result_.found);
            // Even stray bytes count against success: only complete silence at the former address
            // shows that it is vacant.
            if (heard != Heard::Nothing) {
                step(Text(kFormerAnswers).arg(what), false);
                end(AddressResult::NotTaken);
                return;
            }
            step(Text(kFormerFree).arg(what), true);
            end(AddressResult::Addressed);
            return;
        }
        // No verdict is due in these stages: handleExchange() deals with the write itself and
        // ignores exchanges during the pause.
        case Stage::Idle:
        case Stage::Write:
        case Stage::Pause:
            return;
    }
}

// A false ok is always followed by the end of the run, but a true one may be too, as when the
// machine is already in place.
void Addresser::step(const QString& text, bool ok) {
    emit stepDone(AddressStep{text, ok});
}

// The signal comes last, when the stage is Idle and the line released, so a directly connected
// slot may start the next machine from within it. Stopping the timers keeps a pending settle or
// pause from acting on a later run.
void Addresser::end(AddressResult::Outcome outcome) {
    settle_.stop();
    pause_.stop();
    stage_ = Stage::Idle;
    listening_ = false;
    request_.clear();
    result_.outcome = outcome;
    link_.setReserved(false);
    emit finished(result_);
}

}  // namespace cmdlookup
