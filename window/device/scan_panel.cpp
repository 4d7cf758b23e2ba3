/*
 * Scans a range of addresses for machines, lists those that answer, and writes settings to the
 * selected ones. BusScan and SettingsWriter do the work and report by signals; the handlers here
 * fill the two lists, the progress bars and the note. A found row carries its address and the
 * index of its reply in found_, so the list and found_ must be cleared and changed together. The
 * writer can also run batches this panel did not start: writing_ marks its own, and the handlers
 * check it before they touch the results area.
 */
#include "window/device/scan_panel.h"

#include <QClipboard>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "command/byte_rules.h"
#include "command/window_fields.h"
#include "settings/file_errors.h"
#include "window/device/write_preview.h"
#include "window/shared/byte_spin_box.h"
#include "window/shared/device_format.h"
#include "window/shared/device_texts.h"
#include "window/shared/file_dialogs.h"

namespace cmdlookup {

namespace t = device_texts;

namespace {

// A list whose Ctrl+C copies what `copy` makes of it (every selected line), not the current line.
class LineList final : public QListWidget {
public:
    std::function<void()> copy;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event == QKeySequence::Copy && copy) {
            copy();
            event->accept();
            return;
        }
        QListWidget::keyPressEvent(event);
    }
};

// A listed machine: its address, cascade, cascade start and lock, and its verdict when its check
// byte failed.
QString RowText(const Decoded& reply, const MachineReply& machine) {
    const std::array<NamedValue, 3> trailing = TrailingValues(reply);
    QStringList settings = {ToQt(trailing[0].value),
                            ToQt(trailing[1].name) + u' ' + ToQt(trailing[1].value),
                            ToQt(trailing[2].value)};
    if (!reply.checkHolds) {
        settings << ToQt(CheckVerdict(reply));
    }
    return QString(t::kFoundMachine).arg(Hex(machine.address), settings.join(QStringLiteral("，")));
}

// Replaces the whole text and tip, so anything appended to them has to be added after this call.
// The empty brush clears the red of an earlier failed reply when a row is reused.
void ShowRow(QListWidgetItem* item, const Decoded& reply, const MachineReply& machine) {
    item->setText(RowText(reply, machine));
    item->setToolTip(ToQt(Summary(reply)));
    item->setBackground(reply.checkHolds ? QBrush() : QBrush(QColor(0xF8, 0xC8, 0xC8)));
}

}  // namespace

ScanPanel::ScanPanel(MachineLink& link, SettingsWriter& writer, WindowFields& main, QWidget* parent)
    : QWidget(parent), link_(link), writer_(writer), main_(main) {
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(makeScanRow());
    makeScanStatus();
    layout->addWidget(scanProgress_);
    layout->addWidget(scanNote_);
    auto* split = new QSplitter(::Qt::Vertical);
    split->setChildrenCollapsible(false);
    split->addWidget(makeFoundList());
    split->addWidget(makeWriteArea());
    layout->addWidget(split, 1);
    // Wiring comes after all widgets exist, since the connections take their pointers.
    // updateControls then sets the first state: without an open port, neither scanning nor writing
    // is enabled.
    wire();
    updateControls();
}

// The range and the scan's buttons.
QHBoxLayout* ScanPanel::makeScanRow() {
    auto* range = new QHBoxLayout;
    scanFrom_ = new ByteSpinBox;
    scanTo_ = new ByteSpinBox;
    scanFrom_->setValue(1);
    scanTo_->setValue(255);
    scanButton_ = new QPushButton(t::kStartScan);
    cancelScanButton_ = new QPushButton(t::kCancelScan);
    range->addWidget(Buddy(t::kScanFrom, scanFrom_));
    range->addWidget(scanFrom_);
    range->addWidget(new QLabel(t::kScanTo));
    range->addWidget(scanTo_);
    range->addStretch(1);
    range->addWidget(scanButton_);
    range->addWidget(cancelScanButton_);
    return range;
}

void ScanPanel::makeScanStatus() {
    // Shown once a scan has run.
    scanProgress_ = new QProgressBar;
    scanProgress_->setRange(0, 1);
    scanProgress_->setValue(0);
    scanProgress_->hide();
    scanNote_ = new QLabel(t::kScanHint);
    scanNote_->setWordWrap(true);
    scanNote_->setTextInteractionFlags(::Qt::TextSelectableByMouse);
}

