#include "window/site/site_lines_panel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <utility>

#include "site/site_file.h"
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

SiteLinesPanel::SiteLinesPanel(QWidget* parent) : QGroupBox(t::kLines, parent) {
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
    connect(table_, &SiteTable::rowsRemoved, this, &SiteLinesPanel::modified);
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!filling_) {
            itemChanged(item->row(), item->column());
        }
    });
}

void SiteLinesPanel::clear() {
    table_->setRowCount(0);
}

void SiteLinesPanel::addRow(const QJsonObject& line) {
    const bool filling = std::exchange(filling_, true);
    const int row = table_->rowCount();
    table_->insertRow(row);
    auto* name = SiteTable::cell(line.value(kNameKey).toString());
    name->setData(kRowJson, line);
    name->setData(kOldName, name->text());
    table_->setItem(row, Name, name);
    table_->setItem(row, Port, SiteTable::cell(line.value(kPortKey).toString()));
    for (int c = Baud; c <= Pause; ++c) {
        table_->setItem(row, c, SiteTable::cell(ValueText(line.value(kOptionKeys[c - Baud]))));
    }
    filling_ = filling;
}

QJsonArray SiteLinesPanel::json() const {
    QJsonArray lines;
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QTableWidgetItem* name = table_->item(row, Name);
        QJsonObject line = name != nullptr ? name->data(kRowJson).toJsonObject() : QJsonObject();
        line.insert(kNameKey, table_->text(row, Name));
        line.insert(kPortKey, table_->text(row, Port));
        for (int c = Baud; c <= Pause; ++c) {
            const QString text = table_->text(row, c);
            const char* key = kOptionKeys[c - Baud];
            if (text.isEmpty()) {
                line.remove(key);
            } else {
                line.insert(key, CellValue(text, c != Framing));
            }
        }
        lines.append(line);
    }
    return lines;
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
    line.insert(kNameKey, table_->unusedName(Name, t::kNewLineName));
    addRow(line);
    emit modified();
    table_->setFocus();
    table_->setCurrentCell(table_->rowCount() - 1, Port);
}

// A line renamed: the machines that named it follow. Not to a name another row has: that is
// refused when the site is read, and the machines stay with the name they had, so that they are
// not mixed with the other row's and go where the row's next name takes them.
void SiteLinesPanel::itemChanged(int row, int column) {
    if (column == Name) {
        QTableWidgetItem* item = table_->item(row, Name);
        const QString before = item->data(kOldName).toString();
        const QString after = item->text();
        if (!table_->othersHave(row, Name, after)) {
            filling_ = true;
            item->setData(kOldName, after);
            filling_ = false;
            if (!before.isEmpty() && before != after) {
                emit renamed(before, after);
            }
        }
    }
    emit lineEdited(table_->item(row, Name)->data(kOldName).toString());
    emit modified();
}

}  // namespace cmdlookup
