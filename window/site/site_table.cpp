#include "window/site/site_table.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QSignalBlocker>

#include "window/site/site_texts.h"

namespace cmdlookup {

namespace {

constexpr QAbstractItemView::EditTriggers kEditTriggers = QAbstractItemView::DoubleClicked |
                                                          QAbstractItemView::EditKeyPressed |
                                                          QAbstractItemView::AnyKeyPressed;

}  // namespace

SiteTable::SiteTable(const QStringList& headers, QWidget* parent)
    : QTableWidget(0, static_cast<int>(headers.size()), parent) {
    setHorizontalHeaderLabels(headers);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    setTabKeyNavigation(false);
    setEditTriggers(kEditTriggers);
}

QString SiteTable::text(int row, int column) const {
    const QTableWidgetItem* it = item(row, column);
    return it != nullptr ? it->text() : QString();
}

void SiteTable::setRunning(bool running) {
    running_ = running;
    setEditTriggers(running ? QAbstractItemView::NoEditTriggers : kEditTriggers);
}

QColor SiteTable::faultColour() {
    return {0xF8, 0xC8, 0xC8};
}

QStringList SiteTable::markFaults(const QString& table, std::vector<Fault> faults) {
    std::stable_sort(faults.begin(), faults.end(), [](const Fault& a, const Fault& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    // Marks are not edits: nothing hears them as such.
    const QSignalBlocker quiet(this);
    QStringList messages;
    auto fault = faults.begin();
    for (int row = 0; row < rowCount(); ++row) {
        for (int column = 0; column < columnCount(); ++column) {
            QString message;
            for (; fault != faults.end() &&
                   (fault->row < row || (fault->row == row && fault->column <= column));
                 ++fault) {
                if (fault->row == row && fault->column == column && message.isEmpty()) {
                    const QTableWidgetItem* header = horizontalHeaderItem(column);
                    message =
                        QString(site_texts::kCellFault)
                            .arg(table)
                            .arg(row + 1)
                            .arg(header != nullptr ? header->text() : QString(), fault->reason);
                }
            }
            QTableWidgetItem* it = item(row, column);
            if (it == nullptr || (it->flags() & ::Qt::ItemIsEditable) == 0) {
                continue;
            }
            it->setBackground(message.isEmpty() ? QBrush() : QBrush(faultColour()));
            it->setToolTip(message);
            if (!message.isEmpty()) {
                messages << message;
            }
        }
    }
    return messages;
}

QTableWidgetItem* SiteTable::cell(const QString& text, bool editable) {
    auto* item = new QTableWidgetItem(text);
    if (!editable) {
        item->setFlags(item->flags() & ~::Qt::ItemIsEditable);
    }
    return item;
}

// While a cell is edited its editor has the keys: the table hears only its own.
void SiteTable::keyPressEvent(QKeyEvent* event) {
    const bool plain =
        event->modifiers() == ::Qt::NoModifier || event->modifiers() == ::Qt::KeypadModifier;
    if (plain && event->key() == ::Qt::Key_Delete && !running_) {
        QList<int> rows;
        for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
            if (!rows.contains(index.row())) {
                rows << index.row();
            }
        }
        if (rows.isEmpty() && currentRow() >= 0) {
            rows << currentRow();
        }
        if (!rows.isEmpty()) {
            emit deleteAsked(rows);
        }
        event->accept();
        return;
    }
    if (plain && (event->key() == ::Qt::Key_Return || event->key() == ::Qt::Key_Enter) &&
        !running_ && (currentIndex().flags() & ::Qt::ItemIsEditable) != 0) {
        edit(currentIndex());
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void SiteTable::follow(SiteDocument& document, SiteDocument::Table which, const bool& writing,
                       std::function<void(int)> showRow) {
    connect(&document, &SiteDocument::reset, this, [this, &document, which, showRow] {
        setRowCount(0);
        for (int r = 0; r < document.rowCount(which); ++r) {
            insertRow(r);
            showRow(r);
        }
    });
    connect(&document, &SiteDocument::rowAdded, this,
            [this, which, showRow](SiteDocument::Table table, int r) {
                if (table == which) {
                    insertRow(r);
                    showRow(r);
                }
            });
    connect(&document, &SiteDocument::rowChanged, this,
            [which, &writing, showRow](SiteDocument::Table table, int r) {
                if (table == which && !writing) {
                    showRow(r);
                }
            });
    connect(&document, &SiteDocument::rowsRemoved, this,
            [this, which](SiteDocument::Table table, const QList<int>& rows) {
                if (table == which) {
                    for (int r : rows) {
                        removeRow(r);
                    }
                }
            });
}

}  // namespace cmdlookup
