/*
 * Watches the machines of a site over its serial or network lines and switches them on request.
 * Each watched line has one worker that sends one frame at a time: it queries its machines in
 * rounds, and between two queries lets a waiting action go first, pauses, then asks the machines
 * concerned whether they followed. Replies update the shared machine and line states, and changes
 * go out as events. act() checks a request and queues it on the line's worker, whose link and
 * timer signals drive the rest. start() has to come before act(), and stop() ends the actions
 * still waiting.
 */
#include "site/live/site_monitor.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <array>
#include <deque>
#include <map>

#include "device/composed_frames.h"
#include "link/line_port.h"
#include "link/machine_link.h"
#include "link/serial_settings.h"
#include "settings/text_helpers.h"
#include "site/live/visit_log.h"
#include "site/run/output_names.h"
#include "site/run/site_run.h"

namespace cmdlookup {

namespace {

// The texts of an action's result and of the monitor's refusals.
constexpr char kOnConfirmed[] = "已开启，机器确认";
constexpr char kOffConfirmed[] = "已关闭，机器确认";
constexpr char kLockConfirmed[] = "已锁定，机器确认";
constexpr char kUnlockConfirmed[] = "已解除锁定，机器确认";
constexpr char kNotConfirmed[] = "已发送，机器未确认";
// The place markers are filled in order: machines asked, machines that confirmed, then the list of
// the rest.
constexpr char kLineNotConfirmed[] = "已发送，%1 台机器中 %2 台确认；未确认：%3";
// One machine of a line that did not confirm: its address, its name, and why.
constexpr char kUnconfirmedMachine[] = "%1%2（%3）";
constexpr char kWhyNoReply[] = "没有回复";
constexpr char kWhyDamaged[] = "回复损坏";
constexpr char kWhyLocked[] = "已锁定";
constexpr char kWhyNotFollowed[] = "状态未变";
constexpr char kMachineLocked[] = "机器已锁定";
constexpr char kNoReplyAfter[] = "已发送，机器没有回复";
constexpr char kDamagedAfter[] = "已发送，机器的回复损坏，无法确认";
constexpr char kNoSuchLine[] = "没有这条线路：%1";
constexpr char kNotWatched[] = "这条线路不在监视之中：%1";
constexpr char kNoSuchMachine[] = "%1 上没有地址 %2 的机器";
constexpr char kBadChannel[] = "没有第 %1 路（应为 1 到 8）";
constexpr char kPortClosed[] = "%1 的串口未打开";
constexpr char kPortClosedBecause[] = "%1 的串口未打开：%2";
constexpr char kMonitorStopped[] = "监视已停止";
constexpr char kNoFrame[] = "无法生成指令";
constexpr char kUnknownLine[] = "现场文件中没有这条线路：%1";
constexpr char kBadRound[] = "最短一轮时间应为 0 到 %1 毫秒，而不是 %2";

// How often a port that would not open at the start is tried again, as the link does for one
// that went away.
constexpr int kLocalRetryMs = 1000;
constexpr int kNetworkRetryMs = 2000;
// Rounds without an answer before a machine is silent.
constexpr int kSilentAfter = 2;

// Wall clock time in milliseconds, for times that are shown or logged; round lengths use a
// QElapsedTimer instead, which a clock change does not disturb.
qint64 Now() {
    return QDateTime::currentMSecsSinceEpoch();
}

// Only these three fields decide whether a State event is raised; a reply that differs in anything
// else passes without one.
bool SameState(const StatusReply& a, const StatusReply& b) {
    return a.d1 == b.d1 && a.outputs == b.outputs && a.masks == b.masks;
}

// The item does double duty: it is shown to the user, and act() finds the command's type by it.
// Changing its text therefore changes which command is looked up.
struct ActionRow {
    MonitorAction action;
    const char* item;  // the catalogue's
    const char* name;
};
// A new action needs its row here and the array's size raised. RowOf() falls back to the first
// row, so an action without one would be sent as OutputOn.
constexpr std::array<ActionRow, 10> kActions = {{
    {MonitorAction::OutputOn, "开启某一路", "on"},
    {MonitorAction::OutputOff, "关闭某一路", "off"},
    {MonitorAction::AllOn, "打开8路", "all-on"},
    {MonitorAction::AllOff, "关闭8路", "all-off"},
    {MonitorAction::SequenceOn, "顺序开启", "sequence-on"},
    {MonitorAction::SequenceOff, "逆序关闭", "sequence-off"},
    {MonitorAction::Lock, "锁定", "lock"},
    {MonitorAction::Unlock, "非锁定", "unlock"},
    {MonitorAction::LineOn, "所有机器开启", "line-on"},
    {MonitorAction::LineOff, "所有机器关闭", "line-off"},
}};

const ActionRow& RowOf(MonitorAction action) {
    for (const ActionRow& row : kActions) {
        if (row.action == action) {
            return row;
        }
    }
    return kActions.front();
}

// Whether `state` shows what `action` asked for.
bool Follows(MonitorAction action, int channel, const StatusReply& state) {
    // Channel 1 is the lowest bit, so channel 3 gives 0x04. A channel outside 1 to 8 gives 0, by
    // which OutputOn never holds and OutputOff always does; act() refuses such a channel
    // beforehand.
    const auto bit =
        static_cast<std::uint8_t>(channel >= 1 && channel <= 8 ? 1u << (channel - 1) : 0u);
    switch (action) {
        case MonitorAction::OutputOn:
            return (state.outputs & bit) != 0;
        case MonitorAction::OutputOff:
            return (state.outputs & bit) == 0;
        case MonitorAction::AllOn:
            // A masked output never switches on.
            return state.outputs == static_cast<std::uint8_t>(~state.masks);
        // For AllOn above, masks of 0x05 ask for outputs of exactly 0xFA. The cast there is needed
        // because ~ works on an int, whose high bits would never equal an eight-bit value.
        case MonitorAction::AllOff:
            return state.outputs == 0;
        case MonitorAction::SequenceOn:
        case MonitorAction::LineOn:
            // A sequence or a whole line is judged by the running state, not by the single
            // outputs.
            return state.running();
        case MonitorAction::SequenceOff:
        case MonitorAction::LineOff:
            return !state.running();
        case MonitorAction::Lock:
            return state.locked();
        case MonitorAction::Unlock:
            return !state.locked();
    }
    return false;
}

QString ConfirmedText(MonitorAction action) {
    switch (action) {
        case MonitorAction::OutputOn:
        case MonitorAction::AllOn:
        case MonitorAction::SequenceOn:
        case MonitorAction::LineOn:
            return Text(kOnConfirmed);
        case MonitorAction::OutputOff:
        case MonitorAction::AllOff:
        case MonitorAction::SequenceOff:
        case MonitorAction::LineOff:
            return Text(kOffConfirmed);
        case MonitorAction::Lock:
            return Text(kLockConfirmed);
        case MonitorAction::Unlock:
            return Text(kUnlockConfirmed);
    }
    return {};
}

}  // namespace

QString MonitorActionItem(MonitorAction action) {
    return Text(RowOf(action).item);
}

QString MonitorActionName(MonitorAction action) {
    return Text(RowOf(action).name);
}

// Takes the short name or the catalogue's item, matched exactly, case included.
std::optional<MonitorAction> MonitorActionFromName(const QString& name) {
    for (const ActionRow& row : kActions) {
        if (name == Text(row.name) || name == Text(row.item)) {
            return row.action;
        }
    }
    return std::nullopt;
}

bool TakesChannel(MonitorAction action) {
    return action == MonitorAction::OutputOn || action == MonitorAction::OutputOff;
}

bool IsLineAction(MonitorAction action) {
    return action == MonitorAction::LineOn || action == MonitorAction::LineOff;
}

// One line's port, round and action queue. It keeps indices into the monitor's vectors rather than
// pointers, because those vectors still grow while the constructor makes the lines. The monitor
// has to outlive it.
class SiteMonitor::WatchedLine final : public QObject {
public:
    WatchedLine(SiteMonitor& monitor, std::size_t index, std::vector<std::size_t> members)
        : monitor_(monitor),
          index_(index),
          members_(std::move(members)),
          link_(this),
          wait_(this),
          retry_(this) {
        // The search cannot miss: the state's name was copied from one of these lines just before
        // this object was made.
        const SiteLine& line = *std::find_if(
            monitor.site_.lines.begin(), monitor.site_.lines.end(),
            [&](const SiteLine& l) { return l.name == monitor.lineStates_[index].name; });
        // Gives the port's settings and also fills pauseMs_, the wait after an action's frame.
        settings_ = LineSerialSettings(line, &pauseMs_);
        link_.setReconnect(true);
        wait_.setSingleShot(true);
        // Qt's default coarse timer may be off by about five percent, so the precise one is asked
        // for.
        wait_.setTimerType(Qt::PreciseTimer);
        // One timer serves two waits, told apart by pausing_. After an action's frame the round is
        // still under way and its clock must run on; after a finished round the clock starts
        // afresh.
        connect(&wait_, &QTimer::timeout, this, [this] {
            if (!pausing_) {
                roundClock_.start();  // the rest of a minimum round waited out: the next begins
            }
            step();
        });
        retry_.setSingleShot(true);
        connect(&retry_, &QTimer::timeout, this, [this] { open(); });
        connect(&link_, &MachineLink::opened, this, [this] { opened(); });
        connect(&link_, &MachineLink::failed, this, [this](const QString& m) { failed(m); });
        connect(&link_, &MachineLink::lost, this, [this](const QString& m, bool) { gone(m); });
        connect(&link_, &MachineLink::finished, this, [this](const Exchange& e) { exchanged(e); });
    }

