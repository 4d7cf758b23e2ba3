// Limits what the user types into a line edit without cutting what the program writes:
// QLineEdit::setText bypasses validators but cuts to maxLength, and the radix switch writes up to
// eight digits into a three-character byte field.
//
// The limit counts characters (code points), so a character outside the basic plane counts once
// although Qt holds it as two UTF-16 units. A text over the limit may be shortened or have
// characters replaced, but no edit may make it longer. Qt does not undo an invalid edit while the
// text before it was itself invalid, so a longer text the program writes has to be admitted
// (admit()) before it is set: then it counts as valid and the next edit is checked against it.
#pragma once

#include <QLineEdit>
#include <QValidator>
#include <algorithm>

namespace cmdlookup {

class LengthValidator final : public QValidator {
public:
    LengthValidator(int maxLength, QLineEdit* edit)
        : QValidator(edit), maxLength_(maxLength), held_(Characters(edit->text())) {
        // Connected before the window's own handlers, so the length is current when they run.
        connect(edit, &QLineEdit::textChanged, this,
                [this](const QString& text) { held_ = Characters(text); });
    }

    // Lets the program set `text` whatever its length.
    void admit(const QString& text) { held_ = std::max(held_, Characters(text)); }

    State validate(QString& input, int& /*pos*/) const override {
        const int length = Characters(input);
        return length <= maxLength_ || length <= held_ ? Acceptable : Invalid;
    }

    static int Characters(QStringView text) {
        return static_cast<int>(
            std::count_if(text.begin(), text.end(), [](QChar ch) { return !ch.isLowSurrogate(); }));
    }

private:
    int maxLength_;
    int held_;  // characters in the text the edit holds now
};

}  // namespace cmdlookup
