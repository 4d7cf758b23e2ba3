// cmdlookup sheet as an integrator runs it: the files read back by real readers (openpyxl, the
// Python csv module, pdftotext), every frame compared with what `cmdlookup frame` builds for the
// same type and bytes.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "catalogue/command_types.h"
#include "tests/support/poppler_tool.h"
#include "tests/support/program_run.h"

using namespace cmdlookup;

namespace {

const QStringList kColumns = {"代号", "线路", "机器", "地址", "功能", "输出", "指令", "回复"};

// Delays in frame order, and the same for --delays (hex, minutes marked m).
struct Plan {
    QList<int> values;
    QList<bool> minutes;
    bool cascaded;
    bool locked;
};

QJsonObject SettingsJson(const Plan& plan) {
    QJsonArray on;
    QJsonArray off;
    for (int i = 0; i < 18; ++i) {
        (i < 9 ? on : off)
            .append(QJsonObject{{"value", plan.values[i]}, {"minutes", plan.minutes[i]}});
    }
    return {{"powerOn", on},
            {"powerOff", off},
            {"cascade", plan.cascaded ? "级联" : "非级联"},
            {"lock", plan.locked ? "锁定" : "未锁定"}};
}

QString DelaysOption(const Plan& plan) {
    QStringList list;
    for (int i = 0; i < 18; ++i) {
        list << QString::number(plan.values[i], 16).toUpper() + (plan.minutes[i] ? "m" : "");
    }
    return list.join(u',');
}

const Plan kCorridor{{20, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 120},
                     {false, false, true, false, false, false, false, false, false, false, false,
                      false, false, false, true, false, false, false},
                     true,
                     false};
const Plan kOwn{
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2}, QList<bool>(18, false), false, true};

// A machine of the site: its line, address, name, outputs and plan.
struct Machine {
    QString line;
    QString address;
    QString name;
    QStringList outputs;  // empty: none given
    const Plan* plan;
};

const QList<Machine> kMachines = {
    {"1号线",
     "01",
     "3楼配电间",
     {"投影机", "功放 1", "灯, \"主\"", "", "", "", "", "幕布"},
     &kCorridor},
    {"1号线", "C8", "", {}, &kOwn},
    {"2号线, 东", "11", "报告厅 \"A\"", {"", "", "", "", "", "", "", "调音台"}, &kCorridor},
};

QByteArray SiteJson(const QList<Machine>& machines, const QString& eastFraming = "8E1") {
    QJsonArray list;
    for (const Machine& m : machines) {
        QJsonObject object{{"line", m.line}, {"address", m.address}, {"name", m.name}};
        if (m.plan == &kCorridor) {
            object["profile"] = "走廊";
        } else {
            object["settings"] = SettingsJson(*m.plan);
        }
        if (!m.outputs.isEmpty()) {
            object["outputs"] = QJsonArray::fromStringList(m.outputs);
        }
        list.append(object);
    }
    const QJsonObject site{
        {"format", "cmdlookup-site"},
        {"version", 1},
        {"site", QJsonObject{{"name", "2号楼"},
                             {"project", "报告厅改造"},
                             {"customer", "某物业"},
                             {"technician", "王工"},
                             {"note", ""}}},
        {"lines", QJsonArray{QJsonObject{{"name", "1号线"}, {"port", "ttyUSB0"}},
                             QJsonObject{{"name", "2号线, 东"},
                                         {"port", "ttyUSB1"},
                                         {"baud", 19200},
                                         {"framing", eastFraming}}}},
        {"profiles", QJsonObject{{"走廊", SettingsJson(kCorridor)}}},
        {"machines", list},
    };
    return QJsonDocument(site).toJson();
}

int TypeNamed(const QString& name) {
    for (int i = 0; i < kCommandTypeCount; ++i) {
        if (QString::fromUtf8(kCommandTypes[i].item.data(),
                              static_cast<qsizetype>(kCommandTypes[i].item.size())) == name) {
            return i;
        }
    }
    return -1;
}

