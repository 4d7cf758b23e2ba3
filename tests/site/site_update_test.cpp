/*
 * Runs UpdateSite against one fixed site file and a table of scan results, checking both the list
 * of changes it reports and the machine list it leaves behind. Each case gives what answered,
 * which lines failed and the last address asked. The updated machines are boiled down to short
 * strings, so a whole file can be compared as text. Afterwards the texts, lines and profiles must
 * be untouched, and the result must survive being written to JSON and read back.
 */
#include "site/file/site_update.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace cmdlookup {

namespace {

constexpr qint64 kBefore = 1797379200000;  // an earlier scan
constexpr qint64 kNow = 1797465600000;     // this scan

// Different values of first give different delays, so settings built from 10, 20 and 30 can be
// told apart by comparison alone.
MachineSettings Settings(int first, bool cascaded) {
    MachineSettings settings;
    for (std::size_t i = 0; i < settings.delays.size(); ++i) {
        // The remainder keeps every delay within 0 to kMaxDelayValue however large first + i
        // grows; with first 10 the delays start 10, 11, 12.
        settings.delays[i] = Delay{static_cast<int>((first + i) % (kMaxDelayValue + 1)), false};
    }
    settings.cascaded = cascaded;
    return settings;
}

// A machine gets either settings of its own or the profile name, not both; Brief relies on this to
// tell the two kinds apart.
SiteMachine Planned(const QString& line, int address, const QString& name,
                    std::optional<MachineSettings> own = std::nullopt,
                    std::optional<qint64> missing = std::nullopt) {
    SiteMachine machine;
    machine.line = line;
    machine.address = static_cast<std::uint8_t>(address);
    machine.name = name;
    if (own) {
        machine.settings = own;
    } else {
        machine.profile = "走廊";
    }
    machine.missingSinceMs = missing;
    return machine;
}

// Two lines, the first with a stock address; a profile; machines on both, one with settings of
// its own, one missed by an earlier scan, one beyond the range the scans ask.
Site Planned() {
    Site site;
    site.texts.name = "2号楼";
    SiteLine one;
    one.name = "1号线";
    one.port = "ttyUSB0";
    one.stockAddress = 0x01;
    SiteLine two;
    two.name = "2号线";
    two.port = "ttyUSB1";
    site.lines = {one, two};
    // The same values as Answer's default settings, so a new machine answering with the default is
    // expected to join under this profile.
    site.profiles.insert("走廊", Settings(10, true));
    // Address 03 is used on both lines, so a machine has to be matched by line and address
    // together. 40 lies above the usual upper limit of 0x20 and inside 0xFF.
    site.machines = {Planned("1号线", 0x03, "机柜3"),
                     Planned("1号线", 0x05, "机柜5", Settings(20, false)),
                     Planned("1号线", 0x09, "机柜9", std::nullopt, kBefore),
                     Planned("1号线", 0x40, "机柜40"), Planned("2号线", 0x03, "二楼3")};
    return site;
}

// Passing std::nullopt stands for a machine that replied but whose settings could not be read; the
// error text then has to appear in the reported change.
ScannedMachine Answer(const QString& line, int address,
                      std::optional<MachineSettings> settings = Settings(10, true)) {
    ScannedMachine machine{line, static_cast<std::uint8_t>(address), settings, {}};
    if (settings) {
        // As read from the machine: where it came from is not kept in the file.
        machine.settings->source = SettingsSource{machine.address, 0, 0, Bytes(25, 0x56)};
    } else {
        machine.error = "校验错误";
    }
    return machine;
}

// Formats in local time, and the expected texts are built with it at run time, so they hold no
// fixed clock time.
QString Shown(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd HH:mm");
}

// A machine of the updated file as the test names it: line, address, how it is set, and the
// missing mark.
QString Brief(const SiteMachine& machine) {
    // The address is hex without padding, so 0x0C reads "C", and an empty name leaves two spaces,
    // as in "1号线 7  走廊". A new machine reads "own30" only if its settings equal plain Settings(30,
    // false), although the answer carried a source.
    QString brief =
        QString("%1 %2 %3 %4")
            .arg(machine.line, QString::number(machine.address, 16).toUpper(), machine.name,
                 machine.profile                           ? *machine.profile
                 : machine.settings == Settings(20, false) ? QString("own20")
                 : machine.settings == Settings(30, false) ? QString("own30")
                                                           : QString("other"));
    if (machine.missingSinceMs) {
        brief += *machine.missingSinceMs == kBefore ? " missing-before" : " missing-now";
    }
    return brief;
}

}  // namespace

