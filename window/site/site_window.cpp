/*
 * Lets a user edit a site in tables, keep it in a file, and scan, check, write or watch its
 * machines. The panels put what is typed into document_; a save, a sheet, a run or the watching
 * first goes through siteOfTables, which refuses faulty tables with a note. Runs go through run_,
 * whose signals bring results back to the rows and, at the end, a record to the visit log. path_
 * is the open file; while it is empty the site has no log and cannot be written to its machines.
 * Construction makes the widgets, wires them, then loads an empty site.
 */
#include "window/site/site_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QShortcut>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "settings/settings_file.h"
#include "site/print/site_report_pdf.h"
#include "site/sheet/command_sheet.h"
#include "window/shared/byte_spin_box.h"
#include "window/shared/device_format.h"
#include "window/shared/file_dialogs.h"
#include "window/shared/settings_editor.h"
#include "window/site/site_board.h"
#include "window/site/site_faults.h"
#include "window/site/site_lines_panel.h"
#include "window/site/site_machines_panel.h"
#include "window/site/site_profiles_panel.h"
#include "window/site/site_run_panel.h"
#include "window/site/site_table.h"
#include "window/site/site_texts.h"
#include "window/site/site_texts_panel.h"

namespace cmdlookup {

namespace t = site_texts;
using namespace site_keys;

namespace {

// The button has no parent yet; it gets one when the layout it is added to is set on a widget.
QPushButton* Button(const char* text, const char* hint = nullptr) {
    auto* button = new QPushButton(text);
    if (hint != nullptr) {
        button->setToolTip(hint);
    }
    return button;
}

}  // namespace

SiteWindow::SiteWindow(SettingsEditor& settings, const QWidget* near)
    : QWidget(nullptr, ::Qt::Window) {
    // Like the main window, it keeps the program running while it is open: closing the main
    // window must not take unsaved changes with it unasked.
    QHBoxLayout* tools = makeTools();
    // makeTools has to run first: it makes sheetForm_ and sheetButton_, which this row only lays
    // out.
    QHBoxLayout* sheetTools = makeSheetTools();
    makePages(settings);
    note_ = new QLabel;
    note_->setWordWrap(true);
    note_->setTextInteractionFlags(::Qt::TextSelectableByMouse);
    auto* top = new QVBoxLayout(this);
    top->addLayout(tools);
    top->addLayout(sheetTools);
    top->addWidget(pages_, 1);
    top->addWidget(note_);

    // The wiring reaches into the pages, panels and buttons, so it follows their making. newSite
    // comes after it and leaves the window unmodified, with an empty path and no note.
    wirePages();
    wireTools();
    wireDocument();
    wireRun();

    newSite();
    updateBusy();
    placeNear(near);
}

// The file's buttons, the scan's range and the runs' buttons, in the order Tab takes them.
QHBoxLayout* SiteWindow::makeTools() {
    newButton_ = Button(t::kNew);
    openButton_ = Button(t::kOpen);
    saveButton_ = Button(t::kSave, t::kSaveHint);
    saveAsButton_ = Button(t::kSaveAs);
    // Made in the order Tab takes them: the range before the scan it is for.
    scanFrom_ = new ByteSpinBox;
    scanTo_ = new ByteSpinBox;
    scanTo_->setValue(255);
    scanButton_ = Button(t::kScanSite, t::kScanHint);
    applyButton_ = Button(t::kApply, t::kApplyHint);
    checkButton_ = Button(t::kCheck, t::kCheckHint);
    cancelButton_ = Button(t::kCancel);
    exportButton_ = Button(t::kExport);
    sheetForm_ = new QComboBox;
    for (const SheetForm& form : SheetForms()) {
        // The label is what the user sees; the name goes along as the item's data, and exportSheet
        // looks the form up by it, so a label can change without touching that lookup.
        sheetForm_->addItem(form.label, QString::fromLatin1(form.name));
    }
    sheetButton_ = Button(t::kExportSheet, t::kExportSheetHint);
    auto* tools = new QHBoxLayout;
    for (QPushButton* button : {newButton_, openButton_, saveButton_, saveAsButton_}) {
        tools->addWidget(button);
    }
    tools->addStretch(1);
    auto* from = new QLabel(t::kScanFrom);
    // A buddy lets the label's Alt key, where its text has one, move the focus to the box.
    from->setBuddy(scanFrom_);
    auto* to = new QLabel(t::kScanTo);
    to->setBuddy(scanTo_);
    tools->addWidget(from);
    tools->addWidget(scanFrom_);
    tools->addWidget(to);
    tools->addWidget(scanTo_);
    for (QPushButton* button :
         {scanButton_, applyButton_, checkButton_, cancelButton_, exportButton_}) {
        tools->addWidget(button);
    }
    return tools;
}

QHBoxLayout* SiteWindow::makeSheetTools() {
    // The command sheet on a row of its own, so that the window still fits a laptop's 1280 pixels.
    auto* sheetTools = new QHBoxLayout;
    auto* form = new QLabel(t::kSheetForm);
    form->setBuddy(sheetForm_);
    sheetTools->addStretch(1);
    sheetTools->addWidget(form);
    sheetTools->addWidget(sheetForm_);
    sheetTools->addWidget(sheetButton_);
    return sheetTools;
}

// The pages: the tables, the board and the visit log, with the watching beside their tabs.
void SiteWindow::makePages(SettingsEditor& settings) {
    QWidget* tables = makeTablesPage(settings);
    // The board: the button that starts and stops the watching, what is watched, the tiles.
    watchButton_ = Button(t::kWatch, t::kWatchHint);
    watchNote_ = new QLabel(t::kNotWatching);
    board_ = new SiteBoard(document_);
    // The button and what is watched beside the pages' tabs: the board has the height.
    auto* watchRow = new QWidget;
    auto* watchLayout = new QHBoxLayout(watchRow);
    watchLayout->setContentsMargins(0, 0, 0, 2);
    watchLayout->addWidget(watchNote_);
    watchLayout->addWidget(watchButton_);

    // The visit log, read from its file whenever the page is shown or a record is added.
    visitLog_ = new QTableWidget(0, 6);
    visitLog_->setHorizontalHeaderLabels(
        {t::kLogTime, t::kLogTechnician, t::kLogKind, t::kLogLines, t::kLogOutcome, t::kLogFiles});
    visitLog_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    visitLog_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Tab leaves the table instead of walking through its cells.
    visitLog_->setTabKeyNavigation(false);
    visitLog_->setWordWrap(false);
    visitLog_->horizontalHeader()->setStretchLastSection(true);
    visitLog_->horizontalHeader()->resizeSection(0, 150);
    visitLog_->horizontalHeader()->resizeSection(4, 520);
    visitLog_->setToolTip(t::kLogHint);
    visitNote_ = new QLabel;
    visitNote_->setWordWrap(true);
    // The layout makes this page the parent of visitLog_, and logVisit relies on that when it
    // compares the current page with the table's parent. A widget put between the two would stop
    // the log from refreshing while it is shown.
    logPage_ = new QWidget;
    auto* logLayout = new QVBoxLayout(logPage_);
    logLayout->setContentsMargins(0, 4, 0, 0);
    logLayout->addWidget(visitNote_);
    logLayout->addWidget(visitLog_, 1);

    pages_ = new QTabWidget;
    pages_->addTab(tables, t::kTablesPage);
    pages_->addTab(board_, t::kBoardPage);
    pages_->addTab(logPage_, t::kLogPage);
    // The pages are chosen by Alt and their number (or Ctrl+Tab): Tab goes through what is on
    // the page.
    pages_->tabBar()->setFocusPolicy(::Qt::NoFocus);
    pages_->setCornerWidget(watchRow, ::Qt::TopRightCorner);
}

QWidget* SiteWindow::makeTablesPage(SettingsEditor& settings) {
    // The site's texts, the lines and the profiles on the left; the machines, the run's bars and
    // the note on the right.
    texts_ = new SiteTextsPanel(document_);
    lines_ = new SiteLinesPanel(document_);
    profiles_ = new SiteProfilesPanel(settings, document_);
    machines_ = new SiteMachinesPanel(document_);
    run_ = new SiteRunPanel;
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(texts_);
    leftLayout->addWidget(lines_, 1);
    leftLayout->addWidget(profiles_, 1);
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(machines_, 1);
    rightLayout->addWidget(run_);
    auto* columns = new QSplitter(::Qt::Horizontal);
    // Neither column can be dragged shut, so the tables and the run's bars stay in reach.
    columns->setChildrenCollapsible(false);
    columns->addWidget(left);
    columns->addWidget(right);
    columns->setStretchFactor(0, 2);
    columns->setStretchFactor(1, 3);
    return columns;
}

void SiteWindow::wirePages() {
    connect(pages_, &QTabWidget::currentChanged, this, [this](int) {
        // Records added while another page was shown are not put in the table by logVisit; reading
        // the log at each switch brings them in.
        if (pages_->currentWidget() == logPage_) {
            showVisitLog();
        }
    });
    connect(watchButton_, &QPushButton::clicked, this, &SiteWindow::toggleWatching);
    // The watching can also end without this button, as in closeEvent, so the button's text and
    // the locks follow the document's signal and not the click. The text for a started watching
    // needs the monitor's counts and is set by toggleWatching.
    connect(&document_, &SiteDocument::watchingChanged, this, [this](bool watching) {
        watchButton_->setText(watching ? t::kStopWatch : t::kWatch);
        updateBusy();
        if (!watching) {
            watchNote_->setText(t::kNotWatching);
        }
    });
    connect(board_, &SiteBoard::acted, this, &SiteWindow::acted);
    // Connected to the inner run, whose finished signal tells whether it was cancelled; logRun
    // puts that in the record.
    connect(&run_->run(), &SiteRun::finished, this, &SiteWindow::logRun);
}

void SiteWindow::wireTools() {
    connect(newButton_, &QPushButton::clicked, this, [this] {
        // A false answer, from cancel or from a save that did not happen, leaves the site as it
        // is.
        if (settleChanges()) {
            newSite();
        }
    });
    connect(openButton_, &QPushButton::clicked, this, &SiteWindow::askOpen);
    connect(saveButton_, &QPushButton::clicked, this, &SiteWindow::askSave);
    connect(saveAsButton_, &QPushButton::clicked, this, &SiteWindow::askSaveAs);
    connect(scanButton_, &QPushButton::clicked, this, &SiteWindow::startScan);
    connect(applyButton_, &QPushButton::clicked, this, &SiteWindow::startApply);
    connect(checkButton_, &QPushButton::clicked, this, &SiteWindow::startCheck);
    connect(cancelButton_, &QPushButton::clicked, run_, &SiteRunPanel::cancel);
    connect(exportButton_, &QPushButton::clicked, this, &SiteWindow::askExport);
    connect(sheetButton_, &QPushButton::clicked, this, &SiteWindow::askSheet);
    auto* save = new QShortcut(QKeySequence::Save, this);
    connect(save, &QShortcut::activated, this, &SiteWindow::askSave);
}

void SiteWindow::wireDocument() {
    // Whatever is typed is checked at once: every faulty cell marked.
    connect(&document_, &SiteDocument::changed, this, [this] {
        // Changes signalled while showSite loads a site are not the user's: they must not mark the
        // window as modified. showSite marks the faults itself once the load is over.
        if (loading_) {
            return;
        }
        markModified();
        // Ports are looked at here only while the note on show lists port faults too. Otherwise
        // typing marks the other faults and leaves a missing port to be named when a run is
        // started.
        const QStringList faults = markFaults(faultNote_ && faultNotePorts_);
        // A fault note listed what the cells held: it follows them, and goes once they are mended.
        if (faultNote_) {
            const bool ports = faultNotePorts_;
            if (faults.isEmpty()) {
                showNote(QString(), false);
            } else {
                showFaults(faults, ports);
            }
        }
    });
    connect(profiles_, &SiteProfilesPanel::noted, this, &SiteWindow::showNote);
    connect(machines_->addButton(), &QPushButton::clicked, this,
            [this] { machines_->addMachine(lines_->name(0), profiles_->name(0)); });
}

void SiteWindow::wireRun() {
    connect(run_, &SiteRunPanel::runningChanged, this, [this](bool running) {
        // Old results go when a run starts and not when it ends: they do not mix with the new
        // ones, and those stay on show afterwards.
        if (running) {
            document_.clearResults();
        }
        updateBusy();
    });
    connect(run_, &SiteRunPanel::machineDone, this, [this](SiteResult result) {
        // The run's machines are those chosen: each result goes to its row.
        if (result.machine < runRows_.size()) {
            result.machine = runRows_[result.machine];
            document_.setResult(result);
        }
    });
    connect(run_, &SiteRunPanel::scanned, this, &SiteWindow::mergeScan);
    connect(run_, &SiteRunPanel::noted, this, [this](const QString& text, bool error) {
        // A check or write that left lines out says so with its end.
        if (!run_->running() && !runNotes_.isEmpty() &&
            run_->lastRun() != SiteRunPanel::Running::Scan && text != t::kRunning) {
            showNote(text + u'\n' + runNotes_.join(u'\n'), true);
            return;
        }
        showNote(text, error);
    });
}

// Its size, within the screen of the window it was opened from.
void SiteWindow::placeNear(const QWidget* near) {
    const QSize wanted(1180, 720);
    // Without a window to go by, this window's own screen is used, and without any screen the
    // wanted size stands. With 1024 by 700 pixels free, boundedTo gives 1024 by 700; with 1920 by
    // 1040 free the size stays 1180 by 720.
    const QScreen* nearScreen = near != nullptr ? near->screen() : screen();
    const QRect screen = nearScreen != nullptr ? nearScreen->availableGeometry() : QRect();
    resize(screen.isValid() ? wanted.boundedTo(screen.size()) : wanted);
}

SiteWindow::~SiteWindow() {
    // The run ends before the panels go: nothing it reports may reach them.
    run_->disconnect(this);
    run_->disconnect(&document_);
    run_->cancel();
    // So does the watching: its last words reach no panel.
    document_.disconnect();
    document_.stopWatching();
}

SiteRun& SiteWindow::run() {
    return run_->run();
}

// i is the panel's index, 0 to 4, and is used unchecked. This and the accessors below hand out
// widgets that the panels go on using.
QLineEdit* SiteWindow::textEdit(int i) const {
    return texts_->edit(i);
}
QTableWidget* SiteWindow::lines() const {
    return lines_->table();
}
QTableWidget* SiteWindow::machines() const {
    return machines_->table();
}
QTableWidget* SiteWindow::profiles() const {
    return profiles_->table();
}
QPushButton* SiteWindow::addLineButton() const {
    return lines_->addButton();
}
QPushButton* SiteWindow::addMachineButton() const {
    return machines_->addButton();
}
QPushButton* SiteWindow::newProfileButton() const {
    return profiles_->newButton();
}
QPushButton* SiteWindow::loadProfileButton() const {
    return profiles_->loadButton();
}
QPushButton* SiteWindow::takeProfileButton() const {
    return profiles_->takeButton();
}
QList<QProgressBar*> SiteWindow::progressBars() const {
    return run_->progressBars();
}

// ---- The tables and the file ----

void SiteWindow::newSite() {
    showSite(Site{});
    // With the path gone, the next save asks for a name and nothing more is logged beside the old
    // file.
    path_.clear();
    // Otherwise an export could still write the report of the site that was shown before.
    run_->forgetReport();
    setWindowModified(false);
    updateTitle();
    showNote(QString(), false);
}

// Puts a site in the tables without counting it as the user's change: loading_ is up just around
// the load, and the faults are then marked once for the whole site. Ports are left out, so opening
// a site whose ports are not on this computer marks nothing for that reason.
void SiteWindow::showSite(const Site& site) {
    loading_ = true;
    document_.load(site);
    loading_ = false;
    run_->removeBars();
    markFaults(false);
    emit siteChanged();
}

// Checks the rows as they stand, hands each panel its faults to mark and gives back their texts:
// lines first, then machines, then profiles. An empty list means no fault. The machines are
// checked together with the lines and profiles, because a machine's row names one of each, so a
// change in one table can put a fault in another.
QStringList SiteWindow::markFaults(bool ports) {
    const QJsonArray lines = document_.linesJson();
    std::vector<FieldFault> lineFaults = LineFaults(lines);
    if (ports) {
        for (const FieldFault& fault : PortFaults(lines)) {
            lineFaults.push_back(fault);  // after the reader's: a cell's first fault is shown
        }
    }
    QStringList faults = lines_->markFaults(lineFaults);
    faults << machines_->markFaults(
        MachineFaults(document_.machinesJson(), lines, document_.profilesJson()));
    faults << profiles_->markFaults(ProfileFaults(document_.profileNames()));
    return faults;
}

// Gives nothing while the window is hidden or when the tables cannot be read as a site. It marks
// no cell and shows no note, so asking changes nothing on the screen.
std::optional<Site> SiteWindow::openSiteShown() const {
    if (!isVisible()) {
        return std::nullopt;
    }
    return document_.read().site;
}

void SiteWindow::showFaults(const QStringList& faults, bool ports) {
    constexpr qsizetype kListed = 10;
    // With 13 faults the note gives the count 13, lists the first 10 and ends with 3 more; with 10
    // or fewer that last line is left out.
    QStringList note{QString(t::kFaults).arg(faults.size())};
    note << faults.mid(0, kListed);
    if (faults.size() > kListed) {
        note << QString(t::kMoreFaults).arg(faults.size() - kListed);
    }
    showNote(note.join(u'\n'), true);
    // Has to follow showNote, which clears this flag. While it is set, the handler for changed
    // rewrites the list as cells are mended.
    faultNote_ = true;
    faultNotePorts_ = ports;
}

// Turns the tables into a Site, or shows a note and gives nothing. Without missingPorts a fault
// refuses the site, and forRun decides whether a missing port counts as one. With missingPorts, a
// missing port alone does not refuse it: each port fault adds two entries, its text and then the
// line's name. The site returned still holds those lines; planRun takes their machines out.
std::optional<Site> SiteWindow::siteOfTables(bool forRun, QStringList* missingPorts) {
    // A cell still being edited (Ctrl+S or a button's Alt key pressed in it) is taken as typed:
    // its editor losing the focus hands its text to the table.
    for (QTableWidget* table : {lines(), machines(), profiles()}) {
        // An open cell editor is a child of the table's viewport, so a focus in there means a cell
        // is being edited. It is asked for anew at each table because setFocus below moves it.
        const QWidget* focus = QApplication::focusWidget();
        if (focus != nullptr && table->viewport()->isAncestorOf(focus)) {
            table->setFocus();
        }
    }
    if (missingPorts != nullptr) {
        // The lines whose local port is not here are marked and left out; the others run.
        missingPorts->clear();
        // Ports are left out of this first check, so that only a fault of another kind stops the
        // run.
        if (!markFaults(false).isEmpty()) {
            showFaults(markFaults(true), true);  // a missing port is named among the others
            return std::nullopt;
        }
        // No other fault is left at this point, so this marks the port faults alone; their texts
        // are gathered below.
        markFaults(true);
        const QJsonArray lines = document_.linesJson();
        for (const FieldFault& fault : PortFaults(lines)) {
            const QString name = lines[fault.row].toObject().value(kNameKey).toString();
            missingPorts->append(QString(t::kLineLeftOut).arg(name, fault.reason));
            missingPorts->append(name);
        }
    } else if (const QStringList faults = markFaults(forRun); !faults.isEmpty()) {
        showFaults(faults, forRun);
        return std::nullopt;
    }
    SiteRead read = document_.read();
    // The checks passed, but the reader can still refuse the tables; its own error is then shown.
    if (!read.site) {
        showNote(read.error, true);
        return std::nullopt;
    }
    // Moved explicitly because read.site is a member of a local variable, which a plain return
    // would copy.
    return std::move(read.site);
}

// Reads the file before touching the tables: on an error the site on show, its path and its
// modified mark stay as they were. The text returned is the error, empty on success, as with
// saveSite and the exports. Unsaved changes are asked about by askOpen, not here.
QString SiteWindow::openSite(const QString& path) {
    const SiteRead read = ReadSiteFile(path);
    if (!read.site) {
        showNote(read.error, true);
        return read.error;
    }
    showSite(*read.site);
    path_ = path;
    run_->forgetReport();
    setWindowModified(false);
    updateTitle();
    showNote(
        QString(t::kOpened).arg(path).arg(read.site->lines.size()).arg(read.site->machines.size()),
        false);
    return {};
}

// path_ and the modified mark change only after the file is written. A failed save under a new
// name therefore leaves the window on its old file, with its changes still to be saved.
QString SiteWindow::saveSite(const QString& path) {
    const std::optional<Site> site = siteOfTables();
    if (!site) {
        // siteOfTables has just shown why it refused, so the note's text serves as the error.
        return note_->text();
    }
    if (const QString error = WriteSiteFile(path, *site); !error.isEmpty()) {
        showNote(error, true);
        return error;
    }
    path_ = path;
    setWindowModified(false);
    updateTitle();
    showNote(QString(t::kSaved).arg(path), false);
    return {};
}

// Writes the report that run_ holds without reading the tables, so faults in the cells do not
// stand in its way.
QString SiteWindow::exportReport(const QString& path) {
    const std::optional<SiteReport>& report = run_->report();
    if (!report) {
        showNote(t::kNothingToExport, true);
        return t::kNothingToExport;
    }
    // The file is written only if its path is accepted, as || skips the second half otherwise.
    // Either way error holds the text of whichever step failed.
    if (QString error = SiteReportPathError(path);
        !error.isEmpty() || !(error = WriteSiteReportFile(path, *report)).isEmpty()) {
        showNote(error, true);
        return error;
    }
    showNote(QString(t::kExported).arg(path), false);
    return {};
}

QString SiteWindow::exportSheet(const QString& path) {
    const std::optional<Site> site = siteOfTables();
    if (!site) {
        return note_->text();
    }
    // A site without a file has nothing the sheet could overwrite, so the test is skipped for it.
    if (const QString error = path_.isEmpty() ? QString() : SheetOverwritesSite(path, path_);
        !error.isEmpty()) {
        showNote(error, true);
        return error;
    }
    const std::optional<SheetForm> form = SheetFormNamed(sheetForm_->currentData().toString());
    // If the chosen name is not found, the first form is taken, so SheetForms must hold at least
    // one.
    const CommandSheet sheet = SiteSheet(*site, form ? *form : SheetForms().front());
    if (const QString error = WriteSheetFile(path, sheet); !error.isEmpty()) {
        showNote(error, true);
        return error;
    }
    // Totals over the sheet's lines for the note: two lines with 3 and 4 machines count as 7.
    int machines = 0;
    qsizetype rows = 0;
    for (const SheetSection& line : sheet.lines) {
        machines += line.machines;
        rows += static_cast<qsizetype>(line.rows.size());
    }
    showNote(QString(t::kSheetExported).arg(path).arg(sheet.lines.size()).arg(machines).arg(rows),
             false);
    return {};
}

void SiteWindow::askOpen() {
    // Settled before the file is asked for, so a user who cancels there is not shown a file dialog
    // as well.
    if (!settleChanges()) {
        return;
    }
    const QString path = AskOpenFileName(this, t::kOpenTitle, t::kFilter);
    if (!path.isEmpty()) {
        openSite(path);
    }
}

// True means the file was written; settleChanges relies on this before it lets the site go.
bool SiteWindow::askSave() {
    if (path_.isEmpty()) {
        return askSaveAs();
    }
    return saveSite(path_).isEmpty();
}

bool SiteWindow::askSaveAs() {
    const QString name = path_.isEmpty() ? QString(t::kFileName) : QFileInfo(path_).fileName();
    const QString path = AskSaveFileName(this, t::kSaveTitle, name, t::kFilter);
    // An empty path means the dialog was cancelled; saveSite is then not called and the answer is
    // false.
    return !path.isEmpty() && saveSite(path).isEmpty();
}

void SiteWindow::askExport() {
    // exportReport makes the same test, but only after a file was picked; here the user hears of
    // it before the dialog.
    if (!run_->report()) {
        showNote(t::kNothingToExport, true);
        return;
    }
    const QString base =
        path_.isEmpty() ? QString(t::kUntitled) : QFileInfo(path_).completeBaseName();
    const QString path = AskSaveFileName(this, t::kExportTitle, QString(t::kExportName).arg(base),
                                         t::kExportFilter, siteFolder());
    if (!path.isEmpty()) {
        exportReport(path);
    }
}

void SiteWindow::askSheet() {
    // A site that cannot be read has its faults named before a file is asked for.
    if (!siteOfTables()) {
        return;
    }
    const QString base =
        path_.isEmpty() ? QString(t::kUntitled) : QFileInfo(path_).completeBaseName();
    const QString path = AskSaveFileName(this, t::kSheetTitle, QString(t::kSheetName).arg(base),
                                         t::kSheetFilter, siteFolder());
    if (!path.isEmpty()) {
        exportSheet(path);
    }
}

QString SiteWindow::siteFolder() const {
    // A site's report and sheet are kept beside its file.
    return path_.isEmpty() ? QString() : QFileInfo(path_).absolutePath();
}

// Tells whether the caller may let the site go: true if nothing changed, if the save was written,
// or on discard. Cancel, Escape and a save that failed or was called off give false, and the
// caller must then stop.
bool SiteWindow::settleChanges() {
    if (!isWindowModified()) {
        return true;
    }
    QMessageBox box(QMessageBox::Question, t::kUnsavedTitle,
                    QString(t::kUnsavedQuestion)
                        .arg(path_.isEmpty() ? QString(t::kUntitled) : QFileInfo(path_).fileName()),
                    QMessageBox::NoButton, this);
    QPushButton* save = box.addButton(t::kSaveButton, QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(t::kDiscardButton, QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(t::kCancelButton, QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save) {
        return askSave();
    }
    return box.clickedButton() == discard;
}

// The signal goes out even if the window is already marked, because the site's content has changed
// once more.
void SiteWindow::markModified() {
    setWindowModified(true);
    emit siteChanged();
}

void SiteWindow::updateTitle() {
    setWindowTitle(QString(t::kWindowTitle)
                       .arg(path_.isEmpty() ? QString(t::kUntitled) : QFileInfo(path_).fileName()));
}

void SiteWindow::closeEvent(QCloseEvent* event) {
    // Asked first, so that a close called off leaves a run or the watching going.
    if (!settleChanges()) {
        event->ignore();
        return;
    }
    run_->cancel();
    document_.stopWatching();  // a closed window watches nothing
    QWidget::closeEvent(event);
}

void SiteWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // What openSiteShown gives depends on the window being visible, so showing and hiding count as
    // a change for whoever listens.
    emit siteChanged();
}

void SiteWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit siteChanged();
}

// ---- The runs ----

void SiteWindow::startScan() {
    // A scan is refused if a line's port is missing, whereas a check or a write leaves such lines
    // out and goes on with the others.
    const std::optional<Site> site = siteOfTables(true);
    if (!site) {
        return;
    }
    const int from = scanFrom_->value();
    // An end below the start is raised to it: 20 to 5 is started as 20 to 20.
    run_->startScan(*site, from, std::max(from, scanTo_->value()));
}

// Works out what a check or a write covers: the site cut down to the chosen machines, their rows
// in the table, their lines, and the notes on lines left out. plan.rows and the plan's machines
// grow together, so entry k of one belongs to entry k of the other; the machineDone handler needs
// this to find a result's row.
std::optional<SiteWindow::RunPlan> SiteWindow::planRun() {
    QStringList missing;
    std::optional<Site> site = siteOfTables(true, &missing);
    if (!site) {
        return std::nullopt;
    }
    RunPlan plan;
    // missing holds a note and a line's name, by twos.
    QStringList left;
    // For lines A and B without ports, missing is {note A, A, note B, B}; this gives the notes
    // {note A, note B} and left {A, B}.
    for (qsizetype i = 0; i + 1 < missing.size(); i += 2) {
        plan.notes << missing[i];
        left << missing[i + 1];
    }
    // The machines whose rows are chosen, else the machines of the lines whose rows are chosen,
    // else every machine.
    QList<int> rows;
    for (const QModelIndex& index : machines()->selectionModel()->selectedRows()) {
        rows << index.row();
    }
    QStringList chosenLines;
    for (const QModelIndex& index : lines()->selectionModel()->selectedRows()) {
        // The table's row is used as an index into the site's lines, so the site must keep the
        // lines in the table's order, none skipped.
        chosenLines << site->lines[static_cast<std::size_t>(index.row())].name;
    }
    std::sort(rows.begin(), rows.end());
    // The copy keeps the rest of the site, the lines among it, and only its machines are chosen
    // anew.
    Site run = *site;
    run.machines.clear();
    for (std::size_t i = 0; i < site->machines.size(); ++i) {
        const SiteMachine& machine = site->machines[i];
        const bool chosen = !rows.isEmpty()          ? rows.contains(static_cast<int>(i))
                            : !chosenLines.isEmpty() ? chosenLines.contains(machine.line)
                                                     : true;
        // Choosing a machine does not bring back a line whose port is missing. A line's name is
        // taken once, at its first machine: machines on A, B, A give the lines A, B.
        if (chosen && !left.contains(machine.line)) {
            run.machines.push_back(machine);
            plan.rows.push_back(i);
            if (!plan.lines.contains(machine.line)) {
                plan.lines << machine.line;
            }
        }
    }
    // Without lines left out, a plan with no machines is still handed on, and the run itself deals
    // with it.
    if (plan.rows.empty() && !left.isEmpty()) {
        // Every line chosen is without its port: nothing to run.
        showNote(plan.notes.join(u'\n'), true);
        return std::nullopt;
    }
    plan.site = std::move(run);
    return plan;
}

// An empty backup path stands for a check, so a write has to bring one. The rows and notes are set
// before the run starts, because the handlers for its signals read them.
void SiteWindow::startPlanned(const RunPlan& plan, const QString& backup) {
    runRows_ = plan.rows;
    runNotes_ = plan.notes;
    if (backup.isEmpty()) {
        run_->startCheck(plan.site, plan.lines);
    } else {
        run_->startApply(plan.site, backup, plan.lines, logSitePath());
    }
}

void SiteWindow::startCheck() {
    if (const std::optional<RunPlan> plan = planRun()) {
        startPlanned(*plan, QString());
    }
}

// The tables, the site's own file and the ports are checked in turn before the question is put. If
// there are machines, only the write button starts the run.
void SiteWindow::startApply() {
    const std::optional<RunPlan> plan = planRun();
    if (!plan) {
        return;
    }
    const Site& site = plan->site;
    // The backup's path is made from that of the site's file, so a site that was never saved has
    // no place for one.
    if (path_.isEmpty()) {
        showNote(t::kSaveFirst, true);
        return;
    }
    if (const QString error = SitePortsError(site); !error.isEmpty()) {
        showNote(error, true);
        return;
    }
    // The backup is of the site (for a backup opened, of the site it was made of), beside it.
    const QString backup = SiteBackupPath(logSitePath());
    if (site.machines.empty()) {
        // Nothing to ask about: the run refuses it before anything is read or written.
        startPlanned(*plan, backup);
        return;
    }
    QStringList counts;
    for (const SiteLine& line : site.lines) {
        const auto count = std::count_if(site.machines.begin(), site.machines.end(),
                                         [&](const SiteMachine& m) { return m.line == line.name; });
        // The plan keeps lines of which no machine was chosen; they are not named in the question.
        if (count > 0) {
            counts << QString(t::kApplyLine).arg(line.name).arg(count);
        }
    }
    // The lines and the file's name go in with a single arg call, so a line whose name holds
    // something like %3 is not taken for a place to fill in.
    QString question = QString(t::kApplyQuestion)
                           .arg(site.machines.size())
                           .arg(counts.join(t::kApplyLineSeparator), QFileInfo(backup).fileName());
    if (!plan->notes.isEmpty()) {
        question += u'\n' + plan->notes.join(u'\n');
    }
    QMessageBox box(QMessageBox::Question, t::kApplyTitle, question, QMessageBox::NoButton, this);
    QPushButton* write = box.addButton(t::kWriteButton, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(t::kCancelButton, QMessageBox::RejectRole);
    box.setDefaultButton(write);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() != write) {
        return;
    }
    startPlanned(*plan, backup);
}

// The machines a scan found join the table, those already in it (same line and address) left as
// they are; their settings go to a profile with the same settings, or to a new one.
void SiteWindow::mergeScan() {
    const Site& scanned = run_->run().scannedSite();
    int added = 0;
    for (const SiteMachine& machine : scanned.machines) {
        // The same name is used for the lookup and for the new row; if they differed, a machine
        // already in the table could be added again.
        const QString line = run_->shownLineName(machine.line);
        if (document_.hasMachine(line, machine.address)) {
            continue;
        }
        QJsonObject row;
        row.insert(kNameKey, QString());
        row.insert(kLineKey, line);
        row.insert(kAddressKey, Hex(machine.address));
        // Reached only for machines that join, so one already in the table does not bring a new
        // profile with it.
        row.insert(kProfileKey,
                   document_.profileFor(WantedOf(scanned, machine), t::kNewProfileName));
        document_.addMachine(row);
        ++added;
    }
    QStringList lines;
    // For 8 machines found of which 5 were in the table, the note gets the numbers 8 and 3.
    lines << QString(t::kScanFinished).arg(scanned.machines.size()).arg(added);
    // scanFaults gets the note's list too, and its answer decides whether the note is shown as an
    // error.
    const bool fault = run_->scanFaults(&lines);
    showNote(lines.join(u'\n'), fault);
}

// Sets the locks for a run or the watching. The tables must hold still meanwhile: results go to
// rows by the numbers kept in runRows_, and a row added or removed would shift them. The save
// buttons and the sheet are not locked.
void SiteWindow::updateBusy() {
    const bool running = run_->running();
    const bool busy = running || document_.watching();
    for (QWidget* widget :
         std::initializer_list<QWidget*>{newButton_, openButton_, scanButton_, applyButton_,
                                         checkButton_, exportButton_, scanFrom_, scanTo_}) {
        widget->setEnabled(!busy);
    }
    cancelButton_->setEnabled(running);
    // Stays on during the watching, since the same button ends it; a run has to end before the
    // watching can start.
    watchButton_->setEnabled(!running);
    texts_->setRunning(busy);
    lines_->setRunning(busy);
    machines_->setRunning(busy);
    profiles_->setRunning(busy);
    if (running) {
        // The button that started the run is now disabled and cannot keep the focus, so it goes to
        // the one that can end the run.
        cancelButton_->setFocus();
    }
}

// ---- The board ----

void SiteWindow::toggleWatching() {
    if (document_.watching()) {
        document_.stopWatching();
        return;
    }
    // Read for its checks, ports included. The site itself is not passed on: the document starts
    // the watching from its own rows.
    const std::optional<Site> site = siteOfTables(true);
    if (!site) {
        return;
    }
    if (const QString error = document_.startWatching(); !error.isEmpty()) {
        showNote(error, true);
        return;
    }
    const SiteMonitor* monitor = document_.monitor();
    watchNote_->setText(
        QString(t::kWatching).arg(monitor->lines().size()).arg(monitor->machines().size()));
    showNote(QString(), false);
    pages_->setCurrentWidget(board_);
    // A board without tiles leaves the focus where it is, since front needs at least one.
    if (!board_->tiles().empty()) {
        board_->tiles().front()->setFocus();
    }
}

void SiteWindow::acted(const ActionResult& result) {
    // live stays null if there is no monitor or it gives no machine for this line and address; the
    // record is then made without output names.
    const MachineLive* live = document_.monitor() != nullptr
                                  ? document_.monitor()->machine(result.line, result.address)
                                  : nullptr;
    const std::optional<OutputNames> names =
        live != nullptr ? std::optional(live->outputNames) : std::nullopt;
    // What was done, the output by its name, as its record says it.
    const VisitRecord record = ActionVisitRecord(
        result, document_.texts().value(QString::fromLatin1(kTechnicianKey)).toString(), names);
    const QString& what = record.note;
    QString place = result.line;
    // A line's action is placed by the line alone. One on a machine adds the address, and the name
    // if it has one.
    if (!IsLineAction(result.action)) {
        place = result.name.isEmpty()
                    ? QString(t::kMachinePlaceUnnamed).arg(result.line, Hex(result.address))
                    : QString(t::kMachinePlace).arg(result.line, Hex(result.address), result.name);
    }
    // An action sent but not confirmed is shown as an error and still logged; one that was not
    // sent is shown but not logged.
    showNote(QString(t::kActed).arg(place, what, result.text), !result.confirmed);
    if (!result.sent) {
        return;  // nothing was done
    }
    logVisit(record);
}

// ---- The visit log ----

void SiteWindow::logRun(bool cancelled) {
    const SiteRun& run = run_->run();
    // All three must hold: a run that failed after its first result or finding did do something,
    // and is logged with what it has.
    if (!run.error().isEmpty() && run.results().empty() && run.findings().empty()) {
        return;  // nothing was done
    }
    VisitRecord record;
    record.timeMs = QDateTime::currentMSecsSinceEpoch();
    record.technician = document_.texts().value(QString::fromLatin1(kTechnicianKey)).toString();
    switch (run_->lastRun()) {
        case SiteRunPanel::Running::Scan:
            record.kind = VisitKind::Scan;
            for (const ScanFinding& finding : run.findings()) {
                const QString line = run_->shownLineName(finding.line);
                record.machines.push_back(
                    {line, finding.address, QString(), ScanOutcomeText(finding.error)});
            }
            // Taken from the run's site and not from the findings, so a line on which nothing
            // answered is in the record too.
            for (const SiteLine& line : run.site().lines) {
                record.lines << run_->shownLineName(line.name);
            }
            break;
        case SiteRunPanel::Running::Check:
        case SiteRunPanel::Running::Apply:
            // A site with backupOf set is a backup, so writing it is logged as a restore and not
            // as an ordinary write.
            record.kind = run_->lastRun() == SiteRunPanel::Running::Check ? VisitKind::Check
                          : run.site().backupOf.isEmpty()                 ? VisitKind::Apply
                                                                          : VisitKind::Restore;
            for (const SiteResult& result : run.results()) {
                record.machines.push_back(
                    {result.line, result.address, result.name, SiteOutcomeText(result)});
                // Each line is named once however many machines it has, in the order of their
                // results.
                if (!record.lines.contains(result.line)) {
                    record.lines << result.line;
                }
            }
            record.backup = QFileInfo(run.backupPath()).fileName();
            break;
        case SiteRunPanel::Running::None:
            return;
    }
    QStringList notes;
    if (cancelled) {
        notes << t::kLogCancelled;
    }
    notes << run.portErrors();
    record.note = notes.join(t::kLogListSeparator);
    logVisit(record);
}

// VisitSitePath picks the path from the open file and the site; if the tables cannot be read as a
// site, the open file's path is used. Backup and log both go by this path, which keeps them with
// the same site.
QString SiteWindow::logSitePath() const {
    const SiteRead read = document_.read();
    return read.site ? VisitSitePath(path_, *read.site) : path_;
}

void SiteWindow::logVisit(const VisitRecord& record) {
    if (path_.isEmpty()) {
        return;  // a site not saved has no place for its log
    }
    if (const QString error = AppendVisit(logSitePath(), record); !error.isEmpty()) {
        // Added to the note on show and not put in its place, so the outcome of the action can
        // still be read. acted therefore shows its note before it logs.
        showNote(note_->text() + u'\n' + QString(t::kLogNotWritten).arg(error), true);
    }
    if (pages_->currentWidget() == visitLog_->parentWidget()) {
        showVisitLog();
    }
}

void SiteWindow::showVisitLog() {
    // Emptied before anything else, so that an unsaved site does not go on showing the rows of the
    // site before it.
    visitLog_->setRowCount(0);
    if (path_.isEmpty()) {
        visitNote_->setText(t::kLogNoFile);
        return;
    }
    const VisitLogRead read = ReadVisitLog(logSitePath());
    QStringList notes;
    // An error does not end the method: whatever records and notes came with it are still shown.
    if (!read.error.isEmpty()) {
        notes << read.error;
    } else {
        notes << QString(t::kLogShown).arg(VisitLogPath(logSitePath())).arg(read.records.size());
    }
    notes << read.notes;
    visitNote_->setText(notes.join(u'\n'));
    // The newest first.
    for (auto it = read.records.rbegin(); it != read.records.rend(); ++it) {
        const VisitRecord& record = *it;
        const int row = visitLog_->rowCount();
        visitLog_->insertRow(row);
        QStringList outcome = {VisitOutcomesText(record)};
        if (!record.note.isEmpty()) {
            outcome << record.note;
        }
        QStringList files;
        // Empty names are skipped, or the joined text would have a separator with nothing beside
        // it.
        for (const QString& file : {record.backup, record.report}) {
            if (!file.isEmpty()) {
                files << file;
            }
        }
        // The cells stand in the order of the headers set in makePages, and one added here needs
        // its header and column there. The record's time is in milliseconds since the epoch and is
        // shown in local time.
        const QStringList cells = {QDateTime::fromMSecsSinceEpoch(record.timeMs)
                                       .toLocalTime()
                                       .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                   record.technician,
                                   VisitKindText(record.kind),
                                   record.lines.join(t::kLogListSeparator),
                                   outcome.join(t::kLogListSeparator),
                                   files.join(t::kLogListSeparator)};
        for (int c = 0; c < static_cast<int>(cells.size()); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // Wrapping is off and the columns cut long texts short, so the whole text is in the
            // tooltip. setItem then hands the item to the table, which deletes it with its row.
            item->setToolTip(cells[c]);
            visitLog_->setItem(row, c, item);
        }
    }
}

// A plain note takes the place of a fault list, so clearing the flag keeps later typing from
// writing over it.
void SiteWindow::showNote(const QString& text, bool error) {
    faultNote_ = false;
    ShowNote(note_, text, error);
}

}  // namespace cmdlookup
