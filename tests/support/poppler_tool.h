// poppler's tools (pdftotext, pdfinfo, pdffonts) run on a PDF the program wrote, as a reader
// would. On Linux a missing tool fails the test: scripts/setup.sh installs poppler-utils.
// Elsewhere the test is skipped.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

namespace cmdlookup {

// What `program` printed for `arguments` into `*out`; false when it failed.
inline bool RunPopplerTool(const QString& program, const QStringList& arguments, QString* out) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return false;
    }
    *out = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

// Its runs of spaces made one, so that pdftotext -layout's columns compare as text.
inline QString SqueezedSpaces(const QString& text) {
    QString squeezed = text;
    squeezed.replace(QRegularExpression("[ \\t]+"), " ");
    return squeezed;
}

#ifdef Q_OS_LINUX
#define CMDLOOKUP_POPPLER_MISSING(name) \
    QFAIL(name " is missing: scripts/setup.sh installs poppler-utils")
#else
#define CMDLOOKUP_POPPLER_MISSING(name) QSKIP(name " is missing")
#endif

// Fails (on Linux) or skips the test function when poppler's `name` is not on this computer.
#define POPPLER_NEEDED(name)                                  \
    do {                                                      \
        if (QStandardPaths::findExecutable(name).isEmpty()) { \
            CMDLOOKUP_POPPLER_MISSING(name);                  \
        }                                                     \
    } while (false)

// Runs poppler's `name` (a string literal) with `arguments` into `*out`, in a test function.
#define POPPLER(name, arguments, out)                                                 \
    do {                                                                              \
        const QString program = QStandardPaths::findExecutable(name);                 \
        if (program.isEmpty()) {                                                      \
            CMDLOOKUP_POPPLER_MISSING(name);                                          \
        }                                                                             \
        QVERIFY2(cmdlookup::RunPopplerTool(program, arguments, out), name " failed"); \
    } while (false)

}  // namespace cmdlookup