// What the reader script made of `path`.
QJsonObject ReadBack(const QString& kind, const QString& path) {
    QProcess process;
    process.start(QStringLiteral(CMDLOOKUP_PYTHON),
                  {QStringLiteral(CMDLOOKUP_SHEET_READER), kind, path});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning() << process.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

// The rows a sheet is to have, in no order: line, machine, address, function, output (settings
// rows: function only).
QStringList ExpectedRows(const QList<Machine>& machines, const QStringList& lines) {
    QStringList rows;
    for (const Machine& m : machines) {
        for (int ch = 1; ch <= 8; ++ch) {
            const QString name = m.outputs.isEmpty() ? QString() : m.outputs[ch - 1];
            const QString output =
                name.isEmpty() ? QString("CH%1").arg(ch) : QString("CH%1 %2").arg(ch).arg(name);
            for (const char* f : {"开启某一路", "关闭某一路"}) {
                rows << QStringList{m.line, m.name, m.address, f, output}.join(u'|');
            }
        }
        for (const char* f : {"打开8路", "关闭8路", "顺序开启", "逆序关闭", "锁定", "非锁定",
                              "状态查询", "机器查询"}) {
            rows << QStringList{m.line, m.name, m.address, f, ""}.join(u'|');
        }
        // What the catalogue says it does.
        rows << QStringList{m.line, m.name, m.address, "级联/非级联开关", "启动或关闭机器"}.join(
            u'|');
        rows << QStringList{m.line, m.name, m.address, "间隔时间设置", "*"}.join(u'|');
        rows << QStringList{m.line, m.name, m.address, m.plan->cascaded ? "级联保存" : "非级联保存",
                            "*"}
                    .join(u'|');
    }
    for (const QString& line : lines) {
        for (const char* f : {"所有机器开启", "所有机器关闭"}) {
            rows << QStringList{line, "", "00", f, ""}.join(u'|');
        }
    }
    rows.sort();
    return rows;
}

}  // namespace

class SheetCommandTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // `cmdlookup frame` for the same entries, remembered: many rows share them.
    QMap<QStringList, QString> frames_;

    QString Path(const QString& name) const { return dir_.filePath(name); }

    QString WriteSite(const QList<Machine>& machines = kMachines,
                      const QString& eastFraming = "8E1") {
        const QString path = Path("site.json");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(SiteJson(machines, eastFraming));
        return path;
    }

    // The rows of a sheet written as CSV, the header left out.
    QList<QStringList> CsvRows(const QStringList& arguments) {
        const QString csv = Path("rows.csv");
        const ProgramRun run = RunCmdlookup(QStringList{"sheet"} + arguments +
                                            QStringList{"--output", csv, "--force"});
        if (run.code != 0) {
            qWarning() << run.err;
            return {};
        }
        QList<QStringList> rows;
        for (const QJsonValue& row : ReadBack("csv", csv)["rows"].toArray()) {
            rows << row.toVariant().toStringList();
        }
        rows.removeFirst();
        return rows;
    }

    // What `cmdlookup frame` prints for a row of the sheet, in `format`.
    QString FrameOf(const QStringList& cells, const QString& format) {
        const int type = TypeNamed(cells[3]);
        if (type < 0) {
            return "no type " + cells[3];
        }
        QStringList arguments{"frame", "--type", QString::number(type), "--format", format};
        if (cells[2] != "00") {
            arguments << "--address" << cells[2];
        }
        if (type == TypeNamed("开启某一路") || type == TypeNamed("关闭某一路")) {
            arguments << "--data2"
                      << "0" + cells[4].mid(2, 1);
        }
        if (type == kIntervalType) {
            const Plan* plan = nullptr;
            for (const Machine& m : kMachines) {
                if (m.line == cells[0] && m.address == cells[2]) {
                    plan = m.plan;
                }
            }
            arguments << "--delays" << DelaysOption(*plan);
        }
        if (!frames_.contains(arguments)) {
            const ProgramRun run = RunCmdlookup(arguments);
            frames_[arguments] = run.code == 0 ? run.out.trimmed() : "failed: " + run.err;
        }
        return frames_.value(arguments);
    }

