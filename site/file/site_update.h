// A site file brought up to date with a scan of its own lines (site scan --update): what the file
// says stays (names, profiles, machines' own settings, addresses); a machine that answered and is
// not in the file joins it on its line; a planned machine that did not answer is marked with the
// time it was first missed (missingSince), and the mark goes once it answers again. Each change
// is one SiteChange, said in one line. Pure: no port, no file.
//
// Only what the scan asked is judged: a planned machine outside the range, or on a line whose
// port failed, is left as it is. A machine answering at its line's stock address is a new one
// not yet addressed: it is named, not added (site address gives it its place).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "site/file/site_file.h"

namespace cmdlookup {

// A machine that answered the scan, on the site's line of that name.
struct ScannedMachine {
    QString line;
    std::uint8_t address = 0;
    std::optional<MachineSettings> settings;  // nothing when its reply could not be kept
    QString error;                            // then why
};

// What the scan asked: its range, the lines whose scan did not end (their port failed), and when.
struct ScanCover {
    int from = 1;
    int to = 255;
    QStringList failedLines;
    qint64 atMs = 0;
};

struct SiteChange {
    enum Kind {
        Added,         // answered, was not in the file: added
        Missing,       // planned, did not answer: marked missingSince
        StillMissing,  // planned, did not answer, marked so before: as it was
        Back,          // planned and marked missing, answered: the mark removed
        Unreadable,    // answered, not in the file, its settings could not be read: not added
        AtStock,       // answered at the line's stock address, not in the file: not added
        NotScanned,    // a line whose port failed: its machines as they were
    };
    Kind kind = Added;
    QString line;
    std::uint8_t address = 0;
    QString name;        // the machine's, when the file names it
    QString profile;     // Added: the profile it takes; empty for settings of its own
    QString error;       // Unreadable: why
    qint64 sinceMs = 0;  // StillMissing: since when
};

struct SiteUpdate {
    Site site;
    std::vector<SiteChange> changes;  // line by line in the file's order, each by address
    int added = 0;
    int missing = 0;  // newly marked
    int back = 0;
    int answered = 0;  // machines of the file that answered
    bool changed() const { return added + missing + back > 0; }
};

// `site` brought up to date with `found`, the machines that answered a scan of its lines.
// A machine added takes the first profile (by name) whose settings are its own, else its own
// settings; it goes after the last machine of its line.
SiteUpdate UpdateSite(const Site& site, const std::vector<ScannedMachine>& found,
                      const ScanCover& cover);

// The change in one line: "1号线 地址 07：新机器，已加入（方案 走廊）", "1号线 地址 05（机柜5）：
// 没有回复，标为未回复（missingSince）", …
QString SiteChangeText(const SiteChange& change);

}  // namespace cmdlookup
