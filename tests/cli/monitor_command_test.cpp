// `cmdlookup site watch | switch | log` as scripts run them, against simulated lines (a
// cmdlookup-sim each; one through Debian's ser2net), and the visit log every site run appends.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

#include "cli/command_line.h"
#include "site/file/site_file.h"
#include "site/live/visit_log.h"
#include "tests/support/program_run.h"
#include "tests/support/ser2net_process.h"
#include "tests/support/sim_process.h"
#include "tests/support/site_fixture.h"

namespace cmdlookup {

using site_fixture::Line;
using site_fixture::Machine;

class MonitorCommandTest : public QObject {
    Q_OBJECT

private:
    static QString WriteSite(const QTemporaryDir& dir, const std::vector<SiteLine>& lines,
                             const std::vector<SiteMachine>& machines) {
        Site site;
        site.texts.technician = "张工";
        site.lines = lines;
        site.profiles.insert("走廊", MachineSettings{});
        site.machines = machines;
        const QString path = dir.filePath("现场.json");
        return WriteSiteFile(path, site).isEmpty() ? path : QString();
    }

    // The JSON objects of `out`, one a line; a line that is no object fails the test.
    static QList<QJsonObject> JsonLines(const QString& out, bool* allObjects) {
        QList<QJsonObject> objects;
        *allObjects = true;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
            *allObjects =
                *allObjects && error.error == QJsonParseError::NoError && document.isObject();
            objects << document.object();
        }
        return objects;
    }

    static QStringList Kinds(const QString& site) {
        QStringList kinds;
        for (const VisitRecord& record : ReadVisitLog(site).records) {
            kinds << VisitKindName(record.kind);
        }
        return kinds;
    }

private slots:
    // A backup knows its site: applying it is a restore, a record of that site's own log (none
    // beside the backup), and what it backs up first is the site's machines, beside the site.
    void aRestoreIsARecordOfTheSitesLog() {
        SimProcess one({"--address", "3"});
        QTemporaryDir dir;
        const QString site =
            WriteSite(dir, {Line("1号线", one.path())}, {Machine("1号线", 3, "大厅")});
        ProgramRun run = RunCmdlookup({"site", "apply", site});
        QVERIFY2(run.code == int(kExitOk), qPrintable(run.err + run.out + site));
        const QString backup = ReadVisitLog(site).records.back().backup;
        QVERIFY2(backup.startsWith("现场-备份-"), qPrintable(backup));
        const SiteRead read = ReadSiteFile(dir.filePath(backup));
        QVERIFY2(read.site, qPrintable(read.error));
        QCOMPARE(read.site->backupOf, QString("现场.json"));

        run = RunCmdlookup({"site", "apply", dir.filePath(backup), "--line", "1号线"});
        QCOMPARE(run.code, int(kExitOk));
        QVERIFY(!QFile::exists(VisitLogPath(dir.filePath(backup))));
        const std::vector<VisitRecord> records = ReadVisitLog(site).records;
        QCOMPARE(records.size(), std::size_t(2));
        QCOMPARE(records.back().kind, VisitKind::Restore);
        QCOMPARE(records.back().note, "从备份 " + backup + " 恢复");
        QCOMPARE(records.back().machines.front().outcome, QString("已写入，读回一致"));
        // Its own backup is of the site, named after it (not a backup of the backup).
        QVERIFY2(records.back().backup.startsWith("现场-备份-") &&
                     records.back().backup.count("备份") == 1,
                 qPrintable(records.back().backup));
        QCOMPARE(ReadSiteFile(dir.filePath(records.back().backup)).site->backupOf,
                 QString("现场.json"));
        run = RunCmdlookup({"site", "log", site});
        QVERIFY2(run.out.contains("  恢复  "), qPrintable(run.out));
    }

