// The site monitor's wire form: its events, machines, lines and actions as JSON, for site watch
// --json, the served site and the MQTT bridge.
#include <QDateTime>
#include <QJsonArray>

#include "settings/text_helpers.h"
#include "site/live/site_monitor.h"

namespace cmdlookup {

namespace {

// UTC with milliseconds and a trailing Z, so a reader needs no time zone: 0 gives
// 1970-01-01T00:00:00.000Z.
QString TimeText(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// A time that is not known becomes an explicit null, so the key stays present for readers.
QJsonValue TimeValue(const std::optional<qint64>& ms) {
    return ms ? QJsonValue(TimeText(*ms)) : QJsonValue(QJsonValue::Null);
}

// Lowest bit first, so index 0 is bit 0: 0x05 gives true, false, true, then five times false. The
// array has kOutputCount entries whatever the byte holds.
QJsonArray Bits(std::uint8_t byte) {
    QJsonArray bits;
    for (int i = 0; i < kOutputCount; ++i) {
        bits.append((byte & (1u << i)) != 0);
    }
    return bits;
}

// These strings are part of the wire form, so renaming one changes what readers of the JSON must
// match. The switch has no default; a value outside the enum falls through to an empty string.
QString OutcomeName(MonitorEvent::Kind kind) {
    switch (kind) {
        case MonitorEvent::State:
            return QStringLiteral("state");
        case MonitorEvent::Silent:
            return QStringLiteral("silent");
        case MonitorEvent::Back:
            return QStringLiteral("back");
        case MonitorEvent::Damaged:
            return QStringLiteral("damaged");
        case MonitorEvent::Action:
            return QStringLiteral("action");
        case MonitorEvent::PortGone:
            return QStringLiteral("port-gone");
        case MonitorEvent::PortBack:
            return QStringLiteral("port-back");
    }
    return {};
}

}  // namespace

// Used in two ways: nested under a key such as "state", or with its keys copied straight into an
// event. A key added here therefore also appears at the top level of events and must not clash
// with theirs.
QJsonObject StateToJson(const StatusReply& state) {
    QJsonObject object;
    object["outputs"] = Bits(state.outputs);
    object["lcd"] = state.lcd();
    object["locked"] = state.locked();
    object["running"] = state.running();
    object["masks"] = Bits(state.masks);
    return object;
}

// Fields that do not apply are left out rather than set to null: "channel" when the action takes
// none, "address" and "name" when it concerns a whole line. "state" is the exception, being null
// when there is none.
QJsonObject ActionResultToJson(const ActionResult& result) {
    QJsonObject object;
    object["result"] = result.text;
    object["confirmed"] = result.confirmed;
    object["sent"] = result.sent;
    object["action"] = MonitorActionName(result.action);
    object["item"] = MonitorActionItem(result.action);
    if (TakesChannel(result.action)) {
        object["channel"] = result.channel;
    }
    object["line"] = result.line;
    if (!IsLineAction(result.action)) {
        object["address"] = Hex(result.address);
        object["name"] = result.name;
    }
    object["frame"] = QString::fromStdString(WriteFrameText(result.frame, TextForm::Spaced));
    object["state"] =
        result.state ? QJsonValue(StateToJson(*result.state)) : QJsonValue(QJsonValue::Null);
    // An action on a whole line lists its outcome machine by machine, each entry with its own
    // address, confirmation and state, since one machine may confirm while another does not.
    if (IsLineAction(result.action)) {
        QJsonArray machines;
        for (const ActionResult::MachineOutcome& machine : result.machines) {
            QJsonObject entry;
            entry["address"] = Hex(machine.address);
            entry["name"] = machine.name;
            entry["confirmed"] = machine.confirmed;
            entry["state"] = machine.state ? QJsonValue(StateToJson(*machine.state))
                                           : QJsonValue(QJsonValue::Null);
            machines.append(entry);
        }
        object["machines"] = machines;
    }
    return object;
}

// Builds one flat object. An action's result goes in first, then the event's own time, line,
// address and name are written over any keys they share, so the event's values win.
QJsonObject MonitorEventToJson(const MonitorEvent& event) {
    QJsonObject object;
    if (event.kind == MonitorEvent::Action && event.action) {
        object = ActionResultToJson(*event.action);
        // The nested state is taken out and its keys are put at the top level, so an action event
        // carries "outputs" or "locked" in the same place as other events. Without a state, those
        // keys are absent, not null.
        object.remove("state");
        if (event.action->state) {
            const QJsonObject state = StateToJson(*event.action->state);
            for (auto it = state.begin(); it != state.end(); ++it) {
                object[it.key()] = it.value();
            }
        }
    }
    object["time"] = TimeText(event.timeMs);
    object["line"] = event.line;
    // Events about a port, and actions on a whole line, belong to no single machine and so get no
    // address or name.
    const bool lineEvent = event.kind == MonitorEvent::PortGone ||
                           event.kind == MonitorEvent::PortBack ||
                           (event.action && IsLineAction(event.action->action));
    if (!lineEvent) {
        object["address"] = Hex(event.address);
        object["name"] = event.name;
    }
    object["event"] = OutcomeName(event.kind);
    // An action's state was already merged from its result above, so event.state is not used for
    // that kind.
    if (event.state && event.kind != MonitorEvent::Action) {
        const QJsonObject state = StateToJson(*event.state);
        for (auto it = state.begin(); it != state.end(); ++it) {
            object[it.key()] = it.value();
        }
    }
    // Extra keys appear just for the kinds that have them; a reader should look at "event" before
    // expecting "since", "damaged" or "message".
    switch (event.kind) {
        case MonitorEvent::Silent:
            object["since"] = TimeValue(event.sinceMs);
            break;
        case MonitorEvent::Damaged:
            object["damaged"] = event.damaged;
            break;
        case MonitorEvent::PortGone:
            object["message"] = event.message;
            break;
        default:
            break;
    }
    return object;
}

// A snapshot of one machine, with the same keys whatever its condition; missing times and states
// are null.
QJsonObject MachineLiveToJson(const MachineLive& machine) {
    QJsonObject object;
    object["line"] = machine.line;
    object["address"] = Hex(machine.address);
    object["name"] = machine.name;
    QJsonArray names;
    for (const QString& name : machine.outputNames) {
        names.append(name);
    }
    object["outputNames"] = names;
    const auto state = [](const std::optional<StatusReply>& state) {
        return state ? QJsonValue(StateToJson(*state)) : QJsonValue(QJsonValue::Null);
    };
    // "state" comes from currentState() and "lastState" from the stored state, so the two can
    // differ; a reader showing the present should take the first.
    object["state"] = state(machine.currentState());
    object["lastState"] = state(machine.state);
    object["lastSeen"] = TimeValue(machine.lastSeenMs);
    object["lastReply"] = TimeValue(machine.lastReplyMs);
    object["lastReplyDamaged"] = machine.lastReplyDamaged;
    object["silent"] = machine.silent;
    object["silentSince"] = TimeValue(machine.silentSinceMs);
    object["damaged"] = machine.damaged;
    object["unreachable"] = machine.unreachable;
    return object;
}

QJsonObject LineLiveToJson(const LineLive& line) {
    QJsonObject object;
    object["name"] = line.name;
    object["port"] = line.port;
    object["open"] = line.open;
    object["message"] = line.portMessage;
    object["goneSince"] = TimeValue(line.goneSinceMs);
    // As a double, a whole count is exact up to 2^53.
    object["rounds"] = static_cast<double>(line.rounds);
    // Microseconds to milliseconds. The conversion to double comes before the division, so the
    // fraction is kept: 1500 gives 1.5.
    object["lastRoundMs"] = static_cast<double>(line.lastRoundUs) / 1000.0;
    return object;
}

// One watched line: its link, its machines in turn, the actions waiting for their turn.

}  // namespace cmdlookup
