#include "window/site/site_machines_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "site/file/site_file.h"
#include "site/live/site_document.h"
#include "site/run/site_report.h"
#include "window/shared/device_format.h"
#include "window/site/site_table.h"
#include "window/site/site_texts.h"

namespace cmdlookup {

namespace t = site_texts;
using namespace site_keys;

namespace {

// Settings of its own a machine's profile cell keeps while another profile is typed over them.
constexpr int kOwnSettingsJson = ::Qt::UserRole;
// Whether the row had output names when it was shown (eight empty names are kept as such then).
constexpr int kHadOutputs = ::Qt::UserRole + 1;
constexpr int kOutcomeWidth = 200;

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

SiteMachinesPanel::SiteMachinesPanel(SiteDocument& document, QWidget* parent)
    : QGroupBox(t::kMachines, parent), document_(document) {
    table_ = new SiteTable({t::kMachineName, t::kMachineLine, t::kMachineAddress,
                            t::kMachineProfile, t::kMachineOutputs, t::kMachineOutcome});
    table_->setToolTip(t::kMachinesHint);
    // The outcome beside the name, so that both are seen together on a laptop's screen; the
    // output names, the widest, last.
    QHeaderView* header = table_->horizontalHeader();
    header->moveSection(header->visualIndex(Outcome), 1);
    header->resizeSection(Name, 140);
    header->resizeSection(Outcome, kOutcomeWidth);
    header->resizeSection(Line, 80);
    header->resizeSection(Address, 50);
    header->resizeSection(Profile, 80);
    addButton_ = new QPushButton(t::kAddMachine);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(addButton_);
    row->addStretch(1);
    layout->addLayout(row);
    connect(table_, &SiteTable::deleteAsked, this,
            [this](const QList<int>& rows) { document_.removeRows(SiteDocument::Machines, rows); });
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!filling_) {
            itemChanged(item->row(), item->column());
        }
    });
    table_->follow(document_, SiteDocument::Machines, writing_, [this](int r) { showRow(r); });
    connect(&document_, &SiteDocument::resultChanged, this, &SiteMachinesPanel::showResult);
}

void SiteMachinesPanel::showRow(int row) {
    const bool filling = std::exchange(filling_, true);
    const QJsonObject machine = document_.machine(row);
    table_->setItem(row, Name, SiteTable::cell(machine.value(kNameKey).toString()));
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
    const QTableWidgetItem* before = table_->item(row, Outputs);
    const bool had = before != nullptr && before->data(kHadOutputs).isValid()
                         ? before->data(kHadOutputs).toBool()
                         : machine.contains(kOutputsKey);
    auto* names = SiteTable::cell(outputs.join(QString::fromUtf8(t::kOutputSeparator)));
    names->setData(kHadOutputs, had);
    table_->setItem(row, Outputs, names);
    table_->setItem(row, Outcome, SiteTable::cell(QString(), false));
    filling_ = filling;
    showResult(row);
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
    machine.insert(kNameKey, QString());
    machine.insert(kAddressKey, QString());
    document_.addMachine(machine);
    table_->setFocus();
    table_->setCurrentCell(table_->rowCount() - 1, Address);
}

// A cell typed goes to the document as the row's field.
void SiteMachinesPanel::itemChanged(int row, int column) {
    QJsonObject machine = document_.machine(row);
    const QString text = table_->text(row, column);
    switch (column) {
        case Name:
            machine.insert(kNameKey, text);
            break;
        case Line:
            machine.insert(kLineKey, text);
            break;
        case Address:
            machine.insert(kAddressKey, text);
            break;
        case Profile: {
            // Settings of its own stay with the cell while another profile is typed over them, and
            // come back when 自有设置 is typed again.
            const QTableWidgetItem* profile = table_->item(row, Profile);
            if (text == t::kOwnSettings && profile->data(kOwnSettingsJson).isValid()) {
                machine.remove(kProfileKey);
                machine.insert(kSettingsKey, profile->data(kOwnSettingsJson).toJsonObject());
            } else {
                machine.remove(kSettingsKey);
                machine.insert(kProfileKey, text);
            }
            break;
        }
        case Outputs: {
            // Names the file reads strictly (eight, each short enough); none at all where the cell
            // is empty, or holds eight empty names, and the row had none when it was shown.
            const QStringList names = NamesOfCell(text);
            const bool had = table_->item(row, Outputs)->data(kHadOutputs).toBool();
            const bool none = std::all_of(names.begin(), names.end(),
                                          [](const QString& n) { return n.isEmpty(); }) &&
                              (names.isEmpty() || names.size() == kOutputCount);
            if (!none) {
                machine.insert(kOutputsKey, QJsonArray::fromStringList(names));
            } else if (had) {
                machine.insert(kOutputsKey,
                               QJsonArray::fromStringList(QStringList(kOutputCount, {})));
            } else {
                machine.remove(kOutputsKey);
            }
            break;
        }
        default:
            return;
    }
    const bool writing = std::exchange(writing_, true);
    document_.setMachine(row, machine);
    writing_ = writing;
}

void SiteMachinesPanel::showResult(int row) {
    QTableWidgetItem* outcome = table_->item(row, Outcome);
    if (outcome == nullptr) {
        return;
    }
    const std::optional<SiteResult>& result = document_.result(row);
    const bool filling = std::exchange(filling_, true);
    outcome->setText(result ? SiteOutcomeText(*result) : QString());
    outcome->setToolTip(result ? SiteResultText(*result) : QString());
    outcome->setForeground(!result || result->outcome == SiteResult::Matched
                               ? palette().color(QPalette::Text)
                               : QColor(0xB0, 0x10, 0x10));
    // Wide enough for the outcome to be read whole, as far as the table leaves room.
    const int wanted = table_->fontMetrics().horizontalAdvance(outcome->text()) + 16;
    QHeaderView* header = table_->horizontalHeader();
    const int room = table_->viewport()->width() - header->sectionSize(Name) - 40;
    if (wanted > header->sectionSize(Outcome)) {
        header->resizeSection(Outcome, std::max(kOutcomeWidth, std::min(wanted, room)));
    }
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
