// The site served, measured end to end: `cmdlookup`'s server and site monitor in this process,
// in front of cmdlookup-sim on pseudo-terminals keeping the wire's time; clients in processes of
// their own. Beside each figure its bare reference in the same run:
//   - GET /api/site of 150 machines (5 lines × 30) under wrk with 50 connections, its p99,
//     beside a bare QTcpServer answering every request with a fixed answer of the same size;
//   - a POST switching an output on a line at 9600 baud, from the request written to the answer
//     read, beside its budget: the line's queue wait (at most the status exchange under way and
//     its pause) + two frames' wire time (the switching frame and the read-back exchange, with
//     the pauses the line keeps after each) + 5 ms;
//   - the same POST on a line of the 150 (115200 baud) while wrk asks for /api/site with 50
//     clients, beside its budget by the same rule;
//   - the rounds of a line of 30 machines with 100 event subscribers, beside the same with none
//     (an output switched every 200 ms in both, so that there are events to send);
//   - attacks on `cmdlookup serve` in a process of its own (this build's, or the program given
//     with --program): an operator's client on 127.0.0.2 asking every 50 ms while attackers on
//     127.0.0.1 and its neighbours (another process) drop TLS handshakes, hold silent TLS
//     connections, hold every connection they can, pipeline the page without reading it, or
//     subscribe to the events from eight addresses; each beside the same with no attack: the
//     operator's p99 and serve's peak resident memory.
// Prints one table with every goal, met or not.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "serve/site_server.h"
#include "tests/support/sim_process.h"
#include "tests/support/site_fixture.h"

namespace cmdlookup {
namespace {

constexpr int kBitsPerByte = 10;  // 8N1

double WireMs(double bytes, int baud) {
    return 1000.0 * bytes * kBitsPerByte / baud;
}

QStringList Addresses(int count) {
    QStringList args{"--quiet"};
    for (int address = 1; address <= count; ++address) {
        args << "--address" << QString::number(address);
    }
    return args;
}

SiteLine LineAt(const QString& name, const QString& port, int baud, int pauseMs) {
    SiteLine line;
    line.name = name;
    line.port = port;
    line.baud = baud;
    line.timeoutMs = 100;
    line.pauseMs = pauseMs;
    return line;
}

// The event loop runs for `ms`, or until `done` holds (looked at every millisecond). Not
// QTest::qWait(): it sleeps 10 ms at a time between events, which the server in this process
// would then wait too.
bool Until(const std::function<bool()>& done, int ms) {
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if ((done && done()) || clock.elapsed() >= ms) {
            loop.quit();
        }
    });
    poll.start(1);
    if (!(done && done())) {
        loop.exec();
    }
    return done && done();
}
void Wait(int ms) {
    Until(nullptr, ms);
}

// wrk's p99 (ms) for `url`: 2 threads, 50 connections, 5 s; -1 when it did not run.
double WrkP99(const QString& url, QString* summary) {
    QProcess wrk;
    wrk.start("wrk", {"-t2", "-c50", "-d5s", "--latency", url});
    if (!wrk.waitForStarted(5000)) {
        return -1;
    }
    (void)Until([&] { return wrk.state() == QProcess::NotRunning; }, 30000);
    const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
    double p99 = -1;
    for (const QString& line : out.split(u'\n')) {
        const QString t = line.trimmed();
        if (t.startsWith("99%")) {
            const QString value = t.section(u' ', -1);
            p99 = value.endsWith("us")   ? value.chopped(2).toDouble() / 1000
                  : value.endsWith("ms") ? value.chopped(2).toDouble()
                  : value.endsWith("s")  ? value.chopped(1).toDouble() * 1000
                                         : -1;
        }
        if (t.startsWith("Requests/sec:")) {
            *summary = t.section(u' ', -1) + " req/s";
        }
    }
    return p99;
}

