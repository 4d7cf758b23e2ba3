// A machine's output names where people meet them: the label of an output, the machine of a site
// that a port and an address stand for, and a run's result naming a differing output.
#include "site/run/output_names.h"

#include <gtest/gtest.h>

#include "site/run/site_run.h"

// A text as gtest shows it when a comparison fails: as it reads.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << text.toStdString();
}

namespace cmdlookup {
namespace {

OutputNames Names(std::initializer_list<const char*> given) {
    OutputNames names;
    std::size_t i = 0;
    for (const char* name : given) {
        names[i++] = QString::fromUtf8(name);
    }
    return names;
}

TEST(OutputLabel, NamesAnOutputOnlyWhenItHasAName) {
    const std::optional<OutputNames> names = Names({"投影机", "", "功放 1"});
    const struct {
        std::optional<OutputNames> names;
        int channel;
        const char* label;
    } cases[] = {
        {names, 1, "CH1 投影机"}, {names, 3, "CH3 功放 1"}, {names, 2, "CH2"},
        {names, 8, "CH8"},        {std::nullopt, 3, "CH3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutputLabel(c.names, c.channel), QString::fromUtf8(c.label)) << c.channel;
    }
}

TEST(SamePort, ByTheDeviceOrServerItOpens) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
#ifdef Q_OS_WIN
        {"COM3", "com3", true},
        {"COM3", "\\\\.\\COM3", true},
        {"COM3", "COM13", false},
#else
        {"ttyUSB0", "/dev/ttyUSB0", true},
        {"/dev/ttyUSB0", "/dev/ttyUSB0", true},
        {"pts/4", "/dev/pts/4", true},
        {"ttyUSB0", "ttyUSB1", false},
        {"ttyUSB0", "/tmp/ttyUSB0", false},
        {"ttyusb0", "ttyUSB0", false},
#endif
        {"socket://Server.local:7001", "socket://server.local:7001", true},
        {"rfc2217://[::1]:7001", "rfc2217://[::1]:7001", true},
        {"socket://server:7001", "socket://server:7002", false},
        {"socket://server:7001", "rfc2217://server:7001", false},
        {"socket://server:7001", "server", false},
        {"socket://server", "socket://server", false},  // no port: no port at all
        {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SamePort(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same)
            << c.a << " / " << c.b;
    }
}

// Two lines, one local and one on a server: the same address on both, a machine with no names,
// one whose names are all empty.
TEST(OutputNamesAt, TheMachineOfThatPortAndAddress) {
    Site site;
    SiteLine local;
    local.name = "1号线";
    local.port = "ttyUSB0";
    SiteLine network;
    network.name = "2号线";
    network.port = "socket://server:7001";
    site.lines = {local, network};
    site.profiles.insert("走廊", MachineSettings{});
    const auto machine = [&site](const char* line, std::uint8_t address,
                                 std::optional<OutputNames> outputs) {
        SiteMachine m;
        m.line = QString::fromUtf8(line);
        m.address = address;
        m.profile = "走廊";
        m.outputs = outputs;
        site.machines.push_back(m);
    };
    const OutputNames hall = Names({"投影机", "功放 1"});
    const OutputNames garage = Names({"", "", "卷帘门"});
    machine("1号线", 0x03, hall);
    machine("1号线", 0x04, std::nullopt);
    machine("1号线", 0x05, OutputNames{});
    machine("2号线", 0x03, garage);

    const struct {
        const char* port;
        std::uint8_t address;
        std::optional<OutputNames> names;
    } cases[] = {
#ifndef Q_OS_WIN
        {"/dev/ttyUSB0", 0x03, hall},  // a device's path (Windows has none)
#endif
        {"ttyUSB0", 0x03, hall},         {"socket://SERVER:7001", 0x03, garage},
        {"ttyUSB0", 0x04, std::nullopt},  // no names in the file
        {"ttyUSB0", 0x05, std::nullopt},  // every name empty
        {"ttyUSB0", 0x06, std::nullopt},  // no machine at that address
        {"ttyUSB1", 0x03, std::nullopt},  // a port of no line
        {"", 0x03, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutputNamesAt(site, QString::fromUtf8(c.port), c.address), c.names)
            << c.port << " " << int(c.address);
    }
    EXPECT_EQ(OutputNamesAt(Site{}, "ttyUSB0", 0x03), std::nullopt);
}

// The fields a machine's reply differs in, as the comparison finds them, each delay of a named
// output with its name after the channel: the LCD and the cascade and the lock have none, an
// output without a name stays CHn.
TEST(SiteResultText, ADifferingOutputCarriesItsName) {
    MachineSettings wanted;
    wanted.delays[0] = Delay{4, false};                  // 开机 LCD
    wanted.delays[3] = Delay{30, false};                 // 开机 CH3
    wanted.delays[5] = Delay{2, true};                   // 开机 CH5
    wanted.delays[kDelayOutputs + 8] = Delay{6, false};  // 关机 CH8
    wanted.locked = true;
    const MachineReply got{0x03, DelayBytesOf(MachineSettings{}.delays), kNotCascaded, 0,
                           kUnlocked};

    SiteResult result;
    result.line = "1号线";
    result.address = 0x03;
    result.name = "报告厅";
    result.outcome = SiteResult::Differs;
    result.checks = CompareSettings(wanted, got);
    result.outputs = Names({"", "", "功放 1", "", "", "", "", "幕布"});
    EXPECT_EQ(SiteResultText(result),
              QString("1号线 地址 03（报告厅）：不一致：开机延时 LCD 文件 4 = 2秒，机器 1 = 0.5秒；"
                      "开机延时 CH3 功放 1 文件 30 = 15秒，机器 1 = 0.5秒；开机延时 CH5 文件 2分，"
                      "机器 1 = 0.5秒；关机延时 CH8 幕布 文件 6 = 3秒，机器 1 = 0.5秒；锁定 文件 "
                      "锁定，机器 未锁定"));

    result.operation = SiteResult::Apply;
    result.checks = {result.checks[3]};  // 开机延时 CH3
    EXPECT_EQ(SiteOutcomeText(result),
              QString("读回不一致：开机延时 CH3 功放 1 写入 30 = 15秒，读回 1 = 0.5秒"));

    // Without names, as the decoding names the fields.
    result.outputs.reset();
    EXPECT_EQ(SiteOutcomeText(result),
              QString("读回不一致：开机延时 CH3 写入 30 = 15秒，读回 1 = 0.5秒"));
}

}  // namespace
}  // namespace cmdlookup
