/*
 * Shows a site as text fields and three tables, and scans, checks or writes its machines from
 * there. The tables are the working copy: showSite spreads a site's JSON over the rows, tablesJson
 * gathers it again, and siteOfTables passes that through the site file's reader, so a save or a
 * run starts from a site the reader accepted. begin prepares the bars and the state, then starts
 * run_, whose signals lead to handleMachineDone and handleFinished; the latter keeps a report or
 * merges a scan. filling_ is true while code changes cells, so that itemChanged is not taken for a
 * user's edit. running_ holds the run under way and blocks editing; lastRun_ outlives it, for the
 * names of a scan's lines.
 */
#include "window/site_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "link/settings_file.h"
#include "site/site_report_pdf.h"
#include "window/byte_spin_box.h"
#include "window/device_format.h"
#include "window/file_dialogs.h"
#include "window/settings_panel.h"
#include "window/site_texts.h"

namespace cmdlookup {

namespace t = site_texts;

namespace {

// The rows are written into the site file's keys before the file's reader reads them.
using namespace site_keys;
// Matched by position with texts_ and with the labels in buildTexts: the field at index 2 is read
// and written under kCustomerKey. A text added or moved must change in the three places together,
// or a field is saved under another one's key.
constexpr const char* kTextKeys[] = {kNameKey, kProjectKey, kCustomerKey, kTechnicianKey, kNoteKey};
// The optional numbers and texts of a line, by its table's columns from LineBaud on.
constexpr const char* kLineOptionKeys[] = {kBaudKey, kFramingKey, kTimeoutKey, kPauseKey};

// A row's JSON as the file had it (its keys the table does not show kept), and the name it had
// when last seen (to follow a rename into the rows that use it).
constexpr int kRowJson = ::Qt::UserRole;
constexpr int kOldName = ::Qt::UserRole + 1;
// Set on a machine's profile cell, not on its name cell: the settings a machine carries itself
// instead of naming a profile. The cell then shows a fixed label, and tablesJson needs both the
// label and this data to write them back.
constexpr int kOwnSettingsJson = ::Qt::UserRole + 2;

// A number typed into a line's cell goes to the reader as a number when it is one, plainly
// (decimal digits, a minus at most, short enough to be exact), to be read against its range;
// anything else as the text it is, which the reader refuses, naming it.
QJsonValue CellValue(const QString& text, bool number) {
    // At most nine digits, so the largest number is 999999999, which fits an int and toInt cannot
    // overflow. "9600" becomes the number 9600; "96oo", "9600.5" or a ten-digit number stays text.
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]{1,9}$"));
    if (number && digits.match(text).hasMatch()) {
        return text.toInt();
    }
    return text;
}

// The way back from CellValue: a number is shown in plain decimal and a text as it is. A key the
// line does not have gives an undefined value, so an empty cell, which tablesJson turns into an
// absent key again.
QString ValueText(const QJsonValue& value) {
    if (value.isDouble()) {
        return QString::number(value.toInteger());
    }
    return value.toString();
}

// A cell is edited by Enter (the window's own), F2, a double click, or by typing into it.
constexpr QAbstractItemView::EditTriggers kEditTriggers = QAbstractItemView::DoubleClicked |
                                                          QAbstractItemView::EditKeyPressed |
                                                          QAbstractItemView::AnyKeyPressed;

// Makes a table with no rows and no parent; the layout it is put in gives it its owner. The row
// height follows the font, with 8 pixels to spare.
QTableWidget* NewTable(const QStringList& headers) {
    auto* table = new QTableWidget(0, static_cast<int>(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 8);
    // Tab goes on to the next control; the arrows move between cells.
    table->setTabKeyNavigation(false);
    table->setEditTriggers(kEditTriggers);
    return table;
}

QTableWidgetItem* Cell(const QString& text, bool editable = true) {
    auto* item = new QTableWidgetItem(text);
    if (!editable) {
        item->setFlags(item->flags() & ~::Qt::ItemIsEditable);
    }
    return item;
}

// A cell that does not exist reads as empty, and so does a row that does not exist. addMachine
// relies on this when it asks for the first line or profile of an empty table.
QString CellText(const QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item != nullptr ? item->text() : QString();
}

// A name of `pattern` (%1 a number) that no row of `table` has in `column`.
QString UnusedName(const QTableWidget* table, int column, const char* pattern) {
    // The names are gathered once, then the numbers are tried from 1 up, so a gap is filled first:
    // with numbers 1 and 3 taken, the result is number 2. The loop ends by the row count plus one
    // at the latest, since the rows cannot hold more names than that.
    QSet<QString> taken;
    for (int row = 0; row < table->rowCount(); ++row) {
        taken.insert(CellText(table, row, column));
    }
    for (int n = 1;; ++n) {
        const QString name = QString(pattern).arg(n);
        if (!taken.contains(name)) {
            return name;
        }
    }
}

QPushButton* Button(const char* text, const char* hint = nullptr) {
    auto* button = new QPushButton(text);
    if (hint != nullptr) {
        button->setToolTip(hint);
    }
    return button;
}

}  // namespace

// Builds the widgets, then connects them, then fills the window through newSite, which needs the
// tables, the text fields and the note to exist. Nothing is run here; setRunning(false) brings the
// buttons to their resting state, with Cancel disabled.
SiteWindow::SiteWindow(SettingsPanel& settings)
    : QWidget(nullptr, ::Qt::Window), settings_(settings) {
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

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    buildTexts(leftLayout);
    leftLayout->addWidget(buildLines(), 1);
    leftLayout->addWidget(buildProfiles(), 1);
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(buildMachines(), 1);
    progressLayout_ = new QVBoxLayout;
    rightLayout->addLayout(progressLayout_);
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
    // The layout set on the window takes in the tool row and the splitter, which makes the window
    // the parent of the widgets created above without one, and so their owner.
    auto* top = new QVBoxLayout(this);
    top->addLayout(tools);
    top->addWidget(columns, 1);

    // newSite drops the tables without asking, so the question about unsaved changes has to come
    // first, here as in askOpen.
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
    connect(cancelButton_, &QPushButton::clicked, this, &SiteWindow::cancelRun);
    connect(exportButton_, &QPushButton::clicked, this, &SiteWindow::askExport);
    auto* save = new QShortcut(QKeySequence::Save, this);
    connect(save, &QShortcut::activated, this, &SiteWindow::askSave);

    // A bar is found by the place of its line, not by its text: progress_ has one entry for each
    // line of the run, null where the line has no work. During a scan the run's names differ from
    // the table's, so the name is looked up among the run's own lines.
    connect(&run_, &SiteRun::lineProgress, this, [this](const QString& line, int done, int total) {
        const std::vector<SiteLine>& lines = run_.site().lines;
        for (std::size_t i = 0; i < lines.size() && i < progress_.size(); ++i) {
            if (lines[i].name == line && progress_[i] != nullptr) {
                progress_[i]->setRange(0, total);
                progress_[i]->setValue(done);
            }
        }
    });
    connect(&run_, &SiteRun::machineDone, this, &SiteWindow::handleMachineDone);
    // Collected rather than shown at once, because the note is rewritten when the run ends.
    // handleFinished and mergeScan add these messages to their closing text.
    connect(&run_, &SiteRun::portFailed, this, [this](const QString& line, const QString& message) {
        portFailures_ << QString(t::kPortFailed).arg(shownLineName(line), message);
    });
    connect(&run_, &SiteRun::backupWritten, this,
            [this](const QString& path) { showNote(QString(t::kBackupWritten).arg(path), false); });
    connect(&run_, &SiteRun::finished, this, &SiteWindow::handleFinished);

    newSite();
    setRunning(false);
    // Width and height are cut separately to the screen's available area: with 1024 by 700
    // available the window opens at 1024 by 700, with 1920 by 1040 it keeps 1180 by 720. The
    // screen is that of the window holding the settings panel.
    const QSize wanted(1180, 720);
    const QScreen* near = settings.window()->screen();
    const QRect screen = near != nullptr ? near->availableGeometry() : QRect();
    resize(screen.isValid() ? wanted.boundedTo(screen.size()) : wanted);
}

SiteWindow::~SiteWindow() {
    // Disconnected before it is cancelled, so that nothing the cancelling reports reaches a window
    // that is being destroyed.
    run_.disconnect(this);
    run_.cancel();
}

void SiteWindow::buildTexts(QVBoxLayout* layout) {
    auto* box = new QGroupBox(t::kSite);
    auto* form = new QFormLayout(box);
    // In the order of kTextKeys, since field and label share the index.
    const char* labels[] = {t::kSiteName, t::kProject, t::kCustomer, t::kTechnician, t::kNote};
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        texts_[i] = new QLineEdit;
        form->addRow(labels[i], texts_[i]);
        // textEdited comes from the user's typing and not from setText, so showSite can fill these
        // fields without marking the window modified. The tables have no such signal and need
        // filling_ instead.
        connect(texts_[i], &QLineEdit::textEdited, this, &SiteWindow::markModified);
    }
    layout->addWidget(box);
}

