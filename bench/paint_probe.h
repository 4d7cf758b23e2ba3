// Start-up probe shared by the two windows the start-up benchmark compares: when the watched
// widget first paints, it notes the monotonic time, lets the event loop settle, then prints
// "<paint time in ns> <peak resident memory in kB>" and quits.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

namespace cmdlookup::bench {

inline long long MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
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
    explicit PaintProbe(QWidget* watched) : QObject(watched) { watched->installEventFilter(this); }

    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint && paintNs_ == 0) {
            paintNs_ = MonotonicNs();
            QTimer::singleShot(300, this, [this] {
                std::printf("%lld %ld\n", paintNs_, PeakResidentKb());
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    long long paintNs_ = 0;
};

}  // namespace cmdlookup::bench
