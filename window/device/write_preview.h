// What a write of settings will send, shown to the user before anything goes on the line: the
// settings in words, and the very frames for the first machine, with their decodings.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <vector>

#include "device/machine_settings.h"

class QFont;
class QPlainTextEdit;
class QPushButton;

namespace cmdlookup {

// The settings in three lines: the power-on delays, the power-off delays, cascade and lock.
QString SettingsSummary(const MachineSettings& settings);

// Whether the font's characters take one width each, as measured (narrow, wide, a digit, a
// dot and a space): what fontconfig says of a family is not always so.
bool IsFixedWidth(const QFont& font);
// The system's fixed-width font when it is fixed in fact, else the first of the usual fixed-width
// families that is, else the system's.
QFont FixedWidthFont();

// The question before a write: what goes to which machines, and the settings and frames in a
// fixed-width text wide enough for a frame and its decoding on one line, which can be selected
// and copied. Enter writes ("写入" is the default button), Esc does not.
class WritePreview final : public QDialog {
    Q_OBJECT

public:
    WritePreview(QWidget* parent, const MachineSettings& settings,
                 const std::vector<std::uint8_t>& addresses);

    QString question() const;
    QPlainTextEdit* details() const { return details_; }
    QPushButton* writeButton() const { return writeButton_; }

protected:
    // Enter and Esc answer the question from the text too, which would otherwise keep them.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString question_;
    QPlainTextEdit* details_ = nullptr;
    QPushButton* writeButton_ = nullptr;
};

// Asks whether to write `settings` to `addresses`; true when the user chose "写入".
bool ConfirmWrite(QWidget* parent, const MachineSettings& settings,
                  const std::vector<std::uint8_t>& addresses);

}  // namespace cmdlookup
