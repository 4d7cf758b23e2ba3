#include "window/device/device_window.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "site/run/output_names.h"
#include "window/device/address_panel.h"
#include "window/device/connection_panel.h"
#include "window/device/log_panel.h"
#include "window/device/paste_panel.h"
#include "window/device/scan_panel.h"
#include "window/device/sending_panel.h"
#include "window/device/settings_panel.h"
#include "window/device/state_panel.h"
#include "window/shared/device_texts.h"
#include "window/site/site_texts.h"
#include "window/site/site_window.h"

namespace cmdlookup {

namespace t = device_texts;

DeviceWindow::DeviceWindow(QWidget& main, WindowFields& fields)
    : QWidget(&main, ::Qt::Window), main_(main), fields_(fields) {
    setWindowTitle(t::kWindowTitle);
    setAttribute(::Qt::WA_QuitOnClose, false);
    // The main window's families, a little smaller: this window holds more. Set before the
    // panels are made, which measure their columns in it.
    QFont font = main.font();
    font.setPixelSize(14);
    setFont(font);

    makePanels();
    wirePanels();
    layOut();
    addSendKeys();
}

// The log first: it hears every exchange before the writer does, which reports a machine's result
// when the exchange that ends it finishes, so that the result is logged after it.
void DeviceWindow::makePanels() {
    log_ = new LogPanel(link_, this);
    writer_ = std::make_unique<SettingsWriter>(link_);
    connection_ = new ConnectionPanel(link_, this);
    sending_ = new SendingPanel(link_, fields_, this);
    state_ = new StatePanel(link_, this);
    settings_ = new SettingsPanel(link_, *writer_, fields_, this);
    scan_ = new ScanPanel(link_, *writer_, fields_, this);
    paste_ = new PastePanel(this);
    addressing_ = new AddressPanel(link_, this);
}

void DeviceWindow::wirePanels() {
    connect(log_, &LogPanel::saved, sending_, &SendingPanel::showNote);
    // Every machine's write result goes into the log, whichever panel started the write.
    connect(writer_.get(), &SettingsWriter::machineWritten, log_,
            [this](const WriteResult& result) { log_->addEvent(WriteResultText(result)); });
    connect(scan_, &ScanPanel::machineChosen, settings_,
            [this](const Decoded& reply) { settings_->showMachine(reply, QTime::currentTime()); });
    state_->setNamesLookup([this](const QString& port, std::uint8_t address) {
        return openSite_ ? OutputNamesAt(*openSite_, port, address) : std::nullopt;
    });
    connect(scan_, &ScanPanel::machineChosen, state_, [this](const Decoded& reply) {
        state_->takeAddress(std::visit([](const auto& m) { return m.address; }, reply.message));
    });
    connect(scan_, &ScanPanel::writeRequested, this, [this] {
        QString error;
        if (const std::optional<MachineSettings> settings = settings_->settingsToWrite(&error)) {
            // The batch is the last action now: the settings panel's note was about an earlier one.
            settings_->clearNote();
            scan_->writeSelected(*settings);
        } else {
            scan_->refuseWrite(error);
        }
    });
}

// Laid out for a laptop screen (1280×680 logical pixels, the main window beside or behind it):
// the connection and sending across the top; below, the settings over the log on the left, and on
// the right the machine's state, the bus scan and the paste box as tabs, each with the whole
// height. The splitters let the user share the room out differently.
void DeviceWindow::layOut() {
    tabs_ = new QTabWidget;
    tabs_->addTab(state_, t::kState);
    tabs_->addTab(scan_, t::kScan);
    tabs_->addTab(paste_, t::kPaste);
    tabs_->addTab(addressing_, t::kAddressing);
    state_->setFlat(true);
    state_->setTitle(QString());
    auto* left = new QSplitter(::Qt::Vertical);
    left->setChildrenCollapsible(false);
    left->addWidget(settings_);
    left->addWidget(log_);
    left->setStretchFactor(0, 0);
    left->setStretchFactor(1, 1);
    auto* columns = new QSplitter(::Qt::Horizontal);
    columns->setChildrenCollapsible(false);
    columns->addWidget(left);
    columns->addWidget(tabs_);
    columns->setStretchFactor(0, 3);
    columns->setStretchFactor(1, 2);
    auto* top = new QVBoxLayout(this);
    top->addWidget(connection_);
    // "现场" beside the sending: a whole site, in a window of its own.
    siteButton_ = new QPushButton(site_texts::kOpenButton);
    siteButton_->setToolTip(site_texts::kOpenHint);
    connect(siteButton_, &QPushButton::clicked, this, &DeviceWindow::openSiteWindow);
    auto* sendingRow = new QHBoxLayout;
    sendingRow->addWidget(sending_, 1);
    sendingRow->addWidget(siteButton_, 0, ::Qt::AlignBottom);
    top->addLayout(sendingRow);
    top->addWidget(columns, 1);
    const QSize wanted(1180, 760);
    const QRect screen = main_.screen() != nullptr ? main_.screen()->availableGeometry() : QRect();
    resize(screen.isValid() ? wanted.boundedTo(screen.size()) : wanted);
}

// Ctrl+Enter sends from either window.
void DeviceWindow::addSendKeys() {
    const QList<QKeySequence> sendKeys = {QKeySequence(::Qt::CTRL | ::Qt::Key_Return),
                                          QKeySequence(::Qt::CTRL | ::Qt::Key_Enter)};
    for (QWidget* window : {static_cast<QWidget*>(this), static_cast<QWidget*>(&main_)}) {
        auto* shortcut = new QShortcut(window);
        shortcut->setKeys(sendKeys);
        connect(shortcut, &QShortcut::activated, this, &DeviceWindow::sendCurrentCommand);
        if (window == &main_) {
            // Gone with this window, not left behind in the main window.
            connect(this, &QObject::destroyed, shortcut, &QObject::deleteLater);
        }
    }
}

DeviceWindow::~DeviceWindow() {
    // "现场" uses the settings panel: it goes first.
    site_.reset();
    // The panels hold the link, which goes before the widgets this window owns: nothing may
    // report to them any more, and they go first.
    scan_->cancel();
    writer_->cancel();
    link_.disconnect();
    writer_->disconnect();
    link_.close();
    qDeleteAll(findChildren<QWidget*>(QString(), ::Qt::FindDirectChildrenOnly));
}

void DeviceWindow::closeEvent(QCloseEvent* event) {
    scan_->cancel();
    writer_->cancel();
    link_.close();
    QWidget::closeEvent(event);
}

void DeviceWindow::openSiteWindow() {
    if (site_ == nullptr) {
        site_ = std::make_unique<SiteWindow>(*settings_, this);
        connect(site_.get(), &SiteWindow::siteChanged, this, [this] {
            openSite_ = site_ != nullptr ? site_->openSiteShown() : std::nullopt;
            state_->refreshNames();
        });
    }
    site_->show();
    site_->raise();
    site_->activateWindow();
}

void DeviceWindow::sendCurrentCommand() {
    sending_->sendCurrentCommand();
}

}  // namespace cmdlookup
