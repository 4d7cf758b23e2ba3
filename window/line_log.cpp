#include "window/line_log.h"

#include <QBrush>
#include <QColor>
#include <QFontDatabase>

#include "window/device_texts.h"

namespace cmdlookup {

namespace {

QString Direction(LogEntry::Kind kind) {
    switch (kind) {
        case LogEntry::Sent:
            return device_texts::kSentArrow;
        case LogEntry::Received:
        case LogEntry::Unrecognised:
        case LogEntry::BadCheck:
            return device_texts::kReceivedArrow;
        case LogEntry::NoReply:
        case LogEntry::Event:
            break;
    }
    return device_texts::kNoDirection;
}

}  // namespace

bool LineLog::StandsOut(LogEntry::Kind kind) {
    return kind == LogEntry::Unrecognised || kind == LogEntry::BadCheck;
}

void LineLog::add(LogEntry entry) {
    if (entries_.size() >= kMaxEntries) {
        beginRemoveRows({}, 0, 0);
        entries_.pop_front();
        endRemoveRows();
    }
    const int row = static_cast<int>(entries_.size());
    beginInsertRows({}, row, row);
    entries_.push_back(std::move(entry));
    endInsertRows();
}

void LineLog::clear() {
    beginResetModel();
    entries_.clear();
    endResetModel();
}

QString LineLog::cell(const LogEntry& entry, int column) const {
    switch (column) {
        case TimeColumn:
            return entry.time.toString(QStringLiteral("HH:mm:ss.zzz"));
        case DirectionColumn:
            return Direction(entry.kind);
        case BytesColumn:
            return entry.bytes;
        case DecodingColumn:
            return entry.decoding;
        case VerdictColumn:
            return entry.verdict;
        default:
            return {};
    }
}

QString LineLog::line(const LogEntry& entry) const {
    QStringList cells;
    for (int column = 0; column < kColumnCount; ++column) {
        cells << cell(entry, column);
    }
    return cells.join(u'\t');
}

QString LineLog::text() const {
    QString all;
    for (const LogEntry& entry : entries_) {
        all += line(entry) + u'\n';
    }
    return all;
}

QString LineLog::text(const QList<int>& rows) const {
    QString some;
    for (int row : rows) {
        if (row >= 0 && row < rowCount()) {
            some += line(entry(row)) + u'\n';
        }
    }
    return some;
}

int LineLog::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int LineLog::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant LineLog::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const LogEntry& e = entry(index.row());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return cell(e, index.column());
        case Qt::BackgroundRole:
            if (e.kind == LogEntry::BadCheck) {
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
            if (e.kind == LogEntry::NoReply || e.kind == LogEntry::Event) {
                return QBrush(QColor(0x50, 0x50, 0x50));
            }
            return {};
        case Qt::FontRole:
            if (index.column() == BytesColumn || index.column() == TimeColumn) {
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
    static const char* const kHeaders[kColumnCount] = {
        device_texts::kLogTime, device_texts::kLogDirection, device_texts::kLogBytes,
        device_texts::kLogVerdict, device_texts::kLogDecoding};
    return section >= 0 && section < kColumnCount ? QString(kHeaders[section]) : QVariant();
}

}  // namespace cmdlookup
