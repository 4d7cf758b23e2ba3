// Answers every message box a window opens while it lives, recording its text, caption and
// buttons, so that window tests run without anyone at the keyboard.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace cmdlookup {

class MessageCatcher {
public:
    MessageCatcher() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { answer(); });
        timer_.start();
    }

    QStringList texts;
    QStringList captions;
    int buttons = 0;

private:
    void answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        texts << box->text();
        captions << box->windowTitle();
        buttons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    }

    QTimer timer_;
};

}  // namespace cmdlookup
