// The MQTT side without a broker: the options read strictly (broker URLs, credentials files,
// site ids), and the bridge from messages to publications on a real monitor that is not
// started: commands read or refused (a retained one above all), Home Assistant's discovery and
// its birth message, a removed machine's topics cleared.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "serve/mqtt_bridge.h"
#include "serve/mqtt_options.h"
#include "tests/support/site_fixture.h"

namespace cmdlookup {
namespace {

using site_fixture::Line;
using site_fixture::Machine;

// Topics name a line by its place in site.lines, counted from 1, and a machine by its address in
// two hex digits: L1/M03 and L2/MC8 here. The second machine has no name, and only the first
// output of the first one has, so the tests meet both the names and what stands in for them.
Site TwoLines() {
    Site site;
    site.texts.name = "2号楼";
    site.lines = {Line("1号线", "/dev/null"), Line("2号线", "/dev/null")};
    // The ports are /dev/null because the monitor built on this site is not started, so no test
    // here waits for a machine's answer.
    site.profiles.insert("走廊", MachineSettings{});
    site.machines = {Machine("1号线", 0x03, "3楼配电间"), Machine("2号线", 0xC8, "")};
    site.machines[0].outputs = OutputNames{"投影机", "", "", "", "", "", "", ""};
    return site;
}

// siteId is the second level of the site's own topics (cmdlookup/hall-2/...) and version comes
// back as sw_version in the discovery. haPrefix keeps its default, which the tests below expect to
// be "homeassistant".
MqttBridgeOptions Options() {
    MqttBridgeOptions options;
    options.siteId = "hall-2";
    options.version = "1.2.3";
    return options;
}

// A payload that is no JSON object, such as the plain "online", gives an empty object, so callers
// may pass messages of any kind and look for a key.
QJsonObject Json(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

// The pointer goes into the vector passed in, so that vector must be kept in a variable for as
// long as the result is used. nullptr when no message has the topic.
const MqttMessage* Find(const std::vector<MqttMessage>& messages, const QByteArray& topic) {
    const auto it = std::find_if(messages.begin(), messages.end(),
                                 [&](const MqttMessage& m) { return m.topic == topic; });
    return it == messages.end() ? nullptr : &*it;
}

TEST(MqttOptions, BrokerUrlsAreReadStrictly) {
    const struct {
        const char* text;
        const char* host;  // nullptr: refused
        int port;
        bool tls;
        const char* shown;
    } cases[] = {
        {"mqtt://broker", "broker", 1883, false, "mqtt://broker:1883"},
        {"mqtts://broker.example.org", "broker.example.org", 8883, true,
         "mqtts://broker.example.org:8883"},
        {"mqtt://127.0.0.1:18830", "127.0.0.1", 18830, false, "mqtt://127.0.0.1:18830"},
        {"mqtts://[::1]:8884/", "::1", 8884, true, "mqtts://[::1]:8884"},
        {"mqtt://broker:0", nullptr, 0, false, ""},
        {"mqtt://broker:65536", nullptr, 0, false, ""},
        {"http://broker", nullptr, 0, false, ""},
        {"mqtt://user:pw@broker", nullptr, 0, false, ""},
        {"mqtt://broker/topic", nullptr, 0, false, ""},
        {"mqtt://[nonsense]", nullptr, 0, false, ""},
        {"mqtt://", nullptr, 0, false, ""},
        {"broker:1883", nullptr, 0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = ReadMqttBrokerUrl(QString::fromUtf8(c.text));
        // A mismatch ends the whole test here, since the lines below read the URL; the trace above
        // names the row it stopped at.
        ASSERT_EQ(url.has_value(), c.host != nullptr);
        // A refused row leaves its port, tls and shown columns unread.
        if (url) {
            EXPECT_EQ(url->host, c.host);
            EXPECT_EQ(url->port, c.port);
            EXPECT_EQ(url->tls, c.tls);
            EXPECT_EQ(url->text, c.shown);
        }
    }
    EXPECT_TRUE(IsThisMachine("localhost"));
    EXPECT_TRUE(IsThisMachine("127.0.0.2"));
    EXPECT_TRUE(IsThisMachine("::1"));
    EXPECT_FALSE(IsThisMachine("broker.example"));
    EXPECT_FALSE(IsThisMachine("192.0.2.1"));
}

TEST(MqttOptions, CredentialsFileIsTwoLinesOnlyItsOwnerReads) {
    QTemporaryDir dir;
    // Each call replaces the same file, so a returned path stands for the latest text only. EXPECT
    // and not ASSERT inside: a failed ASSERT returns without a value, which a lambda that returns
    // the path cannot do.
    const auto write = [&](const QByteArray& text, QFileDevice::Permissions permissions) {
        const QString path = dir.filePath("credentials");
        QFile::remove(path);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        file.setPermissions(permissions);
        return path;
    };
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    MqttCredentialsRead read = ReadMqttCredentials(write("site\npass word\n", owner));
    ASSERT_TRUE(read.credentials) << read.error.toStdString();
    EXPECT_EQ(read.credentials->user, "site");
    EXPECT_EQ(read.credentials->password, "pass word");
    // Windows line ends and a missing last newline are both accepted, while the space inside "pass
    // word" above is part of the password.
    read = ReadMqttCredentials(write("site\r\npw", owner));
    ASSERT_TRUE(read.credentials);
    EXPECT_EQ(read.credentials->password, "pw");

    // In turn: no password, an empty user, a third line with text, and a control character (a tab)
    // in the user. All four get the same message about two lines.
    for (const QByteArray& bad : {QByteArray("site\n"), QByteArray("\npw\n"),
                                  QByteArray("site\npw\nmore\n"), QByteArray("si\tte\npw")}) {
        read = ReadMqttCredentials(write(bad, owner));
        EXPECT_FALSE(read.credentials) << bad.toStdString();
        EXPECT_TRUE(read.error.contains(u"应为两行"));
    }
#ifndef Q_OS_WIN  // NTFS rights are no Unix modes: Windows has its own way of keeping it private
    // Readable by its group or by anyone: refused, and the password is nowhere in the message.
    for (const auto others : {QFileDevice::ReadGroup, QFileDevice::ReadOther}) {
        // The text itself is well formed, so the one added read right is the only ground for
        // refusing it.
        read = ReadMqttCredentials(write("site\nsecret-pw\n", owner | others));
        EXPECT_FALSE(read.credentials);
        EXPECT_TRUE(read.error.contains(u"chmod 600")) << read.error.toStdString();
        EXPECT_FALSE(read.error.contains(u"secret-pw"));
    }
#endif
    read = ReadMqttCredentials(dir.filePath("none"));
    EXPECT_FALSE(read.credentials);
    EXPECT_TRUE(read.error.contains(dir.filePath("none")));
}

TEST(MqttOptions, SiteIdsAndPrefixes) {
    EXPECT_TRUE(MqttSiteIdError("hall-2_B").isEmpty());
    // 32 characters is the longest id accepted; 33, below, is refused.
    EXPECT_TRUE(MqttSiteIdError(QString(32, u'a')).isEmpty());
    // An id has to stay one level of a topic, so the separator "/" and the wildcards "+" and "#"
    // are refused, and so are a space, Chinese characters and an empty id.
    for (const char* bad : {"", "hall 2", "hall/2", "hall+", "#", "二号楼"}) {
        EXPECT_FALSE(MqttSiteIdError(QString::fromUtf8(bad)).isEmpty()) << bad;
    }
    EXPECT_FALSE(MqttSiteIdError(QString(33, u'a')).isEmpty());
    // A prefix, unlike a site id, may have several levels, but none of them empty: "/a", "a/" and
    // "a//b" each contain an empty one.
    EXPECT_TRUE(MqttPrefixError("campus/north").isEmpty());
    for (const char* bad : {"", "/a", "a/", "a//b", "a/+", "a/#", "a b"}) {
        EXPECT_FALSE(MqttPrefixError(QString::fromUtf8(bad)).isEmpty()) << bad;
    }
    // Each character an id cannot have becomes one "-", and neighbours are not merged: the space
    // and "(" before "north" give two, the ")" one at the end.
    EXPECT_EQ(MqttSiteIdFromName("Hall 2 (north)"), "Hall-2--north-");
    // Cut to the longest id that MqttSiteIdError accepts.
    EXPECT_EQ(MqttSiteIdFromName(QString(40, u'x'))->size(), 32);
    // No id at all, although the "2" alone would be allowed: a caller must be ready for a name
    // that yields nothing.
    EXPECT_FALSE(MqttSiteIdFromName("2号楼"));
    EXPECT_FALSE(MqttSiteIdFromName(""));
}

// GoogleTest builds a new fixture for each test, so what a bridge has already published never
// carries over from one test to the next.
class MqttBridgeTest : public ::testing::Test {
protected:
    // Declared before the bridge, which is built from it: members are constructed in this order
    // and destroyed in reverse, so the monitor outlives the bridge.
    SiteMonitor monitor{TwoLines()};
    MqttBridge bridge{monitor, Options()};

    // The result a message comes to, which must be a refusal: its text.
    QString Refusal(const QByteArray& topic, const QByteArray& payload, bool retained = false) {
        const MqttIncoming in = bridge.message(topic, payload, retained);
        EXPECT_FALSE(in.command) << topic.toStdString();
        // Checked before publish[0] is read. ADD_FAILURE and a plain return stand in for ASSERT,
        // which cannot be used in a function that returns a value.
        if (in.publish.size() != 1 || in.publish[0].topic != "cmdlookup/hall-2/result") {
            ADD_FAILURE() << "no refusal on result for " << topic.toStdString();
            return {};
        }
        // A retained refusal would be handed to every later subscriber as if it had just happened.
        EXPECT_FALSE(in.publish[0].retain);
        const QJsonObject result = Json(in.publish[0].payload);
        EXPECT_FALSE(result["sent"].toBool());
        // The refusal repeats the command's topic, so a sender can tell which of its messages is
        // meant.
        EXPECT_EQ(result["command"].toObject()["topic"].toString(), QString::fromUtf8(topic));
        return result["result"].toString();
    }
};

TEST_F(MqttBridgeTest, CommandsAreReadByTheSheetsIds) {
    const struct {
        const char* topic;
        const char* payload;
        const char* line;
        // Read as hex from the topic, so MC8 is 0xC8 (200); 0 for a command to a whole line.
        int address;
        MonitorAction action;
        // 1 to 8 for an output, 0 for a command to a whole machine or line.
        int channel;
    } cases[] = {
        {"cmdlookup/hall-2/L1/M03/CH1/set", "ON", "1号线", 3, MonitorAction::OutputOn, 1},
        {"cmdlookup/hall-2/L1/M03/CH8/set", "OFF", "1号线", 3, MonitorAction::OutputOff, 8},
        {"cmdlookup/hall-2/L2/MC8/action", "sequence-on", "2号线", 0xC8, MonitorAction::SequenceOn,
         0},
        {"cmdlookup/hall-2/L1/M03/action", "unlock", "1号线", 3, MonitorAction::Unlock, 0},
        {"cmdlookup/hall-2/L2/action", "all-off", "2号线", 0, MonitorAction::LineOff, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.topic);
        const MqttIncoming in = bridge.message(c.topic, c.payload, false);
        ASSERT_TRUE(in.command);
        // A command that can be read is only handed back to the caller; nothing is published about
        // it at this point.
        EXPECT_TRUE(in.publish.empty());
        EXPECT_EQ(in.command->line, QString::fromUtf8(c.line));
        EXPECT_EQ(in.command->address, c.address);
        EXPECT_EQ(in.command->action, c.action);
        EXPECT_EQ(in.command->channel, c.channel);
    }
}

TEST_F(MqttBridgeTest, WhatCannotBeReadIsRefusedOnResultAndNothingIsDone) {
    const struct {
        const char* topic;
        // A QByteArray, so that a row can hold raw bytes that are not UTF-8 and a payload of 65
        // bytes, one over the limit.
        QByteArray payload;
        const char* says;
    } cases[] = {
        {"cmdlookup/hall-2/L1/M03/CH1/set", "on", "ON 或 OFF"},
        {"cmdlookup/hall-2/L1/M03/CH1/set", "ON ", "ON 或 OFF"},
        {"cmdlookup/hall-2/L1/M03/CH1/set", "", "ON 或 OFF"},
        {"cmdlookup/hall-2/L1/M03/CH9/set", "ON", "CH1 到 CH8"},
        {"cmdlookup/hall-2/L1/M04/CH1/set", "ON", "没有地址为 04"},
        {"cmdlookup/hall-2/L1/M3/CH1/set", "ON", "M01 到 MFF"},
        {"cmdlookup/hall-2/L1/M00/action", "all-on", "M01 到 MFF"},
        {"cmdlookup/hall-2/L3/M03/CH1/set", "ON", "没有线路 L3"},
        {"cmdlookup/hall-2/L01/action", "all-on", "没有线路 L01"},
        {"cmdlookup/hall-2/L1/M03/action", "on", "未知的操作"},
        {"cmdlookup/hall-2/L1/M03/action", "line-on", "未知的操作"},
        {"cmdlookup/hall-2/L1/M03/action", "打开8路", "未知的操作"},
        {"cmdlookup/hall-2/L1/action", "sequence-on", "未知的线路操作"},
        {"cmdlookup/hall-2/L1/action", QByteArray(65, 'x'), "超过 64 字节"},
        {"cmdlookup/hall-2/L1/M03/CH1/set", QByteArray("\xff\xfe", 2), "ON 或 OFF"},
    };
    // Nothing is read generously: "on" and "ON " are not ON, L01 is not L1, M3 is not M03, and an
    // action valid for a machine (sequence-on) is refused for a line.
    for (const auto& c : cases) {
        SCOPED_TRACE(
            (QString::fromUtf8(c.topic) + u' ' + QString::fromUtf8(c.payload)).toStdString());
        EXPECT_TRUE(Refusal(c.topic, c.payload).contains(QString::fromUtf8(c.says)));
    }
}

TEST_F(MqttBridgeTest, ARetainedCommandIsNeverCarriedOut) {
    for (const char* topic : {"cmdlookup/hall-2/L1/M03/CH1/set", "cmdlookup/hall-2/L1/action"}) {
        // "ON" is right for the first topic and no action at all for the second, yet both are
        // refused as retained: that is decided before the payload is judged.
        const QString why = Refusal(topic, "ON", true);
        EXPECT_TRUE(why.contains(u"保留")) << why.toStdString();
        // The refusal quotes the command that removes the message: -r -n publishes an empty
        // retained payload, at which a broker drops what it held for the topic.
        EXPECT_TRUE(why.contains(QStringLiteral("mosquitto_pub -t '%1' -r -n").arg(topic)));
    }
    // Another site's topics, and ours that are no command, come to nothing.
    for (const char* topic : {"cmdlookup/hall-3/L1/M03/CH1/set", "cmdlookup/hall-2/L1/M03/CH1",
                              "cmdlookup/hall-2/L1/M03/state", "cmdlookup/hall-2/status"}) {
        // Not even a refusal is published: an answer here would put other sites' traffic and plain
        // state topics on this site's result.
        const MqttIncoming in = bridge.message(topic, "ON", false);
        EXPECT_FALSE(in.command);
        EXPECT_TRUE(in.publish.empty()) << topic;
    }
}

TEST_F(MqttBridgeTest, ConnectedPublishesStatusAvailabilityAndDiscovery) {
    const std::vector<MqttMessage> all = bridge.connected();
    const MqttMessage* status = Find(all, "cmdlookup/hall-2/status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->payload, "online");
    EXPECT_TRUE(status->retain);
    // Retained, all of them, so that a client subscribing later still gets the current picture.
    EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](const MqttMessage& m) { return m.retain; }));
    // Not answered yet: offline, and no state nor output (nothing the machine said).
    const MqttMessage* availability = Find(all, "cmdlookup/hall-2/L1/M03/availability");
    ASSERT_TRUE(availability);
    EXPECT_EQ(availability->payload, "offline");
    EXPECT_FALSE(Find(all, "cmdlookup/hall-2/L1/M03/state"));
    EXPECT_FALSE(Find(all, "cmdlookup/hall-2/L1/M03/CH1"));

    // An output: a switch named by its output's name, or CH2 where it has none.
    const MqttMessage* ch1 = Find(all, "homeassistant/switch/cmdlookup_hall-2/L1_M03_CH1/config");
    // The machine's path and output become one level, L1_M03_CH1, because a discovery topic has a
    // single level for the object between the node and "config".
    ASSERT_TRUE(ch1);
    const QJsonObject sw = Json(ch1->payload);
    EXPECT_EQ(sw["name"].toString(), "投影机");
    EXPECT_EQ(sw["command_topic"].toString(), "cmdlookup/hall-2/L1/M03/CH1/set");
    EXPECT_EQ(sw["state_topic"].toString(), "cmdlookup/hall-2/L1/M03/CH1");
    EXPECT_EQ(sw["payload_on"].toString(), "ON");
    EXPECT_EQ(sw["payload_off"].toString(), "OFF");
    EXPECT_EQ(sw["unique_id"].toString(), "cmdlookup_hall-2_L1_M03_CH1");
    // With "all", Home Assistant shows the switch as available only while both topics below say
    // online: serve itself and this machine.
    EXPECT_EQ(sw["availability_mode"].toString(), "all");
    const QJsonArray availabilities = sw["availability"].toArray();
    ASSERT_EQ(availabilities.size(), 2);
    EXPECT_EQ(availabilities[0].toObject()["topic"].toString(), "cmdlookup/hall-2/status");
    EXPECT_EQ(availabilities[1].toObject()["topic"].toString(),
              "cmdlookup/hall-2/L1/M03/availability");
    const QJsonObject device = sw["device"].toObject();
    // The same id without the output: Home Assistant groups entities that share it into one
    // device, while unique_id above keeps them apart.
    EXPECT_EQ(device["identifiers"].toArray()[0].toString(), "cmdlookup_hall-2_L1_M03");
    EXPECT_EQ(device["name"].toString(), "3楼配电间（2号楼 1号线 地址 03）");
    EXPECT_EQ(device["suggested_area"].toString(), "2号楼");
    EXPECT_EQ(sw["origin"].toObject()["name"].toString(), "cmdlookup");
    EXPECT_EQ(sw["origin"].toObject()["sw_version"].toString(), "1.2.3");
    const MqttMessage* ch2 = Find(all, "homeassistant/switch/cmdlookup_hall-2/L1_M03_CH2/config");
    ASSERT_TRUE(ch2);
    EXPECT_EQ(Json(ch2->payload)["name"].toString(), "CH2");
    // An unnamed machine's device.
    const MqttMessage* other = Find(all, "homeassistant/switch/cmdlookup_hall-2/L2_MC8_CH1/config");
    ASSERT_TRUE(other);
    // Without a name the address moves to the front, in place of the name, and is not repeated in
    // the brackets.
    EXPECT_EQ(Json(other->payload)["device"].toObject()["name"].toString(),
              "地址 C8（2号楼 2号线）");

    // Its actions: buttons, and its panel lock a lock read from its state.
    const MqttMessage* button =
        Find(all, "homeassistant/button/cmdlookup_hall-2/L1_M03_sequence-off/config");
    ASSERT_TRUE(button);
    EXPECT_EQ(Json(button->payload)["payload_press"].toString(), "sequence-off");
    EXPECT_EQ(Json(button->payload)["command_topic"].toString(), "cmdlookup/hall-2/L1/M03/action");
    const MqttMessage* lock = Find(all, "homeassistant/lock/cmdlookup_hall-2/L1_M03_lock/config");
    ASSERT_TRUE(lock);
    const QJsonObject l = Json(lock->payload);
    EXPECT_EQ(l["payload_lock"].toString(), "lock");
    EXPECT_EQ(l["payload_unlock"].toString(), "unlock");
    EXPECT_EQ(l["state_topic"].toString(), "cmdlookup/hall-2/L1/M03/state");
    // Every command topic the discovery names is one the bridge reads.
    for (const MqttMessage& m : all) {
        // The status and availability payloads are plain words, so they come out as empty objects
        // and are skipped below.
        const QJsonObject config = Json(m.payload);
        if (!config.contains("command_topic")) {
            continue;
        }
        // Each kind gets a payload it would really send: ON for a switch, a button's own
        // payload_press, and "lock" for what remains.
        const QByteArray payload = config.contains("payload_on") ? "ON"
                                   : config.contains("payload_press")
                                       ? config["payload_press"].toString().toUtf8()
                                       : "lock";
        EXPECT_TRUE(
            bridge.message(config["command_topic"].toString().toUtf8(), payload, false).command)
            << m.topic.toStdString();
    }

    // Without discovery: none of it; Home Assistant's birth then means nothing.
    MqttBridgeOptions off = Options();
    // An empty prefix is what turns discovery off.
    off.haPrefix.clear();
    MqttBridge plain(monitor, off);
    const std::vector<MqttMessage> bare = plain.connected();
    EXPECT_TRUE(std::none_of(bare.begin(), bare.end(), [](const MqttMessage& m) {
        return m.topic.startsWith("homeassistant/");
    }));
    EXPECT_TRUE(plain.message("homeassistant/status", "online", false).publish.empty());
}

TEST_F(MqttBridgeTest, HomeAssistantsBirthPublishesEverythingAgain) {
    // Kept to compare with the answer to the birth message below.
    const std::vector<MqttMessage> first = bridge.connected();
    // Nothing new to say: an event of a machine that has not answered changes no retained topic.
    MonitorEvent silent;
    silent.kind = MonitorEvent::Silent;
    silent.line = "1号线";
    silent.address = 3;
    const std::vector<MqttMessage> after = bridge.event(silent);
    // The machine was already published as offline, so its going silent leaves only the event
    // itself to send.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].topic, "cmdlookup/hall-2/events");
    EXPECT_FALSE(after[0].retain);
    EXPECT_EQ(Json(after[0].payload)["event"].toString(), "silent");

    // The whole set again in the same order, although nothing has changed since: the usual holding
    // back of unchanged topics does not apply to a birth.
    EXPECT_EQ(bridge.message("homeassistant/status", "online", false).publish, first);
    EXPECT_TRUE(bridge.message("homeassistant/status", "offline", false).publish.empty());
}

TEST_F(MqttBridgeTest, AMachineTheSiteNoLongerHasIsClearedFromTheBroker) {
    bridge.connected();
    // The broker's retained availability of machines: ours stay, one gone (and one on a line
    // gone) are cleared, every retained topic of theirs and their discovery.
    EXPECT_TRUE(
        bridge.message("cmdlookup/hall-2/L1/M03/availability", "online", true).publish.empty());
    // The same unknown machine, but not retained: only a retained message shows that the broker
    // still holds something to clear.
    EXPECT_TRUE(
        bridge.message("cmdlookup/hall-2/L1/M05/availability", "online", false).publish.empty());
    // The first is an unknown address on a line the site has, the second a line it does not have.
    for (const QByteArray& gone : {QByteArray("L1/M05"), QByteArray("L7/M01")}) {
        const std::vector<MqttMessage> cleared =
            bridge.message("cmdlookup/hall-2/" + gone + "/availability", "offline", true).publish;
        // Availability and state, eight outputs, then the discovery of eight switches, four
        // buttons and one lock: 23 messages for one machine.
        EXPECT_EQ(cleared.size(), 2u + 8u + 8u + 4u + 1u) << gone.toStdString();
        // Both are needed: a broker drops a retained message only on an empty payload that is
        // itself sent as retained.
        EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(), [](const MqttMessage& m) {
            return m.retain && m.payload.isEmpty();
        }));
        EXPECT_TRUE(Find(cleared, "cmdlookup/hall-2/" + gone + "/state"));
        EXPECT_TRUE(Find(cleared, "cmdlookup/hall-2/" + gone + "/CH8"));
        // A copy, because replace changes the array in place and gone is const: L1/M05 becomes
        // L1_M05, as in the discovery topics.
        const QByteArray flat = QByteArray(gone).replace('/', '_');
        EXPECT_TRUE(Find(cleared, "homeassistant/switch/cmdlookup_hall-2/" + flat + "_CH1/config"));
        EXPECT_TRUE(Find(cleared, "homeassistant/lock/cmdlookup_hall-2/" + flat + "_lock/config"));
    }
    // Its own clearing delivered back (empty): nothing more.
    EXPECT_TRUE(bridge.message("cmdlookup/hall-2/L1/M05/availability", "", true).publish.empty());
}

}  // namespace
}  // namespace cmdlookup
