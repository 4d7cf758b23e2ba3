// Debian's ser2net, a real serial device server, started by a test in front of a cmdlookup-sim
// line: a raw TCP port and an RFC 2217 port on 127.0.0.1 (or ::1), both to the simulator's
// pseudo-terminal (at 9600 8N1 until a client sets it otherwise), stopped with the test.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/sim_process.h"

namespace cmdlookup {

#ifdef Q_OS_WIN

// Under wine the server runs on the Linux host, started by its line server in front of the
// simulator started with --link DEVICE (see tests/support/sim_process.h).
class Ser2NetProcess {
public:
    // The host's; the line server says so if it has none.
    static QString Program() { return QStringLiteral("ser2net"); }

    static quint16 FreePort() {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

    explicit Ser2NetProcess(const QString& device) {
        answered(server_.request({QStringLiteral("ser2net"), device}));
    }
    Ser2NetProcess(const Ser2NetProcess&) = delete;
    Ser2NetProcess& operator=(const Ser2NetProcess&) = delete;

    void start() {
        server_.send("start");
        answered(server_.answer());
    }
    void stop() {
        if (ready_) {
            server_.send("stop");
            server_.answer();
            ready_ = false;
        }
    }

    bool ready() const { return ready_; }
    QString socketUrl() const { return socketUrl_; }
    QString rfc2217Url() const { return rfc2217Url_; }
    QString output() { return QStringLiteral("(see the line server's messages)"); }

private:
    void answered(const QStringList& answer) {
        ready_ = answer.size() == 3;
        if (ready_) {
            socketUrl_ = answer[1];
            rfc2217Url_ = answer[2];
        }
    }

    LineServerConnection server_;
    QString socketUrl_;
    QString rfc2217Url_;
    bool ready_ = false;
};

#else

class Ser2NetProcess {
public:
    // ser2net itself, or empty when it is not installed.
    static QString Program() {
        return QStandardPaths::findExecutable(
            QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                        QStringLiteral("/usr/local/sbin")});
    }

    // A TCP port nothing listens on, just now.
    static quint16 FreePort() {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

    // With `ipv6`, both ports listen on ::1 instead.
    explicit Ser2NetProcess(const QString& device, bool ipv6 = false) : ipv6_(ipv6) {
        rawPort_ = FreePort();
        do {
            telnetPort_ = FreePort();
        } while (telnetPort_ == rawPort_);
        const QString host = ipv6 ? QStringLiteral("::1") : QStringLiteral("127.0.0.1");
        const QString config = dir_.filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            return;
        }
        file.write(QStringLiteral("connection: &raw\n"
                                  "  accepter: tcp,%4,%1\n"
                                  "  connector: serialdev,%3,9600n81,local\n"
                                  "connection: &rfc2217\n"
                                  "  accepter: telnet(rfc2217),tcp,%4,%2\n"
                                  "  connector: serialdev,%3,9600n81,local\n")
                       .arg(rawPort_)
                       .arg(telnetPort_)
                       .arg(device, host)
                       .toUtf8());
        file.close();
        process_.setProgram(Program());
        process_.setArguments({"-n", "-d", "-c", config, "-P", dir_.filePath("ser2net.pid")});
        process_.setProcessChannelMode(QProcess::MergedChannels);
        start();
    }

    // Starts it (again, on the same ports) and waits until both ports take connections.
    void start() {
        ready_ = false;
        process_.start();
        if (!process_.waitForStarted(5000)) {
            return;
        }
        for (int i = 0; i < 100 && !ready_; ++i) {
            ready_ = Listening(rawPort_) && Listening(telnetPort_);
            if (!ready_) {
                QTest::qWait(50);
            }
        }
    }
    ~Ser2NetProcess() { stop(); }
    Ser2NetProcess(const Ser2NetProcess&) = delete;
    Ser2NetProcess& operator=(const Ser2NetProcess&) = delete;

    bool ready() const { return ready_; }
    QString socketUrl() const { return QStringLiteral("socket://%1:%2").arg(host()).arg(rawPort_); }
    QString rfc2217Url() const {
        return QStringLiteral("rfc2217://%1:%2").arg(host()).arg(telnetPort_);
    }
    // What it printed, for a failing test's message.
    QString output() { return QString::fromUtf8(process_.readAll()); }

    void stop() {
        ready_ = false;
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }

private:
    // Whether something listens on 127.0.0.1:port, read from the kernel's table of sockets: a
    // probing connection would have ser2net open the line, and it refuses the next connection
    // while it is still closing it.
    bool Listening(quint16 port) const {
        QFile table(ipv6_ ? QStringLiteral("/proc/net/tcp6") : QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly)) {
            return false;
        }
        const QString local = (ipv6_ ? QStringLiteral("00000000000000000000000001000000:%1")
                                     : QStringLiteral("0100007F:%1"))
                                  .arg(port, 4, 16, QChar(u'0'))
                                  .toUpper();
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 3 && fields[1] == local.toLatin1() && fields[3] == "0A") {
                return true;  // LISTEN
            }
        }
        return false;
    }

    QString host() const { return ipv6_ ? QStringLiteral("[::1]") : QStringLiteral("127.0.0.1"); }

    QTemporaryDir dir_;
    QProcess process_;
    bool ipv6_ = false;
    quint16 rawPort_ = 0;
    quint16 telnetPort_ = 0;
    bool ready_ = false;
};

#endif

}  // namespace cmdlookup
