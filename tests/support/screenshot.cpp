// Renders the windows into PNG files in the given folder, for the README, started as the program
// starts (the same application name and Qt's Chinese texts): the main window for
// type 0, the interval type and type 14, the command text's 复制为 menu, and "设备通信" at the
// size of a laptop screen talking to cmdlookup-sim: its state, a batch written with the question
// before it, a pasted reply (in the Windows build only the pasted reply); and "现场" after a check
// of two simulated lines, with the state of one of its machines, its outputs named, and its board
// watching 30 machines. Run it under
// a real X server (xvfb-run, and wine for the Windows build) so that fonts render as on a desktop.
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <tuple>

#include "catalogue/command_types.h"
#include "program/start_up.h"
#include "site/live/site_document.h"
#include "window/device/connection_panel.h"
#include "window/device/device_window.h"
#include "window/device/paste_panel.h"
#include "window/device/scan_panel.h"
#include "window/device/settings_panel.h"
#include "window/device/state_panel.h"
#include "window/device/write_preview.h"
#include "window/main/tform1.h"
#include "window/shared/machine_state_view.h"
#include "window/site/site_board.h"
#include "window/site/site_window.h"
#ifdef CMDLOOKUP_SIM
#include "tests/support/sim_process.h"
#endif

namespace {

using namespace cmdlookup;

void Choose(TForm1& form, int type) {
    form.typeSelector()->setCurrentIndex(type);
    emit form.typeSelector()->activated(type);
    QApplication::processEvents();
}

// Runs the event loop until `done` holds, for at most five seconds.
bool WaitFor(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

bool Save(QWidget& widget, const QDir& out, const char* name) {
    QApplication::processEvents();
    const bool saved = widget.grab().save(out.filePath(name));
    if (!saved) {
        std::fprintf(stderr, "cmdlookup_screenshot: could not write %s\n", name);
    }
    return saved;
}

// The command text's context menu with 复制为 opened, taken from the screen since menus are
// windows of their own.
bool CopyAsMenuShot(TForm1& form, const QDir& out) {
    Choose(form, 4);
    form.lineEdit(Field::Edit2)->setText("01");
    form.lineEdit(Field::Edit4)->setText("03");
    QLineEdit* edit1 = form.lineEdit(Field::Edit1);
    const QPoint at(edit1->width() / 3, edit1->height() / 2);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, edit1->mapToGlobal(at));
    QApplication::sendEvent(edit1, &request);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr || !WaitFor([&] { return menu->isVisible(); })) {
        std::fprintf(stderr, "cmdlookup_screenshot: the context menu did not open\n");
        return false;
    }
    QAction* copyAs = menu->actions().constLast();
    menu->setActiveAction(copyAs);
    copyAs->menu()->popup(menu->mapToGlobal(menu->actionGeometry(copyAs).topRight()));
    WaitFor([&] { return copyAs->menu()->isVisible(); });
    QApplication::processEvents();
    const QRect area =
        form.frameGeometry()
            .united(copyAs->menu()->geometry())
            .intersected(QRect(form.x(), edit1->mapToGlobal(QPoint()).y() - 40, 10000, 10000));
    const QPixmap shot = form.screen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                   std::min(area.height(), 330));
    copyAs->menu()->close();
    menu->close();
    const bool saved = shot.save(out.filePath("window-copy-as.png"));
    if (!saved) {
        std::fprintf(stderr, "cmdlookup_screenshot: could not write window-copy-as.png\n");
    }
    return saved;
}

