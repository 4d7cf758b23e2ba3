// The profiles table of the 现场 window, a view of the site document's profiles: a row a profile,
// its name and its settings in brief. A profile is edited in the main window's delay table: its
// delays, cascade and lock go there (载入间隔表) and come back from there (取自间隔表, 新方案),
// read strictly, as the settings panel's writes read them.
#pragma once

#include <QGroupBox>
#include <vector>

#include "window/site/site_faults.h"

class QPushButton;

namespace cmdlookup {

class SettingsEditor;
class SiteDocument;
class SiteTable;

class SiteProfilesPanel final : public QGroupBox {
    Q_OBJECT

public:
    enum Column { Name, Brief };

    SiteProfilesPanel(SettingsEditor& settings, SiteDocument& document, QWidget* parent = nullptr);

    QString name(int row) const;
    // Marks the cells of these faults, and only them; their messages.
    QStringList markFaults(const std::vector<FieldFault>& faults);
    void setRunning(bool running);

    SiteTable* table() const { return table_; }
    QPushButton* newButton() const { return newButton_; }
    QPushButton* loadButton() const { return loadButton_; }
    QPushButton* takeButton() const { return takeButton_; }

signals:
    // What an action did, or why it could not.
    void noted(const QString& text, bool error);

private:
    void newProfile();
    void loadProfile();
    void takeProfile();
    void showRow(int row);

    SettingsEditor& settings_;
    SiteDocument& document_;
    SiteTable* table_ = nullptr;
    QPushButton* newButton_ = nullptr;
    QPushButton* loadButton_ = nullptr;
    QPushButton* takeButton_ = nullptr;
    bool filling_ = false;  // rows written by the panel, not typed
    bool writing_ = false;  // a typed cell going to the document
};

}  // namespace cmdlookup
