// The log of the line: every frame sent and received, unrecognised bytes, replies whose check
// byte fails, queries nobody answered, and the port opening and closing. It keeps the last
// kMaxEntries entries; older ones drop off the top.
//
// Repetition is folded, so that a watch left running for hours leaves a log a person can read:
// an entry identical to the one before it (the same kind, bytes, decoding and verdict) is counted
// into it, and so is an exchange identical to the one before it: the sent frame with everything
// that followed it up to the next sent frame (its reply, a damaged reply, noise, no reply; the
// port's events are no part of it). A folded entry shows how often it happened and the time of
// the last; the first is kept too. A different entry ends the fold. While a repeated exchange is
// under way, the rows it has matched so far are already counted; should it turn out different,
// they are taken back and it is written out as it was.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QTime>
#include <deque>
#include <optional>
#include <vector>

namespace cmdlookup {

struct LogEntry {
    // Echo: a sent frame handed back by the line's adapter; BadEcho: one that came back changed.
    enum Kind { Sent, Received, Unrecognised, BadCheck, NoReply, Event, Echo, BadEcho };
    QTime time;  // of the last time it happened
    Kind kind = Event;
    QString bytes;  // spaced hex
    QString decoding;
    QString verdict;
};

class LineLog final : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kMaxEntries = 10000;
    // The longest exchange that folds as one: a request, its reply, noise around it, a verdict.
    static constexpr int kMaxFoldedExchange = 4;
    // The decoding, the longest, comes last, where it can take the width that is left.
    enum Column {
        TimeColumn,
        CountColumn,
        DirectionColumn,
        BytesColumn,
        VerdictColumn,
        DecodingColumn
    };
    static constexpr int kColumnCount = 6;

    using QAbstractTableModel::QAbstractTableModel;

    void add(LogEntry added);
    void clear();
    const LogEntry& entry(int row) const { return at(row).entry; }
    // How many times in a row the entry happened, and when first; entry().time is the last.
    int count(int row) const { return at(row).count; }
    QTime firstTime(int row) const { return at(row).first; }
    // Whether an entry stands out: a reply that fails its check, or bytes nobody could read.
    static bool StandsOut(LogEntry::Kind kind);
    // Whether two entries say the same, whenever they happened.
    static bool Same(const LogEntry& a, const LogEntry& b);

    // The entries as text, one a line, columns separated by tabs; all of them, or the given rows.
    QString text() const;
    QString text(const QList<int>& rows) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    // An exchange that repeats the one at the end of the log, under way: the first `before.size()`
    // rows from `start` have been counted once more, and held their times before in `before`.
    struct Fold {
        int start = 0;
        int length = 0;
        std::vector<QTime> before;
    };

    struct Row {
        LogEntry entry;
        int count = 1;
        QTime first;
    };

    const Row& at(int row) const { return entries_[static_cast<std::size_t>(row)]; }
    Row& at(int row) { return entries_[static_cast<std::size_t>(row)]; }
    void append(Row row);
    void countAgain(int row, QTime time);
    // Where the exchange at the end of the log starts, if it can fold: a sent frame at most
    // kMaxFoldedExchange rows from the end, and every row from it on counted as often; else -1.
    int foldableExchange() const;
    // Takes back the rows a repetition counted and writes them out as rows of their own.
    void unfold();
    QString cell(const Row& row, int column) const;
    QString line(const Row& row) const;

    std::deque<Row> entries_;
    std::optional<Fold> fold_;
};

}  // namespace cmdlookup