    ~WatchedLine() override {
        // Closing the link must not call back into an object that is being destroyed.
        link_.blockSignals(true);
        link_.close();
    }

    void open() {
        // The timer is started only when the link is not retrying by itself and no retry is due,
        // so there is one chain of attempts for the port.
        if (!link_.open(settings_) && !link_.reconnecting() && !retry_.isActive()) {
            retry_.start(IsNetworkPort(settings_.port) ? kNetworkRetryMs : kLocalRetryMs);
        }
    }

    // Every action still waiting ends as `outcome`.
    void endActions(ActionResult::Outcome outcome, const QString& text) {
        // The queue is emptied into a local one before any callback runs, so a callback that
        // reaches the queue cannot disturb the loop. The action under way goes in front, which
        // keeps the order in which they were asked for.
        std::deque<Pending> pending;
        pending.swap(actions_);
        if (current_) {
            pending.push_front(std::move(*current_));
            current_.reset();
        }
        for (Pending& action : pending) {
            // The sent flag is left as it is: an action cut off after its frame went out is still
            // logged.
            action.result.outcome = outcome;
            action.result.text = text;
            action.result.confirmed = false;
            finishAction(action);
        }
    }

    void stop() {
        wait_.stop();
        retry_.stop();
        // With the signals blocked, closing does not reach gone(), so a wanted stop raises no
        // PortGone event. They are unblocked again because start() may reopen the same link.
        link_.blockSignals(true);
        link_.close();
        link_.blockSignals(false);
        // An outcome that still arrives for the old frame finds no request and is ignored.
        request_.clear();
        endActions(ActionResult::Stopped, Text(kMonitorStopped));
    }

