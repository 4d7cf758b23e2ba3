// The operations on a whole site (check, apply with its backup, scan) on two lines at once, each
// a cmdlookup-sim of its own on a real pseudo-terminal.
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "site/run/site_run.h"
#include "tests/support/sim_process.h"
#include "tests/support/site_fixture.h"

Q_DECLARE_METATYPE(cmdlookup::SiteResult)

Q_DECLARE_METATYPE(std::optional<int>)

namespace cmdlookup {

using site_fixture::Line;
using site_fixture::Machine;

class SiteRunTest : public QObject {
    Q_OBJECT

private:
    static MachineSettings Corridor() {
        MachineSettings settings;
        for (int i = 0; i < kDelayEntries; ++i) {
            settings.delays[i] = Delay{10 + i, i % 4 == 1};
        }
        settings.cascaded = true;
        settings.locked = true;
        return settings;
    }

    // 1号线: 03 and 11 (11 keeps delay 5 and ignores the lock); 2号线: 05 and 09 (nobody at 09).
    static Site TwoLines(const QString& first, const QString& second) {
        Site site;
        site.texts.name = "2号楼";
        site.lines = {Line("1号线", first), Line("2号线", second)};
        site.profiles.insert("走廊", Corridor());
        MachineSettings own;
        own.delays[3] = Delay{2, true};
        site.machines = {Machine("1号线", 0x03, "3楼配电间"), Machine("1号线", 0x11, "走廊东"),
                         Machine("2号线", 0x05, "", own), Machine("2号线", 0x09, "地下室")};
        return site;
    }

    static bool Run(SiteRun& run, bool* cancelled = nullptr) {
        QSignalSpy finished(&run, &SiteRun::finished);
        if (!finished.wait(30000)) {
            return false;
        }
        if (cancelled != nullptr) {
            *cancelled = finished.first().first().toBool();
        }
        return true;
    }

    static QList<int> Outcomes(const SiteRun& run) {
        QList<int> outcomes;
        for (const SiteResult& result : run.results()) {
            outcomes << result.outcome;
        }
        return outcomes;
    }

private slots:
    void initTestCase() { qRegisterMetaType<SiteResult>(); }