#ifdef CMDLOOKUP_SIM
// The device window after a short session with three simulated machines: delays set on one,
// its state and settings queried, the line scanned, a reply pasted.
bool DeviceWindowShots(TForm1& form, const QDir& out) {
    // The serial settings it opens with are kept apart from the user's own.
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    SimProcess sim({"--address", "3", "--address", "9", "--address", "17", "--quiet"});
    form.openDeviceWindow();
    DeviceWindow& device = *form.deviceWindow();
    // The size of a laptop screen, 1366x768 less the panels.
    device.resize(1280, 680);
    device.move(form.geometry().right() + 12, form.y());
    device.connection()->portBox()->setEditText(sim.path());
    device.connection()->timeoutBox()->setValue(100);
    device.connection()->openButton()->click();
    if (!WaitFor([&] { return device.link().isOpen(); })) {
        std::fprintf(stderr, "cmdlookup_screenshot: cannot open %s\n", qPrintable(sim.path()));
        return false;
    }
    auto send = [&](int type, const char* address) {
        Choose(form, type);
        form.lineEdit(Field::Edit2)->setText(address);
        device.sendCurrentCommand();
        WaitFor([&] { return !device.link().busy(); });
    };
    Choose(form, kIntervalType);
    form.lineEdit(Field::Edit2)->setText("03");
    for (const auto& [g, c, text] :
         {std::tuple{0, 0, "14"}, {0, 1, "A"}, {0, 2, "A"}, {1, 8, "28"}, {1, 0, "3C"}}) {
        form.lineEdit(DelayEdit({g, c}))->setText(text);
    }
    device.sendCurrentCommand();
    send(8, "03");    // 顺序开启
    Choose(form, 5);  // 关闭某一路: CH3 off
    form.lineEdit(Field::Edit2)->setText("03");
    form.lineEdit(Field::Edit4)->setText("03");
    device.sendCurrentCommand();
    send(13, "03");  // 状态查询
    send(14, "03");  // 机器查询
    device.scan()->scanFrom()->setValue(1);
    device.scan()->scanTo()->setValue(0x14);
    device.scan()->scanButton()->click();
    WaitFor([&] { return device.scan()->scanButton()->isEnabled(); });
    bool saved = Save(device, out, "device-window-state.png");
    Choose(form, 14);
    device.tabs()->setCurrentWidget(device.scan());
    device.scan()->scanResults()->setCurrentRow(0);
    device.scan()->useAddressButton()->click();
    // The delays the machine at 03 holds, written to every machine found, with the question
    // before it taken from the screen.
    device.settings()->loadIntervalTable();
    device.scan()->scanResults()->selectAll();
    bool asked = false;
    QTimer::singleShot(300, [&] {
        auto* preview = qobject_cast<WritePreview*>(QApplication::activeModalWidget());
        if (preview == nullptr) {
            return;
        }
        asked = Save(*preview, out, "device-window-write.png");
        preview->accept();
    });
    device.scan()->writeButton()->click();
    WaitFor([&] { return !device.scan()->cancelWriteButton()->isEnabled(); });
    device.scan()->scanResults()->setCurrentRow(0);
    saved = asked && Save(device, out, "device-window.png") && saved;
    device.tabs()->setCurrentWidget(device.paste());
    device.paste()->pasteBox()->setPlainText("57 03 B0 07 FB 04 4B");
    saved = Save(device, out, "device-window-paste.png") && saved;
    return saved;
}

