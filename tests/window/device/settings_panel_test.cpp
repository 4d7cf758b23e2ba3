// "设备通信"'s settings files and writes with a read-back check, as a user meets them, against
// cmdlookup-sim on a pseudo-terminal: "打开…" into the main window, "保存…" of a machine reply,
// "写入并校验" to the main window's address, and the scan's "写入所选机器" to several machines.
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "catalogue/command_types.h"
#include "command/byte_rules.h"
#include "device/frame_text.h"
#include "device/machine_settings.h"
#include "settings/settings_file.h"
#include "tests/support/device_window_driver.h"
#include "tests/support/message_catcher.h"
#include "tests/support/sim_process.h"
#include "window/device/line_log.h"
#include "window/device/log_panel.h"
#include "window/device/scan_panel.h"
#include "window/device/settings_panel.h"
#include "window/device/state_panel.h"
#include "window/device/write_preview.h"
#include "window/shared/device_texts.h"
#include "window/shared/machine_state_view.h"

using namespace cmdlookup;

namespace {

constexpr int kSwitchOnType = 4;
constexpr int kMachineQueryType = 14;

QString Spaced(const Bytes& bytes) {
    return QString::fromStdString(WriteFrameText(bytes, TextForm::Spaced));
}

// Settings unlike the delay table's start: every delay its own, some in minutes, cascaded and
// locked.
MachineSettings Distinct() {
    MachineSettings settings;
    for (std::size_t i = 0; i < settings.delays.size(); ++i) {
        settings.delays[i] = Delay{static_cast<int>(10 + 6 * i), i % 4 == 3};
    }
    settings.cascaded = true;
    settings.locked = true;
    return settings;
}

QString Matched(int address) {
    WriteResult result;
    result.address = address;
    result.outcome = WriteResult::Matched;
    return WriteResultText(result);
}

// Answers the question a write asks with the key a user presses (Enter writes, Esc does not),
// and keeps what it showed and how: the question, and the settings and frames as the text that
// can be selected and copied, with whether each of its lines fits the text's width.
class ConfirmAnswerer {
public:
    explicit ConfirmAnswerer(Qt::Key key) : key_(key) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { answer(); });
        timer_.start();
    }
    QStringList shown;
    bool linesFit = true;
    bool fixedPitch = false;

private:
    void answer() {
        auto* box = qobject_cast<WritePreview*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        QPlainTextEdit* details = box->details();
        const QFontMetrics metrics(details->font());
        for (const QString& line : details->toPlainText().split(u'\n')) {
            linesFit = linesFit && metrics.horizontalAdvance(line) < details->viewport()->width();
        }
        // Fixed in fact: what fontconfig says of a family is not always so (Noto Sans Mono).
        const int width = metrics.horizontalAdvance(u'0');
        fixedPitch = width > 0 && metrics.horizontalAdvance(u'i') == width &&
                     metrics.horizontalAdvance(u'W') == width &&
                     metrics.horizontalAdvance(u' ') == width &&
                     metrics.horizontalAdvance(u'A') == width;
        // What a user who selects it all and copies it gets.
        details->setFocus();
        QTest::keyClick(details, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(details, Qt::Key_C, Qt::ControlModifier);
        shown << box->question() + u'\n' + QGuiApplication::clipboard()->text();
        // The key where the focus is: on the text, or back on the button it opened with; one
        // question and the next, across the tests, take turns.
        static int answered = 0;
        if (answered++ % 2 == 0) {
            QTest::keyClick(details, key_);
        } else {
            box->writeButton()->setFocus();
            QTest::keyClick(box->writeButton(), key_);
        }
    }
    Qt::Key key_;
    QTimer timer_;
};

// Answers the next file dialog: chooses `answer`, or cancels when it is empty; keeps the folder
// it started in.
class FileDialogAnswerer {
public:
    explicit FileDialogAnswerer(QString answer) : answer_(std::move(answer)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { respond(); });
        timer_.start();
    }
    QString startedIn;

