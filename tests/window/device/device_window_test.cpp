// "设备通信" as a user meets it, against cmdlookup-sim on a pseudo-terminal: real key and mouse
// events in both windows, the simulated machine on the other end of the line.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>
#include <algorithm>

#include "catalogue/command_types.h"
#include "device/frame_text.h"
#include "device/replies.h"
#include "site/file/site_file.h"
#include "tests/support/device_window_driver.h"
#include "tests/support/painted_text.h"
#include "tests/support/sim_process.h"
#include "window/device/connection_panel.h"
#include "window/device/device_window.h"
#include "window/device/line_log.h"
#include "window/device/log_panel.h"
#include "window/device/paste_panel.h"
#include "window/device/scan_panel.h"
#include "window/device/sending_panel.h"
#include "window/device/settings_panel.h"
#include "window/device/state_panel.h"
#include "window/main/tform1.h"
#include "window/shared/device_texts.h"
#include "window/shared/machine_state_view.h"
#include "window/site/site_window.h"

using namespace cmdlookup;

namespace {

// Values handed to chooseType() to pick a command in the main window. The frames compared further
// down show what some give in the third byte: 8 gives A4, 4 gives A0, 14 gives A9. If the
// selector's order changes, these have to change with it.
constexpr int kStatusQueryType = 13;
constexpr int kMachineQueryType = 14;
constexpr int kSequenceOnType = 8;
constexpr int kSwitchOnType = 4;

// Writes bytes in the same spaced form as the command text and the log's byte column, so a frame
// built with Encode() can be compared with either as a plain string.
QString Spaced(const Bytes& bytes) {
    return QString::fromStdString(WriteFrameText(bytes, TextForm::Spaced));
}

}  // namespace

// Drives a fresh main window, form, for each test function and data row; device is the device
// window that openDeviceWindow() brings up from it. A test usually starts a SimProcess, opens the
// window, calls connectTo() with the simulator's path and then acts by key and mouse, because what
// it checks depends on those steps in that order. Results arrive through the event loop, so they
// are awaited with the QTRY macros, and the log, the state picture and the frames the simulator
// received are read as evidence.
class DeviceWindowTest : public QObject, DeviceWindowDriver {
    Q_OBJECT

private:
    // Recounts the log on each call, so it can stand inside QTRY_COMPARE, which evaluates its
    // expression again until it holds. The log drops its oldest rows once full, so the count is of
    // rows still held, not of everything ever logged.
    int rowsOf(LogEntry::Kind kind) const {
        int rows = 0;
        for (int i = 0; i < device->logPanel()->log()->rowCount(); ++i) {
            rows += device->logPanel()->log()->entry(i).kind == kind ? 1 : 0;
        }
        return rows;
    }

    // Clicks the tab that holds `page`, as a user does.
    void showTab(QWidget* page) {
        QTabBar* bar = device->tabs()->tabBar();
        const int index = device->tabs()->indexOf(page);
        // The click lands on the middle of the tab as laid out now, so the window has to be shown
        // first. A page that is not in the tab widget gives index -1, and the comparison below
        // then fails.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        // A failed check in a helper returns from the helper only: the test is marked failed, but
        // its caller goes on to its next statement.
        QCOMPARE(device->tabs()->currentWidget(), page);
    }

    // Whether the whole of `widget` can be seen in the window as it is.
    static bool wholeInSight(QWidget* widget) {
        // visibleRegion() is already clipped by the parent widgets, so a control cut off by a
        // scroll area or a cramped layout gives a smaller box than its own rect. The second half
        // compares with the window's edges in window coordinates. A control on a tab that is not
        // current counts as not visible, so its tab must be shown first.
        return widget->isVisible() && widget->visibleRegion().boundingRect() == widget->rect() &&
               widget->window()->rect().contains(
                   QRect(widget->mapTo(widget->window(), QPoint()), widget->size()));
    }

    // The reply is tested for presence before it is dereferenced, since the view has none until
    // the first good one arrives. A reply already on show can satisfy check at once, so the
    // condition should name something that only the awaited reply has.
    void waitForState(const std::function<bool(const StatusReply&)>& check) {
        QTRY_VERIFY(device->state()->stateView()->reply() &&
                    check(*device->state()->stateView()->reply()));
    }

private slots:
    // Runs once, before the first main window is made, because the windows remember their
    // connection settings from one to the next.
    void initTestCase() { keepSettingsApart(); }

    // QtTest calls this before every test function and again before every data row, so no row
    // inherits what an earlier one typed or opened.
    void init() { showFreshMainWindow(); }

    // Also runs after a failed test, so one that returned early from a check does not leave its
    // main window up for the next.
    void cleanup() { form.reset(); }

