// The machine's state as its last status reply tells it: the LCD, the lock, running or stopped,
// the eight outputs and their masks, drawn.
#pragma once

#include <QGroupBox>

#include "link/machine_link.h"

namespace cmdlookup {

class MachineStateView;

class StatePanel final : public QGroupBox {
    Q_OBJECT

public:
    explicit StatePanel(MachineLink& link, QWidget* parent = nullptr);

    MachineStateView* stateView() const { return stateView_; }

private:
    void handlePiece(const Piece& piece);

    MachineLink& link_;
    MachineStateView* stateView_ = nullptr;
};

}  // namespace cmdlookup
