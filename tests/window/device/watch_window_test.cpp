// "监视" in the device window as a user meets it, against cmdlookup-sim on a pseudo-terminal: the
// watch started and stopped with real clicks and keys, the picture following the machine, the
// note beside it, the log folding what repeats.
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/support/device_window_driver.h"
#include "window/device/line_log.h"
#include "window/device/log_panel.h"
#include "window/device/scan_panel.h"
#include "window/device/state_panel.h"
#include "window/shared/device_texts.h"
#include "window/shared/machine_state_view.h"

using namespace cmdlookup;

namespace {

constexpr int kSwitchOnType = 4;  // 开启某一路
const QString kQuery05 = "55 05 A8 00 00 AD";

}  // namespace

class WatchWindowTest : public QObject, DeviceWindowDriver {
    Q_OBJECT

private:
    StatePanel* state() const { return device->state(); }
    LineLog* log() const { return device->logPanel()->log(); }

    // Types the address and the interval into the state panel and clicks "监视".
    void startWatch(const QString& address, int everyMs) {
        typeInto(state()->watchAddress(), address);
        typeInto(state()->watchEvery(), QString::number(everyMs));
        QCOMPARE(state()->watchEvery()->value(), everyMs);
        click(state()->watchButton());
        QVERIFY(state()->watchButton()->isChecked());
        QVERIFY(state()->watch().running());
        QVERIFY(!state()->watchAddress()->isEnabled());
        QVERIFY(!state()->watchEvery()->isEnabled());
    }

    void waitForState(const std::function<bool(const StatusReply&)>& check) {
        QTRY_VERIFY(state()->stateView()->reply() && check(*state()->stateView()->reply()));
    }

    // The watch has stopped and the panel is ready for the next.
    void verifyStopped(const QString& note) {
        QVERIFY(!state()->watch().running());
        QVERIFY(!state()->watchButton()->isChecked());
        QVERIFY(state()->watchAddress()->isEnabled());
        QVERIFY(state()->watchEvery()->isEnabled());
        QCOMPARE(state()->watchNote()->text().section(u'\n', 0, 0), note);
    }

private slots:
    void initTestCase() { keepSettingsApart(); }

    void init() { showFreshMainWindow(); }

    void cleanup() { form.reset(); }

    void watchFollowsTheMachineAndStopsByItsButton() {
        SimProcess sim({"--address", "5", "--no-wire-time"});
        QVERIFY(!sim.path().isEmpty());
        openDeviceWindow();
        QVERIFY(!state()->watchButton()->isEnabled());  // no port yet
        QCOMPARE(state()->watchEvery()->value(), 1000);
        connectTo(sim.path());
        startWatch("5", 100);
        QCOMPARE(state()->watchNote()->text(), QString("监视中：地址 05，每 100 毫秒"));
        waitForState([](const StatusReply& r) { return r.address == 5; });
        QCOMPARE(state()->stateView()->reply()->outputs & 0x06, 0);  // outputs 2 and 3 are off

        // The same exchange again and again is one pair of rows in the log, counted.
        QTRY_VERIFY(log()->rowCount() == 3 && log()->count(2) >= 3);
        QCOMPARE(log()->entry(1).kind, LogEntry::Sent);
        QCOMPARE(log()->entry(1).bytes, kQuery05);
        QCOMPARE(log()->entry(2).kind, LogEntry::Received);
        QVERIFY(log()->count(1) - log()->count(2) <= 1);  // the next query may be under way
        const QString copied = log()->text(QList<int>{2});
        QVERIFY2(copied.contains(QString("×%1，首次 ").arg(log()->count(2))), qPrintable(copied));

        // Another frame from the main window switches output 3 on; it takes its turn between
        // the watch's queries, and the picture follows the machine.
        chooseType(kSwitchOnType);
        typeInto(Field::Edit2, "05");
        typeInto(Field::Edit4, "03");
        QCOMPARE(command(), QString("55 05 A0 00 03 A6"));
        click(device->sending()->sendButton());
        waitForState([](const StatusReply& r) { return (r.outputs & 0x04) != 0; });
        MachineStateView* view = state()->stateView();
        QTRY_COMPARE(view->grab().toImage().pixelColor(view->lampRect(3).center()),
                     MachineStateView::LampColour(true));
        QCOMPARE(view->grab().toImage().pixelColor(view->lampRect(2).center()),
                 MachineStateView::LampColour(false));
        // In the log: the folded exchange, the switch command, and the new exchange folding.
        QTRY_VERIFY(log()->rowCount() == 6 && log()->count(5) >= 3);
        QCOMPARE(log()->entry(3).bytes, QString("55 05 A0 00 03 A6"));
        QCOMPARE(log()->entry(4).bytes, kQuery05);
        QVERIFY(log()->entry(5).decoding != log()->entry(2).decoding);

        click(state()->watchButton());
        verifyStopped("监视已停止");
        sim.received();  // what was under way when it stopped
        QTest::qWait(400);
        QCOMPARE(sim.received(), QStringList());
    }