    // Applied: the faulty machine and the silent one on different lines are reported as such,
    // the others written; the backup holds every machine as it was, is on disk before the first
    // write, and applying it puts them back; a check then finds each as the backup has it.
    void applyCheckAndRestoreOnTwoLines() {
        SimProcess one({"--address", "3", "--address", "17", "--keep-delay", "5", "--ignore-lock",
                        "--faulty", "17"});
        SimProcess two({"--address", "5"});
        QTemporaryDir dir;
        const Site site = TwoLines(one.path(), two.path());
        const QString backup = dir.filePath("备份.json");

        SiteRun run;
        bool backupBeforeWrites = true;
        int writes = 0;
        connect(&run, &SiteRun::machineDone, this, [&](const SiteResult& result) {
            if (result.outcome != SiteResult::NotRead) {
                ++writes;
                backupBeforeWrites = backupBeforeWrites && QFileInfo::exists(backup);
            }
        });
        QVERIFY(run.startApply(site, backup));
        QVERIFY(Run(run));
        QCOMPARE(Outcomes(run), (QList<int>{SiteResult::Matched, SiteResult::Differs,
                                            SiteResult::Matched, SiteResult::NotRead}));
        QCOMPARE(writes, 3);
        QVERIFY(backupBeforeWrites);
        QCOMPARE(run.backupPath(), backup);
        QCOMPARE(SiteResultText(run.results()[0]),
                 QString("1号线 地址 03（3楼配电间）：已写入，读回一致"));
        QCOMPARE(SiteResultText(run.results()[1]),
                 QString("1号线 地址 11（走廊东）：读回不一致：开机延时 CH4 写入 14 = 7秒，读回 "
                         "1 = 0.5秒；锁定 写入 锁定，读回 未锁定"));
        QCOMPARE(SiteResultText(run.results()[3]),
                 QString("2号线 地址 09（地下室）：写入前读不出设置（没有回复），未写入"));

        // The backup: the three machines that answered, each as the simulator starts them.
        const SiteRead read = ReadSiteFile(backup);
        QVERIFY2(read.site, qPrintable(read.error));
        QCOMPARE(read.site->texts, site.texts);
        QCOMPARE(read.site->machines.size(), std::size_t(3));
        // Identical settings share one profile, as a scan's do.
        QCOMPARE(read.site->profiles.size(), 1);
        for (const SiteMachine& machine : read.site->machines) {
            QVERIFY(machine.profile);
            QCOMPARE(WantedOf(*read.site, machine), MachineSettings{});
        }
        QCOMPARE(read.site->machines[0].name, QString("3楼配电间"));

        // A second apply never overwrites a backup.
        QVERIFY(!run.startApply(site, backup));
        QVERIFY(run.error().contains(backup));

        // Checked: as written, but for the faulty machine, field by field, and the silent one.
        QVERIFY(run.startCheck(site));
        QVERIFY(Run(run));
        QCOMPARE(Outcomes(run), (QList<int>{SiteResult::Matched, SiteResult::Differs,
                                            SiteResult::Matched, SiteResult::NoReply}));
        QCOMPARE(SiteResultText(run.results()[1]),
                 QString("1号线 地址 11（走廊东）：不一致：开机延时 CH4 文件 14 = 7秒，机器 1 = "
                         "0.5秒；锁定 文件 锁定，机器 未锁定"));
        QCOMPARE(SiteResultText(run.results()[3]), QString("2号线 地址 09（地下室）：没有回复"));

        // The backup applied puts every machine back; the check finds each as it was.
        QVERIFY(run.startApply(*read.site, dir.filePath("备份2.json")));
        QVERIFY(Run(run));
        QCOMPARE(Outcomes(run), (QList<int>(3, SiteResult::Matched)));
        QVERIFY(run.startCheck(*read.site));
        QVERIFY(Run(run));
        QCOMPARE(Outcomes(run), (QList<int>(3, SiteResult::Matched)));
        // The second backup held the settings that were written.
        const SiteRead second = ReadSiteFile(dir.filePath("备份2.json"));
        QVERIFY(second.site);
        QCOMPARE(second.site->machines[2].settings->delays[3], (Delay{2, true}));
    }

    // A damaged reply belongs to its own machine: the machine after it is read, never called
    // unanswered, and every machine is asked. Asked again (once by default, or as the line or
    // the run says), it reads whole and says it needed another query.
    void aDamagedReplyHidesNoMachine_data() {
        QTest::addColumn<std::optional<int>>("lineRetries");
        QTest::addColumn<std::optional<int>>("runRetries");
        QTest::addColumn<QList<int>>("outcomes");
        QTest::addColumn<QList<int>>("tries");
        const int d = SiteResult::Differs;
        const int b = SiteResult::BadCheck;
        QTest::newRow("the line asks nothing again")
            << std::optional<int>(0) << std::optional<int>() << QList<int>{d, b, d, b, d}
            << QList<int>{1, 1, 1, 1, 1};
        QTest::newRow("once by default") << std::optional<int>() << std::optional<int>()
                                         << QList<int>{d, d, d, d, d} << QList<int>{1, 2, 2, 2, 2};
        QTest::newRow("the run's over the line's")
            << std::optional<int>(3) << std::optional<int>(0) << QList<int>{d, b, d, b, d}
            << QList<int>{1, 1, 1, 1, 1};
    }
    void aDamagedReplyHidesNoMachine() {
        QFETCH(std::optional<int>, lineRetries);
        QFETCH(std::optional<int>, runRetries);
        QFETCH(QList<int>, outcomes);
        QFETCH(QList<int>, tries);
        SimProcess sim({"--address", "0x41", "--address", "0x42", "--address", "0x43", "--address",
                        "0x44", "--address", "0x45", "--bad-check-every", "2"});
        Site site;
        site.lines = {Line("1号线", sim.path())};
        site.lines[0].retries = lineRetries;
        site.profiles.insert("走廊", Corridor());
        for (int address = 0x41; address <= 0x45; ++address) {
            site.machines.push_back(Machine("1号线", address, QString("房间%1").arg(address)));
        }
        SiteRun run;
        run.setRetries(runRetries);
        QVERIFY(run.startCheck(site));
        QVERIFY(Run(run));
        QCOMPARE(Outcomes(run), outcomes);
        int queries = 0;
        for (std::size_t i = 0; i < run.results().size(); ++i) {
            const SiteResult& result = run.results()[i];
            QCOMPARE(result.tries, tries[static_cast<qsizetype>(i)]);
            QCOMPARE(SiteResultText(result).endsWith("（回复损坏，共询问 2 次）"),
                     result.tries == 2);
            queries += result.tries;
        }
        QStringList received;
        QTRY_VERIFY((received += sim.received()).size() >= queries);
        QCOMPARE(received.size(), queries);
    }

