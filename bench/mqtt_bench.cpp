// The site on an MQTT broker, measured end to end: the site monitor and serve's MQTT client in
// this process, in front of cmdlookup-sim on pseudo-terminals keeping the wire's time, Debian's
// Mosquitto on a free loopback port, and a subscriber on libmosquitto's own thread. Beside each
// figure its bare reference in the same run:
//   - a state change, from the monitor's event (the reply decoded, right after its last byte)
//     to the output's publication at the subscriber, beside a bare publish to the same
//     subscriber through the same broker;
//   - the rounds of a line of 30 machines at 9600 baud with the MQTT client on, beside the same
//     line without it (an output switched every 200 ms in both);
//   - a command, from its publication to its result at the subscriber, beside the monitor's
//     act() alone for the same command (no broker, no HTTP: stricter than the API's time);
//   - 1,000 commands published in a burst to one line: each carried out once, in order per
//     machine, none lost, and the process's resident memory after them beside before;
//   - the broker killed and started again: from its accepting again until every machine's state
//     is retained on it again.
// Prints one table with every goal, met or not.
#include <malloc.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include "serve/mqtt_client.h"
#include "tests/support/mosquitto_process.h"
#include "tests/support/mqtt_probe.h"
#include "tests/support/sim_process.h"
#include "tests/support/site_fixture.h"

