// The commissioning report as a PDF, read back with poppler's tools (pdftotext, pdfinfo,
// pdffonts) as any reader would: its text, its paper, its fonts, its pages.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include "site/print/site_report_pdf.h"
#include "tests/support/poppler_tool.h"

namespace cmdlookup {

class SiteReportPdfTest : public QObject {
    Q_OBJECT

private:
    static SiteLine Line(const QString& name, const QString& port) {
        SiteLine line;
        line.name = name;
        line.port = port;
        return line;
    }

    static SiteResult Result(std::size_t machine, const SiteMachine& of,
                             SiteResult::Outcome outcome) {
        SiteResult result;
        result.machine = machine;
        result.line = of.line;
        result.address = of.address;
        result.name = of.name;
        result.outcome = outcome;
        result.at = QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30));
        return result;
    }

    // `count` machines on 1号线 (and one more on 2号线), every one matched but the second, which
    // keeps its lock, and the third, which does not answer; a check.
    static SiteReport Report(int count) {
        SiteReport report;
        report.site.texts.name = "2号楼配电工程";
        report.site.texts.technician = "王工";
        report.site.lines = {Line("1号线", "/dev/ttyUSB0"), Line("2号线", "COM7")};
        MachineSettings corridor;
        corridor.delays[4] = Delay{20, false};
        corridor.delays[kDelayOutputs + 8] = Delay{2, true};
        corridor.locked = true;
        report.site.profiles.insert("走廊", corridor);
        report.site.profiles.insert("未用", MachineSettings{});
        for (int i = 0; i < count; ++i) {
            report.site.machines.push_back(SiteMachine{"1号线",
                                                       static_cast<std::uint8_t>(i % 255 + 1),
                                                       QStringLiteral("%1楼配电间").arg(i + 1),
                                                       "走廊",
                                                       std::nullopt,
                                                       {},
                                                       {}});
        }
        report.site.machines.push_back(
            SiteMachine{"2号线", 0x05, "地下室水泵房", "走廊", std::nullopt, {}, {}});
        for (std::size_t i = 0; i < report.site.machines.size(); ++i) {
            report.results.push_back(Result(i, report.site.machines[i], SiteResult::Matched));
        }
        report.results[1].outcome = SiteResult::Differs;
        report.results[1].checks = {
            FieldCheck{"开机延时 CH4", "20 = 10秒", "20 = 10秒", FieldCheck::Same},
            FieldCheck{"锁定", "锁定", "未锁定", FieldCheck::Different}};
        report.results[2].outcome = SiteResult::NoReply;
        report.at = QDateTime(QDate(2026, 3, 4), QTime(10, 21, 0));
        report.version = "9.8.7";
        return report;
    }

    // An apply on three lines: 1号线 written but one machine cut short mid-write and one of its
    // own settings; 2号线 whose port did not open; 3号线 cancelled before its second machine.
    static SiteReport ApplyReport() {
        SiteReport report;
        report.operation = SiteResult::Apply;
        report.backup = "2号楼-备份-20260304-102000.json";
        report.site.texts.name = "2号楼配电工程";
        report.site.lines = {Line("1号线", "/dev/ttyUSB0"), Line("2号线", "/dev/ttyUSB7"),
                             Line("3号线", "COM4")};
        report.site.profiles.insert("走廊", MachineSettings{});
        MachineSettings own;
        own.delays[0] = Delay{30, false};
        own.delays[kDelayOutputs + 1] = Delay{15, true};
        own.cascaded = true;
        const auto machine = [&report](const char* line, std::uint8_t address, const char* name) {
            report.site.machines.push_back(
                SiteMachine{line, address, name, "走廊", std::nullopt, {}, {}});
        };
        machine("1号线", 0x03, "3楼配电间");
        machine("1号线", 0x04, "4楼配电间");
        machine("1号线", 0x06, "屋顶风机");
        report.site.machines.back().profile.reset();
        report.site.machines.back().settings = own;
        machine("2号线", 0x05, "地下室水泵房");
        machine("2号线", 0x07, "车库");
        machine("3号线", 0x01, "门厅");
        machine("3号线", 0x02, "前台");
        const SiteResult::Outcome outcomes[] = {
            SiteResult::Matched,  SiteResult::WriteCut, SiteResult::Matched,  SiteResult::PortLost,
            SiteResult::PortLost, SiteResult::Matched,  SiteResult::Cancelled};
        for (std::size_t i = 0; i < report.site.machines.size(); ++i) {
            report.results.push_back(Result(i, report.site.machines[i], outcomes[i]));
            report.results.back().operation = SiteResult::Apply;
        }
        for (const std::size_t lost : {3, 4}) {
            report.results[lost].portMessage = "找不到串口 /dev/ttyUSB7";
        }
        report.at = QDateTime(QDate(2026, 3, 4), QTime(10, 21, 0));
        report.version = "9.8.7";
        return report;
    }

    // The text of each page of the PDF at `path`, its runs of spaces made one.
    static QStringList PageTexts(const QString& path) {
        QString info;
        if (!RunPopplerTool(QStandardPaths::findExecutable("pdfinfo"), {path}, &info)) {
            return {};
        }
        const int count = QRegularExpression("Pages:\\s+(\\d+)").match(info).captured(1).toInt();
        QStringList pages;
        for (int page = 1; page <= count; ++page) {
            QString text;
            if (!RunPopplerTool(QStandardPaths::findExecutable("pdftotext"),
                                {"-layout", "-f", QString::number(page), "-l",
                                 QString::number(page), path, "-"},
                                &text)) {
                return {};
            }
            pages << SqueezedSpaces(text);
        }
        return pages;
    }

    static void VerifyContains(const QString& text, const QStringList& expected) {
        for (const QString& part : expected) {
            QVERIFY2(text.contains(part), qPrintable(part + " not in:\n" + text));
        }
    }

    // `text` without its spaces: pdftotext keeps the space between a number and the unit after
    // it ("2 分") or not, by how wide the gap it measures is.
    static QString Compact(QString text) { return text.remove(' '); }

