// The site served on a free loopback port in front of simulated lines (cmdlookup-sim on
// pseudo-terminals, one behind Debian's ser2net), talked to by real clients over real sockets:
// every endpoint, the event stream, each refusal with the server still serving the others,
// the limits, the token beyond loopback, HTTPS, a port pulled while serving, and the command.
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#if QT_CONFIG(ssl)
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#endif
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#ifndef Q_OS_WIN
#include <signal.h>
#endif

#include "cli/command_line.h"
#include "serve/site_server.h"
#include "tests/support/http_client.h"
#include "tests/support/ser2net_process.h"
#include "tests/support/served_site.h"
#include "tests/support/sim_process.h"
#include "tests/support/site_fixture.h"

namespace cmdlookup {

using site_fixture::Line;
using site_fixture::Machine;

namespace {

using http_client::Answer;
using http_client::Ask;
using http_client::Client;
using http_client::Request;

const QByteArray kLine1 = "/api/lines/1%E5%8F%B7%E7%BA%BF";  // 1号线
const QByteArray kLine2 = "/api/lines/2%E5%8F%B7%E7%BA%BF";  // 2号线

// Whether the simulator received only status queries (55 id A8 …): nothing switched.
bool OnlyQueries(const QStringList& frames) {
    return std::all_of(frames.begin(), frames.end(),
                       [](const QString& f) { return f.mid(6, 2) == u"A8"; });
}

bool OutputOn(const QJsonObject& state, int channel) {
    return state["outputs"].toArray()[channel - 1].toBool();
}

// `cmdlookup serve ARGS` run to its end (killed after `waitMs`): exit code, output, errors.
struct Run {
    int code = -1;
    QString out;
    QString err;
};
Run RunServe(const QStringList& args, int waitMs = 10000) {
    QProcess process;
    process.start(CMDLOOKUP_PROGRAM, QStringList{"serve"} + args);
    process.waitForFinished(waitMs);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()).replace("\r\n", "\n"),
            QString::fromUtf8(process.readAllStandardError()).replace("\r\n", "\n")};
}

}  // namespace