// A POST and its whole answer over one connection; the time in ms, or -1.
double Post(quint16 port, const QByteArray& target, const QByteArray& body) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!Until([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000)) {
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    socket.write("POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    const bool done = Until(
        [&] {
            answer += socket.readAll();
            const qsizetype end = answer.indexOf("\r\n\r\n");
            if (end < 0) {
                return false;
            }
            const qsizetype at = answer.indexOf("Content-Length: ");
            return answer.size() >= end + 4 + answer.mid(at + 16, 8).split('\r').first().toInt();
        },
        5000);
    return done && answer.startsWith("HTTP/1.1 200") && answer.contains("\"confirmed\":true")
               ? clock.nsecsElapsed() / 1e6
               : -1;
}

struct SiteFigures {
    double p99 = -1, bareP99 = -1;
    QString rate, bareRate;
    qsizetype bytes = 0;
    // A POST on one of the 150's lines while wrk asks for the site: the slowest, its budget.
    double loadedWorst = -1, loadedMedian = -1, loadedBudget = 0;
    int loadedFailed = 0, loaded = 0;
};

// The budget of a POST on a line at `baud` with `pauseMs`: the line's queue wait (at most the
// status exchange under way and its pause) + two frames' wire time (the switching frame and the
// read-back exchange, with the pauses the line keeps after each) + 5 ms.
double PostBudget(int baud, int pauseMs) {
    // 状态查询 6 bytes out, its reply 7 back; a switching frame 6 bytes.
    const double exchange = WireMs(13, baud);
    return (exchange + pauseMs) + (WireMs(6, baud) + pauseMs) + (exchange + pauseMs) + 5;
}

SiteFigures GetSite() {
    SiteFigures figures;
    std::vector<std::unique_ptr<SimProcess>> sims;
    Site site;
    site.profiles.insert("p", MachineSettings{});
    site.profiles.insert("走廊", MachineSettings{});
    for (int l = 1; l <= 5; ++l) {
        sims.push_back(std::make_unique<SimProcess>(Addresses(30)));
        const QString name = QStringLiteral("%1号线").arg(l);
        site.lines.push_back(LineAt(name, sims.back()->path(), 115200, 5));
        for (int a = 1; a <= 30; ++a) {
            SiteMachine machine = site_fixture::Machine(name, a, QStringLiteral("机柜 %1").arg(a));
            machine.profile = "p";
            machine.settings.reset();
            machine.outputs =
                OutputNames{"投影机", "功放 1", "功放 2", "调音台", "", "", "", "灯光"};
            site.machines.push_back(machine);
        }
    }
    SiteMonitor monitor(site);
    SiteServer server(monitor, {});
    server.listen(QHostAddress::LocalHost, 0);
    monitor.start();
    (void)Until(
        [&] {
            return std::all_of(monitor.machines().begin(), monitor.machines().end(),
                               [](const MachineLive& m) { return m.state.has_value(); });
        },
        20000);
    figures.bytes = SiteBody(monitor).size();
    const QString url = QStringLiteral("http://127.0.0.1:%1/api/site").arg(server.port());
    figures.p99 = WrkP99(url, &figures.rate);

    // A switch while the site is asked for as above, on 1号线 (115200 baud, pause 5 ms).
    QProcess wrk;
    wrk.start("wrk", {"-t2", "-c50", "-d5s", url});
    std::vector<double> times;
    if (wrk.waitForStarted(5000)) {
        Wait(500);
        for (int i = 0; i < 30 && wrk.state() == QProcess::Running; ++i) {
            Wait(37 + 11 * (i % 5));
            const double ms =
                Post(server.port(), "/api/lines/1%E5%8F%B7%E7%BA%BF/machines/01/outputs/3",
                     i % 2 ? R"({"on":false})" : R"({"on":true})");
            ++figures.loaded;
            if (ms < 0) {
                ++figures.loadedFailed;
            } else {
                times.push_back(ms);
            }
        }
        (void)Until([&] { return wrk.state() == QProcess::NotRunning; }, 30000);
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        figures.loadedMedian = times[times.size() / 2];
        figures.loadedWorst = times.back();
    }
    figures.loadedBudget = PostBudget(115200, 5);
    monitor.stop();

    // The bare reference: a QTcpServer on the same event loop writing a fixed answer of the same
    // size for each request's blank line, with no reading of the request beyond that.
    const QByteArray answer =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
        QByteArray::number(figures.bytes) + "\r\n\r\n" + QByteArray(figures.bytes, 'x');
    QTcpServer bare;
    QObject::connect(&bare, &QTcpServer::newConnection, &bare, [&] {
        while (QTcpSocket* socket = bare.nextPendingConnection()) {
            auto* seen = new QByteArray;
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, seen, &answer] {
                *seen += socket->readAll();
                for (qsizetype end; (end = seen->indexOf("\r\n\r\n")) >= 0;) {
                    seen->remove(0, end + 4);
                    socket->write(answer);
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, seen] {
                delete seen;
                socket->deleteLater();
            });
        }
    });
    bare.listen(QHostAddress::LocalHost, 0);
    figures.bareP99 = WrkP99(QStringLiteral("http://127.0.0.1:%1/api/site").arg(bare.serverPort()),
                             &figures.bareRate);
    return figures;
}