QWidget* SiteWindow::buildLines() {
    auto* box = new QGroupBox(t::kLines);
    lines_ = NewTable({t::kLineName, t::kLinePort, t::kLineBaud, t::kLineFraming, t::kLineTimeout,
                       t::kLinePause});
    lines_->setToolTip(t::kLinesHint);
    addLineButton_ = Button(t::kAddLine);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(lines_, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(addLineButton_);
    row->addStretch(1);
    layout->addLayout(row);
    lines_->installEventFilter(this);
    connect(addLineButton_, &QPushButton::clicked, this, &SiteWindow::addLine);
    // itemChanged comes for changes made by code too, and for data stored under the hidden roles,
    // hence the test of filling_. A changed name goes to renamed first, so that the machines on
    // that line follow it.
    connect(lines_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!filling_) {
            if (item->column() == LineName) {
                renamed(lines_, item->row());
            }
            markModified();
        }
    });
    return box;
}

QWidget* SiteWindow::buildMachines() {
    auto* box = new QGroupBox(t::kMachines);
    machines_ = NewTable({t::kMachineName, t::kMachineLine, t::kMachineAddress, t::kMachineProfile,
                          t::kMachineOutcome});
    machines_->setToolTip(t::kMachinesHint);
    machines_->horizontalHeader()->resizeSection(MachineName, 160);
    machines_->horizontalHeader()->resizeSection(MachineAddress, 60);
    addMachineButton_ = Button(t::kAddMachine);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(machines_, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(addMachineButton_);
    row->addStretch(1);
    layout->addLayout(row);
    machines_->installEventFilter(this);
    connect(addMachineButton_, &QPushButton::clicked, this, &SiteWindow::addMachine);
    connect(machines_, &QTableWidget::itemChanged, this, [this] {
        if (!filling_) {
            markModified();
        }
    });
    return box;
}

QWidget* SiteWindow::buildProfiles() {
    auto* box = new QGroupBox(t::kProfiles);
    profiles_ = NewTable({t::kProfileName, t::kProfileBrief});
    profiles_->horizontalHeader()->resizeSection(ProfileName, 100);
    newProfileButton_ = Button(t::kNewProfile, t::kNewProfileHint);
    loadProfileButton_ = Button(t::kLoadProfile, t::kLoadProfileHint);
    takeProfileButton_ = Button(t::kTakeProfile, t::kTakeProfileHint);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(profiles_, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(newProfileButton_);
    row->addWidget(loadProfileButton_);
    row->addWidget(takeProfileButton_);
    row->addStretch(1);
    layout->addLayout(row);
    profiles_->installEventFilter(this);
    connect(newProfileButton_, &QPushButton::clicked, this, &SiteWindow::newProfile);
    connect(loadProfileButton_, &QPushButton::clicked, this, &SiteWindow::loadProfile);
    connect(takeProfileButton_, &QPushButton::clicked, this, &SiteWindow::takeProfile);
    // As for the lines: a new name is carried to the machines that use the profile. The brief
    // column is filled by code under filling_ and does not get here.
    connect(profiles_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!filling_) {
            if (item->column() == ProfileName) {
                renamed(profiles_, item->row());
            }
            markModified();
        }
    });
    return box;
}

