// Small helpers the device window's panels share for turning the device's texts and bytes into
// what they show.
#pragma once

#include <QLabel>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "command/number_text.h"
#include "device/frame_text.h"
#include "device/replies.h"
#include "settings/text_helpers.h"
#include "window/shared/device_texts.h"

namespace cmdlookup {

inline QString ToQt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QString Spaced(const Bytes& bytes) {
    return ToQt(WriteFrameText(bytes, TextForm::Spaced));
}

inline QLabel* Buddy(const char* text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

// A line for the user, in red when it says what went wrong.
inline void ShowNote(QLabel* label, const QString& text, bool error) {
    label->setText(text);
    const QWidget* around = label->parentWidget() != nullptr ? label->parentWidget() : label;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, error ? QColor(0xB0, 0x10, 0x10)
                                                 : around->palette().color(QPalette::WindowText));
    label->setPalette(palette);
}

// The cascade, cascade start and lock of a machine reply: the last three of its named values.
inline std::array<NamedValue, 3> TrailingValues(const Decoded& reply) {
    const std::vector<NamedValue> values = NamedValues(reply);
    std::array<NamedValue, 3> last;
    std::copy(values.end() - 3, values.end(), last.begin());
    return last;
}

inline QString ValueWithRaw(const NamedValue& value) {
    return QString(device_texts::kValueWithRaw).arg(ToQt(value.value), ToQt(value.raw));
}

}  // namespace cmdlookup
