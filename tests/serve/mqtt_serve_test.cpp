// `cmdlookup serve --mqtt` against Debian's Mosquitto on a free loopback port, in front of
// simulated lines, seen through Mosquitto's own clients: every topic and its retained state, a
// command carried out and its state published from the read-back, a retained command refused,
// a machine unplugged and a port gone, the broker killed and restarted, serve killed (its last
// will), credentials right and wrong, TLS with the right CA and a wrong one, two sites on one
// broker, Home Assistant's birth message and a removed machine's topics cleared.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "site/file/site_file.h"
#include "tests/support/mosquitto_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/site_fixture.h"

namespace cmdlookup {

using site_fixture::Line;
using site_fixture::Machine;

namespace {

// The site of one simulated line with machines at 03 and 05.
Site OneLine(const QString& port, const QString& id, bool withFive = true) {
    Site site;
    site.texts.name = "2号楼";
    site.texts.id = id;
    site.lines = {Line("1号线", port)};
    site.profiles.insert("走廊", MachineSettings{});
    site.machines = {Machine("1号线", 3, "3楼配电间")};
    if (withFive) {
        site.machines.push_back(Machine("1号线", 5, ""));
    }
    site.machines[0].outputs = OutputNames{"投影机", "", "", "", "", "", "", ""};
    return site;
}

// `cmdlookup serve` as a child process, HTTP on a free loopback port beside the broker(s).
class Serve {
public:
    Serve(const QTemporaryDir& dir, const Site& site, const QStringList& arguments,
          const QString& name = "site.json") {
        const QString path = dir.filePath(name);
        WriteSiteFile(path, site);
        process_.start(QStringLiteral(CMDLOOKUP_PROGRAM),
                       QStringList{"serve", path, "--listen", "127.0.0.1:0"} + arguments);
        process_.waitForStarted(5000);
        (void)QTest::qWaitFor(
            [this] {
                out_ += QString::fromUtf8(process_.readAllStandardOutput());
                return out_.contains(u'\n') || process_.state() == QProcess::NotRunning;
            },
            10000);
        const QRegularExpressionMatch match =
            QRegularExpression("http://127\\.0\\.0\\.1:([0-9]+)/").match(out_);
        port_ = match.hasMatch() ? match.captured(1).toUShort() : 0;
    }
    ~Serve() { kill(); }
    quint16 port() const { return port_; }
    bool running() const { return process_.state() == QProcess::Running; }
    QString err() {
        err_ += QString::fromUtf8(process_.readAllStandardError());
        return err_;
    }
    QString out() {
        out_ += QString::fromUtf8(process_.readAllStandardOutput());
        return out_;
    }
    void kill() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    // Ctrl+C: a clean stop.
    int interrupt() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGINT);
        process_.waitForFinished(10000);
        return process_.exitCode();
    }
    // GET /api/site's "mqtt".
    QJsonArray brokers() const {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port_);
        if (!socket.waitForConnected(5000)) {
            return {};
        }
        socket.write("GET /api/site HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        (void)QTest::qWaitFor(
            [&] {
                answer += socket.readAll();
                return socket.state() != QAbstractSocket::ConnectedState;
            },
            5000);
        answer += socket.readAll();
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        return QJsonDocument::fromJson(body).object()["mqtt"].toArray();
    }
    bool connected() const {
        const QJsonArray brokers = this->brokers();
        return !brokers.isEmpty() && brokers[0].toObject()["connected"].toBool();
    }

private:
    QProcess process_;
    QString out_;
    QString err_;
    quint16 port_ = 0;
};

QJsonObject Json(const QByteArray& payload) {
    return QJsonDocument::fromJson(payload).object();
}

bool OnlyQueries(const QStringList& frames) {
    return std::all_of(frames.begin(), frames.end(),
                       [](const QString& f) { return f.mid(6, 2) == u"A8"; });
}

int Count(const std::vector<Received>& messages, const QString& topic) {
    return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                          [&](const Received& m) { return m.topic == topic; }));
}