// ---- The tables and the file ----

void SiteWindow::newSite() {
    // An empty site goes the same way into the tables as a file's does. The modified mark is
    // cleared after the filling, and the last report is dropped, since it belongs to the site that
    // was shown before.
    showSite(Site{});
    path_.clear();
    report_.reset();
    setWindowModified(false);
    updateTitle();
    showNote(QString(), false);
}

// Replaces the whole contents of the window. The site is turned into its file's JSON first, so
// that the rows are built from the same keys tablesJson writes back. It leaves path_, the report
// and the modified mark to the caller.
void SiteWindow::showSite(const Site& site) {
    filling_ = true;
    const QJsonObject root = QJsonDocument::fromJson(SiteToJson(site)).object();
    const QJsonObject texts = root.value(kSiteKey).toObject();
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        texts_[i]->setText(texts.value(kTextKeys[i]).toString());
    }
    for (QTableWidget* table : {lines_, machines_, profiles_}) {
        table->setRowCount(0);
    }
    for (const QJsonValue& line : root.value(kLinesKey).toArray()) {
        addLineRow(line.toObject());
    }
    const QJsonObject profiles = root.value(kProfilesKey).toObject();
    // A JSON object keeps its keys sorted, so the profiles are listed by name and not in the order
    // they were added.
    for (auto it = profiles.begin(); it != profiles.end(); ++it) {
        addProfileRow(it.key(), it.value().toObject());
    }
    for (const QJsonValue& machine : root.value(kMachinesKey).toArray()) {
        addMachineRow(machine.toObject());
    }
    // Deleting a bar also takes it out of its layout. The list is emptied right after, because the
    // progress handler would otherwise reach deleted bars.
    for (QProgressBar* bar : progress_) {
        delete bar;
    }
    progress_.clear();
    filling_ = false;
}

void SiteWindow::addLineRow(const QJsonObject& line) {
    // The former value is put back at the end, not plain false: showSite calls this with filling_
    // already true, and clearing it after the first row would make the next rows count as edits.
    const bool filling = std::exchange(filling_, true);
    const int row = lines_->rowCount();
    lines_->insertRow(row);
    auto* name = Cell(line.value(kNameKey).toString());
    // The whole JSON object is kept on the name cell. tablesJson starts from it and overwrites the
    // shown keys, which is how keys without a column survive a save.
    name->setData(kRowJson, line);
    name->setData(kOldName, name->text());
    lines_->setItem(row, LineName, name);
    lines_->setItem(row, LinePort, Cell(line.value(kPortKey).toString()));
    // The columns from LineBaud to LinePause are matched to kLineOptionKeys by their distance from
    // LineBaud, so the enum and that array must keep the same order.
    for (int c = LineBaud; c <= LinePause; ++c) {
        lines_->setItem(row, c, Cell(ValueText(line.value(kLineOptionKeys[c - LineBaud]))));
    }
    filling_ = filling;
}

void SiteWindow::addMachineRow(const QJsonObject& machine) {
    const bool filling = std::exchange(filling_, true);
    const int row = machines_->rowCount();
    machines_->insertRow(row);
    auto* name = Cell(machine.value(kNameKey).toString());
    name->setData(kRowJson, machine);
    machines_->setItem(row, MachineName, name);
    machines_->setItem(row, MachineLine, Cell(machine.value(kLineKey).toString()));
    machines_->setItem(row, MachineAddress, Cell(machine.value(kAddressKey).toString()));
    QTableWidgetItem* profile = nullptr;
    // A machine with settings of its own shows a label in place of a profile name, and the
    // settings travel in the cell's hidden data. Its outcome cell, below, is not editable: it is
    // filled by a run and is not part of the file.
    if (machine.contains(kSettingsKey)) {
        profile = Cell(t::kOwnSettings);
        profile->setData(kOwnSettingsJson, machine.value(kSettingsKey).toObject());
    } else {
        profile = Cell(machine.value(kProfileKey).toString());
    }
    machines_->setItem(row, MachineProfile, profile);
    machines_->setItem(row, MachineOutcome, Cell(QString(), false));
    filling_ = filling;
}

