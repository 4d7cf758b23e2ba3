// The link through a real serial device server: Debian's ser2net in front of cmdlookup-sim,
// reached as socket:// (raw TCP) and rfc2217:// (Telnet COM port control), beside the
// simulator's pseudo-terminal opened directly. The link's work is the same over all three.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include "device/frame_text.h"
#include "link/bus_scan.h"
#include "link/settings_writer.h"
#include "link/status_watch.h"
#include "tests/ser2net_process.h"
#include "tests/sim_process.h"

Q_DECLARE_METATYPE(cmdlookup::Exchange)
Q_DECLARE_METATYPE(cmdlookup::Decoded)
Q_DECLARE_METATYPE(cmdlookup::WriteResult)

namespace cmdlookup {

namespace {

const char* const kQuery05 = "55 05 A8 00 00 AD";

SerialSettings Settings(const QString& port, qint32 baud = 9600, int timeoutMs = 300) {
    SerialSettings settings;
    settings.port = port;
    settings.baudRate = baud;
    settings.timeoutMs = timeoutMs;
    return settings;
}

Bytes BytesOf(const char* text) {
    return ReadFrameText(text).bytes;
}

// Opens the link and waits until it is open or has failed; the failure's message, if any.
QString Opened(MachineLink& link, const SerialSettings& settings) {
    QSignalSpy opened(&link, &MachineLink::opened);
    QSignalSpy failed(&link, &MachineLink::failed);
    link.open(settings);
    for (int i = 0; i < 100 && opened.isEmpty() && failed.isEmpty(); ++i) {
        QTest::qWait(50);
    }
    return failed.isEmpty() ? QString() : failed.first().first().toString();
}

Exchange Exchanged(MachineLink& link, const Bytes& frame) {
    QSignalSpy finished(&link, &MachineLink::finished);
    link.send(frame);
    if (finished.isEmpty() && !finished.wait(5000)) {
        return {frame, Exchange::Aborted, std::nullopt, 0};
    }
    return finished.first().first().value<Exchange>();
}

}  // namespace

class NetworkLinkTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString line() const { return dir_.filePath(QStringLiteral("line")); }

private slots:
    void initTestCase() {
        qRegisterMetaType<Exchange>();
        qRegisterMetaType<Decoded>();
        qRegisterMetaType<WriteResult>();
        QVERIFY2(!Ser2NetProcess::Program().isEmpty(), "ser2net is not installed");
        QVERIFY(dir_.isValid());
    }

    void theLinksWorkIsTheSameOverEveryTransport_data() {
        QTest::addColumn<QString>("transport");
#ifndef Q_OS_WIN  // where the simulator's line is reached through the server only
        QTest::newRow("pseudo-terminal") << "pty";
#endif
        QTest::newRow("socket://") << "socket";
        QTest::newRow("rfc2217://") << "rfc2217";
    }
    void theLinksWorkIsTheSameOverEveryTransport() {
        QFETCH(QString, transport);
        SimProcess sim({"--address", "3", "--address", "5", "--no-wire-time", "--link", line()});
        Ser2NetProcess server(line());
        QVERIFY2(server.ready(), qPrintable(server.output()));
        const QString port = transport == "pty"      ? sim.path()
                             : transport == "socket" ? server.socketUrl()
                                                     : server.rfc2217Url();
        MachineLink link;
        QCOMPARE(Opened(link, Settings(port)), QString());
        QVERIFY(link.isOpen());

        // An exchange, a command with no reply, and the reply's bytes through Telnet's escaping.
        const Exchange status = Exchanged(link, BytesOf(kQuery05));
        QCOMPARE(status.outcome, Exchange::Answered);
        QCOMPARE(std::get<StatusReply>(status.reply->message).address, 0x05);
        QCOMPARE(Exchanged(link, BytesOf("55 05 A4 00 00 A1")).outcome, Exchange::Sent);

        BusScan scan(link);
        QSignalSpy scanned(&scan, &BusScan::finished);
        scan.start(1, 6);
        QVERIFY(scanned.wait(10000));
        QCOMPARE(scan.found().size(), std::size_t(2));
        QCOMPARE(std::get<MachineReply>(scan.found()[1].message).address, 0x05);

        // Delays of 127 minutes and more are bytes with the top bit set; 0xFF needs Telnet's
        // escaping on the way there and back.
        SettingsWriter writer(link);
        writer.setPauseMs(10);
        MachineSettings settings;
        for (int i = 0; i < kDelayEntries; ++i) {
            settings.delays[i] = Delay{120 - i, true};
        }
        settings.locked = true;
        QSignalSpy written(&writer, &SettingsWriter::finished);
        QVERIFY(writer.start(settings, {3}));
        QVERIFY(written.wait(10000));
        QCOMPARE(writer.results().front().outcome, WriteResult::Matched);

        StatusWatch watch(link);
        QSignalSpy watched(&watch, &StatusWatch::status);
        QVERIFY(watch.start(5, 100));
        QVERIFY(watched.wait(2000));
        QVERIFY(watched.wait(2000));
        watch.stop();
    }

