// `cmdlookup site scan | apply | check` as a script runs them, on two lines at once (a
// cmdlookup-sim each): the results, the exit codes, the backup and the report read back.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>
#include <algorithm>
#include <csignal>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "cli/command_line.h"
#include "site/file/site_file.h"
#include "tests/support/poppler_tool.h"
#include "tests/support/program_run.h"
#include "tests/support/sim_process.h"
#include "tests/support/site_fixture.h"

namespace cmdlookup {

using site_fixture::Line;

class SiteCommandTest : public QObject {
    Q_OBJECT

private:
    using Run = ProgramRun;
    static Run Cmdlookup(const QStringList& arguments, const QByteArray& input = {}) {
        return RunCmdlookup(arguments, input);
    }

    // The lines of `text`, sorted: the lines of a site run in parallel, so their results
    // interleave.
    static QStringList Sorted(const QString& text) {
        QStringList lines = text.split('\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }

    static Site Read(const QString& path) {
        const SiteRead read = ReadSiteFile(path);
        return read.site.value_or(Site{});
    }

    // What a report shows: its totals line, its texts table and every machine's row, from the
    // HTML parsed as XML (the report is well-formed).
    struct Report {
        QString totals;
        QStringList texts;            // "head=value"
        QList<QStringList> machines;  // the cells of each machine row
        QStringList attention;        // each row of what needs attention, its cells joined by " "
        QStringList delays;           // each row of the delay tables, likewise
        QStringList headings;
        bool wellFormed = false;
    };
    static Report ReadReport(const QString& path) {
        QFile file(path);
        Report report;
        if (!file.open(QIODevice::ReadOnly)) {
            return report;
        }
        QXmlStreamReader xml(&file);
        QString table;
        QStringList row;
        QString cell;
        bool inCell = false;
        bool inTotals = false;
        bool inHeading = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                const QString name = xml.name().toString();
                if (name == "table") {
                    table = xml.attributes().value("class").toString();
                } else if (name == "tr") {
                    row.clear();
                } else if (name == "td" || name == "th") {
                    cell.clear();
                    inCell = true;
                } else if (name == "p" && xml.attributes().value("class") == u"totals") {
                    inTotals = true;
                } else if (name == "h2") {
                    inHeading = true;
                    report.headings << QString();
                }
            } else if (xml.isCharacters()) {
                if (inCell) {
                    cell += xml.text();
                } else if (inTotals) {
                    report.totals += xml.text();
                } else if (inHeading) {
                    report.headings.last() += xml.text();
                }
            } else if (xml.isEndElement()) {
                const QString name = xml.name().toString();
                if (name == "td" || name == "th") {
                    row << cell;
                    inCell = false;
                } else if (name == "tr") {
                    if (table == "texts") {
                        report.texts << row.join('=');
                    } else if (table == "machines" && !row.isEmpty() && row.first() != "名称") {
                        report.machines << row;
                    } else if (table == "attention") {
                        report.attention << row.join(' ');
                    } else if (table == "delays") {
                        report.delays << row.join(' ');
                    }
                } else if (name == "p") {
                    inTotals = false;
                } else if (name == "h2") {
                    inHeading = false;
                }
            }
        }
        report.wellFormed = !xml.hasError();
        return report;
    }

private slots:
    // The group's help, its subcommands' own, and what is refused before anything is sent.
    void siteHelpAndRefusals() {
        Run run = Cmdlookup({"site", "--help"});
        QCOMPARE(run.code, int(kExitOk));
        for (const char* name : {"site scan", "site apply", "site check"}) {
            QVERIFY2(run.out.contains(name), qPrintable(run.out));
        }
        for (const char* name : {"scan", "apply", "check"}) {
            run = Cmdlookup({"site", name, "--help"});
            QCOMPARE(run.code, int(kExitOk));
            QVERIFY2(run.out.contains(QString("cmdlookup site ") + name), qPrintable(run.out));
        }
        QVERIFY(Cmdlookup({"--help"}).out.contains("site"));

        QTemporaryDir dir;
        Site site;
        site.lines = {Line("1号线", "tcp://127.0.0.1:1")};
        site.machines = {SiteMachine{"1号线", 3, "", std::nullopt, MachineSettings{}, {}, {}}};
        const QString badPort = dir.filePath("bad-port.json");
        QCOMPARE(WriteSiteFile(badPort, site), QString());
        site.lines = {Line("1号线", "/nonexistent/tty")};
        const QString good = dir.filePath("site.json");
        QCOMPARE(WriteSiteFile(good, site), QString());
        QFile::copy(good, dir.filePath("exists.json"));

        const struct {
            QStringList arguments;
            QString message;  // the start of it
        } refused[] = {
            {{"site"}, "cmdlookup: site 需要子命令"},
            {{"site", "erase"}, "cmdlookup: 未知的子命令：site erase"},
            {{"site", "check"}, "cmdlookup: 需要一个现场文件"},
            {{"site", "check", ""}, "cmdlookup: 需要一个现场文件"},
            {{"site", "check", good, good}, "cmdlookup: 多余的参数"},
            {{"site", "check", dir.filePath("none.json")}, "cmdlookup: "},
            {{"site", "check", badPort}, "cmdlookup: "},
            {{"site", "check", good, "--report", dir.filePath("r.txt")},
             "cmdlookup: 报告文件应以 .html 或 .pdf 结尾"},
            {{"site", "check", good, "--report", dir.filePath("none/r.html")},
             "cmdlookup: 报告文件的文件夹不存在"},
            {{"site", "apply", good, "--line", "2号线"}, "cmdlookup: 现场文件中没有线路：2号线"},
            {{"site", "apply", good, "--backup", dir.filePath("exists.json")},
             "cmdlookup: 备份文件已存在，不会覆盖"},
            // A folder that is a file: refused as root too.
            {{"site", "check", good, "--report", good + "/r.html"},
             "cmdlookup: 报告文件的文件夹不存在"},
            {{"site", "apply", good, "--backup", good + "/b.json"},
             "cmdlookup: 备份文件的文件夹不存在"},
            {{"site", "scan", "--output", good}, "cmdlookup: 需要 --port"},
            {{"site", "scan", "--port", "/nonexistent/tty"}, "cmdlookup: 需要 --output"},
            {{"site", "scan", "--port", "/nonexistent/tty", "--from", "9", "--to", "3", "--output",
              good},
             "cmdlookup: 地址范围为空"},
            {{"site", "scan", "--port", "/nonexistent/tty", "--output", good},
             "cmdlookup: 现场文件已存在，不会覆盖：" + good},
        };
        for (const auto& c : refused) {
            run = Cmdlookup(c.arguments);
            QVERIFY2(run.code == kExitUsage && run.err.startsWith(c.message) && run.out.isEmpty(),
                     qPrintable(c.arguments.join(' ') + " → " + QString::number(run.code) + " " +
                                run.err));
        }
        // No backup was made by any of them.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
    }