void SiteWindow::addProfileRow(const QString& name, const QJsonObject& settings) {
    const bool filling = std::exchange(filling_, true);
    const int row = profiles_->rowCount();
    profiles_->insertRow(row);
    auto* item = Cell(name);
    item->setData(kRowJson, settings);
    item->setData(kOldName, name);
    profiles_->setItem(row, ProfileName, item);
    // profileSettings reads the row's name cell, so that cell must be in the table before this
    // call. Settings that cannot be read leave the brief empty; the row and its JSON stay.
    const std::optional<MachineSettings> read = profileSettings(row);
    profiles_->setItem(row, ProfileBrief, Cell(read ? SettingsBrief(*read) : QString(), false));
    filling_ = filling;
}

// Reads the settings stored on the row's name cell through the same field reader a file's settings
// use. A missing cell or a faulty field gives nothing, and callers treat that as a profile they
// cannot load or match.
std::optional<MachineSettings> SiteWindow::profileSettings(int row) const {
    const QTableWidgetItem* item = profiles_->item(row, ProfileName);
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

// Gathers the fields and rows into the JSON of a site file without judging them; faults are found
// when siteOfTables has the result read. Machines are appended in row order, which
// handleMachineDone depends on to find the row of a result.
QJsonObject SiteWindow::tablesJson() const {
    QJsonObject texts;
    for (std::size_t i = 0; i < texts_.size(); ++i) {
        texts.insert(kTextKeys[i], texts_[i]->text());
    }
    QJsonArray lines;
    for (int row = 0; row < lines_->rowCount(); ++row) {
        const QTableWidgetItem* name = lines_->item(row, LineName);
        QJsonObject line = name != nullptr ? name->data(kRowJson).toJsonObject() : QJsonObject();
        line.insert(kNameKey, CellText(lines_, row, LineName));
        line.insert(kPortKey, CellText(lines_, row, LinePort));
        for (int c = LineBaud; c <= LinePause; ++c) {
            const QString text = CellText(lines_, row, c);
            const char* key = kLineOptionKeys[c - LineBaud];
            // An emptied cell removes its key rather than storing an empty text, so that the
            // option counts as not given. Without this the value from the stored row would come
            // back.
            if (text.isEmpty()) {
                line.remove(key);
            } else {
                // Framing is passed on as text even when it looks like a number; the other three
                // options become numbers when they are plainly so.
                line.insert(key, CellValue(text, c != LineFraming));
            }
        }
        lines.append(line);
    }
    QJsonObject profiles;
    for (int row = 0; row < profiles_->rowCount(); ++row) {
        // Inserting under a name already present replaces the earlier profile, so siteOfTables
        // refuses equal names before it calls this.
        profiles.insert(CellText(profiles_, row, ProfileName),
                        profiles_->item(row, ProfileName)->data(kRowJson).toJsonObject());
    }
    QJsonArray machines;
    for (int row = 0; row < machines_->rowCount(); ++row) {
        const QTableWidgetItem* name = machines_->item(row, MachineName);
        QJsonObject machine = name != nullptr ? name->data(kRowJson).toJsonObject() : QJsonObject();
        machine.insert(kNameKey, CellText(machines_, row, MachineName));
        machine.insert(kLineKey, CellText(machines_, row, MachineLine));
        machine.insert(kAddressKey, CellText(machines_, row, MachineAddress));
        const QTableWidgetItem* profile = machines_->item(row, MachineProfile);
        // A machine is written with its own settings or with a profile's name, and the other key
        // is removed, so the two do not stand together. Typing a profile name over the label
        // switches to that profile; the hidden settings stay on the cell, so typing the label
        // again brings them back. The label typed where no settings are stored is taken as a
        // profile name.
        if (profile != nullptr && profile->text() == t::kOwnSettings &&
            profile->data(kOwnSettingsJson).isValid()) {
            machine.remove(kProfileKey);
            machine.insert(kSettingsKey, profile->data(kOwnSettingsJson).toJsonObject());
        } else {
            machine.remove(kSettingsKey);
            machine.insert(kProfileKey, profile != nullptr ? profile->text() : QString());
        }
        machines.append(machine);
    }
    QJsonObject root;
    root.insert(kFormatKey, kSiteFormat);
    root.insert(kVersionKey, kSiteVersion);
    root.insert(kSiteKey, texts);
    root.insert(kLinesKey, lines);
    root.insert(kProfilesKey, profiles);
    root.insert(kMachinesKey, machines);
    return root;
}

std::optional<Site> SiteWindow::siteOfTables() {
    // A cell still being edited (Ctrl+S or a button's Alt key pressed in it) is taken as typed:
    // its editor losing the focus hands its text to the table.
    for (QTableWidget* table : {lines_, machines_, profiles_}) {
        const QWidget* focus = QApplication::focusWidget();
        if (focus != nullptr && table->viewport()->isAncestorOf(focus)) {
            // The text handed over raises itemChanged, so a rename has reached the machines' rows
            // before the tables are read below.
            table->setFocus();
        }
    }
    // Two profiles of one name would be one key of the file: the second would hide the first.
    QSet<QString> names;
    for (int row = 0; row < profiles_->rowCount(); ++row) {
        const QString name = CellText(profiles_, row, ProfileName);
        if (names.contains(name)) {
            showNote(QString(t::kSameProfileName).arg(name), true);
            return std::nullopt;
        }
        names.insert(name);
    }
    // The tables go through JSON text and the reader used for files, so a typed site is held to
    // the same rules as an opened one, and its faults get the same messages. Nothing is returned
    // on a fault, and the note then holds the reason.
    SiteRead read = SiteFromJson(QJsonDocument(tablesJson()).toJson());
    if (!read.site) {
        showNote(read.error, true);
        return std::nullopt;
    }
    return std::move(read.site);
}

QString SiteWindow::openSite(const QString& path) {
    // The file is read completely before the window is touched, so a faulty file leaves the
    // tables, the path and the report as they were. Unsaved changes are not asked about here;
    // askOpen does that.
    const SiteRead read = ReadSiteFile(path);
    if (!read.site) {
        showNote(read.error, true);
        return read.error;
    }
    showSite(*read.site);
    path_ = path;
    report_.reset();
    setWindowModified(false);
    updateTitle();
    showNote(
        QString(t::kOpened).arg(path).arg(read.site->lines.size()).arg(read.site->machines.size()),
        false);
    return {};
}

QString SiteWindow::saveSite(const QString& path) {
    // What is written is the site as the reader understood it. The path and the modified mark
    // change after the write has succeeded, so a failed save to a new place leaves the window tied
    // to its former file and still marked as modified. An empty return means saved.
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
    if (!report_) {
        showNote(t::kNothingToExport, true);
        return t::kNothingToExport;
    }
    // The path is judged first, and the file is written when nothing is wrong with it; either step
    // leaves its message in the same variable.
    if (QString error = SiteReportPathError(path);
        !error.isEmpty() || !(error = WriteSiteReportFile(path, *report_)).isEmpty()) {
        showNote(error, true);
        return error;
    }
    showNote(QString(t::kExported).arg(path), false);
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
    // True means the file was written. A dismissed file dialog, a fault in the tables or a failed
    // write gives false, and settleChanges then keeps the window from dropping the changes.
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
    // Tested before the dialog opens, so that nobody chooses a file name for a report that does
    // not exist. exportReport tests it again because it can be called directly.
    if (!report_) {
        showNote(t::kNothingToExport, true);
        return;
    }
    // The suggested name loses just the last suffix of the site file: "plant.v2.json" gives
    // "plant.v2".
    const QString base =
        path_.isEmpty() ? QString(t::kUntitled) : QFileInfo(path_).completeBaseName();
    const QString path =
        AskSaveFileName(this, t::kExportTitle, QString(t::kExportName).arg(base), t::kExportFilter);
    if (!path.isEmpty()) {
        exportReport(path);
    }
}

// Tells whether the caller may drop what the tables hold: yes with nothing changed, after a
// successful save, or when discarding was chosen. Escape counts as Cancel, and a save that fails
// or is dismissed also means no.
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
}