class SiteServerTest : public QObject {
    Q_OBJECT

private slots:
    // Every endpoint, against a line on a pseudo-terminal and one behind ser2net: the site, one
    // machine and one output read; an output, a machine and a line switched, each answered with
    // the state read back, and the frames seen to reach the simulators.
    void everyEndpointAgainstTheSimulators() {
        SimProcess one({"--address", "3", "--address", "5"});
        QTemporaryDir dir;
        const QString device = dir.filePath("line");
        SimProcess two({"--address", "7", "--link", device});
        Ser2NetProcess ser2net(device);
        QVERIFY2(ser2net.ready(), qPrintable(ser2net.output()));
        Site site;
        site.texts.name = "2号楼";
        site.lines = {Line("1号线", one.path()), Line("2号线", ser2net.socketUrl())};
        site.profiles.insert("走廊", MachineSettings{});
        site.machines = {Machine("1号线", 3, "3楼配电间"), Machine("1号线", 5, ""),
                         Machine("2号线", 7, "地下室")};
        site.machines[0].outputs = OutputNames{"投影机", "功放 1", "", "", "", "", "", ""};
        Served served(site);
        QVERIFY2(served.error.isEmpty(), qPrintable(served.error));
        QVERIFY(served.answered(3));
        const quint16 port = served.port();

        Answer reply = Ask(port, Request("GET", "/api/site"));
        QCOMPARE(reply.status, 200);
        const QJsonObject body = reply.json();
        QCOMPARE(body["site"].toObject()["name"].toString(), "2号楼");
        const QJsonArray lines = body["lines"].toArray();
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1].toObject()["port"].toString(), ser2net.socketUrl());
        QVERIFY(lines[1].toObject()["open"].toBool());
        const QJsonObject first = lines[0].toObject()["machines"].toArray()[0].toObject();
        QCOMPARE(first["address"].toString(), "03");
        QCOMPARE(first["outputNames"].toArray()[1].toString(), "功放 1");
        QCOMPARE(first["state"].toObject()["outputs"].toArray().size(), 8);
        QVERIFY(!first["lastSeen"].isNull());
        one.output();

        reply = Ask(port, Request("POST", kLine1 + "/machines/03/outputs/2", R"({"on": true})"));
        QCOMPARE(reply.status, 200);
        QVERIFY2(reply.json()["confirmed"].toBool(), reply.body.constData());
        QCOMPARE(reply.json()["result"].toString(), "已开启，机器确认");
        QVERIFY(OutputOn(reply.json()["state"].toObject(), 2));
        QVERIFY2(one.received().contains("55 03 A0 00 02 A1"), "开启某一路 CH2 at 03");
        reply = Ask(port, Request("GET", kLine1 + "/machines/03/outputs/2"));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json()["on"].toBool(), true);
        QCOMPARE(reply.json()["name"].toString(), "功放 1");

        reply = Ask(port, Request("POST", kLine1 + "/machines/05/actions/all-on"));
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.json()["confirmed"].toBool());
        for (int channel = 1; channel <= 8; ++channel) {
            QVERIFY(OutputOn(reply.json()["state"].toObject(), channel));
        }
        reply = Ask(port, Request("GET", kLine1 + "/machines/05"));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json()["address"].toString(), "05");

        // The line behind ser2net, by its broadcast, every machine of it read back.
        reply = Ask(port, Request("POST", kLine2 + "/actions/all-on", "{}"));
        QCOMPARE(reply.status, 200);
        QVERIFY2(reply.json()["confirmed"].toBool(), reply.body.constData());
        QCOMPARE(reply.json()["machines"].toArray().size(), 1);
        reply = Ask(port, Request("POST", kLine2 + "/machines/07/actions/sequence-off"));
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.json()["confirmed"].toBool());
        QVERIFY(!OutputOn(reply.json()["state"].toObject(), 1));

        reply = Ask(port, Request("GET", "/"));
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.head.contains("Content-Type: text/html; charset=utf-8"));
        QVERIFY(reply.head.contains("Content-Security-Policy: default-src 'none'"));
        QVERIFY(!reply.head.contains("Access-Control"));
        // Several requests on one connection, answered in order.
        Client client(port);
        client.write(Request("GET", kLine1 + "/machines/03/outputs/2") +
                     Request("POST", kLine1 + "/machines/03/outputs/2", R"({"on":false})") +
                     Request("GET", kLine1 + "/machines/03/outputs/2"));
        QCOMPARE(client.read().json()["on"].toBool(), true);
        QCOMPARE(client.read().json()["result"].toString(), "已关闭，机器确认");
        QCOMPARE(client.read().json()["on"].toBool(), false);
        // Switching requests sent far ahead of their answers: the connection is refused once
        // more than 16 wait, not held without end; the machine got at most those before.
        Client flood(port);
        QByteArray many;
        for (int i = 0; i < 40; ++i) {
            many += Request("POST", kLine1 + "/machines/03/outputs/6", R"({"on":true})");
        }
        flood.write(many);
        Answer last;
        for (Answer a = flood.read(5000); a.status != 0; a = flood.read(5000)) {
            last = a;
        }
        QCOMPARE(last.status, 429);
        QVERIFY(last.closed);
        QCOMPARE(Ask(port, Request("GET", "/api/site")).status, 200);
    }

    // A switch answers 2xx only when the state was read back as asked; otherwise a status of its
    // own with the same body: 502 the state did not follow (CH8 masked), 423 it did not and the
    // machine is locked, 504 no reply (the machine taken off the line), 502 a line where not every
    // machine followed. A silent machine's output reads on: null, not its last state.
    void switchesAnswer2xxOnlyWhenReadBack() {
        SimProcess sim({"--address", "3", "--address", "5", "--masks", "128", "--commands"});
        Site site;
        site.lines = {Line("1号线", sim.path())};
        site.profiles.insert("走廊", MachineSettings{});
        site.machines = {Machine("1号线", 3, ""), Machine("1号线", 5, "")};
        Served served(site);
        QVERIFY(served.answered(2));
        const quint16 port = served.port();
        const struct {
            const char* name;
            QByteArray target;
            QByteArray body;
            int status;
            const char* result;
        } steps[] = {
            {"confirmed", kLine1 + "/machines/03/outputs/1", R"({"on":true})", 200,
             "已开启，机器确认"},
            {"masked: the state did not follow", kLine1 + "/machines/03/outputs/8",
             R"({"on":true})", 502, "已发送，机器未确认"},
            {"lock", kLine1 + "/machines/03/actions/lock", "", 200, "已锁定，机器确认"},
            {"locked, and the state did not follow", kLine1 + "/machines/03/outputs/8",
             R"({"on":true})", 423, "机器已锁定"},
        };
        for (const auto& step : steps) {
            const Answer reply = Ask(port, Request("POST", step.target, step.body));
            QVERIFY2(reply.status == step.status, qPrintable(QString::fromUtf8(step.name) + ": " +
                                                             QString::number(reply.status) + " " +
                                                             QString::fromUtf8(reply.body)));
            QCOMPARE(reply.json()["result"].toString(), QString::fromUtf8(step.result));
            QCOMPARE(reply.json()["confirmed"].toBool(), step.status == 200);
            QVERIFY(reply.json()["state"].isObject());
        }

        QCOMPARE(Ask(port, Request("GET", kLine1 + "/machines/05/outputs/1")).json()["on"],
                 QJsonValue(false));
        sim.input("unplug 5");
        QVERIFY(QTest::qWaitFor([&] { return served.monitor.machines()[1].silent; }, 10000));
        Answer reply = Ask(port, Request("GET", kLine1 + "/machines/05/outputs/1"));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.json()["on"], QJsonValue(QJsonValue::Null));
        QCOMPARE(reply.json()["silent"], QJsonValue(true));
        reply = Ask(port, Request("POST", kLine1 + "/machines/05/outputs/1", R"({"on":true})"));
        QCOMPARE(reply.status, 504);
        QCOMPARE(reply.json()["result"].toString(), "已发送，机器没有回复");
        QVERIFY(reply.json()["state"].isNull());
        reply = Ask(port, Request("POST", kLine1 + "/actions/all-off"));
        QCOMPARE(reply.status, 502);
        QVERIFY2(reply.json()["result"].toString().startsWith("已发送，2 台机器中"),
                 reply.body.constData());
    }

    // A subscriber gets every change as a data: line holding the object site watch --json
    // writes, without asking again.
    void eventsFollowTheSite() {
        SimProcess sim({"--address", "3"});
        Site site;
        site.lines = {Line("1号线", sim.path())};
        site.profiles.insert("走廊", MachineSettings{});
        site.machines = {Machine("1号线", 3, "3楼配电间")};
        Served served(site);
        QVERIFY(served.answered(1));
        Client events(served.port());
        events.write(Request("GET", "/api/events"));
        QVERIFY(QTest::qWaitFor([&] { return events.stream().contains("\r\n\r\n"); }, 5000));
        QVERIFY(events.stream().startsWith("HTTP/1.1 200 OK\r\n"));
        QVERIFY(events.stream().contains("Content-Type: text/event-stream"));
        QCOMPARE(served.server.subscribers(), 1);

        const Answer reply = Ask(
            served.port(), Request("POST", kLine1 + "/machines/03/outputs/5", R"({"on":true})"));
        QCOMPARE(reply.status, 200);
        QJsonObject state;
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const QByteArray& line : events.stream().split('\n')) {
                    if (line.startsWith("data: ")) {
                        const QJsonObject event = QJsonDocument::fromJson(line.mid(6)).object();
                        if (event["event"].toString() == "state") {
                            state = event;
                        }
                    }
                }
                return !state.isEmpty();
            },
            5000));
        QCOMPARE(state["line"].toString(), "1号线");
        QCOMPARE(state["address"].toString(), "03");
        QCOMPARE(state["name"].toString(), "3楼配电间");
        QVERIFY(OutputOn(state, 5));
        QVERIFY(events.stream().contains(R"("event":"action")"));
        events.socket().abort();
        QVERIFY(QTest::qWaitFor([&] { return served.server.subscribers() == 0; }, 5000));
    }

    // A stream starts where everything stands (a snapshot of each line and machine, with the id
    // of the last event); a client that comes back with the Last-Event-ID it last saw gets what
    // it missed, in order, and then the snapshot; an id the server does not hold (another run)
    // gets the snapshot alone.
    void eventStreamResumes() {
        SimProcess sim({"--address", "3"});
        Site site;
        site.lines = {Line("1号线", sim.path())};
        site.profiles.insert("走廊", MachineSettings{});
        site.machines = {Machine("1号线", 3, "3楼配电间")};
        Served served(site);
        QVERIFY(served.answered(1));
        struct Event {
            QByteArray id;
            QJsonObject data;
        };
        // The events a stream has sent so far, each with the id it carries.
        auto eventsOf = [](const QByteArray& stream) {
            std::vector<Event> events;
            const qsizetype body = stream.indexOf("\r\n\r\n");
            QByteArray id;
            for (const QByteArray& line : stream.mid(body + 4).split('\n')) {
                if (line.startsWith("id: ")) {
                    id = line.mid(4);
                } else if (line.startsWith("data: ")) {
                    events.push_back({id, QJsonDocument::fromJson(line.mid(6)).object()});
                }
            }
            return events;
        };
        auto subscribe = [&](Client& client, const QByteArray& last, int count) {
            client.write(
                Request("GET", "/api/events", {},
                        "Host: 127.0.0.1\r\n" +
                            (last.isEmpty() ? QByteArray() : "Last-Event-ID: " + last + "\r\n")));
            std::vector<Event> events;
            (void)QTest::qWaitFor(
                [&] {
                    events = eventsOf(client.stream());
                    return static_cast<int>(events.size()) >= count;
                },
                5000);
            return events;
        };
        auto switchOutput = [&](int channel) {
            const QByteArray target =
                kLine1 + "/machines/03/outputs/" + QByteArray::number(channel);
            return Ask(served.port(), Request("POST", target, R"({"on":true})")).status;
        };

        Client first(served.port());
        std::vector<Event> events = subscribe(first, {}, 2);
        QCOMPARE(events.size(), std::size_t(2));
        QCOMPARE(events[0].data["event"].toString(), "snapshot");
        QCOMPARE(events[0].data["line"].toString(), "1号线");
        QVERIFY(events[0].data["open"].toBool());
        QCOMPARE(events[1].data["event"].toString(), "snapshot");
        QCOMPARE(events[1].data["address"].toString(), "03");
        QCOMPARE(events[1].data["name"].toString(), "3楼配电间");
        QVERIFY(!OutputOn(events[1].data["state"].toObject(), 5));
        QVERIFY(events[1].id.contains('-'));
        QCOMPARE(switchOutput(5), 200);
        QVERIFY(QTest::qWaitFor([&] { return eventsOf(first.stream()).size() >= 4; }, 5000));
        const QByteArray seen = eventsOf(first.stream()).back().id;
        QVERIFY(seen != events[1].id);
        first.socket().abort();
        QVERIFY(QTest::qWaitFor([&] { return served.server.subscribers() == 0; }, 5000));

        QCOMPARE(switchOutput(6), 200);  // while away
        Client back(served.port());
        events = subscribe(back, seen, 4);
        QVERIFY(events.size() >= 4);
        const auto missed = std::find_if(events.begin(), events.end(), [](const Event& e) {
            return e.data["event"].toString() == "state";
        });
        QVERIFY2(missed != events.end(), "the state missed is replayed");
        QVERIFY(OutputOn(missed->data, 6));
        QVERIFY(missed->id.split('-').last().toLongLong() > seen.split('-').last().toLongLong());
        const auto snapshot = std::find_if(events.begin(), events.end(), [](const Event& e) {
            return e.data["event"].toString() == "snapshot" && e.data.contains("address");
        });
        QVERIFY(snapshot != events.end());
        QVERIFY(missed < snapshot);
        QVERIFY(OutputOn(snapshot->data["state"].toObject(), 6));

        Client stranger(served.port());
        events = subscribe(stranger, "another-run-7", 2);
        QCOMPARE(events.front().data["event"].toString(), "snapshot");
        QVERIFY(OutputOn(events[1].data["state"].toObject(), 6));
    }

    // Malformed requests, each on its own connection: a clear error, nothing sent to a machine,
    // and the server goes on serving the others.
    void badRequestsAreRefusedAndNothingIsSent() {
        SimProcess sim({"--address", "3"});
        Site site;
        site.lines = {Line("1号线", sim.path())};
        site.profiles.insert("走廊", MachineSettings{});
        site.machines = {Machine("1号线", 3, "")};
        Served served(site);
        QVERIFY(served.answered(1));
        const quint16 port = served.port();
        sim.output();
        const QByteArray output = kLine1 + "/machines/03/outputs/1";
        const struct {
            const char* name;
            QByteArray bytes;
            int status;
            const char* error;
        } cases[] = {
            {"garbage", "\x16\x03\x01 hello\r\n\r\n", 400, "无法识别的请求行"},
            {"body over 4 kB", Request("POST", output, QByteArray(5000, ' ') + R"({"on":true})"),
             413, "请求内容超过 4096 字节"},
            {"head over 8 kB", "GET / HTTP/1.1\r\nX: " + QByteArray(9000, 'a') + "\r\n\r\n", 431,
             "请求头超过 8192 字节"},
            {"dot dot", Request("GET", "/api/../../etc/passwd"), 404, "没有这个地址"},
            {"NUL", Request("POST", "/api/lines/1%00/machines/03/outputs/1", R"({"on":true})"), 400,
             "路径中含有空字符"},
            {"number for a boolean", Request("POST", output, R"({"on": 1})"), 400, "\"on\" 应为"},
            {"line not UTF-8",
             Request("POST", "/api/lines/%C0%AF/machines/03/outputs/1", R"({"on":true})"), 400,
             "路径中的线路名称不是 UTF-8"},
            {"cross-site POST",
             Request("POST", output, R"({"on":true})",
                     "Host: 127.0.0.1\r\nOrigin: http://evil.example\r\n"),
             403, "拒绝来自其他网页的请求"},
            {"chunked",
             "POST " + output +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                 "Transfer-Encoding: chunked\r\n\r\nc\r\n{\"on\":true}\r\n0\r\n\r\n",
             501, "不支持分块传输"},
        };
        for (const auto& c : cases) {
            const Answer reply = Ask(port, c.bytes);
            QVERIFY2(reply.status == c.status, c.name);
            QVERIFY2(reply.error().startsWith(QString::fromUtf8(c.error)),
                     qPrintable(QString::fromUtf8(c.name) + ": " + reply.error()));
            QVERIFY2(reply.head.contains("Content-Type: application/json"), c.name);
        }
        QVERIFY2(OnlyQueries(sim.received()), "a refused request sent nothing");
        QCOMPARE(Ask(port, Request("GET", output)).json()["on"].toBool(), false);
        // A body too large is refused from its head, before it is sent.
        Client client(port);
        client.write("POST " + output +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n");
        const Answer early = client.read();
        QCOMPARE(early.status, 413);
        QVERIFY(early.closed);
        QCOMPARE(Ask(port, Request("GET", "/api/site")).status, 200);
    }

    // A head sent a byte at a time is cut off at the request's time limit; an idle connection is
    // closed; past the connection limit, a new one is turned away; the others are served.
    void limitsOnTimeAndConnections() {
        Site site;
        site.lines = {Line("1号线", "/dev/null")};
        ServerLimits limits;
        limits.requestMs = 1000;
        limits.idleMs = 1500;
        limits.maxConnections = 3;
        limits.reservedForSwitching = 0;
        Served served(site, {}, limits);
        const quint16 port = served.port();
        Client slow(port);
        const QByteArray head = Request("GET", "/api/site");
        QElapsedTimer clock;
        clock.start();
        for (qsizetype i = 0; i < head.size() - 2 && slow.connected(); ++i) {
            slow.write(head.mid(i, 1));
            QTest::qWait(100);
            if (i == 3) {
                QCOMPARE(Ask(port, Request("GET", "/api/site")).status, 200);
            }
        }
        const Answer cut = slow.read(3000);
        QCOMPARE(cut.status, 408);
        QVERIFY(cut.closed);
        QVERIFY(clock.elapsed() < 3000);

        Client a(port);
        Client b(port);
        Client c(port);
        QVERIFY(QTest::qWaitFor([&] { return served.server.connections() == 3; }, 2000));
        Client d(port);
        const Answer turned = d.read(3000);
        QCOMPARE(turned.status, 503);
        QCOMPARE(turned.error(), "连接太多，请稍后再试");
        QVERIFY(turned.head.contains("\r\nRetry-After: 5"));
        // The idle ones are let go, and then there is room again.
        QVERIFY(QTest::qWaitFor([&] { return !a.connected() && !b.connected() && !c.connected(); },
                                5000));
        QCOMPARE(Ask(port, Request("GET", "/api/site")).status, 200);
    }

    // On an address beyond loopback every request of the API carries the token: without it 401,
    // a wrong one 401 and, repeated, 429 even for the right one; the page logs in to a cookie.
    void tokenOnANonLoopbackAddress() {
        Site site;
        site.lines = {Line("1号线", "/dev/null")};
        const QByteArray token = "5f0c7a9e2b1d4c6e8f0a3b5c7d9e1f20";
        Served served(site, ApiAccess{token, false, {}}, {}, QHostAddress::AnyIPv4);
        QVERIFY2(served.error.isEmpty(), qPrintable(served.error));
        const quint16 port = served.port();
        const QByteArray host = "Host: 192.0.2.10:8040\r\n";
        Answer reply = Ask(port, Request("GET", "/api/site", {}, host));
        QCOMPARE(reply.status, 401);
        QVERIFY(reply.head.contains("WWW-Authenticate: Bearer"));
        QCOMPARE(reply.error(), "需要令牌：请求头 Authorization: Bearer 令牌");
        QCOMPARE(Ask(port, Request("GET", "/api/site", {},
                                   host + "Authorization: Bearer " + token + "\r\n"))
                     .status,
                 200);
        QCOMPARE(Ask(port, Request("GET", "/", {}, host)).status, 200);

        reply = Ask(port, Request("POST", "/api/login", R"({"token":")" + token + R"("})",
                                  host + "Origin: http://192.0.2.10:8040\r\n"));
        QCOMPARE(reply.status, 200);
        QVERIFY2(reply.head.contains("\r\nSet-Cookie: cmdlookup-token=" + token +
                                     "; Path=/; HttpOnly; SameSite=Strict"),
                 reply.head.constData());
        QCOMPARE(Ask(port, Request("GET", "/api/site", {},
                                   host + "Cookie: cmdlookup-token=" + token + "\r\n"))
                     .status,
                 200);

        for (int i = 0; i < FailureThrottle::kFreeFailures; ++i) {
            QCOMPARE(Ask(port, Request("GET", "/api/site", {},
                                       host + "Authorization: Bearer wrong-token-" +
                                           QByteArray::number(i) + "\r\n"))
                         .status,
                     401);
        }
        reply = Ask(port, Request("GET", "/api/site", {},
                                  host + "Authorization: Bearer " + token + "\r\n"));
        QCOMPARE(reply.status, 429);
        QVERIFY(reply.head.contains("Retry-After: 1"));
        QCOMPARE(reply.error(), "令牌错误次数太多，请 1 秒后再试");
        // A browser that opens the address meanwhile reads the same as a page.
        reply = Ask(port, Request("GET", "/api/site", {}, host + "Accept: text/html\r\n"));
        QCOMPARE(reply.status, 429);
        QVERIFY2(reply.head.contains("Content-Type: text/html"), reply.head.constData());
        QVERIFY(QString::fromUtf8(reply.body).contains("令牌错误次数太多"));
        QTest::qWait(1100);
        QCOMPARE(Ask(port, Request("GET", "/api/site", {},
                                   host + "Authorization: Bearer " + token + "\r\n"))
                     .status,
                 200);
    }

    // HTTPS from a certificate and key made for the test; Qt's own client reads the site, and
    // the page's cookie is Secure.
    void httpsWithACertificate() {
#if !QT_CONFIG(ssl)
        // A Windows build's Qt has no TLS: the command refuses --cert there.
        QVERIFY(!SiteServer::tlsAvailable());
#else
        QVERIFY(SiteServer::tlsAvailable());
        QTemporaryDir dir;
        const TestCertificate made = MakeCertificate(dir, "cert");
        QVERIFY(!made.cert.isEmpty());
        const QString cert = made.cert;
        const QString key = made.key;
        Site site;
        site.lines = {Line("1号线", "/dev/null")};
        const QByteArray token = "5f0c7a9e2b1d4c6e8f0a3b5c7d9e1f20";
        SiteMonitor monitor(site);
        SiteServer server(monitor, ApiAccess{token, false, {}});
        QCOMPARE(server.useTls(dir.filePath("none.pem"), key).isEmpty(), false);
        QCOMPARE(server.useTls(key, key).isEmpty(), false);  // a key is no certificate
        QVERIFY(server.useTls(cert, key).isEmpty());
        QVERIFY(server.listen(QHostAddress::LocalHost, 0).isEmpty());

        QNetworkAccessManager manager;
        auto ask = [&](QNetworkRequest request, const QByteArray& body = {}) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(QSslCertificate::fromPath(cert));
            tls.setPeerVerifyMode(QSslSocket::VerifyNone);
            request.setSslConfiguration(tls);
            QNetworkReply* reply =
                body.isNull() ? manager.get(request) : manager.post(request, body);
            (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000);
            reply->deleteLater();
            return reply;
        };
        const QUrl base(QStringLiteral("https://127.0.0.1:%1").arg(server.port()));
        QNetworkRequest site_(base.resolved(QUrl("/api/site")));
        site_.setRawHeader("Authorization", "Bearer " + token);
        QNetworkReply* reply = ask(site_);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(QJsonDocument::fromJson(reply->readAll()).object().contains("lines"));
        QNetworkRequest login(base.resolved(QUrl("/api/login")));
        login.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        reply = ask(login, R"({"token":")" + token + R"("})");
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY2(reply->rawHeader("Set-Cookie").endsWith("; HttpOnly; SameSite=Strict; Secure"),
                 reply->rawHeader("Set-Cookie").constData());
        QCOMPARE(reply->rawHeader("Strict-Transport-Security"), "max-age=31536000");

        // TLS 1.2 only with an ephemeral key exchange: RSA's is refused, ECDHE's taken.
        auto handshakes = [&](const char* cipher) {
            QSslSocket client;
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setPeerVerifyMode(QSslSocket::VerifyNone);
            tls.setProtocol(QSsl::TlsV1_2);
            tls.setCiphers({QSslCipher(QString::fromLatin1(cipher))});
            client.setSslConfiguration(tls);
            bool failed = false;
            connect(&client, &QAbstractSocket::errorOccurred, &client, [&] { failed = true; });
            client.connectToHostEncrypted("127.0.0.1", server.port());
            // Refused, not merely slow: the handshake ends one way or the other.
            return QTest::qWaitFor([&] { return client.isEncrypted() || failed; }, 5000) &&
                   client.isEncrypted();
        };
        QVERIFY(handshakes("ECDHE-RSA-AES128-GCM-SHA256"));
        for (const char* rsa : {"AES128-SHA", "AES128-GCM-SHA256", "AES256-GCM-SHA384"}) {
            QVERIFY2(!handshakes(rsa), rsa);
        }

        // A key that is not the certificate's is refused at the start, not at every handshake.
        const TestCertificate other = MakeCertificate(dir, "other");
        QVERIFY(!other.cert.isEmpty());
        SiteServer mismatched(monitor, ApiAccess{token, false, {}});
        const QString error = mismatched.useTls(cert, other.key);
        QVERIFY2(error.startsWith("私钥 " + other.key + " 与证书 " + cert + " 不能一起使用"),
                 qPrintable(error));
        Site served;
        served.lines = {Line("1号线", "/dev/null")};
        const QString file = dir.filePath("site.json");
        QVERIFY(WriteSiteFile(file, served).isEmpty());
        QProcess command;
        command.start(CMDLOOKUP_PROGRAM, {"serve", file, "--listen", "127.0.0.1:0", "--cert", cert,
                                          "--key", other.key});
        QVERIFY(command.waitForFinished(20000));
        QCOMPARE(command.exitCode(), int(kExitUsage));
        const QString said = QString::fromUtf8(command.readAllStandardError());
        QVERIFY2(said.contains("与证书 " + cert + " 不能一起使用"), qPrintable(said));
        QVERIFY(!command.readAllStandardOutput().contains("正在服务"));
#endif
    }

    // A port pulled while serving: 409 on that line and nothing sent, the other line served; the
    // line back once its port returns at the same path.
    void portPulledWhileServing() {
        QTemporaryDir dir;
        const QString link = dir.filePath("ttyUSB0");
        auto pulled = std::make_unique<SimProcess>(QStringList{"--address", "3", "--link", link});
        SimProcess other({"--address", "5"});
        Site site;
        site.lines = {Line("1号线", link), Line("2号线", other.path())};
        site.profiles.insert("走廊", MachineSettings{});
        site.machines = {Machine("1号线", 3, ""), Machine("2号线", 5, "")};
        Served served(site);
        QVERIFY(served.answered(2));
        const quint16 port = served.port();
        Answer reply =
            Ask(port, Request("POST", kLine1 + "/machines/03/outputs/1", R"({"on":true})"));
        QVERIFY(reply.json()["confirmed"].toBool());
        pulled.reset();
        QVERIFY(QTest::qWaitFor([&] { return !served.monitor.lines()[0].open; }, 5000));
        // Its machine is unreachable: what it holds is unknown, not the last state read.
        reply = Ask(port, Request("GET", kLine1 + "/machines/03/outputs/1"));
        QCOMPARE(reply.status, 200);
        QVERIFY2(reply.json()["on"].isNull(), reply.body.constData());
        QVERIFY(reply.json()["unreachable"].toBool());
        const QJsonObject machine =
            Ask(port, Request("GET", "/api/site")).json()["lines"][0]["machines"][0].toObject();
        QVERIFY(machine["unreachable"].toBool());
        QVERIFY(machine["state"].isNull());
        QVERIFY(OutputOn(machine["lastState"].toObject(), 1));
        QVERIFY(!Ask(port, Request("GET", kLine2 + "/machines/05")).json()["unreachable"].toBool());
        reply = Ask(port, Request("POST", kLine1 + "/machines/03/outputs/1", R"({"on":true})"));
        QCOMPARE(reply.status, 409);
        QVERIFY2(!reply.error().isEmpty(), reply.body.constData());
        reply = Ask(port, Request("POST", kLine2 + "/machines/05/outputs/1", R"({"on":true})"));
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.json()["confirmed"].toBool());
        QVERIFY(!Ask(port, Request("GET", "/api/site")).json()["lines"][0]["open"].toBool());

        SimProcess back({"--address", "3", "--link", link});
        QVERIFY(QTest::qWaitFor([&] { return served.monitor.lines()[0].open; }, 10000));
        reply = Ask(port, Request("POST", kLine1 + "/machines/03/outputs/1", R"({"on":true})"));
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.json()["confirmed"].toBool());
    }

    // A machine whose every reply is damaged: the switch's answer and the machine say so.
    void aMachineWithDamagedReplies() {
        SimProcess line({"--address", "3", "--bad-check-at", "3"});
        Site site;
        site.lines = {Line("1号线", line.path())};
        site.profiles.insert("走廊", MachineSettings{});
        site.machines = {Machine("1号线", 3, "")};
        Served served(site);
        QVERIFY(QTest::qWaitFor([&] { return served.monitor.machines()[0].damaged >= 2; }, 5000));
        const Answer reply = Ask(
            served.port(), Request("POST", kLine1 + "/machines/03/outputs/2", R"({"on":true})"));
        QCOMPARE(reply.status, 502);
        QCOMPARE(reply.json()["result"].toString(), QString("已发送，机器的回复损坏，无法确认"));
        QVERIFY(!reply.json()["confirmed"].toBool());
        const QJsonObject machine =
            Ask(served.port(), Request("GET", kLine1 + "/machines/03")).json();
        QVERIFY(machine["lastReplyDamaged"].toBool());
        QVERIFY(machine["damaged"].toInt() >= 2);
        QVERIFY(machine["state"].isNull());
    }

    // The command: beyond loopback it will not start without a token file; a token file is made
    // for its owner and its path printed, never the token; a bad address or half of TLS refused.
    void commandRefusesAnOpenAddress() {
        QTemporaryDir dir;
        Site site;
        site.lines = {Line("1号线", "/dev/null")};
        const QString file = dir.filePath("site.json");
        QVERIFY(WriteSiteFile(file, site).isEmpty());
        Run run = RunServe({file, "--listen", "example.com:80"});
        QCOMPARE(run.code, int(kExitUsage));
        QVERIFY(run.err.contains("--listen 应为"));
        run = RunServe({file, "--cert", file});
        QCOMPARE(run.code, int(kExitUsage));
        QVERIFY(run.err.contains("--cert 与 --key 须一起给出"));

        const QString tokenFile = dir.filePath("令牌");
        QProcess serve;
        serve.start(CMDLOOKUP_PROGRAM,
                    {"serve", file, "--listen", "0.0.0.0:0", "--token-file", tokenFile});
        QVERIFY(QTest::qWaitFor(
            [&] { return serve.canReadLine() || serve.state() == QProcess::NotRunning; }, 10000));
        QTest::qWait(300);
        const QString printed =
            QString::fromUtf8(serve.readAllStandardOutput()).replace("\r\n", "\n");
        serve.terminate();
        serve.waitForFinished(5000);
        QFile made(tokenFile);
        QVERIFY(made.open(QIODevice::ReadOnly));
        const QByteArray token = made.readAll().trimmed();
        QCOMPARE(token.size(), 64);
#ifndef Q_OS_WIN  // Windows keeps a file to its owner by the folder's access rights, not a mode
        QCOMPARE(made.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                       QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
#endif
        QVERIFY2(printed.startsWith("令牌文件：" + QFileInfo(tokenFile).absoluteFilePath() +
                                    "（新建，只有本用户可读）\n"),
                 qPrintable(printed));
        QVERIFY(!printed.contains(QString::fromLatin1(token)));
        // Where it can be opened, each an address of this machine's interfaces (loopback last),
        // never 0.0.0.0, which no phone can open.
        QVERIFY2(!printed.contains("0.0.0.0"), qPrintable(printed));
        const QRegularExpression url(R"(http://([0-9.]+):(\d+)/)");
        QList<QHostAddress> shown;
        quint16 port = 0;
        for (auto match = url.globalMatch(printed); match.hasNext();) {
            const QRegularExpressionMatch next = match.next();
            shown.append(QHostAddress(next.captured(1)));
            port = next.captured(2).toUShort();
        }
        QVERIFY2(printed.contains("正在服务现场 " + file + "：http://"), qPrintable(printed));
        QVERIFY2(!shown.isEmpty(), qPrintable(printed));
        QCOMPARE(shown.back(), QHostAddress(QHostAddress::LocalHost));
        QVERIFY(printed.contains(QStringLiteral("也可以打开：http://127.0.0.1:%1/").arg(port)));
        const QList<QHostAddress> interfaces = QNetworkInterface::allAddresses();
        for (const QHostAddress& address : shown) {
            QVERIFY2(interfaces.contains(address), qPrintable(address.toString()));
        }
        QCOMPARE(shown.size(), static_cast<qsizetype>(std::count_if(
                                   interfaces.begin(), interfaces.end(), [](const QHostAddress& a) {
                                       return a.protocol() == QAbstractSocket::IPv4Protocol;
                                   })));
    }

    // On loopback without a token, a request that names this machine by its own host name (which
    // resolves to it) is served as one naming localhost; another name is still refused.
    void ownHostNameIsLoopback() {
        const QString name = QHostInfo::localHostName().toLower();
        const QList<QHostAddress> resolved = QHostInfo::fromName(name).addresses();
        if (name.isEmpty() || resolved.isEmpty()) {
            QSKIP("this machine's host name does not resolve");
        }
        QTemporaryDir dir;
        Site site;
        site.lines = {Line("1号线", "/dev/null")};
        const QString file = dir.filePath("site.json");
        QVERIFY(WriteSiteFile(file, site).isEmpty());
        QProcess serve;
        serve.start(CMDLOOKUP_PROGRAM, {"serve", file, "--listen", "127.0.0.1:0"});
        QVERIFY(QTest::qWaitFor([&] { return serve.canReadLine(); }, 10000));
        const QString first = QString::fromUtf8(serve.readLine());
        const auto port = static_cast<quint16>(
            QRegularExpression(R"(127\.0\.0\.1:(\d+)/)").match(first).captured(1).toUInt());
        QVERIFY2(port != 0, qPrintable(first));
        const QByteArray ownHost =
            "Host: " + name.toUtf8() + ':' + QByteArray::number(port) + "\r\n";
        Answer reply = Ask(port, Request("GET", "/api/site", {}, ownHost));
        QVERIFY2(reply.status == 200, reply.body.constData());
        reply =
            Ask(port, Request("GET", "/api/site", {}, "Host: " + name.toUtf8() + ".example\r\n"));
        QCOMPARE(reply.status, 403);
        serve.kill();  // how serve ends is commandEndsNormallyWhenStopped's (terminate is POSIX's)
        QVERIFY(serve.waitForFinished(5000));
    }

    // How the command ends, as the guide says: stopped by the service manager (SIGTERM) or with
    // Ctrl+C, a normal end (0); an address already served refused with exit 1, naming it.
    void commandEndsNormallyWhenStopped() {
#ifdef Q_OS_WIN
        QSKIP("SIGTERM and SIGINT are POSIX signals");
#else
        QTemporaryDir dir;
        Site site;
        site.lines = {Line("1号线", "/dev/null")};
        const QString file = dir.filePath("site.json");
        QVERIFY(WriteSiteFile(file, site).isEmpty());
        for (const int signal : {SIGTERM, SIGINT}) {
            QProcess serve;
            serve.start(CMDLOOKUP_PROGRAM, {"serve", file, "--listen", "127.0.0.1:0"});
            QVERIFY(QTest::qWaitFor([&] { return serve.canReadLine(); }, 10000));
            const QString serving = QString::fromUtf8(serve.readLine()).trimmed();
            static const QRegularExpression served(QStringLiteral("127\\.0\\.0\\.1:([0-9]+)/"));
            const QString port = served.match(serving).captured(1);
            QVERIFY2(serving.startsWith("正在服务现场 ") && port.toInt() > 0, qPrintable(serving));
            if (signal == SIGTERM) {
                const Run taken = RunServe({file, "--listen", "127.0.0.1:" + port});
                QCOMPARE(taken.code, int(kExitPortError));
                QVERIFY2(
                    taken.err.startsWith("cmdlookup: 无法在 127.0.0.1 端口 " + port + " 上服务"),
                    qPrintable(taken.err));
            }
            ::kill(static_cast<pid_t>(serve.processId()), signal);
            QVERIFY(serve.waitForFinished(10000));
            QCOMPARE(serve.exitStatus(), QProcess::NormalExit);
            QCOMPARE(serve.exitCode(), int(kExitOk));
        }
#endif
    }

    // Every address but this machine's own needs a token file: a LAN address, either wildcard,
    // IPv6 of any scope, an IPv4 address written as IPv6. Refused before anything is bound or
    // opened, so that nothing serves even for a moment; loopback ones are served.
    void commandRefusesEveryOpenAddressWithoutAToken() {
        QTemporaryDir dir;
        Site site;
        site.lines = {Line("1号线", "/dev/null")};
        const QString file = dir.filePath("site.json");
        QVERIFY(WriteSiteFile(file, site).isEmpty());
        for (const char* address :
             {"0.0.0.0:0", "[::]:0", "192.168.1.20:8040", "10.0.0.7:0", "172.16.5.1:0",
              "169.254.10.1:0", "[fe80::1]:0", "[2001:db8::7]:8040", "[::ffff:192.168.1.20]:0",
              "[::ffff:0.0.0.0]:0"}) {
            const Run run = RunServe({file, "--listen", address}, 5000);
            QVERIFY2(run.code == kExitUsage, address);
            QCOMPARE(run.err,
                     QStringLiteral("cmdlookup: 在本机以外的地址 %1 上服务需要 "
                                    "--token-file：否则网络上的任何人都能开关这个现场的电源\n")
                         .arg(address));
            QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        }
        for (const char* address : {"127.0.0.1:0", "[::1]:0", "localhost:0", "127.0.0.9:0"}) {
            QProcess serve;
            serve.start(CMDLOOKUP_PROGRAM, {"serve", file, "--listen", address});
            QVERIFY2(QTest::qWaitFor([&] { return serve.canReadLine(); }, 10000), address);
            QVERIFY2(serve.readLine().startsWith("正在服务现场 "), address);
            serve.kill();
            serve.waitForFinished();
        }
    }
};

}  // namespace cmdlookup

QTEST_GUILESS_MAIN(cmdlookup::SiteServerTest)
#include "site_server_test.moc"
