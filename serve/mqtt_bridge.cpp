/*
 * Turns the monitor's state and events into MQTT messages and delivered MQTT messages into
 * commands, without any network work: callers get lists to publish and commands to carry out.
 * connected() empties the table of what has been sent and builds everything again; later, event()
 * passes machine topics through that table, so only changed payloads come out. Deliveries enter at
 * message(), which sorts them by topic shape and leaves commands to readCommand(), whose failed
 * checks become a refusal. Topics, discovery and parsing share one id scheme, the line's place in
 * the site plus the machine's address.
 */
#include "serve/mqtt_bridge.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "serve/mqtt_texts.h"
#include "settings/text_helpers.h"

namespace cmdlookup {

using namespace mqtt_texts;

namespace {

constexpr char kOnline[] = "online";
constexpr char kOffline[] = "offline";
// One spelling serves the state topics, discovery's payload_on and payload_off, and the command
// check, which is an exact comparison: "on" is refused.
constexpr char kOn[] = "ON";
constexpr char kOff[] = "OFF";
constexpr char kProgram[] = "cmdlookup";
// The machine's actions that are Home Assistant buttons (its lock is a lock).
constexpr MonitorAction kButtons[] = {MonitorAction::AllOn, MonitorAction::AllOff,
                                      MonitorAction::SequenceOn, MonitorAction::SequenceOff};

// Compact form also makes equal objects equal bytes, which keepNew relies on when it compares
// payloads.
QByteArray Json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Asks IsSiteId about a one-character id, so the set of allowed characters is kept in one place.
bool IdCharacter(QChar c) {
    return IsSiteId(QString(c));
}

// A payload as a result shows it: UTF-8 text (bytes that are not, replaced), cut short.
QString Shown(const QByteArray& payload) {
    return QString::fromUtf8(payload.left(kMaxMqttCommandBytes));
}

// All three must hold: the machine has answered at least once, has not gone silent, and can be
// reached. A machine known only from the site file is therefore offline.
bool Available(const MachineLive& machine) {
    return machine.state && !machine.silent && !machine.unreachable;
}

}  // namespace

QString MqttSiteIdError(const QString& id) {
    return IsSiteId(id) ? QString() : Text(kBadSiteId).arg(id);
}

// Each segment between slashes must itself pass as a site id. An empty prefix splits into one
// empty segment, and "a//b" has one in the middle, so both are turned down.
QString MqttPrefixError(const QString& prefix) {
    const QStringList parts = prefix.split(u'/');
    const bool good =
        prefix.size() <= kMaxMqttPrefixLength && std::all_of(parts.begin(), parts.end(), IsSiteId);
    return good ? QString() : Text(kBadPrefix).arg(prefix);
}

// "Plant 3 (east)" becomes "Plant-3--east-", length permitting: each unfit character gives its own
// dash and runs are not merged. A name with a character outside space to ~ gives nothing, since
// replacing it would leave mostly dashes of, say, a Chinese name.
std::optional<QString> MqttSiteIdFromName(const QString& name) {
    if (name.isEmpty() ||
        !std::all_of(name.begin(), name.end(), [](QChar c) { return c >= u' ' && c <= u'~'; })) {
        return std::nullopt;
    }
    // Trimmed before the cut, so outer spaces neither use up length nor turn into dashes.
    QString id = name.trimmed().left(kMaxSiteIdLength);
    for (QChar& c : id) {
        if (!IdCharacter(c)) {
            c = u'-';
        }
    }
    // A name of spaces alone passes the ASCII check and is empty only after trimming.
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

// The monitor is held by reference and read on each call, so it must outlive the bridge.
MqttBridge::MqttBridge(const SiteMonitor& monitor, MqttBridgeOptions options)
    : monitor_(monitor), options_(std::move(options)) {}

QByteArray MqttBridge::topic(const QString& rest) const {
    return (options_.prefix + u'/' + options_.siteId + u'/' + rest).toUtf8();
}

QByteArray MqttBridge::statusTopic() const {
    return topic("status");
}
QByteArray MqttBridge::resultTopic() const {
    return topic("result");
}
QByteArray MqttBridge::eventsTopic() const {
    return topic("events");
}

// A broker closes the older connection when a second one arrives with the same client id, so a
// non-default prefix becomes part of it: site "plant" under "a/b" gives cmdlookup-plant-a-b.
QString MqttBridge::clientId() const {
    QString id = QStringLiteral("cmdlookup-") + options_.siteId;
    if (options_.prefix != u"cmdlookup") {
        id += u'-' + QString(options_.prefix).replace(u'/', u'-');
    }
    return id;
}

// Each + stands for exactly one topic level, hence a separate filter for each command depth. The
// availability filter also brings back the bridge's own publications; message() uses it to find
// machines that the site has dropped.
std::vector<QByteArray> MqttBridge::subscriptions() const {
    std::vector<QByteArray> topics{topic("+/+/+/set"), topic("+/+/action"), topic("+/action"),
                                   topic("+/+/availability")};
    if (!options_.haPrefix.isEmpty()) {
        topics.push_back((options_.haPrefix + "/status").toUtf8());
    }
    return topics;
}

// Counts from 1 through the whole site's lines, not just the watched ones, so an id does not
// depend on which lines this monitor watches. Moving a line in the site file changes its id and
// with it all topics of its machines.
QString MqttBridge::lineId(const QString& line) const {
    const auto& lines = monitor_.site().lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].name == line) {
            return QStringLiteral("L%1").arg(i + 1);
        }
    }
    return {};
}

