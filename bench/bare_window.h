// The reference: the least a Qt window of this kind costs, a main window with one line edit
// showing a command text, a combo box and a status bar; optionally with one line of Chinese
// text, which costs a CJK font that any window in the tool's language has to load.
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

}  // namespace cmdlookup::bench
