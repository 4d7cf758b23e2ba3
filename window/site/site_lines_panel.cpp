#include "window/site/site_lines_panel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <utility>

#include "site/file/site_file.h"
#include "site/live/site_document.h"
#include "window/site/site_table.h"
#include "window/site/site_texts.h"

namespace cmdlookup {

namespace t = site_texts;
using namespace site_keys;

namespace {

// The optional numbers and texts of a line, by its table's columns from Baud on.
constexpr const char* kOptionKeys[] = {kBaudKey, kFramingKey, kTimeoutKey, kPauseKey};

// A number typed into a line's cell goes to the reader as a number when it is one, plainly
// (decimal digits, a minus at most, short enough to be exact), to be read against its range;
// anything else as the text it is, which the reader refuses, naming it.
QJsonValue CellValue(const QString& text, bool number) {
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]{1,9}$"));
    if (number && digits.match(text).hasMatch()) {
        return text.toInt();
    }
    return text;
}

QString ValueText(const QJsonValue& value) {
    if (value.isDouble()) {
        return QString::number(value.toInteger());
    }
    return value.toString();
}

}  // namespace

SiteLinesPanel::SiteLinesPanel(SiteDocument& document, QWidget* parent)
    : QGroupBox(t::kLines, parent), document_(document) {
    table_ = new SiteTable({t::kLineName, t::kLinePort, t::kLineBaud, t::kLineFraming,
                            t::kLineTimeout, t::kLinePause});
    table_->setToolTip(t::kLinesHint);
    addButton_ = new QPushButton(t::kAddLine);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(addButton_);
    row->addStretch(1);
    layout->addLayout(row);
    connect(addButton_, &QPushButton::clicked, this, &SiteLinesPanel::addLine);
    connect(table_, &SiteTable::deleteAsked, this,
            [this](const QList<int>& rows) { document_.removeRows(SiteDocument::Lines, rows); });
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!filling_) {
            itemChanged(item->row(), item->column());
        }
    });
    table_->follow(document_, SiteDocument::Lines, writing_, [this](int r) { showRow(r); });
}

void SiteLinesPanel::showRow(int row) {
    const bool filling = std::exchange(filling_, true);
    const QJsonObject line = document_.line(row);
    table_->setItem(row, Name, SiteTable::cell(line.value(kNameKey).toString()));
    table_->setItem(row, Port, SiteTable::cell(line.value(kPortKey).toString()));
    for (int c = Baud; c <= Pause; ++c) {
        table_->setItem(row, c, SiteTable::cell(ValueText(line.value(kOptionKeys[c - Baud]))));
    }
    filling_ = filling;
}

QString SiteLinesPanel::name(int row) const {
    return table_->text(row, Name);
}

QStringList SiteLinesPanel::markFaults(const std::vector<FieldFault>& faults) {
    std::vector<SiteTable::Fault> cells;
    for (const FieldFault& fault : faults) {
        int column = Name;
        if (fault.key == kPortKey) {
            column = Port;
        }
        for (int c = Baud; c <= Pause; ++c) {
            if (fault.key == kOptionKeys[c - Baud]) {
                column = c;
            }
        }
        cells.push_back({fault.row, column, fault.reason});
    }
    return table_->markFaults(t::kLinesTable, std::move(cells));
}

void SiteLinesPanel::setRunning(bool running) {
    table_->setRunning(running);
    addButton_->setEnabled(!running);
}

void SiteLinesPanel::addLine() {
    QJsonObject line;
    line.insert(kNameKey, document_.unusedName(SiteDocument::Lines, t::kNewLineName));
    document_.addLine(line);
    table_->setFocus();
    table_->setCurrentCell(table_->rowCount() - 1, Port);
}

// A cell typed goes to the document as the row's field; the document has the machines follow a
// renamed line.
void SiteLinesPanel::itemChanged(int row, int column) {
    QJsonObject line = document_.line(row);
    const QString text = table_->text(row, column);
    if (column == Name) {
        line.insert(kNameKey, text);
    } else if (column == Port) {
        line.insert(kPortKey, text);
    } else {
        const char* key = kOptionKeys[column - Baud];
        if (text.isEmpty()) {
            line.remove(key);
        } else {
            line.insert(key, CellValue(text, column != Framing));
        }
    }
    // The cell keeps what was typed (the document may read "09600" as 9600).
    const bool writing = std::exchange(writing_, true);
    document_.setLine(row, line);
    writing_ = writing;
}

}  // namespace cmdlookup