QString MqttBridge::machineId(const QString& line, std::uint8_t address) const {
    const QString id = lineId(line);
    return id.isEmpty() ? id : id + QStringLiteral("/M") + Hex(address);
}

// Builds the full retained set each time and leaves it to keepNew to drop what is unchanged.
// Before the first answer only availability is given, so no output is reported OFF on a guess.
std::vector<MqttMessage> MqttBridge::machineTopics(const MachineLive& machine) const {
    const QString id = machineId(machine.line, machine.address);
    std::vector<MqttMessage> out;
    if (machine.state) {
        QJsonObject state = StateToJson(*machine.state);
        state["line"] = machine.line;
        state["address"] = Hex(machine.address);
        state["name"] = machine.name;
        QJsonArray names;
        for (const QString& name : machine.outputNames) {
            names.append(name);
        }
        state["outputNames"] = names;
        state["silent"] = machine.silent;
        // Null when there is no such time; otherwise ISO text in UTC with milliseconds.
        state["since"] =
            machine.silentSinceMs
                ? QJsonValue(QDateTime::fromMSecsSinceEpoch(*machine.silentSinceMs, Qt::UTC)
                                 .toString(Qt::ISODateWithMs))
                : QJsonValue(QJsonValue::Null);
        state["lastSeen"] =
            machine.lastSeenMs
                ? QJsonValue(QDateTime::fromMSecsSinceEpoch(*machine.lastSeenMs, Qt::UTC)
                                 .toString(Qt::ISODateWithMs))
                : QJsonValue(QJsonValue::Null);
        state["unreachable"] = machine.unreachable;
        out.push_back({topic(id + "/state"), Json(state), true});
        for (int channel = 1; channel <= kOutputCount; ++channel) {
            // Bit 0 is CH1: outputs of 0x05 gives ON for CH1 and CH3 and OFF for the others.
            const bool on = (machine.state->outputs >> (channel - 1)) & 1;
            out.push_back(
                {topic(id + QStringLiteral("/CH%1").arg(channel)), on ? kOn : kOff, true});
        }
    }
    out.push_back({topic(id + "/availability"), Available(machine) ? kOnline : kOffline, true});
    return out;
}