struct PostFigures {
    double median = -1, worst = -1, budget = 0;
    double actMedian = -1;  // the monitor's act() alone, no HTTP: the bare reference
    int failed = 0;
};

PostFigures PostLatency() {
    constexpr int kBaud = 9600, kPause = 20, kPosts = 30;
    SimProcess sim(Addresses(1));
    Site site;
    site.profiles.insert("p", MachineSettings{});
    site.profiles.insert("走廊", MachineSettings{});
    site.lines = {LineAt("1号线", sim.path(), kBaud, kPause)};
    SiteMachine machine = site_fixture::Machine("1号线", 1, "");
    site.machines = {machine};
    SiteMonitor monitor(site);
    SiteServer server(monitor, {});
    server.listen(QHostAddress::LocalHost, 0);
    monitor.start();
    (void)Until([&] { return monitor.machines()[0].state.has_value(); }, 5000);
    std::vector<double> times;
    std::vector<double> acts;
    PostFigures figures;
    for (int i = 0; i < kPosts; ++i) {
        Wait(37 + 11 * (i % 5));
        QElapsedTimer clock;
        clock.start();
        double took = -1;
        monitor.act("1号线", 1, i % 2 ? MonitorAction::OutputOn : MonitorAction::OutputOff, 3,
                    [&](const ActionResult& result) {
                        took = result.confirmed ? clock.nsecsElapsed() / 1e6 : -2;
                    });
        (void)Until([&] { return took != -1; }, 5000);
        if (took > 0) {
            acts.push_back(took);
        }
    }
    std::sort(acts.begin(), acts.end());
    if (!acts.empty()) {
        figures.actMedian = acts[acts.size() / 2];
    }
    for (int i = 0; i < kPosts; ++i) {
        Wait(37 + 11 * (i % 5));  // land anywhere in the round
        const double ms =
            Post(server.port(), "/api/lines/1%E5%8F%B7%E7%BA%BF/machines/01/outputs/3",
                 i % 2 ? R"({"on":false})" : R"({"on":true})");
        if (ms < 0) {
            ++figures.failed;
        } else {
            times.push_back(ms);
        }
    }
    monitor.stop();
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        figures.median = times[times.size() / 2];
        figures.worst = times.back();
    }
    figures.budget = PostBudget(kBaud, kPause);
    return figures;
}

// The child: `count` event subscribers on `port`, from eight loopback addresses (one client
// address has at most a quarter of the connections), reading until killed.
int Subscribers(int count, quint16 port) {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(30 + i % 8)));
        socket->connectToHost(QHostAddress::LocalHost, port);
        QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(), [s = socket.get()] {
            s->write("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        });
        QObject::connect(socket.get(), &QTcpSocket::readyRead, socket.get(),
                         [s = socket.get()] { s->readAll(); });
        sockets.push_back(std::move(socket));
    }
    return QCoreApplication::exec();
}

struct RoundFigures {
    double without = -1, with = -1;
    int subscribed = 0;
};