// The list and its buttons over the batch's results, which show once a batch has run.
QWidget* ScanPanel::makeFoundList() {
    auto* found = new QWidget;
    auto* foundLayout = new QVBoxLayout(found);
    foundLayout->setContentsMargins(0, 0, 0, 0);
    scanResults_ = new QListWidget;
    scanResults_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    foundLayout->addWidget(scanResults_, 1);
    useAddressButton_ = new QPushButton(t::kUseAddress);
    useAddressButton_->setToolTip(t::kScanHint);
    writeButton_ = new QPushButton(t::kWriteSelected);
    writeButton_->setToolTip(t::kWriteSelectedHint);
    cancelWriteButton_ = new QPushButton(t::kCancelWrite);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(writeButton_);
    buttons->addWidget(cancelWriteButton_);
    buttons->addStretch(1);
    buttons->addWidget(useAddressButton_);
    foundLayout->addLayout(buttons);
    return found;
}

QWidget* ScanPanel::makeWriteArea() {
    writeArea_ = new QGroupBox(t::kWriteResults);
    auto* writeLayout = new QVBoxLayout(writeArea_);
    writeProgress_ = new QProgressBar;
    writeProgress_->setRange(0, 1);
    writeProgress_->setValue(0);
    writeProgress_->setFormat(QStringLiteral("%v/%m"));
    writeLayout->addWidget(writeProgress_);
    auto* results = new LineList;
    results->copy = [this] { copyResults(); };
    writeResults_ = results;
    writeResults_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    writeResults_->setWordWrap(true);
    writeLayout->addWidget(writeResults_, 1);
    copyResultsButton_ = new QPushButton(t::kCopyResults);
    copyResultsButton_->setToolTip(t::kCopyResultsHint);
    saveResultsButton_ = new QPushButton(t::kSaveResults);
    auto* resultButtons = new QHBoxLayout;
    resultButtons->addWidget(copyResultsButton_);
    resultButtons->addWidget(saveResultsButton_);
    resultButtons->addStretch(1);
    writeLayout->addLayout(resultButtons);
    // Shown by writeSelected when a batch starts, and hidden again by refuseWrite.
    writeArea_->hide();
    return writeArea_;
}

void ScanPanel::wire() {
    connect(scanButton_, &QPushButton::clicked, this, &ScanPanel::startScan);
    connect(cancelScanButton_, &QPushButton::clicked, &scan_, &BusScan::cancel);
    connect(scanResults_, &QListWidget::itemActivated, this, &ScanPanel::chooseScanned);
    connect(useAddressButton_, &QPushButton::clicked, this,
            [this] { chooseScanned(scanResults_->currentItem()); });
    // The button only passes the request on: the settings to write are not known here and come in
    // as the argument of writeSelected.
    connect(writeButton_, &QPushButton::clicked, this, &ScanPanel::writeRequested);
    connect(cancelWriteButton_, &QPushButton::clicked, &writer_, &SettingsWriter::cancel);
    connect(copyResultsButton_, &QPushButton::clicked, this, &ScanPanel::copyResults);
    connect(saveResultsButton_, &QPushButton::clicked, this, &ScanPanel::saveResultsAs);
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
}

void ScanPanel::startScan() {
    // The running test also protects retriesBefore_: a second start would save the scan's own
    // retry count as the one to restore.
    if (!link_.isOpen() || scan_.running()) {
        return;
    }
    // The ends may be given either way round: 20 and 5 scan from 5 to 20, which is 16 addresses on
    // the progress bar.
    const int from = std::min(scanFrom_->value(), scanTo_->value());
    const int to = std::max(scanFrom_->value(), scanTo_->value());
    // Cleared together, because the rows' indices point into found_.
    scanResults_->clear();
    found_.clear();
    scanProgress_->setRange(0, to - from + 1);
    scanProgress_->setValue(0);
    scanProgress_->show();
    // The scan of the command line and of 现场: a damaged reply asked again once.
    retriesBefore_ = link_.retries();
    link_.setRetries(kDefaultRetries);
    scan_.start(from, to);
    updateControls();
}

void ScanPanel::updateControls() {
    const bool scanning = scan_.running();
    // True while the shared writer runs a batch, even one started outside this panel. That blocks
    // a scan or a second write, but the cancel button below also wants writing_, so it stops only
    // a batch started here.
    const bool writing = writer_.running();
    scanButton_->setEnabled(link_.isOpen() && !scanning && !writing);
    cancelScanButton_->setEnabled(scanning);
    scanFrom_->setEnabled(!scanning);
    scanTo_->setEnabled(!scanning);
    writeButton_->setEnabled(link_.isOpen() && !scanning && !writing &&
                             !scanResults_->selectedItems().isEmpty());
    cancelWriteButton_->setEnabled(writing_ && writing);
}

