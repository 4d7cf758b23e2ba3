// Limits what the user types into a line edit without cutting what the program writes:
// QLineEdit::setText bypasses validators but cuts to maxLength, and the radix switch writes up to
// eight digits into a three-character byte field.
#pragma once

#include <QValidator>

namespace cmdlookup {

class LengthValidator final : public QValidator {
public:
    LengthValidator(int maxLength, QObject* parent) : QValidator(parent), maxLength_(maxLength) {}

    State validate(QString& input, int& /*pos*/) const override {
        return input.size() > maxLength_ ? Invalid : Acceptable;
    }

private:
    int maxLength_;
};

}  // namespace cmdlookup