// Home Assistant builds the device from these retained configs, which point at the topics that
// machineTopics() fills and readCommand() reads. Topics and object ids made here have to stay in
// step with cleared(), or entities of a removed machine would remain.
std::vector<MqttMessage> MqttBridge::discovery(const MachineLive& machine) const {
    if (options_.haPrefix.isEmpty()) {
        return {};
    }
    const QString id = machineId(machine.line, machine.address);
    const QString flat = QString(id).replace(u'/', u'_');  // L1_M03
    const QString node = QStringLiteral("cmdlookup_") + options_.siteId;
    // Home Assistant recognises a device and its entities by this value, e.g.
    // cmdlookup_plant_L1_M03, so changing its form would make new ones beside the old.
    const QString unique = node + u'_' + flat;
    const QString site =
        monitor_.site().texts.name.isEmpty() ? options_.siteId : monitor_.site().texts.name;
    // 3楼配电间（2号楼 1号线 地址 03）, or 地址 05（2号楼 1号线）
    const QString place = site + u' ' + machine.line;
    const QString unnamed = Text(kUnnamedMachine).arg(Hex(machine.address));
    const QJsonObject device{
        {"identifiers", QJsonArray{unique}},
        {"name", machine.name.isEmpty()
                     ? Text(kDeviceName).arg(unnamed, place)
                     : Text(kDeviceName).arg(machine.name, place + u' ' + unnamed)},
        {"model", Text(kModel)},
        {"suggested_area", site},
    };
    const QJsonObject origin{{"name", kProgram}, {"sw_version", options_.version}};
    const QJsonArray availability{
        QJsonObject{{"topic", QString::fromUtf8(statusTopic())}},
        QJsonObject{{"topic", QString::fromUtf8(topic(id + "/availability"))}},
    };
    // The fields common to switches, buttons and the lock. With availability_mode "all" an entity
    // is usable only while both the bridge's status and the machine's availability are online.
    const auto entity = [&](const QString& name, const QString& object) {
        return QJsonObject{
            {"name", name},     {"unique_id", unique + u'_' + object}, {"device", device},
            {"origin", origin}, {"availability", availability},        {"availability_mode", "all"},
            {"qos", 1}};
    };
    // Gives for example homeassistant/switch/cmdlookup_plant/L1_M03_CH1/config. The machine id is
    // flattened because the object id must be a single topic level.
    const auto config = [&](const char* component, const QString& object) {
        return (options_.haPrefix + u'/' + component + u'/' + node + u'/' + flat + u'_' + object +
                "/config")
            .toUtf8();
    };
    std::vector<MqttMessage> out;
    for (int channel = 1; channel <= kOutputCount; ++channel) {
        const QString ch = QStringLiteral("CH%1").arg(channel);
        const QString name = machine.outputNames[static_cast<std::size_t>(channel - 1)];
        QJsonObject object = entity(name.isEmpty() ? ch : name, ch);
        object["command_topic"] = QString::fromUtf8(topic(id + u'/' + ch + "/set"));
        object["state_topic"] = QString::fromUtf8(topic(id + u'/' + ch));
        object["payload_on"] = kOn;
        object["payload_off"] = kOff;
        // Home Assistant shows the new position only when the state topic reports it, not when the
        // command is sent.
        object["optimistic"] = false;
        out.push_back({config("switch", ch), Json(object), true});
    }
    for (MonitorAction action : kButtons) {
        const QString name = MonitorActionName(action);
        QJsonObject object = entity(MonitorActionItem(action), name);
        object["command_topic"] = QString::fromUtf8(topic(id + "/action"));
        // The press payload is the action's own name, the exact text that readCommand() compares
        // with.
        object["payload_press"] = name;
        out.push_back({config("button", name), Json(object), true});
    }
    QJsonObject lock = entity(Text(kPanelLock), "lock");
    lock["command_topic"] = QString::fromUtf8(topic(id + "/action"));
    lock["payload_lock"] = MonitorActionName(MonitorAction::Lock);
    lock["payload_unlock"] = MonitorActionName(MonitorAction::Unlock);
    lock["state_topic"] = QString::fromUtf8(topic(id + "/state"));
    // The lock has no topic of its own; its position is read out of the machine's state JSON.
    lock["value_template"] = "{{ 'LOCKED' if value_json.locked else 'UNLOCKED' }}";
    lock["state_locked"] = "LOCKED";
    lock["state_unlocked"] = "UNLOCKED";
    lock["optimistic"] = false;
    out.push_back({config("lock", "lock"), Json(lock), true});
    return out;
}

