// The served site's people and record end to end: the program (`cmdlookup token`, `cmdlookup
// serve`, `cmdlookup site log --operations`) in front of a simulated line, asked by real
// clients over a real socket: each right on a switch, a person removed while serving (refused
// from then on, no restart), SIGHUP, every action in the record with who asked it from where, and
// a token file others may read refused at start.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "cli/command_line.h"
#include "site/live/operations_log.h"
#include "tests/support/sim_process.h"
#include "tests/support/site_fixture.h"

#ifndef Q_OS_WIN
#include <signal.h>
#include <sys/stat.h>
#endif

namespace cmdlookup {

using site_fixture::Line;
using site_fixture::Machine;

namespace {

const QByteArray kOutput1 = "/api/lines/1%E5%8F%B7%E7%BA%BF/machines/03/outputs/1";

struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Blocks until the program ends, at most 20 s, so it suits commands that finish by themselves, and
// serve only where it is expected to refuse to start. A serve that is to keep running needs a
// QProcess of its own.
Run Program(const QStringList& args) {
    QProcess process;
    process.start(CMDLOOKUP_PROGRAM, args);
    process.waitForFinished(20000);
    // Text written on Windows ends its lines with CR LF.
    return {process.exitCode(),
            QString::fromUtf8(process.readAllStandardOutput()).replace("\r\n", "\n"),
            QString::fromUtf8(process.readAllStandardError()).replace("\r\n", "\n")};
}

// One request on a connection of its own; the status and the body.
std::pair<int, QJsonObject> Ask(quint16 port, const QByteArray& method, const QByteArray& target,
                                const QByteArray& token, const QByteArray& body = {},
                                const QByteArray& extra = {}) {
    // Status 0 with an empty object stands for no connection or no complete header. It equals no
    // HTTP status, so a comparison fails plainly and a polling caller just tries again.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) {
        return {0, {}};
    }
    // Connection: close makes the server's closing the end of the answer: the wait below looks for
    // the unconnected state and never has to read a length.
    QByteArray bytes =
        method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.isEmpty()) {
        bytes += "Authorization: Bearer " + token + "\r\n";
    }
    // Each line in extra must bring its own CR LF, because the blank line that ends the header is
    // added only when the request is written.
    bytes += extra;
    // Sent for an empty body too, as 0; {"on":true} gives 11.
    if (method == "POST") {
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    socket.write(bytes + "\r\n" + body);
    QByteArray answer;
    (void)QTest::qWaitFor(
        [&] {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        15000);
    // Takes what is still buffered when the wait ends, whether by the server's closing or by the
    // 15 s limit.
    answer += socket.readAll();
    const qsizetype end = answer.indexOf("\r\n\r\n");
    if (end < 0) {
        return {0, {}};
    }
    // "HTTP/1.1 " is 9 characters, so in "HTTP/1.1 403 ..." the three from index 9 are 403. The
    // body starts 4 bytes after end, past the blank line; one that is no JSON object comes back as
    // an empty object.
    return {answer.mid(9, 3).toInt(), QJsonDocument::fromJson(answer.mid(end + 4)).object()};
}

}  // namespace

class DayServerTest : public QObject {
    Q_OBJECT

private slots:
    void peopleAndTheRecord() {
        // The simulated machine's address must be the one given to Machine below. Locals are
        // destroyed in reverse order, so the line and the folder declared here outlive the serve
        // process that uses them.
        SimProcess line({"--address", "3"});
        QTemporaryDir dir;
        Site site;
        site.texts.name = "2号楼";
        site.lines = {Line("1号线", line.path())};
        site.profiles.insert("走廊", MachineSettings{});
        site.machines = {Machine("1号线", 3, "3楼配电间")};
        const QString file = dir.filePath("2号楼.json");
        QVERIFY(WriteSiteFile(file, site).isEmpty());
        const QString state = dir.filePath("状态");
        // Made beforehand, since serve refuses a state folder that does not exist.
        QVERIFY(QDir().mkpath(state));
        const QString tokens = dir.filePath("令牌");

        // Two people, each token printed once, the file its owner's only.
        QByteArray viewer;
        QByteArray operator_;
        // The tuples carry pointers, so the loop fills viewer and operator_ themselves, which the
        // requests further down use.
        for (const auto& [name, right, token] :
             {std::tuple{"王工", "view", &viewer}, std::tuple{"李工", "operate", &operator_}}) {
            const Run added = Program({"token", "add", tokens, name, right});
            QVERIFY2(added.code == 0, qPrintable(added.err));
            const QStringList lines = added.out.trimmed().split(u'\n');
            QCOMPARE(lines.size(), 2);
            QVERIFY(lines[0].contains(name));
            *token = lines[1].trimmed().toLatin1();
            // 64 characters are 32 bytes, two characters a byte.
            QCOMPARE(token->size(), 64);
        }
        // A name already in the file and a right that does not exist are both usage errors, told
        // apart from other failures by the exit code.
        QCOMPARE(Program({"token", "add", tokens, "王工", "admin"}).code, int(kExitUsage));
        QCOMPARE(Program({"token", "add", tokens, "赵工", "root"}).code, int(kExitUsage));
#ifndef Q_OS_WIN
        // Only the group's and others' bits are kept by the mask, so the result must be empty
        // whatever the owner may do.
        QCOMPARE(QFile(tokens).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
#endif

        QProcess serve;
        // Port 0 lets the system pick a free one, so parallel runs do not collide; the real port
        // is read from the address serve prints.
        serve.start(CMDLOOKUP_PROGRAM, {"serve", file, "--listen", "127.0.0.1:0", "--token-file",
                                        tokens, "--state-dir", state});
        QString printed;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Output may arrive in pieces, hence the adding up. A serve that has ended also
                // stops the wait, so a failed start shows at once, at the address check below,
                // with what was printed.
                printed += QString::fromUtf8(serve.readAllStandardOutput());
                return printed.contains("正在服务") || serve.state() == QProcess::NotRunning;
            },
            10000));
        const QRegularExpressionMatch url =
            QRegularExpression("http://127\\.0\\.0\\.1:(\\d+)/").match(printed);
        QVERIFY2(url.hasMatch(), qPrintable(printed));
        const quint16 port = url.captured(1).toUShort();
        QVERIFY(QTest::qWaitFor(
            [&] {
                // Waits until the machine's state has been read from the line. On a non-const
                // QJsonObject, operator[] gives null for a missing key, so a failed request with
                // its empty object counts as not ready too.
                return !Ask(port, "GET", "/api/lines/1%E5%8F%B7%E7%BA%BF/machines/03", viewer)
                            .second["state"]
                            .isNull();
            },
            10000));