// Clears the results of an earlier batch so that they are not taken for the outcome of the refused
// one.
void ScanPanel::refuseWrite(const QString& reason) {
    writeResults_->clear();
    writeArea_->hide();
    showNote(reason, true);
}

void ScanPanel::showNote(const QString& text, bool error) {
    ShowNote(scanNote_, text, error);
}

// With nothing selected, all lines are taken. An empty list gives an empty string, not a lone line
// break, so copyResults leaves the clipboard as it is.
QString ScanPanel::resultText() const {
    QStringList lines;
    const bool all = writeResults_->selectedItems().isEmpty();
    for (int row = 0; row < writeResults_->count(); ++row) {
        const QListWidgetItem* item = writeResults_->item(row);
        if (all || item->isSelected()) {
            lines << item->text();
        }
    }
    return lines.isEmpty() ? QString() : lines.join(u'\n') + u'\n';
}

void ScanPanel::copyResults() {
    const QString text = resultText();
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
    }
}

// Saves every line, unlike copying, which follows the selection. The outcome is both shown as a
// note and returned, empty on success.
QString ScanPanel::saveResults(const QString& path) {
    QStringList lines;
    for (int row = 0; row < writeResults_->count(); ++row) {
        lines << writeResults_->item(row)->text();
    }
    // QSaveFile writes beside the target and replaces it only on commit, so a failed save leaves
    // an existing file as it was.
    QSaveFile file(path);
    QString error;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) ||
        file.write((lines.join(u'\n') + u'\n').toUtf8()) < 0 || !file.commit()) {
        error = QString(t::kSaveLogFailed).arg(path, FileErrorText(path, file));
    }
    showNote(error.isEmpty() ? QString(t::kResultsSaved).arg(path) : error, !error.isEmpty());
    return error;
}

void ScanPanel::saveResultsAs() {
    const QString path =
        AskSaveFileName(this, t::kSaveResultsTitle, t::kResultsFileName, t::kSaveLogFilter);
    if (!path.isEmpty()) {
        saveResults(path);
    }
}

void ScanPanel::writeSelected(const MachineSettings& settings) {
    // Checked here as well as in the button's state, since the settings arrive by a separate call;
    // a request while the port is closed or something runs is dropped without a note.
    if (!link_.isOpen() || scan_.running() || writer_.running()) {
        return;
    }
    // In the list's order, each address once.
    std::vector<std::uint8_t> addresses;
    for (int row = 0; row < scanResults_->count(); ++row) {
        const QListWidgetItem* item = scanResults_->item(row);
        const auto address = static_cast<std::uint8_t>(item->data(::Qt::UserRole).toInt());
        // Rows are not checked for equal addresses when they are added: selected rows 03, 07 and
        // 03 give the list 03, 07.
        if (item->isSelected() &&
            std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
            addresses.push_back(address);
        }
    }
    if (addresses.empty()) {
        showNote(t::kNoneSelected, true);
        return;
    }
    // Declining leaves the results of the last batch in place.
    if (!ConfirmWrite(window(), settings, addresses)) {
        return;
    }
    writeResults_->clear();
    writeProgress_->setRange(0, static_cast<int>(addresses.size()));
    writeProgress_->setValue(0);
    // Until start returns, writing_ is still false, so signals sent meanwhile are not handled as
    // this panel's batch. The first machine is announced below, not by handleWriteProgress.
    writing_ = writer_.start(settings, addresses);
    addresses_ = addresses;
    if (writing_) {
        writeArea_->show();
        showNote(QString(t::kWritingTo).arg(Hex(addresses.front())).arg(1).arg(addresses.size()),
                 false);
    }
    updateControls();
}

// done counts finished machines, so it is also the index of the next one: with done 2 of 5,
// addresses_[2] is announced as the third. At 5 of 5 there is no next, and the closing note comes
// from handleWriteFinished.
void ScanPanel::handleWriteProgress(int done, int total, int /*address*/) {
    if (!writing_) {
        return;
    }
    writeProgress_->setValue(done);
    if (done < total && done < static_cast<int>(addresses_.size())) {
        showNote(QString(t::kWritingTo)
                     .arg(Hex(addresses_[static_cast<std::size_t>(done)]))
                     .arg(done + 1)
                     .arg(total),
                 false);
    }
}

