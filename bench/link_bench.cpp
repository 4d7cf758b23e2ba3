// The serial link measured end to end against cmdlookup-sim on a pseudo-terminal, which takes
// the line time of every byte at the baud rate the port is set to:
//   - a status query's round trip through MachineLink, beside a bare client (plain POSIX reads
//     and writes on the same pseudo-terminal) and the line time of its 13 bytes;
//   - a scan of 255 addresses with 3 machines present, against 252 timeouts plus line time;
//   - peak memory after a 1 MB noise flood, against the same link left idle (separate
//     processes, alternating);
//   - settings written with their read-back check to one machine at 9600 baud, against the line
//     time of the bytes sent and received plus the pauses between frames, and to three machines
//     against three times one (alternating);
//   - a status round trip through Debian's ser2net in front of the same simulator, raw TCP and
//     RFC 2217, beside the same over the pseudo-terminal directly (alternating).
// Prints one table with every goal, met or not.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "device/frame_text.h"
#include "link/bus_scan.h"
#include "link/machine_link.h"
#include "link/settings_writer.h"
#include "tests/support/ser2net_process.h"
#include "tests/support/sim_process.h"

namespace cmdlookup {
namespace {

constexpr int kBitsPerByte = 10;  // 8N1
const Bytes kStatusQuery{0x55, 0x05, 0xA8, 0x00, 0x00, 0xAD};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double WireMs(std::size_t bytes, int baud) {
    return 1000.0 * static_cast<double>(bytes) * kBitsPerByte / baud;
}

speed_t Speed(int baud) {
    return baud == 115200 ? B115200 : B9600;
}

// The bare reference: write the query, read until the 7 bytes of the reply are in.
double BareRoundTripMs(int fd) {
    QElapsedTimer clock;
    clock.start();
    if (write(fd, kStatusQuery.data(), kStatusQuery.size()) != 6) {
        return -1;
    }
    std::size_t got = 0;
    std::uint8_t buffer[64];
    while (got < kStatusReplySize) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) {
            return -1;
        }
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return -1;
        }
        got += static_cast<std::size_t>(n);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double LinkRoundTripMs(MachineLink& link) {
    QSignalSpy finished(&link, &MachineLink::finished);
    QElapsedTimer clock;
    clock.start();
    link.send(kStatusQuery);
    if (finished.isEmpty() && !finished.wait(5000)) {
        return -1;
    }
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return finished.first().first().value<Exchange>().outcome == Exchange::Answered ? ms : -1;
}

struct RoundTrip {
    double wire = 0;
    double bare = 0;
    double link = 0;
};

RoundTrip MeasureRoundTrip(int baud, int rounds) {
    SimProcess sim({"--address", "5", "--quiet"});
    SerialSettings settings;
    settings.port = sim.path();
    settings.baudRate = baud;
    std::vector<double> bare;
    std::vector<double> link;
    // Alternating, the link first on odd rounds; the first round of each is a warm-up.
    for (int round = 0; round <= rounds; ++round) {
        for (int which = 0; which < 2; ++which) {
            if ((which == 0) == (round % 2 == 0)) {
                const int fd = open(sim.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
                termios tio{};
                tcgetattr(fd, &tio);
                cfmakeraw(&tio);
                cfsetspeed(&tio, Speed(baud));
                tcsetattr(fd, TCSANOW, &tio);
                const double ms = BareRoundTripMs(fd);
                close(fd);
                if (round > 0) {
                    bare.push_back(ms);
                }
            } else {
                MachineLink machineLink;
                machineLink.open(settings);
                const double ms = LinkRoundTripMs(machineLink);
                if (round > 0) {
                    link.push_back(ms);
                }
            }
        }
    }
    return {WireMs(kStatusQuery.size() + kStatusReplySize, baud), Median(bare), Median(link)};
}

struct ServerRoundTrip {
    double direct = 0;
    double bare = 0;  // a bare TCP client on the raw port
    double raw = 0;
    double rfc2217 = 0;
};

// The bare reference through the server: a plain TCP connection to its raw port, the query
// written and read until the reply's 7 bytes are in, timed once connected.
double BareTcpRoundTripMs(quint16 port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    double ms = -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        ms = BareRoundTripMs(fd);
    }
    close(fd);
    return ms;
}

// Each round opens a link over each way in turn, in rotating order, and times one status round
// trip on it once open; ser2net is given a moment to let go of the line between connections.
ServerRoundTrip MeasureServerRoundTrip(int rounds) {
    QTemporaryDir dir;
    const QString line = dir.filePath("line");
    SimProcess sim({"--address", "5", "--quiet", "--link", line});
    Ser2NetProcess server(line);
    if (!server.ready()) {
        return {-1, -1, -1, -1};
    }
    const QString ports[] = {line, server.socketUrl(), server.rfc2217Url(), {}};
    std::vector<double> times[4];
    for (int round = 0; round <= rounds; ++round) {
        for (int i = 0; i < 4; ++i) {
            const int which = (round + i) % 4;
            if (which == 3) {
                const double ms = BareTcpRoundTripMs(QUrl(server.socketUrl()).port());
                if (round > 0) {
                    times[which].push_back(ms);
                }
                QTest::qWait(100);
                continue;
            }
            SerialSettings settings;
            settings.port = ports[which];
            settings.baudRate = 9600;
            MachineLink link;
            QSignalSpy opened(&link, &MachineLink::opened);
            link.open(settings);
            if (opened.isEmpty() && !opened.wait(5000)) {
                return {-1, -1, -1, -1};
            }
            const double ms = LinkRoundTripMs(link);
            if (round > 0) {
                times[which].push_back(ms);
            }
            link.close();
            QTest::qWait(100);
        }
    }
    return {Median(times[0]), Median(times[3]), Median(times[1]), Median(times[2])};
}

struct Scan {
    double expected = 0;
    double measured = 0;
    int found = 0;
};

Scan MeasureScan(int baud, int timeoutMs) {
    SimProcess sim({"--address", "3", "--address", "17", "--address", "200", "--quiet"});
    SerialSettings settings;
    settings.port = sim.path();
    settings.baudRate = baud;
    settings.timeoutMs = timeoutMs;
    MachineLink link;
    link.open(settings);
    BusScan scan(link);
    scan.setPace(BusScan::Pace::Steady);  // the fixed wait: what the link adds to each timeout
    QSignalSpy finished(&scan, &BusScan::finished);
    QElapsedTimer clock;
    clock.start();
    scan.start(1, 255);
    finished.wait(600000);
    const double measured = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    // 255 queries on the line, 252 timeouts and 3 replies.
    const double expected =
        WireMs(255 * kShortFrameSize + 3 * kMachineReplySize, baud) + 252.0 * timeoutMs;
    return {expected, measured, static_cast<int>(scan.found().size())};
}

// From start() until the last machine's result, in ms; -1 unless every machine matched.
double WriteMs(const std::vector<std::uint8_t>& addresses) {
    SimProcess sim({"--address", "3", "--address", "17", "--address", "200", "--quiet"});
    SerialSettings settings;
    settings.port = sim.path();
    settings.baudRate = 9600;
    MachineLink link;
    link.open(settings);
    SettingsWriter writer(link);
    QSignalSpy finished(&writer, &SettingsWriter::finished);
    MachineSettings wanted;
    wanted.delays[4] = {30, true};
    wanted.locked = true;
    QElapsedTimer clock;
    clock.start();
    writer.start(wanted, addresses);
    finished.wait(60000);
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    for (const WriteResult& result : writer.results()) {
        if (result.outcome != WriteResult::Matched) {
            return -1;
        }
    }
    return writer.results().size() == addresses.size() ? ms : -1;
}

struct Write {
    double wire = 0;  // the line time of one machine's bytes plus its pauses
    double one = 0;
    double three = 0;
};

Write MeasureWrite(int rounds) {
    std::vector<double> one;
    std::vector<double> three;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            one.push_back(WriteMs({3}));
            three.push_back(WriteMs({3, 17, 200}));
        } else {
            three.push_back(WriteMs({3, 17, 200}));
            one.push_back(WriteMs({3}));
        }
    }
    // The interval command, 级联保存, 锁定 and 机器查询 sent, the machine reply received, and a
    // pause after each of the first three.
    const double wire = WireMs(kIntervalFrameSize + 3 * kShortFrameSize + kMachineReplySize, 9600) +
                        3.0 * SettingsWriter::kDefaultPauseMs;
    return {wire, Median(one), Median(three)};
}

