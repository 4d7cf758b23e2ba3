#include "window/state_panel.h"

#include <QVBoxLayout>

#include "window/device_texts.h"
#include "window/machine_state_view.h"

namespace cmdlookup {

StatePanel::StatePanel(MachineLink& link, QWidget* parent)
    : QGroupBox(device_texts::kState, parent), link_(link) {
    auto* layout = new QVBoxLayout(this);
    stateView_ = new MachineStateView;
    layout->addWidget(stateView_);
    layout->addStretch(1);
    connect(&link_, &MachineLink::pieceReceived, this, &StatePanel::handlePiece);
}

void StatePanel::handlePiece(const Piece& piece) {
    // The reader passes only frames whose check byte holds.
    if (!piece.frame) {
        return;
    }
    if (const std::optional<Decoded> decoded = Decode(piece.bytes, Sender::Machine)) {
        if (const auto* status = std::get_if<StatusReply>(&decoded->message)) {
            stateView_->setReply(*status, QTime::currentTime());
        }
    }
}

}  // namespace cmdlookup
