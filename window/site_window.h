// "现场": a whole site in one window. A site file is opened, edited and saved here: the site's
// texts, its lines, its machines and the profiles they share, in editable tables; and the site is
// scanned, checked or written with a read-back check, every line at once (site/site_run.h), a
// progress bar a line and each machine's outcome in its row as it comes; the last check or write
// is exported as the commissioning report.
//
// The tables are what the site is: whatever is typed is read as the site file's reader reads it
// (the rows made into the file's JSON and read back), and a fault is named, in red, with nothing
// sent, until it is fixed. A profile is edited in the main window's delay table: its delays and
// its cascade and lock go there and come back from there, read strictly, as the settings panel's
// writes read them.
#pragma once

#include <QJsonObject>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "site/site_report.h"
#include "site/site_run.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QVBoxLayout;

namespace cmdlookup {

class SettingsPanel;

class SiteWindow final : public QWidget {
    Q_OBJECT

public:
    // Columns of the tables.
    enum LineColumn { LineName, LinePort, LineBaud, LineFraming, LineTimeout, LinePause };
    enum MachineColumn { MachineName, MachineLine, MachineAddress, MachineProfile, MachineOutcome };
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
    void newSite();

    // The site the tables hold, read strictly; nothing, with the fault shown, when it cannot be.
    std::optional<Site> siteOfTables();
    QString sitePath() const { return path_; }
    SiteRun& run() { return run_; }

    // The parts, for tests that act as a user.
    QLineEdit* textEdit(int i) const { return texts_[static_cast<std::size_t>(i)]; }
    QTableWidget* lines() const { return lines_; }
    QTableWidget* machines() const { return machines_; }
    QTableWidget* profiles() const { return profiles_; }
    QPushButton* newButton() const { return newButton_; }
    QPushButton* openButton() const { return openButton_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* saveAsButton() const { return saveAsButton_; }
    QPushButton* scanButton() const { return scanButton_; }
    QPushButton* applyButton() const { return applyButton_; }
    QPushButton* checkButton() const { return checkButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* exportButton() const { return exportButton_; }
    QPushButton* addLineButton() const { return addLineButton_; }
    QPushButton* addMachineButton() const { return addMachineButton_; }
    QPushButton* newProfileButton() const { return newProfileButton_; }
    QPushButton* loadProfileButton() const { return loadProfileButton_; }
    QPushButton* takeProfileButton() const { return takeProfileButton_; }
    QSpinBox* scanFrom() const { return scanFrom_; }
    QSpinBox* scanTo() const { return scanTo_; }
    QList<QProgressBar*> progressBars() const;
    QLabel* note() const { return note_; }

protected:
    // Unsaved changes are asked about; a run under way is cancelled.
    void closeEvent(QCloseEvent* event) override;
    // Delete on a table removes its chosen rows; Enter edits the current cell.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTexts(QVBoxLayout* layout);
    QWidget* buildLines();
    QWidget* buildMachines();
    QWidget* buildProfiles();

    void showSite(const Site& site);
    void addLineRow(const QJsonObject& line);
    void addMachineRow(const QJsonObject& machine);
    void addProfileRow(const QString& name, const QJsonObject& settings);
    QJsonObject tablesJson() const;
    std::optional<MachineSettings> profileSettings(int row) const;

    void askOpen();
    bool askSave();
    bool askSaveAs();
    void askExport();
    // Whether to go on after asking about unsaved changes (saved, or not wanted).
    bool settleChanges();
    void markModified();
    void updateTitle();

    void addLine();
    void addMachine();
    void newProfile();
    void loadProfile();
    void takeProfile();
    void renamed(QTableWidget* table, int row);

    void startScan();
    void startCheck();
    void startApply();
    void cancelRun();
    enum class Running { None, Scan, Check, Apply };
    void begin(Running what, const Site& site, const std::function<bool()>& start);
    void handleMachineDone(const SiteResult& result);
    void handleFinished(bool cancelled);
    void mergeScan();
    void setRunning(bool running);
    QString shownLineName(const QString& runName) const;
    void showNote(const QString& text, bool error);

    SettingsPanel& settings_;
    SiteRun run_;
    QString path_;
    bool filling_ = false;  // rows written by the window, not typed
    Running running_ = Running::None;
    Running lastRun_ = Running::None;
    std::vector<QString> scanLineNames_;  // the lines scanned, in the order given to the run
    QStringList portFailures_;            // the lines whose port failed in the run, and why
    std::optional<SiteReport> report_;    // the last check or write, once ended

    std::array<QLineEdit*, 5> texts_{};
    QTableWidget* lines_ = nullptr;
    QTableWidget* machines_ = nullptr;
    QTableWidget* profiles_ = nullptr;
    QPushButton* newButton_ = nullptr;
    QPushButton* openButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* saveAsButton_ = nullptr;
    QPushButton* scanButton_ = nullptr;
    QPushButton* applyButton_ = nullptr;
    QPushButton* checkButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QPushButton* addLineButton_ = nullptr;
    QPushButton* addMachineButton_ = nullptr;
    QPushButton* newProfileButton_ = nullptr;
    QPushButton* loadProfileButton_ = nullptr;
    QPushButton* takeProfileButton_ = nullptr;
    QSpinBox* scanFrom_ = nullptr;
    QSpinBox* scanTo_ = nullptr;
    QVBoxLayout* progressLayout_ = nullptr;
    std::vector<QProgressBar*> progress_;  // a line's, in the site's order; none for an idle line
    QLabel* note_ = nullptr;
};

}  // namespace cmdlookup
