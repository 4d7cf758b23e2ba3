// cmdlookup address and cmdlookup site address, run as a technician's script runs them: the
// program, its answers on standard input, against cmdlookup-sim's new machines plugged onto the
// line as the technician would connect them.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "cli/command_line.h"
#include "site/file/site_file.h"
#include "site/live/visit_log.h"
#include "tests/support/sim_process.h"

namespace cmdlookup {

class AddressCommandTest : public QObject {
    Q_OBJECT

private:
    // Every prompt ends so: the first for a machine, and one asked again.
    static constexpr const char* kPrompt = "（s 跳过，q 停止）";

    // The program, running; answers are written as the test goes.
    class Program {
    public:
        explicit Program(const QStringList& arguments) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove("DISPLAY");
            environment.remove("WAYLAND_DISPLAY");
            process_.setProcessEnvironment(environment);
            process_.start(QStringLiteral(CMDLOOKUP_PROGRAM), arguments);
        }
        ~Program() {
            if (process_.state() != QProcess::NotRunning) {
                process_.kill();
                process_.waitForFinished(5000);
            }
        }
        // Waits until the output holds `count` prompts in all.
        bool prompted(int count) {
            for (int i = 0; i < 200 && out_.count(kPrompt) < count; ++i) {
                process_.waitForReadyRead(50);
                out_ += Text(process_.readAllStandardOutput());
            }
            return out_.count(kPrompt) >= count;
        }
        void answer(const QByteArray& line) { process_.write(line + "\n"); }
        // The exit code once it has ended, -1 if it does not.
        int finished() {
            process_.closeWriteChannel();
            if (!process_.waitForFinished(30000)) {
                return -1;
            }
            out_ += Text(process_.readAllStandardOutput());
            err_ = Text(process_.readAllStandardError());
            return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        }
        const QString& out() const { return out_; }
        const QString& err() const { return err_; }

    private:
        // Lines end in CRLF on Windows.
        static QString Text(const QByteArray& bytes) {
            return QString::fromUtf8(bytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        }

        QProcess process_;
        QString out_;
        QString err_;
    };

    // Writes a line to the simulator's standard input and waits for its acknowledgement.
    static QString Tell(SimProcess& sim, const QByteArray& line) {
        sim.input(line);
        QString output;
        for (int i = 0; i < 100 && !output.contains("on the line"); ++i) {
            output += sim.output();
        }
        return output;
    }

    // A site of one line on the simulator's port with a machine planned at each address.
    static QString WriteSite(const QTemporaryDir& dir, const QString& port,
                             const std::vector<std::uint8_t>& addresses) {
        Site site;
        site.lines.push_back(
            {"1号线", port, 115200, std::nullopt, 100, 10, std::nullopt, std::nullopt});
        MachineSettings profile;
        profile.cascaded = true;
        site.profiles.insert("走廊", profile);
        int n = 0;
        for (std::uint8_t address : addresses) {
            site.machines.push_back({"1号线", address, QString("%1号机").arg(++n), QString("走廊"),
                                     std::nullopt, std::nullopt, std::nullopt});
        }
        const QString path = dir.filePath("site.json");
        return WriteSiteFile(path, site).isEmpty() ? path : QString();
    }

    static Site ReadBack(const QString& path) {
        const SiteRead read = ReadSiteFile(path);
        return read.site.value_or(Site{});
    }

