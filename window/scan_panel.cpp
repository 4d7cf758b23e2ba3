#include "window/scan_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

#include "command/byte_rules.h"
#include "command/window_fields.h"
#include "window/device_format.h"
#include "window/device_texts.h"
#include "window/write_preview.h"

namespace cmdlookup {

namespace t = device_texts;

ScanPanel::ScanPanel(MachineLink& link, SettingsWriter& writer, WindowFields& main, QWidget* parent)
    : QWidget(parent), link_(link), writer_(writer), main_(main) {
    auto* layout = new QVBoxLayout(this);
    auto* range = new QHBoxLayout;
    scanFrom_ = new QSpinBox;
    scanTo_ = new QSpinBox;
    for (QSpinBox* box : {scanFrom_, scanTo_}) {
        box->setRange(1, 255);
        box->setDisplayIntegerBase(16);
        box->setPrefix(QStringLiteral("0x"));
    }
    scanFrom_->setValue(1);
    scanTo_->setValue(255);
    scanButton_ = new QPushButton(t::kStartScan);
    connect(scanButton_, &QPushButton::clicked, this, &ScanPanel::startScan);
    cancelScanButton_ = new QPushButton(t::kCancelScan);
    connect(cancelScanButton_, &QPushButton::clicked, &scan_, &BusScan::cancel);
    range->addWidget(Buddy(t::kScanFrom, scanFrom_));
    range->addWidget(scanFrom_);
    range->addWidget(new QLabel(t::kScanTo));
    range->addWidget(scanTo_);
    range->addStretch(1);
    range->addWidget(scanButton_);
    range->addWidget(cancelScanButton_);
    layout->addLayout(range);

    scanProgress_ = new QProgressBar;
    scanProgress_->setRange(0, 1);
    scanProgress_->setValue(0);
    layout->addWidget(scanProgress_);
    scanNote_ = new QLabel(t::kScanHint);
    scanNote_->setWordWrap(true);
    layout->addWidget(scanNote_);

    scanResults_ = new QListWidget;
    scanResults_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(scanResults_, &QListWidget::itemActivated, this, &ScanPanel::chooseScanned);
    layout->addWidget(scanResults_, 1);
    useAddressButton_ = new QPushButton(t::kUseAddress);
    useAddressButton_->setToolTip(t::kScanHint);
    connect(useAddressButton_, &QPushButton::clicked, this,
            [this] { chooseScanned(scanResults_->currentItem()); });
    writeButton_ = new QPushButton(t::kWriteSelected);
    writeButton_->setToolTip(t::kWriteSelectedHint);
    connect(writeButton_, &QPushButton::clicked, this, &ScanPanel::writeRequested);
    cancelWriteButton_ = new QPushButton(t::kCancelWrite);
    connect(cancelWriteButton_, &QPushButton::clicked, &writer_, &SettingsWriter::cancel);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(writeButton_);
    buttons->addWidget(cancelWriteButton_);
    buttons->addStretch(1);
    buttons->addWidget(useAddressButton_);
    layout->addLayout(buttons);
    writeProgress_ = new QProgressBar;
    writeProgress_->setRange(0, 1);
    writeProgress_->setValue(0);
    layout->addWidget(writeProgress_);
    writeResults_ = new QListWidget;
    writeResults_->setFixedHeight(writeResults_->fontMetrics().height() * 4 + 8);
    layout->addWidget(writeResults_);

    connect(&scan_, &BusScan::progress, this, &ScanPanel::handleProgress);
    connect(&scan_, &BusScan::machineFound, this, &ScanPanel::handleMachineFound);
    connect(&scan_, &BusScan::finished, this, &ScanPanel::handleFinished);
    connect(&link_, &MachineLink::opened, this, &ScanPanel::updateControls);
    connect(&link_, &MachineLink::closed, this, &ScanPanel::updateControls);
    connect(&link_, &MachineLink::failed, this, &ScanPanel::updateControls);
    connect(scanResults_, &QListWidget::itemSelectionChanged, this, &ScanPanel::updateControls);
    connect(&writer_, &SettingsWriter::progress, this, &ScanPanel::handleWriteProgress);
    connect(&writer_, &SettingsWriter::machineWritten, this, &ScanPanel::handleWritten);
    connect(&writer_, &SettingsWriter::finished, this, &ScanPanel::handleWriteFinished);
    updateControls();
}

void ScanPanel::startScan() {
    if (!link_.isOpen() || scan_.running()) {
        return;
    }
    const int from = std::min(scanFrom_->value(), scanTo_->value());
    const int to = std::max(scanFrom_->value(), scanTo_->value());
    scanResults_->clear();
    scanProgress_->setRange(0, to - from + 1);
    scanProgress_->setValue(0);
    scan_.start(from, to);
    updateControls();
}

// Works out the states anew from the link, the scan, the writer and the selection, so it can be
// called at any time and has to be called after any of them changes. A running write blocks a new
// scan and a new batch whoever started it, but the cancel button also asks for writing_, so that
// this panel cancels only its own batch.
void ScanPanel::updateControls() {
    const bool scanning = scan_.running();
    const bool writing = writer_.running();
    scanButton_->setEnabled(link_.isOpen() && !scanning && !writing);
    cancelScanButton_->setEnabled(scanning);
    scanFrom_->setEnabled(!scanning);
    scanTo_->setEnabled(!scanning);
    writeButton_->setEnabled(link_.isOpen() && !scanning && !writing &&
                             !scanResults_->selectedItems().isEmpty());
    cancelWriteButton_->setEnabled(writing_ && writing);
}

void ScanPanel::refuseWrite(const QString& reason) {
    scanNote_->setText(reason);
}

void ScanPanel::writeSelected(const MachineSettings& settings) {
    if (!link_.isOpen() || scan_.running() || writer_.running()) {
        return;
    }
    // In the list's order, each address once.
    std::vector<std::uint8_t> addresses;
    for (int row = 0; row < scanResults_->count(); ++row) {
        const QListWidgetItem* item = scanResults_->item(row);
        const auto address = static_cast<std::uint8_t>(item->data(::Qt::UserRole).toInt());
        if (item->isSelected() &&
            std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
            addresses.push_back(address);
        }
    }
    if (addresses.empty()) {
        scanNote_->setText(t::kNoneSelected);
        return;
    }
    if (!ConfirmWrite(window(), settings, addresses)) {
        return;
    }
    writeResults_->clear();
    writeProgress_->setRange(0, static_cast<int>(addresses.size()));
    writeProgress_->setValue(0);
    writing_ = writer_.start(settings, addresses);
    addresses_ = addresses;
    if (writing_) {
        scanNote_->setText(
            QString(t::kWritingTo).arg(Hex(addresses.front())).arg(1).arg(addresses.size()));
    }
    updateControls();
}

void ScanPanel::handleWriteProgress(int done, int total, int /*address*/) {
    if (!writing_) {
        return;
    }
    writeProgress_->setValue(done);
    if (done < total && done < static_cast<int>(addresses_.size())) {
        scanNote_->setText(QString(t::kWritingTo)
                               .arg(Hex(addresses_[static_cast<std::size_t>(done)]))
                               .arg(done + 1)
                               .arg(total));
    }
}

void ScanPanel::handleWritten(const WriteResult& result) {
    if (!writing_) {
        return;
    }
    auto* item = new QListWidgetItem(WriteResultText(result));
    item->setData(::Qt::UserRole, result.address);
    item->setData(::Qt::UserRole + 1, static_cast<int>(result.outcome));
    if (result.outcome != WriteResult::Matched) {
        item->setBackground(QColor(0xF8, 0xC8, 0xC8));
    }
    writeResults_->addItem(item);
    writeResults_->scrollToItem(item);
}

void ScanPanel::handleWriteFinished(bool cancelled) {
    if (writing_) {
        int matched = 0;
        for (const WriteResult& result : writer_.results()) {
            matched += result.outcome == WriteResult::Matched ? 1 : 0;
        }
        scanNote_->setText(QString(cancelled ? t::kWriteCancelled : t::kWriteDone)
                               .arg(writer_.results().size())
                               .arg(matched));
        writing_ = false;
    }
    updateControls();
}

void ScanPanel::handleProgress(int done, int total, int address) {
    scanProgress_->setValue(done);
    scanNote_->setText(
        QString(t::kScanning).arg(Hex(static_cast<std::uint8_t>(address))).arg(done).arg(total));
}

void ScanPanel::handleMachineFound(const Decoded& reply) {
    const auto* machine = std::get_if<MachineReply>(&reply.message);
    if (machine == nullptr) {
        return;
    }
    const std::array<NamedValue, 3> trailing = TrailingValues(reply);
    QStringList settings = {ToQt(trailing[0].value),
                            ToQt(trailing[1].name) + u' ' + ToQt(trailing[1].value),
                            ToQt(trailing[2].value)};
    if (!reply.checkHolds) {
        settings << ToQt(CheckVerdict(reply));
    }
    auto* item = new QListWidgetItem(
        QString(t::kFoundMachine).arg(Hex(machine->address), settings.join(QStringLiteral("，"))));
    item->setData(::Qt::UserRole, machine->address);
    item->setData(::Qt::UserRole + 1, static_cast<int>(scan_.found().size() - 1));
    item->setToolTip(ToQt(Summary(reply)));
    if (!reply.checkHolds) {
        item->setBackground(QColor(0xF8, 0xC8, 0xC8));
    }
    scanResults_->addItem(item);
    if (scanResults_->currentItem() == nullptr) {
        scanResults_->setCurrentItem(item);
    }
}

void ScanPanel::handleFinished(bool cancelled) {
    const int found = scanResults_->count();
    scanNote_->setText(QString(cancelled ? t::kScanCancelled : t::kScanDone).arg(found));
    updateControls();
}

void ScanPanel::chooseScanned(QListWidgetItem* item) {
    if (item == nullptr) {
        return;
    }
    if (!main_.isEnabled(Field::Edit2)) {
        scanNote_->setText(t::kAddressFixed);
        return;
    }
    const int address = item->data(::Qt::UserRole).toInt();
    main_.setText(Field::Edit2, FormatFieldByte(InputRadix(main_), address));
    const int index = item->data(::Qt::UserRole + 1).toInt();
    if (index >= 0 && index < static_cast<int>(scan_.found().size())) {
        emit machineChosen(scan_.found()[static_cast<std::size_t>(index)]);
    }
}

}  // namespace cmdlookup
