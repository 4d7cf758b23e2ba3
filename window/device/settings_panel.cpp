#include "window/device/settings_panel.h"

#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/command_types.h"
#include "command/byte_rules.h"
#include "command/strict_number.h"
#include "settings/settings_file.h"
#include "window/device/write_preview.h"
#include "window/shared/device_format.h"
#include "window/shared/device_texts.h"
#include "window/shared/file_dialogs.h"

namespace cmdlookup {

namespace t = device_texts;

namespace {

QString RadixName(Radix radix) {
    return radix == Radix::Hex ? t::kHexRadix : t::kDecimalRadix;
}

// A range as the user types its ends in `radix`: "00-78", "01-FF"; "0-120", "1-255".
QString RangeIn(Radix radix, int low, int high) {
    const int width = radix == Radix::Hex ? 2 : 0;
    const int base = radix == Radix::Hex ? 16 : 10;
    return QStringLiteral("%1-%2")
        .arg(low, width, base, QLatin1Char('0'))
        .arg(high, width, base, QLatin1Char('0'))
        .toUpper();
}

// Why a delay or the address to write to was not read: empty, or not a number in range.
QString DelayRefused(Radix radix, const QString& name, const QString& text) {
    if (text.isEmpty()) {
        return QString(t::kEmptyDelayEntry).arg(name);
    }
    return QString(t::kBadDelayEntry)
        .arg(name, text, RangeIn(radix, 0, kMaxDelayValue), RadixName(radix));
}

QString AddressRefused(Radix radix, const QString& text) {
    if (text.isEmpty()) {
        return t::kEmptyWriteAddress;
    }
    return QString(t::kBadWriteAddress).arg(text, RangeIn(radix, 1, 0xFF), RadixName(radix));
}

// What a load or an open put into the choices, for its note: "级联", "锁定" and the like.
QString CascadeName(const MachineSettings& settings) {
    return ToQt(CascadeText(CascadeByte(settings.cascaded)));
}
QString LockName(const MachineSettings& settings) {
    return ToQt(LockText(LockByte(settings.locked)));
}

}  // namespace

SettingsPanel::SettingsPanel(MachineLink& link, SettingsWriter& writer, WindowFields& fields,
                             QWidget* parent)
    : QGroupBox(t::kSettings, parent), link_(link), writer_(writer), fields_(fields) {
    auto* layout = new QVBoxLayout(this);
    machineCaption_ = new QLabel(t::kNoMachineYet);
    layout->addWidget(machineCaption_);
    // The delays as the main window's delay table lays them out: LCD and CH1..CH4 in the first
    // row, CH5..CH8 in the second.
    for (int g = 0; g < kDelayDirections; ++g) {
        auto* box = new QGroupBox(ToQt(DelayGroupCaption(g)));
        auto* grid = new QGridLayout(box);
        grid->setHorizontalSpacing(4);
        for (int c = 0; c < kDelayOutputs; ++c) {
            const int column = 2 * (c % 5);
            const int row = c / 5;
            grid->addWidget(new QLabel(ToQt(DelayCaption(c))), row, column, ::Qt::AlignRight);
            auto* value = new QLabel(t::kNoDirection);
            value->setMinimumWidth(value->fontMetrics().horizontalAdvance("120 = 60秒") + 8);
            grid->addWidget(value, row, column + 1);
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
    loadButton_->setEnabled(false);
    connect(loadButton_, &QPushButton::clicked, this, &SettingsPanel::loadIntervalTable);
    row->addWidget(loadButton_);
    layout->addLayout(row);

    // What "写入并校验" and the scan's "写入所选机器" write besides the delay table.
    cascadeChoice_ = new QComboBox;
    cascadeChoice_->addItem(ToQt(CascadeText(CascadeByte(false))), false);
    cascadeChoice_->addItem(ToQt(CascadeText(CascadeByte(true))), true);
    cascadeChoice_->setToolTip(t::kCascadeChoiceHint);
    lockChoice_ = new QComboBox;
    lockChoice_->addItem(ToQt(LockText(LockByte(false))), false);
    lockChoice_->addItem(ToQt(LockText(LockByte(true))), true);
    lockChoice_->setToolTip(t::kLockChoiceHint);
    saveButton_ = new QPushButton(t::kSaveSettings);
    saveButton_->setToolTip(t::kSaveSettingsHint);
    connect(saveButton_, &QPushButton::clicked, this, &SettingsPanel::saveMachineAs);
    openButton_ = new QPushButton(t::kOpenSettings);
    openButton_->setToolTip(t::kOpenSettingsHint);
    connect(openButton_, &QPushButton::clicked, this, &SettingsPanel::openSettingsFile);
    writeButton_ = new QPushButton(t::kWriteAndCheckButton);
    writeButton_->setToolTip(t::kWriteAndCheckHint);
    connect(writeButton_, &QPushButton::clicked, this, &SettingsPanel::writeAndCheck);
    auto* files = new QHBoxLayout;
    files->addWidget(new QLabel(t::kWriteChoices));
    files->addWidget(cascadeChoice_);
    files->addWidget(lockChoice_);
    files->addStretch(1);
    files->addWidget(saveButton_);
    files->addWidget(openButton_);
    files->addWidget(writeButton_);
    layout->addLayout(files);
    note_ = new QLabel;
    note_->setWordWrap(true);
    note_->setTextInteractionFlags(::Qt::TextSelectableByMouse);
    layout->addWidget(note_);
    layout->addStretch(1);

    connect(&link_, &MachineLink::pieceReceived, this, &SettingsPanel::handlePiece);
    connect(&link_, &MachineLink::opened, this, &SettingsPanel::updateControls);
    connect(&link_, &MachineLink::closed, this, &SettingsPanel::updateControls);
    connect(&link_, &MachineLink::failed, this, &SettingsPanel::updateControls);
    connect(&writer_, &SettingsWriter::machineWritten, this, &SettingsPanel::handleWritten);
    connect(&writer_, &SettingsWriter::finished, this, &SettingsPanel::handleWriteFinished);
    updateControls();
}

void SettingsPanel::handlePiece(const Piece& piece) {
    // The reader passes only frames whose check byte holds.
    if (!piece.frame) {
        return;
    }
    if (const std::optional<Decoded> decoded = Decode(piece.bytes, Sender::Machine)) {
        showMachine(*decoded, QTime::currentTime());
    }
}

void SettingsPanel::showMachine(const Decoded& reply, QTime received) {
    const auto* machine = std::get_if<MachineReply>(&reply.message);
    if (machine == nullptr || !reply.checkHolds) {
        return;
    }
    machine_ = *machine;
    reply_ = reply;
    replyAtMs_ = QDateTime::currentMSecsSinceEpoch();
    machineCaption_->setText(
        QString(t::kMachineOf)
            .arg(Hex(machine->address), received.toString(QStringLiteral("HH:mm:ss.zzz"))));
    for (int i = 0; i < kDelayEntries; ++i) {
        const std::uint8_t byte = machine->delays[static_cast<std::size_t>(i)];
        delayValues_[static_cast<std::size_t>(i)]->setText(ToQt(DelayText(byte)));
        delayValues_[static_cast<std::size_t>(i)]->setToolTip(Hex(byte));
    }
    const std::array<NamedValue, 3> trailing = TrailingValues(reply);
    cascadeValue_->setText(ValueWithRaw(trailing[0]));
    cascadeStartValue_->setText(ValueWithRaw(trailing[1]));
    lockValue_->setText(ValueWithRaw(trailing[2]));
    // Loaded whole or not at all: delays the table can hold, and a cascade and lock the choices
    // can.
    std::string why;
    loadable_ = SettingsFromReply(reply, 0, &why);
    loadButton_->setEnabled(loadable_.has_value());
    loadButton_->setToolTip(loadable_ ? QString(t::kLoadHint)
                                      : QString(t::kCannotLoad).arg(ToQt(why)));
    updateControls();
}

// The writes a user would make: each raises the field's own handler, which rebuilds the command.
// The delays go in before the interval type is chosen, so that choosing it reads these values
// rather than whatever the table held; they are always in range, so no delay message interrupts.
// Choosing the type empties the address, which comes last: the machine's own, or the one the
// user had typed.
void SettingsPanel::fillIntervalTable(const MachineSettings::Delays& delays,
                                      std::optional<int> address) {
    const Radix radix = InputRadix(fields_);
    const std::string typed = fields_.isEnabled(Field::Edit2) ? fields_.text(Field::Edit2) : "";
    ForEachDelay([&](DelayIndex d) {
        const Delay& delay = delays[static_cast<std::size_t>(DelayPosition(d))];
        fields_.setText(DelayEdit(d), FormatFieldByte(radix, delay.value));
        fields_.setChecked(MinuteBox(d), delay.minutes);
    });
    fields_.chooseType(kIntervalType);
    fields_.setText(Field::Edit2, address ? FormatFieldByte(radix, *address) : typed);
}

void SettingsPanel::loadIntervalTable() {
    if (!machine_ || !loadable_) {
        return;
    }
    fillIntervalTable(loadable_->delays, machine_->address);
    showChoices(*loadable_);
    showNote(QString(t::kLoaded)
                 .arg(Hex(machine_->address), CascadeName(*loadable_), LockName(*loadable_)),
             false);
}

void SettingsPanel::showSettings(const MachineSettings& settings) {
    fillIntervalTable(settings.delays, std::nullopt);
    showChoices(settings);
}

void SettingsPanel::showChoices(const MachineSettings& settings) {
    cascadeChoice_->setCurrentIndex(cascadeChoice_->findData(settings.cascaded));
    lockChoice_->setCurrentIndex(lockChoice_->findData(settings.locked));
}

std::optional<MachineSettings> SettingsPanel::settingsToWrite(QString* error) const {
    const Radix radix = InputRadix(fields_);
    MachineSettings settings;
    const bool read = EveryDelay([&](DelayIndex d) {
        const std::string text = fields_.text(DelayEdit(d));
        const std::optional<std::int32_t> value = ReadStrictDelay(radix, text);
        if (!value) {
            *error = DelayRefused(radix, ToQt(DelayName(DelayPosition(d))), ToQt(text));
            return false;
        }
        settings.delays[static_cast<std::size_t>(DelayPosition(d))] =
            Delay{*value, fields_.isChecked(MinuteBox(d))};
        return true;
    });
    if (!read) {
        return std::nullopt;
    }
    settings.cascaded = cascadeChoice_->currentData().toBool();
    settings.locked = lockChoice_->currentData().toBool();
    return settings;
}

QString SettingsPanel::saveMachine(const QString& path) {
    if (!reply_) {
        showNote(t::kNothingToSave, true);
        return t::kNothingToSave;
    }
    std::string why;
    const std::optional<MachineSettings> settings = SettingsFromReply(*reply_, replyAtMs_, &why);
    if (!settings) {
        const QString error = QString(t::kCannotKeep).arg(ToQt(why));
        showNote(error, true);
        return error;
    }
    const QString error = WriteSettingsFile(path, *settings);
    showNote(error.isEmpty() ? QString(t::kSettingsSaved).arg(path) : error, !error.isEmpty());
    return error;
}

void SettingsPanel::saveMachineAs() {
    if (!machine_) {
        showNote(t::kNothingToSave, true);
        return;
    }
    const QString path = AskSaveFileName(this, t::kSaveSettingsTitle,
                                         QString(t::kSettingsFileName).arg(Hex(machine_->address)),
                                         t::kSettingsFilter);
    if (!path.isEmpty()) {
        saveMachine(path);
    }
}

QString SettingsPanel::openSettings(const QString& path) {
    const SettingsRead read = ReadSettingsFile(path);
    if (!read.settings) {
        showNote(read.error, true);
        return read.error;
    }
    fillIntervalTable(read.settings->delays, std::nullopt);
    showChoices(*read.settings);
    showNote(QString(t::kSettingsOpened)
                 .arg(path, CascadeName(*read.settings), LockName(*read.settings)),
             false);
    return {};
}

void SettingsPanel::openSettingsFile() {
    const QString path = AskOpenFileName(this, t::kOpenSettingsTitle, t::kSettingsFilter);
    if (!path.isEmpty()) {
        openSettings(path);
    }
}

void SettingsPanel::writeAndCheck() {
    if (!link_.isOpen() || writer_.running()) {
        return;
    }
    QString error;
    const std::optional<MachineSettings> settings = settingsToWrite(&error);
    if (!settings) {
        showNote(error, true);
        return;
    }
    const Radix radix = InputRadix(fields_);
    const std::string text = fields_.text(Field::Edit2);
    const std::optional<std::uint8_t> address = ReadStrictByte(radix, text);
    if (!address || *address == 0) {
        showNote(AddressRefused(radix, ToQt(text)), true);
        return;
    }
    if (!ConfirmWrite(window(), *settings, {*address})) {
        return;
    }
    writing_ = writer_.start(*settings, {*address});
    if (writing_) {
        showNote(QString(t::kWritingTo).arg(Hex(*address)).arg(1).arg(1), false);
    }
    updateControls();
}

void SettingsPanel::handleWritten(const WriteResult& result) {
    if (writing_) {
        showNote(WriteResultText(result), result.outcome != WriteResult::Matched);
    }
}

void SettingsPanel::handleWriteFinished() {
    writing_ = false;
    updateControls();
}

void SettingsPanel::clearNote() {
    showNote(QString(), false);
}

void SettingsPanel::showNote(const QString& text, bool error) {
    ShowNote(note_, text, error);
}

void SettingsPanel::updateControls() {
    saveButton_->setEnabled(machine_.has_value());
    writeButton_->setEnabled(link_.isOpen() && !writer_.running());
}

}  // namespace cmdlookup
