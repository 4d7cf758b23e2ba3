#include "window/site/site_profiles_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <utility>

#include "link/settings_file.h"
#include "site/site_report.h"
#include "window/device/settings_panel.h"
#include "window/site/site_table.h"
#include "window/site/site_texts.h"

namespace cmdlookup {

namespace t = site_texts;

namespace {

QPushButton* Button(const char* text, const char* hint) {
    auto* button = new QPushButton(text);
    button->setToolTip(hint);
    return button;
}

}  // namespace

SiteProfilesPanel::SiteProfilesPanel(SettingsPanel& settings, QWidget* parent)
    : QGroupBox(t::kProfiles, parent), settings_(settings) {
    table_ = new SiteTable({t::kProfileName, t::kProfileBrief});
    table_->horizontalHeader()->resizeSection(Name, 100);
    newButton_ = Button(t::kNewProfile, t::kNewProfileHint);
    loadButton_ = Button(t::kLoadProfile, t::kLoadProfileHint);
    takeButton_ = Button(t::kTakeProfile, t::kTakeProfileHint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(newButton_);
    row->addWidget(loadButton_);
    row->addWidget(takeButton_);
    row->addStretch(1);
    layout->addLayout(row);
    connect(newButton_, &QPushButton::clicked, this, &SiteProfilesPanel::newProfile);
    connect(loadButton_, &QPushButton::clicked, this, &SiteProfilesPanel::loadProfile);
    connect(takeButton_, &QPushButton::clicked, this, &SiteProfilesPanel::takeProfile);
    connect(table_, &SiteTable::rowsRemoved, this, &SiteProfilesPanel::modified);
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!filling_) {
            itemChanged(item->row(), item->column());
        }
    });
}

void SiteProfilesPanel::clear() {
    table_->setRowCount(0);
}

void SiteProfilesPanel::addRow(const QString& name, const QJsonObject& settings) {
    const bool filling = std::exchange(filling_, true);
    const int row = table_->rowCount();
    table_->insertRow(row);
    auto* item = SiteTable::cell(name);
    item->setData(kRowJson, settings);
    item->setData(kOldName, name);
    table_->setItem(row, Name, item);
    const std::optional<MachineSettings> read = this->settings(row);
    table_->setItem(row, Brief, SiteTable::cell(read ? SettingsBrief(*read) : QString(), false));
    filling_ = filling;
}

QJsonObject SiteProfilesPanel::json() const {
    QJsonObject profiles;
    for (int row = 0; row < table_->rowCount(); ++row) {
        profiles.insert(table_->text(row, Name),
                        table_->item(row, Name)->data(kRowJson).toJsonObject());
    }
    return profiles;
}

std::optional<MachineSettings> SiteProfilesPanel::settings(int row) const {
    const QTableWidgetItem* item = table_->item(row, Name);
    if (item == nullptr) {
        return std::nullopt;
    }
    JsonFieldReader reader;
    MachineSettings settings;
    if (!ReadSettingsObject(reader, item->data(kRowJson).toJsonObject(), QString(), &settings)) {
        return std::nullopt;
    }
    return settings;
}

QString SiteProfilesPanel::name(int row) const {
    return table_->text(row, Name);
}

QStringList SiteProfilesPanel::names() const {
    QStringList names;
    for (int row = 0; row < table_->rowCount(); ++row) {
        names << table_->text(row, Name);
    }
    return names;
}

QStringList SiteProfilesPanel::markFaults(const std::vector<FieldFault>& faults) {
    std::vector<SiteTable::Fault> cells;
    for (const FieldFault& fault : faults) {
        cells.push_back({fault.row, Name, fault.reason});
    }
    return table_->markFaults(t::kProfilesTable, std::move(cells));
}

QString SiteProfilesPanel::profileFor(const MachineSettings& wanted) {
    for (int row = 0; row < table_->rowCount(); ++row) {
        if (settings(row) == wanted) {
            return table_->text(row, Name);
        }
    }
    const QString name = table_->unusedName(Name, t::kNewProfileName);
    addRow(name, SettingsObject(wanted));
    return name;
}

void SiteProfilesPanel::setRunning(bool running) {
    table_->setRunning(running);
    newButton_->setEnabled(!running);
    takeButton_->setEnabled(!running);
}

void SiteProfilesPanel::newProfile() {
    QString error;
    const std::optional<MachineSettings> settings = settings_.settingsToWrite(&error);
    if (!settings) {
        emit noted(error, true);
        return;
    }
    const QString name = table_->unusedName(Name, t::kNewProfileName);
    addRow(name, SettingsObject(*settings));
    emit modified();
    table_->setCurrentCell(table_->rowCount() - 1, Name);
    emit noted(QString(t::kProfileTaken).arg(name), false);
}

void SiteProfilesPanel::loadProfile() {
    const int row = table_->currentRow();
    const std::optional<MachineSettings> settings = row >= 0 ? this->settings(row) : std::nullopt;
    if (!settings) {
        emit noted(t::kNoProfileChosen, true);
        return;
    }
    settings_.showSettings(*settings);
    emit noted(QString(t::kProfileLoaded).arg(table_->text(row, Name)), false);
}

void SiteProfilesPanel::takeProfile() {
    const int row = table_->currentRow();
    if (row < 0) {
        emit noted(t::kNoProfileChosen, true);
        return;
    }
    QString error;
    const std::optional<MachineSettings> settings = settings_.settingsToWrite(&error);
    if (!settings) {
        emit noted(error, true);
        return;
    }
    filling_ = true;
    table_->item(row, Name)->setData(kRowJson, SettingsObject(*settings));
    table_->item(row, Brief)->setText(SettingsBrief(*settings));
    filling_ = false;
    emit profileEdited(table_->text(row, Name));
    emit modified();
    emit noted(QString(t::kProfileTaken).arg(table_->text(row, Name)), false);
}

// A profile renamed: the machines that named it follow, as a line's do.
void SiteProfilesPanel::itemChanged(int row, int column) {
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
    emit modified();
}

}  // namespace cmdlookup
