/*
 * Opens a serial link, sends the main window's command over it, logs the traffic and shows what
 * the machines answer. User actions call into MachineLink and BusScan, whose signals come back to
 * the handle methods; these write the log, the labels and the scan list, and call updateControls
 * when the port or the scan changes state. The last valid machine reply is kept in machine_, from
 * which loadIntervalTable fills the main window's fields. Scan results stay in scan_.found(), and
 * the list items point into it by index. The build methods must run before the signals are
 * connected, since the handlers use the widgets they make.
 */
#include "window/device_window.h"

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSerialPortInfo>
#include <QSettings>
#include <QShortcut>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "catalogue/command_types.h"
#include "command/byte_rules.h"
#include "command/number_text.h"
#include "device/frame_text.h"
#include "device/stream_reader.h"
#include "window/device_texts.h"
#include "window/machine_state_view.h"
#include "window/tform1.h"

namespace cmdlookup {

namespace t = device_texts;

namespace {

// Where the serial settings are remembered.
constexpr char kSettingsOrganization[] = "cmdlookup";
constexpr char kSettingsApplication[] = "cmdlookup";
// These keys name what is already stored for the user; after a renaming, loadSettings finds
// nothing under the new key and takes the default.
constexpr char kPortKey[] = "serial/port";
constexpr char kBaudKey[] = "serial/baudRate";
constexpr char kFramingKey[] = "serial/framing";
constexpr char kTimeoutKey[] = "serial/timeoutMs";

// The framings offered in the list; any other the user types is read by SetFraming.
constexpr const char* kFramings[] = {"8N1", "8E1", "8O1", "8N2", "7E1", "7O1", "7N2"};

// Limits of the timeout box. A stored value beyond them is clamped when loadSettings sets it: 5
// becomes 10 and 90000 becomes 60000.
constexpr int kMinTimeoutMs = 10;
constexpr int kMaxTimeoutMs = 60000;

QString ToQt(std::string_view text) {
    // The size is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Hex(std::uint8_t byte) {
    return ToQt(IntToHex(byte, 2));
}

QString Spaced(const Bytes& bytes) {
    return ToQt(WriteFrameText(bytes, TextForm::Spaced));
}

QLabel* Buddy(const char* text, QWidget* buddy) {
    auto* label = new QLabel(text);
    // The buddy gets the focus when the user presses the label's mnemonic key, if its text has
    // one.
    label->setBuddy(buddy);
    return label;
}

// The cascade, cascade start and lock of a machine reply: the last three of its named values.
std::array<NamedValue, 3> TrailingValues(const Decoded& reply) {
    const std::vector<NamedValue> values = NamedValues(reply);
    std::array<NamedValue, 3> last;
    // The reply must have at least three named values, or the copy would start before the first.
    // Both callers make sure that it holds a MachineReply before they come here. The result keeps
    // the order cascade, cascade start, lock, which they read as 0, 1 and 2.
    std::copy(values.end() - 3, values.end(), last.begin());
    return last;
}

QString ValueWithRaw(const NamedValue& value) {
    return QString(t::kValueWithRaw).arg(ToQt(value.value), ToQt(value.raw));
}

}  // namespace

// The Window flag makes this a window of its own although it has a parent; the main window still
// owns it and deletes it at its own end.
DeviceWindow::DeviceWindow(TForm1& main) : QWidget(&main, ::Qt::Window), main_(main) {
    setWindowTitle(t::kWindowTitle);
    // Qt leaves this window out when it decides whether the last window has closed, so it does not
    // keep the application running by itself.
    setAttribute(::Qt::WA_QuitOnClose, false);
    // The main window's families, a little smaller: this window holds more.
    QFont font = main.font();
    font.setPixelSize(14);
    setFont(font);

    auto* top = new QVBoxLayout(this);
    top->addWidget(buildConnection());
    top->addWidget(buildSending());
    auto* middle = new QHBoxLayout;
    middle->addWidget(buildState());
    middle->addWidget(buildSettings(), 1);
    top->addLayout(middle);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(buildLog(), 5);
    tabs_ = new QTabWidget;
    tabs_->addTab(buildScan(), t::kScan);
    tabs_->addTab(buildPaste(), t::kPaste);
    bottom->addWidget(tabs_, 3);
    top->addLayout(bottom, 1);
    const QSize wanted(1180, 760);
    const QRect screen = main.screen() != nullptr ? main.screen()->availableGeometry() : QRect();
    // Each side is limited by itself: on a screen with 1366 by 728 available the window becomes
    // 1180 by 728. With no screen known the wanted size stands.
    resize(screen.isValid() ? wanted.boundedTo(screen.size()) : wanted);

    // Ctrl+Enter sends from either window.
    const QList<QKeySequence> sendKeys = {QKeySequence(::Qt::CTRL | ::Qt::Key_Return),
                                          QKeySequence(::Qt::CTRL | ::Qt::Key_Enter)};
    // A shortcut works by default while the window of its parent is active, so each of the two
    // windows needs its own. Key_Return is the main Enter key and Key_Enter the one on the numeric
    // pad.
    for (QWidget* window : {static_cast<QWidget*>(this), static_cast<QWidget*>(&main_)}) {
        auto* shortcut = new QShortcut(window);
        shortcut->setKeys(sendKeys);
        connect(shortcut, &QShortcut::activated, this, &DeviceWindow::sendCurrentCommand);
        if (window == &main_) {
            // Gone with this window, not left behind in the main window.
            connect(this, &QObject::destroyed, shortcut, &QObject::deleteLater);
        }
    }

    connect(&link_, &MachineLink::opened, this, &DeviceWindow::handleOpened);
    connect(&link_, &MachineLink::closed, this, &DeviceWindow::handleClosed);
    connect(&link_, &MachineLink::failed, this, &DeviceWindow::handleFailed);
    connect(&link_, &MachineLink::frameSent, this, &DeviceWindow::handleFrameSent);
    connect(&link_, &MachineLink::pieceReceived, this, &DeviceWindow::handlePiece);
    connect(&link_, &MachineLink::finished, this, &DeviceWindow::handleExchange);
    connect(&scan_, &BusScan::progress, this, &DeviceWindow::handleScanProgress);
    connect(&scan_, &BusScan::machineFound, this, &DeviceWindow::handleMachineFound);
    connect(&scan_, &BusScan::finished, this, &DeviceWindow::handleScanFinished);

    // Nothing is typed yet, so the port box is left empty here, and loadSettings then puts in the
    // remembered port, whether or not it is in the list.
    refreshPorts();
    loadSettings();
    showState(t::kStateClosed, false);
    // The buttons start out enabled, as Qt makes them; this call brings them in line with a closed
    // port and no scan.
    updateControls();
}

DeviceWindow::~DeviceWindow() {
    // The widgets are about to go: nothing may report to them any more.
    scan_.disconnect(this);
    link_.disconnect(this);
    // Closing comes after both disconnects, so a signal raised by it no longer reaches handlers
    // that write to the log and the labels.
    link_.close();
}

// Closing hides the window but does not destroy it, so the port has to be given up here and not
// just in the destructor. The scan is cancelled first, while it still has its port.
void DeviceWindow::closeEvent(QCloseEvent* event) {
    scan_.cancel();
    link_.close();
    QWidget::closeEvent(event);
}

// ---- The connection ----

QWidget* DeviceWindow::buildConnection() {
    auto* group = new QGroupBox(t::kConnection);
    auto* grid = new QGridLayout(group);

    portBox_ = new QComboBox;
    portBox_->setEditable(true);
    // Pressing Enter in the editable box would otherwise add the typed text to the list of ports.
    portBox_->setInsertPolicy(QComboBox::NoInsert);
    portBox_->setMinimumContentsLength(16);
    // The width follows from the sixteen characters set above and not from the longest entry, so a
    // refresh does not shift the row.
    portBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    portBox_->setToolTip(t::kPortHint);
    portBox_->lineEdit()->setPlaceholderText(QStringLiteral("/dev/ttyUSB0"));
    refreshButton_ = new QPushButton(t::kRefreshPorts);
    refreshButton_->setObjectName(QStringLiteral("refreshButton"));
    connect(refreshButton_, &QPushButton::clicked, this, &DeviceWindow::refreshPorts);

    baudBox_ = new QComboBox;
    for (qint32 baud : kBaudRates) {
        // The rate is kept as item data too; opening, saving and loading use that number and do
        // not read the caption.
        baudBox_->addItem(QString::number(baud), baud);
    }
    framingBox_ = new QComboBox;
    framingBox_->setEditable(true);
    framingBox_->setInsertPolicy(QComboBox::NoInsert);
    for (const char* framing : kFramings) {
        framingBox_->addItem(framing);
    }
    framingBox_->setToolTip(t::kFramingHint);
    timeoutBox_ = new QSpinBox;
    timeoutBox_->setRange(kMinTimeoutMs, kMaxTimeoutMs);
    timeoutBox_->setSingleStep(100);
    timeoutBox_->setSuffix(t::kTimeoutSuffix);
    timeoutBox_->setValue(SerialSettings{}.timeoutMs);

    openButton_ = new QPushButton(t::kOpenPort);
    // Room for the other caption, so that the button does not need more width when the port opens.
    openButton_->setMinimumWidth(openButton_->fontMetrics().horizontalAdvance(t::kClosePort) + 32);
    connect(openButton_, &QPushButton::clicked, this, &DeviceWindow::toggleOpen);

    stateLabel_ = new QLabel;
    stateLabel_->setTextInteractionFlags(::Qt::TextSelectableByMouse);
    stateLabel_->setWordWrap(true);

    grid->addWidget(Buddy(t::kPort, portBox_), 0, 0);
    grid->addWidget(portBox_, 0, 1);
    grid->addWidget(refreshButton_, 0, 2);
    grid->addWidget(Buddy(t::kBaudRate, baudBox_), 0, 3);
    grid->addWidget(baudBox_, 0, 4);
    grid->addWidget(Buddy(t::kFraming, framingBox_), 0, 5);
    grid->addWidget(framingBox_, 0, 6);
    grid->addWidget(Buddy(t::kTimeout, timeoutBox_), 0, 7);
    grid->addWidget(timeoutBox_, 0, 8);
    grid->addWidget(openButton_, 0, 9);
    grid->addWidget(stateLabel_, 1, 0, 1, 10);
    grid->setColumnStretch(1, 1);
    return group;
}

void DeviceWindow::refreshPorts() {
    // Clearing the box and adding a first item both change the edit text. What the user typed is
    // kept here and put back at the end, even if no such port is listed.
    const QString typed = portBox_->currentText();
    portBox_->clear();
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        portBox_->addItem(info.portName());
        QStringList about;
        for (const QString& part :
             {info.systemLocation(), info.description(), info.manufacturer()}) {
            // Some ports have no description or manufacturer; leaving out empty parts avoids stray
            // separators in the tooltip.
            if (!part.isEmpty()) {
                about << part;
            }
        }
        portBox_->setItemData(portBox_->count() - 1, about.join(QStringLiteral(" · ")),
                              ::Qt::ToolTipRole);
    }
    portBox_->setEditText(typed);
}

