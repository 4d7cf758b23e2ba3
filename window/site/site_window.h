// "现场": a whole site in one window. A site file is opened, edited and saved here: the site's
// texts, its lines, its machines and the profiles they share, in editable tables; and the site is
// scanned, checked or written with a read-back check, every line at once, a progress bar a line
// and each machine's outcome in its row as it comes; the last check or write is exported as the
// commissioning report; every frame of the site is exported as the command sheet.
//
// The window is a frame of panels (site_*_panel.h), each a part of the site file: it puts them
// together, holds the file and the buttons, and wires what crosses between them (a line or a
// profile renamed, followed by its machines; a run's outcomes shown in the machines' rows; a
// scan's machines joining the table).
//
// The tables are what the site is: whatever is typed is read as the site file's reader reads it
// (the rows made into the file's JSON and read back), and a fault is named, in red, with nothing
// sent, until it is fixed.
#pragma once

#include <QWidget>
#include <optional>

#include "site/site_file.h"
#include "site/site_report.h"
#include "site/site_run.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace cmdlookup {

class SettingsPanel;
class SiteLinesPanel;
class SiteMachinesPanel;
class SiteProfilesPanel;
class SiteRunPanel;
class SiteTextsPanel;

class SiteWindow final : public QWidget {
    Q_OBJECT

public:
    // Columns of the tables.
    enum LineColumn { LineName, LinePort, LineBaud, LineFraming, LineTimeout, LinePause };
    enum MachineColumn {
        MachineName,
        MachineLine,
        MachineAddress,
        MachineProfile,
        MachineOutputs,
        MachineOutcome
    };
    enum ProfileColumn { ProfileName, ProfileBrief };

    // A window of its own, with no parent: a parent window would count as active beside it and
    // share its Alt shortcuts. Placed on the screen of the settings panel's window.
    explicit SiteWindow(SettingsPanel& settings);
    ~SiteWindow() override;

    // The actions behind the buttons, with the file already chosen; each returns an empty text
    // when done, else the message it showed.
    QString openSite(const QString& path);
    QString saveSite(const QString& path);
    QString exportReport(const QString& path);
    // The command sheet of the site the tables hold, in the form chosen beside the button.
    QString exportSheet(const QString& path);
    void newSite();

    // The site the tables hold, read strictly; nothing, with every fault marked at its cell and
    // listed, when it cannot be. For a run, the local ports must be there too.
    std::optional<Site> siteOfTables(bool forRun = false);
    // The site the tables hold while the window is open, read as the file would be, quietly:
    // nothing while it is closed or a table holds a fault.
    std::optional<Site> openSiteShown() const;
    QString sitePath() const { return path_; }
    SiteRun& run();

    // The parts, for tests that act as a user.
    QLineEdit* textEdit(int i) const;
    QTableWidget* lines() const;
    QTableWidget* machines() const;
    QTableWidget* profiles() const;
    QPushButton* newButton() const { return newButton_; }
    QPushButton* openButton() const { return openButton_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* saveAsButton() const { return saveAsButton_; }
    QPushButton* scanButton() const { return scanButton_; }
    QPushButton* applyButton() const { return applyButton_; }
    QPushButton* checkButton() const { return checkButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* exportButton() const { return exportButton_; }
    QPushButton* sheetButton() const { return sheetButton_; }
    QComboBox* sheetForm() const { return sheetForm_; }
    QPushButton* addLineButton() const;
    QPushButton* addMachineButton() const;
    QPushButton* newProfileButton() const;
    QPushButton* loadProfileButton() const;
    QPushButton* takeProfileButton() const;
    QSpinBox* scanFrom() const { return scanFrom_; }
    QSpinBox* scanTo() const { return scanTo_; }
    QList<QProgressBar*> progressBars() const;
    QLabel* note() const { return note_; }

signals:
    // What openSiteShown() gives may have changed: a table edited, a site opened, the window
    // shown or closed.
    void siteChanged();

protected:
    // Unsaved changes are asked about; a run under way is cancelled.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showSite(const Site& site);
    QJsonObject tablesJson() const;
    // Marks every faulty cell; the faults' messages.
    QStringList markFaults(bool ports);

    void askOpen();
    bool askSave();
    bool askSaveAs();
    void askExport();
    void askSheet();
    // Whether to go on after asking about unsaved changes (saved, or not wanted).
    bool settleChanges();
    void markModified();
    void updateTitle();

    void startScan();
    void startCheck();
    void startApply();
    void mergeScan();
    void setRunning(bool running);
    void showNote(const QString& text, bool error);

    QString path_;

    SiteTextsPanel* texts_ = nullptr;
    SiteLinesPanel* lines_ = nullptr;
    SiteMachinesPanel* machines_ = nullptr;
    SiteProfilesPanel* profiles_ = nullptr;
    SiteRunPanel* run_ = nullptr;
    QPushButton* newButton_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* saveAsButton_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QPushButton* checkButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QComboBox* sheetForm_ = nullptr;
    QPushButton* sheetButton_ = nullptr;
    QSpinBox* scanFrom_ = nullptr;
    QSpinBox* scanTo_ = nullptr;
    QLabel* note_ = nullptr;
};

}  // namespace cmdlookup
