// The machine's state as its last status reply tells it: the LCD, the lock, running or stopped,
// the eight outputs and their masks, drawn; and "监视", a live watch of one machine.
//
// The watch sends 状态查询 to the address in the panel every so many milliseconds (a StatusWatch
// on the link, which waits its turn behind other exchanges), and the picture follows each reply,
// as it follows every status reply the line brings. Queries nobody answered and damaged replies
// are counted in a note under the picture. The address is the panel's own, so that the main window
// stays free for other commands while it watches; choosing a machine found by the bus scan puts
// its address here too. The watch stops by its button, and by itself when the port closes or
// fails, and the note says why.
//
// The lamps carry the names of the outputs of the machine shown, when whoever made the panel
// knows them (the site open in the 现场 window): asked by the link's port and the reply's address.
#pragma once

#include <QGroupBox>
#include <QTime>
#include <functional>
#include <optional>

#include "link/machine_link.h"
#include "link/status_watch.h"
#include "site/file/site_file.h"

class QLabel;
class QPushButton;
class QSpinBox;

namespace cmdlookup {

class MachineStateView;

class StatePanel final : public QGroupBox {
    Q_OBJECT

public:
    explicit StatePanel(MachineLink& link, QWidget* parent = nullptr);

    // Puts a machine's address into the address to watch, unless a watch is running.
    void takeAddress(std::uint8_t address);

    // The names of the outputs of the machine at `address` on `port`, or none.
    using NamesLookup =
        std::function<std::optional<OutputNames>(const QString& port, std::uint8_t address)>;
    void setNamesLookup(NamesLookup lookup);
    // Asks for the names of the machine shown again (where they come from changed).
    void refreshNames();

    MachineStateView* stateView() const { return stateView_; }
    QSpinBox* watchAddress() const { return watchAddress_; }
    QSpinBox* watchEvery() const { return watchEvery_; }
    QPushButton* watchButton() const { return watchButton_; }
    QLabel* watchNote() const { return watchNote_; }
    const StatusWatch& watch() const { return *watch_; }

private:
    void handlePiece(const Piece& piece);
    void toggleWatch(bool on);
    void handleStopped();
    void handleFailed(const QString& message);
    void handleProblem(bool damaged);
    void handleWaiting(bool waiting);
    void showNote(const QString& first, bool problem);
    QString watchingLine() const;
    QString problemLine() const;
    void updateControls();

    MachineLink& link_;
    NamesLookup namesLookup_;
    QString shownPort_;  // where the reply the picture shows came from
    StatusWatch* watch_ = nullptr;
    MachineStateView* stateView_ = nullptr;
    QSpinBox* watchAddress_ = nullptr;
    QSpinBox* watchEvery_ = nullptr;
    QPushButton* watchButton_ = nullptr;
    QLabel* watchNote_ = nullptr;
    // This watch's queries that got no reply, and replies whose check byte failed.
    int noReplies_ = 0;
    int damaged_ = 0;
    QTime lastProblem_;
    QString noteFirst_;            // what the note's first line says the watch does
    bool lastWasProblem_ = false;  // the note stands out until a reply comes again
    bool stopping_ = false;        // the user unchecked the button
    bool portLost_ = false;        // the port closed under the watch; failed() may tell why next
};

}  // namespace cmdlookup
