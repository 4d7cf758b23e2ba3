// The site's service attacked from the network as someone on the building's network would, each
// attack bounded in time and on loopback only (the attacker on 127.0.0.1 and its neighbours, the
// operator on 127.0.0.2): handshakes dropped, connections held from one address, answers left
// unread, subscribers filling the connections. After each, the operator is still served.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <vector>
#if QT_CONFIG(ssl)
#include <QSslConfiguration>
#include <QSslSocket>
#endif

#include "tests/support/http_client.h"
#include "tests/support/served_site.h"
#include "tests/support/sim_process.h"
#include "tests/support/site_fixture.h"

namespace cmdlookup {

using http_client::Answer;
using http_client::Ask;
using http_client::Client;
using http_client::Request;
using site_fixture::Line;
using site_fixture::Machine;

namespace {

const QHostAddress kOperator("127.0.0.2");
const QByteArray kOutput = "/api/lines/1%E5%8F%B7%E7%BA%BF/machines/03/outputs/4";

QHostAddress Attacker(int n) {
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + n));
}

Site OneLine(const QString& port) {
    Site site;
    site.lines = {Line("1号线", port)};
    site.profiles.insert("走廊", MachineSettings{});
    site.machines = {Machine("1号线", 3, "")};
    return site;
}

// `count` connections from `from`, held open without a byte (or sending `bytes`).
std::vector<std::unique_ptr<Client>> Hold(quint16 port, const QHostAddress& from, int count,
                                          const QByteArray& bytes = {}) {
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < count; ++i) {
        held.push_back(std::make_unique<Client>(port, from));
        if (!bytes.isEmpty()) {
            held.back()->write(bytes);
        }
    }
    return held;
}

// What the server holds for its clients, written and not yet taken by them.
qint64 HeldForClients(const SiteServer& server) {
    qint64 bytes = 0;
    for (const QTcpSocket* socket : server.findChildren<QTcpSocket*>()) {
        bytes += socket->bytesToWrite();
    }
    return bytes;
}

}  // namespace

class ServeAttackTest : public QObject {
    Q_OBJECT

private slots:
    // A port scanner's burst: connections to the HTTPS port opened at once and closed within a
    // second without a byte. Then, and with 30 more held open in silence, the operator's TLS
    // client is served, well before the silent ones' handshakes would time out (10 s).
    void droppedHandshakesLeaveHttpsAccepting() {
#if QT_CONFIG(ssl)
        QTemporaryDir dir;
        const TestCertificate made = MakeCertificate(dir, "cert");
        QVERIFY(!made.cert.isEmpty());
        SiteMonitor monitor(OneLine("/dev/null"));
        SiteServer server(monitor, {});
        QVERIFY(server.useTls(made.cert, made.key).isEmpty());
        QVERIFY(server.listen(QHostAddress::LocalHost, 0).isEmpty());
        auto operatorAsks = [&] {
            QSslSocket client;
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setPeerVerifyMode(QSslSocket::VerifyNone);
            client.setSslConfiguration(tls);
            client.bind(kOperator);
            QElapsedTimer clock;
            clock.start();
            client.connectToHostEncrypted("127.0.0.1", server.port());
            if (!QTest::qWaitFor([&] { return client.isEncrypted(); }, 5000)) {
                return Answer{};
            }
            client.write(Request("GET", "/api/site"));
            QByteArray bytes;
            (void)QTest::qWaitFor(
                [&] {
                    bytes += client.readAll();
                    return bytes.contains("\r\n\r\n");
                },
                3000);
            Answer answer;
            answer.status = bytes.startsWith("HTTP/1.1 ") ? bytes.mid(9, 3).toInt() : 0;
            answer.head = bytes.first(std::max<qsizetype>(0, bytes.indexOf("\r\n\r\n")));
            return answer;
        };
        for (int burst = 0; burst < 3; ++burst) {
            std::vector<std::unique_ptr<QTcpSocket>> scan;
            for (int i = 0; i < 40; ++i) {
                scan.push_back(std::make_unique<QTcpSocket>());
                scan.back()->connectToHost(QHostAddress::LocalHost, server.port());
            }
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return std::all_of(scan.begin(), scan.end(), [](const auto& s) {
                        return s->state() == QAbstractSocket::ConnectedState;
                    });
                },
                5000));
            QTest::qWait(50);
            scan.clear();  // closed without a byte
        }
        QTest::qWait(200);
        Answer answer = operatorAsks();
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.head.contains("Strict-Transport-Security: max-age=31536000"));

        const auto silent = Hold(server.port(), Attacker(0), 30);
        QVERIFY(QTest::qWaitFor([&] { return server.connections() >= 30; }, 3000));
        answer = operatorAsks();  // within 5 s, not after the silent ones' handshakes time out
        QCOMPARE(answer.status, 200);
#else
        QSKIP("this build has no TLS");