    bool isOpen() const { return live().open; }

    // Queues an action already checked; `targets` the members it asks after.
    void queue(ActionResult result, std::vector<std::size_t> targets, ActionCallback done) {
        actions_.push_back(Pending{std::move(result), std::move(targets), 0, std::move(done)});
        // With the line idle the action goes out at once. While a frame is out or the pause after
        // another action runs, it just stays queued, and a later step() takes it.
        if (request_.empty() && !wait_.isActive()) {
            step();
        } else if (wait_.isActive() && !pausing_) {
            // Waiting out a minimum round time: the action need not wait for it, and the next
            // round begins with it.
            wait_.stop();
            // The last round is complete and next_ is already 0, so the new round's time is
            // counted from here and includes the action.
            roundClock_.start();
            step();
        }
    }

    const std::vector<std::size_t>& members() const { return members_; }

private:
    // An action from its queueing to its end. next counts the targets already asked, and done may
    // be empty.
    struct Pending {
        ActionResult result;
        std::vector<std::size_t> targets;  // members asked after, in turn
        std::size_t next = 0;
        ActionCallback done;
    };
    // What the frame in the link was sent for; exchanged() decides by it what an outcome means.
    enum class Asking { Round, ActionFrame, ActionQuery };

    LineLive& live() { return monitor_.lineStates_[index_]; }
    const LineLive& live() const { return monitor_.lineStates_[index_]; }
    MachineLive& machine(std::size_t member) { return monitor_.machines_[member]; }

    void opened() {
        // A retry still due would open the port a second time.
        retry_.stop();
        LineLive& line = live();
        // A port that opens at the first attempt was never gone, so it raises no PortBack; one
        // that failed at the start and opens later does.
        const bool wasGone = line.goneSinceMs.has_value();
        line.open = true;
        line.portMessage.clear();
        line.goneSinceMs.reset();
        if (wasGone) {
            MonitorEvent event;
            event.kind = MonitorEvent::PortBack;
            event.line = line.name;
            monitor_.emitEvent(event);
        }
        // A new round from the first machine; what was missed while the port was away is not
        // the machines' silence. Each is reachable again: a state that changed meanwhile is an
        // event of its first reply.
        for (std::size_t member : members_) {
            machine(member).missed = 0;
            machine(member).unreachable = false;
        }
        next_ = 0;
        request_.clear();
        roundClock_.start();
        // The round has been reset by now, so a slot that asks for an action gets it sent ahead of
        // the first query; the step() below then finds a frame in the link and returns.
        emit monitor_.lineOpened(line.name);
        step();
    }