// An empty retained payload makes the broker drop what it holds. The list must cover each topic
// that machineTopics() and discovery() can publish. It takes the line's id rather than its name,
// because the line may be gone from the site and lineId() would then find nothing.
std::vector<MqttMessage> MqttBridge::cleared(const QString& lineId, std::uint8_t address) const {
    const QString id = lineId + QStringLiteral("/M") + Hex(address);
    std::vector<MqttMessage> out{{topic(id + "/state"), {}, true},
                                 {topic(id + "/availability"), {}, true}};
    for (int channel = 1; channel <= kOutputCount; ++channel) {
        out.push_back({topic(id + QStringLiteral("/CH%1").arg(channel)), {}, true});
    }
    if (!options_.haPrefix.isEmpty()) {
        const QString base = options_.haPrefix + u'/';
        const QString node = QStringLiteral("/cmdlookup_") + options_.siteId + u'/' +
                             QString(id).replace(u'/', u'_') + u'_';
        for (int channel = 1; channel <= kOutputCount; ++channel) {
            out.push_back(
                {(base + "switch" + node + QStringLiteral("CH%1/config").arg(channel)).toUtf8(),
                 {},
                 true});
        }
        for (MonitorAction action : kButtons) {
            out.push_back(
                {(base + "button" + node + MonitorActionName(action) + "/config").toUtf8(),
                 {},
                 true});
        }
        out.push_back({(base + "lock" + node + "lock/config").toUtf8(), {}, true});
    }
    return out;
}

// Lets a message through only if its payload differs from the last one recorded for its topic, and
// records it. Meant for retained messages: an event sent this way would vanish whenever it
// equalled the one before.
void MqttBridge::keepNew(std::vector<MqttMessage>& out, std::vector<MqttMessage> messages) {
    for (MqttMessage& message : messages) {
        const auto it = retained_.constFind(message.topic);
        if (it != retained_.constEnd() && *it == message.payload) {
            continue;
        }
        // Recorded before the move below empties the message.
        retained_.insert(message.topic, message.payload);
        out.push_back(std::move(message));
    }
}

std::vector<MqttMessage> MqttBridge::connected() {
    // Without this keepNew would hold back whatever was recorded earlier, including messages built
    // while there was no connection and so not sent.
    retained_.clear();
    std::vector<MqttMessage> out{{statusTopic(), kOnline, true}};
    // Discovery for all the machines goes out ahead of the first state.
    for (const MachineLive& machine : monitor_.machines()) {
        keepNew(out, discovery(machine));
    }
    for (const MachineLive& machine : monitor_.machines()) {
        keepNew(out, machineTopics(machine));
    }
    return out;
}

// The event itself goes out first, at QoS 0 and not retained, followed by those machine topics
// that it changed.
std::vector<MqttMessage> MqttBridge::event(const MonitorEvent& event) {
    std::vector<MqttMessage> out{{eventsTopic(), Json(MonitorEventToJson(event)), false, 0}};
    if (event.kind == MonitorEvent::Damaged || event.kind == MonitorEvent::Action) {
        return out;  // the state follows from the queries, as its own events
    }
    // A port that goes or comes back affects each machine on the line, so the event's address is
    // ignored for these two kinds.
    const bool lineEvent =
        event.kind == MonitorEvent::PortGone || event.kind == MonitorEvent::PortBack;
    for (const MachineLive& machine : monitor_.machines()) {
        if (machine.line == event.line && (lineEvent || machine.address == event.address)) {
            keepNew(out, machineTopics(machine));
        }
    }
    return out;
}

// Carries the same "command" object as result(), so a listener can match either kind of answer to
// what it sent. confirmed and sent are false because the monitor was not asked.
MqttMessage MqttBridge::refusal(const QByteArray& topic, const QByteArray& payload,
                                const QString& why) const {
    return {resultTopic(),
            Json({{"result", why},
                  {"confirmed", false},
                  {"sent", false},
                  {"refused", true},
                  {"command",
                   QJsonObject{{"topic", QString::fromUtf8(topic)}, {"payload", Shown(payload)}}}}),
            false};
}