// The mean round of a line of 30 machines over `seconds`, an output switched every 200 ms.
double MeanRound(SiteMonitor& monitor, SiteServer& server, int seconds) {
    qint64 first = -1, last = -1;
    qint64 rounds = 0;
    QElapsedTimer clock;
    clock.start();
    QMetaObject::Connection c =
        QObject::connect(&monitor, &SiteMonitor::roundDone, &monitor, [&](const QString&, qint64) {
            const qint64 now = clock.nsecsElapsed();
            if (first < 0) {
                first = now;
            } else {
                ++rounds;
            }
            last = now;
        });
    int i = 0;
    while (clock.elapsed() < seconds * 1000) {
        Post(server.port(), "/api/lines/1%E5%8F%B7%E7%BA%BF/machines/05/outputs/1",
             ++i % 2 ? R"({"on":true})" : R"({"on":false})");
        Wait(200);
    }
    QObject::disconnect(c);
    return rounds > 0 ? (last - first) / 1e6 / rounds : -1;
}

RoundFigures Rounds(const QString& self) {
    RoundFigures figures;
    SimProcess sim(Addresses(30));
    Site site;
    site.profiles.insert("p", MachineSettings{});
    site.profiles.insert("走廊", MachineSettings{});
    site.lines = {LineAt("1号线", sim.path(), 9600, 5)};
    for (int a = 1; a <= 30; ++a) {
        SiteMachine machine = site_fixture::Machine("1号线", a, "");
        site.machines.push_back(machine);
    }
    SiteMonitor monitor(site);
    ServerLimits limits;
    limits.maxConnections = 200;
    SiteServer server(monitor, {}, limits);
    server.listen(QHostAddress::LocalHost, 0);
    monitor.start();
    Wait(3000);
    figures.without = MeanRound(monitor, server, 12);
    QProcess child;
    child.start(self, {"--subscribers", "100", QString::number(server.port())});
    (void)Until([&] { return server.subscribers() == 100; }, 10000);
    figures.subscribed = server.subscribers();
    figures.with = MeanRound(monitor, server, 12);
    child.kill();
    child.waitForFinished();
    monitor.stop();
    return figures;
}

// ---- Attacks on `cmdlookup serve` in a process of its own.

const QHostAddress kOperator("127.0.0.2");

QHostAddress AttackerAddress(int n) {
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + n));
}

// The child: the attack `name` on `port` until killed.
int RunAttack(const QString& name, quint16 port) {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    auto open = [&](const QHostAddress& from, const QByteArray& first, qint64 readBuffer) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(from);
        if (readBuffer > 0) {
            socket->setReadBufferSize(readBuffer);
        }
        QTcpSocket* s = socket.get();
        if (!first.isEmpty()) {
            QObject::connect(s, &QTcpSocket::connected, s, [s, first] { s->write(first); });
        }
        s->connectToHost(QHostAddress::LocalHost, port);
        sockets.push_back(std::move(socket));
        return s;
    };
    QTimer timer;
    if (name == "handshakes") {
        // A port scanner: 40 connections at once, each closed as soon as it is open, over again.
        QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
            sockets.clear();
            for (int i = 0; i < 40; ++i) {
                QTcpSocket* s = open(QHostAddress::LocalHost, {}, 0);
                QObject::connect(s, &QTcpSocket::connected, s, [s] { s->abort(); });
            }
        });
        timer.start(100);
    } else if (name == "silent-tls" || name == "held") {
        // Connections held open without a byte, each reopened as soon as it is closed.
        const int count = name == "held" ? 256 : 30;
        QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
            std::erase_if(sockets, [](const auto& s) {
                return s->state() == QAbstractSocket::UnconnectedState;
            });
            while (static_cast<int>(sockets.size()) < count) {
                open(QHostAddress::LocalHost, {}, 0);
            }
        });
        timer.start(100);
    } else if (name == "unread") {
        // 8 connections asking for the page, 8 requests every 5 ms (each with a 7 kB header, so
        // that few come in one piece), never reading an answer; one closed is opened again.
        const QByteArray ask =
            QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + QByteArray(7000, 'x') +
                       "\r\n\r\n")
                .repeated(8);
        QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
            std::erase_if(sockets, [](const auto& s) {
                return s->state() == QAbstractSocket::UnconnectedState;
            });
            while (sockets.size() < 8) {
                open(QHostAddress::LocalHost, {}, 4096);
            }
            for (const auto& s : sockets) {
                if (s->state() == QAbstractSocket::ConnectedState &&
                    s->bytesToWrite() < (1 << 20)) {
                    s->write(ask);
                }
            }
        });
        timer.start(5);
    } else if (name == "subscribers") {
        // 256 event subscribers from eight addresses, reading, reconnecting when let go.
        QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
            std::erase_if(sockets, [](const auto& s) {
                return s->state() == QAbstractSocket::UnconnectedState;
            });
            for (int n = static_cast<int>(sockets.size()); n < 256; ++n) {
                QTcpSocket* s = open(AttackerAddress(n % 8),
                                     "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 0);
                QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
            }
        });
        timer.start(200);
    }
    return QCoreApplication::exec();
}