    static QStringList Addressed(const Site& site) {
        QStringList marked;
        for (const SiteMachine& machine : site.machines) {
            if (machine.addressedAtMs) {
                marked << QString("%1 from %2")
                              .arg(machine.address, 2, 16, QChar('0'))
                              .arg(machine.formerAddress.value_or(0), 2, 16, QChar('0'));
            }
        }
        return marked;
    }

private slots:
    // Three new machines connected one after another, the addressed ones staying on the line:
    // the first tells the stock address, and with --apply each gets its settings. A scan then
    // finds exactly the three.
    void threeMachinesPluggedOneAfterAnother() {
        SimProcess sim({"--stock", "3"});
        QTemporaryDir dir;
        const QString site = WriteSite(dir, sim.baudPath(), {0x03, 0x11, 0xC8});
        QVERIFY(!site.isEmpty());
        Program program({"site", "address", site, "--line", "1号线", "--apply"});
        for (int machine = 1; machine <= 3; ++machine) {
            QVERIFY2(program.prompted(machine), qPrintable(program.out()));
            QVERIFY(Tell(sim, "plug").contains("plugged 1"));
            program.answer("");
        }
        QCOMPARE(program.finished(), int(kExitOk));
        const QStringList lines = program.out().split('\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.contains("读出机器地址：找到一台机器，地址 01"), qPrintable(program.out()));
        QVERIFY(lines.contains("状态查询 地址 01：找到一台新机器"));
        for (const char* done :
             {"地址 01 → 03：已写入并确认", "地址 01 → 11：已写入并确认",
              "地址 01 → C8：已写入并确认", "1号线 地址 03（1号机）：已写入，读回一致",
              "1号线 地址 11（2号机）：已写入，读回一致",
              "1号线 地址 C8（3号机）：已写入，读回一致"}) {
            QVERIFY2(lines.contains(done), done);
        }
        // The stock address is not known yet: the technician is told why only one machine may be
        // on the line.
        QCOMPARE(lines[0],
                 QString("出厂地址未知，要先读出：线上只能接这一台新机器，已设好地址的机器"
                         "也要先断开"));
        QVERIFY(lines[1].startsWith("请连接 1号机（地址 03）"));
        QCOMPARE(lines.last(), QString("设好 3 台，跳过 0 台，未做 0 台"));

        // Its record: the backup it wrote, each machine's address and settings as printed.
        const VisitRecord record = ReadVisitLog(site).records.back();
        QVERIFY2(record.backup.startsWith("site-备份-"), qPrintable(record.backup));
        QCOMPARE(record.machines.size(), std::size_t(3));
        QCOMPARE(record.machines[1].outcome,
                 QString("地址 01 → 11：已写入并确认；设置：已写入，读回一致"));

        const Site written = ReadBack(site);
        QCOMPARE(written.lines.front().stockAddress, std::optional<std::uint8_t>(0x01));
        QCOMPARE(Addressed(written), QStringList({"03 from 01", "11 from 01", "c8 from 01"}));

        // On the line: the three machines at their new addresses, none left at the stock one.
        while (!sim.output().isEmpty()) {
        }
        const QString told = Tell(sim, "unplug 255");
        QStringList onTheLine = told.section("on the line: ", 1).section(';', 0, 0).split(' ');
        onTheLine.sort();
        QCOMPARE(onTheLine, QStringList({"03", "11", "C8"}));
    }

    // Two new machines connected at once before the stock address is known: refused with
    // nothing written, the technician told to leave one, and both still at the stock address.
    void twoAtOnceAreRefused() {
        SimProcess sim({"--stock", "2"});
        QTemporaryDir dir;
        const QString site = WriteSite(dir, sim.baudPath(), {0x03, 0x11});
        QVERIFY(Tell(sim, "plug 2").contains("on the line: 01 01"));
        sim.output();
        QFile file(site);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        Program program({"site", "address", site, "--line", "1号线"});
        QVERIFY(program.prompted(1));
        program.answer("");
        QVERIFY(program.prompted(2));  // the same machine again
        program.answer("q");
        QCOMPARE(program.finished(), int(kExitBadCheck));
        QVERIFY2(program.out().endsWith(
                     "请连接 1号机（地址 03），按 Enter 继续（s 跳过，q 停止）\n"
                     "读出机器地址：线上不止一台机器或线路故障，不写入\n"
                     "线上不止一台机器回答了读出机器地址：出厂地址未知时，线上只能接"
                     "这一台新机器，已设好地址的机器也要先断开，再按 Enter（s 跳过，q "
                     "停止）\n"
                     "已停止\n"
                     "设好 0 台，跳过 0 台，未做 2 台\n"),
                 qPrintable(program.out()));
        QVERIFY(program.out().startsWith("出厂地址未知，要先读出："));
        QVERIFY(!sim.output().contains("写入机器地址"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);  // nothing marked, no stock address learnt
        QVERIFY(Tell(sim, "unplug 1").contains("unplugged 2 at 01"));
    }

    // A planned machine that answers at its planned address already is marked done without
    // being asked for; the others are asked for as before, with the stock address the file
    // knows (no hint to clear the line), and the tally counts each.
    void machineAlreadyThereIsMarkedDone() {
        SimProcess sim({"--address", "17", "--stock", "1"});
        QTemporaryDir dir;
        const QString site = WriteSite(dir, sim.baudPath(), {0x03, 0x11, 0xC8});
        Site planned = ReadBack(site);
        planned.lines.front().stockAddress = 0x01;
        QCOMPARE(WriteSiteFile(site, planned), QString());
        Program program({"site", "address", site, "--line", "1号线"});
        QVERIFY(program.prompted(1));
        QVERIFY(Tell(sim, "plug").contains("plugged 1"));
        program.answer("");
        QVERIFY(program.prompted(2));
        program.answer("s");
        QCOMPARE(program.finished(), int(kExitOk));
        const QString out = program.out();
        QVERIFY2(out.startsWith("请连接 1号机（地址 03），按 Enter 继续（s 跳过，q 停止）\n"
                                "状态查询 地址 01：找到一台新机器\n"),
                 qPrintable(out));
        QVERIFY2(out.contains("地址 01 → 03：已写入并确认\n"
                              "2号机（地址 11）：已在计划地址回复，记为已设好\n"
                              "请连接 3号机（地址 C8），按 Enter 继续（s 跳过，q 停止）\n"
                              "3号机（地址 C8）：已跳过\n"
                              "设好 2 台，跳过 1 台，未做 0 台\n"),
                 qPrintable(out));
        QVERIFY(!out.contains("请连接 2号机"));
        QVERIFY(!out.contains("出厂地址未知"));
        // 11 is marked addressed, at the address it was found at (no former address).
        QCOMPARE(Addressed(ReadBack(site)), QStringList({"03 from 01", "11 from 00"}));
    }

    // One new machine among addressed ones, the stock address not known: every machine answers
    // 读出机器地址, and the technician is told to take the addressed ones off, not that there is
    // more than one new machine.
    void oneNewAmongAddressedWithoutStockAddress() {
        SimProcess sim({"--address", "3", "--stock", "1"});
        QVERIFY(Tell(sim, "plug").contains("on the line: 01 03"));
        Program program({"address", "--port", sim.baudPath(), "--baud", "115200", "--timeout",
                         "100", "--to", "11"});
        QVERIFY(program.prompted(1));
        program.answer("");
        QVERIFY(program.prompted(2));
        program.answer("q");
        QCOMPARE(program.finished(), int(kExitBadCheck));
        QVERIFY2(program.out().contains("读出机器地址：线上不止一台机器或线路故障，不写入\n"
                                        "线上不止一台机器回答了读出机器地址：出厂地址未知时，线上"
                                        "只能接这一台新机器，已设好地址的机器也要先断开，再按 "
                                        "Enter（s 跳过，q 停止）\n"),
                 qPrintable(program.out()));
        QVERIFY(!program.out().contains("新机器："));
        QVERIFY(!sim.output().contains("写入机器地址"));
    }

    // A stock address that a machine of the line has (1楼大厅, addressed at 11): a new machine
    // could not be told apart from it there, so it is refused before anything is sent, naming
    // that machine, whether the option or the site file gives it; the file is left as it was.
    void stockAddressOfAPlannedMachineIsRefused() {
        SimProcess sim({"--address", "17"});
        QTemporaryDir dir;
        const QString site = WriteSite(dir, sim.baudPath(), {0x11, 0x19});
        Site planned = ReadBack(site);
        planned.machines[0].name = "1楼大厅";
        planned.machines[0].addressedAtMs = 1797379200123;
        QCOMPARE(WriteSiteFile(site, planned), QString());
        const QString inFile = dir.filePath("stock.json");
        planned.lines[0].stockAddress = 0x11;
        QCOMPARE(WriteSiteFile(inFile, planned), QString());
        const QString refused =
            "cmdlookup: 出厂地址 11 是线路 1号线 上 1楼大厅（地址 "
            "11）的地址：新机器在这个地址上与它"
            "分不开，不设定地址（请确认出厂地址）\n";
        for (const QStringList& arguments :
             {QStringList{"site", "address", site, "--line", "1号线", "--stock-address", "11"},
              QStringList{"site", "address", inFile, "--line", "1号线", "--apply"}}) {
            const QFileInfo file(arguments[2]);
            const QByteArray before = [&] {
                QFile f(file.filePath());
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            }();
            Program program(arguments);
            QCOMPARE(program.finished(), int(kExitUsage));
            QCOMPARE(program.err(), refused);
            QCOMPARE(program.out(), QString());
            QFile after(file.filePath());
            QVERIFY(after.open(QIODevice::ReadOnly));
            QCOMPARE(after.readAll(), before);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"site.json", "stock.json"}));
        QCOMPARE(sim.received(), QStringList());
    }