    void failed(const QString& message) {
        // The state is updated and the actions are ended before a retry is planned.
        gone(message);
        // Only a port that nobody else is opening is retried here, and only while the monitor
        // runs, so stop() is not undone by a late failure.
        if (!link_.reconnecting() && !link_.isOpen() && !link_.opening() && !retry_.isActive() &&
            monitor_.running_) {
            retry_.start(IsNetworkPort(settings_.port) ? kNetworkRetryMs : kLocalRetryMs);
        }
    }

    void gone(const QString& message) {
        LineLive& line = live();
        // Failed retries come through here too. Only the first loss sets goneSinceMs and raises
        // PortGone; later ones just refresh the message, so the time stays that of the first loss.
        const bool announce = !line.goneSinceMs.has_value();
        line.open = false;
        if (!message.isEmpty()) {
            line.portMessage = message;
        }
        // Nothing can be asked of its machines: what they hold now is not known.
        for (std::size_t member : members_) {
            machine(member).unreachable = true;
        }
        // A pause or a round cannot go on without the port, and an outcome still to come for the
        // cleared request will be ignored.
        wait_.stop();
        pausing_ = false;
        request_.clear();
        if (announce) {
            line.goneSinceMs = Now();
            MonitorEvent event;
            event.kind = MonitorEvent::PortGone;
            event.line = line.name;
            event.message = line.portMessage;
            monitor_.emitEvent(event);
        }
        // The line is already marked closed, so a callback that asks for another action is refused
        // by act() and not queued on a dead port.
        endActions(ActionResult::PortClosed,
                   line.portMessage.isEmpty()
                       ? Text(kPortClosed).arg(line.name)
                       : Text(kPortClosedBecause).arg(line.name, line.portMessage));
    }

    // Sends what comes next: an action waiting, else the next query of the round.
    void step() {
        // One frame at a time: whoever calls while one is out gets nothing, and its outcome leads
        // here again. The guard does not cover the pause after an action's frame, so nobody may
        // call step() before that pause has ended.
        if (!request_.empty() || !live().open || !monitor_.running_) {
            return;
        }
        // Actions go before queries, but next_ is untouched. With machines 0, 1 and 2, an action
        // arriving while 1 is asked is sent after 1 has answered, and once it is concluded the
        // round goes on with 2.
        if (!current_ && !actions_.empty()) {
            current_ = std::move(actions_.front());
            actions_.pop_front();
            asking_ = Asking::ActionFrame;
            send(current_->result.frame);
            return;
        }
        if (current_) {
            // The action's frame has gone out and the line's pause is over: ask after it.
            if (current_->next < current_->targets.size()) {
                asking_ = Asking::ActionQuery;
                asked_ = current_->targets[current_->next];
                send(StatusQueryFrame(machine(asked_).address));
                return;
            }
            // The action is moved out before it is concluded, because its callback may queue the
            // next one, and step() would otherwise take this one as still under way.
            Pending done = std::move(*current_);
            current_.reset();
            concludeAction(done);
            // Goes on with the next action or the interrupted round. If the callback has already
            // had a frame sent, this call returns at once.
            step();
            return;
        }
        if (next_ >= members_.size()) {
            endRound();
            return;
        }
        asking_ = Asking::Round;
        asked_ = members_[next_];
        send(StatusQueryFrame(machine(asked_).address));
    }

    void send(const Bytes& frame) {
        // Set before sending, so an outcome the link reports from within send() is still
        // recognised.
        request_ = frame;
        link_.send(frame);
    }

    void endRound() {
        LineLive& line = live();
        ++line.rounds;
        // The clock ran on through actions sent within the round, so their frames and pauses are
        // included. Nanoseconds over 1000 give microseconds.
        line.lastRoundUs = roundClock_.nsecsElapsed() / 1000;
        next_ = 0;
        emit monitor_.roundDone(line.name, line.rounds);
        // A minimum round counts from one round's start to the next's.
        const qint64 left = monitor_.options_.minRoundMs - roundClock_.elapsed();
        // With a minimum of 5000 ms and a round of 1200 ms, 3800 ms are waited out. A round that
        // took longer, or an action waiting, starts the next one at once.
        if (left > 0 && actions_.empty()) {
            pausing_ = false;
            wait_.start(static_cast<int>(left));
            return;
        }
        roundClock_.start();
        // step() and endRound() call each other here without a frame between them if a line has no
        // members; the monitor's constructor makes no such line.
        step();
    }

