#include "window/site/site_machines_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "site/site_file.h"
#include "site/site_report.h"
#include "window/shared/device_format.h"
#include "window/site/site_table.h"
#include "window/site/site_texts.h"

namespace cmdlookup {

namespace t = site_texts;
using namespace site_keys;

namespace {

// The names of a cell of output names, each without the spaces around it; none for an empty cell.
QStringList NamesOfCell(const QString& cell) {
    if (cell.trimmed().isEmpty()) {
        return {};
    }
    QStringList names = cell.split(QString::fromUtf8(t::kOutputSeparator));
    for (QString& name : names) {
        name = name.trimmed();
    }
    return names;
}

}  // namespace

SiteMachinesPanel::SiteMachinesPanel(QWidget* parent) : QGroupBox(t::kMachines, parent) {
    table_ = new SiteTable({t::kMachineName, t::kMachineLine, t::kMachineAddress,
                            t::kMachineProfile, t::kMachineOutputs, t::kMachineOutcome});
    table_->setToolTip(t::kMachinesHint);
    table_->horizontalHeader()->resizeSection(Name, 160);
    table_->horizontalHeader()->resizeSection(Address, 60);
    table_->horizontalHeader()->resizeSection(Outputs, 200);
    addButton_ = new QPushButton(t::kAddMachine);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(addButton_);
    row->addStretch(1);
    layout->addLayout(row);
    connect(table_, &SiteTable::rowsRemoved, this, &SiteMachinesPanel::modified);
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!filling_) {
            // A result stands beside the settings it checked, never beside others.
            clearResult(item->row());
            emit modified();
        }
    });
}

void SiteMachinesPanel::clear() {
    table_->setRowCount(0);
}

void SiteMachinesPanel::addRow(const QJsonObject& machine) {
    const bool filling = std::exchange(filling_, true);
    const int row = table_->rowCount();
    table_->insertRow(row);
    auto* name = SiteTable::cell(machine.value(kNameKey).toString());
    name->setData(kRowJson, machine);
    table_->setItem(row, Name, name);
    table_->setItem(row, Line, SiteTable::cell(machine.value(kLineKey).toString()));
    table_->setItem(row, Address, SiteTable::cell(machine.value(kAddressKey).toString()));
    QTableWidgetItem* profile = nullptr;
    if (machine.contains(kSettingsKey)) {
        profile = SiteTable::cell(t::kOwnSettings);
        profile->setData(kOwnSettingsJson, machine.value(kSettingsKey).toObject());
    } else {
        profile = SiteTable::cell(machine.value(kProfileKey).toString());
    }
    table_->setItem(row, Profile, profile);
    QStringList outputs;
    for (const QJsonValue& name : machine.value(kOutputsKey).toArray()) {
        outputs << name.toString();
    }
    table_->setItem(row, Outputs,
                    SiteTable::cell(outputs.join(QString::fromUtf8(t::kOutputSeparator))));
    table_->setItem(row, Outcome, SiteTable::cell(QString(), false));
    filling_ = filling;
}

void SiteMachinesPanel::addMachine(const QString& line, const QString& profile) {
    QJsonObject machine;
    // Most machines of a site are on the line and take the profile of the one above them.
    const int above = table_->currentRow() >= 0 ? table_->currentRow() : table_->rowCount() - 1;
    if (above >= 0) {
        machine.insert(kLineKey, table_->text(above, Line));
        const QString own = table_->text(above, Profile);
        machine.insert(kProfileKey, own == t::kOwnSettings ? QString() : own);
    } else {
        machine.insert(kLineKey, line);
        machine.insert(kProfileKey, profile);
    }
    addRow(machine);
    emit modified();
    table_->setFocus();
    table_->setCurrentCell(table_->rowCount() - 1, Address);
}