void ScanPanel::handleWritten(const WriteResult& result) {
    // Done before the writing_ test, so that a write started elsewhere also brings the scanned
    // list up to date.
    if (result.readBack) {
        refreshRow(*result.readBack);
    }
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

// With five results, of which three matched, one did not and one was cancelled, the bar ends at 4
// and the note gets 5 and 3.
void ScanPanel::handleWriteFinished(bool cancelled) {
    if (writing_) {
        int matched = 0;
        int done = 0;  // the machines the batch got to the end of, whatever their verdict
        for (const WriteResult& result : writer_.results()) {
            matched += result.outcome == WriteResult::Matched ? 1 : 0;
            done +=
                result.outcome == WriteResult::Cancelled || result.outcome == WriteResult::PortLost
                    ? 0
                    : 1;
        }
        writeProgress_->setValue(done);
        showNote(QString(cancelled ? t::kWriteCancelled : t::kWriteDone)
                     .arg(writer_.results().size())
                     .arg(matched),
                 false);
        writing_ = false;
    }
    // Needed for batches from elsewhere too, since the scan and write buttons are disabled while
    // those run.
    updateControls();
}

void ScanPanel::handleProgress(int done, int total, int address) {
    scanProgress_->setValue(done);
    showNote(
        QString(t::kScanning).arg(Hex(static_cast<std::uint8_t>(address))).arg(done).arg(total),
        false);
}

void ScanPanel::handleMachineFound(const Decoded& reply) {
    const auto* machine = std::get_if<MachineReply>(&reply.message);
    if (machine == nullptr) {
        return;
    }
    // Stored before the row gets its data, so that the index kept in the row is the size less one:
    // the third machine gets 2.
    found_.push_back(reply);
    auto* item = new QListWidgetItem;
    ShowRow(item, reply, *machine);
    // Said at the row's end, and in its tip where a narrow list cuts the row short.
    const QString tries = TriesNote(scan_.tries(machine->address));
    item->setText(item->text() + tries);
    item->setToolTip(item->toolTip() + tries);
    item->setData(::Qt::UserRole, machine->address);
    item->setData(::Qt::UserRole + 1, static_cast<int>(found_.size() - 1));
    scanResults_->addItem(item);
    // The first machine found becomes current, so the use-address button has a row to work on
    // without a click.
    if (scanResults_->currentItem() == nullptr) {
        scanResults_->setCurrentItem(item);
    }
}

void ScanPanel::handleFinished(bool cancelled) {
    // Undoes what startScan set; without it, later exchanges on the link would keep the scan's
    // retries.
    link_.setRetries(retriesBefore_);
    const int found = scanResults_->count();
    showNote(QString(cancelled ? t::kScanCancelled : t::kScanDone).arg(found), false);
    updateControls();
}

void ScanPanel::chooseScanned(QListWidgetItem* item) {
    if (item == nullptr) {
        return;
    }
    // With the address field disabled the choice is refused: nothing is written to it and
    // machineChosen is not emitted.
    if (!main_.isEnabled(Field::Edit2)) {
        showNote(t::kAddressFixed, true);
        return;
    }
    const int address = item->data(::Qt::UserRole).toInt();
    // Written in the radix the main window is set to, so the field is read as the same address.
    main_.setText(Field::Edit2, FormatFieldByte(InputRadix(main_), address));
    // The reply comes from found_, which refreshRow keeps up to date, so after a write that was
    // read back the machine's new settings are handed out.
    const int index = item->data(::Qt::UserRole + 1).toInt();
    if (index >= 0 && index < static_cast<int>(found_.size())) {
        emit machineChosen(found_[static_cast<std::size_t>(index)]);
    }
}

// A machine read back after a write is listed as it now is; one whose read-back failed its check
// keeps its row, since nothing is known of it.
void ScanPanel::refreshRow(const Decoded& readBack) {
    const auto* machine = std::get_if<MachineReply>(&readBack.message);
    if (machine == nullptr || !readBack.checkHolds) {
        return;
    }
    // Goes through all rows, since an address may be listed more than once. The reply in found_ is
    // replaced along with the row's text, while the row keeps its index and address.
    for (int row = 0; row < scanResults_->count(); ++row) {
        QListWidgetItem* item = scanResults_->item(row);
        const int index = item->data(::Qt::UserRole + 1).toInt();
        if (item->data(::Qt::UserRole).toInt() == machine->address && index >= 0 &&
            index < static_cast<int>(found_.size())) {
            found_[static_cast<std::size_t>(index)] = readBack;
            ShowRow(item, readBack, *machine);
        }
    }
}

}  // namespace cmdlookup
