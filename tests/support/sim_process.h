// cmdlookup-sim as a child process of a test: started on a fresh pseudo-terminal, stopped (or
// killed) by the test. The path of its pseudo-terminal is what the serial link opens.
//
// A Windows build's tests run under wine, where a serial port never reports what it receives and
// a Windows program cannot read what a Linux one prints: there the simulator is started on the
// Linux host by tests/support/line_server.py (at the TCP port in CMDLOOKUP_LINE_SERVER) behind
// Debian's ser2net, and its path is a socket:// URL of that server.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>
#ifdef Q_OS_WIN
#include <QTcpSocket>
#endif

namespace cmdlookup {

// The frames in the simulator's output that it printed as received (its "< " lines).
inline QStringList SimReceivedIn(const QString& output) {
    QStringList frames;
    for (const QString& line : output.split(u'\n')) {
        if (line.startsWith(QStringLiteral("< "))) {
            frames << line.mid(2).section(QStringLiteral("  "), 0, 0);
        }
    }
    return frames;
}

#ifdef Q_OS_WIN

// A connection to the host's line server: one request, its answer, then what follows.
class LineServerConnection {
public:
    // Sends the request (its fields separated by tabs) and reads the answer's fields; an
    // unanswered or refused request leaves a warning and an empty answer.
    QStringList request(const QStringList& fields) {
        bool portRead = false;
        const quint16 port = qEnvironmentVariable("CMDLOOKUP_LINE_SERVER").toUShort(&portRead);
        if (!portRead) {
            qWarning(
                "CMDLOOKUP_LINE_SERVER names no port of the host's line server "
                "(tests/support/line_server.py)");
            return {};
        }
        socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket_.waitForConnected(5000)) {
            qWarning("the host's line server at port %u: %s", port,
                     qPrintable(socket_.errorString()));
            return {};
        }
        socket_.write(fields.join(u'\t').toUtf8() + "\n");
        return answer();
    }

    QStringList answer() {
        while (!socket_.canReadLine() && socket_.waitForReadyRead(10000)) {
        }
        const QStringList fields = QString::fromUtf8(socket_.readLine()).trimmed().split(u'\t');
        if (fields.first() != QStringLiteral("ok") && fields.first() != QStringLiteral("stopped")) {
            qWarning("the host's line server answered: %s", qPrintable(fields.join(u' ')));
            return {};
        }
        return fields;
    }

    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray& line) {
        socket_.write(line + "\n");
        socket_.flush();
    }
    // What came since the last call, waiting for nothing.
    QByteArray received() {
        socket_.waitForReadyRead(0);
        return socket_.readAll();
    }
    // Sends the line and waits for the server to hang up; what came meanwhile is returned.
    QByteArray hangUpAfter(const QByteArray& line) {
        QByteArray rest;
        if (connected()) {
            send(line);
            while (connected() && socket_.waitForReadyRead(5000)) {
                rest += socket_.readAll();
            }
        }
        return rest + socket_.readAll();
    }

private:
    QTcpSocket socket_;
};

class SimProcess {
public:
    explicit SimProcess(const QStringList& args) {
        const QStringList answer = server_.request(QStringList{QStringLiteral("sim")} + args);
        if (answer.size() == 3) {
            path_ = answer[1];
            rfc2217Url_ = answer[2];
        }
    }
    ~SimProcess() { stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The server's raw TCP port in front of the simulator, and its RFC 2217 port.
    const QString& path() const { return path_; }
    const QString& rfc2217Url() const { return rfc2217Url_; }
    // The port through which a baud rate set reaches the simulator's line, whose pace it keeps.
    const QString& baudPath() const { return rfc2217Url_; }

    QString output() {
        QTest::qWait(50);
        const QString text = QString::fromUtf8(kept_ + server_.received());
        kept_.clear();
        return text;
    }
    QStringList received() { return SimReceivedIn(output()); }
    static QStringList ReceivedIn(const QString& output) { return SimReceivedIn(output); }

    // A line to its standard input.
    void input(const QByteArray& line) { server_.send("in\t" + line); }
    void stop() { kept_ += server_.hangUpAfter("stop"); }
    void kill() { kept_ += server_.hangUpAfter("kill"); }

private:
    LineServerConnection server_;
    QString path_;
    QString rfc2217Url_;
    QByteArray kept_;
};

#else

class SimProcess {
public:
    // Starts cmdlookup-sim with `args` and waits for the path it prints first.
    explicit SimProcess(const QStringList& args) {
        process_.setProgram(QStringLiteral(CMDLOOKUP_SIM));
        process_.setArguments(args);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
        if (process_.waitForStarted(5000)) {
            while (!process_.canReadLine() && process_.waitForReadyRead(5000)) {
            }
            path_ = QString::fromUtf8(process_.readLine()).trimmed();
        }
    }
    ~SimProcess() { stop(); }
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const QString& path() const { return path_; }
    // The port through which a baud rate set reaches the simulator's line, whose pace it keeps.
    const QString& baudPath() const { return path_; }

    // What it printed since the last call: one line per frame received (<) and sent (>). The
    // event loop runs meanwhile, so that a serial port can write what it holds.
    QString output() {
        QTest::qWait(50);
        return QString::fromUtf8(process_.readAllStandardOutput());
    }

    // The hex of each frame it printed as received (its "< " lines) since the last call.
    QStringList received() { return SimReceivedIn(output()); }
    static QStringList ReceivedIn(const QString& output) { return SimReceivedIn(output); }

    void stop() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
    }
    // Gone at once, as an adapter pulled out.
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // A line to its standard input.
    void input(const QByteArray& line) { process_.write(line + "\n"); }

private:
    QProcess process_;
    QString path_;
};

#endif

}  // namespace cmdlookup
