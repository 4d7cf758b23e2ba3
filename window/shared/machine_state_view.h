// The machine's state from its last status reply, drawn: the LCD as a small screen, the lock as a
// padlock, running as a play or stop sign, and the eight outputs as lamps, each crossed out in
// red when it is masked. The raw bytes D1, D2 and D3 are printed under the picture. Given the
// names of the machine's outputs, each lamp carries its number inside and its name under it
// (elided when long; whole, as "CH3 功放 1", in the lamp's tooltip); without them, CH1..CH8.
#pragma once

#include <QTime>
#include <QWidget>
#include <optional>

#include "device/replies.h"
#include "site/file/site_file.h"

namespace cmdlookup {

class MachineStateView final : public QWidget {
    Q_OBJECT

public:
    explicit MachineStateView(QWidget* parent = nullptr);

    void setReply(const StatusReply& reply, QTime received);
    const std::optional<StatusReply>& reply() const { return reply_; }

    // The names the lamps carry; none: CH1..CH8.
    void setOutputNames(const std::optional<OutputNames>& names);
    const std::optional<OutputNames>& outputNames() const { return names_; }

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
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void drawLcd(QPainter& p, QRect area) const;
    void drawLock(QPainter& p, QRect area) const;
    void drawRunning(QPainter& p, QRect area) const;
    void drawLamp(QPainter& p, int channel) const;
    int line() const;
    // Where the caption under the lamp of `channel` is drawn.
    QRect captionRect(int channel) const;

    std::optional<StatusReply> reply_;
    QTime received_;
    std::optional<OutputNames> names_;
};

}  // namespace cmdlookup
