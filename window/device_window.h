// "设备通信": the window beside the main window that talks to the machine.
//
// It owns the serial link (MachineLink) and the bus scan on it, and shows what travels on the
// line; it knows the main window only as its fields. Sending takes the main window's command
// text as it stands. "载入间隔表" and choosing a scanned machine write into the main window's
// fields the way the user's typing does, so the main window's own logic rebuilds its command.
// Replies update the log, the drawn state (from a status reply) and the machine's settings (from
// a machine reply). The paste box decodes text from anywhere and needs no port. The serial
// settings are remembered between runs; nothing else is kept.
//
// Everything runs on the event loop: opening a port, sending and scanning never wait.
#pragma once

#include <QTime>
#include <QWidget>
#include <array>
#include <optional>

#include "device/replies.h"
#include "link/bus_scan.h"
#include "link/machine_link.h"
#include "window/line_log.h"

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;

namespace cmdlookup {

class MachineStateView;
class TForm1;

class DeviceWindow final : public QWidget {
    Q_OBJECT

public:
    explicit DeviceWindow(TForm1& main);
    ~DeviceWindow() override;

    // Sends the main window's command text, if the port is open.
    void sendCurrentCommand();
    // Selects the interval type in the main window and fills it from the last machine reply.
    void loadIntervalTable();
    // Writes the log as text; an empty string when it worked, else the message.
    QString saveLog(const QString& path) const;

    // The parts, for tests that act as a user.
    MachineLink& link() { return link_; }
    QComboBox* portBox() const { return portBox_; }
    QComboBox* baudBox() const { return baudBox_; }
    QComboBox* framingBox() const { return framingBox_; }
    QSpinBox* timeoutBox() const { return timeoutBox_; }
    QPushButton* openButton() const { return openButton_; }
    QLabel* stateLabel() const { return stateLabel_; }
    QPushButton* sendButton() const { return sendButton_; }
    QLabel* sendNote() const { return sendNote_; }
    LineLog* log() const { return log_; }
    QTableView* logView() const { return logView_; }
    QPushButton* clearLogButton() const { return clearLogButton_; }
    QPushButton* copyLogButton() const { return copyLogButton_; }
    MachineStateView* stateView() const { return stateView_; }
    QLabel* delayValue(DelayIndex d) const {
        return delayValues_[static_cast<std::size_t>(DelayPosition(d))];
    }
    QLabel* machineCaption() const { return machineCaption_; }
    QPushButton* loadButton() const { return loadButton_; }
    QTabWidget* tabs() const { return tabs_; }
    QSpinBox* scanFrom() const { return scanFrom_; }
    QSpinBox* scanTo() const { return scanTo_; }
    QPushButton* scanButton() const { return scanButton_; }
    QPushButton* cancelScanButton() const { return cancelScanButton_; }
    QProgressBar* scanProgress() const { return scanProgress_; }
    QLabel* scanNote() const { return scanNote_; }
    QListWidget* scanResults() const { return scanResults_; }
    QPushButton* useAddressButton() const { return useAddressButton_; }
    QPlainTextEdit* pasteBox() const { return pasteBox_; }
    QPlainTextEdit* pasteDecoding() const { return pasteDecoding_; }

protected:
    // Nothing talks to the machine while this window is closed: the port closes with it.
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildConnection();
    QWidget* buildSending();
    QWidget* buildState();
    QWidget* buildSettings();
    QWidget* buildLog();
    QWidget* buildScan();
    QWidget* buildPaste();

    void refreshPorts();
    void loadSettings();
    void saveSettings() const;
    void toggleOpen();
    void showState(const QString& text, bool error);
    void updateControls();

    void handleOpened();
    void handleClosed();
    void handleFailed(const QString& message);
    void handleFrameSent(const Bytes& frame);
    void handlePiece(const Piece& piece);
    void handleExchange(const Exchange& exchange);
    void addLog(LogEntry::Kind kind, const Bytes& bytes, const QString& decoding,
                const QString& verdict);
    void showMachine(const Decoded& reply, QTime received);

    void startScan();
    void handleScanProgress(int done, int total, int address);
    void handleMachineFound(const Decoded& reply);
    void handleScanFinished(bool cancelled);
    void chooseScanned(QListWidgetItem* item);

    void copyLog();
    void saveLogAs();
    void decodePasted();

    TForm1& main_;
    MachineLink link_;
    BusScan scan_{link_};

    QComboBox* portBox_ = nullptr;
    QComboBox* baudBox_ = nullptr;
    QComboBox* framingBox_ = nullptr;
    QSpinBox* timeoutBox_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QLabel* stateLabel_ = nullptr;
    QPushButton* sendButton_ = nullptr;
    QLabel* sendNote_ = nullptr;

    LineLog* log_ = nullptr;
    QTableView* logView_ = nullptr;
    QPushButton* clearLogButton_ = nullptr;
    QPushButton* copyLogButton_ = nullptr;
    QPushButton* saveLogButton_ = nullptr;
    bool followLog_ = true;

    MachineStateView* stateView_ = nullptr;
    QLabel* machineCaption_ = nullptr;
    std::array<QLabel*, kDelayEntries> delayValues_{};
    QLabel* cascadeValue_ = nullptr;
    QLabel* cascadeStartValue_ = nullptr;
    QLabel* lockValue_ = nullptr;
    QPushButton* loadButton_ = nullptr;
    std::optional<MachineReply> machine_;

    QTabWidget* tabs_ = nullptr;
    QSpinBox* scanFrom_ = nullptr;
    QSpinBox* scanTo_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QPushButton* cancelScanButton_ = nullptr;
    QProgressBar* scanProgress_ = nullptr;
    QLabel* scanNote_ = nullptr;
    QListWidget* scanResults_ = nullptr;
    QPushButton* useAddressButton_ = nullptr;

    QPlainTextEdit* pasteBox_ = nullptr;
    QPlainTextEdit* pasteDecoding_ = nullptr;
};

}  // namespace cmdlookup
