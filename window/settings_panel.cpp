#include "window/settings_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/command_types.h"
#include "command/byte_rules.h"
#include "window/device_format.h"
#include "window/device_texts.h"
#include "window/tform1.h"

namespace cmdlookup {

namespace t = device_texts;

SettingsPanel::SettingsPanel(MachineLink& link, TForm1& main, QWidget* parent)
    : QGroupBox(t::kSettings, parent), link_(link), main_(main) {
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
    layout->addStretch(1);

    connect(&link_, &MachineLink::pieceReceived, this, &SettingsPanel::handlePiece);
}

void SettingsPanel::handlePiece(const Piece& piece) {
    // The reader passes only frames whose check byte holds.
    if (!piece.frame) {
        return;
    }
    // Bytes that don't decode as something a machine sends are passed over, and the values on show
    // stay.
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
    machineCaption_->setText(
        QString(t::kMachineOf)
            .arg(Hex(machine->address), received.toString(QStringLiteral("HH:mm:ss.zzz"))));
    bool fits = true;
    for (int i = 0; i < kDelayEntries; ++i) {
        const std::uint8_t byte = machine->delays[static_cast<std::size_t>(i)];
        delayValues_[static_cast<std::size_t>(i)]->setText(ToQt(DelayText(byte)));
        delayValues_[static_cast<std::size_t>(i)]->setToolTip(Hex(byte));
        fits = fits && DelayOf(byte).value <= kMaxDelayValue;
    }
    const std::array<NamedValue, 3> trailing = TrailingValues(reply);
    cascadeValue_->setText(ValueWithRaw(trailing[0]));
    cascadeStartValue_->setText(ValueWithRaw(trailing[1]));
    lockValue_->setText(ValueWithRaw(trailing[2]));
    loadButton_->setEnabled(fits);
    loadButton_->setToolTip(fits ? t::kLoadHint : t::kCannotLoad);
}

// The writes a user would make: each raises the field's own handler, which rebuilds the command.
// The delays go in before the interval type is chosen, so that choosing it reads the machine's
// values rather than whatever the table held; a machine's values are always in range, so no
// delay message interrupts. Choosing the type empties the address, which comes last.
void SettingsPanel::loadIntervalTable() {
    if (!machine_ || !loadButton_->isEnabled()) {
        return;
    }
    WindowFields& fields = main_;
    const Radix radix = InputRadix(fields);
    ForEachDelay([&](DelayIndex d) {
        const Delay delay = DelayOf(machine_->delays[static_cast<std::size_t>(DelayPosition(d))]);
        fields.setText(DelayEdit(d), FormatFieldByte(radix, delay.value));
        fields.setChecked(MinuteBox(d), delay.minutes);
    });
    main_.chooseType(kIntervalType);
    fields.setText(Field::Edit2, FormatFieldByte(radix, machine_->address));
}

}  // namespace cmdlookup
