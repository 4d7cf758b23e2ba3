// The commissioning report as a PDF, read back with poppler's tools (pdftotext, pdfinfo,
// pdffonts) as any reader would: its text, its paper, its fonts, its pages.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "site/site_report_pdf.h"
#include "tests/poppler_tool.h"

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
    // keeps its lock, and the third, which does not answer.
    static SiteReport Report(int count) {
        SiteReport report;
        report.site.texts.name = "2号楼配电工程";
        report.site.texts.technician = "王工";
        report.site.lines = {Line("1号线", "/dev/ttyUSB0"), Line("2号线", "COM7")};
        MachineSettings corridor;
        corridor.delays[4] = Delay{20, false};
        corridor.locked = true;
        report.site.profiles.insert("走廊", corridor);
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

private slots:
    // A small site: its texts, the totals, a machine's name, a differing field with both values
    // and a machine that did not answer, all extractable; A4; every font embedded.
    void smallReportReadsBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath("报告.pdf");
        QCOMPARE(WriteSiteReportFile(path, Report(3)), QString());

        QString text;
        POPPLER("pdftotext", (QStringList{"-layout", path, "-"}), &text);
        text = SqueezedSpaces(text);
        for (const QString& expected : {
                 QString("调试报告"),
                 QString("2号楼配电工程"),
                 QString("王工"),
                 QString("一致 2 台 · 不一致 1 · 没有回复 1 · 未完成 0"),
                 QString("线路 1号线（/dev/ttyUSB0，9600 波特）"),
                 QString("线路 2号线（COM7，9600 波特）"),
                 QString("1楼配电间"),
                 QString("地下室水泵房"),
                 QString("不一致：锁定 文件 锁定，机器 未锁定"),
                 QString("没有回复"),
                 QString("程序版本 9.8.7"),
                 QString("第 1 页，共 1 页"),
             }) {
            QVERIFY2(text.contains(expected), qPrintable(expected + " not in:\n" + text));
        }
        // The differing row shows only the field that differs.
        QVERIFY(!text.contains("开机延时 CH4 文件"));

        QString info;
        POPPLER("pdfinfo", (QStringList{path}), &info);
        QVERIFY2(info.contains(QRegularExpression(
                     "Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)")),
                 qPrintable(info));
        QVERIFY2(info.contains(QRegularExpression("Title:\\s+调试报告 2号楼配电工程\n")),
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

    // 250 machines run over several pages: each page carries the table's header row again and
    // its number; no machine is lost between pages.
    void longReportRepeatsTheHeaderOnEveryPage() {
        QTemporaryDir dir;
        const QString path = dir.filePath("r.pdf");
        QCOMPARE(WriteSiteReportFile(path, Report(250)), QString());

        QString info;
        POPPLER("pdfinfo", (QStringList{path}), &info);
        const QRegularExpressionMatch pages = QRegularExpression("Pages:\\s+(\\d+)").match(info);
        QVERIFY2(pages.hasMatch(), qPrintable(info));
        const int count = pages.captured(1).toInt();
        QVERIFY2(count >= 3, qPrintable(info));

        // Every machine's row whole on one line of its page: name, address, settings, time.
        const QRegularExpression row("^(\\d+)楼配电间 [0-9A-F]{2} 开机 .* 锁定 .*10:20:30$",
                                     QRegularExpression::MultilineOption);
        QList<int> rows;
        for (int page = 1; page <= count; ++page) {
            QString text;
            POPPLER("pdftotext",
                    (QStringList{"-layout", "-f", QString::number(page), "-l",
                                 QString::number(page), path, "-"}),
                    &text);
            text = SqueezedSpaces(text);
            QVERIFY2(text.contains("名称 地址 设置 结果 时间"),
                     qPrintable(QString("no header on page %1:\n").arg(page) + text));
            QVERIFY2(text.contains(QString("第 %1 页，共 %2 页").arg(page).arg(count)),
                     qPrintable(text));
            for (const QRegularExpressionMatch& match : row.globalMatch(text)) {
                rows << match.captured(1).toInt();
            }
        }
        QList<int> expected;
        for (int i = 1; i <= 250; ++i) {
            expected << i;
        }
        QCOMPARE(rows, expected);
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