const Received* Find(const std::vector<Received>& messages, const QString& topic) {
    const auto it = std::find_if(messages.begin(), messages.end(),
                                 [&](const Received& m) { return m.topic == topic; });
    return it == messages.end() ? nullptr : &*it;
}

}  // namespace

class MqttServeTest : public QObject {
    Q_OBJECT

private slots:
    // Every topic with its retained state; a retained command left on the broker refused;
    // commands carried out, each state published from the machine's answer; a command that
    // cannot be read; serve killed: its last will.
    void everyTopicCommandsAndTheLastWill() {
        MosquittoProcess broker;
        QVERIFY2(broker.ready(), qPrintable(broker.log()));
        SimProcess sim({"--address", "3", "--address", "5", "--ignore-lock", "--faulty", "5"});
        const QString base = "cmdlookup/hall-2/L1/";
        // Left on the broker by a mistaken client, before serve starts.
        QVERIFY(Publish(broker.port(), base + "M03/CH4/set", "ON", true));
        Subscriber all(broker.port(), "#");
        QTemporaryDir dir;
        Serve serve(dir, OneLine(sim.path(), "hall-2"), {"--mqtt", broker.url()});
        QVERIFY2(serve.port() != 0, qPrintable(serve.err()));

        QVERIFY(all.waitFor("cmdlookup/hall-2/status", "online"));
        QVERIFY(all.waitFor(base + "M03/availability", "online"));
        QVERIFY(all.waitFor(base + "M05/availability", "online"));
        const std::optional<Received> refused =
            all.waitFor("cmdlookup/hall-2/result",
                        [](const Received& m) { return Json(m.payload)["refused"].toBool(); });
        QVERIFY(refused);
        QVERIFY(Json(refused->payload)["result"].toString().contains(u"保留"));
        QVERIFY(serve.connected());
        QVERIFY(serve.err().contains(u"已连接 MQTT 代理 mqtt://127.0.0.1:"));

        // What the broker holds for a new subscriber.
        const std::vector<Received> held = RetainedOn(broker.port(), "cmdlookup/hall-2/#");
        const Received* state = Find(held, base + "M03/state");
        QVERIFY(state);
        const QJsonObject json = Json(state->payload);
        QCOMPARE(json["name"].toString(), "3楼配电间");
        QCOMPARE(json["line"].toString(), "1号线");
        QCOMPARE(json["address"].toString(), "03");
        QCOMPARE(json["outputs"].toArray().size(), 8);
        QVERIFY(!json["outputs"].toArray()[3].toBool());  // the retained command did nothing
        QVERIFY(!json["lastSeen"].isNull());
        QCOMPARE(json["silent"].toBool(), false);
        for (int channel = 1; channel <= 8; ++channel) {
            const Received* output = Find(held, base + QStringLiteral("M03/CH%1").arg(channel));
            QVERIFY(output);
            QCOMPARE(output->payload, "OFF");
        }
        QVERIFY(Find(held, "cmdlookup/hall-2/status"));
        QCOMPARE(Count(held, "cmdlookup/hall-2/result"), 0);  // results are not retained
        QCOMPARE(Count(held, "cmdlookup/hall-2/events"), 0);
        const std::vector<Received> configs = RetainedOn(broker.port(), "homeassistant/#");
        QCOMPARE(configs.size(), 2u * (8u + 4u + 1u));
        QVERIFY(OnlyQueries(sim.received()));

        // A command: the frame reaches the machine, the result says it is confirmed, and the
        // output is ON on the broker.
        all.clear();
        QVERIFY(Publish(broker.port(), base + "M03/CH2/set", "ON"));
        const std::optional<Received> result =
            all.waitFor("cmdlookup/hall-2/result",
                        [](const Received& m) { return Json(m.payload).contains("confirmed"); });
        QVERIFY(result);
        const QJsonObject answer = Json(result->payload);
        QVERIFY2(answer["confirmed"].toBool(), result->payload.constData());
        QCOMPARE(answer["command"].toObject()["topic"].toString(), base + "M03/CH2/set");
        QVERIFY(all.waitFor(base + "M03/CH2", "ON"));
        QVERIFY(!all.waitFor(base + "M03/CH2", "ON")->retained);  // live, to a subscriber
        QVERIFY(all.waitFor("cmdlookup/hall-2/events", [](const Received& m) {
            return Json(m.payload)["event"].toString() == u"action";
        }));
        QVERIFY(!OnlyQueries(sim.received()));
        // In the operations record, with the broker and the topic it came from.
        const QStringList records = QDir(dir.path()).entryList({"site-*.jsonl"});
        QCOMPARE(records.size(), 1);
        QFile record(dir.filePath(records.front()));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QJsonObject operation = Json(record.readAll().trimmed().split('\n').back());
        QCOMPARE(operation["source"].toString(), "mqtt");
        QCOMPARE(operation["action"].toString(), "on");
        QCOMPARE(operation["channel"].toInt(), 2);
        QCOMPARE(operation["address"].toString(), broker.url());
        QCOMPARE(operation["note"].toString(), base + "M03/CH2/set");

        // A machine that does not follow (it ignores 锁定): its state stays as it answered.
        all.clear();
        QVERIFY(Publish(broker.port(), base + "M05/action", "lock"));
        const std::optional<Received> notFollowed =
            all.waitFor("cmdlookup/hall-2/result",
                        [](const Received& m) { return Json(m.payload).contains("sent"); });
        QVERIFY(notFollowed);
        QVERIFY(Json(notFollowed->payload)["sent"].toBool());
        QVERIFY(!Json(notFollowed->payload)["confirmed"].toBool());
        QTest::qWait(300);
        const std::vector<Received> fiveHeld = RetainedOn(broker.port(), base + "M05/state");
        const Received* five = Find(fiveHeld, base + "M05/state");
        QVERIFY(five);
        QVERIFY(!Json(five->payload)["locked"].toBool());

        // Unreadable: said on result, nothing sent.
        sim.received();
        all.clear();
        QVERIFY(Publish(broker.port(), base + "M03/CH1/set", "toggle"));
        const std::optional<Received> bad =
            all.waitFor("cmdlookup/hall-2/result",
                        [](const Received& m) { return Json(m.payload)["refused"].toBool(); });
        QVERIFY(bad);
        QVERIFY(Json(bad->payload)["result"].toString().contains(u"ON 或 OFF"));
        QVERIFY(OnlyQueries(sim.received()));

        // Killed: the broker says offline for it.
        all.clear();
        serve.kill();
        QVERIFY(all.waitFor("cmdlookup/hall-2/status", "offline"));
    }