// `cmdlookup serve` of a site in front of a simulator, in a process of its own.
class ServeProcess {
public:
    ServeProcess(const QString& program, const QString& site, const QStringList& extra) {
        process_.start(program, QStringList{"serve", site, "--listen", "127.0.0.1:0"} + extra);
        QByteArray out;
        (void)Until(
            [&] {
                out += process_.readAllStandardOutput();
                return out.contains("Ctrl+C") || process_.state() == QProcess::NotRunning;
            },
            20000);
        const QRegularExpressionMatch port =
            QRegularExpression(":(\\d+)/").match(QString::fromUtf8(out));
        port_ = port.hasMatch() ? static_cast<quint16>(port.captured(1).toUShort()) : 0;
    }
    ~ServeProcess() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    quint16 port() const { return port_; }
    // Its resident memory now, MB (from /proc).
    double residentMb() const {
        QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
        if (!status.open(QIODevice::ReadOnly)) {
            return -1;
        }
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) {
                return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
            }
        }
        return -1;
    }

private:
    QProcess process_;
    quint16 port_ = 0;
};

// One request of the operator on a connection of its own from 127.0.0.2: the time until its
// whole answer, in ms, or -1 when it did not come within 3 s or was not 2xx.
double OperatorAsks(quint16 port, bool tls, const QByteArray& request) {
    std::unique_ptr<QTcpSocket> socket;
    if (tls) {
        auto* ssl = new QSslSocket;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->setSslConfiguration(configuration);
        socket.reset(ssl);
    } else {
        socket = std::make_unique<QTcpSocket>();
    }
    socket->bind(kOperator);
    QElapsedTimer clock;
    clock.start();
    if (tls) {
        auto* ssl = static_cast<QSslSocket*>(socket.get());
        ssl->connectToHostEncrypted("127.0.0.1", port);
        QObject::connect(ssl, &QSslSocket::encrypted, ssl, [ssl, request] { ssl->write(request); });
    } else {
        socket->connectToHost(QHostAddress::LocalHost, port);
        QObject::connect(socket.get(), &QTcpSocket::connected, socket.get(),
                         [s = socket.get(), request] { s->write(request); });
    }
    QByteArray answer;
    const bool whole = Until(
        [&] {
            answer += socket->readAll();
            const qsizetype end = answer.indexOf("\r\n\r\n");
            if (end < 0) {
                return false;
            }
            const qsizetype at = answer.indexOf("Content-Length: ");
            return at >= 0 &&
                   answer.size() >= end + 4 + answer.mid(at + 16, 8).split('\r').first().toInt();
        },
        3000);
    const double ms = clock.nsecsElapsed() / 1e6;
    socket->abort();
    return whole && answer.startsWith("HTTP/1.1 2") ? ms : -1;
}

struct AttackFigures {
    QString name;
    double p99 = -1;  // the operator's, ms; a request not answered counts as 3 s
    int asked = 0, failed = 0;
    double peakMb = -1;
};

// The operator asking every 50 ms for `seconds` while `attack` runs (none when empty): its p99
// and serve's peak resident memory.
AttackFigures UnderAttack(const QString& self, const QString& program, const QString& site,
                          const QStringList& serveOptions, const QString& attack, bool tls,
                          const QByteArray& ask, const QByteArray& ask2, int seconds) {
    AttackFigures figures;
    figures.name = attack.isEmpty() ? QStringLiteral("none") : attack;
    ServeProcess serve(program, site, serveOptions);
    if (serve.port() == 0) {
        return figures;
    }
    Wait(1500);  // the simulator's machines answered
    QProcess attacker;
    if (!attack.isEmpty()) {
        attacker.start(self, {"--attack", attack, QString::number(serve.port())});
        Wait(1000);
    }
    std::vector<double> times;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; clock.elapsed() < seconds * 1000; ++i) {
        const double ms = OperatorAsks(serve.port(), tls, i % 2 && !ask2.isEmpty() ? ask2 : ask);
        ++figures.asked;
        if (ms < 0) {
            ++figures.failed;
        }
        times.push_back(ms < 0 ? 3000 : ms);
        figures.peakMb = std::max(figures.peakMb, serve.residentMb());
        Wait(50);
    }
    attacker.kill();
    attacker.waitForFinished();
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        figures.p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    }
    return figures;
}