    // The stock address read from the first new machine is one a machine of the line has (1楼大厅,
    // off the line while new machines are read): that machine is addressed, but the stock
    // address is neither used for the next nor kept in the file, where a later run would find
    // 1楼大厅 there and move it.
    void learntStockAddressOfAPlannedMachineIsNotKept() {
        SimProcess sim({"--stock", "2", "--stock-address", "17"});
        QTemporaryDir dir;
        const QString site = WriteSite(dir, sim.baudPath(), {0x11, 0x19, 0x1A});
        Site planned = ReadBack(site);
        planned.machines[0].name = "1楼大厅";
        planned.machines[0].addressedAtMs = 1797379200123;
        QCOMPARE(WriteSiteFile(site, planned), QString());
        Program program({"site", "address", site, "--line", "1号线"});
        QVERIFY(program.prompted(1));
        QVERIFY(Tell(sim, "plug").contains("plugged 1"));
        program.answer("");
        QVERIFY(program.prompted(2));
        program.answer("q");
        QCOMPARE(program.finished(), int(kExitOk));
        QVERIFY2(program.out().contains("读出机器地址：找到一台机器，地址 11\n"),
                 qPrintable(program.out()));
        QVERIFY2(
            program.out().contains(
                "地址 11 → 19：已写入并确认\n"
                "出厂地址 11 也是1楼大厅（地址 11）的地址：不记下它，下一台新机器也要单独接在线上"
                "读出地址\n"
                "出厂地址未知，要先读出：线上只能接这一台新机器，已设好地址的机器也要先断开\n"
                "请连接 3号机（地址 1A）"),
            qPrintable(program.out()));
        const Site written = ReadBack(site);
        QCOMPARE(written.lines.front().stockAddress, std::optional<std::uint8_t>());
        QCOMPARE(Addressed(written), QStringList({"11 from 00", "19 from 11"}));
    }