void SiteWindow::updateTitle() {
    setWindowTitle(QString(t::kWindowTitle)
                       .arg(path_.isEmpty() ? QString(t::kUntitled) : QFileInfo(path_).fileName()));
}

// ---- Editing ----

void SiteWindow::addLine() {
    // The row starts with a free name and nothing else, and the cursor goes to its port cell,
    // which has to be filled in.
    QJsonObject line;
    line.insert(kNameKey, UnusedName(lines_, LineName, t::kNewLineName));
    addLineRow(line);
    markModified();
    lines_->setFocus();
    lines_->setCurrentCell(lines_->rowCount() - 1, LinePort);
}

void SiteWindow::addMachine() {
    QJsonObject machine;
    // Most machines of a site are on the line and take the profile of the one above them.
    const int above =
        machines_->currentRow() >= 0 ? machines_->currentRow() : machines_->rowCount() - 1;
    if (above >= 0) {
        machine.insert(kLineKey, CellText(machines_, above, MachineLine));
        const QString profile = CellText(machines_, above, MachineProfile);
        // Settings a machine holds itself are not copied. The label alone would be read as a
        // profile's name, so the cell is left empty to be filled in.
        machine.insert(kProfileKey, profile == t::kOwnSettings ? QString() : profile);
    } else {
        machine.insert(kLineKey, CellText(lines_, 0, LineName));
        machine.insert(kProfileKey, CellText(profiles_, 0, ProfileName));
    }
    addMachineRow(machine);
    markModified();
    machines_->setFocus();
    machines_->setCurrentCell(machines_->rowCount() - 1, MachineAddress);
}

void SiteWindow::newProfile() {
    QString error;
    // The settings come from the settings panel and are checked there. When the panel cannot give
    // them, its message is shown and no row is added.
    const std::optional<MachineSettings> settings = settings_.settingsToWrite(&error);
    if (!settings) {
        showNote(error, true);
        return;
    }
    const QString name = UnusedName(profiles_, ProfileName, t::kNewProfileName);
    addProfileRow(name, SettingsObject(*settings));
    markModified();
    profiles_->setCurrentCell(profiles_->rowCount() - 1, ProfileName);
    showNote(QString(t::kProfileTaken).arg(name), false);
}

void SiteWindow::loadProfile() {
    const int row = profiles_->currentRow();
    // Without a current row, or with settings that cannot be read, the same message asks for a
    // profile. Loading copies the settings into the panel; later changes there reach the profile
    // when takeProfile is used.
    const std::optional<MachineSettings> settings = row >= 0 ? profileSettings(row) : std::nullopt;
    if (!settings) {
        showNote(t::kNoProfileChosen, true);
        return;
    }
    settings_.showSettings(*settings);
    showNote(QString(t::kProfileLoaded).arg(CellText(profiles_, row, ProfileName)), false);
}

void SiteWindow::takeProfile() {
    const int row = profiles_->currentRow();
    if (row < 0) {
        showNote(t::kNoProfileChosen, true);
        return;
    }
    QString error;
    const std::optional<MachineSettings> settings = settings_.settingsToWrite(&error);
    if (!settings) {
        showNote(error, true);
        return;
    }
    // The profile keeps its name, so the machines that name it get the new settings without a
    // change in their rows. The stored JSON and the brief are changed together under filling_, and
    // the change is then marked once.
    filling_ = true;
    profiles_->item(row, ProfileName)->setData(kRowJson, SettingsObject(*settings));
    profiles_->item(row, ProfileBrief)->setText(SettingsBrief(*settings));
    filling_ = false;
    markModified();
    showNote(QString(t::kProfileTaken).arg(CellText(profiles_, row, ProfileName)), false);
}