    void watchStopsWhenThePortCloses_data() {
        QTest::addColumn<bool>("vanish");
        QTest::newRow("closed by its button") << false;
        QTest::newRow("gone, as an adapter pulled out") << true;
    }

    void watchStopsWhenThePortCloses() {
        QFETCH(bool, vanish);
        SimProcess sim({"--address", "5", "--no-wire-time"});
        openDeviceWindow();
        click(device->connection()->reconnectBox());  // turned off: a port gone stays gone
        connectTo(sim.path());
        startWatch("5", 100);
        QTRY_VERIFY(log()->rowCount() >= 3);
        if (vanish) {
            sim.kill();
        } else {
            click(device->connection()->openButton());
        }
        QTRY_VERIFY(!device->link().isOpen());
        verifyStopped(vanish ? QString("监视已停止：串口 %1 已断开").arg(sim.path())
                             : QString("监视已停止：串口已关闭"));
        QVERIFY(!state()->watchButton()->isEnabled());
        // The note keeps its reason.
        QTest::qWait(150);
        QVERIFY(state()->watchNote()->text().startsWith("监视已停止："));
    }

    void theNoteCountsNoRepliesAndDamagedReplies() {
        SimProcess sim({"--address", "5", "--no-wire-time", "--no-reply-every", "3",
                        "--bad-check-every", "2"});
        openDeviceWindow();
        connectTo(sim.path());
        startWatch("5", 100);
        const QRegularExpression counts(
            "无回复 (\\d+) 次，校验错误 (\\d+) 次，最近一次在 \\d\\d:\\d\\d:\\d\\d");
        QRegularExpressionMatch match;
        QTRY_VERIFY_WITH_TIMEOUT((match = counts.match(state()->watchNote()->text())).hasMatch() &&
                                     match.captured(1).toInt() >= 2 &&
                                     match.captured(2).toInt() >= 2,
                                 10000);
        QVERIFY(state()->watchNote()->text().startsWith("监视中：地址 05"));
        // Damaged replies are not taken as the machine's state; good ones still are.
        waitForState([](const StatusReply& r) { return r.address == 5; });
        int noReplies = 0;
        int damaged = 0;
        for (int row = 0; row < log()->rowCount(); ++row) {
            noReplies += log()->entry(row).kind == LogEntry::NoReply ? log()->count(row) : 0;
            damaged += log()->entry(row).kind == LogEntry::BadCheck ? log()->count(row) : 0;
        }
        QVERIFY(noReplies >= match.captured(1).toInt());
        QVERIFY(damaged >= match.captured(2).toInt());

        click(state()->watchButton());
        verifyStopped("监视已停止");
        QVERIFY(counts.match(state()->watchNote()->text()).hasMatch());  // the counts stay
    }

    // The address to watch is the panel's own: a machine chosen from the scan puts its address
    // there, and the watch queries that machine whatever the main window holds meanwhile.
    void theAddressComesFromAChosenScannedMachine() {
        SimProcess sim({"--address", "9", "--no-wire-time"});
        openDeviceWindow();
        connectTo(sim.path());
        typeInto(device->scan()->scanFrom(), "9");
        typeInto(device->scan()->scanTo(), "9");
        click(device->scan()->scanButton());
        QTRY_COMPARE(device->scan()->scanResults()->count(), 1);
        QTRY_VERIFY(device->scan()->scanButton()->isEnabled());
        device->scan()->scanResults()->setFocus();
        device->scan()->scanResults()->setCurrentRow(0);
        QTest::keyClick(device->scan()->scanResults(), Qt::Key_Return);
        QCOMPARE(edit(Field::Edit2)->text(), QString("09"));
        QCOMPARE(state()->watchAddress()->value(), 9);

        typeInto(Field::Edit2, "07");
        sim.received();
        click(state()->watchButton());
        QStringList frames;
        QTRY_VERIFY((frames += sim.received()).size() >= 2);
        QCOMPARE(frames.count(frames.front()), frames.size());
        QCOMPARE(frames.front(), QString("55 09 A8 00 00 A1"));
        waitForState([](const StatusReply& r) { return r.address == 9; });
        click(state()->watchButton());
    }

