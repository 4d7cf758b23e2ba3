// The machine's settings as its last machine reply tells them, laid out like the main window's
// delay table, with its cascade mode, cascade start and lock. "载入间隔表" puts the delays into
// the main window's interval command, ready to change and send back, and its cascade and lock
// into this panel's choices.
//
// Settings are kept in files and written back here too: "保存…" keeps the last machine reply as a
// settings file; "打开…" puts a file's delays into the main window's delay table and its cascade
// and lock into this panel's choices; "写入并校验" writes the main window's delay table and these
// choices to the machine at the main window's address, after showing exactly what will be sent,
// and reads it back field by field. What is written is read strictly: a delay or an address that
// is not a plain number in range is refused, named, and nothing is sent.
#pragma once

#include <QGroupBox>
#include <QTime>
#include <array>
#include <optional>

#include "command/delay_entries.h"
#include "command/window_fields.h"
#include "device/machine_settings.h"
#include "link/machine_link.h"
#include "link/settings_writer.h"
#include "window/shared/settings_editor.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace cmdlookup {

class SettingsPanel final : public QGroupBox, public SettingsEditor {
    Q_OBJECT

public:
    // `fields` are the main window's: its delay table and address.
    SettingsPanel(MachineLink& link, SettingsWriter& writer, WindowFields& fields,
                  QWidget* parent = nullptr);

    // Shows a machine reply whose check holds; anything else leaves the panel as it is.
    void showMachine(const Decoded& reply, QTime received);
    // Loads the last machine reply's settings: selects the interval type in the main window and
    // fills it with the delays, and sets the choices to its cascade and lock.
    void loadIntervalTable();
    // Puts settings kept elsewhere (a site's profile) where they are edited: the delays into the
    // main window's delay table, the cascade and lock into this panel's choices.
    void showSettings(const MachineSettings& settings) override;
    // Clears the note, when another action (the scan's batch) has taken over.
    void clearNote();

    // The settings to write: the main window's delay table, read strictly in its radix, and this
    // panel's cascade and lock; nothing, with the reason in `error`, when a delay is refused.
    std::optional<MachineSettings> settingsToWrite(QString* error) const override;
    // Writes the last machine reply as a settings file; an empty string when it worked, else
    // the message.
    QString saveMachine(const QString& path);
    // Reads a settings file into the main window and the choices; an empty string when it
    // worked, else the message, and nothing has changed.
    QString openSettings(const QString& path);
    // Asks, then writes the settings to the main window's address and reads them back.
    void writeAndCheck();

    QLabel* delayValue(DelayIndex d) const {
        return delayValues_[static_cast<std::size_t>(DelayPosition(d))];
    }
    QLabel* machineCaption() const { return machineCaption_; }
    QPushButton* loadButton() const { return loadButton_; }
    QComboBox* cascadeChoice() const { return cascadeChoice_; }
    QComboBox* lockChoice() const { return lockChoice_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* openButton() const { return openButton_; }
    QPushButton* writeButton() const { return writeButton_; }
    QLabel* note() const { return note_; }

private:
    void handlePiece(const Piece& piece);
    void fillIntervalTable(const MachineSettings::Delays& delays, std::optional<int> address);
    void saveMachineAs();
    void openSettingsFile();
    void showChoices(const MachineSettings& settings);
    void showNote(const QString& text, bool error);
    void updateControls();
    void handleWritten(const WriteResult& result);
    void handleWriteFinished();

    MachineLink& link_;
    SettingsWriter& writer_;
    WindowFields& fields_;
    QLabel* machineCaption_ = nullptr;
    std::array<QLabel*, kDelayEntries> delayValues_{};
    QLabel* cascadeValue_ = nullptr;
    QLabel* cascadeStartValue_ = nullptr;
    QLabel* lockValue_ = nullptr;
    QPushButton* loadButton_ = nullptr;
    QComboBox* cascadeChoice_ = nullptr;
    QComboBox* lockChoice_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QPushButton* writeButton_ = nullptr;
    QLabel* note_ = nullptr;
    std::optional<MachineReply> machine_;
    std::optional<Decoded> reply_;             // the last machine reply shown, and when it came
    std::optional<MachineSettings> loadable_;  // its settings, when the window can hold them
    std::int64_t replyAtMs_ = 0;
    bool writing_ = false;  // the writer is under way for this panel
};

}  // namespace cmdlookup