void DeviceWindow::loadSettings() {
    const QSettings settings(kSettingsOrganization, kSettingsApplication);
    const SerialSettings defaults;
    portBox_->setEditText(settings.value(kPortKey, defaults.port).toString());
    // findData gives -1 for a rate that is not offered, and also when the stored value is no
    // number and reads as 0. The default rate is selected then, where -1 would leave the box with
    // no rate at all.
    const int baud = baudBox_->findData(settings.value(kBaudKey, defaults.baudRate).toInt());
    baudBox_->setCurrentIndex(baud >= 0 ? baud : baudBox_->findData(defaults.baudRate));
    // A throwaway object to try the stored text on: SetFraming tells whether it can be read, and
    // the box shows it in capitals or else the default. A stored 8n1 that is accepted appears as
    // 8N1.
    SerialSettings framing;
    const QString framingText = settings.value(kFramingKey, FramingText(defaults)).toString();
    framingBox_->setEditText(SetFraming(framing, framingText) ? framingText.toUpper()
                                                              : FramingText(defaults));
    timeoutBox_->setValue(settings.value(kTimeoutKey, defaults.timeoutMs).toInt());
}

// toggleOpen calls this once the port name and framing have been accepted, so a refused entry does
// not replace the last good one. The port need not have opened yet, so settings are kept even if
// opening then fails.
void DeviceWindow::saveSettings() const {
    QSettings settings(kSettingsOrganization, kSettingsApplication);
    settings.setValue(kPortKey, portBox_->currentText().trimmed());
    settings.setValue(kBaudKey, baudBox_->currentData().toInt());
    settings.setValue(kFramingKey, framingBox_->currentText().trimmed().toUpper());
    settings.setValue(kTimeoutKey, timeoutBox_->value());
}

