// The log of the line: every frame sent and received, unrecognised bytes, replies whose check
// byte fails, queries nobody answered, and the port opening and closing. It keeps the last
// kMaxEntries entries; older ones drop off the top.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QTime>
#include <deque>

namespace cmdlookup {

struct LogEntry {
    enum Kind { Sent, Received, Unrecognised, BadCheck, NoReply, Event };
    QTime time;
    Kind kind = Event;
    QString bytes;  // spaced hex
    QString decoding;
    QString verdict;
};

class LineLog final : public QAbstractTableModel {
    Q_OBJECT

public:
    static constexpr int kMaxEntries = 10000;
    // The decoding, the longest, comes last, where it can take the width that is left.
    enum Column { TimeColumn, DirectionColumn, BytesColumn, VerdictColumn, DecodingColumn };
    static constexpr int kColumnCount = 5;

    using QAbstractTableModel::QAbstractTableModel;

    void add(LogEntry entry);
    void clear();
    const LogEntry& entry(int row) const { return entries_[static_cast<std::size_t>(row)]; }
    // Whether an entry stands out: a reply that fails its check, or bytes nobody could read.
    static bool StandsOut(LogEntry::Kind kind);

    // The entries as text, one a line, columns separated by tabs; all of them, or the given rows.
    QString text() const;
    QString text(const QList<int>& rows) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QString cell(const LogEntry& entry, int column) const;
    QString line(const LogEntry& entry) const;

    std::deque<LogEntry> entries_;
};

}  // namespace cmdlookup