    // --line: only the machines of the lines named; a name the file does not have is refused.
    void onlyTheLinesNamed() {
        SimProcess two({"--address", "5", "--address", "9"});
        const Site site = TwoLines("/nonexistent/tty", two.path());
        SiteRun run;
        QVERIFY(!run.startCheck(site, {"3号线"}));
        QCOMPARE(run.error(), QString("现场文件中没有线路：3号线"));
        QVERIFY(run.startCheck(site, {"2号线"}));
        QVERIFY(Run(run));
        QCOMPARE(Outcomes(run), (QList<int>{SiteResult::Differs, SiteResult::Differs}));
        QCOMPARE(run.results()[0].address, 0x05);
        QVERIFY(run.portErrors().isEmpty());
    }

    // A line whose port does not open: its machines are reported, the other line is done whole.
    void aLinePortFailsTheOtherCompletes() {
        SimProcess two({"--address", "5", "--address", "9"});
        const Site site = TwoLines("/nonexistent/tty", two.path());
        QTemporaryDir dir;
        SiteRun run;
        QSignalSpy failed(&run, &SiteRun::portFailed);
        QVERIFY(run.startApply(site, dir.filePath("b.json")));
        QVERIFY(Run(run));
        QCOMPARE(Outcomes(run), (QList<int>{SiteResult::NotRead, SiteResult::NotRead,
                                            SiteResult::Matched, SiteResult::Matched}));
        QCOMPARE(run.results()[0].readOutcome, SiteResult::PortLost);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QString("1号线"));
        QCOMPARE(run.portErrors(), QStringList{"1号线：找不到串口 /nonexistent/tty"});
        QCOMPARE(run.results()[1].portMessage, QString("找不到串口 /nonexistent/tty"));
        QCOMPARE(SiteResultText(run.results()[1]),
                 QString("1号线 地址 11（走廊东）：写入前读不出设置（找不到串口 "
                         "/nonexistent/tty），未写入"));
        const SiteRead backup = ReadSiteFile(dir.filePath("b.json"));
        QVERIFY(backup.site);
        QCOMPARE(backup.site->machines.size(), std::size_t(2));
    }