        // A viewer sees but does not switch; an operator switches, read back.
        QCOMPARE(Ask(port, "GET", "/api/site", viewer).first, 200);
        auto [status, body] = Ask(port, "POST", kOutput1, viewer, R"({"on":true})");
        QCOMPARE(status, 403);
        std::tie(status, body) = Ask(port, "POST", kOutput1, operator_, R"({"on":true})");
        QCOMPARE(status, 200);
        QVERIFY(body["confirmed"].toBool());
        // As the page does it: its origin, in a browser.
        std::tie(status, body) = Ask(port, "POST", kOutput1, operator_, R"({"on":false})",
                                     "Origin: http://127.0.0.1\r\n");
        // The Origin header is all that sets this request's kind apart from the one before: the
        // record has that one as "api" and this one as "page".
        QCOMPARE(status, 200);

#ifndef Q_OS_WIN
        // SIGHUP reads the file again; serve goes on serving.
        ::kill(static_cast<pid_t>(serve.processId()), SIGHUP);
        // SIGHUP ends a process that does not handle it, so still running after this pause shows
        // that serve caught the signal.
        QTest::qWait(300);
        QCOMPARE(serve.state(), QProcess::Running);
        QCOMPARE(Ask(port, "GET", "/api/site", operator_).first, 200);
#endif
        // Removed while serving: refused from then on, without a restart.
        const Run removed = Program({"token", "remove", tokens, "李工"});
        QVERIFY2(removed.code == 0, qPrintable(removed.err));
        // Polled, because the running serve takes up the changed file in its own time. The count
        // of two records below also requires that no attempt made here was carried out.
        QVERIFY(QTest::qWaitFor(
            [&] { return Ask(port, "POST", kOutput1, operator_, R"({"on":true})").first == 401; },
            5000));
        // Removing one person leaves the other's token working.
        QCOMPARE(Ask(port, "GET", "/api/site", viewer).first, 200);
        serve.terminate();
        // The record is read only once serve has ended, so nothing is still being written to it.
        QVERIFY(serve.waitForFinished(5000));