    // The baud rate set over RFC 2217 is the line's: the simulator keeps the line time of the
    // rate its pseudo-terminal is set to, and 13 bytes at 1200 baud take 108 ms (at the server's
    // own 9600 they would take 14).
    void aBaudRateSetOverRfc2217ReachesTheLine() {
        SimProcess sim({"--address", "5", "--link", line()});
        Ser2NetProcess server(line());
        QVERIFY2(server.ready(), qPrintable(server.output()));
        MachineLink link;
        QCOMPARE(Opened(link, Settings(server.rfc2217Url(), 1200, 500)), QString());
        const Exchange slow = Exchanged(link, BytesOf(kQuery05));
        QCOMPARE(slow.outcome, Exchange::Answered);
        QVERIFY2(slow.elapsedUs >= 108000, qPrintable(QString::number(slow.elapsedUs)));
        link.close();
        QCOMPARE(Opened(link, Settings(server.rfc2217Url(), 115200, 500)), QString());
        const Exchange fast = Exchanged(link, BytesOf(kQuery05));
        QCOMPARE(fast.outcome, Exchange::Answered);
        QVERIFY2(fast.elapsedUs < 100000, qPrintable(QString::number(fast.elapsedUs)));
    }

    // A port that goes away by itself is opened again when it is back, under the same name, and
    // a watch pauses meanwhile and goes on after: the simulator stopped and started again at the
    // same path, ser2net stopped and started again on the same port. Without reconnecting, the
    // watch ends as before.
    void aWatchGoesOnWhenThePortIsBack_data() {
        QTest::addColumn<QString>("transport");
#ifndef Q_OS_WIN
        QTest::newRow("local port") << "local";
#endif
        QTest::newRow("socket://") << "socket";
        QTest::newRow("rfc2217://") << "rfc2217";
    }
    void aWatchGoesOnWhenThePortIsBack() {
        QFETCH(QString, transport);
        const QStringList simArgs{"--address", "5", "--no-wire-time", "--link", line()};
        auto sim = std::make_unique<SimProcess>(simArgs);
        Ser2NetProcess server(line());
        QVERIFY2(server.ready(), qPrintable(server.output()));
        const QString port = transport == "local"    ? line()
                             : transport == "socket" ? server.socketUrl()
                                                     : server.rfc2217Url();
        MachineLink link;
        link.setReconnect(true);
        QCOMPARE(Opened(link, Settings(port)), QString());
        StatusWatch watch(link);
        QSignalSpy status(&watch, &StatusWatch::status);
        QSignalSpy paused(&watch, &StatusWatch::lineLost);
        QSignalSpy stopped(&watch, &StatusWatch::stopped);
        QSignalSpy lost(&link, &MachineLink::lost);
        QSignalSpy reconnected(&link, &MachineLink::reconnected);
        QVERIFY(watch.start(5, 100));
        QVERIFY(status.wait(2000));

        if (transport == "local") {
            // As a USB adapter pulled out: the device goes, and its name with it (left behind, the
            // link's name would lead to a pseudo-terminal that another test's simulator may get).
            sim->kill();
            QFile::remove(line());
        } else {
            server.stop();
        }
        QTRY_COMPARE(lost.size(), 1);
        QCOMPARE(lost.first().at(1).toBool(), true);
        QVERIFY(!link.isOpen() && link.reconnecting());
        QVERIFY(watch.running() && watch.pausedForPort());
        QCOMPARE(paused.size(), 1);
        QTest::qWait(1500);  // tried again meanwhile, quietly
        QCOMPARE(stopped.size(), 0);
        QVERIFY(link.reconnecting());

        if (transport == "local") {
            sim = std::make_unique<SimProcess>(simArgs);
        } else {
            server.start();
            QVERIFY(server.ready());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!reconnected.isEmpty(), 6000);
        QVERIFY(link.isOpen() && !link.reconnecting());
        status.clear();
        QVERIFY(status.wait(3000));
        QCOMPARE(paused.size(), 2);
        QCOMPARE(paused.last().first().toBool(), false);
        QVERIFY(!watch.pausedForPort());

        // Closed by the user while it waits for the port: given up, and the watch ends.
        if (transport == "local") {
            sim->kill();
            QFile::remove(line());
        } else {
            server.stop();
        }
        QTRY_VERIFY(link.reconnecting());
        link.close();
        QVERIFY(!link.reconnecting());
        QCOMPARE(stopped.size(), 1);
        QVERIFY(!watch.running());
    }

