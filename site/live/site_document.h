// A site as it is being edited: its texts, its lines, its profiles and its machines as they were
// typed (each row the site file's JSON object, its values as given, faults and all), the outcome
// of the last check or write of each machine, and, while the site is watched, what each machine
// is live (site/site_monitor.h). The 现场 window's tables and its board are
// views of it; what the site is, is read from here by the site file's own reader, strictly.
//
// What holds across the rows is kept here, not in a view: a line or a profile renamed is followed
// by the machines that named it (unless another row has the new name: that is refused when the
// site is read, and the machines wait for the row's next name); a result stands beside the
// settings and the line it was found with, so editing a machine, its line or its profile clears
// it. Qt Core only.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "device/machine_settings.h"
#include "site/file/site_file.h"
#include "site/live/site_monitor.h"
#include "site/run/site_run.h"

namespace cmdlookup {

class SiteDocument final : public QObject {
    Q_OBJECT

public:
    enum Table { Lines, Machines, Profiles };
    Q_ENUM(Table)

    explicit SiteDocument(QObject* parent = nullptr);
    ~SiteDocument() override;

    // Every row replaced by the site's, no results.
    void load(const Site& site);

    // The site's texts under the file's keys.
    QJsonObject texts() const { return texts_; }
    void setText(const QString& key, const QString& text);

    int rowCount(Table table) const;
    // A line's or a machine's row as the file holds it.
    QJsonObject line(int row) const;
    QJsonObject machine(int row) const;
    QString profileName(int row) const;
    QJsonObject profileSettings(int row) const;
    // A profile's settings, read strictly; nothing when they cannot be.
    std::optional<MachineSettings> profileSettingsRead(int row) const;
    QStringList profileNames() const;

    // A row as typed. A line or profile renamed is followed by its machines; the results of the
    // machines it concerns are cleared.
    void setLine(int row, const QJsonObject& line);
    void setMachine(int row, const QJsonObject& machine);
    void setProfileName(int row, const QString& name);
    // Settings given to a profile anew: its machines' results go even when the settings are
    // the same (what was found was found with settings given before).
    void setProfileSettings(int row, const QJsonObject& settings);
    // A row added at the end; its index.
    int addLine(const QJsonObject& line);
    int addMachine(const QJsonObject& machine);
    int addProfile(const QString& name, const QJsonObject& settings);
    void removeRows(Table table, QList<int> rows);

    // A name of `pattern` (%1 a number) that no line, or no profile, has.
    QString unusedName(Table table, const QString& pattern) const;
    // Whether a machine's row has this line and address.
    bool hasMachine(const QString& line, std::uint8_t address) const;
    // The name of a profile with these settings, added if there is none.
    QString profileFor(const MachineSettings& settings, const QString& newNamePattern);

    // The rows as the site file's JSON, and that read by the file's reader.
    QJsonObject json() const;
    QJsonArray linesJson() const { return lines_; }
    QJsonArray machinesJson() const { return machines_; }
    QJsonObject profilesJson() const;
    SiteRead read() const;

    // The outcome of the last check or write of the machine of row `result.machine`.
    const std::optional<SiteResult>& result(int row) const;
    void setResult(const SiteResult& result);
    void clearResults();

    // Watching: the site as the rows read, watched on `lines` (every line when empty) by a site
    // monitor the document holds until stopWatching(). An empty text when it started, else why
    // not (the site's first fault, the monitor's refusal). The rows are not to be changed while
    // the site is watched: a machine's live state is found by its row.
    QString startWatching(const QStringList& lines = {});
    void stopWatching();
    bool watching() const { return monitor_ != nullptr; }
    SiteMonitor* monitor() const { return monitor_.get(); }
    // What the machine of `row` is live; nothing when it is not watched.
    const MachineLive* live(int row) const;
    const LineLive* lineLive(const QString& line) const;

signals:
    // Every row replaced.
    void reset();
    // A row's fields changed (a row set, or a machine following a rename).
    void rowChanged(cmdlookup::SiteDocument::Table table, int row);
    void rowAdded(cmdlookup::SiteDocument::Table table, int row);
    // Rows removed, in descending order.
    void rowsRemoved(cmdlookup::SiteDocument::Table table, const QList<int>& rows);
    void textsChanged();
    void resultChanged(int row);
    // Anything of the site changed (not a result).
    void changed();
    void watchingChanged(bool watching);
    // What the machine of `row`, or the line, is live may have changed; every event the monitor
    // saw comes as `event`.
    void liveChanged(int row);
    void lineLiveChanged(const QString& line);
    void monitorEvent(const cmdlookup::MonitorEvent& event);

private:
    struct Profile {
        QString name;
        QJsonObject settings;
        QString followed;  // the name its machines follow
    };
    // Machines whose `key` is `before` take `after`; their results go.
    void follow(const char* key, const QString& before, const QString& after);
    void clearResultsOf(const char* key, const QString& value);
    void clearResult(int row);
    bool othersHave(Table table, int row, const QString& name) const;

    QJsonObject texts_;
    QString backupOf_;  // a backup's: the site it was made of
    QJsonArray lines_;
    QStringList lineFollowed_;  // a line's name its machines follow, row by row
    std::vector<Profile> profiles_;
    QJsonArray machines_;
    std::vector<std::optional<SiteResult>> results_;  // a machine's, row by row
    std::unique_ptr<SiteMonitor> monitor_;
};

}  // namespace cmdlookup
