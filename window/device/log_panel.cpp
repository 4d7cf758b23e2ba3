/*
 * Turns what the link reports into log entries and shows them in a table. The handlers of the
 * link's signals build entries through addLog, which stamps them with the current time and gives
 * them to the LineLog, where folding is decided; the table view listens to that model. Sent frames
 * are decoded as coming from the tool, received pieces as coming from the machine. The buttons
 * clear, copy or save the model's text, and the outcome of a save leaves through the saved signal.
 */
#include "window/device/log_panel.h"

#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include "settings/file_errors.h"

#include "window/shared/device_format.h"
#include "window/shared/device_texts.h"
#include "window/shared/file_dialogs.h"

namespace cmdlookup {

namespace t = device_texts;

LogPanel::LogPanel(MachineLink& link, QWidget* parent) : QGroupBox(t::kLog, parent), link_(link) {
    auto* layout = new QVBoxLayout(this);
    log_ = new LineLog(this);
    logView_ = new QTableView;
    logView_->setModel(log_);
    logView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    logView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    logView_->setWordWrap(false);
    logView_->setTextElideMode(::Qt::ElideRight);
    logView_->verticalHeader()->hide();
    // Measured in the device window's font, which the panel takes from its parent.
    const QFontMetrics metrics = fontMetrics();
    logView_->verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
    QHeaderView* header = logView_->horizontalHeader();
    // Set for all columns first, because this overload would undo the stretch given to the
    // decoding column below.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    const QFontMetrics fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const int pad = 16;
    // Widths come from sample texts in the font each column is drawn in: LineLog gives the time,
    // count and bytes columns the fixed font, the others take the panel's.
    logView_->setColumnWidth(LineLog::TimeColumn, fixed.horizontalAdvance("00:00:00.000") + pad);
    logView_->setColumnWidth(LineLog::CountColumn, fixed.horizontalAdvance("×00000") + pad);
    logView_->setColumnWidth(LineLog::DirectionColumn,
                             metrics.horizontalAdvance(t::kReceivedArrow) + pad);
    logView_->setColumnWidth(LineLog::BytesColumn,
                             fixed.horizontalAdvance("55 01 A0 00 03 A2 57") + pad);
    header->setSectionResizeMode(LineLog::DecodingColumn, QHeaderView::Stretch);
    // Room for the verdict's first words; a failing one shows the expected byte in its tooltip.
    logView_->setColumnWidth(LineLog::VerdictColumn, metrics.horizontalAdvance("校验错误…") + pad);
    // Follow new entries while the view is at its end; stay put while the user reads back.
    connect(log_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        // Asked before the rows go in, because the insertion moves the maximum and the bar would
        // no longer be at its end.
        QScrollBar* bar = logView_->verticalScrollBar();
        followLog_ = bar->value() == bar->maximum();
    });
    connect(log_, &QAbstractItemModel::rowsInserted, this, [this] {
        if (followLog_) {
            logView_->scrollToBottom();
        }
    });

    clearLogButton_ = new QPushButton(t::kClearLog);
    connect(clearLogButton_, &QPushButton::clicked, log_, &LineLog::clear);
    copyLogButton_ = new QPushButton(t::kCopyLog);
    connect(copyLogButton_, &QPushButton::clicked, this, &LogPanel::copyLog);
    saveLogButton_ = new QPushButton(t::kSaveLog);
    saveLogButton_->setObjectName(QStringLiteral("saveLogButton"));
    connect(saveLogButton_, &QPushButton::clicked, this, &LogPanel::saveLogAs);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(clearLogButton_);
    buttons->addWidget(copyLogButton_);
    buttons->addWidget(saveLogButton_);
    buttons->addStretch(1);

    layout->addWidget(logView_, 1);
    layout->addLayout(buttons);
    setMinimumWidth(600);

    connect(&link_, &MachineLink::opened, this, &LogPanel::handleOpened);
    connect(&link_, &MachineLink::closed, this, &LogPanel::handleClosed);
    connect(&link_, &MachineLink::failed, this, &LogPanel::handleFailed);
    connect(&link_, &MachineLink::frameSent, this, &LogPanel::handleFrameSent);
    connect(&link_, &MachineLink::pieceReceived, this, &LogPanel::handlePiece);
    connect(&link_, &MachineLink::finished, this, &LogPanel::handleExchange);
    // An exchange that is asked again passes through the same handler as a finished one, so a
    // failed attempt before the last is logged too.
    connect(&link_, &MachineLink::askedAgain, this, &LogPanel::handleExchange);
    connect(&link_, &MachineLink::echoed, this, &LogPanel::handleEcho);
}

