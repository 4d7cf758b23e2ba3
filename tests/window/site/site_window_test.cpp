// "现场" as a technician meets it: a site file opened, edited by keys and saved; a fault typed
// into a table named and nothing sent; the site checked, written after its question, cancelled
// and scanned on two cmdlookup-sim lines at once, each on a pseudo-terminal; the report exported;
// the command sheet exported and read back.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QXmlStreamReader>
#include <QtTest>
#include <memory>

#include "catalogue/command_types.h"
#include "settings/settings_file.h"
#include "site/file/site_file.h"
#include "site/live/site_document.h"
#include "site/live/visit_log.h"
#include "tests/support/painted_text.h"
#include "tests/support/poppler_tool.h"
#include "tests/support/program_run.h"
#include "tests/support/sim_process.h"
#include "tests/support/site_fixture.h"
#include "tests/support/widget_driver.h"
#include "window/shared/file_dialogs.h"
#include "window/shared/machine_state_view.h"
#include "window/shared/settings_editor.h"
#include "window/site/site_board.h"
#include "window/site/site_window.h"

using namespace cmdlookup;
using site_fixture::Line;
using site_fixture::Machine;

namespace {

// Answers the next modal question (a QMessageBox) with the key a user presses, and keeps its text.
class QuestionAnswerer {
public:
    explicit QuestionAnswerer(Qt::Key key) : key_(key) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr && box->isVisible() && shown.isEmpty()) {
                shown = box->text();
                QTest::keyClick(box, key_);
            }
        });
        timer_.start();
    }
    QString shown;

private:
    Qt::Key key_;
    QTimer timer_;
};

// Answers the next modal question by clicking its button `button` (or by Escape when it is empty),
// and keeps its text.
class ButtonAnswerer {
public:
    explicit ButtonAnswerer(const QString& button) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || !shown.isEmpty()) {
                return;
            }
            shown = box->text();
            for (QAbstractButton* b : box->buttons()) {
                if (!button.isEmpty() && b->text() == button) {
                    QMetaObject::invokeMethod(b, &QAbstractButton::click, Qt::QueuedConnection);
                    return;
                }
            }
            QTest::keyClick(box, Qt::Key_Escape);
        });
        timer_.start();
    }
    QString shown;

private:
    QTimer timer_;
};

// The colour a tile paints at the centre of the lamp of `channel`.
// A lamp's colour: a point inside it left of its number (the number's strokes at its centre
// fall where the font puts them).
QColor LampPixel(BoardTile* tile, int channel) {
    const QRect lamp = tile->lampRect(channel);
    return tile->grab().toImage().pixelColor(lamp.left() + 3, lamp.center().y());
}

// Where the window's profiles are edited, in place of 设备通信's settings panel (whose reading
// of the main window's delay table the device window's tests try): the settings it was last
// shown, and what it gives back, or the fault it names.
class RecordedSettingsEditor final : public SettingsEditor {
public:
    std::optional<MachineSettings> shown;
    MachineSettings edited;
    QString fault;

    void showSettings(const MachineSettings& settings) override { shown = settings; }
    std::optional<MachineSettings> settingsToWrite(QString* error) const override {
        if (!fault.isEmpty()) {
            *error = fault;
            return std::nullopt;
        }
        return edited;
    }
};

// Answers the next file dialog with `answer`.
class FileAnswerer {
public:
    explicit FileAnswerer(const QString& answer) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this, answer] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog != nullptr && dialog->isVisible()) {
                timer_.stop();
                dialog->selectFile(answer);
                QMetaObject::invokeMethod(dialog, &QDialog::accept);
            }
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

// 1号线: 03 and 11 (11 with settings of its own); 2号线: 05 and 09. The profile is what the
// simulator's machines start with, so that a check finds them 一致; 11's own settings differ.
Site TwoLines(const QString& first, const QString& second) {
    Site site;
    site.texts.name = "2号楼";
    site.texts.technician = "王工";
    site.lines = {Line("1号线", first), Line("2号线", second)};
    site.lines[0].stockAddress = 0x01;
    site.profiles.insert("走廊", MachineSettings{});
    MachineSettings own;
    own.delays[3] = Delay{2, true};
    site.machines = {Machine("1号线", 0x03, "3楼配电间"), Machine("1号线", 0x11, "走廊东", own),
                     Machine("2号线", 0x05, ""), Machine("2号线", 0x09, "地下室")};
    site.machines[0].addressedAtMs = 1800000000000;
    site.machines[0].formerAddress = 0x01;
    return site;
}

// What an exported report shows: its totals line and the first cell of each machine row, from
// the HTML read as XML (the report is well-formed).
struct Report {
    QString totals;
    QStringList names;
};
Report ReadReport(const QString& path) {
    QFile file(path);
    Report report;
    if (!file.open(QIODevice::ReadOnly)) {
        return report;
    }
    QXmlStreamReader xml(&file);
    QString table;
    bool inTotals = false;
    bool firstCell = false;
    QString cell;
    int column = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        const QString name = xml.name().toString();
        if (xml.isStartElement()) {
            if (name == "table") {
                table = xml.attributes().value("class").toString();
            } else if (name == "tr") {
                column = -1;
            } else if (name == "td") {
                ++column;
                firstCell = table == "machines" && column == 0;
                cell.clear();
            } else if (name == "p" && xml.attributes().value("class") == u"totals") {
                inTotals = true;
            }
        } else if (xml.isCharacters()) {
            if (inTotals) {
                report.totals += xml.text();
            } else if (firstCell) {
                cell += xml.text();
            }
        } else if (xml.isEndElement()) {
            if (name == "p") {
                inTotals = false;
            } else if (name == "td" && firstCell) {
                report.names << cell;
                firstCell = false;
            }
        }
    }
    return xml.hasError() ? Report{} : report;
}

// A CSV file's records as RFC 4180 has them: fields split at commas outside quotes, "" a quote
// within a quoted field, records ended by CR LF.
QList<QStringList> CsvRecords(const QString& text) {
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += c;
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            record << std::exchange(field, {});
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            record << std::exchange(field, {});
            records << std::exchange(record, {});
            ++i;
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || !record.isEmpty()) {
        record << field;
        records << record;
    }
    return records;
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

}  // namespace

class SiteWindowTest : public QObject, WidgetDriver {
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<RecordedSettingsEditor> editor;
    std::unique_ptr<SiteWindow> window;
    SiteWindow* site = nullptr;

    // A fresh window, shown, with nothing remembered from the test before.
    void openSiteWindow() {
        QSettings("cmdlookup", "cmdlookup").clear();
        editor = std::make_unique<RecordedSettingsEditor>();
        window = std::make_unique<SiteWindow>(*editor);
        site = window.get();
        site->show();
        QVERIFY(QTest::qWaitForWindowExposed(site));
        QVERIFY(QTest::qWaitForWindowActive(site));
    }

    // The site written to a file of the test's folder, opened in the window.
    QString openFixture(const Site& fixture, const QString& name = "楼.json") {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        if (!WriteSiteFile(path, fixture).isEmpty() || !site->openSite(path).isEmpty()) {
            return {};
        }
        return path;
    }

    QStringList column(QTableWidget* table, int c) const {
        QStringList cells;
        for (int row = 0; row < table->rowCount(); ++row) {
            cells << (table->item(row, c) != nullptr ? table->item(row, c)->text() : QString());
        }
        return cells;
    }
    QStringList outcomes() const { return column(site->machines(), SiteWindow::MachineOutcome); }