    // --apply reads each machine's settings into a backup before writing its own, as site apply
    // does, and names the backup; a machine whose settings do not read back as planned (it keeps
    // ignores 锁定) is not counted as set up, and the exit code says so.
    void applyBacksUpAndCountsOnlyWhatReadsBack() {
        // Found at its planned address already, it gets its settings without being connected.
        SimProcess sim({"--address", "3", "--ignore-lock"});
        QTemporaryDir dir;
        const QString site = WriteSite(dir, sim.baudPath(), {0x03});
        Site planned = ReadBack(site);
        planned.profiles["走廊"].locked = true;
        QCOMPARE(WriteSiteFile(site, planned), QString());
        const QString backup = dir.filePath("备份.json");
        Program program(
            {"site", "address", site, "--line", "1号线", "--apply", "--backup", backup});
        const int code = program.finished();
        const QString out = program.out();
        QVERIFY2(code == kExitBadCheck, qPrintable(out));
        QVERIFY2(
            out.startsWith("1号机（地址 03）：已在计划地址回复，记为已设好\n备份：" + backup +
                           "\n1号线 地址 03（1号机）：读回不一致：锁定 写入 锁定，读回 未锁定\n"),
            qPrintable(out));
        QVERIFY2(out.endsWith("设好 0 台，跳过 0 台，未做 0 台，地址已设好但设置未确认 1 台\n"),
                 qPrintable(out));
        // The backup holds what the machine had before: the simulator's settings, not the plan's.
        const Site kept = ReadBack(backup);
        QCOMPARE(kept.machines.size(), std::size_t(1));
        QCOMPARE(kept.machines[0].address, std::uint8_t(0x03));
        QVERIFY(kept.machines[0].settings);
        QVERIFY(!kept.machines[0].settings->cascaded);
        QCOMPARE(kept.backupOf, QString("site.json"));
        // The record names the backup, and what became of the settings of the machine found at
        // its planned address (not only that its address was not written).
        const VisitRecord record = ReadVisitLog(site).records.back();
        QCOMPARE(record.backup, QString("备份.json"));
        QVERIFY2(record.machines.front().outcome.endsWith(
                     "；设置：读回不一致：锁定 写入 锁定，读回 未锁定"),
                 qPrintable(record.machines.front().outcome));
        // Its settings were read before the first frame of them went out.
        QString printed;
        for (QString more; !(more = sim.output()).isEmpty();) {
            printed += more;
        }
        const QStringList heard = SimProcess::ReceivedIn(printed);
        const qsizetype query = heard.indexOf("55 03 A9 00 00 AA");
        const qsizetype interval = heard.indexOf(QRegularExpression("^56 03 A7 .*"));
        QVERIFY2(query >= 0 && interval > query, qPrintable(heard.join('\n')));
        // Another site's run onto that backup is refused before anything is sent.
        const QString other = dir.filePath("other.json");
        QCOMPARE(WriteSiteFile(other, planned), QString());
        Program again({"site", "address", other, "--line", "1号线", "--apply", "--backup", backup});
        QCOMPARE(again.finished(), int(kExitUsage));
        QCOMPARE(again.err(), "cmdlookup: 备份文件已存在，不会覆盖：" + backup + "\n");
        QCOMPARE(sim.output(), QString());
    }

