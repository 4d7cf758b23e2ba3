// "监视" left running, measured through the device window against cmdlookup-sim on a
// pseudo-terminal at 9600 baud: the watch queries one machine ten times a second for ten minutes
// (or --seconds N) and the picture and the log follow every reply. Beside it, in a process of its
// own started at the same time, the bare reference: the same window on the same kind of line,
// open and idle. Each process takes its peak resident memory after a warm-up and again at the
// end, and the watch's counts the log's rows every second. Prints one table with every goal, met
// or not.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "link/status_watch.h"
#include "tests/support/sim_process.h"
#include "window/device/connection_panel.h"
#include "window/device/device_window.h"
#include "window/device/line_log.h"
#include "window/device/log_panel.h"
#include "window/device/state_panel.h"
#include "window/main/tform1.h"

namespace cmdlookup {
namespace {

constexpr int kEveryMs = 100;
constexpr int kDefaultSeconds = 600;

double PeakResidentMb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
        }
    }
    return 0;
}

// One process: the main window, "设备通信" opened by its button, the port opened by clicks, and
// "监视" clicked or not. Prints: peak MB after the warm-up, peak MB at the end, the log's most
// rows, exchanges finished, status replies drawn.
int Child(bool watch, int seconds) {
    // The serial settings the window remembers stay out of the user's own (9600 baud 8N1).
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    SimProcess sim({"--address", "5", "--quiet"});
    if (sim.path().isEmpty()) {
        return 1;
    }
    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) {
        return 1;
    }
    QTest::mouseClick(form.deviceButton(), Qt::LeftButton);
    DeviceWindow* device = form.deviceWindow();
    if (device == nullptr || !QTest::qWaitForWindowExposed(device)) {
        return 1;
    }
    device->connection()->portBox()->setEditText(sim.path());
    QTest::mouseClick(device->connection()->openButton(), Qt::LeftButton);
    if (!device->link().isOpen()) {
        return 1;
    }
    int exchanges = 0;
    int replies = 0;
    QObject::connect(&device->link(), &MachineLink::finished, device,
                     [&](const Exchange& e) { exchanges += e.outcome == Exchange::Answered; });
    QObject::connect(&device->state()->watch(), &StatusWatch::status, device, [&] { ++replies; });
    StatePanel* state = device->state();
    if (watch) {
        state->watchAddress()->setValue(5);
        state->watchEvery()->setValue(kEveryMs);
        QTest::mouseClick(state->watchButton(), Qt::LeftButton);
        if (!state->watch().running()) {
            return 1;
        }
    }
    // The warm-up: the first replies drawn, the log's first rows, the allocator settled.
    const int warmUp = std::min(10, std::max(1, seconds / 10));
    QTest::qWait(warmUp * 1000);
    const double baseline = PeakResidentMb();
    int mostRows = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < static_cast<qint64>(seconds - warmUp) * 1000) {
        QTest::qWait(1000);
        mostRows = std::max(mostRows, device->logPanel()->log()->rowCount());
    }
    const bool stillWatching = !watch || state->watch().running();
    std::printf("%.3f %.3f %d %d %d\n", baseline, PeakResidentMb(), mostRows, exchanges,
                stillWatching ? replies : -1);
    return 0;
}

struct Figures {
    double baseline = 0;
    double end = 0;
    int rows = 0;
    int exchanges = 0;
    int replies = 0;
    bool ok = false;
};

Figures Read(QProcess& child) {
    child.waitForFinished(-1);
    Figures f;
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || parts.size() != 5) {
        return f;
    }
    f = {parts[0].toDouble(), parts[1].toDouble(), parts[2].toInt(),
         parts[3].toInt(),    parts[4].toInt(),    true};
    f.ok = f.replies >= 0;
    return f;
}

void Line(const QString& figure, const QString& ours, const QString& reference, const QString& goal,
          const QString& verdict) {
    const QString line = "| " + figure.leftJustified(44) + " | " + ours.rightJustified(11) + " | " +
                         reference.rightJustified(11) + " | " + goal.leftJustified(18) + " | " +
                         verdict.leftJustified(4) + " |";
    std::puts(line.toUtf8().constData());
}

QString Mb(double mb) {
    return QString::number(mb, 'f', 3) + " MB";
}

int Main(int seconds) {
    QProcess watching;
    QProcess idle;
    const QString self = QCoreApplication::applicationFilePath();
    watching.start(self, {"--child", "watch", QString::number(seconds)});
    idle.start(self, {"--child", "idle", QString::number(seconds)});
    const Figures w = Read(watching);
    const Figures i = Read(idle);
    if (!w.ok || !i.ok) {
        std::fprintf(stderr, "watch_bench: a measuring process failed\n%s%s",
                     watching.readAllStandardError().constData(),
                     idle.readAllStandardError().constData());
        return 1;
    }
    const double growth = w.end - w.baseline;
    const double idleGrowth = i.end - i.baseline;
    const QString run = seconds == kDefaultSeconds
                            ? QStringLiteral("10 min")
                            : QStringLiteral("%1 s (short run)").arg(seconds);
    Line(QString("watch figure, %1 at 10/s").arg(run), "watching", "idle window", "goal", "");
    Line(QString(44, u'-'), QString(11, u'-'), QString(11, u'-'), QString(18, u'-'),
         QString(4, u'-'));
    Line("peak memory growth after the warm-up", Mb(growth), Mb(idleGrowth), "< 1 MB",
         growth < 1.0 ? "met" : "MISS");
    Line("  peak memory at the end", Mb(w.end), Mb(i.end), "", "");
    Line("log rows, the most at any time", QString::number(w.rows), QString::number(i.rows),
         QString("≤ %1 (the cap)").arg(LineLog::kMaxEntries),
         w.rows <= LineLog::kMaxEntries ? "met" : "MISS");
    Line("status replies drawn", QString::number(w.replies), QString::number(i.replies), "", "");
    Line("  rows they would take unfolded", QString::number(2 * w.exchanges), "", "", "");
    std::printf(
        "\nBoth processes run at once, each with its own cmdlookup-sim at 9600 baud: the main "
        "window, 设备通信 opened and its port opened by clicks, and in one of them 监视 clicked "
        "at 100 ms. Peak resident memory is taken after a warm-up and at the end.\n");
    return 0;
}

}  // namespace
}  // namespace cmdlookup

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    qRegisterMetaType<cmdlookup::Exchange>();
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == "--child") {
        return cmdlookup::Child(args[2] == "watch", args[3].toInt());
    }
    int seconds = cmdlookup::kDefaultSeconds;
    if (args.size() == 3 && args[1] == "--seconds") {
        bool ok = false;
        seconds = args[2].toInt(&ok);
        if (!ok || seconds < 10) {
            std::fprintf(stderr, "watch_bench: --seconds takes a whole number from 10\n");
            return 2;
        }
    } else if (args.size() != 1) {
        std::fprintf(stderr, "usage: watch_bench [--seconds N]   (default 600)\n");
        return 2;
    }
    return cmdlookup::Main(seconds);
}