    // A machine unplugged goes offline and comes back; its line's port gone, every machine of
    // it is offline while the HTTP side goes on; a clean stop says offline itself.
    void unpluggedAndPortGone() {
        MosquittoProcess broker;
        QVERIFY2(broker.ready(), qPrintable(broker.log()));
        SimProcess sim({"--address", "3", "--address", "5", "--commands"});
        Subscriber all(broker.port(), "cmdlookup/#");
        QTemporaryDir dir;
        Serve serve(dir, OneLine(sim.path(), "hall-2"), {"--mqtt", broker.url()});
        const QString base = "cmdlookup/hall-2/L1/";
        QVERIFY(all.waitFor(base + "M05/availability", "online"));
        all.clear();
        sim.input("unplug 5");
        QVERIFY(all.waitFor(base + "M05/availability", "offline"));
        const std::optional<Received> silent =
            all.waitFor(base + "M05/state",
                        [](const Received& m) { return Json(m.payload)["silent"].toBool(); });
        QVERIFY(silent);
        QVERIFY(!Json(silent->payload)["since"].isNull());
        QVERIFY(!Find(all.messages(), base + "M03/availability"));  // the other one unchanged
        sim.input("replug 5");
        QVERIFY(all.waitFor(base + "M05/availability", "online"));

        all.clear();
        sim.kill();
        QVERIFY(all.waitFor(base + "M03/availability", "offline"));
        QVERIFY(all.waitFor(base + "M05/availability", "offline"));
        QVERIFY(all.waitFor("cmdlookup/hall-2/events", [](const Received& m) {
            return Json(m.payload)["event"].toString() == u"port-gone";
        }));
        QVERIFY(serve.connected());

        all.clear();
        QCOMPARE(serve.interrupt(), 0);
        QVERIFY(all.waitFor("cmdlookup/hall-2/status", "offline"));
        const std::vector<Received> held = RetainedOn(broker.port(), "cmdlookup/hall-2/status");
        const Received* status = Find(held, "cmdlookup/hall-2/status");
        QVERIFY(status);
        QCOMPARE(status->payload, "offline");
    }