    // A planned address already answered by a machine on the line: refused, nothing written.
    void takenAddressIsRefused() {
        SimProcess sim({"--address", "3", "--stock", "1"});
        QVERIFY(Tell(sim, "plug").contains("on the line: 01 03"));
        sim.output();
        Program program({"address", "--port", sim.baudPath(), "--baud", "115200", "--timeout",
                         "100", "--to", "03", "--stock-address", "01"});
        QVERIFY(program.prompted(1));
        program.answer("");
        QVERIFY(program.prompted(2));
        program.answer("s");
        QCOMPARE(program.finished(), int(kExitOk));  // skipped in the end
        QVERIFY2(program.out().contains("状态查询 地址 03：地址已被另一台机器占用，不写入\n"
                                        "地址 03 已被占用，未写入\n"),
                 qPrintable(program.out()));
        QVERIFY(program.out().contains("地址 03 的机器：已跳过"));
        QVERIFY(!sim.output().contains("写入机器地址"));
    }

    // A machine that ignores 写入机器地址: reported, and the file does not mark it.
    void ignoredWriteIsReported() {
        SimProcess sim({"--stock", "1", "--ignore-address-write", "1"});
        QTemporaryDir dir;
        const QString site = WriteSite(dir, sim.baudPath(), {0x05});
        QVERIFY(Tell(sim, "plug").contains("plugged 1"));
        Program program({"site", "address", site, "--line", "1号线"});
        QVERIFY(program.prompted(1));
        program.answer("");
        QVERIFY(program.prompted(2));
        program.answer("q");
        QCOMPARE(program.finished(), int(kExitBadCheck));
        QVERIFY2(program.out().contains("写入机器地址 01 → 05：已发送\n"
                                        "状态查询 地址 05：没有机器回复，机器没有接受新地址\n"
                                        "地址 01 → 05：没有确认，机器没有接受新地址\n"),
                 qPrintable(program.out()));
        const Site written = ReadBack(site);
        QVERIFY(Addressed(written).isEmpty());
        // What was learnt of the line stays.
        QCOMPARE(written.lines.front().stockAddress, std::optional<std::uint8_t>(0x01));
    }