    // An adapter pulled out and plugged back under the same name: the window says so at once,
    // the watch pauses, the port opens again by itself and the watch goes on.
    void watchPausesWhileThePortIsAwayAndGoesOn() {
        QTemporaryDir dir;
        const QString path = dir.filePath("line");
        const QStringList args{"--address", "5", "--no-wire-time", "--link", path};
        auto sim = std::make_unique<SimProcess>(args);
        openDeviceWindow();
        connectTo(path);
        startWatch("5", 100);
        waitForState([](const StatusReply& r) { return r.address == 5; });

        sim->kill();
        QFile::remove(path);  // the device goes, and its name with it
        QTRY_VERIFY(!device->link().isOpen());
        QCOMPARE(device->connection()->stateLabel()->text(),
                 QString("串口 %1 已断开；等它回来后自动重新打开…").arg(path));
        QCOMPARE(state()->watchNote()->text().section(u'\n', 0, 0),
                 QString("监视暂停：串口已断开，重新打开后继续（地址 05）"));
        QVERIFY(state()->watch().running() && state()->watchButton()->isEnabled());
        QVERIFY(state()->watchButton()->isChecked());

        sim = std::make_unique<SimProcess>(args);
        QTRY_VERIFY_WITH_TIMEOUT(device->link().isOpen(), 5000);
        QStringList frames;
        QTRY_VERIFY((frames += sim->received()).contains("55 05 A8 00 00 AD"));
        QTRY_VERIFY(state()->watchNote()->text().startsWith("监视中：地址 05"));
        QVERIFY(device->connection()->stateLabel()->text().startsWith("已打开：" + path));
        click(state()->watchButton());
        verifyStopped("监视已停止");
    }

    // A scan cancelled while the watch's query waits behind the scan's: the watch goes on.
    void watchGoesOnAfterACancelledScan() {
        SimProcess sim({"--address", "3", "--address", "5", "--no-wire-time"});
        openDeviceWindow();
        connectTo(sim.path(), 2000);
        startWatch("3", 200);
        waitForState([](const StatusReply& r) { return r.address == 3; });
        typeInto(device->scan()->scanFrom(), "0A");
        typeInto(device->scan()->scanTo(), "20");
        QCOMPARE(device->scan()->scanFrom()->value(), 0x0A);
        click(device->scan()->scanButton());
        QTest::qWait(1000);
        click(device->scan()->cancelScanButton());
        sim.received();
        QStringList frames;
        QTRY_VERIFY_WITH_TIMEOUT((frames += sim.received()).count("55 03 A8 00 00 AB") >= 2, 5000);
        QVERIFY(state()->watch().running());
        QVERIFY(state()->watchNote()->text().startsWith("监视中：地址 03"));
    }

    // Stopped while its query waits for an answer: that query's outcome is counted too, so the
    // note and the log agree.
    void stoppedWhileAQueryWaitsTheNoteAndTheLogAgree() {
        SimProcess sim({"--address", "5", "--no-wire-time"});
        openDeviceWindow();
        connectTo(sim.path());
        startWatch("6", 1000);  // nobody at 06
        click(state()->watchButton());
        verifyStopped("监视已停止");
        QTRY_VERIFY(!device->link().busy());
        int noReplies = 0;
        for (int row = 0; row < log()->rowCount(); ++row) {
            noReplies += log()->entry(row).kind == LogEntry::NoReply ? log()->count(row) : 0;
        }
        QCOMPARE(noReplies, 1);
        const QString note = state()->watchNote()->text();
        const QRegularExpressionMatch match = QRegularExpression("无回复 (\\d+) 次").match(note);
        QVERIFY2(match.hasMatch(), qPrintable(note));
        QCOMPARE(match.captured(1).toInt(), noReplies);
        QVERIFY(note.startsWith("监视已停止\n"));
    }
};

QTEST_MAIN(WatchWindowTest)
#include "watch_window_test.moc"
