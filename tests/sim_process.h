// cmdlookup-sim as a child process of a test: started on a fresh pseudo-terminal, stopped (or
// killed) by the test. The path of its pseudo-terminal is what the serial link opens.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace cmdlookup {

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

    // What it printed since the last call: one line per frame received (<) and sent (>). The
    // event loop runs meanwhile, so that a serial port can write what it holds.
    QString output() {
        QTest::qWait(50);
        return QString::fromUtf8(process_.readAllStandardOutput());
    }

    // The hex of each frame it printed as received (its "< " lines) since the last call.
    QStringList received() { return ReceivedIn(output()); }
    static QStringList ReceivedIn(const QString& output) {
        QStringList frames;
        for (const QString& line : output.split(u'\n')) {
            if (line.startsWith(QStringLiteral("< "))) {
                frames << line.mid(2).section(QStringLiteral("  "), 0, 0);
            }
        }
        return frames;
    }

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
    QProcess& process() { return process_; }

private:
    QProcess process_;
    QString path_;
};

}  // namespace cmdlookup
