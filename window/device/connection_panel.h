// The connection: which port, at what baud rate, framing and timeout, and whether it is open.
// The port is a local one, from the list or typed, or a serial device server typed as a URL
// (socket://, rfc2217://); the list follows adapters being plugged in and out while the window is
// open, and offers the network ports used last. A port that goes away by itself is opened again
// when it is back, unless the user turns that off. The serial settings, that choice and the recent
// network ports are remembered between runs; nothing else is kept.
#pragma once

#include <QGroupBox>
#include <QStringList>
#include <QTimer>

#include "link/machine_link.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace cmdlookup {

class ConnectionPanel final : public QGroupBox {
    Q_OBJECT

public:
    explicit ConnectionPanel(MachineLink& link, QWidget* parent = nullptr);

    QComboBox* portBox() const { return portBox_; }
    QComboBox* baudBox() const { return baudBox_; }
    QComboBox* framingBox() const { return framingBox_; }
    QSpinBox* timeoutBox() const { return timeoutBox_; }
    QPushButton* openButton() const { return openButton_; }
    QLabel* stateLabel() const { return stateLabel_; }
    QCheckBox* reconnectBox() const { return reconnectBox_; }

private:
    void refreshPorts();
    // Refreshes the list when the ports the system has are not those listed.
    void followPorts();
    void rememberNetworkPort(const QString& port) const;
    void loadSettings();
    void saveSettings() const;
    void toggleOpen();
    void showState(const QString& text, bool error);
    void updateControls();

    void handleOpened();
    void handleClosed();
    void handleFailed(const QString& message);
    void handleLost(const QString& message, bool reconnecting);

    MachineLink& link_;
    QComboBox* portBox_ = nullptr;
    QComboBox* baudBox_ = nullptr;
    QComboBox* framingBox_ = nullptr;
    QSpinBox* timeoutBox_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QLabel* stateLabel_ = nullptr;
    QCheckBox* reconnectBox_ = nullptr;
    QTimer portWatch_;
    QStringList listedPorts_;  // the system's ports as last listed
};

}  // namespace cmdlookup