void DeviceWindow::toggleOpen() {
    // One button serves both ways. What it does depends on the link itself and not on the caption,
    // which updateControls sets from the same state.
    if (link_.isOpen()) {
        link_.close();
        return;
    }
    SerialSettings settings;
    settings.port = portBox_->currentText().trimmed();
    settings.baudRate = baudBox_->currentData().toInt();
    settings.timeoutMs = timeoutBox_->value();
    // Both refusals return before the link is touched and before anything is saved.
    if (settings.port.isEmpty()) {
        showState(QString(t::kStateError).arg(t::kNoPortNamed), true);
        return;
    }
    const QString framing = framingBox_->currentText().trimmed();
    if (!SetFraming(settings, framing)) {
        showState(QString(t::kStateError).arg(QString(t::kBadFraming).arg(framing)), true);
        return;
    }
    saveSettings();
    link_.open(settings);  // reports through opened() or failed()
}

void DeviceWindow::showState(const QString& text, bool error) {
    stateLabel_->setText(text);
    QPalette palette = stateLabel_->palette();
    // Without an error the colour is taken from the window and not from the label, whose own
    // palette may still hold the red of the last message.
    palette.setColor(QPalette::WindowText, error ? QColor(0xB0, 0x10, 0x10)
                                                 : this->palette().color(QPalette::WindowText));
    stateLabel_->setPalette(palette);
}