    // Stopping in the middle leaves exactly the machines done marked; the next run goes on with
    // the others, finding them by the stock address the first run learnt.
    void stopInTheMiddle() {
        SimProcess sim({"--stock", "3"});
        QTemporaryDir dir;
        const QString site = WriteSite(dir, sim.baudPath(), {0x03, 0x11, 0xC8});
        QVERIFY(Tell(sim, "plug").contains("plugged 1"));
        Program first({"site", "address", site, "--line", "1号线"});
        QVERIFY(first.prompted(1));
        first.answer("");
        QVERIFY(first.prompted(2));
        first.answer("s");
        QVERIFY(first.prompted(3));
        first.answer("q");
        QCOMPARE(first.finished(), int(kExitOk));
        QVERIFY(first.out().contains("2号机（地址 11）：已跳过\n请连接 3号机（地址 C8）"));
        QVERIFY(first.out().endsWith("已停止\n设好 1 台，跳过 1 台，未做 1 台\n"));
        QCOMPARE(Addressed(ReadBack(site)), QStringList({"03 from 01"}));

        QVERIFY(Tell(sim, "plug").contains("on the line: 01 03"));
        Program second({"site", "address", site, "--line", "1号线"});
        QVERIFY(second.prompted(1));
        QVERIFY(second.out().startsWith("请连接 2号机（地址 11）"));
        second.answer("");
        QVERIFY(second.prompted(2));
        second.answer("q");
        QCOMPARE(second.finished(), int(kExitOk));
        QVERIFY(second.out().contains("状态查询 地址 01：找到一台新机器"));
        QCOMPARE(Addressed(ReadBack(site)), QStringList({"03 from 01", "11 from 01"}));
    }

    // What cannot be read is refused with a message naming it, exit code 2, nothing sent.
    void refusedInputSendsNothing() {
        SimProcess sim({"--stock", "1"});
        QVERIFY(Tell(sim, "plug").contains("plugged 1"));
        sim.output();
        QTemporaryDir dir;
        const QString site = WriteSite(dir, sim.baudPath(), {0x03});
        QFile broken(dir.filePath("broken.json"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{\"format\": \"cmdlookup-site\"");
        broken.close();
        const QStringList port{"--port", sim.baudPath(), "--baud", "115200"};
        const struct {
            QStringList arguments;
            const char* message;
        } cases[] = {
            {QStringList{"address", "--to", "00"} + port, "--to 应为 01 到 FF 的十六进制地址：00"},
            {QStringList{"address", "--to", "3g"} + port, "--to 应为 01 到 FF 的十六进制地址：3g"},
            {QStringList{"address"} + port, "需要 --to"},
            {{"address", "--to", "03", "--stock-address", "0x01", "--port", sim.baudPath()},
             "--stock-address 应为 01 到 FF 的十六进制地址：0x01"},
            {{"address", "--to", "03"}, "需要 --port"},
            {{"site", "address", site}, "需要 --line"},
            {{"site", "address", site, "--line", "9号线"}, "现场文件中没有线路 9号线"},
            {{"site", "read", site, "--line", "1号线"},
             "未知的子命令：site read（见 cmdlookup site --help）"},
            {{"site", "address", broken.fileName(), "--line", "1号线"}, "现场文件 "},
        };
        for (const auto& c : cases) {
            Program program(c.arguments);
            program.answer("");
            QCOMPARE(program.finished(), int(kExitUsage));
            QVERIFY2(program.err().startsWith(QString("cmdlookup: ") + c.message),
                     qPrintable(program.err()));
        }
        QCOMPARE(sim.received(), QStringList());
    }
};

}  // namespace cmdlookup

QTEST_GUILESS_MAIN(cmdlookup::AddressCommandTest)
#include "address_command_test.moc"