    // site watch --json: one object a line; the first round gives a state of every machine that
    // answers, on lines through a pseudo-terminal and through a serial device server alike;
    // the machine that is not there becomes silent.
    void watchJsonAgainstTheSimulator() {
        SimProcess one({"--address", "3", "--address", "17"});
        SimProcess two({"--address", "5", "--masks", "1"});
        std::vector<SiteLine> lines = {Line("1号线", one.path()), Line("2号线", two.path())};
#ifndef Q_OS_WIN
        // A third line through ser2net (a Windows build reaches every line through it already).
        SimProcess three({"--address", "9"});
        Ser2NetProcess server(three.path());
        QVERIFY2(server.ready(), qPrintable(server.output()));
        lines.push_back(Line("3号线", server.socketUrl()));
        lines.back().baud = 9600;
        lines.back().timeoutMs = 300;
#endif
        std::vector<SiteMachine> machines = {
            Machine("1号线", 0x03, "大厅"), Machine("1号线", 0x11, ""),
            Machine("1号线", 0x20, "不在"), Machine("2号线", 0x05, "二楼")};
#ifndef Q_OS_WIN
        machines.push_back(Machine("3号线", 0x09, "机房"));
#endif
        QTemporaryDir dir;
        const QString site = WriteSite(dir, lines, machines);
        QVERIFY(!site.isEmpty());
        const ProgramRun run = RunCmdlookup({"site", "watch", site, "--json", "--rounds", "3"});
        QCOMPARE(run.code, int(kExitOk));
        bool allObjects = false;
        const QList<QJsonObject> events = JsonLines(run.out, &allObjects);
        QVERIFY2(allObjects, qPrintable(run.out));
        QStringList states;
        QStringList silent;
        for (const QJsonObject& event : events) {
            for (const char* key : {"time", "line", "event"}) {
                QVERIFY2(event[key].isString(), key);
            }
            const QString at = event["line"].toString() + " " + event["address"].toString();
            if (event["event"] == "state") {
                states << at;
                QCOMPARE(event["outputs"].toArray().size(), 8);
                QVERIFY(event["lcd"].isBool() && event["locked"].isBool() &&
                        event["running"].isBool());
                QVERIFY(event["name"].isString());
                if (at == "2号线 05") {
                    QCOMPARE(event["masks"].toArray().first().toBool(), true);
                }
            } else if (event["event"] == "silent") {
                silent << at;
            }
        }
        states.sort();
        QStringList expected{"1号线 03", "1号线 11", "2号线 05"};
#ifndef Q_OS_WIN
        expected << "3号线 09";
#endif
        QCOMPARE(states, expected);
        QCOMPARE(silent, QStringList{"1号线 20"});
        // Standard output is no terminal: JSON Lines without being asked.
        const ProgramRun plain =
            RunCmdlookup({"site", "watch", site, "--rounds", "1", "--line", "2号线"});
        QCOMPARE(plain.code, int(kExitOk));
        QVERIFY2(plain.out.startsWith("{\""), qPrintable(plain.out));
        QVERIFY(!plain.out.contains("1号线"));

        // What cannot be watched is refused before any port is opened.
        struct Refused {
            QStringList options;
            const char* message;
        };
        const Refused refused[] = {
            {{"--line", "9号线"}, "现场文件中没有这条线路：9号线"},
            {{"--every", "1s"}, "--every 应为 0 到 3600000 毫秒：1s"},
            {{"--rounds", "0"}, "--rounds 应为 1 或更大的整数：0"},
        };
        for (const Refused& r : refused) {
            const ProgramRun no = RunCmdlookup(QStringList{"site", "watch", site} + r.options);
            QCOMPARE(no.code, int(kExitUsage));
            QVERIFY2(no.err.contains(r.message), qPrintable(no.err));
        }
        const QString empty = WriteSite(dir, {Line("1号线", one.path())}, {});
        const ProgramRun none = RunCmdlookup({"site", "watch", empty, "--rounds", "1"});
        QCOMPARE(none.code, int(kExitUsage));
        QVERIFY2(none.err.contains("这些线路上没有机器可以监视"), qPrintable(none.err));
    }