// Sets each control from the link and the scan as they are now, so it can be called after any
// change and in any order. The connection boxes are locked while the port is open, because the
// link was given their values when it opened. Sending stays possible during a scan, and the scan's
// range can be set before a port is open.
void DeviceWindow::updateControls() {
    const bool open = link_.isOpen();
    const bool scanning = scan_.running();
    for (QWidget* w : {static_cast<QWidget*>(portBox_), static_cast<QWidget*>(refreshButton_),
                       static_cast<QWidget*>(baudBox_), static_cast<QWidget*>(framingBox_),
                       static_cast<QWidget*>(timeoutBox_)}) {
        w->setEnabled(!open);
    }
    openButton_->setText(open ? t::kClosePort : t::kOpenPort);
    sendButton_->setEnabled(open);
    scanButton_->setEnabled(open && !scanning);
    cancelScanButton_->setEnabled(scanning);
    scanFrom_->setEnabled(!scanning);
    scanTo_->setEnabled(!scanning);
}

void DeviceWindow::handleOpened() {
    // The text comes from the link's settings, so it tells what was really opened.
    const SerialSettings& s = link_.settings();
    showState(QString(t::kStateOpen).arg(s.port, QString::number(s.baudRate), FramingText(s)),
              false);
    addLog(LogEntry::Event, {}, QString(t::kPortOpened).arg(s.port), {});
    updateControls();
}

void DeviceWindow::handleClosed() {
    showState(t::kStateClosed, false);
    addLog(LogEntry::Event, {}, t::kPortClosed, {});
    updateControls();
}

void DeviceWindow::handleFailed(const QString& message) {
    showState(QString(t::kStateError).arg(message), true);
    addLog(LogEntry::Event, {}, message, {});
    // Opening can fail, and so can a port in use. updateControls asks the link whether it is open,
    // so this handler need not tell the two apart.
    updateControls();
}

// ---- Sending ----

QWidget* DeviceWindow::buildSending() {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    sendButton_ = new QPushButton(t::kSendCommand);
    sendButton_->setToolTip(t::kSendHint);
    connect(sendButton_, &QPushButton::clicked, this, &DeviceWindow::sendCurrentCommand);
    sendNote_ = new QLabel(t::kSendHint);
    sendNote_->setTextInteractionFlags(::Qt::TextSelectableByMouse);
    layout->addWidget(sendButton_);
    layout->addWidget(sendNote_, 1);
    return row;
}

void DeviceWindow::sendCurrentCommand() {
    // The Ctrl+Enter shortcuts come here too and are not disabled along with the button, so the
    // port is checked again.
    if (!link_.isOpen()) {
        return;
    }
    // The command is read from the text of the main window's field, so it goes out as it stands
    // there, including changes made by hand.
    const QString text = main_.lineEdit(Field::Edit1)->text();
    const PastedBytes frame = ReadFrameText(text.toStdString());
    if (!frame.error.empty()) {
        sendNote_->setText(QString(t::kUnreadableCommand).arg(ToQt(frame.error)));
        return;
    }
    // Text without a reading error can still hold no bytes, for instance an empty field; that gets
    // its own message and is not sent.
    if (frame.bytes.empty()) {
        sendNote_->setText(QString(t::kUnreadableCommand).arg(t::kEmptyCommand));
        return;
    }
    // Puts the hint back in place of an earlier refusal. The log entry is not made here:
    // handleFrameSent adds it when the link reports the frame.
    sendNote_->setText(t::kSendHint);
    link_.send(frame.bytes);
}

// ---- The log ----

QWidget* DeviceWindow::buildLog() {
    auto* group = new QGroupBox(t::kLog);
    auto* layout = new QVBoxLayout(group);
    log_ = new LineLog(this);
    logView_ = new QTableView;
    logView_->setModel(log_);
    logView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    logView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    logView_->setWordWrap(false);
    logView_->setTextElideMode(::Qt::ElideRight);
    logView_->verticalHeader()->hide();
    // Measured in this window's font, which the view takes once it is placed.
    const QFontMetrics metrics = fontMetrics();
    logView_->verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
    QHeaderView* header = logView_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    const QFontMetrics fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const int pad = 16;
    logView_->setColumnWidth(LineLog::TimeColumn, fixed.horizontalAdvance("00:00:00.000") + pad);
    logView_->setColumnWidth(LineLog::DirectionColumn,
                             metrics.horizontalAdvance(t::kReceivedArrow) + pad);
    // The sample is a frame of seven bytes. Longer ones end in an ellipsis until the user widens
    // the column.
    logView_->setColumnWidth(LineLog::BytesColumn,
                             fixed.horizontalAdvance("55 01 A0 00 03 A2 57") + pad);
    // The decoding takes whatever width the other columns leave, so it shrinks first when the
    // window gets narrower.
    header->setSectionResizeMode(LineLog::DecodingColumn, QHeaderView::Stretch);
    // Room for the verdict's first words; a failing one shows the expected byte in its tooltip.
    logView_->setColumnWidth(LineLog::VerdictColumn, metrics.horizontalAdvance("校验错误…") + pad);
    // Follow new entries while the view is at its end; stay put while the user reads back.
    connect(log_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        QScrollBar* bar = logView_->verticalScrollBar();
        // This has to be read before the rows go in. At 40 of 40 the view is at its end; once a
        // row has raised the maximum to 41, the same 40 would look as if the user had scrolled
        // back.
        followLog_ = bar->value() == bar->maximum();
    });
    connect(log_, &QAbstractItemModel::rowsInserted, this, [this] {
        if (followLog_) {
            logView_->scrollToBottom();
        }
    });

    clearLogButton_ = new QPushButton(t::kClearLog);
    connect(clearLogButton_, &QPushButton::clicked, log_, &LineLog::clear);
    copyLogButton_ = new QPushButton(t::kCopyLog);
    connect(copyLogButton_, &QPushButton::clicked, this, &DeviceWindow::copyLog);
    saveLogButton_ = new QPushButton(t::kSaveLog);
    saveLogButton_->setObjectName(QStringLiteral("saveLogButton"));
    connect(saveLogButton_, &QPushButton::clicked, this, &DeviceWindow::saveLogAs);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clearLogButton_);
    buttons->addWidget(copyLogButton_);
    buttons->addWidget(saveLogButton_);
    buttons->addStretch(1);

    layout->addWidget(logView_, 1);
    layout->addLayout(buttons);
    group->setMinimumWidth(600);
    return group;
}

