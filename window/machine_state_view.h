// The machine's state from its last status reply, drawn: the LCD as a small screen, the lock as a
// padlock, running as a play or stop sign, and the eight outputs as lamps, each crossed out in
// red when it is masked. The raw bytes D1, D2 and D3 are printed under the picture.
#pragma once

#include <QTime>
#include <QWidget>
#include <optional>

#include "device/replies.h"

namespace cmdlookup {

class MachineStateView final : public QWidget {
    Q_OBJECT

public:
    explicit MachineStateView(QWidget* parent = nullptr);

    void setReply(const StatusReply& reply, QTime received);
    const std::optional<StatusReply>& reply() const { return reply_; }

    // Where the lamp of output `channel` (1..8) and the LCD, lock and running symbols are drawn
    // (each symbol's caption centred under it), and the colours of a lamp, for tests that look at
    // the picture.
    enum class Symbol { Lcd, Lock, Running };
    QRect lampRect(int channel) const;
    QRect symbolRect(Symbol symbol) const;
    static QColor LampColour(bool on);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawLcd(QPainter& p, QRect area) const;
    void drawLock(QPainter& p, QRect area) const;
    void drawRunning(QPainter& p, QRect area) const;
    void drawLamp(QPainter& p, int channel) const;
    int line() const;

    std::optional<StatusReply> reply_;
    QTime received_;
};

}  // namespace cmdlookup