    // scan and site scan read their range as every other address: hex unless --decimal. A
    // range the options cannot read is refused naming the option and its text, before anything
    // is sent.
    void scanRangesAreHexUnlessDecimal() {
        SimProcess sim({"--address", "3", "--address", "12", "--address", "20", "--address", "32",
                        "--no-wire-time"});
        QTemporaryDir dir;
        const struct {
            QStringList range;
            QStringList found;  // the addresses found, or
            QString refused;    // the message
        } cases[] = {
            {{"--from", "03", "--to", "20"}, {"03", "0C", "14", "20"}, {}},
            {{"--to", "0C"}, {"03", "0C"}, {}},
            {{"--from", "0d", "--to", "1F"}, {"14"}, {}},
            {{"--decimal", "--from", "12", "--to", "20"}, {"0C", "14"}, {}},
            {{"--to", "0x10"}, {}, "--to 应为 01 到 FF 的十六进制地址：0x10"},
            {{"--from", "00"}, {}, "--from 应为 01 到 FF 的十六进制地址：00"},
            {{"--to", "100"}, {}, "--to 应为 01 到 FF 的十六进制地址：100"},
            {{"--from", "G7"}, {}, "--from 应为 01 到 FF 的十六进制地址：G7"},
            {{"--decimal", "--to", "0C"}, {}, "--to 应为 1 到 255 的十进制地址：0C"},
            {{"--decimal", "--to", "256"}, {}, "--to 应为 1 到 255 的十进制地址：256"},
            {{"--from", "20", "--to", "03"}, {}, "地址范围为空：20 到 03"},
            {{"--decimal", "--from", "20", "--to", "3"}, {}, "地址范围为空：20 到 3"},
        };
        int files = 0;
        for (const auto& c : cases) {
            const QString output = dir.filePath(QString("scan%1.json").arg(++files));
            const QStringList line{"--port", sim.path(), "--baud", "115200", "--timeout", "30"};
            const Run scan = Cmdlookup(QStringList{"scan"} + line + c.range);
            const Run siteScan =
                Cmdlookup(QStringList{"site", "scan", "--output", output} + line + c.range);
            const QString what = c.range.join(' ');
            if (!c.refused.isEmpty()) {
                for (const Run& run : {scan, siteScan}) {
                    QVERIFY2(run.code == kExitUsage &&
                                 run.err == "cmdlookup: " + c.refused + "\n" && run.out.isEmpty(),
                             qPrintable(what + " → " + run.err));
                }
                QVERIFY(!QFileInfo::exists(output));
                QVERIFY2(!sim.output().contains("\n< "), qPrintable(what + ": a frame was sent"));
                continue;
            }
            QStringList found;
            for (const QString& reply : scan.out.split('\n', Qt::SkipEmptyParts)) {
                found << reply.section("：", 0, 0).section(' ', -1);
            }
            QVERIFY2(scan.code == kExitOk && found == c.found, qPrintable(what + " → " + scan.out));
            found.clear();
            for (const SiteMachine& machine : Read(output).machines) {
                found << QString("%1").arg(machine.address, 2, 16, QChar('0')).toUpper();
            }
            QVERIFY2(siteScan.code == kExitOk && found == c.found,
                     qPrintable(what + " → " + siteScan.out + siteScan.err));
            sim.output();
        }
    }

    // scan → file → apply → check, and the backup put back: two lines, each its own simulator.
    void scanApplyCheckRoundTrip() {
        SimProcess one({"--address", "3", "--address", "17"});
        SimProcess two({"--address", "5"});
        QTemporaryDir dir;
        const QString file = dir.filePath("楼.json");

        Run run = Cmdlookup({"site", "scan", "--port", one.path(), "--port", two.path(), "--baud",
                             "115200", "--timeout", "150", "--to", "20", "--output", file});
        QCOMPARE(run.code, int(kExitOk));
        QCOMPARE(Sorted(run.out),
                 (QStringList{"1号线 地址 03：已读出设置", "1号线 地址 11：已读出设置",
                              "2号线 地址 05：已读出设置",
                              "现场文件 " + file + "：2 条线路，3 台机器"}));
        Site site = Read(file);
        QCOMPARE(site.machines.size(), std::size_t(3));
        const Site scanned = site;

        // The technician fills in names and changes the shared profile.
        site.texts.technician = "王工";
        // The lines are scanned at once: the file lists first the line that ended first.
        const auto at = [](Site& of, const char* line, int address) -> SiteMachine& {
            return *std::find_if(of.machines.begin(), of.machines.end(), [&](const SiteMachine& m) {
                return m.line == line && m.address == address;
            });
        };
        at(site, "1号线", 0x03).name = "3楼配电间";
        site.profiles["设置1"].delays[2] = Delay{30, false};
        site.profiles["设置1"].locked = true;
        QCOMPARE(WriteSiteFile(file, site), QString());

        run = Cmdlookup({"site", "apply", file});
        QCOMPARE(run.code, int(kExitOk));
        QStringList lines = Sorted(run.out);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.mid(0, 3), (QStringList{"1号线 地址 03（3楼配电间）：已写入，读回一致",
                                               "1号线 地址 11：已写入，读回一致",
                                               "2号线 地址 05：已写入，读回一致"}));
        // The backup, beside the site file, its name carrying the date and time, is the first
        // line printed: it was written before any machine.
        const QRegularExpression backupLine("^备份：(.*楼-备份-\\d{8}-\\d{6}\\.json)$");
        const QRegularExpressionMatch match = backupLine.match(run.out.section('\n', 0, 0));
        QVERIFY2(match.hasMatch(), qPrintable(run.out));
        const QString backup = match.captured(1);
        QCOMPARE(QFileInfo(backup).absolutePath(), QFileInfo(file).absolutePath());
        Site kept = Read(backup);
        QCOMPARE(kept.machines.size(), std::size_t(3));
        QCOMPARE(WantedOf(kept, at(kept, "1号线", 0x03)), scanned.profiles.first());
        QCOMPARE(at(kept, "1号线", 0x03).name, QString("3楼配电间"));

        run = Cmdlookup({"site", "check", file});
        QCOMPARE(run.code, int(kExitOk));
        QCOMPARE(Sorted(run.out), (QStringList{"1号线 地址 03（3楼配电间）：一致",
                                               "1号线 地址 11：一致", "2号线 地址 05：一致"}));