#endif
    }

    // One host holding every connection it can, idle: it gets its share (503 with Retry-After
    // beyond it), the operator on another address is served.
    void heldConnectionsFromOneAddress() {
        Served served(OneLine("/dev/null"));
        const quint16 port = served.port();
        const ServerLimits limits;
        const auto held = Hold(port, Attacker(0), 256);
        QVERIFY(QTest::qWaitFor([&] { return served.server.connections() == limits.maxPerAddress; },
                                5000));
        const Answer turned = held.back()->read(3000);
        QCOMPARE(turned.status, 503);
        QVERIFY(turned.head.contains("\r\nRetry-After: "));
        QCOMPARE(turned.error(), "来自此地址的连接太多，请稍后再试");
        const Answer served_ = Ask(port, Request("GET", "/api/site"), kOperator);
        QCOMPARE(served_.status, 200);
    }

    // Event subscribers from several hosts (a leaky dashboard, forgotten tabs) and idle
    // connections filling every place: subscribers beyond their limit are turned away with
    // Retry-After; the operator's switch is still taken and confirmed, while a mere read waits.
    void subscribersAndIdleConnectionsLeaveRoomToSwitch() {
        SimProcess sim({"--address", "3"});
        Served served(OneLine(sim.path()));
        QVERIFY(served.answered(1));
        const quint16 port = served.port();
        const ServerLimits limits;
        std::vector<std::unique_ptr<Client>> all;
        for (int host = 0; host < 5; ++host) {
            for (auto& client :
                 Hold(port, Attacker(host), limits.maxPerAddress, Request("GET", "/api/events"))) {
                all.push_back(std::move(client));
            }
        }
        QVERIFY(QTest::qWaitFor(
            [&] { return served.server.subscribers() == limits.maxSubscribers; }, 5000));
        const Answer turned = all.back()->read(3000);
        QCOMPARE(turned.status, 503);
        QVERIFY(turned.head.contains("\r\nRetry-After: "));
        QCOMPARE(turned.error(), "订阅事件的连接太多，请稍后再试");
        // Idle connections from more hosts, up to the limit of all connections.
        for (int host = 5; served.server.connections() < limits.maxConnections; ++host) {
            QVERIFY(host < 40);
            for (auto& client : Hold(port, Attacker(host), limits.maxPerAddress)) {
                all.push_back(std::move(client));
            }
            QTest::qWait(20);
        }
        const Answer read = Ask(port, Request("GET", "/api/site"), kOperator);
        QCOMPARE(read.status, 503);
        QVERIFY(read.head.contains("\r\nRetry-After: "));
        const Answer page =
            Ask(port, Request("GET", "/api/site", {}, "Host: 127.0.0.1\r\nAccept: text/html\r\n"),
                kOperator);
        QCOMPARE(page.status, 503);
        QVERIFY(page.head.contains("Content-Type: text/html"));  // a browser reads why
        const Answer switched = Ask(port, Request("POST", kOutput, R"({"on":true})"), kOperator);
        QCOMPARE(switched.status, 200);
        QVERIFY2(switched.json()["confirmed"].toBool(), switched.body.constData());
        QVERIFY(switched.json()["state"].toObject()["outputs"].toArray()[3].toBool());
    }

    // The page pipelined on connections that never read their answers: what the server holds
    // for them stays within a few answers each, the connections stay open (they asked nothing
    // wrong), the operator is served meanwhile, and the answers come whole once read.
    void unreadPipelinedAnswersAreHeldBack() {
        Served served(OneLine("/dev/null"));
        const quint16 port = served.port();
        const ServerLimits limits;
        const qint64 page = Ask(port, Request("GET", "/")).body.size();
        QVERIFY(page > 0);
        const auto greedy = Hold(port, Attacker(0), 2);
        for (const auto& client : greedy) {
            client->socket().setReadBufferSize(4096);  // reads nothing: the answers stay out
        }
        const QByteArray ask = Request(
            "GET", "/", {}, "Host: 127.0.0.1\r\nX-Padding: " + QByteArray(7000, 'x') + "\r\n");
        QTimer pipeline;
        connect(&pipeline, &QTimer::timeout, &pipeline, [&] {
            for (const auto& client : greedy) {
                client->write(ask.repeated(8));
            }
        });
        pipeline.start(5);
        // Until their requests wait on their side (the server takes no more than it can answer),
        // 10 s at most; what the server holds for them is looked at all the while.
        qint64 most = 0;
        auto backedUp = [&] {
            return std::all_of(greedy.begin(), greedy.end(), [](const auto& client) {
                return client->socket().bytesToWrite() > 1'000'000;
            });
        };
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10'000 && !backedUp()) {
            QTest::qWait(50);
            most = std::max(most, HeldForClients(served.server));
        }
        pipeline.stop();
        const qint64 bound = 2 * (limits.maxUnsentBytes + page + 4096);
        QVERIFY2(
            most <= bound,
            qPrintable(
                QStringLiteral("%1 bytes held for 2 clients, at most %2").arg(most).arg(bound)));
        for (const auto& client : greedy) {
            QVERIFY(client->connected());
            QVERIFY2(client->socket().bytesToWrite() > 1'000'000,
                     qPrintable(QString::number(client->socket().bytesToWrite())));
        }
        QCOMPARE(Ask(port, Request("GET", "/api/site"), kOperator).status, 200);
        greedy.front()->socket().setReadBufferSize(0);
        for (int i = 0; i < 40; ++i) {
            const Answer answer = greedy.front()->read(5000);
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.body.size(), page);
        }
    }
};

}  // namespace cmdlookup

QTEST_GUILESS_MAIN(cmdlookup::ServeAttackTest)
#include "serve_attack_test.moc"