namespace cmdlookup {
namespace {

qint64 NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The event loop runs for `ms`, or until `done` holds (looked at every millisecond).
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

double Median(std::vector<double> values) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The heap in use (malloc's own count, which a freed block leaves at once, unlike the resident
// size, which keeps what the allocator holds on to).
qint64 HeapBytes() {
    return static_cast<qint64>(mallinfo2().uordblks);
}

qint64 ResidentBytes() {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : -1;
}

Site LineOf(const QString& port, int machines, int baud) {
    Site site;
    site.texts.name = "bench";
    site.texts.id = "bench";
    SiteLine line = site_fixture::Line("1号线", port);
    line.baud = baud;
    site.lines = {line};
    site.profiles.insert("走廊", MachineSettings{});
    for (int a = 1; a <= machines; ++a) {
        const SiteMachine machine = site_fixture::Machine("1号线", a, "");
        site.machines.push_back(machine);
    }
    return site;
}

QStringList Addresses(int count) {
    QStringList args{"--quiet"};
    for (int a = 1; a <= count; ++a) {
        args << "--address" << QString::number(a);
    }
    return args;
}

MqttClientOptions ClientOptions(quint16 port) {
    MqttClientOptions options;
    options.broker = *ReadMqttBrokerUrl(QStringLiteral("mqtt://127.0.0.1:%1").arg(port));
    options.bridge.siteId = "bench";
    options.bridge.haPrefix.clear();
    return options;
}

struct LatencyFigures {
    double median = -1, bare = -1;
    int samples = 0;
};

LatencyFigures Latency(MosquittoProcess& broker) {
    LatencyFigures figures;
    SimProcess sim(Addresses(3));
    SiteMonitor monitor(LineOf(sim.path(), 3, 115200));
    MqttClient client(monitor, ClientOptions(broker.port()));
    MqttProbe probe(broker.port(), "#");
    qint64 changedNs = 0;
    QObject::connect(&monitor, &SiteMonitor::event, &monitor, [&](const MonitorEvent& e) {
        if (e.kind == MonitorEvent::State && e.address == 2) {
            changedNs = NowNs();
        }
    });
    monitor.start();
    client.start();
    Until([&] { return client.connected() && monitor.machines()[1].state.has_value(); }, 10000);
    Until(nullptr, 500);
    std::vector<double> times;
    const QString topic = "cmdlookup/bench/L1/M02/CH1";
    for (int i = 0; i < 60; ++i) {
        const bool on = i % 2 == 0;
        probe.clear();
        changedNs = 0;
        monitor.act("1号线", 2, on ? MonitorAction::OutputOn : MonitorAction::OutputOff, 1, {});
        const QByteArray payload = on ? "ON" : "OFF";
        if (Until([&] { return changedNs != 0 && probe.last(topic, payload).has_value(); }, 3000)) {
            times.push_back((probe.last(topic, payload)->atNs - changedNs) / 1e6);
        }
    }
    figures.samples = static_cast<int>(times.size());
    figures.median = Median(times);
    // The bare reference: a publish straight through the same broker to the same subscriber.
    MqttProbe bare(broker.port(), "bare/none");
    std::vector<double> bareTimes;
    for (int i = 0; i < 60; ++i) {
        probe.clear();
        const qint64 sent = NowNs();
        bare.publish("bare/latency", QByteArray::number(i));
        if (const auto got = probe.waitFor("bare/latency", QByteArray::number(i), 3000)) {
            bareTimes.push_back((got->atNs - sent) / 1e6);
        }
    }
    figures.bare = Median(bareTimes);
    monitor.stop();
    return figures;
}

// The mean round of the line over `seconds`, an output switched every 200 ms.
double MeanRound(SiteMonitor& monitor, int seconds) {
    qint64 first = -1, last = -1, rounds = 0;
    QElapsedTimer clock;
    clock.start();
    const QMetaObject::Connection c =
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
        monitor.act("1号线", 5, ++i % 2 ? MonitorAction::OutputOn : MonitorAction::OutputOff, 1,
                    {});
        Until(nullptr, 200);
    }
    QObject::disconnect(c);
    return rounds > 0 ? (last - first) / 1e6 / rounds : -1;
}

struct RoundFigures {
    double with = -1, without = -1;
};

RoundFigures Rounds(MosquittoProcess& broker, int seconds) {
    RoundFigures figures;
    SimProcess sim(Addresses(30));
    SiteMonitor monitor(LineOf(sim.path(), 30, 9600));
    monitor.start();
    Until([&] { return monitor.lines()[0].rounds >= 2; }, 20000);
    // Off and on in turn, four slices each, so that the machine's other load falls on both.
    constexpr int kSlices = 4;
    double without = 0, with = 0;
    for (int slice = 0; slice < kSlices; ++slice) {
        without += MeanRound(monitor, seconds / kSlices);
        MqttClient client(monitor, ClientOptions(broker.port()));
        client.start();
        Until([&] { return client.connected(); }, 5000);
        with += MeanRound(monitor, seconds / kSlices);
    }
    figures.without = without / kSlices;
    figures.with = with / kSlices;
    monitor.stop();
    return figures;
}

struct CommandFigures {
    double mqtt = -1, act = -1;
};

CommandFigures Commands(MosquittoProcess& broker) {
    CommandFigures figures;
    SimProcess sim(Addresses(3));
    SiteMonitor monitor(LineOf(sim.path(), 3, 115200));
    MqttClient client(monitor, ClientOptions(broker.port()));
    MqttProbe probe(broker.port(), "cmdlookup/bench/result");
    monitor.start();
    client.start();
    Until([&] { return client.connected() && monitor.machines()[2].state.has_value(); }, 10000);
    std::vector<double> viaMqtt, direct;
    for (int i = 0; i < 40; ++i) {
        probe.clear();
        const qint64 sent = NowNs();
        probe.publish("cmdlookup/bench/L1/M03/CH2/set", i % 2 ? "OFF" : "ON");
        if (Until([&] { return probe.last("cmdlookup/bench/result").has_value(); }, 3000)) {
            viaMqtt.push_back((probe.last("cmdlookup/bench/result")->atNs - sent) / 1e6);
        }
        bool done = false;
        const qint64 start = NowNs();
        qint64 end = 0;
        monitor.act("1号线", 3, i % 2 ? MonitorAction::OutputOn : MonitorAction::OutputOff, 2,
                    [&](const ActionResult&) {
                        end = NowNs();
                        done = true;
                    });
        if (Until([&] { return done; }, 3000)) {
            direct.push_back((end - start) / 1e6);
        }
    }
    figures.mqtt = Median(viaMqtt);
    figures.act = Median(direct);
    monitor.stop();
    return figures;
}

struct BurstFigures {
    int sent = 0, results = 0, confirmed = 0, outOfOrder = 0, duplicated = 0;
    double seconds = -1;
    qint64 before = -1, after = -1;  // the heap in use
    qint64 residentBefore = -1, residentAfter = -1;
};

BurstFigures Burst(MosquittoProcess& broker) {
    BurstFigures figures;
    SimProcess sim(Addresses(5));
    SiteMonitor monitor(LineOf(sim.path(), 5, 115200));
    MqttClient client(monitor, ClientOptions(broker.port()));
    MqttProbe probe(broker.port(), "cmdlookup/bench/result");
    monitor.start();
    client.start();
    Until([&] { return client.connected() && monitor.machines()[4].state.has_value(); }, 10000);
    MqttProbe publisher(broker.port(), "bench/none");
    Until(nullptr, 1000);
    figures.before = HeapBytes();
    figures.residentBefore = ResidentBytes();
    // Command k: machine k % 5 + 1, output (k / 5) % 8 + 1, on and off in turn; its place in its
    // machine's order is in the payload's echo on result.
    std::map<QString, std::vector<QString>> wanted;
    QElapsedTimer clock;
    clock.start();
    for (int k = 0; k < 1000; ++k) {
        const QString topic = QStringLiteral("cmdlookup/bench/L1/M%1/CH%2/set")
                                  .arg(k % 5 + 1, 2, 10, QChar(u'0'))
                                  .arg((k / 5) % 8 + 1);
        const QByteArray payload = (k / 40) % 2 ? "OFF" : "ON";
        wanted[topic.section(u'/', 3, 3)].push_back(topic + u' ' + QString::fromUtf8(payload));
        publisher.publish(topic.toUtf8(), payload);
        ++figures.sent;
    }
    Until([&] { return probe.messages().size() >= 1000u; }, 120000);
    figures.seconds = clock.elapsed() / 1000.0;
    std::map<QString, std::vector<QString>> seen;
    for (const ProbeMessage& m : probe.messages()) {
        const QJsonObject result = QJsonDocument::fromJson(m.payload).object();
        const QJsonObject command = result["command"].toObject();
        const QString topic = command["topic"].toString();
        seen[topic.section(u'/', 3, 3)].push_back(topic + u' ' + command["payload"].toString());
        ++figures.results;
        figures.confirmed += result["confirmed"].toBool() ? 1 : 0;
    }
    for (const auto& [machine, order] : wanted) {
        if (seen[machine] != order) {
            ++figures.outOfOrder;
        }
    }
    figures.duplicated = std::max(0, figures.results - figures.sent);
    // What the subscriber kept is the benchmark's, not serve's.
    probe.clear();
    wanted.clear();
    seen.clear();
    Until(nullptr, 2000);
    figures.after = HeapBytes();
    figures.residentAfter = ResidentBytes();
    monitor.stop();
    return figures;
}

struct RestartFigures {
    double seconds = -1;
    int states = 0, machines = 30;
};

RestartFigures Restart(MosquittoProcess& broker) {
    RestartFigures figures;
    SimProcess sim(Addresses(30));
    SiteMonitor monitor(LineOf(sim.path(), 30, 115200));
    MqttClient client(monitor, ClientOptions(broker.port()));
    monitor.start();
    client.start();
    Until([&] { return client.connected() && monitor.machines()[29].state.has_value(); }, 20000);
    Until(nullptr, 500);
    broker.kill();
    Until([&] { return !client.connected(); }, 5000);
    Until(nullptr, 1000);  // down for a second: a retry or two against nothing
    if (!broker.restart()) {
        return figures;
    }
    QElapsedTimer clock;
    clock.start();
    MqttProbe probe(broker.port(), "cmdlookup/bench/+/+/state");
    const auto states = [&] {
        std::vector<QString> topics;
        for (const ProbeMessage& m : probe.messages()) {
            if (std::find(topics.begin(), topics.end(), m.topic) == topics.end()) {
                topics.push_back(m.topic);
            }
        }
        return static_cast<int>(topics.size());
    };
    if (Until([&] { return states() >= figures.machines; }, 60000)) {
        figures.seconds = clock.elapsed() / 1000.0;
    }
    figures.states = states();
    monitor.stop();
    return figures;
}

void Row(const QString& a, const QString& b, const QString& c, const QString& d, const QString& e,
         const QString& f) {
    std::printf("| %s | %s | %s | %s | %s | %s |\n", a.toUtf8().constData(), b.toUtf8().constData(),
                c.toUtf8().constData(), d.toUtf8().constData(), e.toUtf8().constData(),
                f.toUtf8().constData());
}
QString Ms(double ms) {
    return ms < 0 ? QStringLiteral("—") : QString::number(ms, 'f', 2) + " ms";
}
QString Ratio(double a, double b) {
    return a < 0 || b <= 0 ? QStringLiteral("—") : QString::number(a / b, 'f', 3) + "×";
}

}  // namespace
}  // namespace cmdlookup

