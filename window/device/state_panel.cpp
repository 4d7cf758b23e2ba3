/*
 * Shows a machine's state from the status replies that pass on the link, and runs a watch that
 * keeps asking one address for it. The two paths are separate: replies reach the picture through
 * handlePiece whoever asked for them, while the watch's own signals drive the counters, the note
 * and the button. The note goes through showNote, which keeps its first line in noteFirst_ so that
 * a problem or a recovery can redraw it with the counts of the moment. The flags stopping_ and
 * portLost_ carry the reason of a stop from one handler to the next.
 */
#include "window/device/state_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <utility>

#include "window/shared/byte_spin_box.h"
#include "window/shared/device_format.h"
#include "window/shared/device_texts.h"
#include "window/shared/machine_state_view.h"

namespace cmdlookup {

namespace t = device_texts;

StatePanel::StatePanel(MachineLink& link, QWidget* parent)
    : QGroupBox(t::kState, parent), link_(link) {
    // Made before the panel listens to the link, so that it has stopped by the time the panel
    // hears that the port closed or failed.
    watch_ = new StatusWatch(link_, this);

    auto* layout = new QVBoxLayout(this);
    auto* controls = new QHBoxLayout;
    watchAddress_ = new ByteSpinBox;
    watchAddress_->setToolTip(t::kWatchAddressHint);
    watchEvery_ = new QSpinBox;
    watchEvery_->setRange(StatusWatch::kMinEveryMs, StatusWatch::kMaxEveryMs);
    watchEvery_->setSingleStep(100);
    watchEvery_->setValue(StatusWatch::kDefaultEveryMs);
    watchEvery_->setSuffix(t::kTimeoutSuffix);
    watchEvery_->setToolTip(t::kWatchEveryHint);
    watchButton_ = new QPushButton(t::kWatch);
    watchButton_->setCheckable(true);
    watchButton_->setToolTip(t::kWatchHint);
    controls->addWidget(Buddy(t::kWatchAddress, watchAddress_));
    controls->addWidget(watchAddress_);
    controls->addWidget(Buddy(t::kWatchEvery, watchEvery_));
    controls->addWidget(watchEvery_);
    controls->addWidget(watchButton_);
    controls->addStretch(1);
    layout->addLayout(controls);

    stateView_ = new MachineStateView;
    layout->addWidget(stateView_);
    watchNote_ = new QLabel;
    watchNote_->setWordWrap(true);
    layout->addWidget(watchNote_);
    layout->addStretch(1);

    // The button's own clicks start and stop; its check mark follows the watch.
    connect(watchButton_, &QPushButton::clicked, this, &StatePanel::toggleWatch);
    connect(watch_, &StatusWatch::stopped, this, &StatePanel::handleStopped);
    connect(watch_, &StatusWatch::noReply, this, [this] { handleProblem(false); });
    connect(watch_, &StatusWatch::damagedReply, this, [this] { handleProblem(true); });
    connect(watch_, &StatusWatch::waiting, this, &StatePanel::handleWaiting);
    // A lost line changes the note, not the watch. The controls are set again because the button
    // depends on link_.isOpen() as well as on the watch.
    connect(watch_, &StatusWatch::lineLost, this, [this](bool lost) {
        showNote(
            lost ? QString(t::kWatchPortLost).arg(Hex(static_cast<std::uint8_t>(watch_->address())))
                 : watchingLine(),
            lost);
        updateControls();
    });
    // The note is redrawn just for the first reply after a problem: it loses its emphasis then,
    // but the counts stay.
    connect(watch_, &StatusWatch::status, this, [this] {
        if (lastWasProblem_) {
            lastWasProblem_ = false;
            showNote(noteFirst_, false);
        }
    });
    connect(&link_, &MachineLink::pieceReceived, this, &StatePanel::handlePiece);
    connect(&link_, &MachineLink::opened, this, &StatePanel::updateControls);
    connect(&link_, &MachineLink::closed, this, &StatePanel::updateControls);
    connect(&link_, &MachineLink::failed, this, &StatePanel::handleFailed);
    updateControls();
}

void StatePanel::takeAddress(std::uint8_t address) {
    if (!watch_->running() && address != kBroadcastAddress) {
        watchAddress_->setValue(address);
    }
}

void StatePanel::setNamesLookup(NamesLookup lookup) {
    namesLookup_ = std::move(lookup);
    refreshNames();
}

void StatePanel::refreshNames() {
    const std::optional<StatusReply>& shown = stateView_->reply();
    // Port and address together name the machine, since the same address can occur on two ports.
    // With no reply yet or no lookup set, the view gets nullopt.
    stateView_->setOutputNames(shown && namesLookup_ ? namesLookup_(shownPort_, shown->address)
                                                     : std::nullopt);
}

void StatePanel::handlePiece(const Piece& piece) {
    // The reader passes only frames whose check byte holds.
    if (!piece.frame) {
        return;
    }
    if (const std::optional<Decoded> decoded = Decode(piece.bytes, Sender::Machine)) {
        if (const auto* status = std::get_if<StatusReply>(&decoded->message)) {
            // The reply and its port are stored first, because refreshNames reads the address back
            // from the view and the port from shownPort_.
            stateView_->setReply(*status, QTime::currentTime());
            shownPort_ = link_.settings().port;
            refreshNames();
        }
    }
}

void StatePanel::toggleWatch(bool on) {
    if (!on) {
        // The flag covers a stopped() raised inside stop(), so handleStopped gives the plain text
        // even when a paused watch is stopped with its port closed.
        stopping_ = true;
        watch_->stop();
        stopping_ = false;
        return;
    }
    noReplies_ = 0;
    damaged_ = 0;
    portLost_ = false;
    if (!watch_->start(static_cast<std::uint8_t>(watchAddress_->value()), watchEvery_->value())) {
        // The button is enabled only while the port is open, and the boxes hold only what the
        // watch takes.
        watchButton_->setChecked(false);
        return;
    }
    // Cleared before handleWaiting, which passes it on as the note's emphasis; a watch started
    // after one that ended in trouble would else begin with its note standing out.
    lastWasProblem_ = false;
    handleWaiting(watch_->waitingForWrite());
    updateControls();
}

void StatePanel::handleStopped() {
    watchButton_->setChecked(false);
    if (stopping_ || link_.isOpen()) {
        showNote(t::kWatchStopped, false);
    } else {
        // The port closed under the watch. When it failed, the link says why right after.
        showNote(QString(t::kWatchStoppedBecause).arg(t::kPortClosed), false);
        portLost_ = true;
        // The reset is queued, so the flag lasts until control is back in the event loop: a
        // failed() raised in the same run finds it set and replaces the note with its reason,
        // while a failure some time later does not.
        QMetaObject::invokeMethod(
            this, [this] { portLost_ = false; }, ::Qt::QueuedConnection);
    }
    updateControls();
}

void StatePanel::handleFailed(const QString& message) {
    if (portLost_) {
        portLost_ = false;
        showNote(QString(t::kWatchStoppedBecause).arg(message), false);
    }
    updateControls();
}

void StatePanel::handleProblem(bool damaged) {
    ++(damaged ? damaged_ : noReplies_);
    lastProblem_ = QTime::currentTime();
    lastWasProblem_ = true;
    // The last query of a stopped watch is counted too; the note still says it stopped.
    showNote(noteFirst_, true);
}

void StatePanel::handleWaiting(bool waiting) {
    showNote(waiting
                 ? QString(t::kWatchWaiting).arg(Hex(static_cast<std::uint8_t>(watch_->address())))
                 : watchingLine(),
             lastWasProblem_);
}

QString StatePanel::watchingLine() const {
    return QString(t::kWatching)
        .arg(Hex(static_cast<std::uint8_t>(watch_->address())))
        .arg(watch_->everyMs());
}

// The first line says what the watch does or why it stopped; a second counts its troubles.
void StatePanel::showNote(const QString& first, bool problem) {
    noteFirst_ = first;
    // With noReplies_ at 2 and damaged_ at 1 the note gets a second line with 2, 1 and the time of
    // the latest. A stop resets neither count, so the final note still tells them.
    const bool troubled = noReplies_ > 0 || damaged_ > 0;
    ShowNote(watchNote_, troubled ? first + u'\n' + problemLine() : first, problem);
}

QString StatePanel::problemLine() const {
    return QString(t::kWatchProblems)
        .arg(noReplies_)
        .arg(damaged_)
        .arg(lastProblem_.toString(QStringLiteral("HH:mm:ss")));
}

void StatePanel::updateControls() {
    const bool watching = watch_->running();
    watchButton_->setEnabled(link_.isOpen() || watching);  // a paused watch can be stopped
    watchButton_->setText(watching ? t::kStopWatch : t::kWatch);
    // start() was given both values, so the boxes are locked while the watch runs and cannot show
    // something other than what is watched.
    watchAddress_->setEnabled(!watching);
    watchEvery_->setEnabled(!watching);
}

}  // namespace cmdlookup
