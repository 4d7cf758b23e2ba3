// The paste box: a frame text from anywhere (a log, a mail, a data sheet), read and decoded as it
// is typed or pasted. It needs no port.
#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace cmdlookup {

class PastePanel final : public QWidget {
    Q_OBJECT

public:
    explicit PastePanel(QWidget* parent = nullptr);

    QPlainTextEdit* pasteBox() const { return pasteBox_; }
    QPlainTextEdit* pasteDecoding() const { return pasteDecoding_; }

private:
    void decodePasted();

    QPlainTextEdit* pasteBox_ = nullptr;
    QPlainTextEdit* pasteDecoding_ = nullptr;
};

}  // namespace cmdlookup