// "现场" after a check of a small site on two simulated lines: one machine's settings differ from
// the file, one does not answer; the state of a machine of the site, its outputs named.
bool SiteWindowShot(TForm1& form, const QDir& out) {
    SimProcess one({"--address", "3", "--address", "17", "--quiet"});
    SimProcess two({"--address", "5", "--quiet"});
    const QTemporaryDir dir;
    Site site;
    site.texts = {"2号楼", "配电改造", "某物业", "王工", "", "", ""};
    for (const auto& [name, port] : {std::pair{"1号线", one.path()}, {"2号线", two.path()}}) {
        SiteLine line;
        line.name = name;
        line.port = port;
        line.timeoutMs = 100;
        site.lines.push_back(line);
    }
    site.profiles.insert("走廊", MachineSettings{});
    MachineSettings lobby;
    lobby.delays[1] = Delay{20, false};
    lobby.cascaded = true;
    site.profiles.insert("大厅", lobby);
    const auto machine = [](const char* line, int address, const char* name, const char* profile) {
        SiteMachine m;
        m.line = line;
        m.address = static_cast<std::uint8_t>(address);
        m.name = name;
        m.profile = profile;
        return m;
    };
    site.machines = {
        machine("1号线", 0x03, "3楼配电间", "走廊"), machine("1号线", 0x11, "1楼大厅", "大厅"),
        machine("2号线", 0x05, "2号楼走廊东", "走廊"), machine("2号线", 0x09, "地下室", "走廊")};
    site.machines[1].outputs =
        OutputNames{"大厅灯", "插座", "空调", "新风机", "", "", "", "应急照明灯"};
    const QString path = QDir(dir.path()).filePath("2号楼.json");
    if (!WriteSiteFile(path, site).isEmpty()) {
        return false;
    }
    form.deviceWindow()->openSiteWindow();
    SiteWindow& window = *form.deviceWindow()->siteWindow();
    window.resize(1280, 720);
    if (!window.openSite(path).isEmpty()) {
        return false;
    }
    window.checkButton()->click();
    if (!WaitFor([&] { return !window.run().running(); })) {
        return false;
    }
    // As it opens: the names and the outcomes in sight together.
    if (!Save(window, out, "site-window.png")) {
        return false;
    }
    // The device window on 1号线 shows the state of 1楼大厅, its lamps named as the site names
    // its outputs.
    DeviceWindow& device = *form.deviceWindow();
    device.link().close();
    device.connection()->portBox()->setEditText(one.path());
    device.connection()->openButton()->click();
    if (!WaitFor([&] { return device.link().isOpen(); })) {
        std::fprintf(stderr, "cmdlookup_screenshot: cannot open %s\n", qPrintable(one.path()));
        return false;
    }
    device.tabs()->setCurrentWidget(device.state());
    for (const char* channel : {"01", "03", "04"}) {
        Choose(form, 4);  // 开启某一路
        form.lineEdit(Field::Edit2)->setText("11");
        form.lineEdit(Field::Edit4)->setText(channel);
        device.sendCurrentCommand();
        WaitFor([&] { return !device.link().busy(); });
    }
    Choose(form, 13);  // 状态查询
    form.lineEdit(Field::Edit2)->setText("11");
    device.sendCurrentCommand();
    const MachineStateView& view = *device.state()->stateView();
    if (!WaitFor(
            [&] { return view.reply() && view.reply()->address == 0x11 && view.outputNames(); })) {
        std::fprintf(stderr, "cmdlookup_screenshot: the state of 11 came without its names\n");
        return false;
    }
    if (!Save(*device.state(), out, "device-window-state-names.png")) {
        return false;
    }
    // Faults typed into the site opened anew, each cell marked at once, the list in the note once
    // 仅校验 is refused.
    if (!window.openSite(path).isEmpty()) {
        return false;
    }
    window.machines()->item(1, SiteWindow::MachineAddress)->setText("G7");
    window.machines()->item(3, SiteWindow::MachineAddress)->setText("05");
    window.lines()->item(0, SiteWindow::LinePort)->setText("/dev/ttyNOPE");
    window.checkButton()->click();
    window.machines()->resizeColumnsToContents();
    return Save(window, out, "site-window-faults.png");
}
// The board of "现场" watching 30 machines on two simulated lines at 1280×720: some outputs
// switched on from the board, their names on the lamps, one machine taken off its line.
bool SiteBoardShot(TForm1& form, const QDir& out) {
    QStringList first{"--quiet", "--stock", "1"};
    QStringList second{"--quiet"};
    for (int a = 1; a <= 20; ++a) {
        first << "--address" << QString::number(a);
    }
    for (int a = 0x21; a <= 0x2A; ++a) {
        second << "--address" << QString::number(a);
    }
    SimProcess one(first);
    SimProcess two(second);
    const QTemporaryDir dir;
    Site site;
    site.texts = {"2号楼", "配电改造", "某物业", "王工", "", "", ""};
    for (const auto& [name, port] : {std::pair{"1号线", one.path()}, {"2号线", two.path()}}) {
        SiteLine line;
        line.name = name;
        line.port = port;
        line.timeoutMs = 100;
        site.lines.push_back(line);
    }
    site.profiles.insert("走廊", MachineSettings{});
    const char* rooms[] = {"大厅", "走廊东", "走廊西", "会议室", "配电间"};
    for (int a = 1; a <= 20; ++a) {
        SiteMachine m;
        m.line = "1号线";
        m.address = static_cast<std::uint8_t>(a);
        m.name = QString("%1楼%2").arg((a + 4) / 5).arg(rooms[(a - 1) % 5]);
        m.profile = "走廊";
        if ((a - 1) % 5 == 0) {
            m.outputs = OutputNames{"大厅灯", "插座", "空调", "新风机", "", "", "", "应急灯"};
        }
        site.machines.push_back(m);
    }
    for (int a = 0x21; a <= 0x2A; ++a) {
        SiteMachine m;
        m.line = "2号线";
        m.address = static_cast<std::uint8_t>(a);
        m.name = QString("地下%1层 %2").arg((a - 0x21) / 5 + 1).arg((a - 0x21) % 5 + 1);
        m.profile = "走廊";
        site.machines.push_back(m);
    }
    const QString path = QDir(dir.path()).filePath("2号楼.json");
    if (!WriteSiteFile(path, site).isEmpty()) {
        return false;
    }
    SiteWindow& window = *form.deviceWindow()->siteWindow();
    window.resize(1280, 720);
    if (!window.openSite(path).isEmpty()) {
        return false;
    }
    window.watchButton()->click();
    SiteDocument& document = window.document();
    if (!WaitFor([&] {
            for (int row = 0; row < 30; ++row) {
                if (document.live(row) == nullptr || !document.live(row)->state) {
                    return false;
                }
            }
            return true;
        })) {
        std::fprintf(stderr, "cmdlookup_screenshot: the board's machines did not all answer\n");
        return false;
    }
    int pending = 0;
    for (const auto& [row, channel] :
         {std::pair{0, 1}, {0, 3}, {5, 1}, {6, 2}, {12, 5}, {20, 1}, {20, 8}, {27, 4}}) {
        ++pending;
        const MachineLive* live = document.live(row);
        document.monitor()->act(live->line, live->address, MonitorAction::OutputOn, channel,
                                [&](const ActionResult&) { --pending; });
    }
    one.input("unplug 9");
    if (!WaitFor([&] { return pending == 0 && document.live(8)->silent; })) {
        std::fprintf(stderr, "cmdlookup_screenshot: the board did not follow\n");
        return false;
    }
    window.board()->tile(6)->setFocus();
    const bool saved = Save(window, out, "site-board.png");
    window.watchButton()->click();
    return saved;
}
#else
// Where the simulated machine cannot run (the Windows build under wine): the device window with
// its port field as the user finds it, decoding a pasted reply.
bool DeviceWindowShots(TForm1& form, const QDir& out) {
    form.openDeviceWindow();
    DeviceWindow& device = *form.deviceWindow();
    device.resize(1280, 680);
    device.move(form.geometry().right() + 12, form.y());
    device.tabs()->setCurrentWidget(device.paste());
    device.paste()->pasteBox()->setPlainText("57 03 B0 07 FB 04 4B");
    return Save(device, out, "device-window-paste.png");
}
#endif

}  // namespace

int main(int argc, char* argv[]) {
    PrepareWindowLocale();
    QApplication app(argc, argv);
    // As the program starts: pictures with Qt's texts in English would show another program.
    if (!PrepareWindowProgram()) {
        std::fprintf(stderr, "cmdlookup_screenshot: Qt's Chinese texts not found\n");
        return 1;
    }
    const QDir out(argc > 1 ? argv[1] : ".");
    TForm1 form;
    form.show();
    QApplication::processEvents();
    Choose(form, 0);
    bool saved = Save(form, out, "window-type0.png");
    Choose(form, kIntervalType);
    saved = Save(form, out, "window-type3.png") && saved;
    Choose(form, 14);
    saved = Save(form, out, "window-type14.png") && saved;
    saved = CopyAsMenuShot(form, out) && saved;
    saved = DeviceWindowShots(form, out) && saved;
#ifdef CMDLOOKUP_SIM
    saved = SiteWindowShot(form, out) && saved;
    saved = SiteBoardShot(form, out) && saved;
#endif
    return saved ? 0 : 1;
}
