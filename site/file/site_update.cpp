/*
 * Merges the replies of a scan into a copy of a site, then words each outcome for a person. The
 * merge goes line by line and, within a line, by ascending address. An address the file plans can
 * have its missing mark set or cleared; an address that is new on the line can become a machine,
 * which takes a matching profile or keeps its own settings. Each outcome is recorded as a change,
 * and the counters kept alongside tell whether the site differs from before. The wording works
 * from a finished change record alone, without the site.
 */
#include "site/file/site_update.h"
#include "settings/text_helpers.h"

#include <QDateTime>
#include <QMap>
#include <QSet>
#include <algorithm>

namespace cmdlookup {

namespace {

constexpr char kAdded[] = "新机器，已加入（方案 %1）";
constexpr char kAddedOwn[] = "新机器，已加入（自己的设置）";
constexpr char kMissing[] = "没有回复，标为未回复（missingSince %1）";
constexpr char kStillMissing[] = "仍没有回复（自 %1 起）";
constexpr char kBack[] = "又有回复，去掉未回复标记";
constexpr char kUnreadable[] = "有回复，但读不出设置，未加入：%1";
constexpr char kAtStock[] =
    "在这条线路的出厂地址回复：是还没设地址的新机器，未加入（用 site address 设定地址）";
constexpr char kNotScanned[] = "线路 %1：串口出错，没有扫描完，这条线路上的机器不改";
constexpr char kTimeShown[] = "yyyy-MM-dd HH:mm";

// Local time to the minute, for reading; the stored value stays in milliseconds.
QString TimeShown(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QString::fromLatin1(kTimeShown));
}

}  // namespace

SiteUpdate UpdateSite(const Site& site, const std::vector<ScannedMachine>& found,
                      const ScanCover& cover) {
    SiteUpdate update;
    update.site = site;
    std::vector<SiteMachine>& machines = update.site.machines;
    for (const SiteLine& line : site.lines) {
        if (cover.failedLines.contains(line.name)) {
            update.changes.push_back({SiteChange::NotScanned, line.name, 0, {}, {}, {}, 0});
        }
        // Silence on a line whose port failed says nothing about its machines, so this guards the
        // missing marks below.
        const bool scanned = !cover.failedLines.contains(line.name);
        // Every address the file plans on the line, and every one that answered, in order.
        QMap<int, const ScannedMachine*> answered;
        // Pointers into `found`, which outlives the map. If an address occurs twice on a line, the
        // later entry replaces the earlier.
        for (const ScannedMachine& machine : found) {
            if (machine.line == line.name) {
                answered.insert(machine.address, &machine);
            }
        }
        // These indices hold while the addresses are walked because new machines are collected in
        // `added` and inserted after the loop.
        QMap<int, std::size_t> planned;  // address to the machine's index
        for (std::size_t i = 0; i < machines.size(); ++i) {
            if (machines[i].line == line.name) {
                planned.insert(machines[i].address, i);
            }
        }
        // The union of both key lists. It must be sorted first, since std::unique drops just
        // adjacent repeats: answered 3, 7 and planned 3, 5 give 3, 7, 3, 5, then 3, 3, 5, 7, then
        // 3, 5, 7.
        QList<int> addresses = answered.keys() + planned.keys();
        std::sort(addresses.begin(), addresses.end());
        addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());

        std::vector<SiteMachine> added;
        for (int address : addresses) {
            const auto at = static_cast<std::uint8_t>(address);
            // Null when the address is planned but did not answer.
            const ScannedMachine* reply = answered.value(address);
            if (planned.contains(address)) {
                SiteMachine& machine = machines[planned.value(address)];
                SiteChange change{SiteChange::Back, line.name, at, machine.name, {}, {}, 0};
                if (reply) {
                    ++update.answered;
                    if (machine.missingSinceMs) {
                        machine.missingSinceMs.reset();
                        ++update.back;
                        update.changes.push_back(change);
                    }
                } else if (scanned && address >= cover.from && address <= cover.to) {
                    // The first time of absence is kept, so a repeated scan does not move it. This
                    // case raises no counter, so by itself it leaves changed() false.
                    if (machine.missingSinceMs) {
                        change.kind = SiteChange::StillMissing;
                        change.sinceMs = *machine.missingSinceMs;
                    } else {
                        change.kind = SiteChange::Missing;
                        change.sinceMs = cover.atMs;
                        machine.missingSinceMs = cover.atMs;
                        ++update.missing;
                    }
                    update.changes.push_back(change);
                }
                continue;
            }
            // An address that is not planned came from `answered`, so `reply` is not null from
            // here on.
            SiteChange change{SiteChange::Added, line.name, at, {}, {}, {}, 0};
            // A line without a stock address matches nothing here. This test comes before the
            // settings are looked at, so a readable machine at the stock address is still not
            // added.
            if (line.stockAddress == at) {
                change.kind = SiteChange::AtStock;
            } else if (!reply->settings) {
                change.kind = SiteChange::Unreadable;
                change.error = reply->error;
            } else {
                SiteMachine machine;
                machine.line = line.name;
                machine.address = at;
                MachineSettings settings = *reply->settings;
                // The source is dropped before the comparison and is not carried into the site.
                settings.source.reset();
                // QMap iterates in key order, so of two profiles with equal settings the one whose
                // name sorts first is taken.
                for (auto it = site.profiles.begin(); it != site.profiles.end(); ++it) {
                    if (it.value() == settings) {
                        machine.profile = it.key();
                        break;
                    }
                }
                if (!machine.profile) {
                    machine.settings = settings;
                }
                change.profile = machine.profile.value_or(QString());
                added.push_back(machine);
                ++update.added;
            }
            update.changes.push_back(change);
        }
        if (!added.empty()) {
            // After the line's last machine, so that a line's machines stay together.
            const auto last = std::find_if(machines.rbegin(), machines.rend(), [&](const auto& m) {
                                  return m.line == line.name;
                              }).base();
            machines.insert(last == machines.begin() ? machines.end() : last, added.begin(),
                            added.end());
        }
    }
    return update;
}

QString SiteChangeText(const SiteChange& change) {
    // Handled before the head is built, because this change concerns a whole line and has no
    // machine address to show.
    if (change.kind == SiteChange::NotScanned) {
        return Text(kNotScanned).arg(change.line);
    }
    const QString head = SiteMachineHead(change.line, change.address, change.name);
    switch (change.kind) {
        case SiteChange::Added:
            return head +
                   (change.profile.isEmpty() ? Text(kAddedOwn) : Text(kAdded).arg(change.profile));
        case SiteChange::Missing:
            return head + Text(kMissing).arg(TimeShown(change.sinceMs));
        case SiteChange::StillMissing:
            return head + Text(kStillMissing).arg(TimeShown(change.sinceMs));
        case SiteChange::Back:
            return head + Text(kBack);
        case SiteChange::Unreadable:
            return head + Text(kUnreadable).arg(change.error);
        case SiteChange::AtStock:
            return head + Text(kAtStock);
        case SiteChange::NotScanned:
            break;
    }
    return head;
}

}  // namespace cmdlookup
