// "设备通信": the window beside the main window that talks to the machine.
//
// It owns the serial link (MachineLink) and composes the panels that use it: the connection,
// sending, the log, the machine's state, its settings, the bus scan, the paste box and giving a
// new machine its address. Each panel
// knows only the link and what it shows; this window wires the few things that cross between
// them (a chosen scanned machine shown in the settings, the settings panel's choices written to
// the machines chosen in the scan, a saved log's note beside the send button) and knows the main
// window only as its fields. Sending takes the main window's command
// text as it stands; "载入间隔表" and choosing a scanned machine write into the main window's
// fields the way the user's typing does, so the main window's own logic rebuilds its command.
// The state picture names the outputs of a machine of the site open in "现场" (same port, same
// address).
//
// Everything runs on the event loop: opening a port, sending and scanning never wait.
#pragma once

#include <QWidget>
#include <memory>

#include "link/machine_link.h"
#include "link/settings_writer.h"
#include "site/file/site_file.h"

class QPushButton;
class QTabWidget;

namespace cmdlookup {

class AddressPanel;
class ConnectionPanel;
class LogPanel;
class PastePanel;
class ScanPanel;
class SendingPanel;
class SettingsPanel;
class SiteWindow;
class StatePanel;
class WindowFields;

class DeviceWindow final : public QWidget {
    Q_OBJECT

public:
    // Over the main window `main`, whose command it sends and whose delay table its settings
    // panel fills and reads (`fields`, the main window's own).
    DeviceWindow(QWidget& main, WindowFields& fields);
    ~DeviceWindow() override;

    // Sends the main window's command text, if the port is open.
    void sendCurrentCommand();

    // Shows "现场", creating it on first use.
    void openSiteWindow();
    SiteWindow* siteWindow() const { return site_.get(); }
    QPushButton* siteButton() const { return siteButton_; }

    // The parts, for tests that act as a user.
    MachineLink& link() { return link_; }
    ConnectionPanel* connection() const { return connection_; }
    SendingPanel* sending() const { return sending_; }
    LogPanel* logPanel() const { return log_; }
    StatePanel* state() const { return state_; }
    SettingsPanel* settings() const { return settings_; }
    ScanPanel* scan() const { return scan_; }
    PastePanel* paste() const { return paste_; }
    AddressPanel* addressing() const { return addressing_; }
    QTabWidget* tabs() const { return tabs_; }

protected:
    // Nothing talks to the machine while this window is closed: the port closes with it.
    void closeEvent(QCloseEvent* event) override;

private:
    // Built, then wired: the panels, their connections, the layout, the send keys.
    void makePanels();
    void wirePanels();
    void layOut();
    void addSendKeys();

    QWidget& main_;
    WindowFields& fields_;
    MachineLink link_;
    // The settings panel's and the scan's writes. Made after the log, which hears the link's
    // exchanges first: a machine's result follows the exchange it ends in the log.
    std::unique_ptr<SettingsWriter> writer_;
    ConnectionPanel* connection_ = nullptr;
    SendingPanel* sending_ = nullptr;
    LogPanel* log_ = nullptr;
    StatePanel* state_ = nullptr;
    SettingsPanel* settings_ = nullptr;
    ScanPanel* scan_ = nullptr;
    PastePanel* paste_ = nullptr;
    AddressPanel* addressing_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QPushButton* siteButton_ = nullptr;
    std::unique_ptr<SiteWindow> site_;  // a window of its own, gone with this one
    std::optional<Site> openSite_;      // what "现场" shows, while it is open and reads
};

}  // namespace cmdlookup
