// The site live: every machine of every line watched at once, and switched on the same lines.
//
// Every line runs in parallel on its own link (opened from the line's port, baud, framing and
// timeout); the machines of a line are asked 状态查询 in turn, round after round, each query
// sent as soon as the last one has its outcome (the wire's pace), with no idle time unless a
// minimum round time is asked. Each machine's last decoded state is kept with the time of its
// last good reply. A machine that has not answered for two rounds in a row is silent (since the
// first query it missed); it is back when it answers again. A reply whose check byte fails is
// counted as damaged: the machine is there, but its state is not taken from it. While a line's
// port is gone, every machine of it is unreachable: what it holds now is unknown (its last state
// is kept, as the last one seen, not as the present one). Every change is
// an event (MonitorEvent): the first state of a machine and every one that differs, silent, back,
// damaged, an action's result, and a line's port gone and back. A port that goes away is tried
// again (every second for a local port, every two for a network one) until it returns.
//
// Switching (act()) goes through the same line: the action's frame, built by the main window's
// logic from the catalogue, waits for the query under way and goes out before the next one, never
// on top of one; the line's pause follows it (a machine acting on a command gets it to itself),
// then at once a 状态查询 of the machine (each machine of the line, for a line's action), and the
// result says whether the state followed. Errors are values: no such line or machine, an output
// that is no output, the port not open. Qt Core and the link only: no window in it.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "device/replies.h"
#include "site/file/site_file.h"
#include "site/live/visit_log.h"

namespace cmdlookup {

// What the monitor is told beyond the site.
struct MonitorOptions {
    QStringList lines;  // the lines to watch, by name; empty: every line of the site
    // The shortest a round of a line may take (0: as fast as the wire goes); a round that ends
    // sooner waits out the rest before the next begins.
    int minRoundMs = 0;
    static constexpr int kMaxRoundMs = 3'600'000;
    // The site file whose visit log (site/visit_log.h) gets a record of each action sent; empty:
    // none is kept.
    QString logSitePath;
};

// What one machine is known to be, as the monitor last saw it.
struct MachineLive {
    std::size_t machine = 0;  // its index in the site's machines
    QString line;
    std::uint8_t address = 0;
    QString name;
    OutputNames outputNames;              // CH1..CH8, empty where an output has no name
    std::optional<StatusReply> state;     // its last good 状态查询 reply, once it has answered
    std::optional<qint64> lastSeenMs;     // when that came (ms since the epoch, UTC)
    bool silent = false;                  // no answer for two rounds
    std::optional<qint64> silentSinceMs;  // from the first query it missed, while silent
    int missed = 0;                       // queries unanswered in a row
    int damaged = 0;                      // replies whose check byte failed, since the start
    bool unreachable = false;             // its line's port is gone: nothing can be asked of it
    std::optional<qint64> lastReplyMs;    // its last reply of any kind, good or damaged
    bool lastReplyDamaged = false;        // that reply's check byte failed

