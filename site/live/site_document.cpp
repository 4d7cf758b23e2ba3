/*
 * Holds one site as editable JSON rows and keeps consistent what runs across them: the names
 * machines follow, the results beside machines, and an optional live monitor. load() fills the
 * rows from a parsed site, the setters and the add and remove calls change them and emit their own
 * signal before changed(), and read() passes them back through the site file's reader. Containers
 * that describe the same rows share an index, so lines_ with lineFollowed_, and machines_ with
 * results_, have to grow and shrink together. startWatching() works on a snapshot taken by read(),
 * in which live() finds a machine by its row.
 */
#include "site/live/site_document.h"

#include <QJsonDocument>
#include <QSet>
#include <algorithm>
#include <functional>

#include "settings/json_fields.h"
#include "settings/settings_file.h"

namespace cmdlookup {

using namespace site_keys;

SiteDocument::SiteDocument(QObject* parent) : QObject(parent) {
    load(Site{});
}

SiteDocument::~SiteDocument() {
    stopWatching();
}

void SiteDocument::load(const Site& site) {
    // The monitor's machines are found by row number, so it has to go before the rows are
    // replaced.
    stopWatching();
    // The site goes through its own JSON form, so a loaded row has the same keys and value types
    // as a row of the file.
    const QJsonObject root = QJsonDocument::fromJson(SiteToJson(site)).object();
    texts_ = root.value(kSiteKey).toObject();
    backupOf_ = site.backupOf;
    lines_ = root.value(kLinesKey).toArray();
    lineFollowed_.clear();
    for (const QJsonValue& line : lines_) {
        lineFollowed_ << line.toObject().value(kNameKey).toString();
    }
    profiles_.clear();
    const QJsonObject profiles = root.value(kProfilesKey).toObject();
    for (auto it = profiles.begin(); it != profiles.end(); ++it) {
        // The name goes in twice: as shown, and as the one machines follow. The two part when a
        // rename clashes with another row and meet again at the row's next free name.
        profiles_.push_back({it.key(), it.value().toObject(), it.key()});
    }
    machines_ = root.value(kMachinesKey).toArray();
    results_.assign(static_cast<std::size_t>(machines_.size()), std::nullopt);
    emit reset();
    emit changed();
}

void SiteDocument::setText(const QString& key, const QString& text) {
    // value() gives an empty text for a missing key too, so contains() is what lets an empty text
    // be stored under a key that was not there yet.
    if (texts_.value(key).toString() == text && texts_.contains(key)) {
        return;
    }
    texts_.insert(key, text);
    emit textsChanged();
    emit changed();
}

int SiteDocument::rowCount(Table table) const {
    switch (table) {
        case Lines:
            return static_cast<int>(lines_.size());
        case Machines:
            return static_cast<int>(machines_.size());
        case Profiles:
            return static_cast<int>(profiles_.size());
    }
    return 0;
}

QJsonObject SiteDocument::line(int row) const {
    // A row out of range gives an empty object, so a caller with no selection may pass -1.
    return row >= 0 && row < lines_.size() ? lines_[row].toObject() : QJsonObject();
}

QJsonObject SiteDocument::machine(int row) const {
    return row >= 0 && row < machines_.size() ? machines_[row].toObject() : QJsonObject();
}

QString SiteDocument::profileName(int row) const {
    return row >= 0 && row < rowCount(Profiles) ? profiles_[static_cast<std::size_t>(row)].name
                                                : QString();
}

QJsonObject SiteDocument::profileSettings(int row) const {
    return row >= 0 && row < rowCount(Profiles) ? profiles_[static_cast<std::size_t>(row)].settings
                                                : QJsonObject();
}

std::optional<MachineSettings> SiteDocument::profileSettingsRead(int row) const {
    if (row < 0 || row >= rowCount(Profiles)) {
        return std::nullopt;
    }
    JsonFieldReader reader;
    MachineSettings settings;
    // A failed read may leave the settings partly filled, so they are dropped as a whole.
    if (!ReadSettingsObject(reader, profileSettings(row), QString(), &settings)) {
        return std::nullopt;
    }
    return settings;
}

QStringList SiteDocument::profileNames() const {
    QStringList names;
    for (const Profile& profile : profiles_) {
        names << profile.name;
    }
    return names;
}

// The row itself is left out of the search. Any table but Lines is looked up among the profile
// names, so Machines is not a table to pass here.
bool SiteDocument::othersHave(Table table, int row, const QString& name) const {
    for (int r = 0; r < rowCount(table); ++r) {
        const QString other = table == Lines ? line(r).value(kNameKey).toString() : profileName(r);
        if (r != row && other == name) {
            return true;
        }
    }
    return false;
}

void SiteDocument::setLine(int row, const QJsonObject& line) {
    if (row < 0 || row >= lines_.size()) {
        return;
    }
    const bool same = lines_[row].toObject() == line;
    lines_[row] = line;
    const QString after = line.value(kNameKey).toString();
    // With lines A and B, renaming row 0 to B leaves its machines on A, since following would mix
    // them with the other row's. Naming it C next moves them from A to C, because lineFollowed_
    // still holds A. This stands outside the check for a changed row: a name that clashed earlier
    // may have become free since.
    if (!othersHave(Lines, row, after)) {
        const QString before = std::exchange(lineFollowed_[row], after);
        // A row that had no name pulls in no machines, so those with an empty line stay as they
        // are when it gets one.
        if (!before.isEmpty() && before != after) {
            follow(kLineKey, before, after);
        }
    }
    // Results are sought under the followed name, not the typed one: while the names clash, the
    // typed one belongs to the other row's machines, whose results still hold.
    if (!same) {
        // What was found on the line no longer holds.
        clearResultsOf(kLineKey, lineFollowed_[row]);
        emit rowChanged(Lines, row);
        emit changed();
    }
}

void SiteDocument::setMachine(int row, const QJsonObject& machine) {
    // Setting a row to what it already holds is no edit, so the machine keeps its result.
    if (row < 0 || row >= machines_.size() || machines_[row].toObject() == machine) {
        return;
    }
    machines_[row] = machine;
    clearResult(row);
    emit rowChanged(Machines, row);
    emit changed();
}

void SiteDocument::setProfileName(int row, const QString& name) {
    if (row < 0 || row >= rowCount(Profiles)) {
        return;
    }
    Profile& profile = profiles_[static_cast<std::size_t>(row)];
    if (profile.name == name) {
        return;
    }
    profile.name = name;
    // The same rule as for lines: a clashing name is shown but not followed, and profile.followed
    // keeps the old name until a free one comes.
    if (!othersHave(Profiles, row, name)) {
        const QString before = std::exchange(profile.followed, name);
        if (!before.isEmpty() && before != name) {
            follow(kProfileKey, before, name);
        }
    }
    emit rowChanged(Profiles, row);
    emit changed();
}

void SiteDocument::setProfileSettings(int row, const QJsonObject& settings) {
    if (row < 0 || row >= rowCount(Profiles)) {
        return;
    }
    Profile& profile = profiles_[static_cast<std::size_t>(row)];
    profile.settings = settings;
    clearResultsOf(kProfileKey, profile.followed);
    emit rowChanged(Profiles, row);
    emit changed();
}

int SiteDocument::addLine(const QJsonObject& line) {
    lines_.append(line);
    lineFollowed_ << line.value(kNameKey).toString();
    const int row = static_cast<int>(lines_.size()) - 1;
    emit rowAdded(Lines, row);
    emit changed();
    return row;
}

int SiteDocument::addMachine(const QJsonObject& machine) {
    machines_.append(machine);
    // An empty result keeps results_ as long as machines_; clearResult() indexes it without a
    // check.
    results_.emplace_back();
    const int row = static_cast<int>(machines_.size()) - 1;
    emit rowAdded(Machines, row);
    emit changed();
    return row;
}

int SiteDocument::addProfile(const QString& name, const QJsonObject& settings) {
    profiles_.push_back({name, settings, name});
    const int row = rowCount(Profiles) - 1;
    emit rowAdded(Profiles, row);
    emit changed();
    return row;
}

void SiteDocument::removeRows(Table table, QList<int> rows) {
    // Rows go from the highest down, so that removing one does not shift those still to go. Of
    // five rows, a request for 1, 3, 3 and 9 becomes 3, 1. Duplicates have to go as well, or the
    // second 3 would take the row that moved up.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&](int row) { return row < 0 || row >= rowCount(table); }),
               rows.end());
    if (rows.isEmpty()) {
        return;
    }
    for (int row : rows) {
        switch (table) {
            case Lines:
                lines_.removeAt(row);
                lineFollowed_.removeAt(row);
                break;
            case Machines:
                machines_.removeAt(row);
                results_.erase(results_.begin() + row);
                break;
            case Profiles:
                profiles_.erase(profiles_.begin() + row);
                break;
        }
    }
    emit rowsRemoved(table, rows);
    emit changed();
}

