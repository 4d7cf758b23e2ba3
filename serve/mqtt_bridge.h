// The site on an MQTT broker, as a plain object from the monitor's events and the broker's
// messages to what is published: no socket, no library of the broker's. The client
// (serve/mqtt_client.h) connects, hands over every event and every message and publishes what it
// gets back; the tests and the fuzzer call it directly, on a monitor that need not run.
//
// Topics, under PREFIX/SITE/ (PREFIX cmdlookup unless told, SITE the site's id), a line and a
// machine named as the command sheet names them (L1: the line's place in the site file; M03: the
// address):
//   status                 online (retained); offline on a clean stop and as the last will
//   L1/M03/state           the machine as JSON (retained), once it has answered
//   L1/M03/CH1 … CH8       ON or OFF (retained)
//   L1/M03/availability    online while it answers on a line that is there, else offline
//                          (retained)
//   L1/M03/CH1/set         ON, OFF                        commands: each goes through the
//   L1/M03/action          all-on, all-off, sequence-on,  monitor as the API's do, and its
//                          sequence-off, lock, unlock     result is published on `result`
//   L1/action              all-on, all-off (the line's broadcast)
//   result                 each command's result, or why it was refused (not retained)
//   events                 every monitor event as site watch --json writes it (not retained)
// A command delivered with the retain flag (left on the broker, delivered again on each
// connection) is never carried out. With Home Assistant's discovery on (HA_PREFIX, default
// homeassistant), every machine is a device with a switch per output, a button per action and a
// lock for its panel, published again when Home Assistant announces itself on HA_PREFIX/status.
// A machine the broker still holds (its retained availability) that the site no longer has gets
// every retained topic of its own cleared.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

#include "site/live/site_monitor.h"

namespace cmdlookup {

struct MqttMessage {
    QByteArray topic;
    QByteArray payload;  // empty and retained: clears what the broker holds
    bool retain = false;
    int qos = 1;
    bool operator==(const MqttMessage&) const = default;
};

struct MqttBridgeOptions {
    QString siteId;                      // ASCII letters, digits, - and _ (MqttSiteIdError)
    QString prefix = "cmdlookup";        // the topics' first part
    QString haPrefix = "homeassistant";  // Home Assistant's discovery prefix; empty: none
    QString version;                     // the program's, for discovery's origin
    QString broker;                      // the broker as given (mqtt://host:port), for a source
};

// Where an action came from, for whoever records actions: the broker and the topic.
struct MqttActionSource {
    QString broker;
    QString topic;
};

// A command read off the broker and allowed: what the monitor is to do.
struct MqttCommand {
    QString line;
    std::uint8_t address = 0;  // 0 for a line's action
    MonitorAction action = MonitorAction::OutputOn;
    int channel = 0;
    QByteArray topic;  // as it came
    QByteArray payload;
};

// What a message from the broker comes to: a command to carry out, or messages to publish at
// once (a refusal on `result`, discovery again, a removed machine's topics cleared), or nothing.
struct MqttIncoming {
    std::optional<MqttCommand> command;
    std::vector<MqttMessage> publish;
};

// The longest command payload read; a longer one is refused unread.
inline constexpr int kMaxMqttCommandBytes = 64;
inline constexpr int kMaxMqttPrefixLength = 64;

// Why `id` cannot be a site's id (empty, too long, other than ASCII letters, digits, - and _);
// empty when it can.
QString MqttSiteIdError(const QString& id);
// Why `prefix` cannot be a topic prefix (segments as a site id, joined by /); empty when it can.
QString MqttPrefixError(const QString& prefix);
// The site's id from its name when the site file gives none: the name when it is plain ASCII
// (other characters than the id's made -), cut to the id's length; nothing when the name is
// empty or not plain ASCII.
std::optional<QString> MqttSiteIdFromName(const QString& name);

class MqttBridge {
public:
    MqttBridge(const SiteMonitor& monitor, MqttBridgeOptions options);

    const MqttBridgeOptions& options() const { return options_; }
    QByteArray statusTopic() const;
    QByteArray resultTopic() const;
    QByteArray eventsTopic() const;
    // The client id: cmdlookup-SITE (the prefix too when it is not the default one).
    QString clientId() const;
    // What to subscribe to once connected.
    std::vector<QByteArray> subscriptions() const;

    // Connected (the first time or again): status online and every retained topic, discovery
    // included (a broker without persistence has lost them).
    std::vector<MqttMessage> connected();
    // What a monitor event changes; nothing retained that the broker already has from us.
    std::vector<MqttMessage> event(const MonitorEvent& event);
    // A message the broker delivered; `retained` is its retain flag as delivered.
    MqttIncoming message(const QByteArray& topic, const QByteArray& payload, bool retained);
    // A command's result, for `result`.
    MqttMessage result(const MqttCommand& command, const ActionResult& result) const;
    // What a clean stop publishes: status offline (retained).
    MqttMessage stopping() const;

    // The topic ids of a line (L1) and a machine (L1/M03); empty when the site has no such line.
    QString lineId(const QString& line) const;
    QString machineId(const QString& line, std::uint8_t address) const;

private:
    QByteArray topic(const QString& rest) const;
    std::vector<MqttMessage> machineTopics(const MachineLive& machine) const;
    std::vector<MqttMessage> discovery(const MachineLive& machine) const;
    std::vector<MqttMessage> cleared(const QString& lineId, std::uint8_t address) const;
    void keepNew(std::vector<MqttMessage>& out, std::vector<MqttMessage> messages);
    MqttMessage refusal(const QByteArray& topic, const QByteArray& payload,
                        const QString& why) const;
    std::optional<MqttCommand> readCommand(const QStringList& parts, const QByteArray& topic,
                                           const QByteArray& payload, QString* why) const;

    const SiteMonitor& monitor_;
    MqttBridgeOptions options_;
    QHash<QByteArray, QByteArray> retained_;  // what the broker holds from us, by topic
};

}  // namespace cmdlookup