        // The backup applied puts each machine back as it was: the scanned file matches again.
        run = Cmdlookup({"site", "apply", backup, "--backup", dir.filePath("b2.json")});
        QCOMPARE(run.code, int(kExitOk));
        run = Cmdlookup({"site", "check", file});
        QCOMPARE(run.code, int(kExitBadCheck));
        QVERIFY2(run.out.contains("1号线 地址 11：不一致：开机延时 CH2 文件 30 = 15秒，机器 1 = "
                                  "0.5秒；锁定 文件 锁定，机器 未锁定"),
                 qPrintable(run.out));
        QCOMPARE(Cmdlookup({"site", "check", backup}).code, int(kExitOk));
        // The file scanned at the start would read them back as they are now.
        const QString again = dir.filePath("again.json");
        QCOMPARE(Cmdlookup({"site", "scan", "--port", one.path(), "--port", two.path(), "--baud",
                            "115200", "--timeout", "150", "--to", "20", "--output", again})
                     .code,
                 int(kExitOk));
        const auto byPlace = [](Site of) {
            std::sort(of.machines.begin(), of.machines.end(), [](const auto& a, const auto& b) {
                return std::pair(a.line, a.address) < std::pair(b.line, b.address);
            });
            return of;
        };
        QCOMPARE(byPlace(Read(again)), byPlace(scanned));
    }

    // site scan --update on the site's own lines: names, profiles and a machine's own settings
    // kept; machines that answered and are not in the file added; a planned one that is silent
    // marked; each said; the file written only when something changed. --output never replaces
    // a file.
    void scanUpdatesASiteFile() {
        SimProcess one({"--address", "3", "--address", "7", "--address", "17", "--no-wire-time"});
        SimProcess two({"--address", "5", "--no-wire-time"});
        QTemporaryDir dir;
        // What the simulated machines hold, as a scan reads it: the profile they match.
        const QString first = dir.filePath("first.json");
        QCOMPARE(Cmdlookup({"site", "scan", "--port", two.path(), "--baud", "115200", "--timeout",
                            "120", "--to", "08", "--output", first})
                     .code,
                 int(kExitOk));
        const Site scanned = Read(first);
        QCOMPARE(scanned.machines.size(), std::size_t(1));
        const MachineSettings held = WantedOf(scanned, scanned.machines.front());
        const QByteArray firstText = [&] {
            QFile file(first);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        Run run = Cmdlookup({"site", "scan", "--port", one.path(), "--output", first});
        QCOMPARE(run.code, int(kExitUsage));
        QVERIFY2(run.err.startsWith("cmdlookup: 现场文件已存在，不会覆盖：" + first),
                 qPrintable(run.err));

        Site site;
        site.texts.name = "3号楼";
        SiteLine east = Line("东区", one.path());
        east.timeoutMs = 120;
        SiteLine west = Line("西区", two.path());
        west.timeoutMs = 120;
        site.lines = {east, west};
        site.profiles.insert("走廊", held);
        MachineSettings own = held;
        own.locked = !own.locked;
        site.machines = {site_fixture::Machine("东区", 0x03, "机柜3"),
                         site_fixture::Machine("东区", 0x09, "机柜9"),
                         site_fixture::Machine("西区", 0x05, "水泵房", own)};
        const QString file = dir.filePath("site.json");
        QCOMPARE(WriteSiteFile(file, site), QString());

        run = Cmdlookup({"site", "scan", "--update", file, "--port", one.path()});
        QCOMPARE(run.code, int(kExitUsage));
        QVERIFY2(run.err.startsWith("cmdlookup: --update 扫描现场文件里的线路"),
                 qPrintable(run.err));
        QCOMPARE(Read(file), site);

        run = Cmdlookup({"site", "scan", "--update", file, "--to", "20"});
        QCOMPARE(run.code, int(kExitOk));
        QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        // Each line as its scan ended, whichever ended first; then the changes.
        QVERIFY2(lines.size() == 6, qPrintable(run.out));
        const QStringList ended{lines.takeFirst(), lines.takeFirst()};
        QCOMPARE(QSet<QString>(ended.begin(), ended.end()),
                 (QSet<QString>{"东区：找到 3 台机器：03 07 11", "西区：找到 1 台机器：05"}));
        QCOMPARE(lines[0], QString("东区 地址 07：新机器，已加入（方案 走廊）"));
        QVERIFY2(
            lines[1].startsWith("东区 地址 09（机柜9）：没有回复，标为未回复（missingSince 20"),
            qPrintable(lines[1]));
        QCOMPARE(lines[2], QString("东区 地址 11：新机器，已加入（方案 走廊）"));
        QCOMPARE(lines[3],
                 "现场文件 " + file +
                     " 已更新：加入 2 台，标为未回复 1 台，去掉未回复标记 0 台（文件中有回复的 "
                     "2 台不变）");
        Site updated = Read(file);
        QCOMPARE(updated.machines.size(), std::size_t(5));
        QVERIFY(updated.machines[1].missingSinceMs);
        QVERIFY(qAbs(*updated.machines[1].missingSinceMs - QDateTime::currentMSecsSinceEpoch()) <
                60000);
        Site expected = site;
        expected.machines[1].missingSinceMs = updated.machines[1].missingSinceMs;
        expected.machines.insert(
            expected.machines.begin() + 2,
            {site_fixture::Machine("东区", 0x07, ""), site_fixture::Machine("东区", 0x11, "")});
        QCOMPARE(updated, expected);

        // Nothing new: said, and the file left as it is.
        const QDateTime written = QFileInfo(file).lastModified();
        QTest::qWait(20);
        run = Cmdlookup({"site", "scan", "--update", file, "--to", "20"});
        QCOMPARE(run.code, int(kExitOk));
        lines = run.out.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() == 4, qPrintable(run.out));
        lines.removeAt(0);
        lines.removeAt(0);
        QVERIFY2(lines[0].startsWith("东区 地址 09（机柜9）：仍没有回复（自 20"),
                 qPrintable(run.out));
        QCOMPARE(lines[1], "现场文件 " + file + " 没有改动（文件中有回复的 4 台不变）");
        QCOMPARE(Read(file), updated);
        QCOMPARE(QFileInfo(file).lastModified(), written);
        QFile unchanged(first);
        QVERIFY(unchanged.open(QIODevice::ReadOnly));
        QCOMPARE(unchanged.readAll(), firstText);
    }

