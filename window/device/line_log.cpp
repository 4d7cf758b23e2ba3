/*
 * Holds the line's entries as a table model and folds repetition as they arrive. A new entry goes
 * through add, which tries three things in order: going on with a repeated exchange under way,
 * starting one, and counting into the last row; failing these, it appends a row. fold_ remembers
 * the exchange being matched by row number, so no row may be added or dropped while it is set, and
 * unfold resets it before it appends. The same cells feed the view and the exported text, which
 * differ only in the count of a folded row.
 */
#include "window/device/line_log.h"

#include <QBrush>
#include <QColor>
#include <QFontDatabase>

#include "window/shared/device_texts.h"

namespace cmdlookup {

namespace {

QString Direction(LogEntry::Kind kind) {
    switch (kind) {
        case LogEntry::Sent:
            return device_texts::kSentArrow;
        case LogEntry::Received:
        case LogEntry::Unrecognised:
        case LogEntry::BadCheck:
        case LogEntry::Echo:
        case LogEntry::BadEcho:
            return device_texts::kReceivedArrow;
        case LogEntry::NoReply:
        case LogEntry::Event:
            break;
    }
    return device_texts::kNoDirection;
}

QString Time(QTime time) {
    return time.toString(QStringLiteral("HH:mm:ss.zzz"));
}

}  // namespace

bool LineLog::StandsOut(LogEntry::Kind kind) {
    return kind == LogEntry::Unrecognised || kind == LogEntry::BadCheck ||
           kind == LogEntry::BadEcho;
}

bool LineLog::Same(const LogEntry& a, const LogEntry& b) {
    return a.kind == b.kind && a.bytes == b.bytes && a.decoding == b.decoding &&
           a.verdict == b.verdict;
}

// A worked case: rows 5 and 6 hold a query and its reply. The same query again sets a fold with
// start 5 and length 2, and counts row 5 to 2. If the same reply follows, row 6 goes to 2 and the
// fold is complete; anything else goes through unfold and is then treated as an ordinary new
// entry.
void LineLog::add(LogEntry added) {
    if (fold_) {
        const int next = fold_->start + static_cast<int>(fold_->before.size());
        if (Same(at(next).entry, added)) {
            // The old time must be saved before countAgain overwrites it; unfold puts it back.
            fold_->before.push_back(at(next).entry.time);
            countAgain(next, added.time);
            if (static_cast<int>(fold_->before.size()) == fold_->length) {
                fold_.reset();
            }
            return;
        }
        unfold();
    }
    const int rows = rowCount();
    const int exchange = foldableExchange();
    // An exchange of one row is left to the single-entry fold below, as there is nothing after the
    // sent frame to wait for.
    if (added.kind == LogEntry::Sent && exchange >= 0 && exchange < rows - 1 &&
        Same(at(exchange).entry, added)) {
        fold_ = Fold{exchange, rows - exchange, {at(exchange).entry.time}};
        countAgain(exchange, added.time);
        return;
    }
    // A single entry folds, but not into the last row of an exchange folded as a whole: the
    // count of that row says how often the whole exchange happened.
    const bool inFoldedExchange = exchange >= 0 && exchange < rows - 1 && count(rows - 1) > 1;
    if (rows > 0 && !inFoldedExchange && Same(entry(rows - 1), added)) {
        countAgain(rows - 1, added.time);
        return;
    }
    // Taken before the entry is moved from; a new row's first and last time are the same.
    const QTime time = added.time;
    append({std::move(added), 1, time});
}

// Drops the oldest row first when the log is full, which shifts the other row numbers down by one.
// Callers must not rely on row numbers taken before this call.
void LineLog::append(Row row) {
    if (entries_.size() >= kMaxEntries) {
        beginRemoveRows({}, 0, 0);
        entries_.pop_front();
        endRemoveRows();
    }
    const int end = static_cast<int>(entries_.size());
    beginInsertRows({}, end, end);
    entries_.push_back(std::move(row));
    endInsertRows();
}

// Moves only the last time forward; first stays as it was when the row was appended.
void LineLog::countAgain(int row, QTime time) {
    Row& r = at(row);
    ++r.count;
    r.entry.time = time;
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

int LineLog::foldableExchange() const {
    const int rows = rowCount();
    for (int row = rows - 1; row >= 0 && row >= rows - kMaxFoldedExchange; --row) {
        if (entry(row).kind == LogEntry::Event) {
            return -1;  // the port's events are no part of an exchange
        }
        if (entry(row).kind == LogEntry::Sent) {
            // Unequal counts mean the rows did not repeat together. A reply followed by the same
            // noise twice has counts 1 and 2, and counting them on as one exchange would misstate
            // both.
            for (int other = row + 1; other < rows; ++other) {
                if (count(other) != count(row)) {
                    return -1;
                }
            }
            return row;
        }
    }
    return -1;
}

// For a query first sent at 10:00:00 and repeated at 10:00:01, the old row goes back to its former
// count and the time 10:00:00, and a row of count 1 with 10:00:01 is written at the end.
void LineLog::unfold() {
    const Fold fold = std::move(*fold_);
    fold_.reset();
    // Collected first and appended after the loop, because append can drop the top row and shift
    // the rows still to be restored.
    std::vector<Row> again;
    const int matched = static_cast<int>(fold.before.size());
    for (int i = 0; i < matched; ++i) {
        Row& r = at(fold.start + i);
        again.push_back({r.entry, 1, r.entry.time});
        --r.count;
        r.entry.time = fold.before[static_cast<std::size_t>(i)];
    }
    emit dataChanged(index(fold.start, 0), index(fold.start + matched - 1, kColumnCount - 1));
    for (Row& r : again) {
        append(std::move(r));
    }
}

void LineLog::clear() {
    beginResetModel();
    entries_.clear();
    fold_.reset();
    endResetModel();
}

QString LineLog::cell(const Row& row, int column) const {
    const LogEntry& e = row.entry;
    switch (column) {
        case TimeColumn:
            return Time(e.time);
        case CountColumn:
            return row.count > 1 ? QString(device_texts::kLogRepeated).arg(row.count) : QString();
        case DirectionColumn:
            return Direction(e.kind);
        case BytesColumn:
            return e.bytes;
        case DecodingColumn:
            return e.decoding;
        case VerdictColumn:
            return e.verdict;
        default:
            return {};
    }
}

QString LineLog::line(const Row& row) const {
    QStringList cells;
    for (int column = 0; column < kColumnCount; ++column) {
        cells << cell(row, column);
    }
    // Written out, a folded entry keeps its first time too.
    if (row.count > 1) {
        cells[CountColumn] =
            QString(device_texts::kLogRepeatedSince).arg(row.count).arg(Time(row.first));
    }
    return cells.join(u'\t');
}

QString LineLog::text() const {
    QString all;
    for (const Row& row : entries_) {
        all += line(row) + u'\n';
    }
    return all;
}

QString LineLog::text(const QList<int>& rows) const {
    QString some;
    for (int row : rows) {
        if (row >= 0 && row < rowCount()) {
            some += line(at(row)) + u'\n';
        }
    }
    return some;
}

int LineLog::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int LineLog::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant LineLog::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = at(index.row());
    const LogEntry& e = row.entry;
    switch (role) {
        case Qt::DisplayRole:
            return cell(row, index.column());
        case Qt::ToolTipRole:
            // Only a folded row has a first time worth telling; elsewhere the tip repeats the
            // cell, so that text cut short in the view can be read whole.
            if (row.count > 1 && (index.column() == TimeColumn || index.column() == CountColumn)) {
                return QString(device_texts::kLogRepeatedTip)
                    .arg(row.count)
                    .arg(Time(row.first), Time(e.time));
            }
            return cell(row, index.column());
        case Qt::TextAlignmentRole:
            if (index.column() == CountColumn) {
                return QVariant::fromValue(::Qt::AlignRight | ::Qt::AlignVCenter);
            }
            return {};
        case Qt::BackgroundRole:
            if (e.kind == LogEntry::BadCheck || e.kind == LogEntry::BadEcho) {
                return QBrush(QColor(0xF8, 0xC8, 0xC8));
            }
            if (e.kind == LogEntry::Unrecognised) {
                return QBrush(QColor(0xFA, 0xE3, 0xB0));
            }
            return {};
        case Qt::ForegroundRole:
            if (StandsOut(e.kind)) {
                return QBrush(QColor(0x80, 0x10, 0x10));
            }
            if (e.kind == LogEntry::NoReply || e.kind == LogEntry::Event ||
                e.kind == LogEntry::Echo) {
                return QBrush(QColor(0x50, 0x50, 0x50));
            }
            return {};
        case Qt::FontRole:
            if (index.column() == BytesColumn || index.column() == TimeColumn ||
                index.column() == CountColumn) {
                return QFontDatabase::systemFont(QFontDatabase::FixedFont);
            }
            return {};
        default:
            return {};
    }
}

QVariant LineLog::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    // In the order of Column, since the section number indexes it.
    static const char* const kHeaders[kColumnCount] = {
        device_texts::kLogTime,  device_texts::kLogCount,   device_texts::kLogDirection,
        device_texts::kLogBytes, device_texts::kLogVerdict, device_texts::kLogDecoding};
    return section >= 0 && section < kColumnCount ? QString(kHeaders[section]) : QVariant();
}

}  // namespace cmdlookup
