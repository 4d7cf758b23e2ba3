#include "window/device/connection_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSettings>
#include <QSpinBox>

#include "window/shared/device_format.h"
#include "window/shared/device_texts.h"

namespace cmdlookup {

namespace t = device_texts;

namespace {

// Where the serial settings are remembered.
constexpr char kSettingsOrganization[] = "cmdlookup";
constexpr char kSettingsApplication[] = "cmdlookup";
constexpr char kPortKey[] = "serial/port";
constexpr char kBaudKey[] = "serial/baudRate";
constexpr char kFramingKey[] = "serial/framing";
constexpr char kTimeoutKey[] = "serial/timeoutMs";
constexpr char kRecentKey[] = "serial/recentNetworkPorts";
constexpr char kReconnectKey[] = "serial/reconnect";
constexpr int kMaxRecent = 8;
// How often the list looks for adapters plugged in or out.
constexpr int kPortWatchMs = 2000;

QStringList SystemPorts() {
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        names << info.portName();
    }
    return names;
}

// The framings offered in the list; any other the user types is read by SetFraming.
constexpr const char* kFramings[] = {"8N1", "8E1", "8O1", "8N2", "7E1", "7O1", "7N2"};

// The empty port field suggests a name as ports are called where the program runs.
#ifdef Q_OS_WIN
constexpr char kExamplePort[] = "COM3";
#else
constexpr char kExamplePort[] = "/dev/ttyUSB0";
#endif

constexpr int kMinTimeoutMs = 10;
constexpr int kMaxTimeoutMs = 60000;

}  // namespace

ConnectionPanel::ConnectionPanel(MachineLink& link, QWidget* parent)
    : QGroupBox(t::kConnection, parent), link_(link) {
    auto* grid = new QGridLayout(this);

    portBox_ = new QComboBox;
    portBox_->setEditable(true);
    portBox_->setInsertPolicy(QComboBox::NoInsert);
    portBox_->setMinimumContentsLength(16);
    portBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    portBox_->setToolTip(t::kPortHint);
    portBox_->lineEdit()->setPlaceholderText(QString::fromLatin1(kExamplePort));
    refreshButton_ = new QPushButton(t::kRefreshPorts);
    refreshButton_->setObjectName(QStringLiteral("refreshButton"));
    connect(refreshButton_, &QPushButton::clicked, this, &ConnectionPanel::refreshPorts);

    baudBox_ = new QComboBox;
    for (qint32 baud : kBaudRates) {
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
    openButton_->setMinimumWidth(openButton_->fontMetrics().horizontalAdvance(t::kClosePort) + 32);
    connect(openButton_, &QPushButton::clicked, this, &ConnectionPanel::toggleOpen);

    reconnectBox_ = new QCheckBox(t::kReconnect);
    reconnectBox_->setToolTip(t::kReconnectHint);
    reconnectBox_->setChecked(true);
    connect(reconnectBox_, &QCheckBox::toggled, this, [this](bool on) {
        link_.setReconnect(on);
        saveSettings();
    });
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
    grid->addWidget(stateLabel_, 1, 0, 1, 9);
    grid->addWidget(reconnectBox_, 1, 9);
    grid->setColumnStretch(1, 1);

    connect(&link_, &MachineLink::opened, this, &ConnectionPanel::handleOpened);
    connect(&link_, &MachineLink::closed, this, &ConnectionPanel::handleClosed);
    connect(&link_, &MachineLink::failed, this, &ConnectionPanel::handleFailed);
    connect(&link_, &MachineLink::lost, this, &ConnectionPanel::handleLost);

    refreshPorts();
    loadSettings();
    showState(t::kStateClosed, false);
    updateControls();
    connect(&portWatch_, &QTimer::timeout, this, &ConnectionPanel::followPorts);
    portWatch_.start(kPortWatchMs);
}

void ConnectionPanel::followPorts() {
    if (SystemPorts() != listedPorts_) {
        refreshPorts();
    }
}

void ConnectionPanel::rememberNetworkPort(const QString& port) const {
    QSettings settings(kSettingsOrganization, kSettingsApplication);
    QStringList recent = settings.value(kRecentKey).toStringList();
    recent.removeAll(port);
    recent.prepend(port);
    settings.setValue(kRecentKey, recent.mid(0, kMaxRecent));
}

void ConnectionPanel::refreshPorts() {
    const QString typed = portBox_->currentText();
    portBox_->clear();
    listedPorts_.clear();
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        listedPorts_ << info.portName();
        portBox_->addItem(info.portName());
        QStringList about;
        for (const QString& part :
             {info.systemLocation(), info.description(), info.manufacturer()}) {
            if (!part.isEmpty()) {
                about << part;
            }
        }
        portBox_->setItemData(portBox_->count() - 1, about.join(QStringLiteral(" · ")),
                              ::Qt::ToolTipRole);
    }
    const QSettings settings(kSettingsOrganization, kSettingsApplication);
    for (const QString& recent : settings.value(kRecentKey).toStringList()) {
        if (IsNetworkPort(recent) && portBox_->findText(recent) < 0) {
            portBox_->addItem(recent);
            portBox_->setItemData(portBox_->count() - 1, QString(t::kRecentNetworkPort),
                                  ::Qt::ToolTipRole);
        }
    }
    portBox_->setEditText(typed);
}

