// The link through a real serial device server: Debian's ser2net in front of cmdlookup-sim,
// reached as socket:// (raw TCP) and rfc2217:// (Telnet COM port control), beside the
// simulator's pseudo-terminal opened directly. The link's work is the same over all three.
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include "device/frame_text.h"
#include "device/telnet.h"
#include "link/bus_scan.h"
#include "link/settings_writer.h"
#include "link/status_watch.h"
#include "tests/support/ser2net_process.h"
#include "tests/support/sim_process.h"

Q_DECLARE_METATYPE(cmdlookup::Exchange)
Q_DECLARE_METATYPE(cmdlookup::Decoded)
Q_DECLARE_METATYPE(cmdlookup::WriteResult)
Q_DECLARE_METATYPE(cmdlookup::Bytes)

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

// The last framing the simulator printed (--show-framing) in `output`: "framing 9600 8N1".
QString LastFraming(const QString& output) {
    const QStringList lines = output.split(u'\n').filter(QRegularExpression("^framing "));
    return lines.isEmpty() ? QString() : lines.last();
}

// A serial device server of the test's own, on a real socket, for what ser2net never does: it
// speaks RFC 2217's option negotiation, agrees on the COM port option and answers each line
// setting with the value asked, except the one it answers with `answer`, as a server whose line
// was set to something else. It keeps the data bytes it is sent.
class Rfc2217Peer : public QObject {
public:
    Rfc2217Peer(std::uint8_t setting, Bytes answer)
        : setting_(setting), answer_(std::move(answer)) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            socket_ = server_.nextPendingConnection();
            connect(socket_, &QTcpSocket::readyRead, this, &Rfc2217Peer::handleBytes);
        });
    }
    QString url() const {
        return QStringLiteral("rfc2217://127.0.0.1:%1").arg(server_.serverPort());
    }
    const Bytes& data() const { return data_; }

