// `cmdlookup serve --listen off --mqtt` on one simulated line, seen by a client of the broker:
// the same on Linux and in the Windows build under wine, where the line is cmdlookup-sim behind
// ser2net on the host and the broker Debian's Mosquitto on the host (CMDLOOKUP_MQTT_BROKER, its
// port, set by scripts/windows.sh); on Linux the test starts its own.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "site/file/site_file.h"
#include "tests/support/mqtt_probe.h"
#include "tests/support/sim_process.h"
#include "tests/support/site_fixture.h"
#ifndef Q_OS_WIN
#include "tests/support/mosquitto_process.h"
#endif

namespace cmdlookup {

class MqttLineTest : public QObject {
    Q_OBJECT

private slots:
    // Its state retained once the machine has answered, an output switched from the broker
    // with its result and its state from the read-back, and the last will when it is killed.
    void servesALineOnTheBroker() {
        quint16 port = qEnvironmentVariable("CMDLOOKUP_MQTT_BROKER").toUShort();
#ifndef Q_OS_WIN
        std::unique_ptr<MosquittoProcess> broker;
        if (port == 0) {
            broker = std::make_unique<MosquittoProcess>();
            QVERIFY2(broker->ready(), qPrintable(broker->log()));
            port = broker->port();
        }
#endif
        QVERIFY2(port != 0, "CMDLOOKUP_MQTT_BROKER names no broker's port");
        SimProcess sim({"--address", "3"});
        QVERIFY(!sim.path().isEmpty());
        QTemporaryDir dir;
        Site site;
        site.texts.name = "wine";
        site.texts.id = "line-test";
        site.lines = {site_fixture::Line("1号线", sim.path())};
        site.profiles.insert("走廊", MachineSettings{});
        site.machines = {site_fixture::Machine("1号线", 3, "3楼配电间")};
        QCOMPARE(WriteSiteFile(dir.filePath("site.json"), site), QString());

        MqttProbe probe(port, "cmdlookup/line-test/#");
        QVERIFY(probe.subscribed());
        QProcess serve;
        serve.start(QStringLiteral(CMDLOOKUP_PROGRAM),
                    {"serve", dir.filePath("site.json"), "--listen", "off", "--mqtt",
                     QStringLiteral("mqtt://127.0.0.1:%1").arg(port)});
        QVERIFY(serve.waitForStarted(10000));
        const QString base = "cmdlookup/line-test/L1/M03/";
        QVERIFY2(probe.waitFor("cmdlookup/line-test/status", "online"),
                 serve.readAllStandardError().constData());
        QVERIFY(probe.waitFor(base + "availability", "online"));
        const auto state = probe.waitFor(base + "state");
        QVERIFY(state);
        QCOMPARE(QJsonDocument::fromJson(state->payload).object()["name"].toString(), "3楼配电间");
        QVERIFY(probe.waitFor(base + "CH1", "OFF"));

        probe.clear();
        QVERIFY(probe.publish((base + "CH1/set").toUtf8(), "ON"));
        const auto result = probe.waitFor("cmdlookup/line-test/result");
        QVERIFY(result);
        QVERIFY2(QJsonDocument::fromJson(result->payload).object()["confirmed"].toBool(),
                 result->payload.constData());
        QVERIFY(probe.waitFor(base + "CH1", "ON"));

        probe.clear();
        serve.kill();
        serve.waitForFinished(10000);
        QVERIFY(probe.waitFor("cmdlookup/line-test/status", "offline"));
    }
};

}  // namespace cmdlookup

QTEST_GUILESS_MAIN(cmdlookup::MqttLineTest)
#include "mqtt_line_test.moc"
