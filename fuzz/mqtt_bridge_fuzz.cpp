// Any bytes as a message the broker delivers: the first byte's low bit its retain flag, its
// next bit whether the site's own topic prefix comes first (so that the rest reaches the
// commands), then the topic up to a NUL byte and the payload after it. Nothing crashes; a
// command comes only from a message that was not retained, names a line and a machine of the
// site and a channel 1..8 only for an output; whatever is published goes under the site's own
// topics or Home Assistant's, and a refusal is a result, not retained.
#include "fuzz/fuzz_target.h"
#include "serve/mqtt_bridge.h"

using namespace cmdlookup;
using fuzz::Require;

namespace {

const SiteMonitor& Monitor() {
    static const SiteMonitor* monitor = [] {
        Site site;
        site.texts.name = "2号楼";
        for (const char* name : {"1号线", "a/b", "+"}) {
            SiteLine line;
            line.name = QString::fromUtf8(name);
            line.port = "/dev/null";
            site.lines.push_back(line);
        }
        site.profiles.insert("p", MachineSettings{});
        for (const auto& [line, address] :
             {std::pair{"1号线", 0x03}, {"1号线", 0xFF}, {"a/b", 0x01}, {"+", 0x10}}) {
            SiteMachine machine;
            machine.line = QString::fromUtf8(line);
            machine.address = static_cast<std::uint8_t>(address);
            machine.profile = "p";
            site.machines.push_back(machine);
        }
        return new SiteMonitor(site);
    }();
    return *monitor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    static MqttBridge bridge(Monitor(), MqttBridgeOptions{"hall-2", "cmdlookup", "homeassistant",
                                                          "1.0", "mqtt://127.0.0.1:1883"});
    const bool retained = data[0] & 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1),
                           static_cast<qsizetype>(size - 1));
    const qsizetype nul = bytes.indexOf('\0');
    QByteArray topic = nul < 0 ? bytes : bytes.left(nul);
    const QByteArray payload = nul < 0 ? QByteArray() : bytes.mid(nul + 1);
    if (data[0] & 2) {
        topic.prepend("cmdlookup/hall-2/");
    }
    const MqttIncoming in = bridge.message(topic, payload, retained);
    if (in.command) {
        const MqttCommand& c = *in.command;
        Require(!retained && payload.size() <= kMaxMqttCommandBytes);
        Require(c.topic == topic && c.payload == payload);
        Require(!bridge.lineId(c.line).isEmpty());
        if (IsLineAction(c.action)) {
            Require(c.address == 0);
        } else {
            Require(Monitor().machine(c.line, c.address) != nullptr);
        }
        const bool output =
            c.action == MonitorAction::OutputOn || c.action == MonitorAction::OutputOff;
        Require(output ? c.channel >= 1 && c.channel <= 8 : c.channel == 0);
        Require(in.publish.empty());
        ActionResult result;
        result.action = c.action;
        result.line = c.line;
        result.address = c.address;
        const MqttMessage answer = bridge.result(c, result);
        Require(answer.topic == bridge.resultTopic() && !answer.retain);
    }
    for (const MqttMessage& m : in.publish) {
        Require(m.topic.startsWith("cmdlookup/hall-2/") || m.topic.startsWith("homeassistant/"));
        Require(!m.topic.contains('+') && !m.topic.contains('#'));
        if (m.topic == bridge.resultTopic()) {
            Require(!m.retain && !in.command);
        } else {
            Require(m.retain);  // discovery again, or a removed machine's topics cleared
        }
    }
    return 0;
}
