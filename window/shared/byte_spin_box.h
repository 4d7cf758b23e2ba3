// A spin box for a machine's address, written as every other byte in the tool is: two hex
// digits in upper case ("03", "0A", "FF"). What the user types is read as hex, in either case.
#pragma once

#include <QSpinBox>

namespace cmdlookup {

class ByteSpinBox final : public QSpinBox {
public:
    explicit ByteSpinBox(QWidget* parent = nullptr) : QSpinBox(parent) {
        setRange(1, 255);
        setDisplayIntegerBase(16);
    }

protected:
    QString textFromValue(int value) const override {
        return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
    }
};

}  // namespace cmdlookup