    // A line whose port does not open: the port's own words are each machine's result and the
    // line's port error, in a check and in an apply alike.
    void portCausesAreTheResults_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("cause");
        QTest::newRow("no such device") << "/dev/ttyUSB-cmdlookup-none"
                                        << "找不到串口";
#ifdef Q_OS_UNIX
        QTest::newRow("a file") << QCoreApplication::applicationFilePath() << "不是串口";
#endif
        QTcpServer server;  // a port nobody listens on once it is closed again
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        server.close();
        QTest::newRow("refused") << QString("socket://127.0.0.1:%1").arg(port) << "服务器拒绝连接";
        QTest::newRow("refused, RFC 2217")
            << QString("rfc2217://127.0.0.1:%1").arg(port) << "服务器拒绝连接";
    }
    void portCausesAreTheResults() {
        QFETCH(QString, port);
        QFETCH(QString, cause);
        Site site;
        site.lines = {Line("1号线", port)};
        site.profiles.insert("走廊", Corridor());
        site.machines = {Machine("1号线", 0x03, "3楼配电间"), Machine("1号线", 0x11, "")};
        SiteRun run;
        QVERIFY(run.startCheck(site));
        QVERIFY(Run(run));
        QCOMPARE(Outcomes(run), (QList<int>{SiteResult::PortLost, SiteResult::PortLost}));
        const QString message = run.results()[0].portMessage;
        QVERIFY2(message.contains(cause), qPrintable(message));
        QCOMPARE(run.portErrors(), QStringList{"1号线：" + message});
        QCOMPARE(SiteResultText(run.results()[0]), "1号线 地址 03（3楼配电间）：" + message);
        QCOMPARE(SiteOutcomeText(run.results()[1]), message);

        QTemporaryDir dir;
        QVERIFY(run.startApply(site, dir.filePath("b.json")));
        QVERIFY(Run(run));
        QCOMPARE(Outcomes(run), (QList<int>{SiteResult::NotRead, SiteResult::NotRead}));
        QCOMPARE(run.portErrors(), QStringList{"1号线：" + message});
        QCOMPARE(SiteOutcomeText(run.results()[1]), "写入前读不出设置（" + message + "），未写入");
        QVERIFY(!QFileInfo::exists(dir.filePath("b.json")));
    }

    // An apply cut short while a machine's frames go out (a long pause after each): that machine
    // may hold part of its new settings and says so, with the backup as the way back; the one
    // not begun had nothing and is 未写入. Cancelled, or its port lost (in the port's words).
    void applyCutShortMidMachine_data() {
        QTest::addColumn<bool>("portLost");
        QTest::newRow("cancelled") << false;
        QTest::newRow("port lost") << true;
    }
    void applyCutShortMidMachine() {
        QFETCH(bool, portLost);
        SimProcess one({"--address", "3", "--address", "17"});
        Site site;
        site.lines = {Line("1号线", one.path())};
        site.lines[0].pauseMs = 400;
        site.profiles.insert("走廊", Corridor());
        site.machines = {Machine("1号线", 0x03, "3楼配电间"), Machine("1号线", 0x11, "走廊东")};
        QTemporaryDir dir;
        SiteRun run;
        // The first frame goes out as soon as the backup is written; the next after 400 ms.
        connect(&run, &SiteRun::backupWritten, this, [&] {
            QTimer::singleShot(150, this, [&] {
                if (portLost) {
                    one.kill();
                } else {
                    run.cancel();
                }
            });
        });
        QVERIFY(run.startApply(site, dir.filePath("b.json")));
        bool cancelled = false;
        QVERIFY(Run(run, &cancelled));
        QCOMPARE(cancelled, !portLost);
        QCOMPARE(Outcomes(run),
                 (QList<int>{SiteResult::WriteCut,
                             portLost ? SiteResult::PortLost : SiteResult::Cancelled}));
        QCOMPARE(run.backupPath(), dir.filePath("b.json"));
        if (portLost) {
            const QString message = run.results()[0].portMessage;
            QVERIFY(!message.isEmpty());
            QCOMPARE(run.results()[1].portMessage, message);
            QCOMPARE(run.portErrors(), QStringList{"1号线：" + message});
            QCOMPARE(SiteResultText(run.results()[0]),
                     "1号线 地址 03（3楼配电间）：写入中途中断（" + message +
                         "），机器状态未知（可用备份恢复）");
            QCOMPARE(SiteResultText(run.results()[1]),
                     "1号线 地址 11（走廊东）：" + message + "，未写入");
            return;
        }
        QCOMPARE(SiteResultText(run.results()[0]),
                 QString("1号线 地址 03（3楼配电间）：写入中途取消，机器状态未知（可用备份恢复）"));
        QCOMPARE(SiteResultText(run.results()[1]),
                 QString("1号线 地址 11（走廊东）：已取消，未写入"));
        // Read back: 03 took the delays (its first frame), 11 has none of them.
        QVERIFY(run.startCheck(site));
        QVERIFY(Run(run));
        const auto delaysAsWritten = [](const SiteResult& result) {
            int same = 0;
            for (const FieldCheck& check : result.checks) {
                same += check.name.find("延时") != std::string::npos &&
                        check.verdict == FieldCheck::Same;
            }
            return same;
        };
        QCOMPARE(delaysAsWritten(run.results()[0]), kDelayEntries);
        QCOMPARE(delaysAsWritten(run.results()[1]), 0);
    }

    // The simulator of one line killed while it is written: its machines not done are
    // PortLost, the other line is written whole.
    void aLineLostMidwayTheOtherCompletes() {
        SimProcess one({"--address", "3", "--address", "17"});
        SimProcess two({"--address", "5", "--address", "9"});
        Site site = TwoLines(one.path(), two.path());
        site.lines[0].pauseMs = 300;
        QTemporaryDir dir;
        SiteRun run;
        QVERIFY(run.startApply(site, dir.filePath("b.json")));
        QTimer::singleShot(600, this, [&one] { one.kill(); });
        QVERIFY(Run(run));
        const QList<int> outcomes = Outcomes(run);
        QCOMPARE(outcomes.size(), 4);
        QCOMPARE(outcomes[1], int(SiteResult::PortLost));
        QCOMPARE(outcomes.mid(2), (QList<int>{SiteResult::Matched, SiteResult::Matched}));
    }

    // The simulator of one line killed while its machines are read for the backup: the one read
    // is in the backup but not written, the others not read; the other line is written whole.
    void aLineLostBeforeTheWrite() {
        SimProcess one({"--address", "3"});
        SimProcess two({"--address", "5", "--address", "9"});
        Site site = TwoLines(one.path(), two.path());
        for (int address = 0x20; address < 0x28; ++address) {
            site.machines.push_back(Machine("1号线", address, ""));
        }
        QTemporaryDir dir;
        SiteRun run;
        QVERIFY(run.startApply(site, dir.filePath("b.json")));
        // The line is lost while its third machine is asked (03 read, 11 silent), however long
        // the first two took.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            for (const QString& frame : one.received()) {
                if (frame.startsWith("55 20 A9")) {
                    watch.stop();
                    one.kill();
                    return;
                }
            }
        });
        watch.start(5);
        QVERIFY(Run(run));
        const QList<int> outcomes = Outcomes(run);
        QCOMPARE(outcomes.size(), int(site.machines.size()));
        QCOMPARE(outcomes.mid(0, 4), (QList<int>{SiteResult::PortLost, SiteResult::NotRead,
                                                 SiteResult::Matched, SiteResult::Matched}));
        QCOMPARE(outcomes.count(SiteResult::NotRead), int(site.machines.size()) - 3);
        QCOMPARE(run.results()[1].readOutcome, SiteResult::NoReply);
        QCOMPARE(run.results().back().readOutcome, SiteResult::PortLost);
        QCOMPARE(ReadSiteFile(dir.filePath("b.json")).site->machines.size(), std::size_t(3));
    }

    // Cancelled while both lines are under way: every machine has one result, those not done
    // Cancelled, and nothing more goes out on either line.
    void cancelOnBothLinesMidway() {
        SimProcess one({"--address", "3"});
        SimProcess two({"--address", "5"});
        Site site = TwoLines(one.path(), two.path());
        for (int address = 0x20; address < 0x28; ++address) {
            site.machines.push_back(Machine("1号线", address, ""));
            site.machines.push_back(Machine("2号线", address, ""));
        }
        SiteRun run;
        QVERIFY(run.startCheck(site));
        QTimer::singleShot(350, &run, &SiteRun::cancel);
        bool cancelled = false;
        QVERIFY(Run(run, &cancelled));
        QVERIFY(cancelled);
        const QList<int> outcomes = Outcomes(run);
        QCOMPARE(outcomes.size(), int(site.machines.size()));
        QCOMPARE(outcomes.count(SiteResult::Cancelled) + outcomes.count(SiteResult::NoReply) +
                     outcomes.count(SiteResult::Matched) + outcomes.count(SiteResult::Differs),
                 outcomes.size());
        QVERIFY(outcomes.count(SiteResult::Cancelled) >= 2);
        QVERIFY(outcomes.count(SiteResult::Cancelled) < outcomes.size());
        one.received();
        two.received();
        QTest::qWait(300);
        QCOMPARE(one.received(), QStringList());
        QCOMPARE(two.received(), QStringList());
    }

    // An apply cancelled while the machines are read: nothing is written and no backup made;
    // every machine, read or not, is reported.
    void applyCancelledBeforeAnyWrite() {
        SimProcess one({"--address", "3"});
        SimProcess two({"--address", "5"});
        Site site = TwoLines(one.path(), two.path());
        for (int address = 0x20; address < 0x28; ++address) {
            site.machines.push_back(Machine("1号线", address, ""));
            site.machines.push_back(Machine("2号线", address, ""));
        }
        QTemporaryDir dir;
        SiteRun run;
        QSignalSpy backup(&run, &SiteRun::backupWritten);
        QVERIFY(run.startApply(site, dir.filePath("b.json")));
        QTimer::singleShot(250, &run, &SiteRun::cancel);
        bool cancelled = false;
        QVERIFY(Run(run, &cancelled));
        QVERIFY(cancelled);
        const QList<int> outcomes = Outcomes(run);
        QCOMPARE(outcomes.size(), int(site.machines.size()));
        QCOMPARE(outcomes[0], int(SiteResult::Cancelled));
        QCOMPARE(outcomes[2], int(SiteResult::Cancelled));
        QCOMPARE(outcomes.count(SiteResult::Matched), 0);
        QCOMPARE(backup.size(), 0);
        QVERIFY(!QFileInfo::exists(dir.filePath("b.json")));
        // Only 机器查询 went out.
        for (SimProcess* sim : {&one, &two}) {
            for (const QString& frame : sim->received()) {
                QVERIFY2(frame.mid(6, 2) == "A9", qPrintable(frame));
            }
        }
    }

    // A scan of two ports: a site of two lines, machines with the same settings sharing a
    // profile, that reads back as written.
    void scanBuildsASite() {
        // The first line's machines answer late, so that the second line is done first: the site
        // lists its machines line by line all the same.
        SimProcess one({"--address", "3", "--address", "17", "--delay", "60"});
        SimProcess two({"--address", "5"});
        SiteRun run;
        QVERIFY(run.startScan({Line("", one.path()), Line("", two.path())}, 1, 20));
        QVERIFY(Run(run));
        const Site& site = run.scannedSite();
        QCOMPARE(site.lines.size(), std::size_t(2));
        QCOMPARE(site.lines[1].name, QString("2号线"));
        QCOMPARE(site.lines[1].port, two.path());
        QCOMPARE(site.machines.size(), std::size_t(3));
        QCOMPARE(site.machines[1].address, 0x11);
        QCOMPARE(site.machines[2].line, QString("2号线"));
        QCOMPARE(site.profiles.size(), 1);
        for (const SiteMachine& machine : site.machines) {
            QCOMPARE(machine.profile, std::optional<QString>("设置1"));
            QVERIFY(machine.name.isEmpty());
        }
        QCOMPARE(SiteFromJson(SiteToJson(site)).site, std::optional<Site>(site));
    }
};

}  // namespace cmdlookup

QTEST_GUILESS_MAIN(cmdlookup::SiteRunTest)
#include "site_run_test.moc"