double PeakResidentMb() {
    QFile status("/proc/self/status");
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

// In a process of its own: open the link, take a flood of noise (or nothing) and one reply.
int MemoryChild(bool flood) {
    SimProcess sim(
        {"--address", "5", "--quiet", "--no-wire-time", "--noise", flood ? "1048576" : "0"});
    SerialSettings settings;
    settings.port = sim.path();
    settings.baudRate = 115200;
    settings.timeoutMs = 5000;
    MachineLink link;
    link.open(settings);
    const bool answered = LinkRoundTripMs(link) >= 0;
    std::printf("%.3f\n", answered ? PeakResidentMb() : -1.0);
    return 0;
}

double MemoryOf(const QString& mode) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--memory", mode});
    child.waitForFinished(60000);
    return child.readAllStandardOutput().trimmed().toDouble();
}

// One row of the table; columns are padded by characters, not bytes, for the ≤ and × signs.
void Line(const QString& figure, const QString& ours, const QString& reference,
          const QString& ratio, const QString& goal, const QString& verdict) {
    const QString line = "| " + figure.leftJustified(38) + " | " + ours.rightJustified(11) + " | " +
                         reference.rightJustified(11) + " | " + ratio.rightJustified(7) + " | " +
                         goal.leftJustified(21) + " | " + verdict.leftJustified(4) + " |";
    std::puts(line.toUtf8().constData());
}

