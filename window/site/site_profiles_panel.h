// The profiles table of the 现场 window: a row a profile, its name and its settings in brief. A
// profile is edited in the main window's delay table: its delays, cascade and lock go there
// (载入间隔表) and come back from there (取自间隔表, 新方案), read strictly, as the settings
// panel's writes read them.
#pragma once

#include <QGroupBox>
#include <QJsonObject>
#include <optional>
#include <vector>

#include "device/machine_settings.h"
#include "window/site/site_faults.h"

class QPushButton;

namespace cmdlookup {

class SettingsPanel;
class SiteTable;

class SiteProfilesPanel final : public QGroupBox {
    Q_OBJECT

public:
    enum Column { Name, Brief };

    explicit SiteProfilesPanel(SettingsPanel& settings, QWidget* parent = nullptr);

    void clear();
    void addRow(const QString& name, const QJsonObject& settings);
    // The rows as the site file's "profiles".
    QJsonObject json() const;
    std::optional<MachineSettings> settings(int row) const;
    QString name(int row) const;
    QStringList names() const;
    // Marks the cells of these faults, and only them; their messages.
    QStringList markFaults(const std::vector<FieldFault>& faults);
    // The name of a profile with these settings, made if there is none.
    QString profileFor(const MachineSettings& settings);
    void setRunning(bool running);

    SiteTable* table() const { return table_; }
    QPushButton* newButton() const { return newButton_; }
    QPushButton* loadButton() const { return loadButton_; }
    QPushButton* takeButton() const { return takeButton_; }

signals:
    // Anything typed, added, taken or removed.
    void modified();
    // A profile's name changed from `before` (not empty) to `after`, which no other profile has.
    void renamed(const QString& before, const QString& after);
    // What an action did, or why it could not.
    void noted(const QString& text, bool error);
    // The profile `name` has other settings now.
    void profileEdited(const QString& name);

private:
    void newProfile();
    void loadProfile();
    void takeProfile();
    void itemChanged(int row, int column);

    SettingsPanel& settings_;
    SiteTable* table_ = nullptr;
    QPushButton* newButton_ = nullptr;
    QPushButton* loadButton_ = nullptr;
    QPushButton* takeButton_ = nullptr;
    bool filling_ = false;  // rows written by the panel, not typed
};

}  // namespace cmdlookup