    void exchanged(const Exchange& exchange) {
        // Outcomes are matched by the frame's bytes. One that comes after gone() or stop() finds
        // the request empty, and one for another frame differs.
        if (request_.empty() || exchange.request != request_) {
            return;
        }
        // Cleared first, since step() sends nothing while a request is set.
        request_.clear();
        if (exchange.outcome == Exchange::Aborted) {
            return;  // the port went away: gone() has said so
        }
        switch (asking_) {
            case Asking::ActionFrame:
                // Any outcome but an abort counts as sent. Whether the machine obeyed is not read
                // from the answer to the command but from the status query after the pause.
                current_->result.sent = true;
                // The machine acting on the command gets the line's pause to itself.
                pausing_ = true;
                wait_.start(pauseMs_);
                return;
            case Asking::ActionQuery: {
                // The query also refreshes the machine's live state, but as it is not part of the
                // round, a missing answer does not count towards silence.
                const std::optional<StatusReply> state = take(asked_, exchange, false);
                current_->result.machines.push_back(ActionResult::MachineOutcome{
                    machine(asked_).address, machine(asked_).name,
                    state && Follows(current_->result.action, current_->result.channel, *state),
                    state, Damaged(exchange)});
                // Each target is asked once, whether it answered or not.
                ++current_->next;
                break;
            }
            case Asking::Round:
                take(asked_, exchange, true);
                ++next_;
                break;
        }
        pausing_ = false;
        step();
    }

    // A reply came, but not one a state can be read from: its check byte failed, or it was
    // something else than a status reply.
    static bool Damaged(const Exchange& exchange) {
        // An answer without a decoded reply does not count as damaged; it is treated like no
        // answer.
        return exchange.outcome == Exchange::BadCheck ||
               (exchange.outcome == Exchange::Answered && exchange.reply &&
                std::get_if<StatusReply>(&exchange.reply->message) == nullptr);
    }

    // What the machine `member` answered to a 状态查询; its state when the reply was good.
    std::optional<StatusReply> take(std::size_t member, const Exchange& exchange, bool round) {
        MachineLive& live = machine(member);
        MonitorEvent event;
        event.line = live.line;
        event.address = live.address;
        event.name = live.name;
        const StatusReply* reply = nullptr;
        if (exchange.outcome == Exchange::Answered && exchange.reply) {
            reply = std::get_if<StatusReply>(&exchange.reply->message);
        }
        if (reply != nullptr) {
            // Any good reply, to a round's or an action's query, starts the count of misses over.
            live.missed = 0;
            live.lastSeenMs = Now();
            live.lastReplyMs = live.lastSeenMs;
            live.lastReplyDamaged = false;
            // The first reply has nothing to compare with and so raises a State event.
            const bool changed = !live.state || !SameState(*live.state, *reply);
            live.state = *reply;
            // One reply may raise two events, Back and then State. A machine that returns with the
            // state it had raises Back alone.
            if (live.silent) {
                live.silent = false;
                live.silentSinceMs.reset();
                event.kind = MonitorEvent::Back;
                event.state = *reply;
                monitor_.emitEvent(event);
            }
            if (changed) {
                event.kind = MonitorEvent::State;
                event.state = *reply;
                monitor_.emitEvent(event);
            }
            return *reply;
        }
        if (Damaged(exchange)) {
            // The machine is there, but what it said cannot be taken.
            live.missed = 0;
            // Counts over the whole watch and is not reset by a good reply. live.state and
            // lastSeenMs stay those of the last good reply.
            ++live.damaged;
            live.lastReplyMs = Now();
            live.lastReplyDamaged = true;
            if (live.silent) {
                live.silent = false;
                live.silentSinceMs.reset();
                event.kind = MonitorEvent::Back;
                monitor_.emitEvent(event);
            }
            event.kind = MonitorEvent::Damaged;
            event.damaged = live.damaged;
            monitor_.emitEvent(event);
            return std::nullopt;
        }
        if (!round) {
            return std::nullopt;  // an action's query alone does not make a machine silent
        }
        // The start of a silence is when its first unanswered query was sent: at 10300 ms, with
        // 300000 µs elapsed, that is 10000.
        if (live.missed == 0) {
            missedSince_[member] = Now() - exchange.elapsedUs / 1000;
        }
        ++live.missed;
        // The second miss in a row makes the machine silent, dated back to the first. Further
        // misses raise no more events, since silent is already set.
        if (live.missed >= kSilentAfter && !live.silent) {
            live.silent = true;
            live.silentSinceMs = missedSince_[member];
            event.kind = MonitorEvent::Silent;
            event.sinceMs = live.silentSinceMs;
            monitor_.emitEvent(event);
        }
        return std::nullopt;
    }

