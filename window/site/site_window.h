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
// The site is held by one model, the site document (site/site_document.h): the panels are views
// of it, and whatever is typed goes to it and is read as the site file's reader reads it; a
// fault is named, in red, with nothing sent, until it is fixed.
#pragma once

#include <QWidget>
#include <optional>

#include "site/file/site_file.h"
#include "site/live/site_document.h"
#include "site/live/visit_log.h"
#include "site/run/site_report.h"
#include "site/run/site_run.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTabWidget;

namespace cmdlookup {

class SettingsEditor;
class SiteBoard;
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
    // share its Alt shortcuts. Its profiles are edited in `settings`; placed on the screen of
    // `near`, the window it was opened from.
    explicit SiteWindow(SettingsEditor& settings, const QWidget* near = nullptr);
    ~SiteWindow() override;

    // The actions behind the buttons, with the file already chosen; each returns an empty text
    // when done, else the message it showed.
    QString openSite(const QString& path);
    QString saveSite(const QString& path);
    QString exportReport(const QString& path);
    // The command sheet of the site the tables hold, in the form chosen beside the button.
    QString exportSheet(const QString& path);
    void newSite();

    // The site the window holds, read strictly; nothing, with every fault marked at its cell and
    // listed, when it cannot be. For a run, the local ports must be there too.
    // With `missingPorts`, a line whose local port is not on this computer is marked and does
    // not refuse the site: the note naming it and the line's name go there, by twos.
    std::optional<Site> siteOfTables(bool forRun = false, QStringList* missingPorts = nullptr);
    // The site the window holds while the window is open, read as the file would be, quietly:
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
    // The pages (表格, 监视, 记录), the board and its button, the visit log's table.
    QTabWidget* pages() const { return pages_; }
    SiteBoard* board() const { return board_; }
    QPushButton* watchButton() const { return watchButton_; }
    QTableWidget* visitLog() const { return visitLog_; }
    SiteDocument& document() { return document_; }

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
    // Built, then wired: the tools, the pages (tables, board, visit log), then the connections.
    QHBoxLayout* makeTools();
    QHBoxLayout* makeSheetTools();
    void makePages(SettingsEditor& settings);
    QWidget* makeTablesPage(SettingsEditor& settings);
    void wireTools();
    void wirePages();
    void wireDocument();
    void wireRun();
    void placeNear(const QWidget* near);

    void showSite(const Site& site);
    // Marks every faulty cell; the faults' messages.
    QStringList markFaults(bool ports);

    void askOpen();
    bool askSave();
    bool askSaveAs();
    void askExport();
    void askSheet();
    // The folder of the site file; empty while it has none.
    QString siteFolder() const;
    // Whether to go on after asking about unsaved changes (saved, or not wanted).
    bool settleChanges();
    void markModified();
    void updateTitle();

    // A check or a write: the machines chosen (their whole rows), else those of the lines
    // chosen, else every machine; a line whose local port is missing is left out and named.
    struct RunPlan {
        Site site;                      // with only the machines to run
        std::vector<std::size_t> rows;  // the row of each of its machines
        QStringList lines;
        QStringList notes;  // the lines left out, and why
    };
    std::optional<RunPlan> planRun();
    // A check when `backup` is empty, else a write with its backup there.
    void startPlanned(const RunPlan& plan, const QString& backup);
    void showFaults(const QStringList& faults, bool ports);
    void startScan();
    void startCheck();
    void startApply();
    void mergeScan();
    // The buttons and the tables as a run or the watching allows.
    void updateBusy();
    void toggleWatching();
    void acted(const ActionResult& result);
    // One record of the run just ended in the visit log beside the site file.
    void logRun(bool cancelled);
    void logVisit(const VisitRecord& record);
    // The site file whose visit log and backups this one's runs go to: itself, or for a backup
    // the site it was made of.
    QString logSitePath() const;
    void showVisitLog();
    void showNote(const QString& text, bool error);

    QString path_;
    SiteDocument document_;
    bool loading_ = false;              // the document filled from a file, not edited
    bool faultNote_ = false;            // the note lists the cells' faults
    bool faultNotePorts_ = false;       // … the ports' among them
    std::vector<std::size_t> runRows_;  // the row of each machine of the run under way
    QStringList runNotes_;              // the lines it left out

    SiteTextsPanel* texts_ = nullptr;
    SiteLinesPanel* lines_ = nullptr;
    SiteMachinesPanel* machines_ = nullptr;
    SiteProfilesPanel* profiles_ = nullptr;
    SiteRunPanel* run_ = nullptr;
    QWidget* logPage_ = nullptr;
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
    QTabWidget* pages_ = nullptr;
    SiteBoard* board_ = nullptr;
    QPushButton* watchButton_ = nullptr;
    QLabel* watchNote_ = nullptr;
    QTableWidget* visitLog_ = nullptr;
    QLabel* visitNote_ = nullptr;
};

}  // namespace cmdlookup