        // Every action in the record, the refused one not (nothing was sent for it).
        const OperationsRead read = ReadOperations(state, file);
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        // Four kinds of switch request were sent: the viewer's (403), on, off, and the removed
        // operator's (401). Only on and off reached the machine, so two records, in that order.
        QCOMPARE(read.records.size(), std::size_t(2));
        const OperationRecord& api = read.records[0];
        QCOMPARE(api.source, QString("api"));
        QCOMPARE(api.who, QString("李工"));
        QCOMPARE(api.address, QString("127.0.0.1"));
        QCOMPARE(api.action, QString("on"));
        QCOMPARE(api.line, QString("1号线"));
        QCOMPARE(api.machine, std::optional<std::uint8_t>(3));
        QCOMPARE(api.channel, 1);
        QVERIFY(api.confirmed);
        QCOMPARE(read.records[1].source, QString("page"));
        QCOMPARE(read.records[1].action, QString("off"));
        // The name comes from the site file's, 2号楼.json, and goes on with the record's month; only
        // the fixed beginning is compared, as the month depends on the clock.
        QVERIFY(QFileInfo(OperationsPath(state, file, api.timeMs))
                    .fileName()
                    .startsWith("2号楼-操作记录-"));

        const Run log = Program({"site", "log", file, "--operations", "--state-dir", state});
        QVERIFY2(log.code == 0, qPrintable(log.err));
        const QStringList rows = log.out.trimmed().split(u'\n');
        // A heading and one row for each of the two records.
        QCOMPARE(rows.size(), 3);
        QVERIFY2(rows[1].contains("API") && rows[1].contains("李工") &&
                     rows[1].contains("127.0.0.1") && rows[1].contains("开启某一路"),
                 qPrintable(rows[1]));
        QVERIFY2(rows[2].contains("页面") && rows[2].contains("关闭某一路"), qPrintable(rows[2]));
        QVERIFY(Program({"site", "log", file, "--state-dir", state}).code != 0);
    }

    // site schedule lists the next runs across the clock change; a schedule file that cannot be
    // read stops serve from starting, naming the entry and the field.
    void scheduleFileAndNextRuns() {
        QTemporaryDir dir;
        Site site;
        // In this zone the clock goes from 02:00 to 03:00 on 2027-03-28 and from 03:00 back to
        // 02:00 on 2027-10-31, both Sundays.
        site.texts.timeZone = "Europe/Berlin";
        site.lines = {Line("1号线", "/dev/null")};
        site.profiles.insert("走廊", MachineSettings{});
        site.machines = {Machine("1号线", 3, "")};
        const QString file = dir.filePath("楼.json");
        QVERIFY(WriteSiteFile(file, site).isEmpty());
        // Found by its name beside the site file: 楼.json goes with 楼-日程.json.
        QFile schedules(dir.filePath("楼-日程.json"));
        QVERIFY(schedules.open(QIODevice::WriteOnly));
        schedules.write(R"({"schedules": [
            {"name": "夜里", "at": "02:30", "steps": [{"line": "1号线", "action": "line-on"}]},
            {"name": "早上", "at": "07:30", "days": ["sun"],
             "steps": [{"line": "1号线", "address": "03", "action": "on", "channel": 2}]}]})");
        schedules.close();
        Run run = Program({"site", "schedule", file, "--from", "2027-03-27T00:00", "--next", "4"});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        // 夜里 has no days and so runs daily. On the 28th 02:30 does not exist, and the run moves to
        // 03:00, the first moment after the gap, instead of being dropped. 早上 appears on the
        // Sunday only.
        QCOMPARE(run.out, QString("2027-03-27 周六 02:30 +01:00  夜里\n"
                                  "2027-03-28 周日 03:00 +02:00  夜里\n"
                                  "2027-03-28 周日 07:30 +02:00  早上\n"
                                  "2027-03-29 周一 02:30 +02:00  夜里\n"));
        run =
            Program({"site", "schedule", file, "--from", "2027-10-31T00:00+02:00", "--next", "2"});
        // 02:30 comes twice this night, first at +02:00 and then at +01:00; only the first one
        // runs, so the next entry is already 07:30.
        QCOMPARE(run.out, QString("2027-10-31 周日 02:30 +02:00  夜里\n"
                                  "2027-10-31 周日 07:30 +01:00  早上\n"));
        QVERIFY(Program({"site", "schedule", file, "--next", "0"}).code != 0);
        QVERIFY(Program({"site", "schedule", file, "--from", "soon"}).code != 0);

        QVERIFY(schedules.open(QIODevice::WriteOnly | QIODevice::Truncate));
        schedules.write(R"({"schedules": [
            {"name": "夜里", "at": "02:30", "steps": [{"line": "1号线", "action": "line-on"}]},
            {"name": "早上", "at": "07:30", "steps": [{"line": "9号线", "action": "line-on"}]}]})");
        schedules.close();
        run = Program({"serve", file, "--listen", "127.0.0.1:0"});
        QCOMPARE(run.code, int(kExitUsage));
        QVERIFY2(run.err.contains("日程第 2 项（早上）") && run.err.contains("9号线"),
                 qPrintable(run.err));
        QVERIFY(!run.out.contains("正在服务"));
    }

    // A token file others may read is refused at start, saying which and how to mend it; so is a
    // weak token, and a state folder that is not there.
    void openOrWeakTokenFileRefused() {
#ifndef Q_OS_WIN
        QTemporaryDir dir;
        Site site;
        site.lines = {Line("1号线", "/dev/null")};
        const QString file = dir.filePath("site.json");
        QVERIFY(WriteSiteFile(file, site).isEmpty());
        const QString tokens = dir.filePath("令牌");
        QFile made(tokens);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.write("5f0c7a9e2b1d4c6e8f0a3b5c7d9e1f20\n");
        made.close();
        // Set explicitly, because the mode of a newly made file depends on the umask and the
        // message is expected to quote 0666 exactly.
        chmod(QFile::encodeName(tokens).constData(), 0666);
        Run run = Program({"serve", file, "--listen", "0.0.0.0:0", "--token-file", tokens});
        QVERIFY(run.code != 0);
        QVERIFY2(
            run.err.contains(tokens) && run.err.contains("0666") && run.err.contains("chmod 600"),
            qPrintable(run.err));
        QVERIFY(!run.out.contains("正在服务"));

        QVERIFY(made.open(QIODevice::WriteOnly | QIODevice::Truncate));
        made.write("aaaaaaaaaaaaaaaa\n");
        made.close();
        // Truncating keeps the old mode, so it is narrowed here; otherwise the file would be
        // refused for its mode and not for the weak token.
        chmod(QFile::encodeName(tokens).constData(), 0600);
        run = Program({"serve", file, "--listen", "0.0.0.0:0", "--token-file", tokens});
        QVERIFY(run.code != 0);
        QVERIFY2(run.err.contains("太弱"), qPrintable(run.err));

        run = Program({"serve", file, "--state-dir", dir.filePath("没有")});
        QVERIFY(run.code != 0);
        QVERIFY2(run.err.contains("没有"), qPrintable(run.err));
#else
        // Reports the test as skipped on Windows, not as passed.
        QSKIP("file modes are POSIX");
#endif
    }
};

}  // namespace cmdlookup

// Gives a QCoreApplication, so no display is needed, and the event loop that the waits, sockets
// and processes rely on.
QTEST_GUILESS_MAIN(cmdlookup::DayServerTest)
#include "day_server_test.moc"