    // A line of its standard input switches, the result an action event (and a record of the
    // log); a line that is no action is said and sends nothing; Ctrl+C ends it with 130, as it
    // ends the other commands.
    void watchTakesActionsAndEndsWithCtrlC() {
#ifdef Q_OS_UNIX
        SimProcess one({"--address", "3", "--commands"});
        QTemporaryDir dir;
        const QString site =
            WriteSite(dir, {Line("1号线", one.path())}, {Machine("1号线", 3, "大厅")});
        QProcess watch;
        watch.start(QStringLiteral(CMDLOOKUP_PROGRAM), {"site", "watch", site, "--json"});
        QString out;
        const auto waitFor = [&](const QString& text) {
            for (int i = 0; i < 100 && !out.contains(text); ++i) {
                watch.waitForReadyRead(100);
                out += QString::fromUtf8(watch.readAllStandardOutput());
            }
            return out.contains(text);
        };
        QVERIFY2(waitFor("\"event\":\"state\""), qPrintable(out));
        watch.write("dance 1号线 03\non 1号线 03 9\non 1号线 03 2\n");
        QVERIFY2(waitFor("\"event\":\"action\""), qPrintable(out));
        bool allObjects = false;
        QJsonObject action;
        for (const QJsonObject& event : JsonLines(out, &allObjects)) {
            if (event["event"] == "action") {
                action = event;
            }
        }
        QVERIFY(allObjects);
        QCOMPARE(action["result"].toString(), QString("已开启，机器确认"));
        QCOMPARE(action["channel"].toInt(), 2);
        QCOMPARE(action["outputs"].toArray().at(1).toBool(), true);
        one.output();
        one.input("show 3");
        QVERIFY(QTest::qWaitFor(
            [&] { return one.output().contains("machine 03: outputs 01000000"); }, 5000));
        ::kill(static_cast<pid_t>(watch.processId()), SIGINT);
        QVERIFY(watch.waitForFinished(10000));
        QCOMPARE(watch.exitCode(), int(kExitCancelled));
        const QString err = QString::fromUtf8(watch.readAllStandardError());
        QVERIFY2(err.contains("未知的操作：dance"), qPrintable(err));
        QVERIFY2(err.contains("无法识别的操作：on 1号线 03 9"), qPrintable(err));
        QVERIFY(err.contains("监视已停止"));
        const std::vector<VisitRecord> records = ReadVisitLog(site).records;
        QCOMPARE(records.size(), std::size_t(1));
        QCOMPARE(records.front().machines.front().outcome, QString("已开启，机器确认"));
        QCOMPARE(records.front().note, QString("开启某一路 CH2"));
#else
        QSKIP("standard input as a notifier and Ctrl+C are POSIX here");
#endif
    }