// A changed echo is logged with the bytes that came back, and the sent ones go into its text so
// that the two can be compared.
void LogPanel::handleEcho(const Bytes& sent, const Bytes& echo, bool matches) {
    if (matches) {
        addLog(LogEntry::Echo, echo, t::kEcho, {});
    } else {
        addLog(LogEntry::BadEcho, echo, QString(t::kBadEcho).arg(Spaced(sent)), {});
    }
}

void LogPanel::addLog(LogEntry::Kind kind, const Bytes& bytes, const QString& decoding,
                      const QString& verdict) {
    log_->add({QTime::currentTime(), kind, Spaced(bytes), decoding, verdict});
}

// An event between two equal exchanges keeps them apart, since LineLog does not look past an event
// for an exchange to fold.
void LogPanel::addEvent(const QString& text) {
    addLog(LogEntry::Event, {}, text, {});
}

void LogPanel::handleOpened() {
    addLog(LogEntry::Event, {}, QString(t::kPortOpened).arg(link_.settings().port), {});
}

void LogPanel::handleClosed() {
    addLog(LogEntry::Event, {}, t::kPortClosed, {});
}

void LogPanel::handleFailed(const QString& message) {
    addLog(LogEntry::Event, {}, message, {});
}

void LogPanel::handleFrameSent(const Bytes& frame) {
    if (const std::optional<Decoded> decoded = Decode(frame, Sender::Tool)) {
        addLog(LogEntry::Sent, frame, ToQt(Summary(*decoded)), ToQt(CheckVerdict(*decoded)));
    } else {
        addLog(LogEntry::Sent, frame, t::kNotAFrame, {});
    }
}

// Bytes not marked as a frame are not decoded at all; a frame that fails to decode ends as
// unrecognised too, with its length in the text.
void LogPanel::handlePiece(const Piece& piece) {
    const std::optional<Decoded> decoded =
        piece.frame ? Decode(piece.bytes, Sender::Machine) : std::nullopt;
    if (!decoded) {
        addLog(LogEntry::Unrecognised, piece.bytes,
               QString(t::kUnrecognised).arg(piece.bytes.size()), {});
        return;
    }
    addLog(LogEntry::Received, piece.bytes, ToQt(Summary(*decoded)), ToQt(CheckVerdict(*decoded)));
}

// Outcomes other than these two add nothing. An unanswered query is logged with the request's
// bytes, so the row tells which query it was.
void LogPanel::handleExchange(const Exchange& exchange) {
    if (exchange.outcome == Exchange::BadCheck && exchange.reply) {
        addLog(LogEntry::BadCheck, exchange.reply->bytes,
               QString(t::kDamagedReply).arg(ToQt(Summary(*exchange.reply))),
               ToQt(CheckVerdict(*exchange.reply)));
    } else if (exchange.outcome == Exchange::NoReply) {
        addLog(LogEntry::NoReply, exchange.request,
               QString(t::kNoReply).arg(link_.settings().timeoutMs), {});
    }
}

void LogPanel::copyLog() {
    QList<int> rows;
    for (const QModelIndex& index : logView_->selectionModel()->selectedRows()) {
        rows << index.row();
    }
    // The selection need not come in table order, and text keeps the order it is given.
    std::sort(rows.begin(), rows.end());
    QGuiApplication::clipboard()->setText(rows.isEmpty() ? log_->text() : log_->text(rows));
}

QString LogPanel::saveLog(const QString& path) const {
    QFile file(path);
    // The flush is part of the test because writes are buffered, and a full disk may show only
    // then. The whole log is saved, whatever is selected.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
        file.write(log_->text().toUtf8()) < 0 || !file.flush()) {
        return QString(t::kSaveLogFailed).arg(path, FileErrorText(path, file));
    }
    return {};
}

void LogPanel::saveLogAs() {
    const QString path = AskSaveFileName(this, t::kSaveLogTitle,
                                         QStringLiteral("cmdlookup-log.txt"), t::kSaveLogFilter);
    // An empty path means that no file was chosen; saved is then not emitted.
    if (path.isEmpty()) {
        return;
    }
    const QString error = saveLog(path);
    emit saved(error.isEmpty() ? QString(t::kLogSaved).arg(path) : error);
}

}  // namespace cmdlookup