int main(int argc, char** argv) {
    using namespace cmdlookup;
    QCoreApplication app(argc, argv);
    int seconds = 20;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--seconds") {
            seconds = QByteArray(argv[i + 1]).toInt();
        }
    }
    MosquittoProcess broker;
    if (!broker.ready()) {
        std::fprintf(stderr, "mqtt_bench: the broker did not start: %s\n",
                     qPrintable(broker.log()));
        return 1;
    }
    const LatencyFigures latency = Latency(broker);
    const RoundFigures rounds = Rounds(broker, seconds);
    const CommandFigures commands = Commands(broker);
    const BurstFigures burst = Burst(broker);
    const RestartFigures restart = Restart(broker);

    Row("MQTT figure", "cmdlookup", "reference", "ratio", "goal", "");
    Row("---", "---", "---", "---", "---", "---");
    Row(QStringLiteral("state change → publication at a subscriber, median of %1")
            .arg(latency.samples),
        Ms(latency.median), Ms(latency.bare) + " bare publish", Ratio(latency.median, latency.bare),
        "≤ 20 ms", latency.median >= 0 && latency.median <= 20 ? "met" : "MISS");
    Row(QStringLiteral("round of 30 machines at 9600 baud, mean over %1 s").arg(seconds),
        Ms(rounds.with) + " with MQTT", Ms(rounds.without) + " without",
        Ratio(rounds.with, rounds.without), "≤ 1.02×",
        rounds.with > 0 && rounds.without > 0 && rounds.with <= 1.02 * rounds.without ? "met"
                                                                                      : "MISS");
    Row("command: publish → result at the subscriber, median of 40", Ms(commands.mqtt),
        Ms(commands.act) + " act() alone", Ratio(commands.mqtt, commands.act), "≤ act() + 5 ms",
        commands.mqtt >= 0 && commands.act >= 0 && commands.mqtt <= commands.act + 5 ? "met"
                                                                                     : "MISS");
    Row(QStringLiteral("1,000 commands in a burst to 5 machines (%1 s)")
            .arg(burst.seconds, 0, 'f', 1),
        QStringLiteral("%1 results, %2 confirmed, %3 machines out of order, %4 extra")
            .arg(burst.results)
            .arg(burst.confirmed)
            .arg(burst.outOfOrder)
            .arg(burst.duplicated),
        QStringLiteral("%1 sent").arg(burst.sent), "—", "each once, in order, none lost",
        burst.results == burst.sent && burst.outOfOrder == 0 ? "met" : "MISS");
    Row(QStringLiteral("heap in use after the burst (resident %1 → %2 MB)")
            .arg(burst.residentBefore / 1048576.0, 0, 'f', 1)
            .arg(burst.residentAfter / 1048576.0, 0, 'f', 1),
        QString::number(burst.after / 1048576.0, 'f', 2) + " MB",
        QString::number(burst.before / 1048576.0, 'f', 2) + " MB before",
        QString::number((burst.after - burst.before) / 1048576.0, 'f', 2) + " MB", "≤ +1 MB",
        burst.after >= 0 && burst.after - burst.before <= 1048576 ? "met" : "MISS");
    Row("broker restarted: accepting → every state retained again",
        restart.seconds < 0 ? QStringLiteral("—") : QString::number(restart.seconds, 'f', 2) + " s",
        QStringLiteral("%1 of %2 states").arg(restart.states).arg(restart.machines), "—", "≤ 5 s",
        restart.seconds >= 0 && restart.seconds <= 5 ? "met" : "MISS");
    return 0;
}