    // The broker killed (its retained messages lost with it) and started again: serve goes on,
    // says it is not connected meanwhile, reconnects and publishes every retained state again.
    void brokerRestarted() {
        MosquittoProcess broker;
        QVERIFY2(broker.ready(), qPrintable(broker.log()));
        SimProcess sim({"--address", "3", "--address", "5"});
        QTemporaryDir dir;
        Serve serve(dir, OneLine(sim.path(), "hall-2"), {"--mqtt", broker.url()});
        QVERIFY(QTest::qWaitFor([&] { return serve.connected(); }, 10000));
        broker.kill();
        QVERIFY(QTest::qWaitFor([&] { return !serve.connected(); }, 5000));
        const QJsonArray down = serve.brokers();
        QVERIFY(!down[0].toObject()["problem"].toString().isEmpty());
        QTest::qWait(1500);  // a retry or two against no broker
        QVERIFY(serve.running());
        QVERIFY(broker.restart());
        QVERIFY(QTest::qWaitFor([&] { return serve.connected(); }, 10000));
        QTest::qWait(300);
        const std::vector<Received> held = RetainedOn(broker.port(), "cmdlookup/hall-2/#");
        QVERIFY(Find(held, "cmdlookup/hall-2/status"));
        QVERIFY(Find(held, "cmdlookup/hall-2/L1/M03/state"));
        QVERIFY(Find(held, "cmdlookup/hall-2/L1/M05/CH8"));
        QVERIFY(serve.err().contains(u"与 MQTT 代理 mqtt://127.0.0.1:"));
    }

    // A broker that wants a password: the right one connects; a wrong one is said once, in
    // Chinese, and tried again slowly while serve goes on. Credentials are never sent in plain
    // text to another machine unless asked, and a file others may read is refused.
    void credentials() {
        MosquittoProcess broker({"site", "right-pw", false});
        QVERIFY2(broker.ready(), qPrintable(broker.log()));
        SimProcess sim({"--address", "3"});
        QTemporaryDir dir;
        const auto credentials = [&](const QByteArray& password,
                                     QFileDevice::Permissions extra = {}) {
            const QString path = dir.filePath("credentials-" + QString::fromUtf8(password));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("site\n" + password + "\n");
            file.close();
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | extra);
            return path;
        };
        Site site = OneLine(sim.path(), "hall-2", false);
        {
            Serve right(dir, site,
                        {"--mqtt", broker.url(), "--mqtt-credentials", credentials("right-pw")});
            QVERIFY(QTest::qWaitFor([&] { return right.connected(); }, 10000));
        }
        Serve wrong(dir, site,
                    {"--mqtt", broker.url(), "--mqtt-credentials", credentials("wrong-pw")});
        QVERIFY(QTest::qWaitFor([&] { return wrong.err().contains(u"用户名或密码不对"); }, 10000));
        QTest::qWait(2500);
        QCOMPARE(wrong.err().count(u"用户名或密码不对"), 1);
        QVERIFY(!wrong.err().contains("wrong-pw"));
        QVERIFY(wrong.running());
        QVERIFY(!wrong.connected());
        // Tried again slowly: one attempt so far (the next after 30 s), not a busy loop.
        QCOMPARE(broker.log().count("not authorised"), 1);