void DeviceWindow::addLog(LogEntry::Kind kind, const Bytes& bytes, const QString& decoding,
                          const QString& verdict) {
    // The time is that of the log entry, taken here and not from the link. Events such as opening
    // the port pass no bytes.
    log_->add({QTime::currentTime(), kind, Spaced(bytes), decoding, verdict});
}

void DeviceWindow::handleFrameSent(const Bytes& frame) {
    // The direction matters for decoding: what went out is read as coming from the tool, and
    // handlePiece reads what came in as coming from a machine. Bytes that cannot be decoded were
    // sent all the same and are logged as such.
    if (const std::optional<Decoded> decoded = Decode(frame, Sender::Tool)) {
        addLog(LogEntry::Sent, frame, ToQt(Summary(*decoded)), ToQt(CheckVerdict(*decoded)));
    } else {
        addLog(LogEntry::Sent, frame, t::kNotAFrame, {});
    }
}

void DeviceWindow::handlePiece(const Piece& piece) {
    const std::optional<Decoded> decoded =
        piece.frame ? Decode(piece.bytes, Sender::Machine) : std::nullopt;
    if (!decoded) {
        addLog(LogEntry::Unrecognised, piece.bytes,
               QString(t::kUnrecognised).arg(piece.bytes.size()), {});
        return;
    }
    addLog(LogEntry::Received, piece.bytes, ToQt(Summary(*decoded)), ToQt(CheckVerdict(*decoded)));
    // The reader passes only frames whose check byte holds.
    if (const auto* status = std::get_if<StatusReply>(&decoded->message)) {
        stateView_->setReply(*status, QTime::currentTime());
    } else if (std::holds_alternative<MachineReply>(decoded->message)) {
        // Replies of other kinds end at the log entry above. The settings shown here change with
        // each machine reply on the line, whoever asked for it.
        showMachine(*decoded, QTime::currentTime());
    }
}

// Logs how an exchange ended when it went wrong. Other outcomes add nothing here, as handlePiece
// logs the pieces that arrive. For a missing reply the entry shows the request, so that one can
// see which question went unanswered.
void DeviceWindow::handleExchange(const Exchange& exchange) {
    if (exchange.outcome == Exchange::BadCheck && exchange.reply) {
        addLog(LogEntry::BadCheck, exchange.reply->bytes,
               QString(t::kDamagedReply).arg(ToQt(Summary(*exchange.reply))),
               ToQt(CheckVerdict(*exchange.reply)));
    } else if (exchange.outcome == Exchange::NoReply) {
        addLog(LogEntry::NoReply, exchange.request,
               QString(t::kNoReply).arg(link_.settings().timeoutMs), {});
    }
}

void DeviceWindow::copyLog() {
    QList<int> rows;
    // Rows come in the order of selection. Picking 7, 3 and 5 must still copy 3, 5, 7, so that the
    // text keeps the order of time; with nothing selected the whole log is copied.
    for (const QModelIndex& index : logView_->selectionModel()->selectedRows()) {
        rows << index.row();
    }
    std::sort(rows.begin(), rows.end());
    QGuiApplication::clipboard()->setText(rows.isEmpty() ? log_->text() : log_->text(rows));
}

QString DeviceWindow::saveLog(const QString& path) const {
    QFile file(path);
    // The conditions run from left to right and stop at the first failure. The flush belongs to
    // the test: written text may still be in a buffer, and an error such as a full disk would
    // otherwise come up when the file is destroyed, too late to be reported. A file already there
    // is emptied first.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
        file.write(log_->text().toUtf8()) < 0 || !file.flush()) {
        return QString(t::kSaveLogFailed).arg(path, file.errorString());
    }
    return {};
}