    // A machine whose reply is damaged makes the update exit 4, and is named: its line, its
    // address and why its settings could not be read.
    void scanUpdateNamesADamagedReply() {
        SimProcess sim(
            {"--address", "3", "--address", "5", "--no-wire-time", "--bad-check-at", "5"});
        QTemporaryDir dir;
        Site site;
        SiteLine east = Line("东区", sim.path());
        east.timeoutMs = 120;
        site.lines = {east};
        site.machines = {site_fixture::Machine("东区", 0x03, "机柜3", MachineSettings{}),
                         site_fixture::Machine("东区", 0x05, "机柜5", MachineSettings{})};
        const QString file = dir.filePath("site.json");
        QCOMPARE(WriteSiteFile(file, site), QString());
        const Run run = Cmdlookup({"site", "scan", "--update", file, "--to", "08"});
        QCOMPARE(run.code, int(kExitBadCheck));
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() >= 2 && lines[0] == "东区：找到 2 台机器：03 05" &&
                     lines[1].startsWith("东区 地址 05：无法读出设置：") &&
                     lines[1].contains("校验"),
                 qPrintable(run.out));
    }

    // On a terminal, site scan shows every line's progress on one line of its own, cleared at
    // the end: what stays on the screen is the results alone.
    void scanShowsEachLinesProgressOnATerminal() {
#ifdef Q_OS_WIN
        QSKIP("the progress is drawn on POSIX terminals only");
#endif
        SimProcess one({"--address", "3", "--no-wire-time"});
        SimProcess two({"--address", "5", "--no-wire-time"});
        QTemporaryDir dir;
        const QString file = dir.filePath("scanned.json");
        QProcess terminal;
        terminal.start("script", {"-qec",
                                  QStringList{CMDLOOKUP_PROGRAM, "site", "scan", "--port",
                                              one.path(), "--port", two.path(), "--baud", "115200",
                                              "--timeout", "20", "--to", "10", "--output", file}
                                      .join(' '),
                                  "/dev/null"});
        QVERIFY(terminal.waitForFinished(30000));
        QCOMPARE(terminal.exitCode(), int(kExitOk));
        QString screen = QString::fromUtf8(terminal.readAllStandardOutput());
        QVERIFY2(screen.contains(QRegularExpression("1号线 \\d+/16 · 2号线 \\d+/16")) &&
                     screen.contains("1号线 16/16 · 2号线 16/16"),
                 qPrintable(screen));
        screen.replace("\r\n", "\n");
        QStringList shown;  // each line as the terminal leaves it
        for (const QString& line : screen.split('\n')) {
            shown << line.section("\r\x1b[K", -1);
        }
        // Each line's machine as that line ended, whichever ended first.
        QVERIFY2(shown.size() == 4, qPrintable(shown.join('\n')));
        QCOMPARE(QSet<QString>(shown.begin(), shown.begin() + 2),
                 (QSet<QString>{"1号线 地址 03：已读出设置", "2号线 地址 05：已读出设置"}));
        QCOMPARE(shown.mid(2), (QStringList{"现场文件 " + file + "：2 条线路，2 台机器", ""}));
    }

    // site scan --update --planned asks each line only for the machines the site plans there
    // and for its stock address (the line's, 01 when the site does not know it): a machine at
    // another address is not asked, and so not added.
    void scanPlannedAsksOnlyThePlannedAddresses() {
        SimProcess one({"--address", "1", "--address", "3", "--address", "7", "--address", "17"});
        SimProcess two({"--address", "5", "--address", "0x20", "--address", "0x30"});
        QTemporaryDir dir;
        Site site;
        SiteLine east = Line("东区", one.path());
        SiteLine west = Line("西区", two.path());
        west.stockAddress = 0x30;
        site.lines = {east, west};
        site.profiles.insert("走廊", MachineSettings{});
        site.machines = {site_fixture::Machine("东区", 0x03, "机柜3"),
                         site_fixture::Machine("东区", 0x09, "机柜9"),
                         site_fixture::Machine("东区", 0x11, "机柜11"),
                         site_fixture::Machine("西区", 0x05, "水泵房")};
        const QString file = dir.filePath("site.json");
        QCOMPARE(WriteSiteFile(file, site), QString());

        Run run = Cmdlookup({"site", "scan", "--port", one.path(), "--planned", "--output",
                             dir.filePath("new.json")});
        QCOMPARE(run.code, int(kExitUsage));
        QCOMPARE(run.err, QString("cmdlookup: --planned 只能与 --update 一起使用\n"));
        QVERIFY(one.received().isEmpty());

        run = Cmdlookup({"site", "scan", "--update", file, "--planned"});
        QCOMPARE(run.code, int(kExitOk));
        // Each address once, in the order first asked: on a slow line (a server, wine) an address
        // whose reply came after the scan moved on is asked again, which is no other address.
        const auto asked = [](SimProcess& sim) {
            QStringList addresses;
            for (const QString& frame : sim.received()) {
                if (!addresses.contains(frame.mid(3, 2))) {
                    addresses << frame.mid(3, 2);
                }
            }
            return addresses;
        };
        QCOMPARE(asked(one), (QStringList{"01", "03", "09", "11"}));
        QCOMPARE(asked(two), (QStringList{"05", "30"}));
        QVERIFY2(run.out.contains("东区 地址 01：新机器，已加入") &&
                     run.out.contains("东区 地址 09（机柜9）：没有回复，标为未回复") &&
                     run.out.contains("西区 地址 30：在这条线路的出厂地址回复") &&
                     !run.out.contains("地址 07") && !run.out.contains("地址 20"),
                 qPrintable(run.out));
        QCOMPARE(Read(file).machines.size(), std::size_t(5));
    }

    // A machine that keeps a field on one line, a silent one on the other: each reported as
    // such, the others written; the report says so, with its texts escaped.
    void faultyAndSilentOnDifferentLinesWithReport() {
        SimProcess one({"--address", "3", "--address", "17", "--keep-delay", "5", "--ignore-lock",
                        "--faulty", "17"});
        SimProcess two({"--address", "5"});
        QTemporaryDir dir;
        Site site;
        site.texts.name = "2号楼 <A&B>";
        site.texts.technician = "王工";
        site.lines = {Line("1号线", one.baudPath()), Line("2号线", two.baudPath())};
        MachineSettings wanted;
        wanted.delays[4] = Delay{20, false};
        wanted.locked = true;
        site.profiles.insert("走廊", wanted);
        site.machines = {
            SiteMachine{"1号线", 0x03, "配电间 <1>", "走廊", std::nullopt, {}, {}},
            SiteMachine{"1号线", 0x11, "", "走廊", std::nullopt, {}, {}},
            SiteMachine{"2号线", 0x05, "", "走廊", std::nullopt, {}, {}},
            SiteMachine{"2号线", 0x09, "地下室 & \"库\"", "走廊", std::nullopt, {}, {}}};
        const QString file = dir.filePath("site.json");
        QCOMPARE(WriteSiteFile(file, site), QString());
        const QString report = dir.filePath("报告.html");

        Run run = Cmdlookup(
            {"site", "apply", file, "--backup", dir.filePath("b.json"), "--report", report});
        // The worst: a machine that did not answer (3) before one that did not take a field (4).
        QCOMPARE(run.code, int(kExitNoReply));
        QCOMPARE(Sorted(run.out).mid(0, 4),
                 (QStringList{
                     "1号线 地址 03（配电间 <1>）：已写入，读回一致",
                     "1号线 地址 11：读回不一致：开机延时 CH4 写入 20 = 10秒，读回 1 = "
                     "0.5秒；锁定 写入 锁定，读回 未锁定",
                     "2号线 地址 05：已写入，读回一致",
                     "2号线 地址 09（地下室 & \"库\"）：写入前读不出设置（没有回复），未写入"}));
        QCOMPARE(Read(dir.filePath("b.json")).machines.size(), std::size_t(3));

        Report read = ReadReport(report);
        QVERIFY(read.wellFormed);
        // The silent machine counts under 没有回复, as its row says.
        QCOMPARE(read.totals, QString("一致 2 台 · 不一致 1 · 没有回复 1 · 未完成 0 · 中途中断 0"));
        QVERIFY2(run.out.endsWith("报告：" + report + "\n"), qPrintable(run.out));
        QVERIFY(read.texts.contains("现场=2号楼 <A&B>"));
        QVERIFY(read.texts.contains("技术员=王工"));
        QVERIFY(read.texts.contains("操作=写入并校验"));
        QVERIFY(read.texts.contains("备份文件=b.json"));
        QVERIFY(read.texts.contains("程序版本=" CMDLOOKUP_VERSION));
        QCOMPARE(
            read.headings,
            (QStringList{"需要处理", "设置", "线路 1号线（" + one.baudPath() + "，115200 波特）",
                         "线路 2号线（" + two.baudPath() + "，115200 波特）", "签字确认"}));
        QCOMPARE(read.machines.size(), 4);
        QCOMPARE(read.machines[0].mid(0, 2), (QStringList{"配电间 <1>", "03"}));
        QCOMPARE(read.machines[0][2], QString("方案 走廊"));
        QCOMPARE(
            read.delays,
            (QStringList{" LCD CH1 CH2 CH3 CH4 CH5 CH6 CH7 CH8",
                         "开机 0.5 秒 0.5 秒 0.5 秒 0.5 秒 10 秒 0.5 秒 0.5 秒 0.5 秒 0.5 秒",
                         "关机 0.5 秒 0.5 秒 0.5 秒 0.5 秒 0.5 秒 0.5 秒 0.5 秒 0.5 秒 0.5 秒"}));
        QCOMPARE(read.attention,
                 (QStringList{"线路 地址 名称 情况",
                              "1号线 11  读回不一致：开机延时 CH4 写入 20 = 10秒，读回 1 = "
                              "0.5秒；锁定 写入 锁定，读回 未锁定",
                              "2号线 09 地下室 & \"库\" 写入前读不出设置（没有回复），未写入"}));
        QCOMPARE(read.machines[1][3], QString("读回不一致：开机延时 CH4 写入 20 = 10秒，读回 1 = "
                                              "0.5秒；锁定 写入 锁定，读回 未锁定"));
        QCOMPARE(read.machines[3].mid(0, 2), (QStringList{"地下室 & \"库\"", "09"}));
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(read.machines[3][4]).hasMatch());
        // The raw text holds no markup from the file.
        QFile html(report);
        QVERIFY(html.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(html.readAll());
        html.close();  // Windows does not let an open file be replaced
        QVERIFY(!text.contains("<A&B>") && text.contains("&lt;A&amp;B&gt;"));
        QVERIFY(text.contains("thead { display: table-header-group; }"));
        QVERIFY(text.contains("size: A4"));

        // The apply's report is kept: the check's goes to a file of its own.
        run = Cmdlookup({"site", "check", file, "--report", report});
        QCOMPARE(run.code, int(kExitUsage));
        const QString checked = dir.filePath("验收.html");
        run = Cmdlookup({"site", "check", file, "--report", checked});
        QCOMPARE(run.code, int(kExitNoReply));
        QVERIFY(run.out.contains("2号线 地址 09（地下室 & \"库\"）：没有回复"));
        QVERIFY(html.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(html.readAll()), text);
        html.close();
        read = ReadReport(checked);
        QCOMPARE(read.totals, QString("一致 2 台 · 不一致 1 · 没有回复 1 · 未完成 0"));
        QVERIFY(read.texts.contains("操作=仅校验"));
        QCOMPARE(read.machines[1][3], QString("不一致：开机延时 CH4 文件 20 = 10秒，机器 1 = "
                                              "0.5秒；锁定 文件 锁定，机器 未锁定"));

        // The file names that machine's outputs: its differing output is printed with its name.
        site.machines[1].outputs = OutputNames{"投影机", "", "", "功放 1"};
        QCOMPARE(WriteSiteFile(file, site), QString());
        run = Cmdlookup({"site", "check", file});
        QCOMPARE(run.code, int(kExitNoReply));
        QVERIFY2(run.out.contains("1号线 地址 11：不一致：开机延时 CH4 功放 1 文件 20 = 10秒，机器 "
                                  "1 = 0.5秒；锁定 文件 锁定，机器 未锁定\n"),
                 qPrintable(run.out));
    }

    // The report as a PDF from a check with no display at all: a machine that keeps a field and
    // a silent one, each as such in the text read back; both spellings of the option.
    void checkWritesAPdfReport() {
        SimProcess one({"--address", "3", "--address", "17", "--ignore-lock"});
        SimProcess two({"--address", "5"});
        QTemporaryDir dir;
        Site site;
        site.texts.name = "3号楼";
        site.lines = {Line("1号线", one.path()), Line("2号线", two.path())};
        MachineSettings wanted;
        wanted.locked = true;
        site.profiles.insert("走廊", wanted);
        site.machines = {SiteMachine{"1号线", 0x03, "配电间", "走廊", std::nullopt, {}, {}},
                         SiteMachine{"2号线", 0x05, "", std::nullopt, MachineSettings{}, {}, {}},
                         SiteMachine{"2号线", 0x09, "水泵房", "走廊", std::nullopt, {}, {}}};
        const QString file = dir.filePath("site.json");
        QCOMPARE(WriteSiteFile(file, site), QString());

        for (const QStringList& option : {QStringList{"--report", dir.filePath("报告.pdf")},
                                          QStringList{"--report=" + dir.filePath("r.PDF")}}) {
            const Run run = Cmdlookup(QStringList{"site", "check", file} + option);
            QCOMPARE(run.code, int(kExitNoReply));
            // Nothing but, under wine, the Windows platform's note on the display's DPI: a
            // session with no runtime folder (root, cron) gets one of the program's own.
#ifdef Q_OS_WIN
            constexpr bool windows = true;
#else
            constexpr bool windows = false;
#endif
            for (const QString& line : run.err.split('\n', Qt::SkipEmptyParts)) {
                QVERIFY2(windows && line.startsWith("qt.qpa.windows:"), qPrintable(run.err));
            }
            const QString path = option.last().section('=', -1);
            QString text;
            POPPLER("pdftotext", (QStringList{"-layout", path, "-"}), &text);
            text = SqueezedSpaces(text);
            for (const QString& expected : {
                     QString("3号楼"),
                     QString("一致 1 台 · 不一致 1 · 没有回复 1 · 未完成 0"),
                     QString("配电间 03"),
                     QString("不一致：锁定 文件 锁定，机器 未锁定"),
                     QString("水泵房 09"),
                     QString("没有回复"),
                     QString("操作 仅校验"),
                 }) {
                QVERIFY2(text.contains(expected), qPrintable(expected + " not in:\n" + text));
            }
        }

        // A computer with no font that has the Chinese glyphs: the PDF is refused with a message
        // and no file, never drawn in empty boxes.
        QFile config(dir.filePath("fonts.conf"));
        QVERIFY(QDir(dir.path()).mkdir("no-fonts") && config.open(QIODevice::WriteOnly));
        config.write("<?xml version=\"1.0\"?>\n<fontconfig><dir>" +
                     dir.filePath("no-fonts").toUtf8() + "</dir><cachedir>" +
                     dir.filePath("cache").toUtf8() + "</cachedir></fontconfig>\n");
        config.close();
        QProcess check;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        environment.insert("FONTCONFIG_FILE", config.fileName());
        check.setProcessEnvironment(environment);
        const QString report = dir.filePath("none.pdf");
        check.start(QStringLiteral(CMDLOOKUP_PROGRAM), {"site", "check", file, "--report", report});
        QVERIFY(check.waitForFinished(60000));
        const QString err = QString::fromUtf8(check.readAllStandardError());
        QCOMPARE(check.exitCode(), int(kExitNoReply));
        QVERIFY2(err.contains("cmdlookup: 没有含中文字形的字体，无法生成 PDF 报告"),
                 qPrintable(err));
        QVERIFY(!QFileInfo::exists(report));
    }

    // Ctrl+C cancels a check under way: the machines not done are 已取消, exit 130, and the
    // report says what was done.
    void interruptCancelsAndTheReportIsWritten() {
#ifdef Q_OS_UNIX
        SimProcess one({"--address", "3"});
        QTemporaryDir dir;
        Site site;
        site.lines = {Line("1号线", one.path())};
        site.machines = {SiteMachine {
            "1号线",
            0x03,
            "",
            std::nullopt,
            MachineSettings{},
            {},
            {}
        }};
        for (int address = 0x20; address < 0x30; ++address) {
            site.machines.push_back(SiteMachine{"1号线",
                                                static_cast<std::uint8_t>(address),
                                                "",
                                                std::nullopt,
                                                MachineSettings{},
                                                {},
                                                {}});
        }
        const QString file = dir.filePath("site.json");
        QCOMPARE(WriteSiteFile(file, site), QString());
        const QString report = dir.filePath("r.html");
        QProcess check;
        check.start(QStringLiteral(CMDLOOKUP_PROGRAM), {"site", "check", file, "--report", report});
        QVERIFY(check.waitForStarted());
        QString out;
        while (!out.contains("地址 20") && check.waitForReadyRead(5000)) {
            out += QString::fromUtf8(check.readAllStandardOutput());
        }
        QVERIFY2(out.startsWith("1号线 地址 03：一致\n"), qPrintable(out));
        QCOMPARE(check.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(check.processId()), SIGINT);
        QVERIFY(check.waitForFinished(5000));
        out += QString::fromUtf8(check.readAllStandardOutput());
        QCOMPARE(check.exitStatus(), QProcess::NormalExit);
        QCOMPARE(check.exitCode(), int(kExitCancelled));
        QCOMPARE(QString::fromUtf8(check.readAllStandardError()), QString("cmdlookup: 已取消\n"));
        QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.takeLast(), "报告：" + report);
        QCOMPARE(lines.size(), int(site.machines.size()));
        QVERIFY2(lines.last().endsWith("：已取消"), qPrintable(out));
        const Report read = ReadReport(report);
        QCOMPARE(read.machines.size(), int(site.machines.size()));
        QVERIFY2(read.totals.startsWith("一致 1 台 · 不一致 0 · 没有回复 "),
                 qPrintable(read.totals));
        QVERIFY(!read.totals.endsWith("未完成 0"));
