// The bus scan: asks each address of a range in turn and lists the machines that answer, damaged
// replies among them, marked. Choosing one puts its address into the main window.
#pragma once

#include <QWidget>

#include "link/bus_scan.h"
#include "link/machine_link.h"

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
    ScanPanel(MachineLink& link, WindowFields& main, QWidget* parent = nullptr);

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

signals:
    // The user chose a listed machine whose address went into the main window; its reply.
    void machineChosen(const cmdlookup::Decoded& reply);

private:
    void startScan();
    void updateControls();
    void handleProgress(int done, int total, int address);
    void handleMachineFound(const Decoded& reply);
    void handleFinished(bool cancelled);
    void chooseScanned(QListWidgetItem* item);

    MachineLink& link_;
    WindowFields& main_;
    BusScan scan_{link_};
    QSpinBox* scanFrom_ = nullptr;
    QSpinBox* scanTo_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QPushButton* cancelScanButton_ = nullptr;
    QProgressBar* scanProgress_ = nullptr;
    QLabel* scanNote_ = nullptr;
    QListWidget* scanResults_ = nullptr;
    QPushButton* useAddressButton_ = nullptr;
};

}  // namespace cmdlookup