void DeviceWindow::saveLogAs() {
    const QString path = QFileDialog::getSaveFileName(
        this, t::kSaveLogTitle, QStringLiteral("cmdlookup-log.txt"), t::kSaveLogFilter);
    // The dialog gives an empty path when the user cancels, and the note is left as it was.
    if (path.isEmpty()) {
        return;
    }
    const QString error = saveLog(path);
    sendNote_->setText(error.isEmpty() ? QString(t::kLogSaved).arg(path) : error);
}

// ---- The machine's state and settings ----

QWidget* DeviceWindow::buildState() {
    auto* group = new QGroupBox(t::kState);
    auto* layout = new QVBoxLayout(group);
    stateView_ = new MachineStateView;
    layout->addWidget(stateView_);
    layout->addStretch(1);
    return group;
}

QWidget* DeviceWindow::buildSettings() {
    auto* group = new QGroupBox(t::kSettings);
    auto* layout = new QVBoxLayout(group);
    machineCaption_ = new QLabel(t::kNoMachineYet);
    layout->addWidget(machineCaption_);
    // The delays as the main window's delay table lays them out: LCD and CH1..CH4 in the first
    // row, CH5..CH8 in the second.
    for (int g = 0; g < kDelayDirections; ++g) {
        auto* box = new QGroupBox(ToQt(DelayGroupCaption(g)));
        auto* grid = new QGridLayout(box);
        grid->setHorizontalSpacing(4);
        for (int c = 0; c < kDelayOutputs; ++c) {
            // Each output takes two columns, caption and value, with five outputs to a row. Output
            // 7 has 7 % 5 = 2 and 7 / 5 = 1, so its caption goes to row 1, column 4 and its value
            // to column 5.
            const int column = 2 * (c % 5);
            const int row = c / 5;
            grid->addWidget(new QLabel(ToQt(DelayCaption(c))), row, column, ::Qt::AlignRight);
            auto* value = new QLabel(t::kNoDirection);
            // Measured on a sample text, so that the columns do not move when values take the
            // place of the placeholders.
            value->setMinimumWidth(value->fontMetrics().horizontalAdvance("120 = 60秒") + 8);
            grid->addWidget(value, row, column + 1);
            // Stored by position in the reply and not by place in the grid: showMachine walks the
            // reply's delay bytes and these labels with one index.
            delayValues_[static_cast<std::size_t>(DelayPosition({g, c}))] = value;
        }
        layout->addWidget(box);
    }
    auto* row = new QHBoxLayout;
    cascadeValue_ = new QLabel(t::kNoDirection);
    cascadeStartValue_ = new QLabel(t::kNoDirection);
    lockValue_ = new QLabel(t::kNoDirection);
    row->addWidget(new QLabel(t::kCascade));
    row->addWidget(cascadeValue_);
    row->addSpacing(12);
    row->addWidget(new QLabel(t::kCascadeStart));
    row->addWidget(cascadeStartValue_);
    row->addSpacing(12);
    row->addWidget(new QLabel(t::kLock));
    row->addWidget(lockValue_);
    row->addStretch(1);
    loadButton_ = new QPushButton(t::kLoadIntervals);
    loadButton_->setToolTip(t::kLoadHint);
    // There is nothing to load until showMachine has had a reply.
    loadButton_->setEnabled(false);
    connect(loadButton_, &QPushButton::clicked, this, &DeviceWindow::loadIntervalTable);
    row->addWidget(loadButton_);
    layout->addLayout(row);
    layout->addStretch(1);
    return group;
}

void DeviceWindow::showMachine(const Decoded& reply, QTime received) {
    const auto* machine = std::get_if<MachineReply>(&reply.message);
    // A reply picked from the scan list may have failed its check. It is left out here, and the
    // last valid one stays on show and in machine_.
    if (machine == nullptr || !reply.checkHolds) {
        return;
    }
    machine_ = *machine;
    machineCaption_->setText(
        QString(t::kMachineOf)
            .arg(Hex(machine->address), received.toString(QStringLiteral("HH:mm:ss.zzz"))));
    bool fits = true;
    for (int i = 0; i < kDelayEntries; ++i) {
        const std::uint8_t byte = machine->delays[static_cast<std::size_t>(i)];
        delayValues_[static_cast<std::size_t>(i)]->setText(ToQt(DelayText(byte)));
        delayValues_[static_cast<std::size_t>(i)]->setToolTip(Hex(byte));
        // One delay above kMaxDelayValue is enough to rule out loading, but the loop goes on,
        // because the values are shown in any case.
        fits = fits && DelayOf(byte).value <= kMaxDelayValue;
    }
    const std::array<NamedValue, 3> trailing = TrailingValues(reply);
    cascadeValue_->setText(ValueWithRaw(trailing[0]));
    cascadeStartValue_->setText(ValueWithRaw(trailing[1]));
    lockValue_->setText(ValueWithRaw(trailing[2]));
    // machine_ has been replaced even when its delays do not fit, so the state of this button is
    // what keeps such a reply out of the main window.
    loadButton_->setEnabled(fits);
    loadButton_->setToolTip(fits ? t::kLoadHint : t::kCannotLoad);
}