    // Typed as a keyboard with an input method sends it: a key event a character, the text it
    // carries (QTest's ASCII table has no Chinese).
    static void typeText(QWidget* widget, const QString& text) {
        for (const QChar ch : text) {
            if (ch.unicode() < 0x80) {
                QTest::keyClicks(widget, QString(ch));
            } else {
                QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch),
                                    Qt::NoModifier);
            }
        }
    }

    // A cell chosen by the mouse, Enter to edit it, its text replaced by keys, Enter to keep it.
    static void editCell(QTableWidget* table, int row, int c, const QString& text) {
        table->scrollToItem(table->item(row, c));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          table->visualItemRect(table->item(row, c)).center());
        QCOMPARE(table->currentRow(), row);
        QCOMPARE(table->currentColumn(), c);
        QTest::keyClick(table, Qt::Key_Return);
        QWidget* editor = QApplication::focusWidget();
        QVERIFY(editor != nullptr && editor != table);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        typeText(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The view takes the editor's text once the editor has had the key.
        QTRY_COMPARE(table->item(row, c)->text(), text);
    }

    void waitUntilDone() {
        QTRY_VERIFY_WITH_TIMEOUT(!site->run().running(), 30000);
        QVERIFY(site->checkButton()->isEnabled());
    }

    bool noteIsRed() const {
        return site->note()->palette().color(QPalette::WindowText) == QColor(0xB0, 0x10, 0x10);
    }