    // The machines of a line's action that did not confirm it, each named with why.
    static QString UnconfirmedMachines(const std::vector<ActionResult::MachineOutcome>& machines) {
        QStringList named;
        for (const ActionResult::MachineOutcome& machine : machines) {
            if (machine.confirmed) {
                continue;
            }
            // The order matters: without a state there is nothing to ask about a lock, and a
            // damaged reply has to be told from none. Being locked is named before an unchanged
            // state because it explains it.
            const char* why = !machine.state && machine.damaged ? kWhyDamaged
                              : !machine.state                  ? kWhyNoReply
                              : machine.state->locked()         ? kWhyLocked
                                                                : kWhyNotFollowed;
            // The three texts are put in by one arg() call, so a percent sign and digit in a
            // machine's name is not taken for a place marker.
            named << Text(kUnconfirmedMachine)
                         .arg(Hex(machine.address),
                              machine.name.isEmpty() ? QString() : u' ' + machine.name, Text(why));
        }
        return named.join(u'、');
    }

    void concludeAction(Pending& action) {
        ActionResult& result = action.result;
        if (IsLineAction(result.action)) {
            const auto confirmed = static_cast<int>(
                std::count_if(result.machines.begin(), result.machines.end(),
                              [](const ActionResult::MachineOutcome& m) { return m.confirmed; }));
            const int total = static_cast<int>(result.machines.size());
            // One machine that did not confirm makes the whole action unconfirmed: with two of
            // three the text gives both numbers and names the third.
            result.confirmed = total > 0 && confirmed == total;
            result.outcome =
                result.confirmed ? ActionResult::Confirmed : ActionResult::NotConfirmed;
            // The list of machines is put in last, so that nothing in their names is replaced by a
            // later arg().
            result.text = result.confirmed ? ConfirmedText(result.action)
                                           : Text(kLineNotConfirmed)
                                                 .arg(total)
                                                 .arg(confirmed)
                                                 .arg(UnconfirmedMachines(result.machines));
        } else {
            // An action on one machine is judged by its first outcome; the pointer is valid only
            // until the list is cleared below.
            const ActionResult::MachineOutcome* read =
                result.machines.empty() ? nullptr : &result.machines.front();
            result.state = read != nullptr ? read->state : std::nullopt;
            // Damaged and missing replies both leave the state empty, so the damaged flag is
            // looked at first. Confirmed comes before locked: a locked machine that already shows
            // what was asked for counts as confirmed. For Lock and Unlock the lock is the thing
            // asked about, so it is not given as the reason.
            if (!result.state && read != nullptr && read->damaged) {
                result.outcome = ActionResult::Damaged;
                result.text = Text(kDamagedAfter);
            } else if (!result.state) {
                result.outcome = ActionResult::NoReply;
                result.text = Text(kNoReplyAfter);
            } else if (read->confirmed) {
                result.outcome = ActionResult::Confirmed;
                result.confirmed = true;
                result.text = ConfirmedText(result.action);
            } else if (result.state->locked() && result.action != MonitorAction::Lock &&
                       result.action != MonitorAction::Unlock) {
                result.outcome = ActionResult::Locked;
                result.text = Text(kMachineLocked);
            } else {
                result.outcome = ActionResult::NotConfirmed;
                result.text = Text(kNotConfirmed);
            }
            // The list is kept only for line actions; the outcome of one machine now stands in the
            // result itself.
            result.machines.clear();
        }
        finishAction(action);
    }

    void finishAction(Pending& action) {
        // The time comes first because the log record and the event both carry it.
        action.result.atMs = Now();
        MonitorEvent event;
        event.kind = MonitorEvent::Action;
        event.line = action.result.line;
        event.address = action.result.address;
        event.name = action.result.name;
        // The event has its own copy of the result. The log is written next, then the callback
        // runs, and the event goes out last.
        event.action = action.result;
        // An action that ended before its frame went out changed nothing on the line and is not
        // logged.
        if (action.result.sent) {
            monitor_.logAction(action.result);
        }
        if (action.done) {
            action.done(action.result);
        }
        monitor_.emitEvent(event);
    }