    // A switch from the command line reaches the machine, the state read after it follows, and
    // the run is a record of the log; refused options send nothing.
    void switchReachesTheMachineAndIsLogged() {
        SimProcess one({"--address", "3", "--address", "17", "--commands"});
        QTemporaryDir dir;
        std::vector<SiteMachine> machines = {Machine("1号线", 0x03, "大厅"),
                                             Machine("1号线", 0x11, "")};
        machines[0].outputs = OutputNames{"", "", "投影机", "", "", "", "", ""};
        const QString site = WriteSite(dir, {Line("1号线", one.path())}, machines);
        ProgramRun run = RunCmdlookup({"site", "switch", site, "--line", "1号线", "--address", "03",
                                       "--action", "on", "--channel", "3"});
        QCOMPARE(run.code, int(kExitOk));
        QCOMPARE(run.out,
                 QString("1号线 地址 03（大厅）：开启某一路 CH3 投影机：已开启，机器确认\n"));
        one.output();
        one.input("show 03");
        QVERIFY(QTest::qWaitFor(
            [&] { return one.output().contains("machine 03: outputs 00100000"); }, 5000));

        run = RunCmdlookup(
            {"site", "switch", site, "--line", "1号线", "--action", "line-off", "--json"});
        QCOMPARE(run.code, int(kExitOk));
        const QJsonObject json = QJsonDocument::fromJson(run.out.toUtf8()).object();
        QCOMPARE(json["result"].toString(), QString("已关闭，机器确认"));
        QCOMPARE(json["confirmed"].toBool(), true);
        QCOMPARE(json["machines"].toArray().size(), 2);

        const VisitLogRead log = ReadVisitLog(site);
        QVERIFY(log.error.isEmpty());
        QCOMPARE(log.records.size(), std::size_t(2));
        QCOMPARE(log.records[0].kind, VisitKind::Switch);
        QCOMPARE(log.records[0].technician, QString("张工"));
        // Outcome and note as the board's record of the same action says them.
        QCOMPARE(log.records[0].machines.front().outcome, QString("已开启，机器确认"));
        QCOMPARE(log.records[0].note, QString("开启某一路 CH3 投影机"));
        QCOMPARE(log.records[1].machines.size(), std::size_t(2));
        QCOMPARE(log.records[1].machines.back().outcome, QString("已关闭，机器确认"));
        QCOMPARE(log.records[1].note, QString("所有机器关闭"));

        one.output();
        struct Refused {
            QStringList options;
            const char* message;
        };
        const Refused refused[] = {
            {{"--line", "1号线", "--address", "03", "--action", "dance"}, "未知的操作：dance"},
            {{"--line", "1号线", "--address", "03", "--action", "on"},
             "on 需要 --channel（1 到 8）"},
            {{"--line", "1号线", "--address", "03", "--action", "on", "--channel", "9"},
             "--channel 应为 1 到 8：9"},
            {{"--line", "1号线", "--action", "all-on"}, "all-on 需要 --address"},
            {{"--line", "1号线", "--address", "07", "--action", "all-on"},
             "1号线 上没有地址 07 的机器"},
            {{"--line", "9号线", "--address", "03", "--action", "lock"},
             "现场文件中没有这条线路：9号线"},
            {{"--line", "1号线", "--address", "03", "--action", "line-on"},
             "line-on 作用于整条线路，不带 --address"},
        };
        for (const Refused& r : refused) {
            run = RunCmdlookup(QStringList{"site", "switch", site} + r.options);
            QCOMPARE(run.code, int(kExitUsage));
            QVERIFY2(run.err.contains(r.message), qPrintable(run.err));
        }
        QVERIFY(SimProcess::ReceivedIn(one.output()).isEmpty());
        QCOMPARE(ReadVisitLog(site).records.size(), std::size_t(2));

        // A port that will not open: said in its own words, exit 1, nothing logged.
        quint16 refusing = 0;
        {
            QTcpServer server;
            QVERIFY(server.listen(QHostAddress::LocalHost, 0));
            refusing = server.serverPort();
        }
        QTemporaryDir other;
        const QString away =
            WriteSite(other, {Line("1号线", QString("socket://127.0.0.1:%1").arg(refusing))},
                      {Machine("1号线", 3, "")});
        run = RunCmdlookup(
            {"site", "switch", away, "--line", "1号线", "--address", "03", "--action", "all-on"});
        QCOMPARE(run.code, int(kExitPortError));
        QVERIFY2(run.err.contains("线路 1号线：") && run.err.contains("拒绝"), qPrintable(run.err));
        QVERIFY(ReadVisitLog(away).records.empty());
    }

    // A machine whose every reply is damaged answered all the same: the switch says so, rather
    // than that it did not answer.
    void switchToADamagedMachineSaysSo() {
        SimProcess one({"--address", "3", "--bad-check-every", "1"});
        QTemporaryDir dir;
        const QString site = WriteSite(dir, {Line("1号线", one.path())}, {Machine("1号线", 3, "")});
        const ProgramRun run = RunCmdlookup(
            {"site", "switch", site, "--line", "1号线", "--address", "03", "--action", "lock"});
        QCOMPARE(run.code, int(kExitBadCheck));
        QCOMPARE(run.out, QString("1号线 地址 03：锁定：已发送，机器的回复损坏，无法确认\n"));
    }

