#include "window/device/sending_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "command/window_fields.h"
#include "window/shared/device_format.h"
#include "window/shared/device_texts.h"

namespace cmdlookup {

namespace t = device_texts;

SendingPanel::SendingPanel(MachineLink& link, WindowFields& main, QWidget* parent)
    : QWidget(parent), link_(link), main_(main) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    sendButton_ = new QPushButton(t::kSendCommand);
    sendButton_->setToolTip(t::kSendHint);
    connect(sendButton_, &QPushButton::clicked, this, &SendingPanel::sendCurrentCommand);
    sendNote_ = new QLabel(t::kSendHint);
    sendNote_->setTextInteractionFlags(::Qt::TextSelectableByMouse);
    layout->addWidget(sendButton_);
    layout->addWidget(sendNote_, 1);

    connect(&link_, &MachineLink::opened, this, &SendingPanel::updateControls);
    connect(&link_, &MachineLink::closed, this, &SendingPanel::updateControls);
    connect(&link_, &MachineLink::failed, this, &SendingPanel::updateControls);
    updateControls();
}

void SendingPanel::sendCurrentCommand() {
    if (!link_.isOpen()) {
        return;
    }
    const PastedBytes frame = ReadFrameText(main_.text(Field::Edit1));
    if (!frame.error.empty()) {
        sendNote_->setText(QString(t::kUnreadableCommand).arg(ToQt(frame.error)));
        return;
    }
    if (frame.bytes.empty()) {
        sendNote_->setText(QString(t::kUnreadableCommand).arg(t::kEmptyCommand));
        return;
    }
    sendNote_->setText(t::kSendHint);
    link_.send(frame.bytes);
}

void SendingPanel::showNote(const QString& note) {
    sendNote_->setText(note);
}

void SendingPanel::updateControls() {
    sendButton_->setEnabled(link_.isOpen());
}

}  // namespace cmdlookup
