#include "window/site/site_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "link/settings_file.h"
#include "site/command_sheet.h"
#include "site/site_report_pdf.h"
#include "window/device/settings_panel.h"
#include "window/shared/byte_spin_box.h"
#include "window/shared/device_format.h"
#include "window/shared/file_dialogs.h"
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

QPushButton* Button(const char* text, const char* hint = nullptr) {
    auto* button = new QPushButton(text);
    if (hint != nullptr) {
        button->setToolTip(hint);
    }
    return button;
}

}  // namespace

SiteWindow::SiteWindow(SettingsPanel& settings) : QWidget(nullptr, ::Qt::Window) {
    // Like the main window, it keeps the program running while it is open: closing the main
    // window must not take unsaved changes with it unasked.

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
        sheetForm_->addItem(form.label, QString::fromLatin1(form.name));
    }
    sheetButton_ = Button(t::kExportSheet, t::kExportSheetHint);
    auto* tools = new QHBoxLayout;
    for (QPushButton* button : {newButton_, openButton_, saveButton_, saveAsButton_}) {
        tools->addWidget(button);
    }
    tools->addStretch(1);
    auto* from = new QLabel(t::kScanFrom);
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
    // The command sheet on a row of its own, so that the window still fits a laptop's 1280 pixels.
    auto* sheetTools = new QHBoxLayout;
    auto* form = new QLabel(t::kSheetForm);
    form->setBuddy(sheetForm_);
    sheetTools->addStretch(1);
    sheetTools->addWidget(form);
    sheetTools->addWidget(sheetForm_);
    sheetTools->addWidget(sheetButton_);

    // The site's texts, the lines and the profiles on the left; the machines, the run's bars and
    // the note on the right.
    texts_ = new SiteTextsPanel;
    lines_ = new SiteLinesPanel;
    profiles_ = new SiteProfilesPanel(settings);
    machines_ = new SiteMachinesPanel;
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
    note_ = new QLabel;
    note_->setWordWrap(true);
    note_->setTextInteractionFlags(::Qt::TextSelectableByMouse);
    rightLayout->addWidget(note_);
    auto* columns = new QSplitter(::Qt::Horizontal);
    columns->setChildrenCollapsible(false);
    columns->addWidget(left);
    columns->addWidget(right);
    columns->setStretchFactor(0, 2);
    columns->setStretchFactor(1, 3);
    auto* top = new QVBoxLayout(this);
    top->addLayout(tools);
    top->addLayout(sheetTools);
    top->addWidget(columns, 1);

    connect(newButton_, &QPushButton::clicked, this, [this] {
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

    // Whatever is typed is checked at once: every faulty cell marked.
    connect(texts_, &SiteTextsPanel::edited, this, &SiteWindow::markModified);
    const auto edited = [this] {
        markModified();
        markFaults(false);
    };
    connect(lines_, &SiteLinesPanel::modified, this, edited);
    connect(machines_, &SiteMachinesPanel::modified, this, edited);
    connect(profiles_, &SiteProfilesPanel::modified, this, edited);
    // A result stands beside the settings and the line it was found with, never beside others.
    connect(lines_, &SiteLinesPanel::lineEdited, this, [this](const QString& name) {
        machines_->clearResults(SiteMachinesPanel::Line, name);
    });
    connect(profiles_, &SiteProfilesPanel::profileEdited, this, [this](const QString& name) {
        machines_->clearResults(SiteMachinesPanel::Profile, name);
    });
    connect(lines_, &SiteLinesPanel::renamed, this,
            [this](const QString& before, const QString& after) {
                machines_->follow(SiteMachinesPanel::Line, before, after);
            });
    connect(profiles_, &SiteProfilesPanel::renamed, this,
            [this](const QString& before, const QString& after) {
                machines_->follow(SiteMachinesPanel::Profile, before, after);
            });
    connect(profiles_, &SiteProfilesPanel::noted, this, &SiteWindow::showNote);
    connect(machines_->addButton(), &QPushButton::clicked, this,
            [this] { machines_->addMachine(lines_->name(0), profiles_->name(0)); });

    connect(run_, &SiteRunPanel::runningChanged, this, [this](bool running) {
        if (running) {
            machines_->clearResults();
        }
        setRunning(running);
    });
    connect(run_, &SiteRunPanel::machineDone, machines_, &SiteMachinesPanel::showResult);
    connect(run_, &SiteRunPanel::scanned, this, &SiteWindow::mergeScan);
    connect(run_, &SiteRunPanel::noted, this, &SiteWindow::showNote);

    newSite();
    setRunning(false);
    const QSize wanted(1180, 720);
    const QScreen* near = settings.window()->screen();
    const QRect screen = near != nullptr ? near->availableGeometry() : QRect();
    resize(screen.isValid() ? wanted.boundedTo(screen.size()) : wanted);
}

SiteWindow::~SiteWindow() {
    // The run ends before the panels go: nothing it reports may reach them.
    run_->disconnect(this);
    run_->disconnect(machines_);
    run_->cancel();
}

SiteRun& SiteWindow::run() {
    return run_->run();
}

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
    path_.clear();
    run_->forgetReport();
    setWindowModified(false);
    updateTitle();
    showNote(QString(), false);
}