// Expects parts already sorted by message(): two for a line's action, three for a machine's, four
// for an output. The checks run from line to machine to output, and the first that fails sets *why
// and returns nothing. On success *why is left alone.
std::optional<MqttCommand> MqttBridge::readCommand(const QStringList& parts,
                                                   const QByteArray& topic,
                                                   const QByteArray& payload, QString* why) const {
    const QString text = Shown(payload);
    // The line, by its place.
    static const QRegularExpression linePattern(QStringLiteral("^L([1-9][0-9]{0,2})$"));
    const QRegularExpressionMatch lineMatch = linePattern.match(parts[0]);
    const auto& lines = monitor_.site().lines;
    // "L2" gives place 2, the site's second line at index 1. "L0", "L01" and "l1" do not match and
    // give 0, which the range check below turns down.
    const qsizetype place = lineMatch.hasMatch() ? lineMatch.captured(1).toLongLong() : 0;
    // The range test has to come first, since the search after it uses the place as an index. A
    // line in the site that this monitor does not watch is refused as well.
    if (place < 1 || place > static_cast<qsizetype>(lines.size()) ||
        std::none_of(monitor_.lines().begin(), monitor_.lines().end(), [&](const LineLive& l) {
            return l.name == lines[std::size_t(place - 1)].name;
        })) {
        *why = Text(kNoSuchLine).arg(parts[0]);
        return std::nullopt;
    }
    MqttCommand command;
    command.line = lines[static_cast<std::size_t>(place - 1)].name;
    command.topic = topic;
    command.payload = payload;
    if (parts.size() == 2) {  // L1/action
        if (payload == "all-on") {
            command.action = MonitorAction::LineOn;
        } else if (payload == "all-off") {
            command.action = MonitorAction::LineOff;
        } else {
            *why = Text(kUnknownLineAction).arg(text);
            return std::nullopt;
        }
        return command;
    }
    static const QRegularExpression machinePattern(QStringLiteral("^M([0-9A-F]{2})$"));
    const QRegularExpressionMatch machineMatch = machinePattern.match(parts[1]);
    const int address = machineMatch.hasMatch() ? machineMatch.captured(1).toInt(nullptr, 16) : 0;
    // Both a failed match and M00 end up as 0. Address 0 marks a line's action in MqttCommand, so
    // it must not pass as a machine.
    if (address == 0) {
        *why = Text(kBadMachine).arg(parts[1]);
        return std::nullopt;
    }
    command.address = static_cast<std::uint8_t>(address);
    // A well-formed address is not enough: the monitor must know that machine on that line.
    if (!monitor_.machine(command.line, command.address)) {
        *why = Text(kNoSuchMachine).arg(parts[0], Hex(command.address));
        return std::nullopt;
    }
    if (parts.size() == 3) {  // L1/M03/action
        const std::optional<MonitorAction> action =
            payload.contains(' ') ? std::nullopt : MonitorActionFromName(text);
        // Line actions belong on L1/action, and switching an output needs a channel that this
        // topic does not carry. The last comparison demands the action's exact name, so other
        // spellings that the lookup may accept are refused.
        if (!action || IsLineAction(*action) || *action == MonitorAction::OutputOn ||
            *action == MonitorAction::OutputOff || text != MonitorActionName(*action)) {
            *why = Text(kUnknownMachineAction).arg(text);
            return std::nullopt;
        }
        command.action = *action;
        return command;
    }
    // The range 1 to 8 is written into the pattern and does not follow kOutputCount.
    static const QRegularExpression outputPattern(QStringLiteral("^CH([1-8])$"));
    const QRegularExpressionMatch outputMatch = outputPattern.match(parts[2]);
    if (!outputMatch.hasMatch()) {
        *why = Text(kBadOutput).arg(parts[2]);
        return std::nullopt;
    }
    command.channel = outputMatch.captured(1).toInt();
    if (payload == kOn) {
        command.action = MonitorAction::OutputOn;
    } else if (payload == kOff) {
        command.action = MonitorAction::OutputOff;
    } else {
        *why = Text(kBadOnOff).arg(text);
        return std::nullopt;
    }
    return command;
}

