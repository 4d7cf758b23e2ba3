#include "window/site/site_profiles_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "settings/settings_file.h"
#include "site/live/site_document.h"
#include "site/run/site_report.h"
#include "window/shared/settings_editor.h"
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

SiteProfilesPanel::SiteProfilesPanel(SettingsEditor& settings, SiteDocument& document,
                                     QWidget* parent)
    : QGroupBox(t::kProfiles, parent), settings_(settings), document_(document) {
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
    connect(table_, &SiteTable::deleteAsked, this,
            [this](const QList<int>& rows) { document_.removeRows(SiteDocument::Profiles, rows); });
    // A name typed goes to the document, which has the machines follow a renamed profile.
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!filling_ && item->column() == Name) {
            const bool writing = std::exchange(writing_, true);
            document_.setProfileName(item->row(), item->text());
            writing_ = writing;
        }
    });
    table_->follow(document_, SiteDocument::Profiles, writing_, [this](int r) { showRow(r); });
}

void SiteProfilesPanel::showRow(int row) {
    const bool filling = std::exchange(filling_, true);
    table_->setItem(row, Name, SiteTable::cell(document_.profileName(row)));
    const std::optional<MachineSettings> read = document_.profileSettingsRead(row);
    auto* brief = SiteTable::cell(read ? SettingsTimes(*read) : QString(), false);
    brief->setToolTip(brief->text());
    table_->setItem(row, Brief, brief);
    filling_ = filling;
}

QString SiteProfilesPanel::name(int row) const {
    return table_->text(row, Name);
}

QStringList SiteProfilesPanel::markFaults(const std::vector<FieldFault>& faults) {
    std::vector<SiteTable::Fault> cells;
    for (const FieldFault& fault : faults) {
        cells.push_back({fault.row, Name, fault.reason});
    }
    return table_->markFaults(t::kProfilesTable, std::move(cells));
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
    const QString name = document_.unusedName(SiteDocument::Profiles, t::kNewProfileName);
    document_.addProfile(name, SettingsObject(*settings));
    table_->setCurrentCell(table_->rowCount() - 1, Name);
    emit noted(QString(t::kProfileTaken).arg(name), false);
}

void SiteProfilesPanel::loadProfile() {
    const int row = table_->currentRow();
    const std::optional<MachineSettings> settings =
        row >= 0 ? document_.profileSettingsRead(row) : std::nullopt;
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
    document_.setProfileSettings(row, SettingsObject(*settings));
    emit noted(QString(t::kProfileTaken).arg(table_->text(row, Name)), false);
}

}  // namespace cmdlookup