private slots:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // Every cell of a two-line site as openpyxl reads it: the names, the frames as `cmdlookup
    // frame` builds them, text cells, a frozen header with a filter, one sheet per line.
    void xlsxOfATwoLineSite() {
        const QString xlsx = Path("指令表.xlsx");
        const ProgramRun run = RunCmdlookup({"sheet", WriteSite(), "--output", xlsx});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);
        QVERIFY2(run.out.contains("2 条线路，3 台机器"), qPrintable(run.out));

        const QJsonArray sheets = ReadBack("xlsx", xlsx)["sheets"].toArray();
        QCOMPARE(sheets.size(), 3);
        QCOMPARE(sheets[0]["name"].toString(), QString("说明"));
        QCOMPARE(sheets[1]["name"].toString(), QString("1号线"));
        QCOMPARE(sheets[2]["name"].toString(), QString("2号线, 东"));

        // How each sheet prints: landscape A4, fitted to the page's width, its header row on
        // every page; the notes wrap, each row as tall as its lines.
        for (const QJsonValue& sheet : sheets) {
            const QJsonObject print = sheet["print"].toObject();
            QCOMPARE(print["orientation"].toString(), QString("landscape"));
            QCOMPARE(print["paper"].toInt(), 9);
            QVERIFY(print["fitToPage"].toBool());
            QCOMPARE(print["fitToWidth"].toInt(), 1);
            QCOMPARE(print["fitToHeight"].toInt(), 0);
            QCOMPARE(print["titleRows"].toString(), QString("$1:$1"));
        }
        const QJsonArray noteRows = sheets[0]["rows"].toArray();
        for (qsizetype r = 1; r < noteRows.size(); ++r) {
            QVERIFY2(noteRows[r][1]["wrap"].toBool(),
                     qPrintable(noteRows[r][0]["value"].toString()));
            const QString text = noteRows[r][1]["value"].toString();
            if (text.count('\n') >= 6) {
                const double height = sheets[0]["heights"][QString::number(r + 1)].toDouble();
                QVERIFY2(height >= 15 * 7, qPrintable(QString::number(height)));
            }
        }

        // 说明: the site's texts, each line's serial settings, the warning on bytes above 7F.
        QStringList notes;
        for (const QJsonValue& row : sheets[0]["rows"].toArray()) {
            notes << row[0]["value"].toString() + "：" + row[1]["value"].toString();
        }
        const QString noteText = notes.join('\n');
        for (const char* expected :
             {"现场：2号楼", "项目：报告厅改造", "技术员：王工",
              "线路 1号线：串口 ttyUSB0，9600 波特，8N1",
              "线路 2号线, 东：串口 ttyUSB1，19200 波特，8E1（8 个数据位，偶校验，1 个停止位），1 "
              "台机器",
              "55 01 A0 00 03 A2", "\\x55", "$55", "85,1,160,0,3,162", "UTF-8", "C2 A0"}) {
            QVERIFY2(noteText.contains(QString::fromUtf8(expected)),
                     qPrintable(QString::fromUtf8(expected) + " not in\n" + noteText));
        }

        QStringList seen;
        for (int s = 1; s < 3; ++s) {
            const QJsonObject sheet = sheets[s].toObject();
            const QJsonArray rows = sheet["rows"].toArray();
            QCOMPARE(sheet["freeze"].toString(), QString("A2"));
            QCOMPARE(sheet["filter"].toString(), QString("A1:H%1").arg(rows.size()));
            QStringList header;
            for (const QJsonValue& cell : rows[0].toArray()) {
                header << cell["value"].toString();
            }
            QCOMPARE(header, kColumns);
            // Each column at least as wide as its widest frame or name shows.
            const QJsonObject widths = sheet["widths"].toObject();
            QVERIFY2(widths["G"].toDouble() >= 65,
                     qPrintable(QString::number(widths["G"].toDouble())));
            for (qsizetype r = 1; r < rows.size(); ++r) {
                QStringList cells;
                for (const QJsonValue& cell : rows[r].toArray()) {
                    // openpyxl reads an empty text cell as no cell at all.
                    QVERIFY2(cell["value"].isNull() || cell["type"].toString() == "s",
                             qPrintable(cell["value"].toVariant().toString()));
                    QCOMPARE(cell["format"].toString(), QString("@"));
                    cells << cell["value"].toString();
                }
                QCOMPARE(cells.size(), 8);
                cells.removeFirst();  // the id, checked on its own
                QCOMPARE(cells[0], sheet["name"].toString());
                QCOMPARE(cells[5], FrameOf(cells, "spaced"));
                const bool query = cells[3] == "状态查询" || cells[3] == "机器查询";
                QCOMPARE(!cells[6].isEmpty(), query);
                if (cells[3] == "状态查询") {
                    QVERIFY2(cells[6].startsWith("回复 7 字节，以 57 " + cells[2] + " B0 开头"),
                             qPrintable(cells[6]));
                }
                if (cells[3] == "机器查询") {
                    QVERIFY2(cells[6].startsWith("回复 25 字节，以 56 " + cells[2] + " A7 开头"),
                             qPrintable(cells[6]));
                }
                const bool settingsRow =
                    cells[3] == "间隔时间设置" || cells[3].endsWith("级联保存");
                seen << QStringList{cells[0], cells[1], cells[2], cells[3],
                                    settingsRow ? "*" : cells[4]}
                            .join(u'|');
            }
        }
        seen.sort();
        QCOMPARE(seen, ExpectedRows(kMachines, {"1号线", "2号线, 东"}));
    }

    // The CSV through Python's csv module: the byte order mark, names with a comma and a quote,
    // the frames in the form asked for; --line keeps one line.
    void csvInAFormAndForOneLine() {
        const QString csvPath = Path("sheet.csv");
        const ProgramRun run = RunCmdlookup(
            {"sheet", WriteSite(), "--output", csvPath, "--form", "dollar", "--line", "2号线, 东"});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);
        const QJsonObject read = ReadBack("csv", csvPath);
        QVERIFY(read["bom"].toBool());
        const QJsonArray rows = read["rows"].toArray();
        QCOMPARE(rows[0].toVariant().toStringList(), kColumns);
        QStringList seen;
        for (qsizetype r = 1; r < rows.size(); ++r) {
            QStringList cells = rows[r].toVariant().toStringList();
            QCOMPARE(cells.size(), 8);
            cells.removeFirst();
            QCOMPARE(cells[5], FrameOf(cells, "dollar"));
            const bool settingsRow = cells[3] == "间隔时间设置" || cells[3].endsWith("级联保存");
            seen << QStringList{cells[0], cells[1], cells[2], cells[3],
                                settingsRow ? "*" : cells[4]}
                        .join(u'|');
        }
        seen.sort();
        QCOMPARE(seen, ExpectedRows({kMachines[2]}, {"2号线, 东"}));
        QVERIFY(seen.join('\n').contains("报告厅 \"A\"|11|开启某一路|CH8 调音台"));

        // The first line, with the name of a comma and quotes.
        QCOMPARE(RunCmdlookup({"sheet", WriteSite(), "--output", csvPath, "--force"}).code, 0);
        bool found = false;
        for (const QJsonValue& row : ReadBack("csv", csvPath)["rows"].toArray()) {
            found = found || row.toVariant().toStringList().value(5) == "CH3 灯, \"主\"";
        }
        QVERIFY(found);
    }

    // Machines in no site, by address, in decimal: the frame an integrator types, byte for byte.
    void addressesInDecimalAndEveryForm() {
        const QString csvPath = Path("addresses.csv");
        ProgramRun run =
            RunCmdlookup({"sheet", "--address", "01,C8", "--form", "decimal", "--output", csvPath});
        QCOMPARE(run.err, QString());
        QCOMPARE(run.code, 0);
        QStringList frames;
        for (const QJsonValue& row : ReadBack("csv", csvPath)["rows"].toArray()) {
            const QStringList cells = row.toVariant().toStringList().mid(1);
            frames << cells.value(2) + " " + cells.value(3) + " " + cells.value(4) + " " +
                          cells.value(5);
        }
        QVERIFY2(frames.contains("01 开启某一路 CH3 85,1,160,0,3,162"),
                 qPrintable(frames.join('\n')));
        QVERIFY(frames.contains("C8 状态查询  85,200,168,0,0,96"));
        QVERIFY(frames.contains("00 所有机器开启  85,0,172,0,0,172"));
        // --decimal reads the addresses in decimal: 200 is C8.
        run = RunCmdlookup(
            {"sheet", "--address", "200", "--decimal", "--output", csvPath, "--force"});
        QCOMPARE(run.code, 0);
        QFile file(csvPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(file.readAll()).contains("C8,状态查询,,55 C8 A8 00 00 60,"));

        for (const char* form : {"compact", "c", "escaped"}) {
            run = RunCmdlookup(
                {"sheet", "--address", "01", "--form", form, "--output", csvPath, "--force"});
            QCOMPARE(run.code, 0);
            for (const QJsonValue& row : ReadBack("csv", csvPath)["rows"].toArray()) {
                const QStringList cells = row.toVariant().toStringList().mid(1);
                if (cells[3] == "锁定") {
                    QCOMPARE(cells[5], FrameOf(cells, form));
                }
            }
        }
    }

    // The PDF through the report's printing, read back with pdftotext; the HTML escapes names.
    void pdfAndHtml() {
        const QString pdf = Path("sheet.pdf");
        const ProgramRun run =
            RunCmdlookup({"sheet", WriteSite(), "--output", pdf, "--form", "escaped"});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QString text;
        POPPLER("pdftotext", (QStringList{"-layout", pdf, "-"}), &text);
        for (const char* expected :
             {"指令表 2号楼", "说明", "UTF-8", "1号线", "2号线, 东", "CH3 灯, \"主\"",
              "\\x55\\x01\\xA0\\x00\\x03\\xA2", "第 1 页"}) {
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
        }

        const QString html = Path("sheet.html");
        QCOMPARE(RunCmdlookup({"sheet", WriteSite(), "--output", html}).code, 0);
        QFile file(html);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString markup = QString::fromUtf8(file.readAll());
        QVERIFY(markup.contains("报告厅 &quot;A&quot;"));
        QVERIFY(markup.contains("<thead>"));
        QVERIFY(!markup.contains("报告厅 \"A\""));
    }

    // A sheet of many pages: each page carries the site and 指令表 at its head and its number
    // of how many at its foot, each page of rows starts with the table's header row, and every
    // frame of the CSV is on a page, in the CSV's order.
    void longPdfHasEveryFrameAndItsHeaderOnEveryPage() {
        QList<Machine> machines;
        for (int i = 1; i <= 24; ++i) {
            machines << Machine{"1号线", QString("%1").arg(i, 2, 16, QChar(u'0')).toUpper(),
                                QString("%1楼").arg(i), QStringList(8, "回路"), &kCorridor};
        }
        const QString site = WriteSite(machines);
        const QString pdf = Path("long.pdf");
        const QString csv = Path("long.csv");
        QCOMPARE(RunCmdlookup({"sheet", site, "--output", pdf}).code, 0);
        QCOMPARE(RunCmdlookup({"sheet", site, "--output", csv}).code, 0);
        QStringList frames;
        for (const QJsonValue row : ReadBack("csv", csv)["rows"].toArray()) {
            frames << row.toVariant().toStringList()[6];
        }
        frames.removeFirst();  // the header

        QString info;
        POPPLER("pdfinfo", (QStringList{pdf}), &info);
        const int pages = QRegularExpression("Pages:\\s+(\\d+)").match(info).captured(1).toInt();
        QVERIFY2(pages > 5, qPrintable(info));
        // A short frame is one line of its cell: 55, then four bytes.
        const QRegularExpression frame("\\b55( [0-9A-F]{2}){5}\\b");
        QStringList found;
        for (int page = 1; page <= pages; ++page) {
            QString text;
            POPPLER("pdftotext",
                    (QStringList{"-layout", "-f", QString::number(page), "-l",
                                 QString::number(page), pdf, "-"}),
                    &text);
            text = SqueezedSpaces(text);
            QVERIFY2(text.startsWith("2号楼 指令表\n"), qPrintable(text));
            QVERIFY2(text.contains(QString("第 %1 页，共 %2 页").arg(page).arg(pages)),
                     qPrintable(text));
            const int before = found.size();
            // The rows begin under the line's heading (说明 above it has examples).
            const QString rows = page == 1 ? text.mid(text.indexOf("\n1号线\n")) : text;
            for (const QRegularExpressionMatch& match : frame.globalMatch(rows)) {
                found << match.captured(0);
            }
            if (found.size() > before) {
                QVERIFY2(text.contains(kColumns.join(u' ')), qPrintable(text));
            }
        }
        QStringList shortFrames;
        for (const QString& f : frames) {
            if (frame.match(f).hasMatch() && f.size() == 17) {
                shortFrames << f;
            }
        }
        QVERIFY(shortFrames.size() > 24 * 20);
        QCOMPARE(found, shortFrames);
    }

    // What cannot be read is refused with a message naming it, exit 2, and no file is left.
    void badInputIsRefusedAndLeavesNoFile() {
        QList<Machine> tooLong = kMachines;
        tooLong[1].outputs = QStringList(8, QString());
        tooLong[1].outputs[2] = QString(33, QChar(u'灯'));
        QList<Machine> lineBreak = kMachines;
        lineBreak[0].outputs[4] = "功放\n2";
        const QString site = WriteSite();
        const struct {
            const char* name;
            QList<Machine> machines;  // empty: the good site
            QStringList arguments;    // SITE stands for the site file, OUT for the output
            QString named;
        } cases[] = {
            {"an output name too long",
             tooLong,
             {"SITE", "--output", "OUT.xlsx"},
             "第 2 台机器：字段 outputs[2]"},
            {"an output name with a line break",
             lineBreak,
             {"SITE", "--output", "OUT.xlsx"},
             "第 1 台机器：字段 outputs[4]"},
            {"an unknown form", {}, {"SITE", "--output", "OUT.xlsx", "--form", "hex"}, "hex"},
            {"an unknown file type", {}, {"SITE", "--output", "OUT.txt"}, "OUT.txt"},
            {"no file type", {}, {"SITE", "--output", "OUT"}, "OUT"},
            {"a line not in the site",
             {},
             {"SITE", "--output", "OUT.xlsx", "--line", "9号线"},
             "9号线"},
            {"an address out of range",
             {},
             {"--address", "03,100", "--output", "OUT.csv"},
             "03,100"},
            {"the broadcast address", {}, {"--address", "00", "--output", "OUT.csv"}, "00"},
            {"a decimal address out of range",
             {},
             {"--address", "256", "--decimal", "--output", "OUT.pdf"},
             "256"},
            {"a site and addresses",
             {},
             {"SITE", "--address", "03", "--output", "OUT.csv"},
             "--address"},
            {"no output", {}, {"SITE"}, "--output"},
            {"a folder that does not exist", {}, {"SITE", "--output", "OUT/没有/x.csv"}, "没有"},
        };
        for (const auto& c : cases) {
            const QString sitePath = c.machines.isEmpty() ? site : WriteSite(c.machines);
            QStringList arguments{"sheet"};
            QString out;
            for (QString argument : c.arguments) {
                if (argument == "SITE") {
                    argument = sitePath;
                } else if (argument.contains("OUT")) {
                    argument.replace("OUT", Path("refused"));
                    out = argument;
                }
                arguments << argument;
            }
            QString named = c.named;
            named.replace("OUT", Path("refused"));
            const ProgramRun run = RunCmdlookup(arguments);
            QVERIFY2(run.code == 2, c.name);
            QVERIFY2(run.err.contains(named), qPrintable(QString(c.name) + ": " + run.err));
            QVERIFY2(run.out.isEmpty(), c.name);
            if (!out.isEmpty()) {
                QVERIFY2(!QFile::exists(out), c.name);
            }
            if (!c.machines.isEmpty()) {
                WriteSite();
            }
        }
        QVERIFY(QDir(dir_.path()).entryList({"refused*"}).isEmpty());
    }

    // Every frame of the CSV whole on one line of the PDF's text, in each form, on landscape
    // pages, with nothing on standard error; the C form's long frames, too long for one line,
    // broken only between bytes.
    void pdfFramesAreWholeInEveryForm() {
        const QString site = WriteSite();
        for (const char* form :
             {"spaced", "compact", "escaped", "dollar", "decimal", "python", "c"}) {
            const QString pdf = Path(QString("form-%1.pdf").arg(form));
            const ProgramRun run =
                RunCmdlookup({"sheet", site, "--output", pdf, "--form", form, "--force"});
            QCOMPARE(run.code, 0);
            QCOMPARE(run.err, QString());
            QString info;
            POPPLER("pdfinfo", (QStringList{pdf}), &info);
            QVERIFY2(info.contains("842 x 595 pts (A4)"), qPrintable(info));
            QString text;
            POPPLER("pdftotext", (QStringList{"-layout", pdf, "-"}), &text);
            const QStringList lines = SqueezedSpaces(text).split('\n');
            const QList<QStringList> rows = CsvRows({site, "--form", form});
            QVERIFY(rows.size() > 80);
            for (const QStringList& row : rows) {
                const QString& frame = row[6];
                const bool whole = std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
                    return l.contains(SqueezedSpaces(frame));
                });
                if (QString(form) == "c" && frame.count(',') >= 21) {
                    // Its bytes in order over the lines, each whole: a line ends after a
                    // separator and the next begins with a byte.
                    QVERIFY2(!QRegularExpression("0x[0-9A-F]?\\s*\\n").match(text).hasMatch(),
                             "a C byte broken at a line's end");
                    continue;
                }
                QVERIFY2(whole, qPrintable(QString(form) + ": " + frame));
            }
        }
    }

    // An existing file is refused unless --force, and the site file never, by any name; what
    // is refused stays as it was. Messages name the sheet, and a folder's reason is its own.
    void outputsThatAreRefused() {
        // A site file may have any name: one that could be a sheet's is the one at risk.
        const QString site = Path("site.csv");
        QFile::remove(site);
        QVERIFY(QFile::copy(WriteSite(), site));
        const QString existing = Path("existing.csv");
        QFile::remove(existing);
        QVERIFY(QFile::copy(site, existing));
        QFile::remove(Path("link.json"));
        QVERIFY(QFile::link(site, Path("link.json")));
        QDir(dir_.path()).mkpath("folder.html");
        const QByteArray siteBytes = SiteJson(kMachines);
        const struct {
            const char* name;
            QStringList arguments;
            QString said;
        } cases[] = {
            {"an existing file", {site, "--output", existing}, "文件已存在：" + existing},
            {"the site file itself", {site, "--output", site, "--force"}, "现场文件本身"},
            {"the site file by a link",
             {Path("link.json"), "--output", site, "--force"},
             "现场文件本身"},
            {"the site file by another path",
             {site, "--output", dir_.path() + "/./../" + QDir(dir_.path()).dirName() + "/site.csv",
              "--force"},
             "现场文件本身"},
            {"--decimal with a site file",
             {site, "--output", Path("d.csv"), "--decimal"},
             "现场文件里的地址总是十六进制"},
            {"a folder as the file", {site, "--output", Path("folder.html")}, "这是一个文件夹"},
            {"a folder that takes no files",
             {site, "--output", "/proc/x.csv"},
             "无法写入指令表 /proc/x.csv：这个文件夹里不能新建文件"},
        };
        for (const auto& c : cases) {
            QFile::remove(Path("d.csv"));
            const ProgramRun run = RunCmdlookup(QStringList{"sheet"} + c.arguments);
            QVERIFY2(run.code == 2, c.name);
            QVERIFY2(run.err.contains(c.said), qPrintable(QString(c.name) + ": " + run.err));
            QVERIFY2(!run.err.contains("报告"), qPrintable(run.err));
            QVERIFY2(!QFile::exists(Path("d.csv")), c.name);
            QFile file(site);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), siteBytes);
        }
        QFile file(existing);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), siteBytes);
        // With --force the existing file is replaced by the sheet.
        QCOMPARE(RunCmdlookup({"sheet", site, "--output", existing, "--force"}).code, 0);
        file.close();  // the old file: the sheet took its place
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("\xEF\xBB\xBF代号,线路"));
    }

    // What a control system's driver needs: an id per row, plain ASCII, unique, the same on
    // every run and for one line alone; delays as times; the byte string Python reads; each
    // form's texts in its own base; 说明's layouts, timing and warnings.
    void whatADriverNeeds() {
        const QString site = WriteSite();
        const QList<QStringList> rows = CsvRows({site});
        QCOMPARE(CsvRows({site}), rows);
        QSet<QString> ids;
        QMap<QString, QStringList> byId;
        for (const QStringList& row : rows) {
            QVERIFY2(QRegularExpression("^(L[0-9]+_)?(M[0-9A-F]{2}_)?[A-Z0-9_]+$")
                         .match(row[0])
                         .hasMatch(),
                     qPrintable(row[0]));
            ids.insert(row[0]);
            byId[row[0]] = row;
        }
        QCOMPARE(ids.size(), rows.size());
        const struct {
            const char* id;
            const char* function;
            const char* address;
        } named[] = {
            {"L1_M01_CH1_ON", "开启某一路", "01"},
            {"L1_MC8_CH8_OFF", "关闭某一路", "C8"},
            {"L1_M01_ALL_ON", "打开8路", "01"},
            {"L2_M11_SEQ_OFF", "逆序关闭", "11"},
            {"L1_MC8_LOCK", "锁定", "C8"},
            {"L1_MC8_UNLOCK", "非锁定", "C8"},
            {"L2_M11_CASCADE_SWITCH", "级联/非级联开关", "11"},
            {"L1_M01_STATUS", "状态查询", "01"},
            {"L1_M01_QUERY", "机器查询", "01"},
            {"L1_M01_SET_DELAYS", "间隔时间设置", "01"},
            {"L1_M01_SAVE_CASCADE", "级联保存", "01"},
            {"L1_MC8_SAVE_NO_CASCADE", "非级联保存", "C8"},
            {"L1_ALL_ON", "所有机器开启", "00"},
            {"L2_ALL_OFF", "所有机器关闭", "00"},
        };
        for (const auto& n : named) {
            QVERIFY2(byId.contains(n.id), n.id);
            QCOMPARE(byId[n.id][4], QString(n.function));
            QCOMPARE(byId[n.id][3], QString(n.address));
        }
        QCOMPARE(byId["L2_M11_CASCADE_SWITCH"][6], QString("55 11 A6 07 00 B0"));
        // One line alone keeps its place in the site; machines in no site have no line.
        for (const QStringList& row : CsvRows({site, "--line", "2号线, 东"})) {
            QCOMPARE(byId.value(row[0]), row);
        }
        const QList<QStringList> loose = CsvRows({"--address", "03"});
        QVERIFY(!loose.isEmpty());
        QCOMPARE(loose.front()[0], QString("M03_CH1_ON"));
        QCOMPARE(loose.back()[0], QString("ALL_OFF"));

        QCOMPARE(byId["L1_M01_SAVE_CASCADE"][5], QString("级联；未锁定"));
        QCOMPARE(byId["L1_MC8_SAVE_NO_CASCADE"][5], QString("非级联；锁定"));
        // 20 half seconds, 1 half second, 2 minutes, … as times.
        QVERIFY2(byId["L1_M01_SET_DELAYS"][5].startsWith("开机 10 秒、0.5 秒、2 分、1.5 秒、"),
                 qPrintable(byId["L1_M01_SET_DELAYS"][5]));
        QVERIFY2(
            byId["L1_M01_SET_DELAYS"][5].contains("；关机 4.5 秒、5 秒、5.5 秒、6 秒、6.5 秒、14 "
                                                  "分、7.5 秒、8 秒、60 秒"),
            qPrintable(byId["L1_M01_SET_DELAYS"][5]));

        // The byte strings as Python reads them are the spaced frames.
        const QString csv = Path("python.csv");
        QCOMPARE(RunCmdlookup({"sheet", site, "--output", csv, "--form", "python", "--force"}).code,
                 0);
        QStringList spaced;
        for (const QStringList& row : rows) {
            spaced << row[6];
        }
        QCOMPARE(ReadBack("python", csv)["frames"].toVariant().toStringList(), spaced);

        // Decimal: the replies' bytes in decimal too.
        const QList<QStringList> decimal = CsvRows({site, "--form", "decimal"});
        for (const QStringList& row : decimal) {
            if (row[4] == "机器查询") {
                QVERIFY2(row[7].contains("以 86,") && row[7].contains("（2 级联 / 5 非级联）") &&
                             row[7].contains("（170 锁定 / 85 非锁定）"),
                         qPrintable(row[7]));
            }
        }

        // 说明, with the east line on 7 data bits: its warning, and none for the other line.
        const QString html = Path("notes.html");
        QCOMPARE(
            RunCmdlookup({"sheet", WriteSite(kMachines, "7E1"), "--output", html, "--force"}).code,
            0);
        QFile file(html);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString notes = QString::fromUtf8(file.readAll());
        WriteSite();
        for (const char* expected :
             {"线路 2号线, 东 注意", "这条线路是 7 个数据位：只能传送不大于 7F 的字节",
              "例如 55 01 A0 00 03 A2：01 XOR A0 XOR 00 XOR 03 = A2",
              "例：57 01 B0 05 05 00 B1，即机器 01 的 LCD 亮、在运行、未锁定，CH1 和 CH3 开",
              "位7 为 1 时低 7 位是分钟数（82 为 2 分）",
              "例（机器 01 的设置）：56 01 A7 14 01 82 03", "最多等 500 毫秒",
              "等 100 毫秒再发下一条", "设备资料没有说其余指令是否回复",
              "b&quot;\\x55\\x01\\xA0\\x00\\x03\\xA2&quot;", "CSV 文件是给程序读的",
              "地址 01 会变成数字 1", "L1_M03_CH1_ON"}) {
            QVERIFY2(notes.contains(QString::fromUtf8(expected)), expected);
        }
        QVERIFY(!notes.contains("线路 1号线 注意"));
        QVERIFY(!notes.contains("其余指令机器不回复"));
    }

    void helpListsTheSubcommand() {
        ProgramRun run = RunCmdlookup({"--help"});
        QVERIFY(run.out.contains("  sheet "));
        run = RunCmdlookup({"sheet", "--help"});
        QCOMPARE(run.code, 0);
        for (const char* option :
             {"--output", "--line", "--form", "--address", "--decimal", "--force"}) {
            QVERIFY2(run.out.contains(option), option);
        }
    }
};

QTEST_GUILESS_MAIN(SheetCommandTest)
#include "sheet_command_test.moc"