// A line or a profile renamed: the machines that named it follow. Not to a name another row
// has: that is refused when the site is read, and the machines stay with the name they had, so
// that they are not mixed with the other row's and go where the row's next name takes them.
void SiteWindow::renamed(QTableWidget* table, int row) {
    // Column 0 is the name in both tables this is called for. The old name comes from the cell's
    // hidden data, as the cell's text is already the new one.
    QTableWidgetItem* item = table->item(row, 0);
    const QString before = item->data(kOldName).toString();
    const QString after = item->text();
    // Returning here leaves kOldName as it was. Say lines A and B exist and A is renamed to B: the
    // machines stay on A. When that row is next renamed to C, the old name is still A, and its
    // machines move to C.
    for (int r = 0; r < table->rowCount(); ++r) {
        if (r != row && CellText(table, r, 0) == after) {
            return;
        }
    }
    const int column = table == lines_ ? MachineLine : MachineProfile;
    // Storing the old name raises itemChanged on the same cell, which would call this method again
    // without the flag.
    filling_ = true;
    item->setData(kOldName, after);
    // An empty former name moves nothing: machines whose cell is still blank would otherwise all
    // be tied to the first row that gets a name.
    if (!before.isEmpty() && before != after) {
        for (int r = 0; r < machines_->rowCount(); ++r) {
            QTableWidgetItem* cell = machines_->item(r, column);
            if (cell != nullptr && cell->text() == before) {
                cell->setText(after);
            }
        }
    }
    filling_ = false;
}