#else
        QSKIP("Ctrl+C is a POSIX signal here");
#endif
    }

    // Refused before anything is sent (exit 2), the simulators hearing nothing: a report that
    // is there already (a signed one of the morning, left byte for byte), by check and apply
    // alike; a report where no file can be made, saying why; two lines on one port, the second
    // naming it by a symbolic link. Then check --line: that line's machines only.
    void refusedFirstAndChosenLines() {
#ifdef Q_OS_UNIX
        SimProcess one({"--address", "3"});
        SimProcess two({"--address", "5"});
        QTemporaryDir dir;
        Site site;
        site.lines = {Line("1号线", one.path()), Line("2号线", two.path())};
        site.machines = {site_fixture::Machine("1号线", 0x03, "", MachineSettings{}),
                         site_fixture::Machine("2号线", 0x05, "", MachineSettings{})};
        const QString file = dir.filePath("site.json");
        QCOMPARE(WriteSiteFile(file, site), QString());
        const QString morning = dir.filePath("上午.html");
        {
            QFile signedReport(morning);
            QVERIFY(signedReport.open(QIODevice::WriteOnly));
            signedReport.write("<html>signed by the customer</html>");
        }
        for (const char* operation : {"check", "apply"}) {
            const Run run = Cmdlookup({"site", operation, file, "--report", morning});
            QCOMPARE(run.code, int(kExitUsage));
            QCOMPARE(run.err, "cmdlookup: 报告文件已存在，不会覆盖：" + morning + "\n");
        }
        QFile kept(morning);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("<html>signed by the customer</html>"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), (QStringList{"site.json", "上午.html"}));