void ConnectionPanel::loadSettings() {
    const QSettings settings(kSettingsOrganization, kSettingsApplication);
    const SerialSettings defaults;
    portBox_->setEditText(settings.value(kPortKey, defaults.port).toString());
    const int baud = baudBox_->findData(settings.value(kBaudKey, defaults.baudRate).toInt());
    baudBox_->setCurrentIndex(baud >= 0 ? baud : baudBox_->findData(defaults.baudRate));
    SerialSettings framing;
    const QString framingText = settings.value(kFramingKey, FramingText(defaults)).toString();
    framingBox_->setEditText(SetFraming(framing, framingText) ? framingText.toUpper()
                                                              : FramingText(defaults));
    timeoutBox_->setValue(settings.value(kTimeoutKey, defaults.timeoutMs).toInt());
    reconnectBox_->setChecked(settings.value(kReconnectKey, true).toBool());
    link_.setReconnect(reconnectBox_->isChecked());
}

void ConnectionPanel::saveSettings() const {
    QSettings settings(kSettingsOrganization, kSettingsApplication);
    settings.setValue(kPortKey, portBox_->currentText().trimmed());
    settings.setValue(kBaudKey, baudBox_->currentData().toInt());
    settings.setValue(kFramingKey, framingBox_->currentText().trimmed().toUpper());
    settings.setValue(kTimeoutKey, timeoutBox_->value());
    settings.setValue(kReconnectKey, reconnectBox_->isChecked());
}

void ConnectionPanel::toggleOpen() {
    if (link_.isOpen() || link_.opening() || link_.reconnecting()) {
        link_.close();
        if (!link_.isOpen()) {
            handleClosed();  // a connection given up before it opened
        }
        return;
    }
    SerialSettings settings;
    settings.port = portBox_->currentText().trimmed();
    settings.baudRate = baudBox_->currentData().toInt();
    settings.timeoutMs = timeoutBox_->value();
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
    if (link_.opening()) {
        showState(QString(t::kStateConnecting).arg(settings.port), false);
        updateControls();
    }
}

void ConnectionPanel::showState(const QString& text, bool error) {
    ShowNote(stateLabel_, text, error);
}

void ConnectionPanel::updateControls() {
    const bool open = link_.isOpen() || link_.opening() || link_.reconnecting();
    for (QWidget* w : {static_cast<QWidget*>(portBox_), static_cast<QWidget*>(refreshButton_),
                       static_cast<QWidget*>(baudBox_), static_cast<QWidget*>(framingBox_),
                       static_cast<QWidget*>(timeoutBox_)}) {
        w->setEnabled(!open);
    }
    openButton_->setText(open ? t::kClosePort : t::kOpenPort);
}

void ConnectionPanel::handleOpened() {
    const SerialSettings& s = link_.settings();
    if (s.port.startsWith(QStringLiteral("socket://"))) {
        showState(QString(t::kStateOpenRaw).arg(s.port), false);
    } else {
        showState(QString(t::kStateOpen).arg(s.port, QString::number(s.baudRate), FramingText(s)),
                  false);
    }
    if (IsNetworkPort(s.port)) {
        rememberNetworkPort(s.port);
        refreshPorts();
    }
    updateControls();
}

void ConnectionPanel::handleClosed() {
    if (!link_.reconnecting()) {
        showState(t::kStateClosed, false);
    }
    updateControls();
}

void ConnectionPanel::handleFailed(const QString& message) {
    if (link_.reconnecting()) {
        showState(QString(t::kStateLost).arg(message), true);
    } else {
        showState(QString(t::kStateError).arg(message), true);
    }
    updateControls();
}

void ConnectionPanel::handleLost(const QString& message, bool reconnecting) {
    // Said at once, before anything else hears of it.
    showState(
        reconnecting ? QString(t::kStateLost).arg(message) : QString(t::kStateError).arg(message),
        true);
}

}  // namespace cmdlookup
