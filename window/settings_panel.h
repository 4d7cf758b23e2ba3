// The machine's settings as its last machine reply tells them, laid out like the main window's
// delay table, with its cascade mode, cascade start and lock. "载入间隔表" puts the delays into
// the main window's interval command, ready to change and send back.
#pragma once

#include <QGroupBox>
#include <QTime>
#include <array>
#include <optional>

#include "command/delay_entries.h"
#include "link/machine_link.h"

class QLabel;
class QPushButton;

namespace cmdlookup {

class TForm1;

class SettingsPanel final : public QGroupBox {
    Q_OBJECT

public:
    SettingsPanel(MachineLink& link, TForm1& main, QWidget* parent = nullptr);

    // Shows a machine reply whose check holds; anything else leaves the panel as it is.
    void showMachine(const Decoded& reply, QTime received);
    // Selects the interval type in the main window and fills it from the last machine reply.
    void loadIntervalTable();

    QLabel* delayValue(DelayIndex d) const {
        return delayValues_[static_cast<std::size_t>(DelayPosition(d))];
    }
    QLabel* machineCaption() const { return machineCaption_; }
    QPushButton* loadButton() const { return loadButton_; }

private:
    void handlePiece(const Piece& piece);

    MachineLink& link_;
    TForm1& main_;
    QLabel* machineCaption_ = nullptr;
    std::array<QLabel*, kDelayEntries> delayValues_{};
    QLabel* cascadeValue_ = nullptr;
    QLabel* cascadeStartValue_ = nullptr;
    QLabel* lockValue_ = nullptr;
    QPushButton* loadButton_ = nullptr;
    std::optional<MachineReply> machine_;
};

}  // namespace cmdlookup