#ifdef Q_OS_LINUX
        const Run proc = Cmdlookup({"site", "check", file, "--report", "/proc/x.html"});
        QCOMPARE(proc.code, int(kExitUsage));
        QCOMPARE(proc.err,
                 QString("cmdlookup: 无法写入报告 /proc/x.html：这个文件夹里不能新建文件\n"));
#endif
        const QString link = dir.filePath("1号线的串口");
        QVERIFY(QFile::link(one.path(), link));
        Site shared = site;
        shared.lines[1].port = link;
        const QString sharedFile = dir.filePath("shared.json");
        QCOMPARE(WriteSiteFile(sharedFile, shared), QString());
        for (const char* operation : {"check", "apply"}) {
            const Run run = Cmdlookup({"site", operation, sharedFile});
            QCOMPARE(run.code, int(kExitUsage));
            QCOMPARE(run.err, "cmdlookup: 线路 1号线 和 2号线 用的是同一个串口：" + one.path() +
                                  "（一个串口只能是一条线路）\n");
        }
        QCOMPARE(one.received(), QStringList());
        QCOMPARE(two.received(), QStringList());

        const Run chosen = Cmdlookup({"site", "check", file, "--line", "2号线"});
        QCOMPARE(chosen.code, int(kExitOk));
        QCOMPARE(chosen.out, QString("2号线 地址 05：一致\n"));
        QCOMPARE(one.received(), QStringList());
        QCOMPARE(two.received(), QStringList{"55 05 A9 00 00 AC"});