// The writes a user would make: each raises the field's own handler, which rebuilds the command.
// The delays go in before the interval type is chosen, so that choosing it reads the machine's
// values rather than whatever the table held; a machine's values are always in range, so no
// delay message interrupts. Choosing the type empties the address, which comes last.
void DeviceWindow::loadIntervalTable() {
    // The button's state stands for the range check in showMachine, so a call that does not come
    // from a click is held to it as well.
    if (!machine_ || !loadButton_->isEnabled()) {
        return;
    }
    WindowFields& fields = main_;
    // The main window reads its fields in the radix chosen there, so the delays and the address
    // must be written in the same one to keep their values.
    const Radix radix = InputRadix(fields);
    ForEachDelay([&](DelayIndex d) {
        const Delay delay = DelayOf(machine_->delays[static_cast<std::size_t>(DelayPosition(d))]);
        fields.setText(DelayEdit(d), FormatFieldByte(radix, delay.value));
        fields.setChecked(MinuteBox(d), delay.minutes);
    });
    main_.chooseType(kIntervalType);
    fields.setText(Field::Edit2, FormatFieldByte(radix, machine_->address));
}

// ---- The bus scan ----

QWidget* DeviceWindow::buildScan() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* range = new QHBoxLayout;
    scanFrom_ = new QSpinBox;
    scanTo_ = new QSpinBox;
    for (QSpinBox* box : {scanFrom_, scanTo_}) {
        // Zero is left out of the range. The boxes count in hexadecimal, so the highest address,
        // 255, appears as ff after the prefix.
        box->setRange(1, 255);
        box->setDisplayIntegerBase(16);
        box->setPrefix(QStringLiteral("0x"));
    }
    scanFrom_->setValue(1);
    scanTo_->setValue(255);
    scanButton_ = new QPushButton(t::kStartScan);
    connect(scanButton_, &QPushButton::clicked, this, &DeviceWindow::startScan);
    cancelScanButton_ = new QPushButton(t::kCancelScan);
    // Goes straight to the scan; the window learns of the end through finished(), as it does when
    // a scan runs to its last address.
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
    // A range from 0 to 0 would make Qt show a moving busy bar, so an idle bar has one step that
    // is not done.
    scanProgress_->setRange(0, 1);
    scanProgress_->setValue(0);
    layout->addWidget(scanProgress_);
    scanNote_ = new QLabel(t::kScanHint);
    scanNote_->setWordWrap(true);
    layout->addWidget(scanNote_);

    scanResults_ = new QListWidget;
    connect(scanResults_, &QListWidget::itemActivated, this, &DeviceWindow::chooseScanned);
    layout->addWidget(scanResults_, 1);
    useAddressButton_ = new QPushButton(t::kUseAddress);
    useAddressButton_->setToolTip(t::kScanHint);
    connect(useAddressButton_, &QPushButton::clicked, this,
            [this] { chooseScanned(scanResults_->currentItem()); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(useAddressButton_);
    layout->addLayout(buttons);
    return page;
}

void DeviceWindow::startScan() {
    if (!link_.isOpen() || scan_.running()) {
        return;
    }
    // The ends may be given in either order: 0x20 to 0x10 scans from 16 to 32, which makes 32 - 16
    // + 1 = 17 steps on the bar.
    const int from = std::min(scanFrom_->value(), scanTo_->value());
    const int to = std::max(scanFrom_->value(), scanTo_->value());
    // The old items hold indexes into the results of the last scan, so they go before a new one
    // starts.
    scanResults_->clear();
    scanProgress_->setRange(0, to - from + 1);
    scanProgress_->setValue(0);
    scan_.start(from, to);
    updateControls();
}

void DeviceWindow::handleScanProgress(int done, int total, int address) {
    scanProgress_->setValue(done);
    scanNote_->setText(
        QString(t::kScanning).arg(Hex(static_cast<std::uint8_t>(address))).arg(done).arg(total));
}

void DeviceWindow::handleMachineFound(const Decoded& reply) {
    const auto* machine = std::get_if<MachineReply>(&reply.message);
    if (machine == nullptr) {
        return;
    }
    const std::array<NamedValue, 3> trailing = TrailingValues(reply);
    QStringList settings = {ToQt(trailing[0].value),
                            ToQt(trailing[1].name) + u' ' + ToQt(trailing[1].value),
                            ToQt(trailing[2].value)};
    // A damaged answer still shows that something is there, so it is listed, with its verdict and
    // a red background.
    if (!reply.checkHolds) {
        settings << ToQt(CheckVerdict(reply));
    }
    auto* item = new QListWidgetItem(
        QString(t::kFoundMachine).arg(Hex(machine->address), settings.join(QStringLiteral("，"))));
    item->setData(::Qt::UserRole, machine->address);
    // Relies on the reply being the last one in found() by the time this handler runs: for the
    // third machine the size is 3 and the index 2. chooseScanned uses it to get the whole reply
    // back.
    item->setData(::Qt::UserRole + 1, static_cast<int>(scan_.found().size() - 1));
    item->setToolTip(ToQt(Summary(reply)));
    if (!reply.checkHolds) {
        item->setBackground(QColor(0xF8, 0xC8, 0xC8));
    }
    scanResults_->addItem(item);
    // The first machine found becomes the current one, so the address button works without a click
    // in the list. Later ones do not move the choice.
    if (scanResults_->currentItem() == nullptr) {
        scanResults_->setCurrentItem(item);
    }
}

void DeviceWindow::handleScanFinished(bool cancelled) {
    // The count comes from the list, so damaged answers are included, and a cancelled scan tells
    // how many it had found up to then.
    const int found = scanResults_->count();
    scanNote_->setText(QString(cancelled ? t::kScanCancelled : t::kScanDone).arg(found));
    updateControls();
}

void DeviceWindow::chooseScanned(QListWidgetItem* item) {
    if (item == nullptr) {
        return;
    }
    WindowFields& fields = main_;
    // The address field can be disabled in the main window. The note says so then, and neither the
    // address nor the settings on show change.
    if (!fields.isEnabled(Field::Edit2)) {
        scanNote_->setText(t::kAddressFixed);
        return;
    }
    const int address = item->data(::Qt::UserRole).toInt();
    fields.setText(Field::Edit2, FormatFieldByte(InputRadix(fields), address));
    const int index = item->data(::Qt::UserRole + 1).toInt();
    // The index is checked again because the list item and the scan's results are kept apart; one
    // out of range still sets the address but shows no settings.
    if (index >= 0 && index < static_cast<int>(scan_.found().size())) {
        // The time shown with the settings is that of the choice, not of the answer during the
        // scan.
        showMachine(scan_.found()[static_cast<std::size_t>(index)], QTime::currentTime());
    }
}

// ---- The paste box ----

QWidget* DeviceWindow::buildPaste() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    pasteBox_ = new QPlainTextEdit;
    pasteBox_->setPlaceholderText(t::kPasteHint);
    // Tab moves on to the next control and does not put a tab character into the bytes.
    pasteBox_->setTabChangesFocus(true);
    pasteBox_->setFixedHeight(pasteBox_->fontMetrics().height() * 3 + 12);
    // The decoding follows each change, so while bytes are being typed by hand a reading error may
    // stand there until the text is complete.
    connect(pasteBox_, &QPlainTextEdit::textChanged, this, &DeviceWindow::decodePasted);
    pasteDecoding_ = new QPlainTextEdit;
    pasteDecoding_->setReadOnly(true);
    pasteDecoding_->setTabChangesFocus(true);
    pasteDecoding_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    layout->addWidget(pasteBox_);
    layout->addWidget(pasteDecoding_, 1);
    return page;
}