    // What it holds now, as far as is known: its last state, unless its line is gone.
    std::optional<StatusReply> currentState() const { return unreachable ? std::nullopt : state; }
    // It answered the last time it was asked, with a reply that could be read, on a line that
    // is there.
    bool answering() const { return state && !silent && !unreachable && !lastReplyDamaged; }
};

// One line, as the monitor holds it.
struct LineLive {
    QString name;
    QString port;
    bool open = false;                  // its port is open and the rounds go on
    QString portMessage;                // why it is not, in the port's own words; empty when open
    std::optional<qint64> goneSinceMs;  // since when its port is not open
    qint64 rounds = 0;                  // rounds done since the start
    qint64 lastRoundUs = 0;             // how long the last whole round took
};

// What can be done to a machine, or to every machine of a line (LineOn, LineOff: the address is
// not used). Each is one catalogue type; OutputOn and OutputOff take a channel, 1..8.
enum class MonitorAction {
    OutputOn,     // 开启某一路
    OutputOff,    // 关闭某一路
    AllOn,        // 打开8路
    AllOff,       // 关闭8路
    SequenceOn,   // 顺序开启
    SequenceOff,  // 逆序关闭
    Lock,         // 锁定
    Unlock,       // 非锁定
    LineOn,       // 所有机器开启
    LineOff,      // 所有机器关闭
};

// The catalogue item an action is ("开启某一路", …, "所有机器关闭"), and back (by that item, or
// by the short English name the JSON and the command line use: "on", "off", "all-on",
// "all-off", "sequence-on", "sequence-off", "lock", "unlock", "line-on", "line-off").
QString MonitorActionItem(MonitorAction action);
QString MonitorActionName(MonitorAction action);
std::optional<MonitorAction> MonitorActionFromName(const QString& name);
bool IsLineAction(MonitorAction action);
// Whether the action is for one output (CH1..CH8): OutputOn, OutputOff.
bool TakesChannel(MonitorAction action);

// An action's result. `confirmed` when the state read right after it shows what was asked;
// `text` says it in the user's terms ("已开启，机器确认", "已发送，机器未确认", "机器已锁定", …).
struct ActionResult {
    enum Outcome {
        Confirmed,      // sent, and the state read after it follows
        NotConfirmed,   // sent, but the state read after it does not follow
        Locked,         // sent, the state did not follow, and the machine is locked
        NoReply,        // sent, but the query after it went unanswered
        Damaged,        // sent, but every reply to the query after it was damaged
        NoSuchLine,     // nothing sent: the site has no line of that name, or it is not watched
        NoSuchMachine,  // nothing sent: the line has no machine at that address
        BadChannel,     // nothing sent: the channel is not 1..8
        PortClosed,     // nothing sent (or cut short): the line's port is not open
        Stopped,        // the monitor stopped before it was done
    };
    Outcome outcome = Stopped;
    bool sent = false;  // the frame went out
    bool confirmed = false;
    QString text;
    MonitorAction action = MonitorAction::OutputOn;
    int channel = 0;  // OutputOn, OutputOff
    QString line;
    std::uint8_t address = 0;  // 0 for a line's action
    QString name;
    Bytes frame;                       // the frame sent, when one was built
    std::optional<StatusReply> state;  // the state read after it (a machine's action)
    // A line's action: every machine of the line, with what it was read to be.
    struct MachineOutcome {
        std::uint8_t address = 0;
        QString name;
        bool confirmed = false;
        std::optional<StatusReply> state;
        bool damaged = false;  // its reply to the query after the action was damaged
    };
    std::vector<MachineOutcome> machines;
    qint64 atMs = 0;  // when the result came
};
using ActionCallback = std::function<void(const ActionResult&)>;

// An action sent, as a record of the visit log, the same whoever sent it (the command line, the
// board, the network service): the note says what was done ("开启某一路 CH3 功放 1", the output by
// its name where `names` gives one), each machine's outcome in the result's words (for a line's
// action, each machine's as its own action's would be), `technician` and the result's time.
VisitRecord ActionVisitRecord(const ActionResult& result, const QString& technician,
                              const std::optional<OutputNames>& names);

// One change the monitor saw.
struct MonitorEvent {
    enum Kind {
        State,     // a machine's first good reply, or one that differs from the last
        Silent,    // no answer for two rounds (`since`)
        Back,      // answered again after being silent (with `state` when the reply was good)
        Damaged,   // a reply whose check byte failed (`damaged`: how many so far)
        Action,    // an action done (`action`)
        PortGone,  // a line's port could not be opened or went away (`message`); no machine
        PortBack,  // a line's port is open again; no machine
    };
    Kind kind = State;
    qint64 timeMs = 0;  // when it was seen (ms since the epoch, UTC)
    QString line;
    std::uint8_t address = 0;  // 0 for a line's event
    QString name;
    std::optional<StatusReply> state;
    std::optional<qint64> sinceMs;  // Silent: since when
    int damaged = 0;                // Damaged: the count so far
    QString message;                // PortGone: the port's own words
    std::optional<ActionResult> action;
};

// The event as one JSON object, as `cmdlookup site watch --json` writes it a line and the
// network service sends it: "time" (ISO 8601, UTC, ms), "line", "address" (two hex digits),
// "name", "event" ("state", "silent", "back", "damaged", "action", "port-gone", "port-back");
// for a state (and a back with one) "outputs" (eight booleans, CH1 first), "lcd", "locked",
// "running" and "masks" (eight booleans); "since" for silent, "damaged" for damaged, "message"
// for port-gone, and for an action the fields of ActionResultToJson. A line's event has no
// "address" nor "name".
QJsonObject MonitorEventToJson(const MonitorEvent& event);
// A machine as the network service shows it: "line", "address", "name", "outputNames" (eight
// texts), "state" (as above; null until it has answered, and while it is unreachable),
// "lastState" (the last state seen, or null), "lastSeen" (its last good reply, or null),
// "lastReply" (its last reply of any kind, or null), "lastReplyDamaged", "silent",
// "silentSince" (or null), "damaged" (the count), "unreachable" (its line's port is gone).
QJsonObject MachineLiveToJson(const MachineLive& machine);
// A line: "name", "port", "open", "message", "goneSince" (or null), "rounds", "lastRoundMs".
QJsonObject LineLiveToJson(const LineLive& line);
// An action's result: "result" (its text), "confirmed", "sent", "action" (the short name),
// "item" (the catalogue's), "channel" (for an output's), "line", "address" (absent for a line's),
// "name", "frame" (hex text), "state" (as above, or null), and for a line's "machines".
QJsonObject ActionResultToJson(const ActionResult& result);
// A state as the objects above hold it: outputs, lcd, locked, running, masks.
QJsonObject StateToJson(const StatusReply& state);

class SiteMonitor final : public QObject {
    Q_OBJECT

public:
    explicit SiteMonitor(const Site& site, MonitorOptions options = {}, QObject* parent = nullptr);
    ~SiteMonitor() override;