// Sorts in a fixed order: Home Assistant's status, topics outside this site, availability of
// removed machines, then commands. What fits none of these returns empty and is ignored without a
// refusal.
MqttIncoming MqttBridge::message(const QByteArray& topic, const QByteArray& payload,
                                 bool retained) {
    MqttIncoming in;
    if (!options_.haPrefix.isEmpty() && topic == (options_.haPrefix + "/status").toUtf8()) {
        if (payload == kOnline) {
            in.publish = connected();  // Home Assistant has started again: all of it anew
        }
        return in;
    }
    // The closing slash matters: without it site "plant1" would also accept topics of "plant10".
    const QByteArray own = (options_.prefix + u'/' + options_.siteId + u'/').toUtf8();
    if (!topic.startsWith(own)) {
        return in;
    }
    const QStringList parts = QString::fromUtf8(topic.mid(own.size())).split(u'/');
    if (parts.size() == 3 && parts[2] == u"availability") {
        // What the broker holds of a machine the site no longer has: cleared, once.
        static const QRegularExpression pattern(
            QStringLiteral("^(L[1-9][0-9]{0,2})/M([0-9A-F]{2})$"));
        const QRegularExpressionMatch match = pattern.match(parts[0] + u'/' + parts[1]);
        // Only a retained copy from the broker's store can be a leftover. An empty payload is a
        // clearing, perhaps our own, and must not set off another.
        if (!retained || payload.isEmpty() || !match.hasMatch()) {
            return in;
        }
        const auto address = static_cast<std::uint8_t>(match.captured(2).toInt(nullptr, 16));
        // A machine that the monitor still has keeps its topics.
        for (const MachineLive& machine : monitor_.machines()) {
            if (machineId(machine.line, machine.address) == parts[0] + u'/' + parts[1]) {
                return in;
            }
        }
        // A line the site has but the monitor does not watch is another serve's to clear.
        const qsizetype place = parts[0].mid(1).toLongLong();
        const auto& lines = monitor_.site().lines;
        // With two lines in the site, a leftover under L5 passes straight on to clearing. One
        // under L2 does so only if this monitor watches L2.
        if (place <= static_cast<qsizetype>(lines.size()) &&
            std::none_of(monitor_.lines().begin(), monitor_.lines().end(), [&](const LineLive& l) {
                return l.name == lines[std::size_t(place - 1)].name;
            })) {
            return in;
        }
        in.publish = cleared(match.captured(1), address);
        // Forgotten here too, so that if the topic is published again later keepNew does not take
        // it for unchanged.
        for (const MqttMessage& m : in.publish) {
            retained_.remove(m.topic);
        }
        return in;
    }
    const bool command = (parts.size() == 4 && parts[3] == u"set") ||
                         (parts.size() == 3 && parts[2] == u"action") ||
                         (parts.size() == 2 && parts[1] == u"action");
    if (!command) {
        return in;
    }
    // Refused before the payload is looked at: a stored command would otherwise run again on each
    // reconnect.
    if (retained) {
        in.publish.push_back(
            refusal(topic, payload, Text(kRetainedCommand).arg(QString::fromUtf8(topic))));
        return in;
    }
    // Counted in bytes; exactly 64 still passes. The refusal shows only the first 64.
    if (payload.size() > kMaxMqttCommandBytes) {
        in.publish.push_back(
            refusal(topic, payload, Text(kPayloadTooLong).arg(kMaxMqttCommandBytes)));
        return in;
    }
    QString why;
    in.command = readCommand(parts, topic, payload, &why);
    if (!in.command) {
        in.publish.push_back(refusal(topic, payload, why));
    }
    return in;
}

// Adds the command's topic and payload to the monitor's own result, so that answers on the one
// shared topic can be told apart.
MqttMessage MqttBridge::result(const MqttCommand& command, const ActionResult& result) const {
    QJsonObject object = ActionResultToJson(result);
    object["command"] = QJsonObject{{"topic", QString::fromUtf8(command.topic)},
                                    {"payload", Shown(command.payload)}};
    return {resultTopic(), Json(object), false};
}

// Same topic and retain flag as the last will, so either one replaces the stored "online".
MqttMessage MqttBridge::stopping() const {
    return {statusTopic(), kOffline, true};
}

}  // namespace cmdlookup