#else
        QSKIP("a symbolic link to a pseudo-terminal is POSIX");
#endif
    }

    // Ctrl+C mid-scan, for a new site file and for an update: exit 130, 已取消, what was found
    // so far said, and nothing written from half a scan: no new file, the site file byte for
    // byte as it was.
    void interruptedScanWritesNothing() {
#ifdef Q_OS_UNIX
        SimProcess sim({"--address", "3"});
        QTemporaryDir dir;
        Site site;
        site.lines = {Line("1号线", sim.path())};
        site.machines = {site_fixture::Machine("1号线", 0x03, "配电间", MachineSettings{})};
        const QString file = dir.filePath("site.json");
        QCOMPARE(WriteSiteFile(file, site), QString());
        QFile original(file);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray before = original.readAll();
        original.close();
        const QString output = dir.filePath("new.json");
        // What was found before Ctrl+C is said all the same.
        const QList<std::pair<QStringList, QString>> scans = {
            {{"site", "scan", "--port", sim.path(), "--baud", "115200", "--timeout", "100",
              "--output", output},
             "1号线 地址 03：已读出设置\n"},
            { {"site", "scan", "--update", file},
              "1号线：扫描未完成，已找到 1 台机器：03\n" }};
        for (const auto& [arguments, found] : scans) {
            QProcess scan;
            scan.start(QStringLiteral(CMDLOOKUP_PROGRAM), arguments);
            QVERIFY(scan.waitForStarted());
            // Under way: the simulator has heard the first addresses (of 255, 100 ms each).
            QStringList heard;
            for (int i = 0; i < 100 && heard.size() < 5; ++i) {
                heard += sim.received();
            }
            QVERIFY2(heard.size() >= 5, qPrintable(heard.join('\n')));
            QCOMPARE(scan.state(), QProcess::Running);
            ::kill(static_cast<pid_t>(scan.processId()), SIGINT);
            QVERIFY(scan.waitForFinished(5000));
            QCOMPARE(scan.exitStatus(), QProcess::NormalExit);
            QCOMPARE(scan.exitCode(), int(kExitCancelled));
            QCOMPARE(QString::fromUtf8(scan.readAllStandardError()),
                     QString("cmdlookup: 已取消\n"));
            QCOMPARE(QString::fromUtf8(scan.readAllStandardOutput()), found);
            QVERIFY(!QFileInfo::exists(output));
            QVERIFY(original.open(QIODevice::ReadOnly));
            QCOMPARE(original.readAll(), before);
            original.close();
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{"site.json"});
            sim.output();
        }
#else
        QSKIP("Ctrl+C is a POSIX signal here");