    SiteMonitor& monitor_;
    // The place in both lineStates_ and lines_, which run in parallel.
    std::size_t index_;
    std::vector<std::size_t> members_;  // indices into the monitor's machines
    MachineLink link_;
    SerialSettings settings_;
    int pauseMs_ = 0;
    QTimer wait_;   // the pause after an action's frame, or the rest of a minimum round
    QTimer retry_;  // a port that would not open at the start, tried again
    bool pausing_ = false;
    QElapsedTimer roundClock_;
    std::size_t next_ = 0;  // the member the round asks next
    Bytes request_;         // the frame in the link, while it waits for its outcome
    Asking asking_ = Asking::Round;
    std::size_t asked_ = 0;
    std::deque<Pending> actions_;
    std::optional<Pending> current_;
    // By member, when the first unanswered query of its present run of misses was sent. It is read
    // only after such a miss has written it, so old entries do no harm.
    std::map<std::size_t, qint64> missedSince_;
};

SiteMonitor::SiteMonitor(const Site& site, MonitorOptions options, QObject* parent)
    : QObject(parent), site_(site), options_(std::move(options)) {
    // A fault found here is kept in error_ and no line is made; start() then refuses.
    for (const QString& name : options_.lines) {
        if (std::none_of(site_.lines.begin(), site_.lines.end(),
                         [&](const SiteLine& line) { return line.name == name; })) {
            error_ = Text(kUnknownLine).arg(name);
            return;
        }
    }
    if (options_.minRoundMs < 0 || options_.minRoundMs > MonitorOptions::kMaxRoundMs) {
        error_ = Text(kBadRound).arg(MonitorOptions::kMaxRoundMs).arg(options_.minRoundMs);
        return;
    }
    for (const SiteLine& line : site_.lines) {
        // An empty list of lines means all of them.
        if (!options_.lines.isEmpty() && !options_.lines.contains(line.name)) {
            continue;
        }
        std::vector<std::size_t> members;
        for (std::size_t i = 0; i < site_.machines.size(); ++i) {
            const SiteMachine& machine = site_.machines[i];
            if (machine.line != line.name) {
                continue;
            }
            MachineLive live;
            // The index in the site, which is not the place in machines_: that one is grouped by
            // line. With lines A and B and site machines 0 on B, 1 on A and 2 on B, machines_
            // holds 1, 0, 2, and the members are 0 for A and 1, 2 for B.
            live.machine = i;
            live.line = line.name;
            live.address = machine.address;
            live.name = machine.name;
            if (machine.outputs) {
                live.outputNames = *machine.outputs;
            }
            members.push_back(machines_.size());
            machines_.push_back(live);
        }
        if (members.empty()) {
            continue;  // nothing to watch on it
        }
        LineLive state;
        state.name = line.name;
        state.port = line.port;
        // The state is added before the worker, whose constructor reads its line's name from it.
        // Both lists grow together, which act() relies on.
        lineStates_.push_back(state);
        lines_.push_back(
            std::make_unique<WatchedLine>(*this, lineStates_.size() - 1, std::move(members)));
    }
    // Only the lines really watched are put to the port check, so a line left out cannot keep the
    // others from starting.
    Site watched = site_;
    std::erase_if(watched.lines, [&](const SiteLine& line) {
        return std::none_of(lineStates_.begin(), lineStates_.end(),
                            [&](const LineLive& l) { return l.name == line.name; });
    });
    error_ = SitePortsError(watched);
}

SiteMonitor::~SiteMonitor() {
    // The workers go while the states they point into still exist. Actions still waiting are
    // dropped here without their callback; stop() is the call that ends them with one.
    running_ = false;
    lines_.clear();
}

QString SiteMonitor::error() const {
    return error_;
}

bool SiteMonitor::start() {
    if (!error_.isEmpty()) {
        return false;
    }
    if (running_) {
        return true;
    }
    // Set before the ports are opened, because step() and the retry after a failure do nothing
    // while it is false. Returning true means that the watch began, not that a port is open.
    running_ = true;
    for (const std::unique_ptr<WatchedLine>& line : lines_) {
        line->open();
    }
    return true;
}

void SiteMonitor::stop() {
    if (!running_) {
        return;
    }
    // Cleared first, so a callback that asks for a new action while the old ones are being ended
    // is refused as stopped.
    running_ = false;
    for (const std::unique_ptr<WatchedLine>& line : lines_) {
        line->stop();
    }
    // The links close with their signals blocked, so the states are marked closed here. No event
    // tells of it.
    for (LineLive& line : lineStates_) {
        line.open = false;
    }
}

// Finds watched machines only; a machine on a line left out gives null.
const MachineLive* SiteMonitor::machine(const QString& line, std::uint8_t address) const {
    for (const MachineLive& live : machines_) {
        if (live.line == line && live.address == address) {
            return &live;
        }
    }
    return nullptr;
}

void SiteMonitor::act(const QString& line, std::uint8_t address, MonitorAction action, int channel,
                      ActionCallback done) {
    ActionResult result;
    result.action = action;
    // Values that do not apply are set to 0: the channel for actions on the whole machine, the
    // address for those on the whole line, whose frame is composed with that 0 too.
    result.channel = TakesChannel(action) ? channel : 0;
    result.line = line;
    result.address = IsLineAction(action) ? 0 : address;
    // A refusal runs the callback before act() returns. It raises no event and is not logged,
    // unlike an action that was queued.
    const auto refuse = [&](ActionResult::Outcome outcome, const QString& text) {
        result.outcome = outcome;
        result.text = text;
        result.atMs = Now();
        if (done) {
            done(result);
        }
    };
    const auto state = std::find_if(lineStates_.begin(), lineStates_.end(),
                                    [&](const LineLive& l) { return l.name == line; });
    if (state == lineStates_.end()) {
        // A line the site has but that is not being watched gets its own text, so the user can
        // tell it from a wrong name.
        const bool inSite = std::any_of(site_.lines.begin(), site_.lines.end(),
                                        [&](const SiteLine& l) { return l.name == line; });
        refuse(ActionResult::NoSuchLine, Text(inSite ? kNotWatched : kNoSuchLine).arg(line));
        return;
    }
    // The position of the state is that of its worker.
    WatchedLine& watched = *lines_[static_cast<std::size_t>(state - lineStates_.begin())];
    std::vector<std::size_t> targets;
    if (IsLineAction(action)) {
        targets = watched.members();
    } else {
        for (std::size_t member : watched.members()) {
            if (machines_[member].address == address) {
                targets.push_back(member);
                result.name = machines_[member].name;
            }
        }
        if (targets.empty()) {
            refuse(ActionResult::NoSuchMachine, Text(kNoSuchMachine).arg(line, Hex(address)));
            return;
        }
    }
    // Checked before the channel is narrowed to eight bits for the frame, where 257 would turn
    // into 1.
    if (TakesChannel(action) && (channel < 1 || channel > kOutputCount)) {
        refuse(ActionResult::BadChannel, Text(kBadChannel).arg(channel));
        return;
    }
    if (!running_) {
        refuse(ActionResult::Stopped, Text(kMonitorStopped));
        return;
    }
    // With the port closed the action is refused rather than kept for later, so it cannot switch a
    // machine unexpectedly when the port returns.
    if (!state->open) {
        refuse(ActionResult::PortClosed,
               state->portMessage.isEmpty()
                   ? Text(kPortClosed).arg(line)
                   : Text(kPortClosedBecause).arg(line, state->portMessage));
        return;
    }
    FrameComposer composer;
    // Composed here, before queueing, so an action that has no frame is refused at once.
    result.frame = composer.frame(
        CommandTypeNamed(RowOf(action).item), result.address,
        TakesChannel(action) ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(channel))
                             : std::nullopt);
    if (result.frame.empty()) {
        refuse(ActionResult::NotConfirmed, Text(kNoFrame));
        return;
    }
    // May send the frame straight away. From here on the callback belongs to the worker, which
    // runs it when the action ends.
    watched.queue(std::move(result), std::move(targets), std::move(done));
}

