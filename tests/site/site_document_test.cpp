// The site document without a window: what the 现场 window's tables and board view. A line or a
// profile renamed is followed by its machines (not to a name another row has); a result goes
// when its machine, line or profile is edited, and follows its row when rows are removed; what
// is typed is read strictly, a fault and all.
#include "site/live/site_document.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/support/site_fixture.h"

namespace cmdlookup {

namespace {

using namespace site_keys;
using site_fixture::Line;
using site_fixture::Machine;

Site TwoLines() {
    Site site;
    site.lines = {Line("1号线", "ttyUSB0"), Line("2号线", "ttyUSB1")};
    site.profiles.insert("走廊", MachineSettings{});
    MachineSettings lobby;
    lobby.cascaded = true;
    site.profiles.insert("大厅", lobby);
    site.machines = {Machine("1号线", 0x03, "甲"), Machine("1号线", 0x11, "乙"),
                     Machine("2号线", 0x05, "丙")};
    site.machines[1].profile = "大厅";
    return site;
}

SiteResult ResultOf(std::size_t row) {
    SiteResult result;
    result.machine = row;
    result.outcome = SiteResult::Matched;
    return result;
}

void ResultsForEveryRow(SiteDocument& document) {
    for (int row = 0; row < document.rowCount(SiteDocument::Machines); ++row) {
        document.setResult(ResultOf(static_cast<std::size_t>(row)));
    }
}

QStringList Results(const SiteDocument& document) {
    QStringList shown;
    for (int row = 0; row < document.rowCount(SiteDocument::Machines); ++row) {
        shown << (document.result(row) ? document.machine(row).value(kNameKey).toString() : "-");
    }
    return shown;
}

QStringList MachineField(const SiteDocument& document, const char* key) {
    QStringList values;
    for (int row = 0; row < document.rowCount(SiteDocument::Machines); ++row) {
        values << document.machine(row).value(key).toString();
    }
    return values;
}

}  // namespace

TEST(SiteDocument, ReadsBackTheSiteItHolds) {
    SiteDocument document;
    document.load(TwoLines());
    const SiteRead read = document.read();
    ASSERT_TRUE(read.site) << read.error.toStdString();
    EXPECT_EQ(*read.site, TwoLines());
    // A fault typed is the site's: it is refused, naming it.
    QJsonObject machine = document.machine(0);
    machine.insert(kAddressKey, "G7");
    document.setMachine(0, machine);
    EXPECT_FALSE(document.read().site);
    EXPECT_TRUE(document.read().error.contains("G7")) << document.read().error.toStdString();
}

TEST(SiteDocument, ARenamedLineOrProfileIsFollowedUnlessTheNameIsTaken) {
    SiteDocument document;
    document.load(TwoLines());
    QSignalSpy changed(&document, &SiteDocument::rowChanged);
    QJsonObject line = document.line(0);
    line.insert(kNameKey, "2号线");  // another line's name: the machines wait
    document.setLine(0, line);
    EXPECT_EQ(MachineField(document, kLineKey), (QStringList{"1号线", "1号线", "2号线"}));
    line.insert(kNameKey, "东线");  // the next name: they follow from the one they had
    document.setLine(0, line);
    EXPECT_EQ(MachineField(document, kLineKey), (QStringList{"东线", "东线", "2号线"}));
    EXPECT_GE(changed.size(), 2);

    document.setProfileName(document.profileNames().indexOf("大厅"), "门厅");
    EXPECT_EQ(MachineField(document, kProfileKey), (QStringList{"走廊", "门厅", "走廊"}));
    ASSERT_TRUE(document.read().site);
}

TEST(SiteDocument, AResultGoesWhenWhatItWasFoundWithIsEdited) {
    SiteDocument document;
    document.load(TwoLines());
    ResultsForEveryRow(document);
    EXPECT_EQ(Results(document), (QStringList{"甲", "乙", "丙"}));

    QJsonObject machine = document.machine(0);
    machine.insert(kAddressKey, "04");
    document.setMachine(0, machine);
    EXPECT_EQ(Results(document), (QStringList{"-", "乙", "丙"}));

    // A profile given settings anew, the same or not: its machines' results go.
    const int corridor = static_cast<int>(document.profileNames().indexOf("走廊"));
    document.setProfileSettings(corridor, document.profileSettings(corridor));
    EXPECT_EQ(Results(document), (QStringList{"-", "乙", "-"}));

    ResultsForEveryRow(document);
    QJsonObject line = document.line(1);
    line.insert(kBaudKey, 9600);
    document.setLine(1, line);
    EXPECT_EQ(Results(document), (QStringList{"甲", "乙", "-"}));

    // Rows removed: the results stay with their machines.
    ResultsForEveryRow(document);
    QSignalSpy removed(&document, &SiteDocument::rowsRemoved);
    document.removeRows(SiteDocument::Machines, {0, 0, 7});
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed.at(0).at(1).value<QList<int>>(), QList<int>{0});
    EXPECT_EQ(Results(document), (QStringList{"乙", "丙"}));
    document.clearResults();
    EXPECT_EQ(Results(document), (QStringList{"-", "-"}));
}

TEST(SiteDocument, NamesAndProfilesForWhatAScanFound) {
    SiteDocument document;
    document.load(TwoLines());
    EXPECT_EQ(document.unusedName(SiteDocument::Lines, "%1号线"), "3号线");
    EXPECT_TRUE(document.hasMachine("1号线", 0x11));
    EXPECT_FALSE(document.hasMachine("2号线", 0x11));
    MachineSettings lobby;
    lobby.cascaded = true;
    EXPECT_EQ(document.profileFor(lobby, "方案%1"), "大厅");
    MachineSettings other;
    other.locked = true;
    EXPECT_EQ(document.profileFor(other, "方案%1"), "方案1");
    EXPECT_EQ(document.rowCount(SiteDocument::Profiles), 3);
}

TEST(SiteDocument, WatchingRefusesASiteItCannotRead) {
    SiteDocument document;
    Site site = TwoLines();
    document.load(site);
    QJsonObject machine = document.machine(2);
    machine.insert(kLineKey, "3号线");
    document.setMachine(2, machine);
    EXPECT_FALSE(document.startWatching().isEmpty());
    EXPECT_FALSE(document.watching());
    EXPECT_EQ(document.live(0), nullptr);
}

}  // namespace cmdlookup