void DeviceWindow::decodePasted() {
    const QString text = pasteBox_->toPlainText().trimmed();
    if (text.isEmpty()) {
        pasteDecoding_->clear();
        return;
    }
    const PastedBytes pasted = ReadFrameText(text.toStdString());
    // One unreadable part stops the whole decoding: the error replaces the earlier result, so no
    // old decoding is left beside new text.
    if (!pasted.error.empty()) {
        pasteDecoding_->setPlainText(ToQt(pasted.error));
        return;
    }
    QStringList lines;
    // A paste may hold several frames and stray bytes between them. Each piece gets its bytes
    // first, then either its length as unrecognised or its summary, verdict and named values with
    // their raw bytes.
    for (const PastedPiece& piece : SplitPasted(pasted.bytes)) {
        lines << QString(t::kPasteBytes).arg(Spaced(piece.bytes));
        if (!piece.decoded) {
            lines << QString(t::kUnrecognised).arg(piece.bytes.size());
        } else {
            lines << ToQt(Summary(*piece.decoded)) + QStringLiteral("  ") +
                         ToQt(CheckVerdict(*piece.decoded));
            for (const NamedValue& value : NamedValues(*piece.decoded)) {
                lines << QString(t::kPasteValue)
                             .arg(ToQt(value.name), ToQt(value.value), ToQt(value.raw));
            }
        }
        // The blank line parts one piece from the next; trimmed() below takes away the one after
        // the last.
        lines << QString();
    }
    pasteDecoding_->setPlainText(lines.join(u'\n').trimmed());
}

}  // namespace cmdlookup