    // Why it cannot start (a line to watch that the site does not have, a port name that is no
    // port, a minimum round time out of range); empty when it can. start() refuses then.
    QString error() const;
    // Opens every line's port and starts the rounds. A port that does not open is tried again
    // until it does (a PortGone event says so). Returns false, with error(), when nothing
    // could be started.
    bool start();
    // Closes every port; actions not done end as Stopped.
    void stop();
    bool running() const { return running_; }

    const Site& site() const { return site_; }
    // Every watched machine, in the site's order, and every watched line.
    const std::vector<MachineLive>& machines() const { return machines_; }
    const std::vector<LineLive>& lines() const { return lineStates_; }
    // The machine at `address` on `line`; nothing when it is not watched.
    const MachineLive* machine(const QString& line, std::uint8_t address) const;

    // Queues `action` (`channel` 1..8 for OutputOn and OutputOff) for the machine at `address`
    // on `line` (any address for a line's action); `done` gets the result, which also comes as
    // an Action event. An action refused at once (no such line …) calls `done` before act()
    // returns.
    void act(const QString& line, std::uint8_t address, MonitorAction action, int channel,
             ActionCallback done);

signals:
    void event(const cmdlookup::MonitorEvent& event);
    // A line finished a round (the totals on a board, a benchmark's clock).
    void roundDone(const QString& line, qint64 rounds);
    // A line's port is open (the first time, and each time it is back): actions can go out.
    void lineOpened(const QString& line);
    // An action's record could not be appended to the visit log: the message names the file.
    void logFailed(const QString& message);

private:
    class WatchedLine;
    void emitEvent(MonitorEvent event);
    void logAction(const ActionResult& result);

    Site site_;
    MonitorOptions options_;
    QString error_;
    bool running_ = false;
    std::vector<MachineLive> machines_;
    std::vector<LineLive> lineStates_;
    std::vector<std::unique_ptr<WatchedLine>> lines_;
    friend class WatchedLine;
};

}  // namespace cmdlookup
