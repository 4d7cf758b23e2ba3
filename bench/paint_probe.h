// Start-up probe shared by the programs the start-up benchmark compares. It stamps the moment the
// whole window has been painted and flushed to the display: the first expose or update request of
// the window after which every visible widget in it has painted, stamped once that event has been
// handled (painting and the flush happen inside it). Then it prints
// "<stamp in ns, monotonic> <CPU time in ns> <peak resident memory in kB>" and quits: at once
// when CMDLOOKUP_PROBE_EXIT is set (for instruction counts under callgrind, which must not count
// the teardown), else after letting the event loop settle for 300 ms, so that peak memory includes
// whatever the first moments after showing cost.
#pragma once

#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace cmdlookup::bench {

inline long long ClockNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

inline long long MonotonicNs() {
    return ClockNs(CLOCK_MONOTONIC);
}

// VmHWM from /proc/self/status, in kB.
inline long PeakResidentKb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return -1;
}

class PaintProbe final : public QObject {
public:
    explicit PaintProbe(QWidget* window) : QObject(window), window_(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (stampNs_ != 0) {
            return false;
        }
        if (event->type() == QEvent::Paint && receiver->isWidgetType()) {
            painted_.insert(static_cast<QWidget*>(receiver));
            return false;
        }
        if (handling_) {
            return false;
        }
        const bool windowEvent =
            (event->type() == QEvent::Expose && receiver == window_->windowHandle()) ||
            (event->type() == QEvent::UpdateRequest &&
             (receiver == window_ || receiver == window_->windowHandle()));
        if (!windowEvent) {
            return false;
        }
        // Handle the event here, so that the stamp follows its painting and flushing.
        handling_ = true;
        QCoreApplication::sendEvent(receiver, event);
        handling_ = false;
        if (wholeWindowPainted()) {
            stamp();
        }
        return true;
    }

private:
    bool wholeWindowPainted() const {
        if (!painted_.contains(window_)) {
            return false;
        }
        const auto widgets = window_->findChildren<QWidget*>();
        for (QWidget* widget : widgets) {
            if (widget->isVisible() && !widget->visibleRegion().isEmpty() &&
                !painted_.contains(widget)) {
                return false;
            }
        }
        return true;
    }

    void stamp() {
        stampNs_ = MonotonicNs();
        const long long cpuNs = ClockNs(CLOCK_PROCESS_CPUTIME_ID);
        auto report = [this, cpuNs] {
            std::printf("%lld %lld %ld\n", stampNs_, cpuNs, PeakResidentKb());
            std::fflush(stdout);
        };
        if (std::getenv("CMDLOOKUP_PROBE_EXIT") != nullptr) {
            report();
            _exit(0);
        }
        QTimer::singleShot(300, this, [report] {
            report();
            QCoreApplication::quit();
        });
    }

    QWidget* window_;
    QSet<QWidget*> painted_;
    bool handling_ = false;
    long long stampNs_ = 0;
};

}  // namespace cmdlookup::bench