    // What a server does wrong is a port error with its reason, and every frame gets its outcome.
    void faultsOfTheServer() {
        SimProcess sim({"--address", "5", "--no-wire-time", "--delay", "1000", "--link", line()});
        auto server = std::make_unique<Ser2NetProcess>(line());
        QVERIFY2(server->ready(), qPrintable(server->output()));
        MachineLink link;

        // Nobody listening: refused, and the frame sent meanwhile is aborted.
        const QString nobody =
            QStringLiteral("socket://127.0.0.1:%1").arg(Ser2NetProcess::FreePort());
        QSignalSpy finished(&link, &MachineLink::finished);
        QSignalSpy failed(&link, &MachineLink::failed);
        // Under wine the refusal may come at once, within open(); elsewhere it comes later.
        const bool onItsWay = link.open(Settings(nobody));
#ifndef Q_OS_WIN
        QVERIFY(onItsWay);
#endif
        if (onItsWay) {
            link.send(BytesOf(kQuery05));
            QVERIFY(failed.wait(5000));
            QCOMPARE(finished.size(), 1);
            QCOMPARE(finished.first().first().value<Exchange>().outcome, Exchange::Aborted);
        }
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(),
                 QStringLiteral("无法连接 %1：服务器拒绝连接").arg(nobody));
        QVERIFY(!link.isOpen());

        // A raw server taken for an RFC 2217 one.
        const QString wrong = QString(server->socketUrl()).replace("socket://", "rfc2217://");
        QCOMPARE(
            Opened(link, Settings(wrong)),
            QStringLiteral("服务器 %1 不支持 RFC 2217（Telnet COM 端口控制），可改用 socket://")
                .arg(wrong));

        // A server that takes the query and never answers: no reply.
        QCOMPARE(Opened(link, Settings(server->socketUrl())), QString());
        QCOMPARE(Exchanged(link, BytesOf("55 06 A8 00 00 AE")).outcome, Exchange::NoReply);

        // The server gone while a query waits: the port closes and says why.
        QSignalSpy closed(&link, &MachineLink::closed);
        failed.clear();
        finished.clear();
        link.send(BytesOf(kQuery05));
        QTest::qWait(100);
        const QString url = server->socketUrl();
        server.reset();
        QTRY_VERIFY(!failed.isEmpty());
        QCOMPARE(failed.first().first().toString(),
                 QStringLiteral("服务器 %1 已断开连接").arg(url));
        QCOMPARE(closed.size(), 1);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().value<Exchange>().outcome, Exchange::Aborted);
        QVERIFY(!link.isOpen());
    }
};

}  // namespace cmdlookup

QTEST_GUILESS_MAIN(cmdlookup::NetworkLinkTest)
#include "network_link_test.moc"
