#include "window/write_preview.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "command/delay_entries.h"
#include "window/device_format.h"
#include "window/device_texts.h"

namespace cmdlookup {

namespace t = device_texts;

// Delays, cascade and lock are worded from their encoded bytes rather than from the settings' own
// values, so the text reflects what the encoding yields.
QString SettingsSummary(const MachineSettings& settings) {
    const DelayBytes bytes = DelayBytesOf(settings.delays);
    QStringList lines;
    for (int g = 0; g < kDelayDirections; ++g) {
        QStringList delays;
        for (int c = 0; c < kDelayOutputs; ++c) {
            const std::uint8_t byte = bytes[static_cast<std::size_t>(DelayPosition({g, c}))];
            delays << ToQt(DelayCaption(c)) + u' ' + ToQt(DelayText(byte));
        }
        lines << ToQt(DelayGroupCaption(g)) + QStringLiteral("：") +
                     delays.join(QStringLiteral("，"));
    }
    lines << QString(t::kCascade) + ToQt(CascadeText(CascadeByte(settings.cascaded))) +
                 QStringLiteral("　") + t::kLock + ToQt(LockText(LockByte(settings.locked)));
    return lines.join(u'\n');
}

bool ConfirmWrite(QWidget* parent, const MachineSettings& settings,
                  const std::vector<std::uint8_t>& addresses) {
    if (addresses.empty()) {
        return false;
    }
    QStringList listed;
    for (std::uint8_t address : addresses) {
        listed << Hex(address);
    }
    QStringList frames = {QString(t::kConfirmFrames).arg(Hex(addresses.front()))};
    std::vector<Bytes> toSend = SettingsFrames(settings, addresses.front());
    toSend.push_back(MachineQueryFrame(addresses.front()));
    for (const Bytes& frame : toSend) {
        const std::optional<Decoded> decoded = Decode(frame, Sender::Tool);
        frames << Spaced(frame) +
                      (decoded ? QStringLiteral("  ") + ToQt(Summary(*decoded)) : QString());
    }

    QMessageBox box(
        QMessageBox::Question, t::kWriteAndCheck,
        QString(t::kConfirmWrite).arg(addresses.size()).arg(listed.join(QStringLiteral(" "))),
        QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setInformativeText(SettingsSummary(settings) + QStringLiteral("\n\n") + frames.join(u'\n'));
    box.button(QMessageBox::Ok)->setText(t::kWriteButton);
    box.button(QMessageBox::Cancel)->setText(t::kCancelButton);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

}  // namespace cmdlookup
