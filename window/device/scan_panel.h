// The bus scan: asks each address of a range in turn and lists the machines that answer, damaged
// replies among them, marked. Choosing one puts its address into the main window. Several (or
// all) listed machines can be chosen and given the same settings in one go, "写入所选机器": each
// is written and read back in turn, with a progress bar, cancel and a result line per machine,
// which can be copied and saved. A machine written (here or by "写入并校验") that is in the list
// is shown as its read-back found it.
#pragma once

#include <QWidget>

#include "device/machine_settings.h"
#include "link/bus_scan.h"
#include "link/machine_link.h"
#include "link/settings_writer.h"

class QHBoxLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace cmdlookup {

class WindowFields;

class ScanPanel final : public QWidget {
    Q_OBJECT

public:
    ScanPanel(MachineLink& link, SettingsWriter& writer, WindowFields& main,
              QWidget* parent = nullptr);

    // Asks, then writes `settings` to every selected machine, each read back.
    void writeSelected(const MachineSettings& settings);
    // Shows why the settings to write could not be read; the last batch's results go.
    void refuseWrite(const QString& reason);
    // The result lines as text, one a line: those selected, or all when none is.
    QString resultText() const;
    // Writes every result line to `path`; an empty string when it worked, else the message.
    QString saveResults(const QString& path);

    void cancel() { scan_.cancel(); }
    bool running() const { return scan_.running(); }

    QSpinBox* scanFrom() const { return scanFrom_; }
    QSpinBox* scanTo() const { return scanTo_; }
    QPushButton* scanButton() const { return scanButton_; }
    QPushButton* cancelScanButton() const { return cancelScanButton_; }
    QProgressBar* scanProgress() const { return scanProgress_; }
    QLabel* scanNote() const { return scanNote_; }
    QListWidget* scanResults() const { return scanResults_; }
    QPushButton* useAddressButton() const { return useAddressButton_; }
    QPushButton* writeButton() const { return writeButton_; }
    QPushButton* cancelWriteButton() const { return cancelWriteButton_; }
    QProgressBar* writeProgress() const { return writeProgress_; }
    QListWidget* writeResults() const { return writeResults_; }
    QPushButton* copyResultsButton() const { return copyResultsButton_; }
    QPushButton* saveResultsButton() const { return saveResultsButton_; }

signals:
    // The user chose a listed machine whose address went into the main window; its reply.
    void machineChosen(const cmdlookup::Decoded& reply);
    // The user asked to write the settings to the selected machines.
    void writeRequested();

private:
    // Built, then wired: the scan's row and status, the machines found, the batch's results.
    QHBoxLayout* makeScanRow();
    void makeScanStatus();
    QWidget* makeFoundList();
    QWidget* makeWriteArea();
    void wire();

    void startScan();
    void updateControls();
    void handleProgress(int done, int total, int address);
    void handleMachineFound(const Decoded& reply);
    void handleFinished(bool cancelled);
    void chooseScanned(QListWidgetItem* item);
    void handleWriteProgress(int done, int total, int address);
    void handleWritten(const WriteResult& result);
    void handleWriteFinished(bool cancelled);
    void refreshRow(const Decoded& readBack);
    void showNote(const QString& text, bool error);
    void copyResults();
    void saveResultsAs();

    MachineLink& link_;
    SettingsWriter& writer_;
    WindowFields& main_;
    BusScan scan_{link_};
    int retriesBefore_ = 0;  // the link's, restored when the scan ends
    QSpinBox* scanFrom_ = nullptr;
    QSpinBox* scanTo_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QPushButton* cancelScanButton_ = nullptr;
    QProgressBar* scanProgress_ = nullptr;
    QLabel* scanNote_ = nullptr;
    QListWidget* scanResults_ = nullptr;
    QPushButton* useAddressButton_ = nullptr;
    QPushButton* writeButton_ = nullptr;
    QPushButton* cancelWriteButton_ = nullptr;
    QProgressBar* writeProgress_ = nullptr;
    QListWidget* writeResults_ = nullptr;
    QWidget* writeArea_ = nullptr;  // the batch's progress, results and their buttons
    QPushButton* copyResultsButton_ = nullptr;
    QPushButton* saveResultsButton_ = nullptr;
    std::vector<Decoded> found_;           // the listed machines' replies, refreshed by read-backs
    bool writing_ = false;                 // the writer is under way for this panel
    std::vector<std::uint8_t> addresses_;  // the machines it is writing, in turn
};

}  // namespace cmdlookup