std::vector<AttackFigures> Attacks(const QString& self, const QString& program,
                                   const QStringList& only) {
    std::vector<AttackFigures> all;
    QTemporaryDir dir;
    SimProcess sim(Addresses(10));
    Site site;
    site.profiles.insert("p", MachineSettings{});
    site.profiles.insert("走廊", MachineSettings{});
    site.lines = {LineAt("1号线", sim.path(), 115200, 5)};
    for (int a = 1; a <= 10; ++a) {
        site.machines.push_back(
            site_fixture::Machine("1号线", a, QStringLiteral("机柜 %1").arg(a)));
    }
    const QString file = dir.filePath("site.json");
    if (!WriteSiteFile(file, site).isEmpty()) {
        return all;
    }
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                              "-subj", "/CN=127.0.0.1", "-keyout", dir.filePath("key.pem"), "-out",
                              dir.filePath("cert.pem")});
    openssl.waitForFinished(30000);
    const QStringList tls{"--cert", dir.filePath("cert.pem"), "--key", dir.filePath("key.pem")};
    const QByteArray get = "GET /api/site HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const QByteArray body = R"({"on":true})";
    const QByteArray post =
        "POST /api/lines/1%E5%8F%B7%E7%BA%BF/machines/05/outputs/2 HTTP/1.1\r\nHost: "
        "127.0.0.1\r\nConnection: close\r\nContent-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n" + body;
    constexpr int kSeconds = 10;
    for (const QString& attack : {QString(), QStringLiteral("held"), QStringLiteral("unread"),
                                  QStringLiteral("subscribers")}) {
        if (!only.isEmpty() && !attack.isEmpty() && !only.contains(attack)) {
            continue;
        }
        all.push_back(UnderAttack(self, program, file, {}, attack, false, get,
                                  attack == "subscribers" ? post : QByteArray(), kSeconds));
    }
    for (const QString& attack :
         {QString(), QStringLiteral("handshakes"), QStringLiteral("silent-tls")}) {
        if (!only.isEmpty() && !only.contains(attack.isEmpty() ? "https" : attack)) {
            continue;
        }
        all.push_back(UnderAttack(self, program, file, tls, attack, true, get, {}, kSeconds));
        all.back().name += " (HTTPS)";
    }
    return all;
}

QString Ms(double ms) {
    return ms < 0 ? QStringLiteral("—") : QString::number(ms, 'f', 2) + " ms";
}

void Line(const QString& a, const QString& b, const QString& c, const QString& d, const QString& e,
          const QString& f) {
    std::printf("| %s | %s | %s | %s | %s | %s |\n", a.leftJustified(44).toUtf8().constData(),
                b.leftJustified(12).toUtf8().constData(), c.leftJustified(12).toUtf8().constData(),
                d.leftJustified(7).toUtf8().constData(), e.leftJustified(22).toUtf8().constData(),
                f.leftJustified(4).toUtf8().constData());
}

}  // namespace
}  // namespace cmdlookup