    void theButtonOpensOneNonModalWindowAndLeavesTheDesignAlone() {
        QPushButton* button = form->deviceButton();
        QCOMPARE(button->text(), QString(device_texts::kOpenButton));
        // right() is the last pixel column inside the rectangle. With the exit button starting at
        // x = 629, the device button has to end at 628 or earlier.
        QVERIFY(button->geometry().right() < form->exitButton()->geometry().left());
        QCOMPARE(button->geometry().top(), form->exitButton()->geometry().top());
        // The exit button must stay exactly where the design puts it; the new button has to fit in
        // beside it without moving it.
        QCOMPARE(form->exitButton()->geometry(), QRect(629, 599, 105, 33));
        // A button narrower than its size hint would cut off its caption.
        QVERIFY(button->width() >= button->sizeHint().width());
        openDeviceWindow();
        QCOMPARE(device->windowTitle(), QString("设备通信"));
        QVERIFY(!device->isModal());
        // With no port open there is nothing to send to or scan, so both buttons start disabled.
        QVERIFY(!device->sending()->sendButton()->isEnabled());
        QVERIFY(!device->scan()->scanButton()->isEnabled());
        // A second click must bring back the same window: the pointer is compared, so a new window
        // that merely looked alike would fail.
        QTest::mouseClick(form->deviceButton(), Qt::LeftButton);
        QCOMPARE(form->deviceWindow(), device);

        // Esc in the main window still closes it, and the open device window does not keep the
        // program running.
        form->activateWindow();
        // Activation is asynchronous, and keyboard focus follows the active window, so the test
        // waits before it relies on focus.
        QTRY_COMPARE(QApplication::activeWindow(), form.get());
        // Queued so that Esc arrives once exec() below is running. Closing the last window ends an
        // event loop that is already running; pressed before exec(), it would leave nothing to end
        // the loop.
        QTimer::singleShot(0, form.get(), [this] {
            edit(Field::Edit2)->setFocus();
            QTest::keyClick(edit(Field::Edit2), Qt::Key_Escape);
        });
        // If the program does not quit by itself, this ends the loop after five seconds with code
        // 2, so the comparison with 0 fails instead of the test hanging.
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(2); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!form->isVisible());
        QVERIFY(!device->isVisible());
    }

    // Tab walks the window in reading order and comes round again; what is disabled while the
    // port is closed or nothing has been read (sending, loading, saving, writing, scanning) is
    // passed over.
    void tabWalksTheWindowInReadingOrder() {
        openDeviceWindow();
        // QApplication::focusWidget() is null while no window of the program is active, so the
        // walk cannot start earlier.
        QTRY_COMPARE(QApplication::activeWindow(), device);
        // The expected stops in order, with the port box at both ends to prove that the walk comes
        // round. Two buttons have no accessor and are looked up by object name, so renaming those
        // objects breaks the lookup.
        const QList<QWidget*> order = {device->connection()->portBox(),
                                       device->findChild<QPushButton*>("refreshButton"),
                                       device->connection()->baudBox(),
                                       device->connection()->framingBox(),
                                       device->connection()->timeoutBox(),
                                       device->connection()->openButton(),
                                       device->connection()->reconnectBox(),
                                       device->siteButton(),
                                       device->settings()->cascadeChoice(),
                                       device->settings()->lockChoice(),
                                       device->settings()->openButton(),
                                       device->logPanel()->logView(),
                                       device->logPanel()->clearLogButton(),
                                       device->logPanel()->copyLogButton(),
                                       device->findChild<QPushButton*>("saveLogButton"),
                                       device->tabs()->tabBar(),
                                       device->state()->watchAddress(),
                                       device->state()->watchEvery(),
                                       device->connection()->portBox()};
        order.front()->setFocus();
        for (qsizetype i = 1; i < order.size(); ++i) {
            // findChild() returns null for an unknown name; caught here, it is not mistaken for a
            // wrong tab order.
            QVERIFY(order[i] != nullptr);
            // The key goes to whatever has the focus now, not to the expected widget, so every
            // step starts from where the previous Tab really led.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), order[i]);
        }
    }

    // On a laptop screen, 1280x680 logical pixels left for it, the window fits and every control
    // can be seen: the log's buttons, the settings', and those of each tab.
    void fitsALaptopScreen() {
        openDeviceWindow();
        // Takes the larger of the layout's own minimum and any minimum set by hand, per dimension.
        // For example 1100x700 with a set minimum of 1200x600 gives 1200x700, which is too tall
        // here.
        const QSize least = device->minimumSizeHint().expandedTo(device->minimumSize());
        QVERIFY2(least.width() <= 1280 && least.height() <= 680,
                 qPrintable(QString("%1x%2").arg(least.width()).arg(least.height())));
        // A window cannot be made smaller than its minimum, so the size is read back below to show
        // that 1280x680 was really reached.
        device->resize(1280, 680);
        QTRY_COMPARE(device->size(), QSize(1280, 680));
        // Controls outside the tabs, which have to be in sight whichever tab is current. They are
        // checked before any tab is clicked.
        const QList<QWidget*> always = {
            device->connection()->openButton(),  device->sending()->sendButton(),
            device->settings()->loadButton(),    device->settings()->writeButton(),
            device->settings()->note(),          device->logPanel()->clearLogButton(),
            device->logPanel()->copyLogButton(), device->findChild<QPushButton*>("saveLogButton")};
        for (QWidget* widget : always) {
            QVERIFY2(wholeInSight(widget), qPrintable(widget->metaObject()->className()));
        }
        // A page's controls are visible only while its tab is current, so each tab is brought to
        // the front before its controls are measured.
        showTab(device->state());
        QVERIFY(wholeInSight(device->state()->watchButton()));
        QVERIFY(wholeInSight(device->state()->stateView()));
        showTab(device->scan());
        for (QPushButton* widget :
             {device->scan()->scanButton(), device->scan()->writeButton(),
              device->scan()->cancelWriteButton(), device->scan()->useAddressButton()}) {
            QVERIFY(wholeInSight(widget));
        }
        // Room for at least five lines of results: with a font 16 pixels high, the viewport has to
        // be 80 pixels or more. The viewport is measured because the frame and scroll bars take up
        // part of the list.
        QVERIFY(device->scan()->scanResults()->viewport()->height() >=
                5 * device->scan()->scanResults()->fontMetrics().height());
    }

    // The buttons' Alt shortcuts are one letter each in the window, and "监视" says "停止监视"
    // while the watch runs; Alt+H starts and stops it.
    void altShortcutsAreOneEachAndTheWatchButtonSaysWhatItDoes() {
        SimProcess sim({"--address", "5", "--no-wire-time"});
        openDeviceWindow();
        QMap<QChar, QString> taken;
        // Takes the letter after the first '&' and notes who uses it. The letter is put in upper
        // case, so "(&s)" and "(&S)" clash; text without '&', or ending in one, claims nothing. On
        // a clash the failure message shows both texts.
        const auto take = [&](const QString& text) {
            const qsizetype at = text.indexOf(u'&');
            if (at >= 0 && at + 1 < text.size()) {
                const QChar key = text[at + 1].toUpper();
                QVERIFY2(!taken.contains(key), qPrintable(text + " / " + taken.value(key)));
                taken.insert(key, text);
            }
        };
        // findChildren() searches all descendants, those on hidden tabs included, so letters are
        // compared across the whole window and not just on the page in front.
        for (const QAbstractButton* button : device->findChildren<QAbstractButton*>()) {
            take(button->text());
        }
        for (const QLabel* label : device->findChildren<QLabel*>()) {
            take(label->text());
        }
        // The uniqueness check is satisfied by a button with no shortcut at all, so these are
        // required to have one.
        for (QPushButton* button :
             {device->settings()->saveButton(), device->settings()->openButton(),
              device->settings()->writeButton(), device->state()->watchButton(),
              device->scan()->cancelWriteButton()}) {
            QVERIFY2(button->text().contains(u'&'), qPrintable(button->text()));
        }

        connectTo(sim.path());
        showTab(device->state());
        typeInto(device->state()->watchAddress(), "5");
        // Return completes the entry, and a single digit is rewritten with two: "5" becomes "05".
        QTest::keyClick(device->state()->watchAddress(), Qt::Key_Return);
        QCOMPARE(device->state()->watchAddress()->text(), QString("05"));
        // Sent to the window and not to the button, so it is the shortcut that is tested. The
        // second press below uses the same letter, which means both captions have to keep H.
        QTest::keyClick(device, Qt::Key_H, Qt::AltModifier);
        QTRY_VERIFY(device->state()->watch().running());
        QCOMPARE(device->state()->watchButton()->text(), QString(device_texts::kStopWatch));
        QTest::keyClick(device, Qt::Key_H, Qt::AltModifier);
        QTRY_VERIFY(!device->state()->watch().running());
        QCOMPARE(device->state()->watchButton()->text(), QString(device_texts::kWatch));
    }

    void sendsTheCurrentCommandAndShowsTheReply() {
        SimProcess sim({"--address", "5", "--no-wire-time"});
        QVERIFY(!sim.path().isEmpty());
        openDeviceWindow();
        connectTo(sim.path());

        // Ctrl+Enter in the main window sends its command as it stands.
        chooseType(kSequenceOnType);
        typeInto(Field::Edit2, "05");
        const QString sequenceOn = command();
        // The last byte is the XOR of the bytes between the 55 and itself: 05 ^ A4 ^ 00 ^ 00 = A1.
        QCOMPARE(sequenceOn, QString("55 05 A4 00 00 A1"));
        form->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), form.get());
        QTest::keyClick(edit(Field::Edit2), Qt::Key_Return, Qt::ControlModifier);
        // Waiting for the first frame to be logged keeps the order of the two sends certain for
        // the comparison of frames below.
        QTRY_COMPARE(rowsOf(LogEntry::Sent), 1);

        // The button in the device window does the same.
        chooseType(kStatusQueryType);
        typeInto(Field::Edit2, "05");
        const QString statusQuery = command();
        click(device->sending()->sendButton());
        // The running bit shows that the machine carried out the sequence command sent first, so
        // this one reply vouches for both sends.
        waitForState([](const StatusReply& r) { return r.running(); });

        QStringList frames;
        // The macro evaluates its expression repeatedly and the frames may arrive in separate
        // portions, so they are gathered in a list outside it. The exact comparison that follows
        // relies on received() handing over each frame once.
        QTRY_VERIFY((frames += sim.received()).size() >= 2);
        QCOMPARE(frames, (QStringList{sequenceOn, statusQuery}));

        // In the log: both requests and the reply, decoded, the check verdict beside it.
        LineLog* log = device->logPanel()->log();
        // Ends up as the last received row. It starts at -1 so that a log without a reply fails at
        // the check below, before the value is used as an index.
        int replyRow = -1;
        for (int i = 0; i < log->rowCount(); ++i) {
            if (log->entry(i).kind == LogEntry::Received) {
                replyRow = i;
            }
        }
        QVERIFY(replyRow >= 0);
        // After switching on in sequence: D1 is 01 | 04 = 05 for LCD and running, the outputs are
        // FF, the masks 00. The check byte of the encoded reply is 05 ^ B0 ^ 05 ^ FF ^ 00 = 4F.
        const StatusReply expected{5, kLcdBit | kRunningBit, 0xFF, 0x00};
        QCOMPARE(log->entry(replyRow).bytes, Spaced(Encode(expected)));
        QVERIFY(log->entry(replyRow).decoding.contains("状态回复"));
        QCOMPARE(log->entry(replyRow).verdict, QString("校验正确"));
        QCOMPARE(rowsOf(LogEntry::Sent), 2);

        // In the picture: the state the machine reported, the lamps drawn lit.
        const StatusReply shown = *device->state()->stateView()->reply();
        // The decoded fields are compared one by one, so a failure names the field that differs.
        QCOMPARE(shown.address, expected.address);
        QCOMPARE(shown.d1, expected.d1);
        QCOMPARE(shown.outputs, expected.outputs);
        QCOMPARE(shown.masks, expected.masks);
        // Renders the widget itself, whatever may lie over the window on the screen. No site is
        // open in this test, so the lamps carry no numbers and the pixel at the centre is plain
        // lamp colour.
        const QImage picture = device->state()->stateView()->grab().toImage();
        for (int channel = 1; channel <= 8; ++channel) {
            const QPoint centre = device->state()->stateView()->lampRect(channel).center();
            QCOMPARE(picture.pixelColor(centre), MachineStateView::LampColour(true));
        }
    }

    // Each bit of D1 alone, as the picture shows it: the caption painted under each symbol, and
    // the symbol itself drawn as it is with its bit clear unless its own bit is set. The bits
    // D1 does not name change nothing.
    void stateCaptionsFollowEachBitOfD1_data() {
        QTest::addColumn<int>("d1");
        QTest::addColumn<QStringList>("captions");  // under the LCD, the lock, the running sign
        QTest::newRow("none") << 0x00 << QStringList{"LCD 关", "未锁定", "停止"};
        QTest::newRow("LCD") << 0x01 << QStringList{"LCD 开", "未锁定", "停止"};
        QTest::newRow("locked") << 0x02 << QStringList{"LCD 关", "锁定", "停止"};
        QTest::newRow("running") << 0x04 << QStringList{"LCD 关", "未锁定", "运行中"};
        // F8 sets the five bits above 01, 02 and 04, so the captions have to be the same as for
        // 00.
        QTest::newRow("unnamed bits") << 0xF8 << QStringList{"LCD 关", "未锁定", "停止"};
        QTest::newRow("all") << 0xFF << QStringList{"LCD 开", "锁定", "运行中"};
    }
    void stateCaptionsFollowEachBitOfD1() {
        QFETCH(int, d1);
        QFETCH(QStringList, captions);
        openDeviceWindow();
        MachineStateView* view = device->state()->stateView();
        // Puts a reply straight into the view, with no port or simulator. Time, address, outputs
        // and masks are the same in both pictures, so a difference between them can come from D1
        // alone.
        const auto picture = [view](int bits) {
            view->setReply(StatusReply{5, static_cast<std::uint8_t>(bits), 0x00, 0x00},
                           QTime(12, 0));
            return view->grab().toImage();
        };
        const QImage clear = picture(0x00);
        // Has to be the later of the two calls: it leaves the view showing d1, and the painted
        // texts are collected from that state below.
        const QImage shown = picture(d1);

        using Symbol = MachineStateView::Symbol;
        // This array, the bits after it and the captions in the data rows share one order: LCD,
        // lock, running. An entry added to one needs its partner in the others.
        const Symbol symbols[] = {Symbol::Lcd, Symbol::Lock, Symbol::Running};
        const std::uint8_t bits[] = {kLcdBit, kLockedBit, kRunningBit};
        const std::vector<PaintedText> texts = PaintedTexts(view);
        for (int i = 0; i < 3; ++i) {
            const QRect area = view->symbolRect(symbols[i]);
            // The caption: the text painted between this symbol and the lamps, centred under it.
            QStringList under;
            for (const PaintedText& text : texts) {
                // A caption belongs to a symbol when it lies wholly between the symbol's bottom
                // edge and the top of the lamps, with its centre less than two pixels from the
                // symbol's. The vertical limits keep out the lamps' own captions.
                if (text.box.top() >= area.bottom() &&
                    text.box.bottom() <= view->lampRect(1).top() &&
                    std::abs(text.box.center().x() - QRectF(area).center().x()) < 2) {
                    under << text.text;
                }
            }
            // Compares the whole list, so a missing caption, a second one or one drawn under the
            // wrong symbol all fail.
            QCOMPARE(under, QStringList{captions[i]});
            // The symbol has to change exactly when its own bit is set. With d1 = 02 the lock
            // differs from the clear picture, while the LCD and the running sign match it pixel
            // for pixel.
            QCOMPARE(shown.copy(area) != clear.copy(area), (d1 & bits[i]) != 0);
        }
    }

    // 现场's profiles are edited in the main window's delay table, through the settings panel: a
    // profile loaded goes there, is changed by keys, and comes back read as the panel's writes
    // read it; a delay the table cannot hold is named, and the profile stays as it was.
    void aSiteProfileIsEditedInTheMainWindowsDelayTable() {
        QTemporaryDir dir;
        Site site;
        SiteLine line;
        line.name = "1号线";
        line.port = "ttyUSB0";
        site.lines = {line};
        site.profiles.insert("走廊", MachineSettings{});
        const QString file = dir.filePath("楼.json");
        // An empty string means success here and for openSite() below; otherwise the returned text
        // shows up in the failure message.
        QCOMPARE(WriteSiteFile(file, site), QString());
        openDeviceWindow();
        click(device->siteButton());
        SiteWindow* window = device->siteWindow();
        QVERIFY(window != nullptr);
        QCOMPARE(window->openSite(file), QString());
        QTableWidget* profiles = window->profiles();
        // Selects the profile's row by clicking the middle of its first cell. The load and take
        // buttons work on the chosen profile, so this comes first.
        QTest::mouseClick(profiles->viewport(), Qt::LeftButton, {},
                          profiles->visualItemRect(profiles->item(0, 0)).center());
        click(window->loadProfileButton());
        QCOMPARE(window->note()->text(), QString("方案 走廊 已填入主窗口的间隔表"));
        // A delay counts half seconds unless its minute box is ticked, so the default 01 is the
        // 0.5 秒 of the summary below.
        QCOMPARE(edit(DelayEdit({0, 4}))->text(), QString("01"));
        // The table reads hexadecimal here: 1E is 30, and with the minute box ticked that makes 30
        // minutes. The index {0, 4} is the fifth switch-on delay, hence the fifth figure after 开机.
        typeInto(DelayEdit({0, 4}), "1E");
        // Clicks near the left edge, on the tick square, because the middle of a wide check box
        // may lie outside the part that reacts.
        QTest::mouseClick(form->checkBox(MinuteBox({0, 4})), Qt::LeftButton, {},
                          QPoint(8, form->checkBox(MinuteBox({0, 4}))->height() / 2));
        QVERIFY(form->checkBox(MinuteBox({0, 4}))->isChecked());
        window->activateWindow();
        click(window->takeProfileButton());
        // The whole summary is compared, nine delays on and nine off, so a value landing in a
        // neighbouring place would show.
        QCOMPARE(profiles->item(0, SiteWindow::ProfileBrief)->text(),
                 QString("开机 0.5 秒、0.5 秒、0.5 秒、0.5 秒、30 分、0.5 秒、0.5 秒、0.5 秒、"
                         "0.5 秒 · 关机 0.5 秒、0.5 秒、0.5 秒、0.5 秒、0.5 秒、0.5 秒、0.5 秒、"
                         "0.5 秒、0.5 秒 · 非级联 · 未锁定"));

        // g is not a hexadecimal digit, so this delay cannot be read and the take below has to be
        // refused.
        typeInto(DelayEdit({1, 2}), "7g");
        window->activateWindow();
        click(window->takeProfileButton());
        QVERIFY2(window->note()->text().contains("7g"), qPrintable(window->note()->text()));
        QCOMPARE(window->note()->palette().color(QPalette::WindowText), QColor(0xB0, 0x10, 0x10));
        // The 30 分 taken earlier is still there: one unreadable delay rejects the whole take and
        // leaves the profile unchanged.
        QVERIFY(profiles->item(0, SiteWindow::ProfileBrief)->text().contains("30 分"));
        window->newSite();  // nothing to ask about
    }

    // A machine of the site open in 现场 (its line's port, however the file writes it, and its
    // address): the lamps carry its output names, each lamp its number inside, a long name
    // elided and whole in the lamp's tooltip; a machine the site does not hold, and every machine
    // once 现场 is closed: CH1..CH8 as ever.
    void theLampsCarryTheOutputNamesOfAMachineOfTheOpenSite() {
        SimProcess sim({"--address", "5", "--address", "6", "--no-wire-time"});
        QTemporaryDir dir;
        Site site;
        SiteLine line;
        line.name = "1号线";
        // Writes the port without its folder, "/dev/pts/3" as "pts/3", while the connection below
        // uses the full path. The names appear only if the two are recognised as the same port.
        line.port = sim.path().startsWith("/dev/") ? sim.path().mid(5) : sim.path();
        site.lines = {line};
        site.profiles.insert("走廊", MachineSettings{});
        SiteMachine hall;
        hall.line = "1号线";
        hall.address = 0x05;
        hall.name = "报告厅";
        hall.profile = "走廊";
        // Eight names, one per channel. An empty one means that the lamp keeps its CHn caption,
        // and the last is deliberately too long for the space under a lamp.
        hall.outputs = OutputNames{"投影机", "", "功放 1", "", "", "", "", "电动幕布左侧升降机"};
        site.machines = {hall};
        const QString file = dir.filePath("现场.json");
        QCOMPARE(WriteSiteFile(file, site), QString());

        openDeviceWindow();
        device->openSiteWindow();
        QCOMPARE(device->siteWindow()->openSite(file), QString());
        connectTo(sim.path());
        MachineStateView* view = device->state()->stateView();
        // Asks for one machine's status and waits until the view shows that address, so the reply
        // of the machine asked before cannot be taken for it. The address is read as hexadecimal,
        // the way the main window takes it by default.
        const auto askStatus = [this, view](const QString& address) {
            chooseType(kStatusQueryType);
            typeInto(Field::Edit2, address);
            click(device->sending()->sendButton());
            QTRY_VERIFY(view->reply() && view->reply()->address == address.toUInt(nullptr, 16));
        };
        // What is painted under the lamps, and inside them, left to right.
        const auto lampTexts = [view](bool inside) {
            std::vector<PaintedText> texts;
            // The lamps stand in one row, so the first lamp's top and bottom serve for all eight.
            const QRect first = view->lampRect(1);
            for (const PaintedText& text : PaintedTexts(view)) {
                const bool within =
                    text.box.top() >= first.top() && text.box.bottom() <= first.bottom();
                // The strip for captions starts at the lamp's bottom edge and is one line of text
                // high plus 4 pixels. With the bottom at 100 and a line of 16, it reaches to 120;
                // text further down is not a lamp caption.
                const bool under =
                    text.box.top() >= first.bottom() &&
                    text.box.bottom() <= first.bottom() + 3 + view->fontMetrics().height() + 1;
                if (inside ? within : under) {
                    texts.push_back(text);
                }
            }
            // The order of painting says nothing about position, so the texts are sorted by left
            // edge; the index in the list is then the channel less one.
            std::sort(texts.begin(), texts.end(), [](const PaintedText& a, const PaintedText& b) {
                return a.box.left() < b.box.left();
            });
            return texts;
        };
        // Paints the view anew on each call, so two calls around a change show the captions before
        // and after it.
        const auto captions = [&lampTexts] {
            QStringList list;
            for (const PaintedText& text : lampTexts(false)) {
                list << text.text;
            }
            return list;
        };
        const QStringList plain{"CH1", "CH2", "CH3", "CH4", "CH5", "CH6", "CH7", "CH8"};
        // Sends the tooltip request directly instead of hovering and waiting, then reads the text
        // that QToolTip is showing.
        const auto tooltipAt = [view](int channel) {
            QHelpEvent help(QEvent::ToolTip, view->lampRect(channel).center(),
                            view->mapToGlobal(view->lampRect(channel).center()));
            QApplication::sendEvent(view, &help);
            return QToolTip::text();
        };

        askStatus("05");
        QStringList named = captions();
        QCOMPARE(named.size(), 8);
        QCOMPARE(named.mid(0, 7),
                 (QStringList{"投影机", "CH2", "功放 1", "CH4", "CH5", "CH6", "CH7"}));
        // Too long for its place: elided, within the lamp's pitch.
        QVERIFY2(named[7].startsWith("电动") && named[7].endsWith(u'…'), qPrintable(named[7]));
        const std::vector<PaintedText> under = lampTexts(false);
        // Neighbouring captions must not overlap. Written as i + 1 < size() because size() - 1
        // would wrap round to a huge number for an empty list.
        for (std::size_t i = 0; i + 1 < under.size(); ++i) {
            QVERIFY2(under[i].box.right() <= under[i + 1].box.left(), qPrintable(under[i].text));
        }
        QVERIFY(under.back().box.right() <= view->width());
        // With names under the lamps the channel can no longer be read there, so its number moves
        // inside the lamp.
        QStringList numbers;
        for (const PaintedText& text : lampTexts(true)) {
            numbers << text.text;
        }
        QCOMPARE(numbers, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8"}));
        QCOMPARE(tooltipAt(3), QString("CH3 功放 1"));
        QCOMPARE(tooltipAt(8), QString("CH8 电动幕布左侧升降机"));

        // A machine on the same line that the site does not hold.
        askStatus("06");
        QCOMPARE(captions(), plain);
        // Without names the captions already say CHn, and the numbers inside the lamps have to be
        // gone as well.
        QVERIFY(lampTexts(true).empty());

        // A name edited in 现场 shows at once; then 现场 closed: no site is open, so no names,
        // without waiting for another reply.
        askStatus("05");
        QCOMPARE(captions()[0], QString("投影机"));
        QTableWidget* machines = device->siteWindow()->machines();
        // The cell holds the names in channel order, separated by full-width semicolons: seven of
        // them for eight names. The last name is left empty here, so the eighth lamp goes back to
        // CH8.
        machines->item(0, SiteWindow::MachineOutputs)->setText("幻灯机；；功放 1；；；；；");
        QCOMPARE(captions().mid(0, 3), (QStringList{"幻灯机", "CH2", "功放 1"}));
        QCOMPARE(captions()[7], QString("CH8"));
        // Opened again as saved, so that closing it asks nothing.
        QCOMPARE(device->siteWindow()->openSite(file), QString());
        QCOMPARE(captions()[0], QString("投影机"));
        device->siteWindow()->close();
        QVERIFY(!device->siteWindow()->isVisible());
        // Compared at once, without a QTRY and without a new query: the view has to drop the names
        // as 现场 closes, while still showing the last reply.
        QCOMPARE(captions(), plain);
    }

    void aDamagedReplyStandsOutAndIsNotTakenAsState() {
        SimProcess sim({"--address", "2", "--no-wire-time", "--bad-check-every", "1"});
        openDeviceWindow();
        connectTo(sim.path());
        chooseType(kStatusQueryType);
        typeInto(Field::Edit2, "02");
        click(device->sending()->sendButton());
        // A damaged reply is logged under a kind of its own, so waiting for Received here would
        // wait in vain.
        QTRY_COMPARE(rowsOf(LogEntry::BadCheck), 1);
        LineLog* log = device->logPanel()->log();
        for (int i = 0; i < log->rowCount(); ++i) {
            const LogEntry& entry = log->entry(i);
            const QVariant background = log->data(log->index(i, 0), Qt::BackgroundRole);
            // Holds in both directions: a row has a background exactly when its kind stands out,
            // so an ordinary row that is coloured fails too.
            QCOMPARE(background.isValid(), LineLog::StandsOut(entry.kind));
            if (entry.kind == LogEntry::BadCheck) {
                QVERIFY(entry.verdict.startsWith("校验错误"));
            }
        }
        // Checked after the damaged reply is in the log. Any earlier, an empty view could simply
        // mean that nothing had arrived yet.
        QVERIFY(!device->state()->stateView()->reply());
    }

    void machineQueryThenLoadIntervalTable() {
        SimProcess sim({"--address", "7", "--no-wire-time"});
        openDeviceWindow();
        connectTo(sim.path());

        // Give the machine delays of its own, with the interval command from the main window.
        DelayBytes delays{};
        // Each delay is one byte: the top bit selects minutes, the low seven hold the number, and
        // without the top bit the unit is half a second. So 14 is 20 halves or 10 seconds, 83 is 3
        // minutes, 78 is 60 seconds and BC is 60 minutes. The rest stay at 1, the value a fresh
        // table shows.
        delays.fill(1);
        delays[DelayPosition({0, 0})] = 0x14;
        delays[DelayPosition({0, 4})] = 0x80 | 0x03;
        delays[DelayPosition({1, 8})] = 0x78;
        delays[DelayPosition({1, 5})] = 0x80 | 0x3C;
        chooseType(kIntervalType);
        typeInto(Field::Edit2, "07");
        // Only values that differ from the table's initial 1 are typed. The minute bit is left out
        // of the text, 83 being typed as "3", and set with a click on the box, which starts
        // unticked.
        ForEachDelay([&](DelayIndex d) {
            const std::uint8_t byte = delays[static_cast<std::size_t>(DelayPosition(d))];
            if (byte != 1) {
                typeInto(DelayEdit(d), QString::number(byte & 0x7F, 16).toUpper());
            }
            if ((byte & kMinuteFlag) != 0) {
                QTest::mouseClick(form->checkBox(MinuteBox(d)), Qt::LeftButton, {},
                                  QPoint(6, form->checkBox(MinuteBox(d))->height() / 2));
            }
        });
        // Built by the encoder from the same delays, independently of the window, so it checks how
        // the table was read. It serves as the reference until the end of the test.
        const QString interval = Spaced(Encode(IntervalCommand{7, delays}));
        QCOMPARE(command(), interval);
        click(device->sending()->sendButton());
        QTRY_COMPARE(rowsOf(LogEntry::Sent), 1);

        // The main window moves on: another type, the delays typed over, decimal input.
        ForEachDelay([&](DelayIndex d) { typeInto(DelayEdit(d), "2"); });
        chooseType(kMachineQueryType);
        // Unticking this box switches the main window to decimal, which the address and delays
        // loaded later have to follow.
        QTest::mouseClick(form->checkBox(Box::CheckBox1), Qt::LeftButton, {},
                          QPoint(8, form->checkBox(Box::CheckBox1)->height() / 2));
        QVERIFY(!form->checkBox(Box::CheckBox1)->isChecked());
        typeInto(Field::Edit2, "7");
        QCOMPARE(command(), QString("55 07 A9 00 00 AE"));
        device->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), device);
        // Ctrl+Enter has to send from the device window too, so that window is made active first.
        QTest::keyClick(device->sending()->sendButton(), Qt::Key_Return, Qt::ControlModifier);
        // Loading becomes possible only once the machine's settings have been read, so the enabled
        // button marks the arrival of the reply.
        QTRY_VERIFY(device->settings()->loadButton()->isEnabled());
        QCOMPARE(device->settings()->delayValue({0, 0})->text(), QString("20 = 10秒"));
        QCOMPARE(device->settings()->delayValue({0, 4})->text(), QString("3分"));
        QCOMPARE(device->settings()->delayValue({1, 5})->text(), QString("60分"));

        click(device->settings()->loadButton());
        // Loading also turns the main window from the machine query to the interval command, with
        // the delay table showing; the checks after it depend on that.
        QCOMPARE(form->selectedType(), kIntervalType);
        QCOMPARE(form->typeSelector()->currentText(), QString("间隔时间设置"));
        QVERIFY(form->isDelayTableVisible());
        QCOMPARE(edit(Field::Edit2)->text(), QString("7"));
        ForEachDelay([&](DelayIndex d) {
            const std::uint8_t byte = delays[static_cast<std::size_t>(DelayPosition(d))];
            // In decimal and without the minute bit: BC shows as "60" with its box ticked.
            QCOMPARE(edit(DelayEdit(d))->text(), QString::number(byte & 0x7F));
            QCOMPARE(form->checkBox(MinuteBox(d))->isChecked(), (byte & kMinuteFlag) != 0);
        });
        // The text of the command is the same as at the start although the input is now decimal:
        // only the reading of the fields changes, not the frame.
        QCOMPARE(command(), interval);

        // And it sends back as it is.
        sim.received();
        click(device->sending()->sendButton());
        QStringList frames;
        QTRY_VERIFY(!(frames += sim.received()).isEmpty());
        QCOMPARE(frames.front(), interval);
    }

    void scanFindsTheMachinesAndChoosingOneSetsTheAddress() {
        SimProcess sim({"--address", "3", "--address", "5", "--address", "9", "--no-wire-time"});
        openDeviceWindow();
        connectTo(sim.path());
        chooseType(kSwitchOnType);

        showTab(device->scan());
        typeInto(device->scan()->scanFrom(), "3");
        // The scan limits are hexadecimal and take lower case: "a" is 10.
        typeInto(device->scan()->scanTo(), "a");
        QCOMPARE(device->scan()->scanTo()->value(), 10);
        click(device->scan()->scanButton());
        // Written as every other byte in the tool.
        QCOMPARE(device->scan()->scanFrom()->text(), QString("03"));
        QCOMPARE(device->scan()->scanTo()->text(), QString("0A"));
        // Checked straight after the click, while the scan is still under way: cancelling is
        // possible and starting a second scan is not.
        QVERIFY(device->scan()->cancelScanButton()->isEnabled());
        QVERIFY(!device->scan()->scanButton()->isEnabled());
        // Five of the eight addresses have no machine and each has to run into its timeout, hence
        // more patience than the usual five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(device->scan()->scanButton()->isEnabled(), 10000);
        // Counts addresses and not machines found: 03 to 0A is 10 - 3 + 1 = 8.
        QCOMPARE(device->scan()->scanProgress()->value(), 8);
        QCOMPARE(device->scan()->scanProgress()->maximum(), 8);

        QListWidget* results = device->scan()->scanResults();
        // On a wrong count the message is the whole log, which shows what was asked and what came
        // back.
        QVERIFY2(results->count() == 3, qPrintable(device->logPanel()->log()->text()));
        const int addresses[] = {3, 5, 9};
        for (int i = 0; i < 3; ++i) {
            // The address is kept as a number beside the visible text; the results come in the
            // order scanned.
            QCOMPARE(results->item(i)->data(Qt::UserRole).toInt(), addresses[i]);
        }

        // A double click on a machine puts its address into the main window.
        QWidget* viewport = results->viewport();
        // Sent to the top-level window with the position mapped into it, so that Qt finds the
        // widget under the pointer itself, as for a real double click.
        QTest::mouseDClick(
            device->windowHandle(), Qt::LeftButton, {},
            viewport->mapTo(device, results->visualItemRect(results->item(1)).center()));
        QCOMPARE(edit(Field::Edit2)->text(), QString("05"));
        QCOMPARE(command(), QString("55 05 A0 00 00 A5"));

        // So does Enter on one picked with the arrow keys.
        results->setFocus();
        // The double click left the second machine current, so one step down reaches the third,
        // address 09.
        QTest::keyClick(results, Qt::Key_Down);
        QTest::keyClick(results, Qt::Key_Return);
        QCOMPARE(edit(Field::Edit2)->text(), QString("09"));
        QCOMPARE(command(), QString("55 09 A0 00 00 A9"));
    }

    // A machine whose replies fail their check byte, asked again and damaged again, is listed
    // with its verdict and stands out.
    void aScanListsADamagedReplyMarked() {
        SimProcess sim(
            {"--address", "3", "--address", "5", "--bad-check-at", "5", "--no-wire-time"});
        openDeviceWindow();
        connectTo(sim.path());
        typeInto(device->scan()->scanFrom(), "3");
        typeInto(device->scan()->scanTo(), "5");
        click(device->scan()->scanButton());
        QTRY_VERIFY_WITH_TIMEOUT(device->scan()->scanButton()->isEnabled(), 10000);

        QListWidget* results = device->scan()->scanResults();
        // Address 04 stays silent and is not listed, but 05 did answer, if badly, and counts as
        // found.
        QVERIFY2(results->count() == 2, qPrintable(device->logPanel()->log()->text()));
        QCOMPARE(device->scan()->scanNote()->text(), QString("扫描完成：找到 2 台机器"));
        const QListWidgetItem* good = results->item(0);
        const QListWidgetItem* damaged = results->item(1);
        // The good machine's text must not mention the check at all, so that the verdict sets the
        // damaged one apart.
        QVERIFY2(good->text().startsWith("地址 03：") && !good->text().contains("校验"),
                 qPrintable(good->text()));
        QVERIFY2(damaged->text().startsWith("地址 05：") &&
                     damaged->text().endsWith("校验错误，应为 F2（回复损坏，共询问 2 次）"),
                 qPrintable(damaged->text()));
        // NoBrush is the background of an item that was never given one, so the two checks
        // separate a plain row from a marked one without fixing the colour.
        QCOMPARE(good->background().style(), Qt::NoBrush);
        QVERIFY(damaged->background().style() != Qt::NoBrush);
    }

    void aScanCanBeCancelled() {
        SimProcess sim({"--address", "1", "--no-wire-time"});
        openDeviceWindow();
        connectTo(sim.path());
        click(device->scan()->scanButton());  // 1..FF: long enough to cancel
        // At least two addresses are done, so the machine at 01 has been heard before the scan is
        // cancelled.
        QTRY_VERIFY(device->scan()->scanProgress()->value() >= 2);
        click(device->scan()->cancelScanButton());
        // No waiting: cancelling has to restore the buttons before the click returns.
        QVERIFY(device->scan()->scanButton()->isEnabled());
        QVERIFY(!device->scan()->cancelScanButton()->isEnabled());
        QVERIFY(device->scan()->scanProgress()->value() < 255);
        QVERIFY(device->scan()->scanNote()->text().startsWith("扫描已取消"));
        // What was found before the cancel stays in the list.
        QCOMPARE(device->scan()->scanResults()->count(), 1);
    }

    // With reconnecting turned off, as the user can: the port is closed for good and opened again
    // by hand, on whatever path the adapter comes back.
    void survivesThePortVanishingAndReopens() {
        // Held by pointer because the simulator is replaced halfway, on a path that may be a
        // different one.
        auto sim = std::make_unique<SimProcess>(QStringList{"--address", "1", "--no-wire-time"});
        openDeviceWindow();
        QVERIFY(device->connection()->reconnectBox()->isChecked());  // on unless turned off
        // Has to be off before the simulator is killed; otherwise the link would go on trying to
        // get the port back instead of reporting it closed.
        click(device->connection()->reconnectBox());
        QVERIFY(!device->link().reconnect());
        connectTo(sim->path());
        chooseType(kStatusQueryType);
        typeInto(Field::Edit2, "01");
        click(device->sending()->sendButton());
        waitForState([](const StatusReply& r) { return r.address == 1; });
        // Noted before the simulator goes, to show below that the loss added to the log. The path
        // is copied for the same reason: sim is given a new process later.
        const int rowsBefore = device->logPanel()->log()->rowCount();
        const QString firstPath = sim->path();

        sim->kill();  // as an adapter pulled out
        // The loss is noticed by the link itself; the test neither closes the port nor sends
        // anything to provoke it.
        QTRY_VERIFY(!device->link().isOpen());
        QVERIFY(device->connection()->stateLabel()->text().startsWith("出错："));
        QVERIFY(!device->sending()->sendButton()->isEnabled());
        QCOMPARE(device->connection()->openButton()->text(), QString(device_texts::kOpenPort));
        QVERIFY(device->logPanel()->log()->rowCount() > rowsBefore);
        // The log's first row, from when the port was opened, still names the old path: losing the
        // port does not clear the log.
        QVERIFY(device->logPanel()->log()->entry(0).decoding.contains(firstPath));
        QTest::keyClick(form.get(), Qt::Key_Return, Qt::ControlModifier);  // nothing to send on

        sim = std::make_unique<SimProcess>(QStringList{"--address", "1", "--no-wire-time"});
        connectTo(sim->path());
        // The log carries on across the two connections, so one more reply than before is expected
        // and not a fixed number.
        const int received = rowsOf(LogEntry::Received);
        click(device->sending()->sendButton());
        QTRY_COMPARE(rowsOf(LogEntry::Received), received + 1);
    }

    void closingTheWindowClosesThePort() {
        SimProcess sim({"--address", "1", "--no-wire-time"});
        openDeviceWindow();
        connectTo(sim.path());
        // Leaves a query under way, so that the window is closed in the middle of a scan.
        click(device->scan()->scanButton());
        device->close();
        QVERIFY(!device->link().isOpen());
        // The scan's outstanding exchange has to be dropped together with the port; a link left
        // busy would block the next use.
        QVERIFY(!device->link().busy());
        form->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), form.get());
        QTest::keyClick(edit(Field::Edit2), Qt::Key_Return, Qt::ControlModifier);
        // The log can still be read because closing only hides the window. A count of 2 would mean
        // that the scan went on or that Ctrl+Enter found a port to send on.
        QCOMPARE(rowsOf(LogEntry::Sent), 1);  // the scan's first query, and nothing since

        // Opening the window again must not open the port again: it comes up closed, with the
        // button offering to open it.
        openDeviceWindow();
        QCOMPARE(device->connection()->stateLabel()->text(), QString(device_texts::kStateClosed));
        QCOMPARE(device->connection()->openButton()->text(), QString(device_texts::kOpenPort));
    }

    void openingAMissingPortSaysSoAndTheSettingsAreRemembered() {
        openDeviceWindow();
        typeInto(device->connection()->portBox()->lineEdit(), "/dev/cmdlookup-no-such-port");
        device->connection()->baudBox()->setFocus();
        // End moves to the last entry of the list, found to be 115200 further down.
        QTest::keyClick(device->connection()->baudBox(), Qt::Key_End);  // the fastest
        // Typed in lower case; it comes back as 7E1 below, so it is the framing as understood that
        // is remembered.
        typeInto(device->connection()->framingBox()->lineEdit(), "7e1");
        typeInto(device->connection()->timeoutBox(), "250");
        click(device->connection()->openButton());
        // Opening a missing port fails within the click, so nothing needs waiting for.
        QVERIFY(!device->link().isOpen());
        QVERIFY(device->connection()->stateLabel()->text().startsWith("出错："));
        QVERIFY(device->connection()->stateLabel()->text().contains("/dev/cmdlookup-no-such-port"));

        // A framing that cannot be read is refused by name. It also must not replace the
        // remembered one: the new window below still shows 7E1.
        typeInto(device->connection()->framingBox()->lineEdit(), "9X3");
        click(device->connection()->openButton());
        QVERIFY(device->connection()->stateLabel()->text().contains("9X3"));

        // Stands in for a second start of the program. The device window is opened anew from this
        // main window, since the one used so far went with the old.
        form = std::make_unique<TForm1>();
        form->show();
        openDeviceWindow();
        QCOMPARE(device->connection()->portBox()->currentText(),
                 QString("/dev/cmdlookup-no-such-port"));
        QCOMPARE(device->connection()->baudBox()->currentText(), QString("115200"));
        QCOMPARE(device->connection()->framingBox()->currentText(), QString("7E1"));
        QCOMPARE(device->connection()->timeoutBox()->value(), 250);
    }

    void thePasteBoxDecodesWithNoPortOpen_data() {
        QTest::addColumn<QString>("text");
        // Parts that all have to occur in the decoding. An empty list means that the text cannot
        // be read as bytes, and the reader's error is expected instead.
        QTest::addColumn<QStringList>("expected");
        // The check byte is 01 ^ B0 ^ 07 ^ FF ^ 00 = 49, so the next row, ending in 48, has to be
        // told that 49 was expected.
        QTest::newRow("57 01 B0 07 FF 00 49")
            << "57 01 B0 07 FF 00 49" << QStringList{"状态回复", "校验正确", "运行中", "CH8"};
        QTest::newRow("57 01 B0 07 FF 00 48")  // wrong check byte
            << "57 01 B0 07 FF 00 48" << QStringList{"状态回复", "校验错误，应为 49"};
        QTest::newRow("0x55, 0x01, 0xA0, 0x00, 0x03, 0xA2")
            << "0x55, 0x01, 0xA0, 0x00, 0x03, 0xA2" << QStringList{"开启某一路", "校验正确"};
        // Two stray bytes ahead of the 55: they are reported with their number, and the frame
        // after them is still decoded.
        QTest::newRow("11 22 55 01 A0 00 03 A2")  // noise before a frame
            << "11 22 55 01 A0 00 03 A2" << QStringList{"无法识别的字节（2 个）", "开启某一路"};
        QTest::newRow("5G") << "5G" << QStringList{};
    }

    void thePasteBoxDecodesWithNoPortOpen() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        openDeviceWindow();
        device->tabs()->setCurrentWidget(device->paste());
        typeInto(device->paste()->pasteBox(), text);
        const QString decoding = device->paste()->pasteDecoding()->toPlainText();
        QVERIFY(!decoding.isEmpty());
        for (const QString& part : expected) {
            QVERIFY2(decoding.contains(part), qPrintable(decoding));
        }
        if (expected.isEmpty()) {
            // The expected wording comes from the reader itself, so the test checks that the box
            // passes the error on unchanged and does not depend on its text.
            const PastedBytes pasted = ReadFrameText(text.toStdString());
            QCOMPARE(decoding, QString::fromStdString(pasted.error));
        }
    }

    void theLogKeepsTheLastEntriesAndCopiesClearsAndSaves() {
        openDeviceWindow();
        LineLog* log = device->logPanel()->log();
        // Adds 0 up to kMaxEntries + 4, five more than fit, so 0 to 4 are dropped and the oldest
        // row left says 5.
        for (int i = 0; i < LineLog::kMaxEntries + 5; ++i) {
            log->add({QTime(12, 0), LogEntry::Event, {}, QString::number(i), {}});
        }
        QCOMPARE(log->rowCount(), LineLog::kMaxEntries);
        QCOMPARE(log->entry(0).decoding, QString("5"));
        QCOMPARE(log->entry(LineLog::kMaxEntries - 1).decoding,
                 QString::number(LineLog::kMaxEntries + 4));

        click(device->logPanel()->copyLogButton());
        // Empty parts are skipped so that a line break at the end of the text does not count as
        // one more entry.
        const QStringList lines =
            QApplication::clipboard()->text().split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), LineLog::kMaxEntries);
        // Fields are separated by tabs, and empty ones keep their tabs, so the columns stay in
        // line when pasted into a table.
        QCOMPARE(lines.front(), QString("12:00:00.000\t\t—\t\t\t5"));

        QTemporaryDir dir;
        const QString path = dir.filePath("log.txt");
        QCOMPARE(device->logPanel()->saveLog(path), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file is compared as raw bytes below, so the expected text needs the platform's line
        // ends.
        QString saved = log->text();
#ifdef Q_OS_WIN
        saved.replace(u'\n', QStringLiteral("\r\n"));  // a text file in Windows' own line ends
#endif
        QCOMPARE(QString::fromUtf8(file.readAll()), saved);
        // The folder does not exist, so saving has to fail and return a message, where success
        // returns an empty string.
        QVERIFY(device->logPanel()
                    ->saveLog(dir.filePath("no/such/folder/log.txt"))
                    .contains("无法保存"));

        click(device->logPanel()->clearLogButton());
        QCOMPARE(log->rowCount(), 0);
    }

    void theCommandTextMenuCopiesEachForm_data() {
        QTest::addColumn<int>("textForm");
        // One row for each text form, so a form added to the table is tested without a change
        // here. The form's number is also used as its place in the submenu, so both have to keep
        // the same order.
        for (const TextFormInfo& info : kTextForms) {
            QTest::newRow(info.name.data()) << static_cast<int>(info.form);
        }
    }

    void theCommandTextMenuCopiesEachForm() {
        QFETCH(int, textForm);
        chooseType(kSwitchOnType);
        typeInto(Field::Edit2, "01");
        typeInto(Field::Edit4, "03");
        QCOMPARE(command(), QString("55 01 A0 00 03 A2"));
        // The bytes of the command shown, typed out by hand: 01 ^ A0 ^ 00 ^ 03 = A2.
        const Bytes frame = {0x55, 0x01, 0xA0, 0x00, 0x03, 0xA2};
        // Emptied so that text left by an earlier row cannot pass for this one's copy.
        QApplication::clipboard()->clear();

        QLineEdit* edit1 = edit(Field::Edit1);
        // Through the window, as the platform delivers it: Qt turns the right click into the
        // context menu request.
        QTest::mouseClick(form->windowHandle(), Qt::RightButton, {},
                          edit1->mapTo(form.get(), QPoint(20, edit1->height() / 2)));
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr);
        // Qt's usual entries come first.
        const std::unique_ptr<QMenu> standard(edit1->createStandardContextMenu());
        // Guards the loop below, which would pass without comparing anything if the reference menu
        // were empty.
        QVERIFY(standard->actions().size() >= 5);
        for (int i = 0; i < standard->actions().size(); ++i) {
            QCOMPARE(menu->actions().at(i)->text(), standard->actions().at(i)->text());
        }
        QAction* copyAs = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == QString("复制为")) {
                copyAs = action;
            }
        }
        // The entry has to exist and carry a submenu before either is used.
        QVERIFY(copyAs != nullptr && copyAs->menu() != nullptr);
        // Clicking the entry opens its submenu, whose actions have a place to click only once it
        // is showing.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copyAs).center());
        QMenu* sub = copyAs->menu();
        QTRY_VERIFY(sub->isVisible());
        QAction* entry = sub->actions().at(textForm);
        QTest::mouseClick(sub, Qt::LeftButton, {}, sub->actionGeometry(entry).center());
        QTRY_COMPARE(
            QApplication::clipboard()->text(),
            QString::fromStdString(WriteFrameText(frame, static_cast<TextForm>(textForm))));
        // Choosing an entry has to close the submenu and the menu, leaving no popup to catch the
        // events of the next row.
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
    }
};

// Supplies main() with a QApplication, which the widgets need. The class with Q_OBJECT is declared
// in a .cpp, so its moc output is included after it.
QTEST_MAIN(DeviceWindowTest)
#include "device_window_test.moc"