private:
    void respond() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible() || !startedIn.isNull()) {
            return;
        }
        startedIn = dialog->directory().absolutePath();
        if (answer_.isEmpty()) {
            dialog->reject();
            return;
        }
        // Typed into the name field, as a user does. selectFile() would leave that field alone
        // whenever it has the focus (as it has once the dialog is active), and the dialog would
        // then return the name the panel suggested.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name != nullptr);
        name->setText(answer_);
        QMetaObject::invokeMethod(dialog, &QDialog::accept);
    }
    QString answer_;
    QTimer timer_;
};

}  // namespace

class SettingsPanelTest : public QObject, DeviceWindowDriver {
    Q_OBJECT

private:
    QTemporaryDir dir;

    SettingsPanel* panel() const { return device->settings(); }
    ScanPanel* scan() const { return device->scan(); }
    QString file(const QString& name) const { return dir.filePath(name); }

    // The delay table, the minute boxes and the choices hold `settings`, in the window's radix.
    void showsInWindow(const MachineSettings& settings) {
        const Radix radix = InputRadix(*form);
        ForEachDelay([&](DelayIndex d) {
            const Delay& delay = settings.delays[static_cast<std::size_t>(DelayPosition(d))];
            QCOMPARE(edit(DelayEdit(d))->text(),
                     QString::fromStdString(FormatFieldByte(radix, delay.value)));
            QCOMPARE(form->isChecked(MinuteBox(d)), delay.minutes);
        });
        QCOMPARE(panel()->cascadeChoice()->currentData().toBool(), settings.cascaded);
        QCOMPARE(panel()->lockChoice()->currentData().toBool(), settings.locked);
    }

    // Opens `settings` as a file, as "打开…" does once its dialog has a path.
    void open(const MachineSettings& settings) {
        const QString path = file(QStringLiteral("open.json"));
        QCOMPARE(WriteSettingsFile(path, settings), QString());
        QCOMPARE(panel()->openSettings(path), QString());
    }

    // The frames a write of `settings` sends to `address`, the read-back query last.
    static QStringList writeFrames(const MachineSettings& settings, std::uint8_t address) {
        QStringList frames;
        for (const Bytes& frame : SettingsFrames(settings, address)) {
            frames << Spaced(frame);
        }
        frames << Spaced(MachineQueryFrame(address));
        return frames;
    }