#endif
    }

    // Ctrl+C while a machine's frames go out (a long pause after each): that machine may hold
    // part of its settings and says so, the next is 未写入; exit 130, the backup named as the way
    // back, the report written; read back, the first has the new delay and the second not.
    void interruptMidMachine() {
#ifdef Q_OS_UNIX
        SimProcess sim({"--address", "3", "--address", "4"});
        QTemporaryDir dir;
        MachineSettings changed;
        changed.delays[1] = Delay{30, false};
        Site site;
        site.lines = {Line("1号线", sim.path())};
        site.lines[0].pauseMs = 400;
        site.machines = {site_fixture::Machine("1号线", 0x03, "", changed),
                         site_fixture::Machine("1号线", 0x04, "", changed)};
        const QString file = dir.filePath("site.json");
        QCOMPARE(WriteSiteFile(file, site), QString());
        const QString backup = dir.filePath("b.json");
        const QString report = dir.filePath("r.html");
        QProcess apply;
        apply.start(QStringLiteral(CMDLOOKUP_PROGRAM),
                    {"site", "apply", file, "--backup", backup, "--report", report});
        QVERIFY(apply.waitForStarted());
        QString out;
        while (!out.contains("备份：") && apply.waitForReadyRead(5000)) {
            out += QString::fromUtf8(apply.readAllStandardOutput());
        }
        QCOMPARE(out, "备份：" + backup + "\n");
        // The first frame is out; the next waits 400 ms.
        QTest::qWait(150);
        ::kill(static_cast<pid_t>(apply.processId()), SIGINT);
        QVERIFY(apply.waitForFinished(5000));
        out += QString::fromUtf8(apply.readAllStandardOutput());
        QCOMPARE(apply.exitStatus(), QProcess::NormalExit);
        QCOMPARE(apply.exitCode(), int(kExitCancelled));
        QCOMPARE(
            Sorted(out),
            (QStringList{"1号线 地址 03：写入中途取消，机器状态未知（可用备份恢复）",
                         "1号线 地址 04：已取消，未写入", "备份：" + backup, "报告：" + report}));
        QCOMPARE(QString::fromUtf8(apply.readAllStandardError()),
                 "cmdlookup: 写入中途中断的机器状态未知，可以用备份恢复：cmdlookup site apply " +
                     backup + " --line 1号线\ncmdlookup: 已取消\n");
        QCOMPARE(Read(backup).machines.size(), std::size_t(2));
        // The folders tried before the run have nothing of it left; the run is in the visit log.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"b.json", "r.html", "site-记录.jsonl", "site.json"}));
        QFile written(report);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(written.readAll());
        QVERIFY(html.contains("写入中途取消，机器状态未知（可用备份恢复）"));
        QVERIFY(html.contains("已取消，未写入"));

        const Run check = Cmdlookup({"site", "check", file});
        QCOMPARE(check.code, int(kExitBadCheck));
        const QStringList lines = check.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(!lines[0].contains("开机延时 CH1"), qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith("1号线 地址 04：不一致：开机延时 CH1 文件 30"),
                 qPrintable(lines[1]));
#else
        QSKIP("Ctrl+C is a POSIX signal here");
#endif
    }

    // A report or backup folder the user may not write to is refused before anything is sent
    // (exit 2), in Chinese. Run as a user who may not write there: this one with the folder made
    // read-only, or nobody (through setpriv) when this one is root, for whom it would not be.
    void unwritableFolderIsRefusedFirst() {
#ifdef Q_OS_UNIX
        QTemporaryDir dir;
        QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFile::ReadOther |
                                              QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        Site site;
        site.lines = {Line("1号线", "/nonexistent/tty")};
        site.machines = {site_fixture::Machine("1号线", 0x03, "", MachineSettings{})};
        const QString file = dir.filePath("site.json");
        QCOMPARE(WriteSiteFile(file, site), QString());
        QFile::setPermissions(file, QFile::permissions(file) | QFile::ReadOther);
        const QString closed = dir.filePath("只读");
        QVERIFY(QDir().mkdir(closed));
        const bool root = ::geteuid() == 0;
        if (root && QStandardPaths::findExecutable("setpriv").isEmpty()) {
            QSKIP("root, and no setpriv to run as another user");
        }
        if (!root) {
            QFile::setPermissions(closed, QFile::ReadOwner | QFile::ExeOwner);
        }
        const auto runAsOther = [&](const QStringList& arguments) {
            QProcess process;
            if (root) {
                process.start("setpriv", QStringList{"--reuid=65534", "--regid=65534",
                                                     "--clear-groups", CMDLOOKUP_PROGRAM} +
                                             arguments);
            } else {
                process.start(CMDLOOKUP_PROGRAM, arguments);
            }
            process.waitForFinished(60000);
            return Run{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                       QString::fromUtf8(process.readAllStandardError())};
        };
        const QString report = closed + "/报告.html";
        const QString backup = closed + "/备份.json";
        const struct {
            QStringList arguments;
            QString message;
        } refused[] = {
            {{"site", "check", file, "--report", report},
             "cmdlookup: 无法写入报告 " + report + "：没有写入权限\n"},
            {{"site", "apply", file, "--report", report},
             "cmdlookup: 无法写入报告 " + report + "：没有写入权限\n"},
            {{"site", "apply", file, "--backup", backup},
             "cmdlookup: 无法写入备份文件 " + backup + "：没有写入权限\n"},
        };
        for (const auto& c : refused) {
            const Run run = runAsOther(c.arguments);
            QVERIFY2(run.code == kExitUsage && run.err == c.message && run.out.isEmpty(),
                     qPrintable(c.arguments.join(' ') + " → " + QString::number(run.code) + " " +
                                run.err + run.out));
        }
        QFile::setPermissions(closed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(QDir(closed).entryList(QDir::Files | QDir::Hidden).size(), 0);
#else
        QSKIP("a folder's permissions are POSIX ones here");
#endif
    }

    // A report that cannot be written at the end after all (its folder gone meanwhile): said in
    // Chinese, and the exit code is the report's own, not 2 (nothing sent): every machine was done.
    void reportFailingAtTheEnd() {
#ifdef Q_OS_UNIX
        SimProcess sim({"--address", "3", "--address", "4", "--address", "5", "--delay", "300"});
        QTemporaryDir dir;
        Site site;
        site.lines = {Line("1号线", sim.path())};
        site.lines[0].timeoutMs = 1000;
        for (int address : {3, 4, 5}) {
            site.machines.push_back(site_fixture::Machine("1号线", address, "", MachineSettings{}));
        }
        const QString file = dir.filePath("site.json");
        QCOMPARE(WriteSiteFile(file, site), QString());
        const QString folder = dir.filePath("报告");
        QVERIFY(QDir().mkdir(folder));
        const QString report = folder + "/验收.html";
        QProcess check;
        check.start(QStringLiteral(CMDLOOKUP_PROGRAM), {"site", "check", file, "--report", report});
        QVERIFY(check.waitForStarted());
        QVERIFY(check.waitForReadyRead(5000));
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(check.waitForFinished(10000));
        const QString out = QString::fromUtf8(check.readAllStandardOutput());
        QCOMPARE(out.count("：一致\n"), 3);
        QCOMPARE(QString::fromUtf8(check.readAllStandardError()),
                 "cmdlookup: 无法写入报告 " + report + "：文件夹不存在\n");
        QCOMPARE(check.exitCode(), int(kExitNotSaved));
#else
        QSKIP("POSIX only, as the other tests that end a run from outside");
#endif
    }

    // A line whose port does not open: exit 1, said on standard error; the other line written.
    void aPortFailsTheOtherLineIsWritten() {
        SimProcess two({"--address", "5"});
        QTemporaryDir dir;
        Site site;
        site.lines = {Line("1号线", "/nonexistent/tty"), Line("2号线", two.path())};
        site.machines = {SiteMachine{"1号线", 0x03, "", std::nullopt, MachineSettings{}, {}, {}},
                         SiteMachine{"2号线", 0x05, "", std::nullopt, MachineSettings{}, {}, {}}};
        const QString file = dir.filePath("site.json");
        QCOMPARE(WriteSiteFile(file, site), QString());
        Run run = Cmdlookup({"site", "apply", file, "--backup", dir.filePath("b.json")});
        QCOMPARE(run.code, int(kExitPortError));
        QVERIFY2(run.err.startsWith("cmdlookup: 线路 1号线：找不到串口 /nonexistent/tty\n"),
                 qPrintable(run.err));
        QVERIFY2(run.out.contains(
                     "1号线 地址 03：写入前读不出设置（找不到串口 /nonexistent/tty），未写入\n"),
                 qPrintable(run.out));
        QVERIFY(run.out.contains("2号线 地址 05：已写入，读回一致\n"));

        run = Cmdlookup({"site", "scan", "--port", "/nonexistent/tty", "--port", two.path(),
                         "--baud", "115200", "--timeout", "50", "--to", "8", "--output",
                         dir.filePath("scan.json")});
        QCOMPARE(run.code, int(kExitPortError));
        QCOMPARE(Read(dir.filePath("scan.json")).machines.size(), std::size_t(1));
        // No machine on any line.
        run = Cmdlookup({"site", "scan", "--port", two.path(), "--baud", "115200", "--timeout",
                         "50", "--from", "6", "--to", "8", "--output", dir.filePath("none.json")});
        QCOMPARE(run.code, int(kExitNoReply));
        QCOMPARE(run.err, QString("cmdlookup: 没有找到机器\n"));
        QVERIFY(!QFileInfo::exists(dir.filePath("none.json")));
    }
};

}  // namespace cmdlookup

QTEST_GUILESS_MAIN(cmdlookup::SiteCommandTest)
#include "site_command_test.moc"