// Gives the three tables their Delete and Enter keys. A key handled here is swallowed by returning
// true; anything else goes on to the table as usual.
bool SiteWindow::eventFilter(QObject* watched, QEvent* event) {
    auto* table = qobject_cast<QTableWidget*>(watched);
    // While a cell is edited its editor has the keys: the table hears only its own.
    if (table != nullptr && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Keys of the numeric pad carry a modifier of their own, so its Enter and Delete would be
        // missed if no modifier at all were demanded.
        const bool plain =
            key->modifiers() == ::Qt::NoModifier || key->modifiers() == ::Qt::KeypadModifier;
        // Delete removes whole rows, not the text of cells, and does nothing during a run, whose
        // results are matched to machines by row. Machines that name a removed line or profile
        // keep that name.
        if (plain && key->key() == ::Qt::Key_Delete && running_ == Running::None) {
            QList<int> rows;
            // The selection lists cells, so a row with several cells selected turns up several
            // times and is kept once.
            for (const QModelIndex& index : table->selectionModel()->selectedIndexes()) {
                if (!rows.contains(index.row())) {
                    rows << index.row();
                }
            }
            if (rows.isEmpty() && table->currentRow() >= 0) {
                rows << table->currentRow();
            }
            // Removed from the bottom up, because taking out a row shifts those below it: for rows
            // 1 and 3, removing 1 first would turn row 3 into row 2.
            std::sort(rows.begin(), rows.end(), std::greater<>());
            for (int row : rows) {
                table->removeRow(row);
            }
            if (!rows.isEmpty()) {
                markModified();
            }
            return true;
        }
        // Calling edit opens the editor whatever the edit triggers say, so turning them off in
        // setRunning is not enough, and the run is tested here as well. A cell that is not
        // editable, such as an outcome, leaves the key to the table.
        if (plain && (key->key() == ::Qt::Key_Return || key->key() == ::Qt::Key_Enter) &&
            running_ == Running::None &&
            (table->currentIndex().flags() & ::Qt::ItemIsEditable) != 0) {
            table->edit(table->currentIndex());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SiteWindow::closeEvent(QCloseEvent* event) {
    // The question comes before the cancelling: whoever decides to keep the window open also keeps
    // the run going.
    if (!settleChanges()) {
        event->ignore();
        return;
    }
    run_.cancel();
    QWidget::closeEvent(event);
}

// ---- The runs ----

void SiteWindow::startScan() {
    const std::optional<Site> site = siteOfTables();
    if (!site) {
        return;
    }
    // Saved in the order of the lines, because the scan reports them by place. shownLineName uses
    // the same index to get back to the table's name.
    scanLineNames_.clear();
    for (const SiteLine& line : site->lines) {
        scanLineNames_.push_back(line.name);
    }
    const int from = scanFrom_->value();
    // A range the wrong way round shrinks to its first address: from 20 to 10 scans address 20
    // alone. begin counts the bar's length to match, max(10 - 20 + 1, 1) = 1.
    const int to = std::max(from, scanTo_->value());
    begin(Running::Scan, *site, [&] { return run_.startScan(site->lines, from, to); });
}

void SiteWindow::startCheck() {
    const std::optional<Site> site = siteOfTables();
    if (!site) {
        return;
    }
    // The call is made inside begin, before it returns, so holding the local site by reference is
    // enough. The same goes for the scan and the write.
    begin(Running::Check, *site, [&] { return run_.startCheck(*site); });
}

void SiteWindow::startApply() {
    const std::optional<Site> site = siteOfTables();
    if (!site) {
        return;
    }
    // The backup's path is derived from the site file's, so the site needs a file first. What goes
    // to the machines is the site in the tables, including edits not yet saved.
    if (path_.isEmpty()) {
        showNote(t::kSaveFirst, true);
        return;
    }
    // Missing ports are reported before the question is asked, so that nobody confirms a write
    // that cannot start.
    if (const QString error = SitePortsError(*site); !error.isEmpty()) {
        showNote(error, true);
        return;
    }
    const QString backup = SiteBackupPath(path_);
    if (site->machines.empty()) {
        // Nothing to ask about: the run refuses it before anything is read or written.
        begin(Running::Apply, *site, [&] { return run_.startApply(*site, backup); });
        return;
    }
    // One entry for each line that has machines. With two machines on A, one on B and none on C,
    // the question names a total of 3 and lists A and B.
    QStringList counts;
    for (const SiteLine& line : site->lines) {
        const auto count = std::count_if(site->machines.begin(), site->machines.end(),
                                         [&](const SiteMachine& m) { return m.line == line.name; });
        if (count > 0) {
            counts << QString(t::kApplyLine).arg(line.name).arg(count);
        }
    }
    // The list of lines and the backup's name go into one call of arg, which fills both places in
    // a single pass: a line name containing a marker such as %3 is not searched again.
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
    // Closing the box or pressing Escape counts as Cancel; the write starts on its own button
    // alone, which is also the default.
    if (box.clickedButton() != write) {
        return;
    }
    begin(Running::Apply, *site, [&] { return run_.startApply(*site, backup); });
}

void SiteWindow::cancelRun() {
    // The buttons are not touched here: they stay as during the run until finished is handled.
    run_.cancel();
}

// Everything the run reports is heard from its start on: a line whose port fails at once reports
// before the start returns, and a run whose every line fails so has ended by then.
void SiteWindow::begin(Running what, const Site& site, const std::function<bool()>& start) {
    for (QProgressBar* bar : progress_) {
        delete bar;
    }
    progress_.clear();
    // A bar a line that has work, in the order of the site's lines, which the run keeps.
    for (const SiteLine& line : site.lines) {
        const auto count =
            what == Running::Scan
                ? std::max(scanTo_->value() - scanFrom_->value() + 1, 1)
                : std::count_if(site.machines.begin(), site.machines.end(),
                                [&](const SiteMachine& m) { return m.line == line.name; });
        // A line without work still gets an entry, a null one, so that the index in progress_
        // stays the index of the line. Readers of the list must allow for null.
        QProgressBar* bar = nullptr;
        if (count > 0) {
            bar = new QProgressBar;
            bar->setRange(0, static_cast<int>(count));
            bar->setValue(0);
            bar->setFormat(QString(t::kProgress).arg(line.name));
            progressLayout_->addWidget(bar);
        }
        progress_.push_back(bar);
    }
    filling_ = true;
    for (int row = 0; row < machines_->rowCount(); ++row) {
        if (QTableWidgetItem* outcome = machines_->item(row, MachineOutcome)) {
            outcome->setText(QString());
        }
    }
    filling_ = false;
    portFailures_.clear();
    // Set before the start, because signals may arrive during it and handleMachineDone and
    // handleFinished decide by this value what to do with them.
    running_ = what;
    lastRun_ = what;
    showNote(t::kRunning, false);
    setRunning(true);
    // A refused start is undone here, and the run's message replaces the note. After a successful
    // start nothing may be set: the run can already have ended inside the call, and handleFinished
    // has then put everything back.
    if (!start()) {
        running_ = Running::None;
        setRunning(false);
        showNote(run_.error(), true);
        for (QProgressBar* bar : progress_) {
            delete bar;
        }
        progress_.clear();
    }
}

void SiteWindow::handleMachineDone(const SiteResult& result) {
    // A scan's results do not belong to rows of the table yet; its machines are added at the end,
    // in mergeScan.
    if (running_ == Running::Scan) {
        return;
    }
    // The index of the machine in the run's site is used as its row. That holds because tablesJson
    // writes the machines in row order, and rows are neither added nor deleted by hand while a run
    // is under way.
    const int row = static_cast<int>(result.machine);
    QTableWidgetItem* outcome = machines_->item(row, MachineOutcome);
    if (outcome == nullptr) {
        return;
    }
    filling_ = true;
    outcome->setText(SiteOutcomeText(result));
    outcome->setToolTip(SiteResultText(result));
    // The normal colour is set explicitly too, since the cell may still be red from an earlier
    // run.
    outcome->setForeground(result.outcome == SiteResult::Matched ? palette().color(QPalette::Text)
                                                                 : QColor(0xB0, 0x10, 0x10));
    filling_ = false;
}

void SiteWindow::handleFinished(bool cancelled) {
    // The kind of run is taken out and running_ cleared first, so that the window accepts edits
    // again however this method is left.
    const Running was = std::exchange(running_, Running::None);
    setRunning(false);
    QStringList lines;
    if (was == Running::Scan) {
        // A cancelled scan adds nothing to the tables, not even the machines found before the
        // cancelling.
        if (cancelled) {
            showNote(t::kScanCancelled, false);
            return;
        }
        mergeScan();
        return;
    }
    SiteReport report;
    // The run's own site is kept, not the tables read anew, so later edits do not alter what the
    // report says was checked or written.
    report.site = run_.site();
    report.operation = was == Running::Apply ? SiteResult::Apply : SiteResult::Check;
    report.at = QDateTime::currentDateTime();
    report.version = QStringLiteral(CMDLOOKUP_VERSION);
    report.backup = QFileInfo(run_.backupPath()).fileName();
    report.results = run_.results();
    // Leaving before report_ is assigned keeps the report of the previous run, which can still be
    // exported.
    if (!run_.error().isEmpty()) {
        // The backup could not be written: nothing was.
        showNote(run_.error(), true);
        return;
    }
    const SiteTotals totals = CountResults(report.results);
    lines << QString(cancelled ? t::kCancelled : t::kFinished).arg(TotalsText(totals));
    if (!report.backup.isEmpty()) {
        lines << QString(t::kBackupWritten).arg(run_.backupPath());
    }
    lines << portFailures_;
    // Moved last: the totals and the backup's line above still need the report. The note is marked
    // as an error as soon as one machine differs, gives no reply or is unfinished, even when the
    // run itself went through.
    report_ = std::move(report);
    const bool allMatched = totals.differs == 0 && totals.noReply == 0 && totals.unfinished == 0;
    showNote(lines.join(u'\n'), !allMatched);
}

// The machines a scan found join the table, those already in it (same line and address) left as
// they are; their settings go to a profile with the same settings, or to a new one.
void SiteWindow::mergeScan() {
    const Site& scanned = run_.scannedSite();
    QStringList lines;
    int added = 0;
    for (const SiteMachine& machine : scanned.machines) {
        const QString line = shownLineName(machine.line);
        bool known = false;
        // Rows added earlier in this loop are searched as well, so a machine that turned up twice
        // is added once. The address is compared without regard to case, as it may have been typed
        // in small letters.
        for (int row = 0; row < machines_->rowCount() && !known; ++row) {
            known = CellText(machines_, row, MachineLine) == line &&
                    CellText(machines_, row, MachineAddress)
                            .compare(Hex(machine.address), ::Qt::CaseInsensitive) == 0;
        }
        if (known) {
            continue;
        }
        const MachineSettings settings = WantedOf(scanned, machine);
        QString profile;
        // Profiles are compared by their settings, not by name. One whose settings cannot be read
        // matches nothing, and one without a name is passed over. Three new machines with equal
        // settings share one profile: the first creates it, the other two find it.
        for (int row = 0; row < profiles_->rowCount() && profile.isEmpty(); ++row) {
            if (profileSettings(row) == settings) {
                profile = CellText(profiles_, row, ProfileName);
            }
        }
        if (profile.isEmpty()) {
            profile = UnusedName(profiles_, ProfileName, t::kNewProfileName);
            addProfileRow(profile, SettingsObject(settings));
        }
        QJsonObject row;
        // The name is left empty for the user to fill in; line, address and profile are what the
        // scan can tell.
        row.insert(kNameKey, QString());
        row.insert(kLineKey, line);
        row.insert(kAddressKey, Hex(machine.address));
        row.insert(kProfileKey, profile);
        addMachineRow(row);
        ++added;
    }
    if (added > 0) {
        markModified();
    }
    // Both numbers are given because they differ when machines were known already: five found with
    // two of them in the table reads as 5 found, 3 added.
    lines << QString(t::kScanFinished).arg(scanned.machines.size()).arg(added);
    bool fault = !portFailures_.isEmpty();
    // A finding with an error did not become a machine of the scanned site. It is listed with its
    // line, address and reason, and turns the note into an error.
    for (const ScanFinding& finding : run_.findings()) {
        if (!finding.error.isEmpty()) {
            lines << QString(t::kScanNotKept)
                         .arg(shownLineName(finding.line), Hex(finding.address), finding.error);
            fault = true;
        }
    }
    lines << portFailures_;
    showNote(lines.join(u'\n'), fault);
}

// Switches the window between editing and running. The two save buttons and the one that loads a
// profile are not in the list: they read the tables without changing rows, which a run can bear.
void SiteWindow::setRunning(bool running) {
    for (QWidget* widget : std::initializer_list<QWidget*>{
             newButton_, openButton_, scanButton_, applyButton_, checkButton_, exportButton_,
             addLineButton_, addMachineButton_, newProfileButton_, takeProfileButton_, scanFrom_,
             scanTo_}) {
        widget->setEnabled(!running);
    }
    cancelButton_->setEnabled(running);
    for (QTableWidget* table : {lines_, machines_, profiles_}) {
        table->setEditTriggers(running ? QAbstractItemView::NoEditTriggers : kEditTriggers);
    }
    for (QLineEdit* text : texts_) {
        text->setReadOnly(running);
    }
    // The button that was pressed has just been disabled and loses the focus; Cancel takes it,
    // having been enabled above, so that the run can be stopped from the keyboard.
    if (running) {
        cancelButton_->setFocus();
    }
}

// A scan names its lines by their place (1号线, 2号线, …); the table's own names are shown.
QString SiteWindow::shownLineName(const QString& runName) const {
    // lastRun_ is tested as well because handleFinished clears running_ before mergeScan asks for
    // names. Names of a check or a write are the table's own and pass unchanged.
    if (running_ != Running::Scan && lastRun_ != Running::Scan) {
        return runName;
    }
    const std::vector<SiteLine>& lines = run_.site().lines;
    // The place of the name among the run's lines gives the table's name: the second line of the
    // scan is the second name saved by startScan. A name not found is shown as the run gave it.
    for (std::size_t i = 0; i < lines.size() && i < scanLineNames_.size(); ++i) {
        if (lines[i].name == runName) {
            return scanLineNames_[i];
        }
    }
    return runName;
}

// Leaves out the null entries of lines without work, so an index in this list is not the index of
// a line.
QList<QProgressBar*> SiteWindow::progressBars() const {
    QList<QProgressBar*> bars;
    for (QProgressBar* bar : progress_) {
        if (bar != nullptr) {
            bars << bar;
        }
    }
    return bars;
}

void SiteWindow::showNote(const QString& text, bool error) {
    ShowNote(note_, text, error);
}

}  // namespace cmdlookup
