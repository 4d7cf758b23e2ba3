// Sending: the main window's command text, as it stands, goes on the line.
#pragma once

#include <QWidget>

#include "link/machine_link.h"

class QLabel;
class QPushButton;

namespace cmdlookup {

class WindowFields;

class SendingPanel final : public QWidget {
    Q_OBJECT

public:
    SendingPanel(MachineLink& link, WindowFields& main, QWidget* parent = nullptr);

    // Sends the main window's command text, if the port is open.
    void sendCurrentCommand();
    // A line for the user beside the button: why a command was not sent, where a log went.
    void showNote(const QString& note);

    QPushButton* sendButton() const { return sendButton_; }
    QLabel* sendNote() const { return sendNote_; }

private:
    void updateControls();

    MachineLink& link_;
    WindowFields& main_;
    QPushButton* sendButton_ = nullptr;
    QLabel* sendNote_ = nullptr;
};

}  // namespace cmdlookup