    // Scans 01..08 and chooses every machine found, with Ctrl+A in the list.
    void scanAndChooseAll(int expected) {
        typeInto(scan()->scanFrom(), QStringLiteral("1"));
        typeInto(scan()->scanTo(), QStringLiteral("8"));
        click(scan()->scanButton());
        QTRY_VERIFY_WITH_TIMEOUT(scan()->scanButton()->isEnabled(), 10000);
        QCOMPARE(scan()->scanResults()->count(), expected);
        scan()->scanResults()->setFocus();
        QTest::keyClick(scan()->scanResults(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(scan()->scanResults()->selectedItems().size(), expected);
    }

    QStringList resultLines() const {
        QStringList lines;
        for (int i = 0; i < scan()->writeResults()->count(); ++i) {
            lines << scan()->writeResults()->item(i)->text();
        }
        return lines;
    }

private slots:
    void initTestCase() { keepSettingsApart(); }

    void init() {
        showFreshMainWindow();
        openDeviceWindow();
    }

    void cleanup() { form.reset(); }

    // A file opens into the interval command, keeping the address the user had typed; in
    // decimal too, where the table shows the same values in the other radix.
    void openingAFileFillsTheIntervalCommand() {
        for (const bool hex : {true, false}) {
            chooseType(kSwitchOnType);
            if (form->isChecked(Box::CheckBox1) != hex) {
                QTest::mouseClick(form->findChild<QCheckBox*>(), Qt::LeftButton);
            }
            QCOMPARE(form->isChecked(Box::CheckBox1), hex);
            typeInto(Field::Edit2, QStringLiteral("17"));
            const MachineSettings settings = Distinct();
            open(settings);
            QCOMPARE(form->selectedType(), kIntervalType);
            showsInWindow(settings);
            QCOMPARE(edit(Field::Edit2)->text(), QStringLiteral("17"));
            const std::uint8_t address = hex ? 0x17 : 17;
            QCOMPARE(command(), Spaced(SettingsFrames(settings, address).front()));
        }
    }

    // A file the panel cannot read is named with its fault, and nothing in the main window moves.
    void aFileThatCannotBeReadChangesNothing() {
        chooseType(kSwitchOnType);
        typeInto(Field::Edit2, QStringLiteral("03"));
        const QString before = command();
        const QString path = file(QStringLiteral("broken.json"));
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(
            QByteArray(SettingsToJson(Distinct())).replace("\"version\": 1", "\"version\": 9"));
        broken.close();
        const QString error = panel()->openSettings(path);
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(QStringLiteral("version")) && error.contains(QStringLiteral("9")),
                 qPrintable(error));
        QCOMPARE(panel()->note()->text(), error);
        QCOMPARE(form->selectedType(), kSwitchOnType);
        QCOMPARE(command(), before);
    }

    // "保存…" keeps the last machine reply; the file reads back as the reply's settings.
    void savingKeepsTheLastMachineReply() {
        QVERIFY(!panel()->saveButton()->isEnabled());
        SimProcess sim({"--address", "5", "--no-wire-time"});
        connectTo(sim.path());
        chooseType(kMachineQueryType);
        typeInto(Field::Edit2, QStringLiteral("05"));
        click(device->sending()->sendButton());
        QTRY_VERIFY(panel()->saveButton()->isEnabled());
        const QString path = file(QStringLiteral("machine-05.json"));
        QCOMPARE(panel()->saveMachine(path), QString());
        const SettingsRead read = ReadSettingsFile(path);
        QVERIFY2(read.settings, qPrintable(read.error));
        QVERIFY(read.settings->source);
        QCOMPARE(read.settings->source->address, 5);
        QCOMPARE(read.settings->delays, MachineSettings::DefaultDelays());
    }

    // "写入并校验" shows the frames first, sends them to the main window's address in order and
    // reads the machine back; Esc at the question sends nothing.
    void writeAndCheckSendsWhatWasShownAndReadsItBack() {
        SimProcess sim({"--address", "3", "--no-wire-time"});
        connectTo(sim.path());
        const MachineSettings settings = Distinct();
        open(settings);
        typeInto(Field::Edit2, QStringLiteral("03"));
        sim.received();
        {
            ConfirmAnswerer no(Qt::Key_Escape);
            click(panel()->writeButton());
            QTRY_COMPARE(no.shown.size(), 1);
        }
        QVERIFY(sim.received().isEmpty());

        ConfirmAnswerer yes(Qt::Key_Return);
        click(panel()->writeButton());
        QTRY_COMPARE(yes.shown.size(), 1);
        for (const QString& frame : writeFrames(settings, 3)) {
            QVERIFY2(yes.shown.front().contains(frame), qPrintable(frame));
        }
        // Copied whole, each frame on its line with its decoding, in a fixed-width text where
        // every line fits.
        QVERIFY(yes.shown.front().contains(QStringLiteral("开机延时：LCD:")));
        QVERIFY(yes.fixedPitch);
        QVERIFY(yes.linesFit);
        QTRY_VERIFY(panel()->writeButton()->isEnabled());
        QCOMPARE(panel()->note()->text(), Matched(3));
        QCOMPARE(sim.received(), writeFrames(settings, 3));
    }

    // A write has the line to itself: a watch of the machine being written sends nothing while
    // it runs, its note says why, and it goes on after.
    void aWatchWaitsForAWriteAndSaysSo() {
        SimProcess sim({"--address", "3", "--no-wire-time"});
        connectTo(sim.path());
        StatePanel* state = device->state();
        typeInto(state->watchAddress(), "03");
        typeInto(state->watchEvery(), "100");
        click(state->watchButton());
        QTRY_VERIFY(state->stateView()->reply().has_value());
        open(Distinct());
        typeInto(Field::Edit2, QStringLiteral("03"));
        ConfirmAnswerer yes(Qt::Key_Return);
        click(panel()->writeButton());
        QTRY_COMPARE(state->watchNote()->text(),
                     QString("监视暂停：正在写入设置，写入结束后继续（地址 03）"));
        QTRY_VERIFY(panel()->writeButton()->isEnabled());
        QCOMPARE(panel()->note()->text(), Matched(3));
        QTRY_COMPARE(state->watchNote()->text(), QString("监视中：地址 03，每 100 毫秒"));
        QVERIFY(state->watch().running());
        click(state->watchButton());
    }

    // A machine that keeps one delay is reported with that field, both values, and not as
    // written.
    void aMachineThatDoesNotTakeADelayIsNotCalledWritten() {
        SimProcess sim({"--address", "3", "--no-wire-time", "--keep-delay", "2"});
        connectTo(sim.path());
        open(Distinct());
        typeInto(Field::Edit2, QStringLiteral("03"));
        ConfirmAnswerer yes(Qt::Key_Return);
        click(panel()->writeButton());
        QTRY_VERIFY(panel()->writeButton()->isEnabled() && !panel()->note()->text().isEmpty() &&
                    !panel()->note()->text().startsWith(QStringLiteral("正在")));
        const QString note = panel()->note()->text();
        QVERIFY2(note.startsWith(QStringLiteral("地址 03：读回不一致：开机延时 CH1 写入 ")),
                 qPrintable(note));
    }

    // What is written is read strictly: a delay or an address that is not a plain number in range
    // is named and nothing is sent, not even the question.
    void anUnreadableDelayOrAddressIsNamedAndNothingIsSent() {
        SimProcess sim({"--address", "3", "--no-wire-time"});
        connectTo(sim.path());
        open(Distinct());
        typeInto(Field::Edit2, QStringLiteral("03"));
        sim.received();
        ConfirmAnswerer yes(Qt::Key_Return);

        typeInto(edit(DelayEdit({1, 2})), QStringLiteral("7g"));
        click(panel()->writeButton());
        QVERIFY2(panel()->note()->text().contains(QStringLiteral("关机延时 CH2 的“7g”")),
                 qPrintable(panel()->note()->text()));

        typeInto(edit(DelayEdit({1, 2})), QStringLiteral("20"));
        typeInto(Field::Edit2, QStringLiteral("00"));  // the broadcast address reads nothing back
        click(panel()->writeButton());
        QVERIFY2(panel()->note()->text().contains(QStringLiteral("“00”")),
                 qPrintable(panel()->note()->text()));
        QTest::qWait(100);
        QVERIFY(yes.shown.isEmpty());
        QVERIFY(sim.received().isEmpty());
    }

    // The scan's batch: every chosen machine written and read back in turn, one result line
    // each; one machine that does not take the settings does not stop the others.
    void writingTheChosenMachinesGivesALineEach() {
        SimProcess sim({"--address", "3", "--address", "5", "--address", "7", "--no-wire-time",
                        "--faulty", "5", "--ignore-lock"});
        connectTo(sim.path());
        open(Distinct());
        scanAndChooseAll(3);
        ConfirmAnswerer yes(Qt::Key_Return);
        click(scan()->writeButton());
        QTRY_COMPARE(yes.shown.size(), 1);
        QVERIFY(yes.shown.front().contains(QStringLiteral("03 05 07")));
        QTRY_VERIFY_WITH_TIMEOUT(scan()->writeButton()->isEnabled(), 10000);
        const QStringList lines = resultLines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], Matched(3));
        QVERIFY2(lines[1].startsWith(QStringLiteral("地址 05：读回不一致：锁定 写入 锁定，读回 ")),
                 qPrintable(lines[1]));
        QCOMPARE(lines[2], Matched(7));
        QCOMPARE(scan()->writeProgress()->value(), 3);
        QCOMPARE(scan()->scanNote()->text(), QString(device_texts::kWriteDone).arg(3).arg(2));
    }

    // Cancel ends the batch: the machines not yet done are listed as cancelled, none as written.
    void cancellingTheBatchClaimsNothingMore() {
        SimProcess sim({"--address", "3", "--address", "5", "--address", "7"});
        connectTo(sim.path());
        open(Distinct());
        scanAndChooseAll(3);
        ConfirmAnswerer yes(Qt::Key_Return);
        click(scan()->writeButton());
        QTRY_VERIFY(scan()->cancelWriteButton()->isEnabled());
        click(scan()->cancelWriteButton());
        QTRY_VERIFY(scan()->writeButton()->isEnabled());
        const QStringList lines = resultLines();
        QCOMPARE(lines.size(), 3);
        for (int i = 0; i < lines.size(); ++i) {
            QVERIFY2(lines[i] == Matched(3 + 2 * i) || lines[i].contains(QStringLiteral("已取消")),
                     qPrintable(lines[i]));
        }
        QVERIFY(lines.back().contains(QStringLiteral("已取消")));
        QVERIFY(scan()->scanNote()->text().startsWith(QStringLiteral("写入已取消")));
        // The bar says how far it got: the machines that were done, not the ones cancelled.
        const auto done = lines.size() - lines.filter(QStringLiteral("已取消")).size();
        QCOMPARE(scan()->writeProgress()->value(), static_cast<int>(done));
        QVERIFY(done < 3);
    }

    // "载入间隔表" loads the whole of a machine's settings: its delays into the main window, its
    // cascade and lock into the choices, and the note says what. A written machine's row in the
    // scan list shows what its read-back found.
    void loadingTakesCascadeAndLockAndAWrittenRowFollowsItsReadBack() {
        SimProcess sim({"--address", "3", "--no-wire-time"});
        connectTo(sim.path());
        scanAndChooseAll(1);
        const QListWidgetItem* row = scan()->scanResults()->item(0);
        QVERIFY2(row->text().contains(QStringLiteral("非级联")) &&
                     row->text().contains(QStringLiteral("未锁定")),
                 qPrintable(row->text()));
        const MachineSettings settings = Distinct();  // cascaded and locked
        open(settings);
        {
            ConfirmAnswerer yes(Qt::Key_Return);
            click(scan()->writeButton());
            QTRY_VERIFY_WITH_TIMEOUT(
                scan()->writeButton()->isEnabled() && scan()->writeResults()->count() == 1, 10000);
        }
        QCOMPARE(resultLines(), QStringList{Matched(3)});
        QVERIFY2(row->text().startsWith(QStringLiteral("地址 03：级联，")) &&
                     row->text().endsWith(QStringLiteral("，锁定")),
                 qPrintable(row->text()));

        // The choices say plain, the delays are typed over; loading the machine's reply (the
        // read-back) brings back all it holds.
        MachineSettings plain;
        open(plain);
        QVERIFY(!panel()->cascadeChoice()->currentData().toBool());
        QTRY_VERIFY(panel()->loadButton()->isEnabled());
        click(panel()->loadButton());
        showsInWindow(settings);
        QCOMPARE(edit(Field::Edit2)->text(), QStringLiteral("03"));
        QCOMPARE(panel()->note()->text(), QString(device_texts::kLoaded).arg("03", "级联", "锁定"));
    }

    // Refusals say the range in the radix the entry is typed in, and an empty entry that it is
    // empty.
    void refusalsSpeakTheRadixOfTheEntry_data() {
        QTest::addColumn<bool>("hex");
        QTest::addColumn<QString>("delay");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("note");
        QTest::newRow("hex delay 79") << true << "79"
                                      << "03"
                                      << "关机延时 CH2 的“79”不是 00-78 的十六进制数，未写入";
        QTest::newRow("decimal delay 121") << false << "121"
                                           << "3"
                                           << "关机延时 CH2 的“121”不是 0-120 的十进制数，未写入";
        QTest::newRow("empty delay") << true << ""
                                     << "03"
                                     << "关机延时 CH2 为空，未写入";
        QTest::newRow("decimal address 0") << false << "20"
                                           << "0"
                                           << "主窗口的地址“0”不是 1-255 的十进制数，未写入";
        QTest::newRow("hex address 00") << true << "20"
                                        << "00"
                                        << "主窗口的地址“00”不是 01-FF 的十六进制数，未写入";
        QTest::newRow("empty address") << true << "20"
                                       << ""
                                       << "主窗口的地址为空，未写入";
    }

    void refusalsSpeakTheRadixOfTheEntry() {
        QFETCH(bool, hex);
        QFETCH(QString, delay);
        QFETCH(QString, address);
        QFETCH(QString, note);
        SimProcess sim({"--address", "3", "--no-wire-time"});
        connectTo(sim.path());
        MessageCatcher messages;  // the main window's own word on a delay out of range
        chooseType(kIntervalType);
        if (form->isChecked(Box::CheckBox1) != hex) {
            QTest::mouseClick(form->checkBox(Box::CheckBox1), Qt::LeftButton, {},
                              QPoint(8, form->checkBox(Box::CheckBox1)->height() / 2));
        }
        QCOMPARE(form->isChecked(Box::CheckBox1), hex);
        for (const auto& [field, text] :
             {std::pair{edit(DelayEdit({1, 2})), delay}, {edit(Field::Edit2), address}}) {
            typeInto(field, text);
            if (text.isEmpty()) {
                QTest::keyClick(field, Qt::Key_Delete);
            }
            QCOMPARE(field->text(), text);
        }
        ConfirmAnswerer yes(Qt::Key_Return);
        click(panel()->writeButton());
        QCOMPARE(panel()->note()->text(), note);
        QTest::qWait(50);
        QVERIFY(yes.shown.isEmpty());
    }

    // A note belongs to the last action: a refusal's red note goes when a batch is written after
    // it; the batch's own refusal is red like the panel's, and the results before it go.
    void aNoteBelongsToTheLastAction() {
        SimProcess sim({"--address", "3", "--address", "5", "--no-wire-time", "--ignore-lock"});
        connectTo(sim.path());
        open(Distinct());
        typeInto(Field::Edit2, QStringLiteral("03"));
        typeInto(edit(DelayEdit({1, 2})), QStringLiteral("7g"));
        click(panel()->writeButton());
        const QString refusal = panel()->note()->text();
        QVERIFY2(refusal.endsWith(QStringLiteral("未写入")), qPrintable(refusal));
        const QColor red = panel()->note()->palette().color(QPalette::WindowText);
        QVERIFY(red != scan()->scanNote()->palette().color(QPalette::WindowText));

        // The batch refuses the same delay, in red too, where the batch is.
        scanAndChooseAll(2);
        click(scan()->writeButton());
        QCOMPARE(scan()->scanNote()->text(), refusal);
        QCOMPARE(scan()->scanNote()->palette().color(QPalette::WindowText), red);

        // Fixed, the batch writes; the panel's refusal is gone.
        typeInto(edit(DelayEdit({1, 2})), QStringLiteral("20"));
        {
            ConfirmAnswerer yes(Qt::Key_Return);
            click(scan()->writeButton());
            QTRY_VERIFY_WITH_TIMEOUT(
                scan()->writeButton()->isEnabled() && scan()->writeResults()->count() == 2, 10000);
        }
        QCOMPARE(panel()->note()->text(), QString());
        QVERIFY(scan()->scanNote()->palette().color(QPalette::WindowText) != red);

        // A new refusal: the old results go with it.
        typeInto(edit(DelayEdit({1, 2})), QStringLiteral("7g"));
        click(scan()->writeButton());
        QCOMPARE(scan()->scanNote()->text(), refusal);
        QCOMPARE(scan()->writeResults()->count(), 0);
        QVERIFY(!scan()->writeResults()->isVisible());
    }

    // At the size of a laptop screen the batch's results are read whole, copied with Ctrl+A and
    // Ctrl+C, saved, and each is in the log; before anything runs the scan tab shows no idle bar
    // or empty results box.
    void batchResultsAreReadWholeCopiedSavedAndLogged() {
        SimProcess sim({"--address", "2", "--address", "3", "--address", "5", "--address", "7",
                        "--no-wire-time", "--faulty", "5", "--ignore-lock"});
        device->resize(1280, 680);
        device->tabs()->setCurrentWidget(scan());
        QTRY_COMPARE(device->size(), QSize(1280, 680));
        QVERIFY(!scan()->scanProgress()->isVisible());
        QVERIFY(!scan()->writeProgress()->isVisible());
        QVERIFY(!scan()->writeResults()->isVisible());
        connectTo(sim.path());
        open(Distinct());
        scanAndChooseAll(4);
        QVERIFY(scan()->scanProgress()->isVisible());
        {
            ConfirmAnswerer yes(Qt::Key_Return);
            click(scan()->writeButton());
            QTRY_VERIFY_WITH_TIMEOUT(
                scan()->writeButton()->isEnabled() && scan()->writeResults()->count() == 4, 20000);
        }
        QListWidget* results = scan()->writeResults();
        QVERIFY(results->isVisible());
        QApplication::processEvents();
        for (int i = 0; i < results->count(); ++i) {
            const QRect row = results->visualItemRect(results->item(i));
            QVERIFY2(results->viewport()->rect().contains(row),
                     qPrintable(results->item(i)->text()));
            QVERIFY(!results->viewport()->visibleRegion().intersected(row).isEmpty());
        }
        const QStringList lines = resultLines();
        QCOMPARE(lines.size(), 4);
        for (QPushButton* button : {scan()->copyResultsButton(), scan()->saveResultsButton()}) {
            QCOMPARE(button->visibleRegion().boundingRect(), button->rect());
        }

        results->setFocus();
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(results, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(results, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), lines.join(u'\n') + u'\n');

        const QString path = file(QStringLiteral("results.txt"));
        QCOMPARE(scan()->saveResults(path), QString());
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly | QIODevice::Text));  // CRLF on Windows
        QCOMPARE(QString::fromUtf8(saved.readAll()), lines.join(u'\n') + u'\n');

        const LineLog& log = *device->logPanel()->log();
        QStringList logged;
        for (int i = 0; i < log.rowCount(); ++i) {
            if (log.entry(i).kind == LogEntry::Event && log.entry(i).decoding.startsWith("地址 ")) {
                logged << log.entry(i).decoding;
            }
        }
        QCOMPARE(logged, lines);
    }

    // A write's result comes in the log after the exchange it reports on: a machine that does not
    // answer the read-back, then what that means for the write.
    void aResultIsLoggedAfterTheExchangeItReportsOn() {
        SimProcess sim({"--address", "3", "--no-wire-time"});
        connectTo(sim.path());
        open(Distinct());
        typeInto(Field::Edit2, QStringLiteral("07"));
        ConfirmAnswerer yes(Qt::Key_Return);
        click(panel()->writeButton());
        const QString result = QStringLiteral("地址 07：没有回复，未确认写入");
        QTRY_VERIFY_WITH_TIMEOUT(
            panel()->writeButton()->isEnabled() && panel()->note()->text() == result, 20000);
        const LineLog& log = *device->logPanel()->log();
        int resultRow = -1;
        for (int i = 0; i < log.rowCount(); ++i) {
            if (log.entry(i).kind == LogEntry::Event && log.entry(i).decoding == result) {
                resultRow = i;
            }
        }
        QVERIFY2(resultRow > 0, qPrintable(log.text()));
        const LogEntry& before = log.entry(resultRow - 1);
        QVERIFY2(before.kind == LogEntry::NoReply, qPrintable(log.text()));
        QCOMPARE(before.bytes, Spaced(MachineQueryFrame(7)));
    }

    // Each file dialog starts in the folder the last one was used in.
    void fileDialogsStartInTheLastFolderUsed() {
        SimProcess sim({"--address", "5", "--no-wire-time"});
        connectTo(sim.path());
        chooseType(kMachineQueryType);
        typeInto(Field::Edit2, QStringLiteral("05"));
        click(device->sending()->sendButton());
        QTRY_VERIFY(panel()->saveButton()->isEnabled());
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("site")));
        const QString site = QDir(file(QStringLiteral("site"))).absolutePath();
        const QString saved = site + QStringLiteral("/machine-05.json");
        {
            FileDialogAnswerer answer(saved);
            click(panel()->saveButton());
            QTRY_VERIFY(!answer.startedIn.isNull());
        }
        QTRY_VERIFY(QFile::exists(saved));
        for (QPushButton* button :
             {panel()->openButton(), device->findChild<QPushButton*>("saveLogButton")}) {
            FileDialogAnswerer answer(QString{});
            click(button);
            QTRY_VERIFY(!answer.startedIn.isNull());
            QCOMPARE(answer.startedIn, site);
        }
    }
};

QTEST_MAIN(SettingsPanelTest)
#include "settings_panel_test.moc"
