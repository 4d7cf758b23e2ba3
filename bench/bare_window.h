// The references: the least a Qt window of this kind costs, a main window with one line edit
// showing a command text, a combo box and a status bar; optionally with one line of Chinese
// text, which costs a CJK font that any window in the tool's language has to load. For
// keystrokes, a lone line edit, and a window where a keystroke in one line edit writes a new
// command text into another.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QStatusBar>

namespace cmdlookup::bench {

class BareWindow final : public QMainWindow {
public:
    explicit BareWindow(bool chinese) {
        auto* client = new QWidget(this);
        setCentralWidget(client);
        auto* combo = new QComboBox(client);
        combo->setGeometry(71, 73, 170, 28);
        combo->addItem("0");
        edit = new QLineEdit("55 00 00 00 00 00", client);
        edit->setGeometry(120, 166, 596, 28);
        statusBar()->showMessage("V0.1");
        if (chinese) {
            auto* label = new QLabel("格式：起始+地址+模式+数据2位+校验", client);
            label->setGeometry(11, 28, 718, 25);
        }
        resize(742, 682);
    }

    QLineEdit* edit = nullptr;
};

// A keystroke in `input` writes one of two command texts of `length` characters into `output`,
// at the tool's sizes and places.
class BareCommandWindow final : public QWidget {
public:
    explicit BareCommandWindow(int length) {
        input = new QLineEdit(this);
        input->setGeometry(101, 118, 43, 28);
        output = new QLineEdit(this);
        output->setGeometry(120, 166, 596, 28);
        const QString a = QString("55 ").repeated(length / 3) + "55";
        const QString b = QString("56 ").repeated(length / 3) + "56";
        QObject::connect(input, &QLineEdit::textChanged, output, [this, a, b](const QString& text) {
            output->setText(text.isEmpty() ? a : b);
        });
        output->setText(a);
        resize(742, 682);
    }

    QLineEdit* input = nullptr;
    QLineEdit* output = nullptr;
};

}  // namespace cmdlookup::bench