int main(int argc, char* argv[]) {
    using namespace cmdlookup;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "--subscribers") {
        return Subscribers(args[2].toInt(), static_cast<quint16>(args[3].toUShort()));
    }
    if (args.size() == 4 && args[1] == "--attack") {
        return RunAttack(args[2], static_cast<quint16>(args[3].toUShort()));
    }
    // --program PATH: the attacks on another build's cmdlookup (the rest is this build's).
    const qsizetype programAt = args.indexOf("--program");
    const QString program = programAt > 0 && programAt + 1 < args.size()
                                ? args[programAt + 1]
                                : QStringLiteral(CMDLOOKUP_PROGRAM);
    const bool attacksOnly = args.contains("--attacks-only");
    SiteFigures site;
    PostFigures post;
    RoundFigures rounds;
    if (!attacksOnly) {
        site = GetSite();
        post = PostLatency();
        rounds = Rounds(args[0]);
    }
    // --attacks=held,unread,…: only those (https: the reference over HTTPS).
    QStringList only;
    for (const QString& arg : args) {
        if (arg.startsWith("--attacks=")) {
            only = arg.sliced(10).split(',');
        }
    }
    const std::vector<AttackFigures> attacks = Attacks(args[0], program, only);

    Line("served site figure", "cmdlookup", "reference", "ratio", "goal", "");
    Line("---", "---", "---", "---", "---", "---");
    if (!attacksOnly) {
        Line(QStringLiteral("GET /api/site, 150 machines (%1 B), 50 clients, p99").arg(site.bytes),
             Ms(site.p99), Ms(site.bareP99),
             site.bareP99 > 0 ? QString::number(site.p99 / site.bareP99, 'f', 2) : "—",
             "p99 ≤ 5 ms", site.p99 >= 0 && site.p99 <= 5 ? "met" : "MISS");
        Line("  throughput (wrk)", site.rate, site.bareRate, "", "", "");
        Line(QStringLiteral("POST under that load, 115200 baud, slowest of %1").arg(site.loaded),
             Ms(site.loadedWorst), Ms(site.loadedBudget) + " budget",
             site.loadedBudget > 0 && site.loadedWorst > 0
                 ? QString::number(site.loadedWorst / site.loadedBudget, 'f', 2)
                 : "—",
             "≤ budget (each)",
             site.loaded > 0 && site.loadedFailed == 0 && site.loadedWorst >= 0 &&
                     site.loadedWorst <= site.loadedBudget
                 ? "met"
                 : "MISS");
        Line("  its median", Ms(site.loadedMedian), "", "", "", "");
        Line(QStringLiteral("POST an output, 9600 baud, median of %1").arg(30 - post.failed),
             Ms(post.median), Ms(post.budget) + " budget",
             post.budget > 0 && post.median > 0 ? QString::number(post.median / post.budget, 'f', 2)
                                                : "—",
             "≤ budget (each)",
             post.failed == 0 && post.worst >= 0 && post.worst <= post.budget ? "met" : "MISS");
        Line("  the slowest POST", Ms(post.worst), Ms(post.budget), "", "", "");
        Line("  the monitor's act() alone, median", Ms(post.actMedian), "", "", "", "");
        Line(QStringLiteral("round of 30 at 9600 with %1 subscribers").arg(rounds.subscribed),
             Ms(rounds.with), Ms(rounds.without) + " none",
             rounds.without > 0 ? QString::number(rounds.with / rounds.without, 'f', 3) : "—",
             "≤ 1.05 × none",
             rounds.with > 0 && rounds.without > 0 && rounds.with <= 1.05 * rounds.without
                 ? "met"
                 : "MISS");
    }
    // Each attack beside the same server with none: the operator's p99 and serve's memory.
    const AttackFigures* none = nullptr;
    for (const AttackFigures& a : attacks) {
        if (a.name.startsWith("none")) {
            none = &a;
        }
        Line(QStringLiteral("attack %1: operator p99 (%2 of %3 failed)")
                 .arg(a.name)
                 .arg(a.failed)
                 .arg(a.asked),
             Ms(a.p99), none ? Ms(none->p99) + " none" : "",
             none && none->p99 > 0 && a.p99 > 0 ? QString::number(a.p99 / none->p99, 'f', 2) : "—",
             "p99 ≤ 1 s", a.p99 >= 0 && a.p99 <= 1000 ? "met" : "MISS");
        Line("  serve's peak resident memory", QString::number(a.peakMb, 'f', 1) + " MB",
             none ? QString::number(none->peakMb, 'f', 1) + " MB none" : "",
             none && none->peakMb > 0 ? QString::number(a.peakMb / none->peakMb, 'f', 2) : "—",
             "< 64 MB", a.peakMb > 0 && a.peakMb < 64 ? "met" : "MISS");
    }
    return 0;
}