private:
    void handleBytes() {
        const QByteArray bytes = socket_->readAll();
        std::vector<telnet::Event> events;
        reader_.feed(Bytes(bytes.begin(), bytes.end()), data_, events);
        for (const telnet::Event& event : events) {
            Bytes reply;
            if (event.kind == telnet::Event::Negotiation && event.verb == telnet::kWill &&
                event.option == telnet::kComPortOption) {
                reply = telnet::Negotiation(telnet::kDo, telnet::kComPortOption);
            } else if (event.kind == telnet::Event::Subnegotiation &&
                       event.option == telnet::kComPortOption && !event.payload.empty() &&
                       event.payload[0] >= 1 && event.payload[0] <= 4) {
                Bytes payload = {static_cast<std::uint8_t>(event.payload[0] + 100)};
                const Bytes& value = event.payload[0] == setting_
                                         ? answer_
                                         : Bytes(event.payload.begin() + 1, event.payload.end());
                payload.insert(payload.end(), value.begin(), value.end());
                reply = telnet::Subnegotiation(telnet::kComPortOption, payload);
            }
            socket_->write(reinterpret_cast<const char*>(reply.data()),
                           static_cast<qint64>(reply.size()));
        }
    }

    std::uint8_t setting_;
    Bytes answer_;
    QTcpServer server_;
    QTcpSocket* socket_ = nullptr;
    telnet::Reader reader_;
    Bytes data_;
};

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

    // A scan through the server learns the line as it is there: the server's own delay in every
    // answer, a slow machine among quick ones, and every machine found.
    void aScanLearnsTheLineBehindTheServer_data() {
        QTest::addColumn<QString>("transport");
        QTest::newRow("socket://") << "socket";
        QTest::newRow("rfc2217://") << "rfc2217";
    }
    void aScanLearnsTheLineBehindTheServer() {
        QFETCH(QString, transport);
        SimProcess sim({"--address", "3", "--address", "9", "--address", "10", "--delay-at",
                        "9:120", "--link", line()});
        Ser2NetProcess server(line());
        QVERIFY2(server.ready(), qPrintable(server.output()));
        SerialSettings settings;
        settings.port = transport == "socket" ? server.socketUrl() : server.rfc2217Url();
        settings.timeoutMs = 300;
        MachineLink link;
        QCOMPARE(Opened(link, settings), QString());
        BusScan scan(link);
        QSignalSpy scanned(&scan, &BusScan::finished);
        scan.start(1, 12);
        QVERIFY(scanned.wait(20000));
        QList<int> found;
        for (const Decoded& reply : scan.found()) {
            QVERIFY(reply.checkHolds);
            found << std::get<MachineReply>(reply.message).address;
        }
        QCOMPARE(found, (QList<int>{3, 9, 10}));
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

    // The framing set over RFC 2217 is the line's: ser2net sets the simulator's pseudo-terminal
    // to what the link asked, as the simulator prints it. A Linux pseudo-terminal keeps the baud
    // rate, the stop bits and the parity's odd and mark/space flags, but always holds 8 data bits
    // with parity off: even and none look alike there, odd and even do not.
    void theFramingSetOverRfc2217ReachesTheLine_data() {
        QTest::addColumn<qint32>("baud");
        QTest::addColumn<QString>("framing");
        QTest::addColumn<QString>("held");  // by the pseudo-terminal
        QTest::newRow("19200 8N1") << 19200 << "8N1"
                                   << "19200 8N1 -parenb -parodd -cmspar";
        QTest::newRow("9600 8E1") << 9600 << "8E1"
                                  << "9600 8N1 -parenb -parodd -cmspar";
        QTest::newRow("1200 8O1") << 1200 << "8O1"
                                  << "1200 8N1 -parenb parodd -cmspar";
        QTest::newRow("4800 7E2") << 4800 << "7E2"
                                  << "4800 8N2 -parenb -parodd -cmspar";
        QTest::newRow("57600 7O1") << 57600 << "7O1"
                                   << "57600 8N1 -parenb parodd -cmspar";
        QTest::newRow("115200 8M1") << 115200 << "8M1"
                                    << "115200 8N1 -parenb parodd cmspar";
        QTest::newRow("2400 8S2") << 2400 << "8S2"
                                  << "2400 8N2 -parenb -parodd cmspar";
    }
    void theFramingSetOverRfc2217ReachesTheLine() {
        QFETCH(qint32, baud);
        QFETCH(QString, framing);
        QFETCH(QString, held);
        SimProcess sim({"--address", "5", "--show-framing", "--link", line()});
        Ser2NetProcess server(line());
        QVERIFY2(server.ready(), qPrintable(server.output()));
        QString output;
        QTRY_COMPARE(LastFraming(output += sim.output()),
                     QStringLiteral("framing 9600 8N1 -parenb -parodd -cmspar"));
        SerialSettings settings = Settings(server.rfc2217Url(), baud);
        QVERIFY(SetFraming(settings, framing));
        MachineLink link;
        QCOMPARE(Opened(link, settings), QString());
        QTRY_COMPARE(LastFraming(output += sim.output()), "framing " + held);
    }

    // A server that answers a line setting with another value than asked has set its line to
    // that: the port does not open, says which setting, what was asked and what the server set,
    // and nothing is sent. ser2net answers what it was asked even where it cannot set it (12345
    // or 250000 baud on a pseudo-terminal: the answer is the rate asked, the line is left at 0),
    // so this server is the test's own.
    void aServerThatSetsAnotherValueIsRefused_data() {
        QTest::addColumn<int>("setting");
        QTest::addColumn<Bytes>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("agrees") << 0 << Bytes{} << QString();
        QTest::newRow("baud rate")
            << 1 << Bytes{0x00, 0x00, 0x12, 0xC0} << "波特率 9600（它设为 4800）";
        QTest::newRow("baud rate, short answer")
            << 1 << Bytes{0x25, 0x80} << "波特率 9600（它设为 ?）";
        QTest::newRow("data bits") << 2 << Bytes{0x07} << "数据位 8（它设为 7）";
        QTest::newRow("parity") << 3 << Bytes{0x02} << "校验 E（它设为 O）";
        QTest::newRow("no parity") << 3 << Bytes{0x01} << "校验 E（它设为 N）";
        QTest::newRow("stop bits") << 4 << Bytes{0x02} << "停止位 1（它设为 2）";
    }
    void aServerThatSetsAnotherValueIsRefused() {
        QFETCH(int, setting);
        QFETCH(Bytes, answer);
        QFETCH(QString, message);
        Rfc2217Peer peer(static_cast<std::uint8_t>(setting), answer);
        SerialSettings settings = Settings(peer.url(), 9600);
        QVERIFY(SetFraming(settings, QStringLiteral("8E1")));
        MachineLink link;
        QSignalSpy finished(&link, &MachineLink::finished);
        QSignalSpy failed(&link, &MachineLink::failed);
        QSignalSpy opened(&link, &MachineLink::opened);
        QVERIFY(link.open(settings));
        link.send(BytesOf(kQuery05));  // waits for the port to open
        QTRY_VERIFY(!opened.isEmpty() || !failed.isEmpty());
        if (message.isEmpty()) {
            QVERIFY(failed.isEmpty() && link.isOpen());
            QTRY_COMPARE(peer.data(), BytesOf(kQuery05));
            return;
        }
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(),
                 QStringLiteral("服务器 %1 没有接受%2").arg(peer.url(), message));
        QVERIFY(opened.isEmpty() && !link.isOpen());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().value<Exchange>().outcome, Exchange::Aborted);
        QTest::qWait(100);
        QCOMPARE(peer.data(), Bytes{});
    }

    // Network port names, IPv6 addresses in brackets among them, read strictly.
    void portNamesAreReadStrictly_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("host");  // or the message refusing the name
        QTest::addColumn<int>("port");
        const QString badV6 =
            "端口“%1”的 IPv6 地址应写在方括号里，后跟冒号和端口号，如 rfc2217://[::1]:7001";
        const QString badPort = "端口“%1”的端口号不是 1 到 65535 的数";
        const QString badUrl = "端口“%1”不是 socket://主机:端口 或 rfc2217://主机:端口";
        QTest::newRow("IPv6 loopback") << "rfc2217://[::1]:7001"
                                       << "::1" << 7001;
        QTest::newRow("IPv6, raw") << "socket://[fe80::2a0:c9ff:fe12:3456]:4001"
                                   << "fe80::2a0:c9ff:fe12:3456" << 4001;
        QTest::newRow("IPv6 with IPv4 tail") << "rfc2217://[::ffff:10.0.0.7]:65535"
                                             << "::ffff:10.0.0.7" << 65535;
        QTest::newRow("IPv4") << "rfc2217://10.0.0.7:950"
                              << "10.0.0.7" << 950;
        QTest::newRow("host name") << "socket://moxa-2.local:1"
                                   << "moxa-2.local" << 1;
        QTest::newRow("no closing bracket") << "rfc2217://[::1:7001" << badV6 << 0;
        QTest::newRow("no colon after the bracket") << "rfc2217://[::1]7001" << badV6 << 0;
        QTest::newRow("empty brackets") << "socket://[]:7001" << badV6 << 0;
        QTest::newRow("IPv4 in brackets") << "socket://[10.0.0.7]:7001" << badV6 << 0;
        QTest::newRow("not an address") << "socket://[::g]:7001" << badV6 << 0;
        // Without brackets: the name as it was meant, when the address and the port read so.
        const QString unbracketed = "端口“%1”的 IPv6 地址要写在方括号里：";
        QTest::newRow("IPv6 without brackets")
            << "rfc2217://fe80::1:4001" << unbracketed + "rfc2217://[fe80::1]:4001" << 0;
        QTest::newRow("IPv6 loopback without brackets")
            << "socket://::1:7001" << unbracketed + "socket://[::1]:7001" << 0;
        QTest::newRow("IPv6 without brackets or port") << "rfc2217://fe80::1" << badV6 << 0;
        QTest::newRow("IPv6 without brackets, port out of range")
            << "socket://fe80::1:65536" << badV6 << 0;
        QTest::newRow("no port") << "rfc2217://[::1]" << badPort << 0;
        QTest::newRow("empty port") << "rfc2217://[::1]:" << badPort << 0;
        QTest::newRow("port 0") << "socket://[::1]:0" << badPort << 0;
        QTest::newRow("port out of range") << "rfc2217://[::1]:65536" << badPort << 0;
        QTest::newRow("host name, no port") << "socket://moxa-2.local" << badPort << 0;
    }
    void portNamesAreReadStrictly() {
        QFETCH(QString, name);
        QFETCH(QString, host);
        QFETCH(int, port);
        const std::variant<PortAddress, QString> read = ReadPortName(name);
        if (port == 0) {
            QVERIFY(std::holds_alternative<QString>(read));
            QCOMPARE(std::get<QString>(read), host.arg(name));
            // Refused before anything is tried.
            MachineLink link;
            QSignalSpy failed(&link, &MachineLink::failed);
            QVERIFY(!link.open(Settings(name)));
            QCOMPARE(failed.size(), 1);
            return;
        }
        if (const auto* refused = std::get_if<QString>(&read)) {
            QFAIL(qPrintable(*refused));
        }
        const PortAddress address = std::get<PortAddress>(read);
        QCOMPARE(address.kind,
                 name.startsWith("socket") ? PortAddress::Socket : PortAddress::Rfc2217);
        QCOMPARE(address.host, host);
        QCOMPARE(int(address.tcpPort), port);
    }

    // ser2net listening on ::1, reached at [::1]: both kinds of port open and carry an exchange.
    void ser2netIsReachedOverIpv6_data() {
        QTest::addColumn<QString>("transport");
        QTest::newRow("socket://") << "socket";
        QTest::newRow("rfc2217://") << "rfc2217";
    }
    void ser2netIsReachedOverIpv6() {
#ifdef Q_OS_WIN
        QSKIP("the host's line server starts ser2net on 127.0.0.1 only");
#else
        QFETCH(QString, transport);
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHostIPv6, 0)) {
                QSKIP("this machine has no IPv6 loopback address (::1)");
            }
        }
        SimProcess sim({"--address", "5", "--no-wire-time", "--link", line()});
        Ser2NetProcess server(line(), true);
        QVERIFY2(server.ready(), qPrintable(server.output()));
        const QString port = transport == "socket" ? server.socketUrl() : server.rfc2217Url();
        QVERIFY2(port.contains(QStringLiteral("://[::1]:")), qPrintable(port));
        const auto address = ReadPortName(port);
        QVERIFY2(std::holds_alternative<PortAddress>(address), qPrintable(port));
        QCOMPARE(UnknownHost(std::get<PortAddress>(address)), QString());
        MachineLink link;
        QCOMPARE(Opened(link, Settings(port)), QString());
        const Exchange status = Exchanged(link, BytesOf(kQuery05));
        QCOMPARE(status.outcome, Exchange::Answered);
        QCOMPARE(std::get<StatusReply>(status.reply->message).address, 0x05);
#endif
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