QJsonArray SiteMachinesPanel::json() const {
    QJsonArray machines;
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QTableWidgetItem* name = table_->item(row, Name);
        QJsonObject machine = name != nullptr ? name->data(kRowJson).toJsonObject() : QJsonObject();
        machine.insert(kNameKey, table_->text(row, Name));
        machine.insert(kLineKey, table_->text(row, Line));
        machine.insert(kAddressKey, table_->text(row, Address));
        const QTableWidgetItem* profile = table_->item(row, Profile);
        if (profile != nullptr && profile->text() == t::kOwnSettings &&
            profile->data(kOwnSettingsJson).isValid()) {
            machine.remove(kProfileKey);
            machine.insert(kSettingsKey, profile->data(kOwnSettingsJson).toJsonObject());
        } else {
            machine.remove(kSettingsKey);
            machine.insert(kProfileKey, profile != nullptr ? profile->text() : QString());
        }
        // Names the file reads strictly (eight, each short enough); none at all where the cell is
        // empty, or holds eight empty names, and the file had none.
        const QStringList names = NamesOfCell(table_->text(row, Outputs));
        const bool none =
            std::all_of(names.begin(), names.end(), [](const QString& n) { return n.isEmpty(); }) &&
            (names.isEmpty() || names.size() == kOutputCount);
        if (!none) {
            machine.insert(kOutputsKey, QJsonArray::fromStringList(names));
        } else if (machine.contains(kOutputsKey)) {
            machine.insert(kOutputsKey, QJsonArray::fromStringList(QStringList(kOutputCount, {})));
        }
        machines.append(machine);
    }
    return machines;
}

bool SiteMachinesPanel::contains(const QString& line, std::uint8_t address) const {
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (table_->text(row, Line) == line &&
            table_->text(row, Address).compare(Hex(address), ::Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

void SiteMachinesPanel::follow(Column column, const QString& before, const QString& after) {
    filling_ = true;
    for (int r = 0; r < table_->rowCount(); ++r) {
        QTableWidgetItem* cell = table_->item(r, column);
        if (cell != nullptr && cell->text() == before) {
            cell->setText(after);
        }
    }
    filling_ = false;
}

void SiteMachinesPanel::showResult(const SiteResult& result) {
    QTableWidgetItem* outcome = table_->item(static_cast<int>(result.machine), Outcome);
    if (outcome == nullptr) {
        return;
    }
    filling_ = true;
    outcome->setText(SiteOutcomeText(result));
    outcome->setToolTip(SiteResultText(result));
    outcome->setForeground(result.outcome == SiteResult::Matched ? palette().color(QPalette::Text)
                                                                 : QColor(0xB0, 0x10, 0x10));
    filling_ = false;
}

void SiteMachinesPanel::clearResults() {
    for (int row = 0; row < table_->rowCount(); ++row) {
        clearResult(row);
    }
}

void SiteMachinesPanel::clearResults(Column column, const QString& value) {
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (table_->text(row, column) == value) {
            clearResult(row);
        }
    }
}

void SiteMachinesPanel::clearResult(int row) {
    QTableWidgetItem* outcome = table_->item(row, Outcome);
    if (outcome == nullptr) {
        return;
    }
    const bool filling = std::exchange(filling_, true);
    outcome->setText(QString());
    outcome->setToolTip(QString());
    outcome->setForeground(palette().color(QPalette::Text));
    filling_ = filling;
}

std::vector<FieldFault> SiteMachinesPanel::outputFaults() const {
    std::vector<FieldFault> faults;
    for (int row = 0; row < table_->rowCount(); ++row) {
        const QStringList names = NamesOfCell(table_->text(row, Outputs));
        if (names.isEmpty()) {
            continue;
        }
        if (names.size() != kOutputCount) {
            faults.push_back({row, kOutputsKey, QString(t::kOutputCount).arg(names.size())});
            continue;
        }
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (const QString error = OutputNameError(names[i]); !error.isEmpty()) {
                faults.push_back(
                    {row, kOutputsKey, QString(t::kOutputName).arg(i + 1).arg(names[i], error)});
                break;
            }
        }
    }
    return faults;
}

QStringList SiteMachinesPanel::markFaults(const std::vector<FieldFault>& given) {
    // The table's own words for the output names come first: a cell's first fault is its message.
    std::vector<FieldFault> faults = outputFaults();
    faults.insert(faults.end(), given.begin(), given.end());
    std::vector<SiteTable::Fault> cells;
    for (const FieldFault& fault : faults) {
        int column = Name;
        if (fault.key == kLineKey) {
            column = Line;
        } else if (fault.key == kAddressKey) {
            column = Address;
        } else if (fault.key == kProfileKey || fault.key == kSettingsKey) {
            column = Profile;
        } else if (fault.key == kOutputsKey) {
            column = Outputs;
        }
        cells.push_back({fault.row, column, fault.reason});
    }
    return table_->markFaults(t::kMachinesTable, std::move(cells));
}

void SiteMachinesPanel::setRunning(bool running) {
    table_->setRunning(running);
    addButton_->setEnabled(!running);
}

}  // namespace cmdlookup
