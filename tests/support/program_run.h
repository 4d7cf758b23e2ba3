// cmdlookup run as a script runs it: the program with arguments and standard input, with no
// display at all (its subcommands must not need one) and no session runtime folder (as from
// cron, or as root), and what it printed and ended with.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace cmdlookup {

struct ProgramRun {
    int code = -1;  // -1 when it crashed or did not end within a minute
    QString out;
    QString err;
};

inline ProgramRun RunCmdlookup(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("XDG_RUNTIME_DIR");
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CMDLOOKUP_PROGRAM), arguments);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        return {};
    }
    ProgramRun run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                   QString::fromUtf8(process.readAllStandardOutput()),
                   QString::fromUtf8(process.readAllStandardError())};
#ifdef Q_OS_WIN
    // Text written on Windows ends its lines with CR LF.
    run.out.replace("\r\n", "\n");
    run.err.replace("\r\n", "\n");
#endif
    return run;
}

}  // namespace cmdlookup