    // While serve holds a line, site check and site switch say who holds it and how to free it,
    // for every machine of it.
    void aLineHeldByServeSaysWho() {
#ifndef Q_OS_LINUX
        QSKIP("a port's holder is read from the system's process table (/proc)");
#else
        SimProcess one({"--address", "3"});
        QTemporaryDir dir;
        const QString site =
            WriteSite(dir, {Line("1号线", one.path())}, {Machine("1号线", 0x03, "大厅")});
        QProcess serve;
        serve.start(CMDLOOKUP_PROGRAM, {"serve", site, "--listen", "127.0.0.1:0"});
        QVERIFY(QTest::qWaitFor([&] { return serve.canReadLine(); }, 10000));
        const QString held = QString(
                                 "串口 %1 已被 cmdlookup serve（进程 %2）占用：调试前先结束它"
                                 "（Ctrl+C），调试完再启动")
                                 .arg(one.path())
                                 .arg(serve.processId());
        for (const QStringList& args : {QStringList{"site", "switch", site, "--line", "1号线",
                                                    "--address", "03", "--action", "lock"},
                                        QStringList{"site", "check", site}}) {
            const auto run = RunCmdlookup(args);
            QVERIFY2(run.code == kExitPortError, qPrintable(args[1] + run.out + run.err));
            QVERIFY2((run.out + run.err).contains(held), qPrintable(args[1] + run.out + run.err));
        }
        serve.terminate();
        QVERIFY(serve.waitForFinished(5000));
#endif
    }

    // Each kind of run appends its record, read back by site log as a table: a scan that made
    // the file, an addressing, an apply with its backup and report, a check, a scan that
    // updated the file; and a record cut mid-write is skipped with a note.
    void eachRunIsLoggedAndReadBack() {
        SimProcess one({"--address", "3", "--stock", "1", "--commands"});
        QTemporaryDir dir;
        const QString site = dir.filePath("现场.json");
        ProgramRun run =
            RunCmdlookup({"site", "scan", "--port", one.path(), "--baud", "115200", "--timeout",
                          "100", "--from", "1", "--to", "4", "--output", site});
        QCOMPARE(run.code, int(kExitOk));
        QCOMPARE(Kinds(site), QStringList{"scan"});
        QCOMPARE(ReadVisitLog(site).records.front().machines.size(), std::size_t(1));
        // The scan's record says what its result line said.
        QVERIFY2(run.out.contains("地址 03：已读出设置"), qPrintable(run.out));
        QCOMPARE(ReadVisitLog(site).records.front().machines.front().outcome,
                 QString("已读出设置"));

        // A machine to address: planned at 04, new at the stock address 01.
        SiteRead read = ReadSiteFile(site);
        QVERIFY(read.site);
        Site planned = *read.site;
        planned.texts.technician = "李工";
        SiteMachine fresh = planned.machines.front();
        fresh.address = 0x04;
        fresh.addressedAtMs.reset();
        planned.machines.front().addressedAtMs = 1;  // addressed before
        planned.machines.push_back(fresh);
        QFile::remove(site);
        QVERIFY(WriteSiteFile(site, planned).isEmpty());
        QProcess addressing;
        addressing.start(QStringLiteral(CMDLOOKUP_PROGRAM),
                         {"site", "address", site, "--line", planned.lines.front().name,
                          "--stock-address", "01"});
        QVERIFY(addressing.waitForStarted(5000));
        QString said;
        QVERIFY(QTest::qWaitFor(
            [&] {
                said += QString::fromUtf8(addressing.readAllStandardOutput());
                return said.contains("连接");
            },
            10000));
        one.input("plug");
        QTest::qWait(200);
        addressing.write("\n");
        addressing.closeWriteChannel();
        QVERIFY(addressing.waitForFinished(20000));
        said += QString::fromUtf8(addressing.readAllStandardOutput());
        QCOMPARE(addressing.exitCode(), int(kExitOk));
        QCOMPARE(Kinds(site), (QStringList{"scan", "address"}));
        const VisitRecord addressed = ReadVisitLog(site).records.back();
        QCOMPARE(addressed.technician, QString("李工"));
        QCOMPARE(addressed.machines.size(), std::size_t(1));
        QCOMPARE(addressed.machines.front().address, std::uint8_t(0x04));

        const QString report = dir.filePath("报告.html");
        run = RunCmdlookup({"site", "apply", site, "--report", report});
        QCOMPARE(run.code, int(kExitOk));
        run = RunCmdlookup({"site", "check", site});
        QCOMPARE(run.code, int(kExitOk));
        run = RunCmdlookup({"site", "scan", "--update", site, "--from", "1", "--to", "5"});
        QCOMPARE(run.code, int(kExitOk));
        QCOMPARE(Kinds(site), (QStringList{"scan", "address", "apply", "check", "scan"}));
        const std::vector<VisitRecord> records = ReadVisitLog(site).records;
        QVERIFY(records[2].backup.startsWith("现场-备份-"));
        QCOMPARE(records[2].report, QString("报告.html"));
        QCOMPARE(records[3].machines.size(), std::size_t(2));
        QCOMPARE(records[3].machines.front().outcome, QString("一致"));

        run = RunCmdlookup({"site", "log", site});
        QCOMPARE(run.code, int(kExitOk));
        QStringList rows = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 6);
        QVERIFY2(rows[0].startsWith("时间"), qPrintable(run.out));
        for (const char* kind : {"扫描", "设定地址", "写入", "检查"}) {
            QVERIFY2(run.out.contains(QString("  %1  ").arg(kind)), kind);
        }
        // The count first.
        QVERIFY2(rows[3].contains("2 台：已写入，读回一致"), qPrintable(rows[3]));
        QVERIFY2(rows[1].contains("1 台：") && rows[1].contains("地址 03 已读出设置"),
                 qPrintable(rows[1]));
        QVERIFY(rows[3].contains("报告 报告.html"));
        QVERIFY(rows[4].contains("李工"));