private slots:
    void initTestCase() {
        keepSettingsApart();
        QVERIFY(dir.isValid());
    }
    void init() { openSiteWindow(); }
    void cleanup() {
        if (site != nullptr) {
            site->newSite();  // nothing to ask about
        }
        site = nullptr;
        window.reset();
    }

    // A refused file changes nothing; a good one fills the tables; a machine edited by keys and
    // one deleted, Ctrl+S, and the file holds what the tables show, with the fields the tables
    // do not show kept as they were.
    void opensEditsByKeysAndSaves() {
        const Site fixture = TwoLines("ttyUSB0", "socket://10.0.0.7:4001");
        QString text = QString::fromUtf8(SiteToJson(fixture));
        text.replace("\"address\": \"05\"", "\"address\": \"00\"");
        const QString bad = dir.filePath("坏.json");
        QFile file(bad);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        const QString error = site->openSite(bad);
        QVERIFY2(error.contains("第 3 台机器：字段 address"), qPrintable(error));
        QCOMPARE(site->note()->text(), error);
        QVERIFY(noteIsRed());
        QCOMPARE(site->machines()->rowCount(), 0);
        QCOMPARE(site->windowTitle(), QString("现场 — 未命名[*]"));

        const QString path = openFixture(fixture);
        QVERIFY(!path.isEmpty());
        QCOMPARE(site->windowTitle(), QString("现场 — 楼.json[*]"));
        QVERIFY(!site->isWindowModified());
        QCOMPARE(site->textEdit(0)->text(), QString("2号楼"));
        QCOMPARE(column(site->lines(), SiteWindow::LinePort),
                 (QStringList{"ttyUSB0", "socket://10.0.0.7:4001"}));
        QCOMPARE(column(site->lines(), SiteWindow::LineBaud), (QStringList{"115200", "115200"}));
        QCOMPARE(column(site->machines(), SiteWindow::MachineName),
                 (QStringList{"3楼配电间", "走廊东", "", "地下室"}));
        QCOMPARE(column(site->machines(), SiteWindow::MachineAddress),
                 (QStringList{"03", "11", "05", "09"}));
        QCOMPARE(column(site->machines(), SiteWindow::MachineProfile),
                 (QStringList{"走廊", "自有设置", "走廊", "走廊"}));
        QCOMPARE(column(site->profiles(), SiteWindow::ProfileName), QStringList{"走廊"});

        editCell(site->machines(), 2, SiteWindow::MachineName, "走廊西");
        editCell(site->machines(), 2, SiteWindow::MachineAddress, "1a");
        QVERIFY(site->isWindowModified());
        // Delete on a chosen row removes it.
        QTest::mouseClick(site->machines()->viewport(), Qt::LeftButton, {},
                          site->machines()->visualItemRect(site->machines()->item(3, 0)).center());
        QTest::keyClick(site->machines(), Qt::Key_Delete);
        QCOMPARE(column(site->machines(), SiteWindow::MachineName),
                 (QStringList{"3楼配电间", "走廊东", "走廊西"}));
        // A line renamed: its machines follow; not to the name of another line, which would mix
        // them with that line's.
        editCell(site->lines(), 1, SiteWindow::LineName, "1号线");
        editCell(site->lines(), 1, SiteWindow::LineName, "北线");
        QCOMPARE(column(site->machines(), SiteWindow::MachineLine),
                 (QStringList{"1号线", "1号线", "北线"}));
        // Ctrl+S in a cell still being edited saves what it holds.
        QTest::mouseClick(site->machines()->viewport(), Qt::LeftButton, {},
                          site->machines()->visualItemRect(site->machines()->item(0, 0)).center());
        QTest::keyClick(site->machines(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        typeText(QApplication::focusWidget(), "北");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!site->isWindowModified());
        QCOMPARE(site->note()->text(), QString("已保存到 %1").arg(path));

        const SiteRead read = ReadSiteFile(path);
        QVERIFY2(read.site, qPrintable(read.error));
        Site wanted = fixture;
        wanted.machines.pop_back();
        wanted.machines[0].name = "3楼配电间北";
        wanted.machines[2].name = "走廊西";
        wanted.machines[2].address = 0x1A;
        wanted.machines[2].line = "北线";
        wanted.lines[1].name = "北线";
        QCOMPARE(read.site->machines, wanted.machines);
        QCOMPARE(read.site->lines, wanted.lines);
        QCOMPARE(read.site->profiles, wanted.profiles);
        QCOMPARE(read.site->texts, wanted.texts);
    }

    // Tab takes the window in the order it reads: the file, the scan's range and the operations,
    // the site's texts, the lines, the profiles, the machines; and round again.
    void tabGoesThroughTheWindowInOrder() {
        QList<QWidget*> wanted = {site->newButton(),    site->openButton(),  site->saveButton(),
                                  site->saveAsButton(), site->scanFrom(),    site->scanTo(),
                                  site->scanButton(),   site->applyButton(), site->checkButton(),
                                  site->exportButton(), site->sheetForm(),   site->sheetButton()};
        for (int i = 0; i < 5; ++i) {
            wanted << site->textEdit(i);
        }
        wanted << site->lines() << site->addLineButton() << site->profiles()
               << site->newProfileButton() << site->loadProfileButton() << site->takeProfileButton()
               << site->machines() << site->addMachineButton() << site->watchButton()
               << site->newButton();
        site->newButton()->setFocus();
        QList<QWidget*> visited = {QApplication::focusWidget()};
        for (qsizetype i = 1; i < wanted.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            // A spin box's focus is in its line edit.
            visited << (qobject_cast<QSpinBox*>(focus->parentWidget()) ? focus->parentWidget()
                                                                       : focus);
        }
        QCOMPARE(visited, wanted);
    }

    // A profile goes to where settings are edited, comes back from there as edited, and a fault
    // named there leaves it as it was; closing with the change unsaved asks, Esc stays, Enter
    // saves.
    void aProfileIsEditedAndClosingAsks() {
        const QString path = openFixture(TwoLines("ttyUSB0", "ttyUSB1"));
        QVERIFY(!path.isEmpty());
        QTest::mouseClick(site->profiles()->viewport(), Qt::LeftButton, {},
                          site->profiles()->visualItemRect(site->profiles()->item(0, 0)).center());
        click(site->loadProfileButton());
        QCOMPARE(site->note()->text(), QString("方案 走廊 已填入主窗口的间隔表"));
        QVERIFY(editor->shown);
        QVERIFY(*editor->shown == MachineSettings{});
        QVERIFY(!site->isWindowModified());

        editor->edited.delays[4] = Delay{30, true};
        click(site->takeProfileButton());
        QCOMPARE(site->note()->text(), QString("方案 走廊 已取自主窗口的间隔表"));
        // Its delays as the times they are, as the report gives them.
        QCOMPARE(site->profiles()->item(0, SiteWindow::ProfileBrief)->text(),
                 QString("开机 0.5 秒、0.5 秒、0.5 秒、0.5 秒、30 分、0.5 秒、0.5 秒、0.5 秒、"
                         "0.5 秒 · 关机 0.5 秒、0.5 秒、0.5 秒、0.5 秒、0.5 秒、0.5 秒、0.5 秒、"
                         "0.5 秒、0.5 秒 · 非级联 · 未锁定"));
        QVERIFY(site->isWindowModified());

        editor->fault = "间隔表 关机 CH2：7g 不是十六进制数";
        click(site->takeProfileButton());
        QCOMPARE(site->note()->text(), editor->fault);
        QVERIFY(noteIsRed());
        QVERIFY(site->profiles()->item(0, SiteWindow::ProfileBrief)->text().contains("30 分"));

        {
            QuestionAnswerer stay(Qt::Key_Escape);
            site->close();
            QTRY_VERIFY(!stay.shown.isEmpty());
            QCOMPARE(stay.shown, QString("现场 楼.json 有未保存的修改。保存吗？"));
        }
        QVERIFY(site->isVisible());
        {
            QuestionAnswerer save(Qt::Key_Return);
            site->close();
            QTRY_VERIFY(!save.shown.isEmpty());
        }
        QVERIFY(!site->isVisible());
        const SiteRead read = ReadSiteFile(path);
        QVERIFY(read.site);
        QCOMPARE(read.site->profiles.value("走廊").delays[4], (Delay{30, true}));
    }

    // What is typed is read as the file's reader reads it: each fault named in red, and nothing
    // goes out on either line.
    void aFaultTypedIsNamedAndNothingIsSent() {
        SimProcess one({"--address", "3"});
        SimProcess two({"--address", "5"});
        const Site fixture = TwoLines(one.path(), two.path());
        const struct {
            int table;  // 0 lines, 1 machines, 2 profiles
            int row;
            int column;
            QString text;
            QString named;
        } cases[] = {
            {1, 0, SiteWindow::MachineAddress, "3G", "机器 第 1 行 地址："},
            {1, 1, SiteWindow::MachineAddress, "00", "机器 第 2 行 地址："},
            {1, 2, SiteWindow::MachineAddress, "09", "机器 第 4 行 地址：与第 3 行在同一条线路上"},
            {1, 0, SiteWindow::MachineLine, "3号线", "机器 第 1 行 线路："},
            {1, 3, SiteWindow::MachineProfile, "大厅", "机器 第 4 行 方案："},
            {0, 0, SiteWindow::LineBaud, "96OO", "线路 第 1 行 波特率："},
            {0, 1, SiteWindow::LineTimeout, "-5", "线路 第 2 行 超时(毫秒)："},
            {0, 0, SiteWindow::LineFraming, "8X1", "线路 第 1 行 格式："},
            {0, 1, SiteWindow::LineName, "1号线", "线路 第 1 行 名称：与第 2 行同名"},
            {2, 0, SiteWindow::ProfileName, "", "方案 第 1 行 名称：不能为空"},
        };
        for (const auto& c : cases) {
            QVERIFY(!openFixture(fixture).isEmpty());
            QTableWidget* table = c.table == 0   ? site->lines()
                                  : c.table == 1 ? site->machines()
                                                 : site->profiles();
            if (c.text.isEmpty()) {
                QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                                  table->visualItemRect(table->item(c.row, c.column)).center());
                QTest::keyClick(table, Qt::Key_Return);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                QTRY_VERIFY(table->item(c.row, c.column)->text().isEmpty());
            } else {
                editCell(table, c.row, c.column, c.text);
            }
            one.received();
            two.received();
            click(site->checkButton());
            // Named as the table shows it, not in the file's terms.
            QVERIFY2(site->note()->text().contains(c.named), qPrintable(site->note()->text()));
            QVERIFY2(!site->note()->text().contains("machines[") &&
                         !site->note()->text().contains("lines["),
                     qPrintable(site->note()->text()));
            QVERIFY(noteIsRed());
            QVERIFY(!site->run().running());
            QVERIFY(site->progressBars().isEmpty());
            // Nor written, and the file on disk is left alone.
            QTest::keyClick(site, Qt::Key_S, Qt::ControlModifier);
            QVERIFY(site->isWindowModified());
            QCOMPARE(ReadSiteFile(dir.filePath("楼.json")).site, std::optional<Site>(fixture));
            QTest::qWait(200);
            QCOMPARE(one.received(), QStringList());
            QCOMPARE(two.received(), QStringList());
        }

        // Every machine deleted (Ctrl+A, Delete): a write has nothing to ask about and sends
        // nothing.
        QVERIFY(!openFixture(fixture).isEmpty());
        site->machines()->setFocus();
        QTest::keyClick(site->machines(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(site->machines(), Qt::Key_Delete);
        QCOMPARE(site->machines()->rowCount(), 0);
        QuestionAnswerer asked(Qt::Key_Escape);
        click(site->applyButton());
        QCOMPARE(site->note()->text(), QString("所选线路上没有机器"));
        QTest::qWait(200);
        QVERIFY(asked.shown.isEmpty());
        QCOMPARE(one.received(), QStringList());
        QCOMPARE(two.received(), QStringList());
    }

    // 仅校验 by its Alt shortcut: each machine's outcome in its row, a bar a line filled; the
    // report exported and read back.
    void checkFillsTheOutcomesAndTheReportExports() {
        SimProcess one({"--address", "3", "--address", "17"});
        SimProcess two({"--address", "5"});
        const QString path = openFixture(TwoLines(one.path(), two.path()));
        QVERIFY(!path.isEmpty());
        QFile::remove(VisitLogPath(path));
        QTest::keyClick(site, Qt::Key_K, Qt::AltModifier);
        // A button's Alt shortcut clicks it after its short press animation.
        QTRY_VERIFY(site->run().running());
        waitUntilDone();
        const QStringList shown = outcomes();
        QCOMPARE(shown.size(), 4);
        QCOMPARE(shown[0], QString("一致"));
        QCOMPARE(shown[1], QString("不一致：开机延时 CH3 文件 2分，机器 1 = 0.5秒"));
        QCOMPARE(shown[2], QString("一致"));
        QCOMPARE(shown[3], QString("没有回复"));
        QCOMPARE(site->note()->text(),
                 QString("完成：一致 2 台 · 不一致 1 · 没有回复 1 · 未完成 0"));
        QCOMPARE(site->progressBars().size(), 2);
        for (QProgressBar* bar : site->progressBars()) {
            QCOMPARE(bar->value(), 2);
            QCOMPARE(bar->maximum(), 2);
        }
        // The check is a record of the visit log beside the site file: each machine's outcome.
        const VisitLogRead log = ReadVisitLog(path);
        QCOMPARE(log.records.size(), std::size_t{1});
        QCOMPARE(log.records[0].kind, VisitKind::Check);
        QCOMPARE(log.records[0].technician, QString("王工"));
        QCOMPARE(log.records[0].lines, (QStringList{"1号线", "2号线"}));
        QStringList logged;
        for (const VisitMachine& machine : log.records[0].machines) {
            logged << machine.outcome;
        }
        QCOMPARE(logged, shown);
        // Only 机器查询 went out.
        for (SimProcess* sim : {&one, &two}) {
            for (const QString& frame : sim->received()) {
                QVERIFY2(frame.mid(6, 2) == "A9", qPrintable(frame));
            }
        }

        const QString report = dir.filePath("验收.html");
        QFile::remove(report);
        {
            FileAnswerer answer(report);
            QTest::keyClick(site, Qt::Key_R, Qt::AltModifier);
            QTRY_COMPARE(site->note()->text(), QString("报告已导出到 %1").arg(report));
        }
        const Report read = ReadReport(report);
        QCOMPARE(read.totals, QString("一致 2 台 · 不一致 1 · 没有回复 1 · 未完成 0"));
        QCOMPARE(read.names, (QStringList{"3楼配电间", "走廊东", "", "地下室"}));

        // The same report as a PDF, chosen by the file's name.
        const QString pdf = dir.filePath("验收.pdf");
        QFile::remove(pdf);
        FileAnswerer answerPdf(pdf);
        site->activateWindow();  // the offscreen platform leaves no window active after a dialog
        QVERIFY(QTest::qWaitForWindowActive(site));
        QTest::keyClick(site, Qt::Key_R, Qt::AltModifier);
        QTRY_COMPARE(site->note()->text(), QString("报告已导出到 %1").arg(pdf));
        QString text;
        POPPLER("pdftotext", (QStringList{"-layout", pdf, "-"}), &text);
        QVERIFY2(SqueezedSpaces(text).contains("一致 2 台 · 不一致 1 · 没有回复 1 · 未完成 0"),
                 qPrintable(text));
        QVERIFY2(text.contains("地下室"), qPrintable(text));

        // A row edited loses its result: it is about settings no longer in the row. A profile
        // taken anew does the same to every machine that has it; the others keep theirs.
        site->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(site));
        editCell(site->machines(), 0, SiteWindow::MachineAddress, "04");
        QCOMPARE(outcomes(), (QStringList{"", shown[1], shown[2], shown[3]}));
        QVERIFY(site->machines()->item(0, SiteWindow::MachineOutcome)->toolTip().isEmpty());
        QTest::mouseClick(site->profiles()->viewport(), Qt::LeftButton, {},
                          site->profiles()->visualItemRect(site->profiles()->item(0, 0)).center());
        click(site->takeProfileButton());
        QCOMPARE(outcomes(), (QStringList{"", shown[1], "", ""}));
    }

    // Every fault typed is marked at once, each cell in the fault colour with its message as the
    // tooltip, the note listing them all by table, row and column; a port this computer does not
    // have is marked when a run would need it. Nothing is sent. A cell fixed loses its mark.
    void everyFaultIsMarkedAtOnce() {
        SimProcess one({"--address", "3"});
        SimProcess two({"--address", "5"});
        QVERIFY(!openFixture(TwoLines(one.path(), two.path())).isEmpty());
        const struct {
            int table;  // 0 lines, 1 machines
            int row;
            int column;
            QString text;  // typed, or nothing for a cell marked by another's
            QString tip;
        } cases[] = {
            {1, 0, SiteWindow::MachineAddress, "G7",
             "机器 第 1 行 地址：无法识别（01 到 FF 的十六进制数）：\"G7\""},
            {1, 3, SiteWindow::MachineAddress, "05",
             "机器 第 4 行 地址：与第 3 行在同一条线路上，地址相同"},
            {1,
             2,
             SiteWindow::MachineAddress,
             {},
             "机器 第 3 行 地址：与第 4 行在同一条线路上，地址相同"},
            {1, 1, SiteWindow::MachineProfile, "大厅", "机器 第 2 行 方案："},
            {0, 1, SiteWindow::LineBaud, "96OO", "线路 第 2 行 波特率："},
            {0, 1, SiteWindow::LineTimeout, "-5", "线路 第 2 行 超时(毫秒)：超出范围"},
            {0, 0, SiteWindow::LinePort, "/dev/ttyNOPE",
             "线路 第 1 行 端口：这台电脑上找不到串口 /dev/ttyNOPE"},
        };
        auto table = [this](int which) { return which == 0 ? site->lines() : site->machines(); };
        for (const auto& c : cases) {
            if (!c.text.isEmpty()) {
                editCell(table(c.table), c.row, c.column, c.text);
            }
        }
        one.received();
        two.received();
        QTest::keyClick(site, Qt::Key_K, Qt::AltModifier);
        const QString note = site->note()->text();
        QTRY_VERIFY(site->note()->text().startsWith("表中有 7 处填错"));
        for (const auto& c : cases) {
            const QTableWidgetItem* item = table(c.table)->item(c.row, c.column);
            QVERIFY2(item->toolTip().startsWith(c.tip), qPrintable(item->toolTip()));
            QCOMPARE(item->background().color(), QColor(0xF8, 0xC8, 0xC8));
            QVERIFY2(site->note()->text().contains(item->toolTip()),
                     qPrintable(site->note()->text()));
        }
        QVERIFY(noteIsRed());
        // The cells not typed wrong are not marked.
        QCOMPARE(site->machines()->item(1, SiteWindow::MachineAddress)->background().style(),
                 Qt::NoBrush);
        QCOMPARE(site->lines()->item(1, SiteWindow::LinePort)->background().style(), Qt::NoBrush);
        QTest::qWait(200);
        QVERIFY(!site->run().running());
        QCOMPARE(one.received(), QStringList());
        QCOMPARE(two.received(), QStringList());

        // Fixed, a cell loses its mark at once; the other marks stay.
        editCell(site->machines(), 3, SiteWindow::MachineAddress, "09");
        for (int row : {2, 3}) {
            const QTableWidgetItem* item = site->machines()->item(row, SiteWindow::MachineAddress);
            QCOMPARE(item->background().style(), Qt::NoBrush);
            QVERIFY(item->toolTip().isEmpty());
        }
        QVERIFY(!site->machines()->item(0, SiteWindow::MachineAddress)->toolTip().isEmpty());
        QVERIFY(!site->lines()->item(1, SiteWindow::LineBaud)->toolTip().isEmpty());
        // The note follows the cells: it counts what is left, and goes once every cell is mended.
        QVERIFY2(site->note()->text().startsWith("表中有 5 处填错"),
                 qPrintable(site->note()->text()));
        editCell(site->machines(), 0, SiteWindow::MachineAddress, "03");
        editCell(site->machines(), 1, SiteWindow::MachineProfile, "走廊");
        editCell(site->lines(), 1, SiteWindow::LineBaud, "9600");
        editCell(site->lines(), 1, SiteWindow::LineTimeout, "100");
        QVERIFY2(site->note()->text().startsWith("表中有 1 处填错"),
                 qPrintable(site->note()->text()));
        editCell(site->lines(), 0, SiteWindow::LinePort, one.path());
        QCOMPARE(site->note()->text(), QString());
    }

    // 导出指令表 by its Alt key, the form chosen by keys: the sheet of the site as the tables hold
    // it (an address just typed included), a CSV with a byte order mark whose frames are those
    // `cmdlookup frame` builds. A typed fault is named and no file is asked for or written; a
    // file type the sheet cannot be is named; the site's own file is never written over.
    void theCommandSheetIsExportedFromTheTables() {
        const QString sitePath = openFixture(TwoLines("ttyUSB0", "ttyUSB1"));
        QVERIFY(!sitePath.isEmpty());
        editCell(site->machines(), 2, SiteWindow::MachineAddress, "1a");
        QTest::keyClick(site, Qt::Key_V, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), site->sheetForm());
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(site->sheetForm(), Qt::Key_Down);
        }
        QCOMPARE(site->sheetForm()->currentData().toString(), QString("escaped"));

        const QString csv = dir.filePath("指令表.csv");
        QFile::remove(csv);
        {
            FileAnswerer answer(csv);
            QTest::keyClick(site, Qt::Key_D, Qt::AltModifier);
            QTRY_VERIFY(site->note()->text().startsWith(
                QString("指令表已导出到 %1：2 条线路，4 台机器，").arg(csv)));
        }
        QVERIFY(!noteIsRed());
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QList<QStringList> records = CsvRecords(QString::fromUtf8(bytes.mid(3)));
        QCOMPARE(records.value(0),
                 (QStringList{"代号", "线路", "机器", "地址", "功能", "输出", "指令", "回复"}));
        QStringList addresses;
        int compared = 0;
        for (const QStringList& record : records.mid(1)) {
            QCOMPARE(record.size(), 8);
            const QStringList cells = record.mid(1);  // after the id
            if (!addresses.contains(cells[2])) {
                addresses << cells[2];
            }
            const bool on = cells[3] == "开启某一路" && cells[4] == "CH3";
            if (!on && cells[3] != "状态查询") {
                continue;
            }
            QStringList arguments{"frame",    "--type",  QString::number(TypeNamed(cells[3])),
                                  "--format", "escaped", "--address",
                                  cells[2]};
            if (on) {
                arguments << "--data2"
                          << "03";
            }
            const ProgramRun frame = RunCmdlookup(arguments);
            QCOMPARE(frame.code, 0);
            QCOMPARE(cells[5], frame.out.trimmed());
            QVERIFY2(cells[5].startsWith("\\x5"), qPrintable(cells[5]));
            ++compared;
        }
        QCOMPARE(compared, 8);
        QCOMPARE(addresses, (QStringList{"03", "11", "00", "1A", "09"}));

        // A fault typed: named as the window names it, no file asked for, none written.
        site->activateWindow();  // the offscreen platform leaves no window active after a dialog
        QVERIFY(QTest::qWaitForWindowActive(site));
        editCell(site->machines(), 0, SiteWindow::MachineAddress, "G7");
        const QString xlsx = dir.filePath("指令表.xlsx");
        QFile::remove(xlsx);
        {
            FileAnswerer answer(xlsx);
            QTest::keyClick(site, Qt::Key_D, Qt::AltModifier);
            QTRY_VERIFY2(site->note()->text().contains("机器 第 1 行 地址：无法识别"),
                         qPrintable(site->note()->text()));
            QVERIFY(noteIsRed());
            QTest::qWait(300);
        }
        QVERIFY(!QFile::exists(xlsx));

        // Fixed, a file of a type the sheet cannot be is named, and not written.
        editCell(site->machines(), 0, SiteWindow::MachineAddress, "03");
        const QString text = dir.filePath("指令表.txt");
        {
            FileAnswerer answer(text);
            QTest::keyClick(site, Qt::Key_D, Qt::AltModifier);
            QTRY_VERIFY2(site->note()->text().contains("无法识别的指令表文件类型"),
                         qPrintable(site->note()->text()));
        }
        QVERIFY(noteIsRed());
        QVERIFY(!QFile::exists(text));

        // The site's own file, by any path, is refused and stays as it was (as the file dialog
        // gives it once its question whether to replace it is answered).
        QFile siteFile(sitePath);
        QVERIFY(siteFile.open(QIODevice::ReadOnly));
        const QByteArray siteBytes = siteFile.readAll();
        siteFile.close();
        const QFileInfo info(sitePath);
        for (const QString& path :
             {sitePath, info.absolutePath() + "/./" + info.fileName(),
              info.absolutePath() + "/../" + info.dir().dirName() + "/" + info.fileName()}) {
            QVERIFY2(site->exportSheet(path).contains("指令表不能写到现场文件本身"),
                     qPrintable(path + ": " + site->note()->text()));
            QVERIFY(noteIsRed());
        }
        QVERIFY(siteFile.open(QIODevice::ReadOnly));
        QCOMPARE(siteFile.readAll(), siteBytes);
    }

    // The output names in one cell, separated by ；: a file's names shown; a cell of two names
    // or of a name too long marked by table, row and column, and nothing saved; fixed, they are
    // saved as the file's outputs, none where the cell holds only empty names and the file had
    // none, eight empty ones where it had some.
    void outputNamesAreTypedReadStrictlyAndSaved() {
        Site fixture = TwoLines("ttyUSB0", "ttyUSB1");
        fixture.machines[3].outputs = OutputNames{"", "", "", "", "", "", "", "调音台"};
        fixture.machines[1].outputs = OutputNames{"灯", "", "", "", "", "", "", ""};
        const QString path = openFixture(fixture);
        QVERIFY(!path.isEmpty());
        QCOMPARE(column(site->machines(), SiteWindow::MachineOutputs),
                 (QStringList{"", "灯；；；；；；；", "", "；；；；；；；调音台"}));

        editCell(site->machines(), 0, SiteWindow::MachineOutputs,
                 "投影机；功放 1 ；；；；；；幕布");
        editCell(site->machines(), 2, SiteWindow::MachineOutputs, "甲；乙");
        editCell(site->machines(), 3, SiteWindow::MachineOutputs,
                 "；；；" + QString(33, u'长') + "；；；；");
        QTest::keyClick(site, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(site->isWindowModified());
        QVERIFY(noteIsRed());
        const struct {
            int row;
            QString tip;
        } marked[] = {
            {2, "机器 第 3 行 输出名称：应有 8 个名称，以“；”分隔（没有名称的留空），现有 2 个"},
            {3, "机器 第 4 行 输出名称：CH4 的名称 \"" + QString(33, u'长') +
                    "\"：应为最多 32 个字符、不换行的名称"},
        };
        for (const auto& m : marked) {
            const QTableWidgetItem* item =
                site->machines()->item(m.row, SiteWindow::MachineOutputs);
            QCOMPARE(item->toolTip(), m.tip);
            QCOMPARE(item->background().color(), QColor(0xF8, 0xC8, 0xC8));
            QVERIFY2(site->note()->text().contains(m.tip), qPrintable(site->note()->text()));
        }
        QCOMPARE(site->machines()->item(0, SiteWindow::MachineOutputs)->background().style(),
                 Qt::NoBrush);
        QCOMPARE(ReadSiteFile(path).site, std::optional<Site>(fixture));

        editCell(site->machines(), 1, SiteWindow::MachineOutputs, "；；；；；；；");
        editCell(site->machines(), 2, SiteWindow::MachineOutputs, "；；；；；；；");
        editCell(site->machines(), 3, SiteWindow::MachineOutputs,
                 "；；；" + QString(32, u'长') + "；；；；");
        QTest::keyClick(site, Qt::Key_S, Qt::ControlModifier);
        QVERIFY2(!site->isWindowModified(), qPrintable(site->note()->text()));
        const SiteRead read = ReadSiteFile(path);
        QVERIFY2(read.site, qPrintable(read.error));
        QCOMPARE(read.site->machines[0].outputs,
                 std::optional<OutputNames>(
                     OutputNames{"投影机", "功放 1", "", "", "", "", "", "幕布"}));
        QCOMPARE(read.site->machines[1].outputs, std::optional<OutputNames>(OutputNames{}));
        QCOMPARE(read.site->machines[2].outputs, std::optional<OutputNames>());
        QCOMPARE(read.site->machines[3].outputs,
                 std::optional<OutputNames>(
                     OutputNames{"", "", "", QString(32, u'长'), "", "", "", ""}));
    }

    // The board on one simulated line: the tiles of the watched machines, a click on a lamp
    // switching that output on the simulator and the lamp following; the arrows, a number and a
    // tile's menu by keys; switching a whole machine on or off asked first, Escape sending nothing;
    // the line's button; the visit log holding each switching, shown on its page. A machine taken
    // off the line is greyed, "没有回复（…起）".
    void theBoardSwitchesByMouseAndKeysAndGreysASilentMachine() {
        SimProcess sim({"--address", "3", "--address", "5", "--stock", "1"});
        Site fixture;
        fixture.texts.technician = "王工";
        fixture.lines = {Line("1号线", sim.path())};
        fixture.profiles.insert("走廊", MachineSettings{});
        fixture.machines = {Machine("1号线", 0x03, "3楼配电间"), Machine("1号线", 0x05, "")};
        fixture.machines[0].outputs = OutputNames{"投影机", "", "功放", "", "", "", "", ""};
        const QString path = openFixture(fixture);
        QVERIFY(!path.isEmpty());
        QFile::remove(VisitLogPath(path));

        QTest::keyClick(site, Qt::Key_2, Qt::AltModifier);
        QCOMPARE(site->pages()->currentIndex(), 1);
        click(site->watchButton());
        SiteDocument& document = site->document();
        QVERIFY(document.watching());
        QCOMPARE(site->watchButton()->text(), QString("停止监视"));
        // Nothing else goes to the lines while they are watched, and nothing is edited.
        QVERIFY(!site->checkButton()->isEnabled());
        QCOMPARE(site->machines()->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(site->board()->tiles().size(), std::size_t{2});
        BoardTile* first = site->board()->tile(0);
        BoardTile* second = site->board()->tile(1);
        QTRY_VERIFY(document.live(0)->state && document.live(1)->state);
        QCOMPARE(document.live(0)->outputNames[2], QString("功放"));
        QCOMPARE(LampPixel(first, 3), MachineStateView::LampColour(false));

        // A click on the lamp of CH3: the simulator switches it, the lamp follows.
        QTest::mouseClick(first, Qt::LeftButton, {}, first->lampRect(3).center());
        QTRY_COMPARE(site->note()->text(),
                     QString("1号线 地址 03（3楼配电间）：开启某一路 CH3 功放：已开启，机器确认"));
        QVERIFY(document.live(0)->state->outputs & 0x04);
        QTRY_COMPARE(LampPixel(first, 3), MachineStateView::LampColour(true));
        QVERIFY(first->hasFocus());

        // By keys: Right to the next machine, 2 switches its CH2 on, 2 again off.
        QTest::keyClick(first, Qt::Key_Right);
        QVERIFY(second->hasFocus());
        QTest::keyClick(second, Qt::Key_2);
        QTRY_VERIFY(document.live(1)->state->outputs & 0x02);
        QTest::keyClick(second, Qt::Key_2);
        QTRY_VERIFY((document.live(1)->state->outputs & 0x02) == 0);
        QTest::keyClick(second, Qt::Key_Left);
        QVERIFY(first->hasFocus());

        // 关闭8路 from the tile's menu is asked first: Escape sends nothing, 执行 switches.
        {
            ButtonAnswerer answer("");
            QTest::keyClick(first, Qt::Key_Return);
            QMenu* menu = first->menu();
            QTRY_VERIFY(menu->isVisible());
            QAction* off = nullptr;
            for (QAction* action : menu->actions()) {
                off = action->text() == "关闭8路" ? action : off;
            }
            QVERIFY(off != nullptr);
            menu->setActiveAction(off);
            QTest::keyClick(menu, Qt::Key_Return);
            QTRY_COMPARE(answer.shown, QString("对 1号线 地址 03（3楼配电间） 执行“关闭8路”？"));
        }
        QTest::qWait(300);
        QVERIFY(document.live(0)->state->outputs & 0x04);
        {
            ButtonAnswerer answer("执行");
            first->menu()->actions().at(1)->trigger();
            QTRY_VERIFY(!answer.shown.isEmpty());
            QTRY_COMPARE(document.live(0)->state->outputs, std::uint8_t{0});
        }
        // The line's button: switching every machine of the line off is asked about too.
        QToolButton* line = site->board()->lineButton("1号线");
        QVERIFY(line != nullptr);
        QVERIFY2(line->text().startsWith("1号线 · "), qPrintable(line->text()));
        {
            ButtonAnswerer answer("");
            line->menu()->actions().at(1)->trigger();
            QTRY_COMPARE(answer.shown, QString("对 1号线 上的全部 2 台机器执行“所有机器关闭”？"));
        }
        // Switching a whole machine or line on, or its lock, is asked about as well; declined,
        // nothing is sent.
        for (const char* item : {"打开8路", "顺序开启", "锁定", "非锁定"}) {
            ButtonAnswerer answer("");
            QAction* on = nullptr;
            for (QAction* action : first->menu()->actions()) {
                on = action->text() == QString::fromUtf8(item) ? action : on;
            }
            QVERIFY2(on != nullptr, item);
            on->trigger();
            QTRY_COMPARE(answer.shown,
                         QString("对 1号线 地址 03（3楼配电间） 执行“%1”？").arg(item));
        }
        {
            ButtonAnswerer answer("");
            line->menu()->actions().at(0)->trigger();
            QTRY_COMPARE(answer.shown, QString("对 1号线 上的全部 2 台机器执行“所有机器开启”？"));
        }
        QTest::qWait(300);
        QCOMPARE(document.live(0)->state->outputs, std::uint8_t{0});
        QVERIFY(!document.live(0)->state->locked());

        // Each switching is a record of the visit log beside the site file, shown on 记录.
        const VisitLogRead log = ReadVisitLog(path);
        QVERIFY2(log.error.isEmpty(), qPrintable(log.error));
        QCOMPARE(log.records.size(), std::size_t{4});
        QCOMPARE(log.records[0].kind, VisitKind::Switch);
        QCOMPARE(log.records[0].technician, QString("王工"));
        // The same record as the command line's for the same action (the output by its name).
        QCOMPARE(log.records[0].machines.at(0).outcome, QString("已开启，机器确认"));
        QCOMPARE(log.records[0].note, QString("开启某一路 CH3 功放"));
        site->activateWindow();  // the offscreen platform leaves no window active after a dialog
        QVERIFY(QTest::qWaitForWindowActive(site));
        QTest::keyClick(site, Qt::Key_3, Qt::AltModifier);
        QCOMPARE(site->pages()->currentIndex(), 2);
        QCOMPARE(site->visitLog()->rowCount(), 4);
        QCOMPARE(site->visitLog()->item(3, 2)->text(), QString("开关"));
        QVERIFY2(site->visitLog()->item(3, 4)->text().contains("已开启，机器确认"),
                 qPrintable(site->visitLog()->item(3, 4)->text()));

        // 05 taken off the line: greyed, since when it stopped answering.
        sim.input("unplug 5");
        QTRY_VERIFY_WITH_TIMEOUT(document.live(1)->silent, 10000);
        const QColor grey = second->grab().toImage().pixelColor(second->width() / 2, 22);
        QCOMPARE(grey, QColor(0xE4, 0xE4, 0xE4));
        const QString since =
            QDateTime::fromMSecsSinceEpoch(*document.live(1)->silentSinceMs).toString("HH:mm");
        bool said = false;
        for (const PaintedText& text : PaintedTexts(second)) {
            said = said || text.text == QString("没有回复（%1 起）").arg(since);
        }
        QVERIFY(said);
        QVERIFY(!document.live(0)->silent);

        // Stopped: the tables are the site's again.
        QTest::keyClick(site, Qt::Key_2, Qt::AltModifier);
        click(site->watchButton());
        QVERIFY(!document.watching());
        QVERIFY(site->checkButton()->isEnabled());
    }

    // On a quiet site the tiles are redrawn every second (their times follow the replies); a
    // machine whose every reply is damaged says so with its last reply's time; a line whose port
    // is gone greys its tiles, their lamps unknown; the tile's menu names every output whole.
    void theBoardFollowsTheRepliesAndGreysALineThatIsGone() {
        QTemporaryDir ports;
        const QString link = ports.filePath("ttyUSB0");
        auto gone = std::make_unique<SimProcess>(QStringList{"--address", "3", "--link", link});
        SimProcess damaged({"--address", "9", "--bad-check-at", "9"});
        Site fixture;
        fixture.lines = {Line("1号线", link), Line("2号线", damaged.path())};
        fixture.profiles.insert("走廊", MachineSettings{});
        fixture.machines = {Machine("1号线", 0x03, "大厅"), Machine("2号线", 0x09, "舞台")};
        fixture.machines[0].outputs =
            OutputNames{"投影机", "功放 1", "", "", "", "", "", "舞台灯光"};
        QVERIFY(!openFixture(fixture).isEmpty());
        QTest::keyClick(site, Qt::Key_2, Qt::AltModifier);
        click(site->watchButton());
        SiteDocument& document = site->document();
        BoardTile* hall = site->board()->tile(0);
        BoardTile* stage = site->board()->tile(1);
        QTRY_VERIFY(document.live(0)->state && document.live(1)->damaged >= 2);

        struct Paints : QObject {
            int count = 0;
            bool eventFilter(QObject*, QEvent* event) override {
                count += event->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } paints;
        hall->installEventFilter(&paints);
        QTest::qWait(2600);
        QVERIFY2(paints.count >= 2, qPrintable(QString::number(paints.count)));
        hall->removeEventFilter(&paints);
        const auto says = [](BoardTile* tile, const QString& text) {
            for (const PaintedText& painted : PaintedTexts(tile)) {
                if (painted.text.contains(text)) {
                    return true;
                }
            }
            return false;
        };
        QVERIFY(says(stage, QString("回复损坏 %1 次 · ").arg(document.live(1)->damaged).left(5)));
        QVERIFY(!says(stage, "等待回复"));

        // Three and four characters whole under the lamps, and in the tile's menu, each with
        // its state.
        QVERIFY(says(hall, "舞台灯光") && says(hall, "投影机") && says(hall, "功放 1"));
        QStringList items;
        for (QAction* action : hall->menu()->actions()) {
            items << action->text();
        }
        QVERIFY2(items.contains("CH8 舞台灯光：关着，点按开启"), qPrintable(items.join(" | ")));
        QVERIFY(items.contains("CH1 投影机：关着，点按开启"));

        QTest::mouseClick(hall, Qt::LeftButton, {}, hall->lampRect(1).center());
        QTRY_COMPARE(LampPixel(hall, 1), MachineStateView::LampColour(true));
        gone.reset();
        QTRY_VERIFY_WITH_TIMEOUT(document.live(0)->unreachable, 5000);
        QTRY_VERIFY(says(hall, "串口未打开，状态未知"));
        QCOMPARE(hall->grab().toImage().pixelColor(hall->width() / 2, 22),
                 QColor(0xE4, 0xE4, 0xE4));
        QVERIFY(LampPixel(hall, 1) != MachineStateView::LampColour(true));
        QVERIFY(stage->grab().toImage().pixelColor(stage->width() / 2, 22) !=
                QColor(0xE4, 0xE4, 0xE4));
        QVERIFY(hall->menu()->actions().last()->text().endsWith("状态未知"));
        click(site->watchButton());
    }

    // Thirty machines on two lines are on the board at 1280×720, every tile whole in sight.
    void thirtyMachinesFitTheBoardAt1280x720() {
        QStringList first;
        QStringList second;
        for (int a = 1; a <= 20; ++a) {
            first << "--address" << QString::number(a);
        }
        for (int a = 1; a <= 10; ++a) {
            second << "--address" << QString::number(a);
        }
        SimProcess one(first);
        SimProcess two(second);
        Site fixture;
        fixture.lines = {Line("1号线", one.path()), Line("2号线", two.path())};
        fixture.profiles.insert("走廊", MachineSettings{});
        for (int a = 1; a <= 20; ++a) {
            fixture.machines.push_back(Machine("1号线", a, QString("%1楼东").arg(a)));
        }
        for (int a = 1; a <= 10; ++a) {
            fixture.machines.push_back(Machine("2号线", a, QString("%1楼西").arg(a)));
        }
        QVERIFY(!openFixture(fixture).isEmpty());
        site->resize(1280, 720);
        QTest::keyClick(site, Qt::Key_2, Qt::AltModifier);
        click(site->watchButton());
        QCOMPARE(site->board()->tiles().size(), std::size_t{30});
        QTest::qWait(50);
        const QRect shown = site->board()->viewport()->rect();
        for (BoardTile* tile : site->board()->tiles()) {
            const QRect at(tile->mapTo(site->board()->viewport(), QPoint(0, 0)), tile->size());
            QVERIFY2(shown.contains(at), qPrintable(tile->accessibleName()));
        }
        // Down goes to the tile below.
        BoardTile* top = site->board()->tiles().front();
        top->setFocus();
        QTest::keyClick(top, Qt::Key_Down);
        BoardTile* below = qobject_cast<BoardTile*>(QApplication::focusWidget());
        QVERIFY(below != nullptr && below != top);
        QCOMPARE(below->mapTo(site, QPoint(0, 0)).x(), top->mapTo(site, QPoint(0, 0)).x());
        // A closed window watches nothing: the lines are free.
        site->close();
        QVERIFY(!site->document().watching());
    }

    // At 1280×720 each machine's name and its whole outcome are in sight together, after a check
    // whose outcomes are long, with output names filling their column.
    void theNameAndTheOutcomeAreSeenTogetherAt1280x720() {
        SimProcess one({"--address", "3", "--address", "17"});
        SimProcess two({"--address", "5"});
        Site fixture = TwoLines(one.path(), two.path());
        for (SiteMachine& machine : fixture.machines) {
            machine.outputs = OutputNames{"投影机", "功放 1", "功放 2", "幕布电机",
                                          "大厅灯", "插座",   "空调",   "应急照明灯"};
        }
        QVERIFY(!openFixture(fixture).isEmpty());
        site->resize(1280, 720);
        click(site->checkButton());
        waitUntilDone();
        QTableWidget* table = site->machines();
        const QRect shown = table->viewport()->rect();
        for (int row = 0; row < table->rowCount(); ++row) {
            const QTableWidgetItem* name = table->item(row, SiteWindow::MachineName);
            const QTableWidgetItem* outcome = table->item(row, SiteWindow::MachineOutcome);
            QVERIFY(!outcome->text().isEmpty());
            QVERIFY2(shown.contains(table->visualItemRect(name)), qPrintable(name->text()));
            const QRect at = table->visualItemRect(outcome);
            QVERIFY2(shown.contains(at), qPrintable(outcome->text()));
            QVERIFY2(at.width() >= table->fontMetrics().horizontalAdvance(outcome->text()),
                     qPrintable(outcome->text()));
        }
    }

    // 仅校验 on the machines whose rows are chosen, then on a line chosen; a line whose port is
    // not on this computer is marked and left out, the other line checked, the note naming it.
    void theChosenMachinesAndLinesAreRunAndAMissingPortLeavesItsLineOut() {
        SimProcess one({"--address", "3", "--address", "17"});
        SimProcess two({"--address", "5", "--address", "9"});
        QVERIFY(!openFixture(TwoLines(one.path(), two.path())).isEmpty());
        one.received();
        two.received();
        site->machines()->selectRow(3);
        click(site->checkButton());
        waitUntilDone();
        QCOMPARE(outcomes(), (QStringList{"", "", "", "一致"}));
        QCOMPARE(one.received(), QStringList());
        QCOMPARE(two.received().size(), 1);
        QCOMPARE(site->note()->text(),
                 QString("完成：一致 1 台 · 不一致 0 · 没有回复 0 · 未完成 0"));

        site->machines()->clearSelection();
        site->lines()->selectRow(0);
        click(site->checkButton());
        waitUntilDone();
        QCOMPARE(outcomes(),
                 (QStringList{"一致", "不一致：开机延时 CH3 文件 2分，机器 1 = 0.5秒", "", ""}));
        QCOMPARE(one.received().size(), 2);
        QCOMPARE(two.received(), QStringList());

        // 2号线's adapter pulled out: 1号线 is checked, 2号线 marked and named.
        site->lines()->clearSelection();
        editCell(site->lines(), 1, SiteWindow::LinePort, "/dev/ttyNOPE");
        click(site->checkButton());
        waitUntilDone();
        QCOMPARE(outcomes().mid(2), (QStringList{"", ""}));
        QCOMPARE(outcomes().first(), QString("一致"));
        QCOMPARE(one.received().size(), 2);
        const QTableWidgetItem* port = site->lines()->item(1, SiteWindow::LinePort);
        QCOMPARE(port->background().color(), QColor(0xF8, 0xC8, 0xC8));
        QVERIFY2(site->note()->text().endsWith("2号线 未运行：这台电脑上找不到串口 /dev/ttyNOPE"),
                 qPrintable(site->note()->text()));
        QVERIFY(noteIsRed());
    }

    // The report's and the sheet's file dialogs start in the site file's folder, whichever folder
    // a dialog was last used in.
    void theReportAndSheetDialogsOpenInTheSiteFilesFolder() {
        // Each dialog is answered on every tick while it is open: an answer it missed is given
        // again, never waited for.
        QString started;
        QString answer;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, &timer, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) {
                return;
            }
            started = dialog->directory().absolutePath();
            if (answer.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(answer);
                QMetaObject::invokeMethod(dialog, &QDialog::accept);
            }
        });
        timer.start();
        QTemporaryDir elsewhere;
        answer = elsewhere.filePath("x.json");
        QCOMPARE(AskSaveFileName(site, "x", "x.json", "*.json"), answer);
        QCOMPARE(LastFileFolder(), QFileInfo(answer).absolutePath());
        answer.clear();
        started.clear();
        const QString path = openFixture(TwoLines("ttyUSB0", "ttyUSB1"));
        QVERIFY(!path.isEmpty());
        click(site->sheetButton());
        QTRY_COMPARE(started, QFileInfo(path).absolutePath());
    }

    // 写入并校验全部 asks first, naming how many machines on which lines: Esc sends nothing;
    // Enter reads every machine into a backup beside the site file, then writes them.
    void applyAsksFirstThenBacksUpAndWrites() {
        SimProcess one({"--address", "3", "--address", "17"});
        SimProcess two({"--address", "5", "--address", "9"});
        Site fixture = TwoLines(one.path(), two.path());
        fixture.profiles["走廊"].delays[1] = Delay{20, false};
        QTemporaryDir own;
        const QString path = own.filePath("楼.json");
        QVERIFY(WriteSiteFile(path, fixture).isEmpty());
        QVERIFY(site->openSite(path).isEmpty());
        {
            QuestionAnswerer no(Qt::Key_Escape);
            click(site->applyButton());
            QTRY_VERIFY(!no.shown.isEmpty());
            QVERIFY2(no.shown.startsWith("将写入并校验 4 台机器：1号线 2 台，2号线 2 台。"),
                     qPrintable(no.shown));
            QVERIFY(no.shown.contains("楼-备份-"));
        }
        QTest::qWait(300);
        QCOMPARE(one.received(), QStringList());
        QCOMPARE(two.received(), QStringList());
        QCOMPARE(QDir(own.path()).entryList(QDir::Files), QStringList{"楼.json"});

        // As the writes begin, the bars count them from none (the reads into the backup are done).
        QStringList atWriting;
        QObject::connect(&site->run(), &SiteRun::backupWritten, site, [&] {
            for (QProgressBar* bar : site->progressBars()) {
                atWriting << bar->text();
            }
        });
        {
            QuestionAnswerer yes(Qt::Key_Return);
            click(site->applyButton());
            QTRY_VERIFY(!yes.shown.isEmpty());
        }
        waitUntilDone();
        QCOMPARE(atWriting, (QStringList{"1号线 写入：0/2", "2号线 写入：0/2"}));
        QCOMPARE(outcomes(), QStringList(4, "已写入，读回一致"));
        const QStringList backups = QDir(own.path()).entryList({"楼-备份-*.json"}, QDir::Files);
        QCOMPARE(backups.size(), 1);
        const SiteRead backup = ReadSiteFile(own.filePath(backups.first()));
        QVERIFY(backup.site);
        QCOMPARE(backup.site->machines.size(), std::size_t(4));
        QCOMPARE(WantedOf(*backup.site, backup.site->machines[2]), MachineSettings{});
        QVERIFY2(site->note()->text().contains(own.filePath(backups.first())),
                 qPrintable(site->note()->text()));
        // The write is a record of the visit log, naming its backup; the question Esc answered
        // wrote nothing and is not one.
        const VisitLogRead log = ReadVisitLog(path);
        QCOMPARE(log.records.size(), std::size_t{1});
        QCOMPARE(log.records[0].kind, VisitKind::Apply);
        QCOMPARE(log.records[0].backup, backups.first());
        QCOMPARE(log.records[0].machines.size(), std::size_t{4});
        // The machines took it: the interval command went out on each line.
        QVERIFY(one.output().contains("< 56 03 A7 01 14 01"));
        QVERIFY(two.output().contains("< 56 09 A7 01 14 01"));
    }

    // 取消 by its Alt shortcut while both lines are under way: the machines not done say so, and
    // the window is free again.
    void cancelMidway() {
        SimProcess one({"--address", "3"});
        SimProcess two({"--address", "5"});
        Site fixture = TwoLines(one.path(), two.path());
        for (int address = 0x20; address < 0x28; ++address) {
            fixture.machines.push_back(Machine("1号线", address, ""));
            fixture.machines.push_back(Machine("2号线", address, ""));
        }
        QVERIFY(!openFixture(fixture).isEmpty());
        click(site->checkButton());
        QVERIFY(site->cancelButton()->isEnabled());
        QVERIFY(!site->applyButton()->isEnabled());
        QTest::qWait(350);
        QTest::keyClick(site, Qt::Key_X, Qt::AltModifier);
        waitUntilDone();
        const QStringList shown = outcomes();
        QVERIFY(shown.count("已取消") >= 2);
        QVERIFY(shown.count("已取消") < shown.size());
        QVERIFY(!shown.contains(QString()));
        QVERIFY2(site->note()->text().startsWith("已取消："), qPrintable(site->note()->text()));
        QVERIFY(!site->cancelButton()->isEnabled());
        one.received();
        two.received();
        QTest::qWait(300);
        QCOMPARE(one.received(), QStringList());
        QCOMPARE(two.received(), QStringList());
    }

    // A new site: three lines added and their ports typed, one of them no port, a scan of a range
    // typed by keys; the machines found join the table with one profile for their shared
    // settings, the line that failed is named by its own name, and a second scan adds none twice.
    void scanAddsTheMachinesFound() {
        SimProcess one({"--address", "3", "--address", "17"});
        SimProcess two({"--address", "5"});
        click(site->addLineButton());
        click(site->addLineButton());
        click(site->addLineButton());
        QCOMPARE(column(site->lines(), SiteWindow::LineName),
                 (QStringList{"1号线", "2号线", "3号线"}));
        editCell(site->lines(), 0, SiteWindow::LineName, "北线");
        editCell(site->lines(), 0, SiteWindow::LinePort, "/nonexistent/tty");
        editCell(site->lines(), 1, SiteWindow::LinePort, one.path());
        editCell(site->lines(), 2, SiteWindow::LinePort, two.path());
        // A port this computer does not have is refused before anything is sent.
        click(site->scanButton());
        QVERIFY(!site->run().running());
        QVERIFY2(site->note()->text().contains(
                     "线路 第 1 行 端口：这台电脑上找不到串口 /nonexistent/tty"),
                 qPrintable(site->note()->text()));
        QCOMPARE(one.received(), QStringList());
        QCOMPARE(two.received(), QStringList());
        // One that cannot be told apart before it is opened fails only when the run opens it: a
        // server that refuses the connection.
        editCell(site->lines(), 0, SiteWindow::LinePort, "socket://127.0.0.1:1");
        editCell(site->lines(), 1, SiteWindow::LinePort, one.path());
        editCell(site->lines(), 2, SiteWindow::LinePort, two.path());
        editCell(site->lines(), 1, SiteWindow::LineTimeout, "100");
        editCell(site->lines(), 2, SiteWindow::LineTimeout, "100");
        typeInto(site->scanTo(), "12");
        QCOMPARE(site->scanTo()->value(), 0x12);
        for (int round = 0; round < 2; ++round) {
            click(site->scanButton());
            waitUntilDone();
            QCOMPARE(column(site->machines(), SiteWindow::MachineLine),
                     (QStringList{"2号线", "2号线", "3号线"}));
            QCOMPARE(column(site->machines(), SiteWindow::MachineAddress),
                     (QStringList{"03", "11", "05"}));
            QCOMPARE(column(site->machines(), SiteWindow::MachineProfile), QStringList(3, "设置1"));
            QCOMPARE(column(site->profiles(), SiteWindow::ProfileName), QStringList{"设置1"});
            const QStringList note = site->note()->text().split('\n');
            QCOMPARE(note.size(), 2);
            QCOMPARE(note[0],
                     QString("扫描完成：找到 3 台机器，新加入 %1 台").arg(round == 0 ? 3 : 0));
            QVERIFY2(note[1].startsWith("北线："), qPrintable(note[1]));
        }
        const std::optional<Site> scanned = site->siteOfTables();
        QVERIFY(scanned);
        QCOMPARE(scanned->profiles.value("设置1"), MachineSettings{});
    }
};

QTEST_MAIN(SiteWindowTest)
#include "site_window_test.moc"