void SiteWindow::showSite(const Site& site) {
    const QJsonObject root = QJsonDocument::fromJson(SiteToJson(site)).object();
    texts_->showTexts(root.value(kSiteKey).toObject());
    lines_->clear();
    machines_->clear();
    profiles_->clear();
    for (const QJsonValue& line : root.value(kLinesKey).toArray()) {
        lines_->addRow(line.toObject());
    }
    const QJsonObject profiles = root.value(kProfilesKey).toObject();
    for (auto it = profiles.begin(); it != profiles.end(); ++it) {
        profiles_->addRow(it.key(), it.value().toObject());
    }
    for (const QJsonValue& machine : root.value(kMachinesKey).toArray()) {
        machines_->addRow(machine.toObject());
    }
    run_->removeBars();
    markFaults(false);
    emit siteChanged();
}

QJsonObject SiteWindow::tablesJson() const {
    QJsonObject root;
    root.insert(kFormatKey, kSiteFormat);
    root.insert(kVersionKey, kSiteVersion);
    root.insert(kSiteKey, texts_->json());
    root.insert(kLinesKey, lines_->json());
    root.insert(kProfilesKey, profiles_->json());
    root.insert(kMachinesKey, machines_->json());
    return root;
}

QStringList SiteWindow::markFaults(bool ports) {
    const QJsonArray lines = lines_->json();
    std::vector<FieldFault> lineFaults = LineFaults(lines);
    if (ports) {
        for (const FieldFault& fault : PortFaults(lines)) {
            lineFaults.push_back(fault);  // after the reader's: a cell's first fault is shown
        }
    }
    QStringList faults = lines_->markFaults(lineFaults);
    faults << machines_->markFaults(MachineFaults(machines_->json(), lines, profiles_->json()));
    faults << profiles_->markFaults(ProfileFaults(profiles_->names()));
    return faults;
}

std::optional<Site> SiteWindow::openSiteShown() const {
    if (!isVisible()) {
        return std::nullopt;
    }
    return SiteFromJson(QJsonDocument(tablesJson()).toJson()).site;
}

std::optional<Site> SiteWindow::siteOfTables(bool forRun) {
    // A cell still being edited (Ctrl+S or a button's Alt key pressed in it) is taken as typed:
    // its editor losing the focus hands its text to the table.
    for (QTableWidget* table : {lines(), machines(), profiles()}) {
        const QWidget* focus = QApplication::focusWidget();
        if (focus != nullptr && table->viewport()->isAncestorOf(focus)) {
            table->setFocus();
        }
    }
    if (const QStringList faults = markFaults(forRun); !faults.isEmpty()) {
        constexpr qsizetype kListed = 10;
        QStringList note{QString(t::kFaults).arg(faults.size())};
        note << faults.mid(0, kListed);
        if (faults.size() > kListed) {
            note << QString(t::kMoreFaults).arg(faults.size() - kListed);
        }
        showNote(note.join(u'\n'), true);
        return std::nullopt;
    }
    SiteRead read = SiteFromJson(QJsonDocument(tablesJson()).toJson());
    if (!read.site) {
        showNote(read.error, true);
        return std::nullopt;
    }
    return std::move(read.site);
}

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

QString SiteWindow::saveSite(const QString& path) {
    const std::optional<Site> site = siteOfTables();
    if (!site) {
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

QString SiteWindow::exportReport(const QString& path) {
    const std::optional<SiteReport>& report = run_->report();
    if (!report) {
        showNote(t::kNothingToExport, true);
        return t::kNothingToExport;
    }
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
    if (const QString error = path_.isEmpty() ? QString() : SheetOverwritesSite(path, path_);
        !error.isEmpty()) {
        showNote(error, true);
        return error;
    }
    const std::optional<SheetForm> form = SheetFormNamed(sheetForm_->currentData().toString());
    const CommandSheet sheet = SiteSheet(*site, form ? *form : SheetForms().front());
    if (const QString error = WriteSheetFile(path, sheet); !error.isEmpty()) {
        showNote(error, true);
        return error;
    }
    int machines = 0;
    qsizetype rows = 0;
    for (const SheetLine& line : sheet.lines) {
        machines += line.machines;
        rows += static_cast<qsizetype>(line.rows.size());
    }
    showNote(QString(t::kSheetExported).arg(path).arg(sheet.lines.size()).arg(machines).arg(rows),
             false);
    return {};
}

void SiteWindow::askOpen() {
    if (!settleChanges()) {
        return;
    }
    const QString path = AskOpenFileName(this, t::kOpenTitle, t::kFilter);
    if (!path.isEmpty()) {
        openSite(path);
    }
}

bool SiteWindow::askSave() {
    if (path_.isEmpty()) {
        return askSaveAs();
    }
    return saveSite(path_).isEmpty();
}

bool SiteWindow::askSaveAs() {
    const QString name = path_.isEmpty() ? QString(t::kFileName) : QFileInfo(path_).fileName();
    const QString path = AskSaveFileName(this, t::kSaveTitle, name, t::kFilter);
    return !path.isEmpty() && saveSite(path).isEmpty();
}

void SiteWindow::askExport() {
    if (!run_->report()) {
        showNote(t::kNothingToExport, true);
        return;
    }
    const QString base =
        path_.isEmpty() ? QString(t::kUntitled) : QFileInfo(path_).completeBaseName();
    const QString path =
        AskSaveFileName(this, t::kExportTitle, QString(t::kExportName).arg(base), t::kExportFilter);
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
    const QString path =
        AskSaveFileName(this, t::kSheetTitle, QString(t::kSheetName).arg(base), t::kSheetFilter);
    if (!path.isEmpty()) {
        exportSheet(path);
    }
}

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

void SiteWindow::markModified() {
    setWindowModified(true);
    emit siteChanged();
}

void SiteWindow::updateTitle() {
    setWindowTitle(QString(t::kWindowTitle)
                       .arg(path_.isEmpty() ? QString(t::kUntitled) : QFileInfo(path_).fileName()));
}

void SiteWindow::closeEvent(QCloseEvent* event) {
    if (!settleChanges()) {
        event->ignore();
        return;
    }
    run_->cancel();
    QWidget::closeEvent(event);
}

void SiteWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    emit siteChanged();
}

void SiteWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit siteChanged();
}