void SiteMonitor::logAction(const ActionResult& result) {
    if (options_.logSitePath.isEmpty()) {
        return;
    }
    // A line action is looked up with address 0; when no machine is found the record is made
    // without output names.
    const MachineLive* live = machine(result.line, result.address);
    const VisitRecord record =
        ActionVisitRecord(result, site_.texts.technician,
                          live != nullptr ? std::optional(live->outputNames) : std::nullopt);
    // A log that cannot be written is reported by a signal and does not alter the action's result.
    if (const QString error = AppendVisit(options_.logSitePath, record); !error.isEmpty()) {
        emit logFailed(error);
    }
}

VisitRecord ActionVisitRecord(const ActionResult& result, const QString& technician,
                              const std::optional<OutputNames>& names) {
    VisitRecord record;
    // A result that has no time yet is given the present one.
    record.timeMs = result.atMs > 0 ? result.atMs : Now();
    record.technician = technician;
    record.kind = VisitKind::Switch;
    record.lines << result.line;
    record.note =
        MonitorActionItem(result.action) +
        (result.channel > 0 ? QStringLiteral(" ") + OutputLabel(names, result.channel) : QString());
    // A line action gives one entry for each machine asked after. If it was cut off, as by a lost
    // port, only the machines reached by then are in the list.
    if (IsLineAction(result.action)) {
        for (const ActionResult::MachineOutcome& machine : result.machines) {
            // Damaged is tested before the state, since a damaged reply leaves no state and would
            // read as no reply.
            const QString outcome = machine.confirmed ? ConfirmedText(result.action)
                                    : machine.damaged ? Text(kDamagedAfter)
                                    : machine.state   ? Text(kNotConfirmed)
                                                      : Text(kNoReplyAfter);
            record.machines.push_back({result.line, machine.address, machine.name, outcome});
        }
    } else {
        record.machines.push_back({result.line, result.address, result.name, result.text});
    }
    return record;
}

void SiteMonitor::emitEvent(MonitorEvent event) {
    // The event is a copy, so filling in its time does not touch the caller's, which may be used
    // for a second event with a time of its own.
    if (event.timeMs == 0) {
        event.timeMs = Now();
    }
    // The parameter hides the signal of the same name, hence this->.
    emit this->event(event);
}

}  // namespace cmdlookup