        // The power went while a sixth record was written: the five read, a note on the rest.
        QFile log(VisitLogPath(site));
        QVERIFY(log.open(QIODevice::Append));
        log.write("{\"time\":\"2026-12-16T02:00:00.000Z\",\"technician\":\"张工\",\"kind\":\"che");
        log.close();
        run = RunCmdlookup({"site", "log", site});
        QCOMPARE(run.code, int(kExitOk));
        QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts).size(), 6);
        QVERIFY2(run.err.contains("第 6 行不完整（写入时中断），已跳过"), qPrintable(run.err));
        // A line that is no record, then a run's record after it: the bad line named, hiding
        // nothing.
        QVERIFY(log.open(QIODevice::Append));
        log.write("\n{\"hello\": 1}\n");
        log.close();
        run = RunCmdlookup({"site", "check", site});
        QCOMPARE(run.code, int(kExitOk));
        run = RunCmdlookup({"site", "log", site});
        QCOMPARE(run.code, int(kExitOk));
        QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts).size(), 7);
        QVERIFY2(run.err.contains("第 7 行不是一条记录，已跳过"), qPrintable(run.err));
        QVERIFY2(!run.err.contains("第 7 行不完整"), qPrintable(run.err));

        // Since a date: the future has none; a date that is none is refused.
        run = RunCmdlookup({"site", "log", site, "--since", "2999-01-01"});
        QCOMPARE(run.code, int(kExitOk));
        QVERIFY(run.out.contains("中没有记录"));
        run = RunCmdlookup({"site", "log", site, "--since", "昨天"});
        QCOMPARE(run.code, int(kExitUsage));
        QVERIFY(run.err.contains("--since 应为日期"));
    }
};

}  // namespace cmdlookup

QTEST_GUILESS_MAIN(cmdlookup::MonitorCommandTest)
#include "monitor_command_test.moc"