// ---- The runs ----

void SiteWindow::startScan() {
    const std::optional<Site> site = siteOfTables(true);
    if (!site) {
        return;
    }
    const int from = scanFrom_->value();
    run_->startScan(*site, from, std::max(from, scanTo_->value()));
}

void SiteWindow::startCheck() {
    const std::optional<Site> site = siteOfTables(true);
    if (!site) {
        return;
    }
    run_->startCheck(*site);
}

void SiteWindow::startApply() {
    const std::optional<Site> site = siteOfTables(true);
    if (!site) {
        return;
    }
    if (path_.isEmpty()) {
        showNote(t::kSaveFirst, true);
        return;
    }
    if (const QString error = SitePortsError(*site); !error.isEmpty()) {
        showNote(error, true);
        return;
    }
    const QString backup = SiteBackupPath(path_);
    if (site->machines.empty()) {
        // Nothing to ask about: the run refuses it before anything is read or written.
        run_->startApply(*site, backup);
        return;
    }
    QStringList counts;
    for (const SiteLine& line : site->lines) {
        const auto count = std::count_if(site->machines.begin(), site->machines.end(),
                                         [&](const SiteMachine& m) { return m.line == line.name; });
        if (count > 0) {
            counts << QString(t::kApplyLine).arg(line.name).arg(count);
        }
    }
    QMessageBox box(QMessageBox::Question, t::kApplyTitle,
                    QString(t::kApplyQuestion)
                        .arg(site->machines.size())
                        .arg(counts.join(t::kApplyLineSeparator), QFileInfo(backup).fileName()),
                    QMessageBox::NoButton, this);
    QPushButton* write = box.addButton(t::kWriteButton, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(t::kCancelButton, QMessageBox::RejectRole);
    box.setDefaultButton(write);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() != write) {
        return;
    }
    run_->startApply(*site, backup);
}

// The machines a scan found join the table, those already in it (same line and address) left as
// they are; their settings go to a profile with the same settings, or to a new one.
void SiteWindow::mergeScan() {
    const Site& scanned = run_->run().scannedSite();
    int added = 0;
    for (const SiteMachine& machine : scanned.machines) {
        const QString line = run_->shownLineName(machine.line);
        if (machines_->contains(line, machine.address)) {
            continue;
        }
        QJsonObject row;
        row.insert(kNameKey, QString());
        row.insert(kLineKey, line);
        row.insert(kAddressKey, Hex(machine.address));
        row.insert(kProfileKey, profiles_->profileFor(WantedOf(scanned, machine)));
        machines_->addRow(row);
        ++added;
    }
    if (added > 0) {
        markModified();
    }
    QStringList lines;
    lines << QString(t::kScanFinished).arg(scanned.machines.size()).arg(added);
    const bool fault = run_->scanFaults(&lines);
    showNote(lines.join(u'\n'), fault);
}

void SiteWindow::setRunning(bool running) {
    for (QWidget* widget :
         std::initializer_list<QWidget*>{newButton_, openButton_, scanButton_, applyButton_,
                                         checkButton_, exportButton_, scanFrom_, scanTo_}) {
        widget->setEnabled(!running);
    }
    cancelButton_->setEnabled(running);
    texts_->setRunning(running);
    lines_->setRunning(running);
    machines_->setRunning(running);
    profiles_->setRunning(running);
    if (running) {
        cancelButton_->setFocus();
    }
}

void SiteWindow::showNote(const QString& text, bool error) {
    ShowNote(note_, text, error);
}

}  // namespace cmdlookup