        // Refused before anything is sent.
        const auto refused = [&](const QStringList& arguments) {
            QProcess process;
            WriteSiteFile(dir.filePath("refused.json"), site);
            process.start(
                QStringLiteral(CMDLOOKUP_PROGRAM),
                QStringList{"serve", dir.filePath("refused.json"), "--listen", "off"} + arguments);
            process.waitForFinished(10000);
            return process.exitCode() != 0 ? QString::fromUtf8(process.readAllStandardError())
                                           : QString();
        };
        QVERIFY(refused({"--mqtt", "mqtt://broker.example", "--mqtt-credentials",
                         credentials("right-pw")})
                    .contains(u"明文"));
        QVERIFY(refused({"--mqtt", broker.url(), "--mqtt-credentials",
                         credentials("open-pw", QFileDevice::ReadOther)})
                    .contains(u"chmod 600"));
        QVERIFY(refused({}).contains(u"--listen off"));
        // A broker's option without --mqtt would be ignored: refused, naming it.
        QProcess alone;
        alone.start(QStringLiteral(CMDLOOKUP_PROGRAM),
                    {"serve", dir.filePath("refused.json"), "--listen", "127.0.0.1:0",
                     "--mqtt-site", "hall-2"});
        QVERIFY(alone.waitForFinished(10000));
        QVERIFY(alone.exitCode() != 0);
        QVERIFY(QString::fromUtf8(alone.readAllStandardError()).contains(u"--mqtt-site"));
        site.texts.id.clear();
        QVERIFY(refused({"--mqtt", broker.url()}).contains(u"site.id"));
    }

    // The guide's ACL, read from the guide itself, on a broker with its users: a dashboard sees
    // the site but cannot switch it; the control system can.
    void theGuidesAclGivesRightsByUser() {
        QFile guide(QStringLiteral(CMDLOOKUP_GUIDE));
        QVERIFY(guide.open(QIODevice::ReadOnly));
        const QByteArray text = guide.readAll();
        const qsizetype from = text.indexOf("# /etc/mosquitto/cmdlookup.acl");
        QVERIFY(from >= 0);
        const QByteArray acl = text.mid(from, text.indexOf("```", from) - from);
        QVERIFY(acl.contains("user dashboard") && acl.contains("user control"));
        MosquittoProcess broker({"site-hall-2",
                                 "site-pw",
                                 false,
                                 {{"dashboard", "dash-pw"}, {"control", "control-pw"}},
                                 acl});
        QVERIFY2(broker.ready(), qPrintable(broker.log()));
        SimProcess sim({"--address", "3"});
        QTemporaryDir dir;
        QFile credentials(dir.filePath("site.mqtt"));
        QVERIFY(credentials.open(QIODevice::WriteOnly));
        credentials.write("site-hall-2\nsite-pw\n");
        credentials.close();
        credentials.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        Serve serve(dir, OneLine(sim.path(), "hall-2", false),
                    {"--mqtt", broker.url(), "--mqtt-credentials", credentials.fileName()});
        QVERIFY(QTest::qWaitFor([&] { return serve.connected(); }, 10000));
        const QStringList dashboard{"-u", "dashboard", "-P", "dash-pw"};
        Subscriber seen(broker.port(), "cmdlookup/#", dashboard);
        QVERIFY(seen.waitFor("cmdlookup/hall-2/L1/M03/CH1", "OFF"));
        sim.received();
        QVERIFY(Publish(broker.port(), "cmdlookup/hall-2/L1/M03/CH1/set", "ON", false, dashboard));
        QTest::qWait(1000);
        QVERIFY(OnlyQueries(sim.received()));  // the broker dropped it: nothing switched
        QVERIFY(Publish(broker.port(), "cmdlookup/hall-2/L1/M03/CH1/set", "ON", false,
                        {"-u", "control", "-P", "control-pw"}));
        QVERIFY(seen.waitFor("cmdlookup/hall-2/L1/M03/CH1", "ON"));
    }

    // TLS: the broker's own CA given, the host name checked; a CA that did not sign its
    // certificate never connects.
    void tls() {
        MosquittoProcess broker({{}, {}, true});
        QVERIFY2(broker.ready(), qPrintable(broker.log()));
        SimProcess sim({"--address", "3"});
        QTemporaryDir dir;
        const Site site = OneLine(sim.path(), "hall-2", false);
        const QString url = QStringLiteral("mqtts://localhost:%1").arg(broker.tlsPort());
        Serve wrong(dir, site, {"--mqtt", url, "--mqtt-ca", broker.otherCaPath()}, "wrong.json");
        Serve right(dir, site, {"--mqtt", url, "--mqtt-ca", broker.caPath()}, "right.json");
        QVERIFY(QTest::qWaitFor([&] { return right.connected(); }, 10000));
        QVERIFY2(
            QTest::qWaitFor([&] { return wrong.err().contains(u"无法连接 MQTT 代理"); }, 10000),
            qPrintable(wrong.err()));
        QVERIFY(!wrong.connected());
        QVERIFY(wrong.running());
        // The right CA, but the broker asked for by a name its certificate does not have (its
        // address): refused.
        Serve misnamed(dir, site,
                       {"--mqtt", QStringLiteral("mqtts://127.0.0.1:%1").arg(broker.tlsPort()),
                        "--mqtt-ca", broker.caPath()},
                       "misnamed.json");
        QVERIFY(
            QTest::qWaitFor([&] { return misnamed.err().contains(u"无法连接 MQTT 代理"); }, 10000));
        QVERIFY(!misnamed.connected());
    }

    // Two sites on one broker are kept apart; Home Assistant's birth has everything published
    // again; a machine removed from the site file is cleared from the broker at the next start.
    void twoSitesBirthAndARemovedMachine() {
        MosquittoProcess broker;
        QVERIFY2(broker.ready(), qPrintable(broker.log()));
        SimProcess simA({"--address", "3", "--address", "5"});
        SimProcess simB({"--address", "3", "--address", "5"});
        QTemporaryDir dir;
        auto a = std::make_unique<Serve>(dir, OneLine(simA.path(), "hall-a"),
                                         QStringList{"--mqtt", broker.url()}, "a.json");
        Serve b(dir, OneLine(simB.path(), "hall-b"), {"--mqtt", broker.url()}, "b.json");
        QVERIFY(QTest::qWaitFor([&] { return a->connected() && b.connected(); }, 10000));
        QTest::qWait(500);
        const std::vector<Received> statuses = RetainedOn(broker.port(), "cmdlookup/+/status");
        QCOMPARE(statuses.size(), 2u);

        simA.received();
        simB.received();
        QVERIFY(Publish(broker.port(), "cmdlookup/hall-b/L1/M03/CH1/set", "ON"));
        QVERIFY(QTest::qWaitFor([&] { return !OnlyQueries(simB.received()); }, 5000));
        QVERIFY(OnlyQueries(simA.received()));

        Subscriber ha(broker.port(), "homeassistant/#");
        ha.clear();
        QVERIFY(Publish(broker.port(), "homeassistant/status", "online"));
        QVERIFY(QTest::qWaitFor([&] { return ha.messages().size() >= 2u * 2u * 13u; }, 5000));
        QVERIFY(std::none_of(ha.messages().begin(), ha.messages().end(),
                             [](const Received& m) { return m.retained; }));

        // Site A again, without its machine at 05.
        QCOMPARE(a->interrupt(), 0);
        a = std::make_unique<Serve>(dir, OneLine(simA.path(), "hall-a", false),
                                    QStringList{"--mqtt", broker.url()}, "a.json");
        QVERIFY(QTest::qWaitFor([&] { return a->connected(); }, 10000));
        QTest::qWait(500);
        const std::vector<Received> held = RetainedOn(broker.port(), "cmdlookup/hall-a/#");
        QVERIFY(Find(held, "cmdlookup/hall-a/L1/M03/state"));
        QVERIFY(std::none_of(held.begin(), held.end(),
                             [](const Received& m) { return m.topic.contains(u"/M05/"); }));
        const std::vector<Received> configs = RetainedOn(broker.port(), "homeassistant/#");
        QVERIFY(std::none_of(configs.begin(), configs.end(),
                             [](const Received& m) { return m.topic.contains(u"hall-a/L1_M05"); }));
        QVERIFY(std::any_of(configs.begin(), configs.end(),
                            [](const Received& m) { return m.topic.contains(u"hall-b/L1_M05"); }));
    }
};

}  // namespace cmdlookup

QTEST_GUILESS_MAIN(cmdlookup::MqttServeTest)
#include "mqtt_serve_test.moc"
