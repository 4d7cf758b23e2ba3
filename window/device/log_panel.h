// The log of the line: every frame sent and received with its decoding and check verdict,
// unrecognised bytes, damaged replies, queries nobody answered, and the port's events; repeated
// entries and exchanges folded into one row with a count (see LineLog). It can be cleared, copied
// (the selected rows, or all) and saved as text.
#pragma once

#include <QGroupBox>

#include "link/machine_link.h"
#include "window/device/line_log.h"

class QPushButton;
class QTableView;

namespace cmdlookup {

class LogPanel final : public QGroupBox {
    Q_OBJECT

public:
    explicit LogPanel(MachineLink& link, QWidget* parent = nullptr);

    // Puts a line of the window's own into the log as an event: a write's result.
    void addEvent(const QString& text);
    // Writes the log as text; an empty string when it worked, else the message.
    QString saveLog(const QString& path) const;

    LineLog* log() const { return log_; }
    QTableView* logView() const { return logView_; }
    QPushButton* clearLogButton() const { return clearLogButton_; }
    QPushButton* copyLogButton() const { return copyLogButton_; }

signals:
    // Where the log went, or why it could not go there.
    void saved(const QString& note);

private:
    void addLog(LogEntry::Kind kind, const Bytes& bytes, const QString& decoding,
                const QString& verdict);
    void handleOpened();
    void handleClosed();
    void handleFailed(const QString& message);
    void handleFrameSent(const Bytes& frame);
    void handlePiece(const Piece& piece);
    void handleExchange(const Exchange& exchange);
    void handleEcho(const Bytes& sent, const Bytes& echo, bool matches);
    void copyLog();
    void saveLogAs();

    MachineLink& link_;
    LineLog* log_ = nullptr;
    QTableView* logView_ = nullptr;
    QPushButton* clearLogButton_ = nullptr;
    QPushButton* copyLogButton_ = nullptr;
    QPushButton* saveLogButton_ = nullptr;
    bool followLog_ = true;
};

}  // namespace cmdlookup