private slots:
    // Each outcome counts in its one bucket of the totals: a reply whose check failed is not
    // 没有回复 but 未完成, and an apply cut short mid-machine is 中途中断, apart from the rest.
    void eachOutcomeCountsInItsBucket() {
        const struct {
            SiteResult::Outcome outcome;
            SiteTotals check;
        } cases[] = {
            {SiteResult::Matched, {1, 0, 0, 0, 0, false}},
            {SiteResult::Differs, {0, 1, 0, 0, 0, false}},
            {SiteResult::NoReply, {0, 0, 1, 0, 0, false}},
            {SiteResult::BadCheck, {0, 0, 0, 1, 0, false}},
            {SiteResult::PortLost, {0, 0, 0, 1, 0, false}},
            {SiteResult::Cancelled, {0, 0, 0, 1, 0, false}},
            {SiteResult::NotRead, {0, 0, 0, 1, 0, false}},
            {SiteResult::WriteCut, {0, 0, 0, 0, 1, false}},
        };
        for (const auto& c : cases) {
            SiteResult result;
            result.outcome = c.outcome;
            result.readOutcome = SiteResult::Cancelled;
            QVERIFY2(CountResults({result}) == c.check,
                     qPrintable(QString("outcome %1: %2")
                                    .arg(c.outcome)
                                    .arg(TotalsText(CountResults({result})))));
            result.operation = SiteResult::Apply;
            SiteTotals applied = c.check;
            applied.applied = true;
            QVERIFY2(CountResults({result}) == applied, qPrintable(QString::number(c.outcome)));
        }
        // A machine an apply could not read first counts as its row says why: one that did not
        // answer is 没有回复, as after a check; one whose reply failed its check is 未完成.
        SiteResult notRead;
        notRead.operation = SiteResult::Apply;
        notRead.outcome = SiteResult::NotRead;
        notRead.readOutcome = SiteResult::NoReply;
        QCOMPARE(SiteOutcomeText(notRead), QString("写入前读不出设置（没有回复），未写入"));
        QCOMPARE(CountResults({notRead}), (SiteTotals{0, 0, 1, 0, 0, true}));
        notRead.readOutcome = SiteResult::BadCheck;
        QCOMPARE(CountResults({notRead}), (SiteTotals{0, 0, 0, 1, 0, true}));
        SiteResult bad;
        bad.outcome = SiteResult::BadCheck;
        QCOMPARE(TotalsText(CountResults({bad, bad})),
                 QString("一致 0 台 · 不一致 0 · 没有回复 0 · 未完成 2"));
        bad.operation = SiteResult::Apply;
        SiteResult cut = bad;
        cut.outcome = SiteResult::WriteCut;
        QCOMPARE(TotalsText(CountResults({bad, cut})),
                 QString("一致 0 台 · 不一致 0 · 没有回复 0 · 未完成 1 · 中途中断 1"));
    }

    // A check's report: 验收报告 and the site in its title, the page's header and footer, the
    // site's texts and the totals, what needs attention with each place, each profile in use
    // once as a delay table with units, each machine naming its profile, the sign-off; A4; every
    // font embedded.
    void checkReportReadsBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath("报告.pdf");
        QCOMPARE(WriteSiteReportFile(path, Report(3)), QString());

        QString text;
        POPPLER("pdftotext", (QStringList{"-layout", path, "-"}), &text);
        text = SqueezedSpaces(text);
        VerifyContains(text, {
                                 "2号楼配电工程 验收报告\n",           // the page's header
                                 "验收报告 2号楼配电工程\n",           // the heading
                                 "2026-03-04 10:21 第 1 页，共 1 页",  // the footer
                                 "王工",
                                 "程序版本 9.8.7",
                                 "操作 仅校验",
                                 "一致 2 台 · 不一致 1 · 没有回复 1 · 未完成 0\n",
                                 "需要处理",
                                 "线路 地址 名称 情况",
                                 "1号线 02 2楼配电间 不一致：锁定 文件 锁定，机器 未锁定",
                                 "1号线 03 3楼配电间 没有回复",
                                 "方案 走廊：非级联 · 锁定",
                                 "LCD CH1 CH2 CH3 CH4 CH5 CH6 CH7 CH8",
                                 "线路 1号线（/dev/ttyUSB0，9600 波特）",
                                 "名称 地址 设置 结果 时间",
                                 "1楼配电间 01 方案 走廊 一致 10:20:30",
                                 "线路 2号线（COM7，9600 波特）",
                                 "地下室水泵房 05 方案 走廊 一致 10:20:30",
                                 "签字确认",
                                 "技术人员 签字 日期",
                                 "客户 签字 日期",
                             });
        VerifyContains(Compact(text), {"开机0.5秒0.5秒0.5秒0.5秒10秒0.5秒0.5秒0.5秒0.5秒\n",
                                       "关机0.5秒0.5秒0.5秒0.5秒0.5秒0.5秒0.5秒0.5秒2分\n"});
        QVERIFY2(!text.contains("调试报告"), qPrintable(text));
        // The profile no machine uses is not shown; the one in use once.
        QVERIFY2(!text.contains("方案 未用"), qPrintable(text));
        QCOMPARE(text.count("方案 走廊："), 1);
        // The differing row shows only the field that differs; what matched is not listed.
        QVERIFY(!text.contains("开机延时 CH4 文件"));
        QVERIFY(!text.contains(QRegularExpression("1号线 01 1楼配电间")));
        // The attention list and the settings come before the lines, the sign-off after them.
        QVERIFY(text.indexOf("需要处理") < text.indexOf("方案 走廊："));
        QVERIFY(text.indexOf("方案 走廊：") < text.indexOf("线路 1号线（"));
        QVERIFY(text.indexOf("线路 2号线（") < text.indexOf("技术人员 签字"));

        QString info;
        POPPLER("pdfinfo", (QStringList{path}), &info);
        QVERIFY2(info.contains(QRegularExpression(
                     "Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)")),
                 qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression("Title:\\s+验收报告 2号楼配电工程\n")),
                 qPrintable(info));

        QString fonts;
        POPPLER("pdffonts", (QStringList{path}), &fonts);
        // name type encoding emb sub uni object ID: every font below the two heading lines is
        // embedded, with its map to Unicode (the text can be copied).
        const QStringList rows = fonts.split('\n', Qt::SkipEmptyParts).mid(2);
        QVERIFY2(!rows.isEmpty(), qPrintable(fonts));
        for (const QString& row : rows) {
            QVERIFY2(
                row.contains(QRegularExpression("\\s+yes\\s+(yes|no)\\s+yes\\s+\\d+\\s+\\d+$")),
                qPrintable("not embedded or without its text map: " + row));
        }
    }

    // An apply's report: 调试报告; a machine whose write was cut short counted apart, listed with
    // the backup as the way back; a line whose port did not open listed once with the port's
    // own words; the machines a cancel left; a machine's own settings as its own table.
    void applyReportNamesWhatNeedsAttention() {
        QTemporaryDir dir;
        const QString path = dir.filePath("调试.pdf");
        const SiteReport report = ApplyReport();
        QCOMPARE(WriteSiteReportFile(path, report), QString());
        QString text;
        POPPLER("pdftotext", (QStringList{"-layout", path, "-"}), &text);
        text = SqueezedSpaces(text);
        const QString cut = SiteOutcomeText(report.results[1]);
        VerifyContains(text, {
                                 "2号楼配电工程 调试报告（未完成：已取消、串口故障）\n",
                                 "调试报告（未完成：已取消、串口故障） 2号楼配电工程\n",
                                 "操作 写入并校验",
                                 "备份文件 2号楼-备份-20260304-102000.json",
                                 "一致 3 台 · 不一致 0 · 没有回复 0 · 未完成 3 · 中途中断 1\n",
                                 "1号线 04 4楼配电间 " + cut.left(6),
                                 "串口故障：找不到串口 /dev/ttyUSB7",
                                 "本机设置：1号线 地址 06（屋顶风机）：级联 · 未锁定",
                                 "屋顶风机 06 本机设置 ",
                                 "技术人员 签字 日期",
                             });
        const QString compact = Compact(text);
        VerifyContains(compact,
                       {"2号线—2台串口故障（找不到串口/dev/ttyUSB7）：2台未做\n",
                        "3号线—1台已取消：1台未做\n", "开机15秒0.5秒", "关机0.5秒15分0.5秒"});
        QVERIFY2(!text.contains("验收报告"), qPrintable(text));
        // The backup is named where the cut machine is listed.
        QCOMPARE(text.count("恢复用备份文件"), 1);
        QVERIFY2(compact.indexOf("恢复用备份文件") < compact.indexOf("3号线—1台"),
                 qPrintable(text));
        // The machines of the failed line are one row of the list, not one each.
        QVERIFY2(!text.contains("2号线 05"), qPrintable(text));
        QString info;
        POPPLER("pdfinfo", (QStringList{path}), &info);
        QVERIFY2(info.contains(QRegularExpression(
                     "Title:\\s+调试报告（未完成：已取消、串口故障） 2号楼配电工程\n")),
                 qPrintable(info));
        // The sign-off whole on one page, under its heading, even where the page ends before it.
        const QStringList pages = PageTexts(path);
        QVERIFY(!pages.isEmpty());
        const QString& last = pages.last();
        VerifyContains(last, {"签字确认", "技术人员 签字 日期", "客户 签字 日期"});
    }

    // Named outputs, once each: a machine of a profile lists them under its row; a machine's
    // own settings table heads its delays with them; the profile's table, shared, keeps
    // CH1..CH8; a differing delay of a named output names it where the result is shown.
    void namedOutputsShowOnce() {
        SiteReport report = Report(3);
        auto& machines = report.site.machines;
        machines[0].outputs = OutputNames{"投影机", "", "功放 1"};
        machines[1].outputs = OutputNames{"", "", "", "音箱"};
        machines[2].profile.reset();
        machines[2].settings = MachineSettings{};
        machines[2].outputs = OutputNames{"", "", "", "", "", "", "", "幕布"};
        report.results[1].outputs = machines[1].outputs;
        report.results[1].checks.push_back(
            FieldCheck{"开机延时 CH4", "14 = 7秒", "01 = 0.5秒", FieldCheck::Different, 4});
        QTemporaryDir dir;
        const QString path = dir.filePath("报告.pdf");
        QCOMPARE(WriteSiteReportFile(path, report), QString());
        QString text;
        POPPLER("pdftotext", (QStringList{"-layout", path, "-"}), &text);
        text = SqueezedSpaces(text);
        VerifyContains(text, {
                                 "1楼配电间 01 方案 走廊 一致 10:20:30\n输出名称：CH1 投影机 · "
                                 "CH3 功放 1\n",
                                 "输出名称：CH4 音箱\n",
                                 "LCD CH1 CH2 CH3 CH4 CH5 CH6 CH7 CH8",
                                 "本机设置：1号线 地址 03（3楼配电间）",
                             });
        // In the attention list (whole on the page) and in the line's table (where the time
        // column's text sits between its wrapped lines on the page).
        QString flat = text;
        flat.remove(QRegularExpression("\\s"));
        QVERIFY2(
            flat.contains("需要处理线路地址名称情况1号线022楼配电间不一致：锁定文件锁定，机器未锁"
                          "定；开机延时CH4音箱文件14=7秒，机器01=0.5秒"),
            qPrintable(text));
        QCOMPARE(QString::fromUtf8(SiteReportHtml(report))
                     .count("开机延时 CH4 音箱 文件 14 = 7秒，机器 01 = 0.5秒"),
                 2);
        // The own table's last column, its name wrapped or not.
        VerifyContains(Compact(text), {"CH7CH8幕布\n"});
        // The machine with settings of its own is not listed again under its row.
        QCOMPARE(text.count("输出名称："), 2);
    }

    // 250 machines run over several pages: each page carries the site and the report's kind at
    // its head and the date and its number at its foot; each page of a line's table carries the
    // table's header row again; no machine is lost between pages; the sign-off on the last.
    void longReportHasItsHeaderAndFooterOnEveryPage() {
        QTemporaryDir dir;
        const QString path = dir.filePath("r.pdf");
        QCOMPARE(WriteSiteReportFile(path, Report(250)), QString());
        POPPLER_NEEDED("pdfinfo");
        POPPLER_NEEDED("pdftotext");
        const QStringList pages = PageTexts(path);
        QVERIFY2(pages.size() >= 3, qPrintable(pages.join("\f")));

        // Every machine's row whole on one line of its page: name, address, settings, time.
        const QRegularExpression row("^ ?(\\d+)楼配电间 [0-9A-F]{2} 方案 走廊 .*10:20:30$",
                                     QRegularExpression::MultilineOption);
        QList<int> rows;
        for (int page = 1; page <= pages.size(); ++page) {
            const QString& text = pages[page - 1];
            QVERIFY2(text.startsWith("2号楼配电工程 验收报告\n"),
                     qPrintable(QString("no header on page %1:\n").arg(page) + text));
            QVERIFY2(
                text.contains(
                    QString("2026-03-04 10:21 第 %1 页，共 %2 页").arg(page).arg(pages.size())),
                qPrintable(text));
            const int before = rows.size();
            for (const QRegularExpressionMatch& match : row.globalMatch(text)) {
                rows << match.captured(1).toInt();
            }
            if (rows.size() > before) {
                QVERIFY2(text.contains("名称 地址 设置 结果 时间"),
                         qPrintable(QString("no table header on page %1:\n").arg(page) + text));
            }
        }
        QList<int> expected;
        for (int i = 1; i <= 250; ++i) {
            expected << i;
        }
        QCOMPARE(rows, expected);
        QVERIFY2(pages.last().contains("客户 签字 日期"), qPrintable(pages.last()));
    }

    // The HTML: its title and heading by kind; every table of a line, the attention list's and
    // the delay tables, laid out by fixed column widths, the same on every line; each printed
    // page's header and footer as @page margin boxes, with the site's name quoted for CSS so that
    // no name can end the style; well-formed throughout.
    void htmlHasFixedColumnsAndPageBoxes() {
        SiteReport report = ApplyReport();
        report.site.texts.name = "2号楼 \"A\" </style> & \\";
        const QByteArray html = SiteReportHtml(report);
        QXmlStreamReader xml(html);
        QString title;
        QString heading;
        QString style;
        QMap<QString, QList<QStringList>> widths;  // a table's class: each table's col widths
        QString table;
        QString element;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                element = xml.name().toString();
                if (element == "table") {
                    QVERIFY(xml.attributes().value("style").isEmpty());
                    table = xml.attributes().value("class").toString();
                    widths[table] << QStringList();
                } else if (element == "col") {
                    widths[table].last() << xml.attributes().value("style").toString();
                }
            } else if (xml.isCharacters()) {
                if (element == "title") {
                    title += xml.text();
                } else if (element == "h1") {
                    heading += xml.text();
                } else if (element == "style") {
                    style += xml.text();
                }
            } else if (xml.isEndElement()) {
                element.clear();
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(title, QString("调试报告（未完成：已取消、串口故障） 2号楼 \"A\" </style> & \\"));
        QCOMPARE(heading, title);
        QVERIFY2(style.contains("table-layout: fixed;"), qPrintable(style));
        QVERIFY2(style.contains("@top-left { content: \"2号楼 \\\"A\\\" \\3C /style\\3E  \\26  "
                                "\\\\\"; font-size: 8pt; }"),
                 qPrintable(style));
        QVERIFY2(style.contains("@top-right { content: \"调试报告（未完成：已取消、串口故障）\";"),
                 qPrintable(style));
        QVERIFY2(style.contains("@bottom-left { content: \"2026-03-04 10:21\";"),
                 qPrintable(style));
        QVERIFY2(style.contains("@bottom-right { content: \"第 \" counter(page) \" 页，共 \" "
                                "counter(pages) \" 页\";"),
                 qPrintable(style));

        // Three lines, three machine tables, one set of widths; every table's add up to the page.
        QCOMPARE(widths.value("machines").size(), 3);
        for (const auto& tables : widths) {
            for (const QStringList& columns : tables) {
                QCOMPARE(columns, tables.first());
                int sum = 0;
                for (const QString& column : columns) {
                    const QRegularExpressionMatch width =
                        QRegularExpression("^width: (\\d+)%$").match(column);
                    QVERIFY2(width.hasMatch(), qPrintable(column));
                    sum += width.captured(1).toInt();
                }
                QCOMPARE(sum, 100);
            }
        }
        QCOMPARE(widths.value("machines").first().size(), 5);
        QCOMPARE(widths.value("delays").first().size(), 10);
        QCOMPARE(widths.value("delays").size(), 2);  // the profile and a machine's own
        QCOMPARE(widths.value("attention").size(), 1);
        QCOMPARE(widths.value("signoff").size(), 1);

        report.operation = SiteResult::Check;
        QVERIFY(
            SiteReportHtml(report).contains("<title>验收报告（未完成：已取消、串口故障） 2号楼 "));
    }

    // A run that did not do every machine says so at the top of page 1, beside its kind and in
    // the PDF's title, and why (a cancel, a port); an apply that wrote to no machine says that
    // nothing was written; a run that did every machine, whatever the results, says neither.
    void cutShortReportSaysSoOnPageOne() {
        POPPLER_NEEDED("pdfinfo");
        POPPLER_NEEDED("pdftotext");
        const struct {
            const char* name;
            SiteResult::Operation operation;
            std::vector<SiteResult::Outcome> outcomes;
            SiteResult::Outcome readOutcome;
            const char* heading;
            bool nothingWritten;
        } cases[] = {
            {"check done",
             SiteResult::Check,
             {SiteResult::Matched, SiteResult::NoReply, SiteResult::BadCheck},
             SiteResult::Cancelled,
             "验收报告 2号楼配电工程",
             false},
            {"check cancelled",
             SiteResult::Check,
             {SiteResult::Matched, SiteResult::Cancelled},
             SiteResult::Cancelled,
             "验收报告（未完成：已取消） 2号楼配电工程",
             false},
            {"check, a port lost",
             SiteResult::Check,
             {SiteResult::Matched, SiteResult::PortLost},
             SiteResult::Cancelled,
             "验收报告（未完成：串口故障） 2号楼配电工程",
             false},
            {"apply cancelled while reading",
             SiteResult::Apply,
             {SiteResult::Cancelled, SiteResult::NotRead},
             SiteResult::Cancelled,
             "调试报告（未完成：已取消） 2号楼配电工程",
             true},
            {"apply cut mid-write",
             SiteResult::Apply,
             {SiteResult::Matched, SiteResult::WriteCut},
             SiteResult::Cancelled,
             "调试报告（未完成：已取消） 2号楼配电工程",
             false},
            {"apply, every machine silent",
             SiteResult::Apply,
             {SiteResult::NotRead, SiteResult::NotRead},
             SiteResult::NoReply,
             "调试报告 2号楼配电工程",
             true},
        };
        QTemporaryDir dir;
        for (const auto& c : cases) {
            // Four machines, the case's outcomes over them in turn.
            SiteReport report = Report(3);
            report.operation = c.operation;
            for (std::size_t i = 0; i < report.results.size(); ++i) {
                report.results[i].operation = c.operation;
                report.results[i].outcome = c.outcomes[i % c.outcomes.size()];
                report.results[i].readOutcome = c.readOutcome;
            }
            const QString path = dir.filePath(QString(c.name) + ".pdf");
            QCOMPARE(WriteSiteReportFile(path, report), QString());
            const QStringList pages = PageTexts(path);
            QVERIFY2(!pages.isEmpty(), c.name);
            // The first line of the body, under the page's header.
            const QStringList lines = pages.first().split('\n', Qt::SkipEmptyParts);
            QVERIFY2(lines.size() > 2, c.name);
            QCOMPARE(lines[1].trimmed(), QString(c.heading));
            QCOMPARE(pages.first().contains("没有写入任何机器：各机器的设置未改动。"),
                     c.nothingWritten);
            QString info;
            POPPLER("pdfinfo", (QStringList{path}), &info);
            QVERIFY2(info.contains(QRegularExpression("Title:\\s+" + QString(c.heading) + "\n")),
                     qPrintable(info));
        }
    }

    // What belongs together on paper stays on one page, wherever a page ends: a line's heading
    // with its table's first row (never alone at a page's foot), a machine's row with the row
    // of its output names under it. Tried with the first line long enough for its end to fall
    // at every place near the foot of page 1 (and the heading of 2号线 with it).
    void headingsAndOutputNamesStayWithTheirRows() {
        POPPLER_NEEDED("pdfinfo");
        POPPLER_NEEDED("pdftotext");
        QTemporaryDir dir;
        const QRegularExpression heading("^ ?线路 \\d号线（");
        for (int count = 24; count <= 34; ++count) {
            SiteReport report = Report(count);
            for (SiteMachine& machine : report.site.machines) {
                machine.outputs = OutputNames{"投影机"};
            }
            const QString path = dir.filePath(QString("%1.pdf").arg(count));
            QCOMPARE(WriteSiteReportFile(path, report), QString());
            const QStringList pages = PageTexts(path);
            QVERIFY(pages.size() >= 2);
            for (int page = 0; page < pages.size(); ++page) {
                QStringList lines = pages[page].split('\n', Qt::SkipEmptyParts);
                lines.removeLast();  // the page's footer
                const QString where = QString("%1 machines, page %2:\n").arg(count).arg(page + 1);
                QVERIFY2(!heading.match(lines.last()).hasMatch(), qPrintable(where + pages[page]));
                // Under the header and the table's repeated header row, the first row is a
                // machine's, not its output names.
                for (int i = 1; i < lines.size(); ++i) {
                    if (lines[i].contains("输出名称：")) {
                        QVERIFY2(lines[i - 1].contains("楼配电间") ||
                                     lines[i - 1].contains("地下室水泵房"),
                                 qPrintable(where + pages[page]));
                        break;
                    }
                }
            }
        }
    }

    // One entry writes either kind by the file's name; what cannot be written leaves nothing.
    void theFileNameChoosesTheKind() {
        QTemporaryDir dir;
        const SiteReport report = Report(2);
        QCOMPARE(WriteSiteReportFile(dir.filePath("r.html"), report), QString());
        QFile html(dir.filePath("r.html"));
        QVERIFY(html.open(QIODevice::ReadOnly));
        QVERIFY(html.readAll().startsWith("<!DOCTYPE html>"));
        QCOMPARE(WriteSiteReportFile(dir.filePath("R.PDF"), report), QString());
        QFile pdf(dir.filePath("R.PDF"));
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        QVERIFY(pdf.readAll().startsWith("%PDF-"));

        const QString missing = dir.filePath("none/r.pdf");
        QVERIFY(WriteSiteReportFile(missing, report).startsWith("无法写入报告 " + missing + "："));
        QStringList left =
            QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        left.sort();
        QCOMPARE(left, (QStringList{"R.PDF", "r.html"}));
        QCOMPARE(SiteReportPathError("r.txt"), QString("报告文件应以 .html 或 .pdf 结尾：r.txt"));
        for (const char* name : {"r.pdf", "r.Pdf", "r.html", "r.htm"}) {
            QCOMPARE(SiteReportPathError(name), QString());
        }
    }
};

}  // namespace cmdlookup

QTEST_MAIN(cmdlookup::SiteReportPdfTest)
#include "site_report_pdf_test.moc"