void Row(const QString& figure, const QString& ours, const QString& reference, const QString& ratio,
         const QString& goal, bool met) {
    Line(figure, ours, reference, ratio, goal, met ? "met" : "MISS");
}

QString Ms(double ms) {
    return QString::number(ms, 'f', 2) + " ms";
}

int Main() {
    qRegisterMetaType<Exchange>();
    Line("link figure (medians)", "cmdlookup", "reference", "ratio", "goal", "");
    Line(QString(38, u'-'), QString(11, u'-'), QString(11, u'-'), QString(7, u'-'),
         QString(21, u'-'), QString(4, u'-'));
    for (int baud : {9600, 115200}) {
        const RoundTrip r = MeasureRoundTrip(baud, 30);
        const bool met = r.link - r.wire <= 2.0;
        Row(QString("status round trip, %1 baud").arg(baud), Ms(r.link), Ms(r.wire),
            QString::number(r.link / r.wire, 'f', 2) + "×", "≤ line time + 2 ms", met);
        Row("  over line time; bare client beside", Ms(r.link - r.wire), Ms(r.bare - r.wire), "",
            "≤ 2 ms", met);
    }
    const Scan scan = MeasureScan(115200, 20);
    Row("steady scan 1..255, 3 machines, 20 ms", Ms(scan.measured), Ms(scan.expected),
        QString::number(scan.measured / scan.expected, 'f', 3) + "×", "≤ 1.05×",
        scan.measured <= 1.05 * scan.expected && scan.found == 3);

    const Write write = MeasureWrite(9);
    Row("write + read-back, 1 machine, 9600", Ms(write.one), Ms(write.wire),
        QString::number(write.one / write.wire, 'f', 3) + "×", "≤ 1.10×",
        write.one > 0 && write.one <= 1.10 * write.wire);
    Row("write + read-back, 3 machines, 9600", Ms(write.three), Ms(3 * write.one),
        QString::number(write.three / (3 * write.one), 'f', 3) + "×", "≤ 1.05× 3 × one",
        write.three > 0 && write.three <= 1.05 * 3 * write.one);

    const ServerRoundTrip server = MeasureServerRoundTrip(15);
    Row("status via ser2net raw, 9600 baud", Ms(server.raw), Ms(server.bare),
        QString::number(server.raw / server.bare, 'f', 2) + "×", "≤ bare TCP + 2 ms",
        server.raw > 0 && server.bare > 0 && server.raw - server.bare <= 2.0);
    Row("status via ser2net RFC 2217, 9600", Ms(server.rfc2217), Ms(server.bare),
        QString::number(server.rfc2217 / server.bare, 'f', 2) + "×", "≤ bare TCP + 2 ms",
        server.rfc2217 > 0 && server.bare > 0 && server.rfc2217 - server.bare <= 2.0);
    Line("  the same on the pseudo-terminal", Ms(server.direct), "", "", "", "");

    std::vector<double> flood;
    std::vector<double> idle;
    for (int round = 0; round < 5; ++round) {
        idle.push_back(MemoryOf("idle"));
        flood.push_back(MemoryOf("flood"));
    }
    const double floodMb = Median(flood);
    const double idleMb = Median(idle);
    Row("peak memory after 1 MB of noise", QString::number(floodMb, 'f', 2) + " MB",
        QString::number(idleMb, 'f', 2) + " MB", QString::number(floodMb / idleMb, 'f', 3) + "×",
        "≤ 1.05× the idle link", floodMb > 0 && floodMb <= 1.05 * idleMb);
    std::printf(
        "\nRound trips: medians of 30, alternating with a bare POSIX client on the same line; the "
        "reference is the line time of the 13 bytes at 10 bits a byte. Scan: the reference is 252 "
        "timeouts plus the line time of 255 queries and 3 replies; %d machines found. Memory: "
        "peak resident size of separate processes, medians of 5, alternating. Writes: medians of "
        "9, one and three machines alternating, the default pause of %d ms after each written "
        "frame; the line time counts 65 bytes at 10 bits a byte. Through ser2net: medians of 15, "
        "each "
        "way opened afresh in rotating order, the reference a bare TCP client (connect, write, "
        "poll, read) on the server's raw port, the link on the pseudo-terminal directly beside.\n",
        scan.found, SettingsWriter::kDefaultPauseMs);
    return 0;
}

}  // namespace
}  // namespace cmdlookup

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--memory") {
        return cmdlookup::MemoryChild(QByteArray(argv[2]) == "flood");
    }
    return cmdlookup::Main();
}