QString SiteDocument::unusedName(Table table, const QString& pattern) const {
    QSet<QString> taken;
    for (int row = 0; row < rowCount(table); ++row) {
        taken.insert(table == Lines ? line(row).value(kNameKey).toString() : profileName(row));
    }
    for (int n = 1;; ++n) {
        // The pattern needs its place marker: without one each turn gives the same text, and the
        // loop ends only if that text is free. With names 1 and 3 taken, the first free number is
        // 2.
        const QString name = pattern.arg(n);
        if (!taken.contains(name)) {
            return name;
        }
    }
}

bool SiteDocument::hasMachine(const QString& line, std::uint8_t address) const {
    // Addresses are compared as two hex digits in either case: 10 becomes 0a and matches 0A, but a
    // row typed as a single A does not match.
    const QString hex = QStringLiteral("%1").arg(address, 2, 16, QLatin1Char('0'));
    for (const QJsonValue& value : machines_) {
        const QJsonObject machine = value.toObject();
        if (machine.value(kLineKey).toString() == line &&
            machine.value(kAddressKey).toString().compare(hex, ::Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QString SiteDocument::profileFor(const MachineSettings& settings, const QString& newNamePattern) {
    for (int row = 0; row < rowCount(Profiles); ++row) {
        // A profile whose settings cannot be read gives an empty optional, which equals no
        // settings, so it is passed over.
        if (profileSettingsRead(row) == settings) {
            return profileName(row);
        }
    }
    const QString name = unusedName(Profiles, newNamePattern);
    addProfile(name, SettingsObject(settings));
    return name;
}

QJsonObject SiteDocument::profilesJson() const {
    QJsonObject profiles;
    for (const Profile& profile : profiles_) {
        profiles.insert(profile.name, profile.settings);
    }
    return profiles;
}

QJsonObject SiteDocument::json() const {
    // The rows go out as typed, so this may be a site with faults; read() is where they are found.
    QJsonObject root;
    root.insert(kFormatKey, kSiteFormat);
    root.insert(kVersionKey, kSiteVersion);
    root.insert(kSiteKey, texts_);
    root.insert(kLinesKey, lines_);
    root.insert(kProfilesKey, profilesJson());
    root.insert(kMachinesKey, machines_);
    if (!backupOf_.isEmpty()) {
        root.insert(kBackupOfKey, backupOf_);  // a backup stays one
    }
    return root;
}

SiteRead SiteDocument::read() const {
    return SiteFromJson(QJsonDocument(json()).toJson(QJsonDocument::Compact));
}

const std::optional<SiteResult>& SiteDocument::result(int row) const {
    // The result is returned by reference, so a row out of range needs an empty one that outlives
    // the call.
    static const std::optional<SiteResult> none;
    return row >= 0 && static_cast<std::size_t>(row) < results_.size()
               ? results_[static_cast<std::size_t>(row)]
               : none;
}

void SiteDocument::setResult(const SiteResult& result) {
    // A result for a row that is no longer there is dropped.
    if (result.machine >= results_.size()) {
        return;
    }
    results_[result.machine] = result;
    emit resultChanged(static_cast<int>(result.machine));
}

void SiteDocument::clearResults() {
    for (std::size_t row = 0; row < results_.size(); ++row) {
        clearResult(static_cast<int>(row));
    }
}

void SiteDocument::clearResult(int row) {
    auto& result = results_[static_cast<std::size_t>(row)];
    // The signal goes out only when there was a result, so clearing twice is silent. The row has
    // to be in range.
    if (result) {
        result.reset();
        emit resultChanged(row);
    }
}

void SiteDocument::follow(const char* key, const QString& before, const QString& after) {
    for (int row = 0; row < machines_.size(); ++row) {
        // A QJsonArray hands out its objects by value, so the changed copy is written back.
        // changed() is left to the caller, which emits it once for the whole edit.
        QJsonObject machine = machines_[row].toObject();
        if (machine.value(key).toString() == before) {
            machine.insert(key, after);
            machines_[row] = machine;
            emit rowChanged(Machines, row);
        }
    }
}

void SiteDocument::clearResultsOf(const char* key, const QString& value) {
    for (int row = 0; row < machines_.size(); ++row) {
        if (machines_[row].toObject().value(key).toString() == value) {
            clearResult(row);
        }
    }
}

QString SiteDocument::startWatching(const QStringList& lines) {
    stopWatching();
    // A site with a fault is not watched at all, and no monitor is made for it.
    SiteRead read = this->read();
    if (!read.site) {
        return read.error;
    }
    MonitorOptions options;
    options.lines = lines;
    auto monitor = std::make_unique<SiteMonitor>(*read.site, options);
    if (!monitor->start()) {
        return monitor->error();
    }
    // The monitor is kept only once it has started, so watching() is false after a refusal. It has
    // to be in place before the connections, since the handler looks machines up through monitor_.
    monitor_ = std::move(monitor);
    connect(monitor_.get(), &SiteMonitor::event, this, [this](const MonitorEvent& event) {
        // Port events concern a whole line. The others are matched by line and address to a
        // machine, whose index in the site is its row here; with no match only monitorEvent goes
        // out.
        if (event.kind == MonitorEvent::PortGone || event.kind == MonitorEvent::PortBack) {
            emit lineLiveChanged(event.line);
        } else if (const MachineLive* machine = monitor_->machine(event.line, event.address)) {
            emit liveChanged(static_cast<int>(machine->machine));
        }
        emit monitorEvent(event);
    });
    connect(monitor_.get(), &SiteMonitor::roundDone, this,
            [this](const QString& line, qint64) { emit lineLiveChanged(line); });
    emit watchingChanged(true);
    return {};
}

void SiteDocument::stopWatching() {
    if (!monitor_) {
        return;
    }
    // Disconnecting first means that events raised while stopping are not passed on as signals of
    // the document. The callbacks of waiting actions still run, with monitor_ still valid.
    monitor_->disconnect(this);
    monitor_->stop();  // the actions not done are told Stopped
    monitor_.reset();
    emit watchingChanged(false);
}

const MachineLive* SiteDocument::live(int row) const {
    if (!monitor_ || row < 0) {
        return nullptr;
    }
    // The monitor groups its machines by line and leaves out lines not watched, so a row is no
    // index into its list and has to be searched for. The pointer is good only until the watching
    // stops.
    for (const MachineLive& machine : monitor_->machines()) {
        if (machine.machine == static_cast<std::size_t>(row)) {
            return &machine;
        }
    }
    return nullptr;
}

const LineLive* SiteDocument::lineLive(const QString& line) const {
    if (!monitor_) {
        return nullptr;
    }
    for (const LineLive& live : monitor_->lines()) {
        if (live.name == line) {
            return &live;
        }
    }
    return nullptr;
}

}  // namespace cmdlookup