TEST(SiteUpdate, KeepsTheFileAddsWhatAnsweredAndMarksWhatDidNot) {
    // The ordinary answers that the cases reuse by index. Address 09 is left out because its
    // earlier mark makes its answer or silence part of what a case tests.
    const std::vector<ScannedMachine> planned = {
        Answer("1号线", 0x03), Answer("1号线", 0x05, Settings(20, false)), Answer("2号线", 0x03)};
    const struct {
        const char* name;
        std::vector<ScannedMachine> found;
        QStringList failed;
        // Last address asked, the first being 1: with 0x20 the silent machine at 40 stays
        // unmarked, with 0xFF it is marked.
        int to;
        // Expected by line and then address, whatever order the answers came in: 0C is found
        // before 07 but reported after it.
        QStringList changes;
        // New machines follow the last one of their own line, in address order among themselves: 7
        // and C come after 40 and before 2号线.
        QStringList machines;  // the file after it, in order
    } cases[] = {
        {"every planned machine answers: the old mark goes",
         {Answer("1号线", 0x03), Answer("1号线", 0x05, Settings(20, false)), Answer("1号线", 0x09),
          Answer("2号线", 0x03)},
         {},
         0x20,
         {"1号线 地址 09（机柜9）：又有回复，去掉未回复标记"},
         {"1号线 3 机柜3 走廊", "1号线 5 机柜5 own20", "1号线 9 机柜9 走廊", "1号线 40 机柜40 走廊",
          "2号线 3 二楼3 走廊"}},
        {"new machines join their line: the profile they match, or settings of their own",
         {Answer("1号线", 0x0C, Settings(30, false)), Answer("1号线", 0x07), planned[0], planned[1],
          Answer("2号线", 0x05), planned[2]},
         {},
         0x20,
         {"1号线 地址 07：新机器，已加入（方案 走廊）",
          "1号线 地址 09（机柜9）：仍没有回复（自 " + Shown(kBefore) + " 起）",
          "1号线 地址 0C：新机器，已加入（自己的设置）",
          "2号线 地址 05：新机器，已加入（方案 走廊）"},
         {"1号线 3 机柜3 走廊", "1号线 5 机柜5 own20", "1号线 9 机柜9 走廊 missing-before",
          "1号线 40 机柜40 走廊", "1号线 7  走廊", "1号线 C  own30", "2号线 3 二楼3 走廊",
          "2号线 5  走廊"}},
        {"silent planned machines in the range are marked, the one beyond it is not asked",
         {planned[2]},
         {},
         0x20,
         {"1号线 地址 03（机柜3）：没有回复，标为未回复（missingSince " + Shown(kNow) + "）",
          "1号线 地址 05（机柜5）：没有回复，标为未回复（missingSince " + Shown(kNow) + "）",
          "1号线 地址 09（机柜9）：仍没有回复（自 " + Shown(kBefore) + " 起）"},
         {"1号线 3 机柜3 走廊 missing-now", "1号线 5 机柜5 own20 missing-now",
          "1号线 9 机柜9 走廊 missing-before", "1号线 40 机柜40 走廊", "2号线 3 二楼3 走廊"}},
        {"the whole range: the one at 40 is missed too",
         {planned[0], planned[1], Answer("1号线", 0x09), planned[2]},
         {},
         0xFF,
         {"1号线 地址 09（机柜9）：又有回复，去掉未回复标记",
          "1号线 地址 40（机柜40）：没有回复，标为未回复（missingSince " + Shown(kNow) + "）"},
         {"1号线 3 机柜3 走廊", "1号线 5 机柜5 own20", "1号线 9 机柜9 走廊",
          "1号线 40 机柜40 走廊 missing-now", "2号线 3 二楼3 走廊"}},
        {"a line whose port failed is left as it was",
         {planned[2], Answer("2号线", 0x04)},
         {"1号线"},
         0x20,
         {"线路 1号线：串口出错，没有扫描完，这条线路上的机器不改",
          "2号线 地址 04：新机器，已加入（方案 走廊）"},
         {"1号线 3 机柜3 走廊", "1号线 5 机柜5 own20", "1号线 9 机柜9 走廊 missing-before",
          "1号线 40 机柜40 走廊", "2号线 3 二楼3 走廊", "2号线 4  走廊"}},
        {"a machine at the stock address, and one whose reply cannot be kept, are not added",
         {Answer("1号线", 0x01), Answer("1号线", 0x0A, std::nullopt), planned[0], planned[1],
          Answer("1号线", 0x09), planned[2]},
         {},
         0x20,
         {"1号线 地址 01：在这条线路的出厂地址回复：是还没设地址的新机器，未加入（用 site address "
          "设定地址）",
          "1号线 地址 09（机柜9）：又有回复，去掉未回复标记",
          "1号线 地址 0A：有回复，但读不出设置，未加入：校验错误"},
         {"1号线 3 机柜3 走廊", "1号线 5 机柜5 own20", "1号线 9 机柜9 走廊", "1号线 40 机柜40 走廊",
          "2号线 3 二楼3 走廊"}},
    };
    // Shared by all cases and const, so each one starts from the same file and no result carries
    // over.
    const Site site = Planned();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SiteUpdate update = UpdateSite(site, c.found, ScanCover{1, c.to, c.failed, kNow});
        QStringList changes;
        for (const SiteChange& change : update.changes) {
            changes << SiteChangeText(change);
        }
        // Joined into one string, so order and count are checked too, and a failure prints
        // readable text.
        EXPECT_EQ(changes.join('\n').toStdString(), c.changes.join('\n').toStdString());
        QStringList machines;
        for (const SiteMachine& machine : update.site.machines) {
            machines << Brief(machine);
        }
        EXPECT_EQ(machines.join('\n').toStdString(), c.machines.join('\n').toStdString());
        // Whatever changed, the rest of the file is as it was, and it reads back as written.
        EXPECT_EQ(update.site.texts, site.texts);
        EXPECT_EQ(update.site.lines, site.lines);
        EXPECT_EQ(update.site.profiles, site.profiles);
        const SiteRead back = SiteFromJson(SiteToJson(update.site));
        // Must stop the test here, since the next line dereferences back.site.
        ASSERT_EQ(back.error.toStdString(), "");
        EXPECT_EQ(*back.site, update.site);
        // Compared with the real difference between the files, because a reported change may leave
        // the file alone, such as a machine that still does not answer.
        EXPECT_EQ(update.changed(), update.site != site);
    }
}

}  // namespace cmdlookup
