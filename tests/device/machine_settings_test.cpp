/*
 * Follows a machine's settings on their way out and back: SettingsFrames turns them into three
 * commands, a SimulatedMachine takes these in, and its reply goes through CompareSettings for a
 * verdict on each field and through SettingsFromReply to become settings again. Values that the
 * delay table or the flags cannot hold are refused in both directions, with a text that names the
 * field.
 */
#include "device/machine_settings.h"

#include <gtest/gtest.h>

#include "device/frame_text.h"
#include "device/simulated_machine.h"

namespace cmdlookup {
namespace {

// Drops the error, so a mistyped frame text comes back as no bytes at all.
Bytes BytesOf(std::string_view text) {
    return ReadFrameText(text).bytes;
}

MachineSettings SomeSettings() {
    MachineSettings settings;
    for (int i = 0; i < kDelayEntries; ++i) {
        // Every entry gets a different value, 0, 7, 14 and so on, so two entries swapped along the
        // way would show up.
        settings.delays[i] = Delay{i * 7 % 121, i % 3 == 0};
    }
    settings.delays[17] = Delay{120, true};
    settings.cascaded = true;
    settings.locked = true;
    return settings;
}

TEST(SettingsFrames, AreTheIntervalCommandThenCascadeThenLock) {
    MachineSettings settings;
    settings.delays[0] = {20, false};
    settings.delays[9] = {3, true};
    const std::vector<Bytes> frames = SettingsFrames(settings, 0x05);
    ASSERT_EQ(frames.size(), 3u);
    // A delay is one byte with the minute mark in the top bit: 20 becomes 14, and 3 with the mark
    // becomes 83. Untouched entries keep their default of 1.
    EXPECT_EQ(WriteFrameText(frames[0], TextForm::Spaced),
              "56 05 A7 14 01 01 01 01 01 01 01 01 83 01 01 01 01 01 01 01 01 35");
    EXPECT_EQ(frames[1], BytesOf("55 05 A6 05 00 A6"));  // 非级联保存
    EXPECT_EQ(frames[2], BytesOf("55 05 AE 55 00 FE"));  // 非锁定
    settings.cascaded = settings.locked = true;
    EXPECT_EQ(SettingsFrames(settings, 0xC8)[1], BytesOf("55 C8 A6 02 00 6C"));  // 级联保存
    EXPECT_EQ(SettingsFrames(settings, 0xC8)[2], BytesOf("55 C8 AE AA 00 CC"));  // 锁定
    EXPECT_EQ(MachineQueryFrame(0x11), BytesOf("55 11 A9 00 00 B8"));
}

TEST(SettingsFrames, AreRefusedForADelayTheTableCannotHold) {
    MachineSettings settings;
    // Entry 0 is the LCD, so entry 4 is CH4. One bad delay leaves the whole list empty, so the
    // cascade and lock commands are not sent on their own.
    settings.delays[4] = {121, false};
    EXPECT_TRUE(SettingsFrames(settings, 1).empty());
    EXPECT_EQ(SettingsError(settings), "开机延时 CH4 超出延时表的范围（0 到 120）：121");
}

// The frames applied to a machine leave it reporting exactly the settings, field by field.
TEST(SettingsFrames, WrittenToAMachineReadBackTheSame) {
    const MachineSettings settings = SomeSettings();
    MachineState state;
    state.address = 9;
    SimulatedMachine machine(state);
    for (const Bytes& frame : SettingsFrames(settings, 9)) {
        // The interval command and the machine's reply both open with 56, the address and A7, so
        // Decode is told who sent the frame.
        machine.receive(*Decode(frame, Sender::Tool));
    }
    const std::vector<FieldCheck> checks = CompareSettings(settings, machine.machineReply());
    // The 18 delays, then the cascade flag and the lock.
    ASSERT_EQ(checks.size(), size_t(kDelayEntries + 2));
    for (const FieldCheck& check : checks) {
        EXPECT_EQ(check.verdict, FieldCheck::Same) << check.name;
    }
    std::string error;
    const std::optional<MachineSettings> read =
        SettingsFromReply(*Decode(Encode(machine.machineReply()), Sender::Machine), 42, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->delays, settings.delays);
    EXPECT_TRUE(read->cascaded && read->locked);
    EXPECT_EQ(read->source->address, 9);
    EXPECT_EQ(read->source->readAtMs, 42);
    EXPECT_EQ(read->source->reply, Encode(machine.machineReply()));
}

TEST(CompareSettings, NamesEachFieldWithBothValues) {
    const MachineSettings wanted = SomeSettings();
    MachineReply reply{3, DelayBytesOf(wanted.delays), kCascaded, 0x07, kUnlocked};
    // Entry 10 is the switch-off delay of CH1. Without the minute mark a unit is half a second:
    // the wanted 70 is 35 seconds, and hex 14, or 20, is 10 seconds.
    reply.delays[10] = 0x14;
    const std::vector<FieldCheck> checks = CompareSettings(wanted, reply);
    std::vector<FieldCheck> different;
    for (const FieldCheck& check : checks) {
        if (check.verdict == FieldCheck::Different) {
            different.push_back(check);
        }
    }
    ASSERT_EQ(different.size(), 2u);
    EXPECT_EQ(different[0].name, "关机延时 CH1");
    EXPECT_EQ(different[0].wanted, "70 = 35秒");
    EXPECT_EQ(different[0].readBack, "20 = 10秒");
    EXPECT_EQ(different[1].name, "锁定");
    EXPECT_EQ(different[1].wanted, "锁定");
    EXPECT_EQ(different[1].readBack, "未锁定");
    EXPECT_EQ(checks[18].name, "级联");  // the cascade start, set by no command, is not compared

    // Without a reply each field is still listed, as NoReply and not as Different, with nothing
    // read back.
    for (const FieldCheck& check : CompareSettings(wanted, std::nullopt)) {
        EXPECT_EQ(check.verdict, FieldCheck::NoReply);
        EXPECT_EQ(check.readBack, "");
    }
}

TEST(SettingsFromReply, RefusesWhatTheSettingsCannotHold) {
    struct Case {
        const char* reply;
        const char* error;
    } cases[] = {
        {"56 03 A7 01 02 03 04 05 06 07 08 85 14 14 14 14 14 14 14 14 F8 02 03 AA 7B",
         "机器回复的校验字节错误"},
        {"56 03 A7 7D 02 03 04 05 06 07 08 85 14 14 14 14 14 14 14 14 F8 02 03 AA 06",
         "开机延时 LCD 超出延时表的范围（0 到 120）：7D"},
        {"56 03 A7 01 02 03 04 05 06 07 08 85 14 14 14 14 14 14 14 14 F8 07 03 AA 7F",
         "级联的字节无法识别：07"},
        {"56 03 A7 01 02 03 04 05 06 07 08 85 14 14 14 14 14 14 14 14 F8 02 03 00 D0",
         "锁定的字节无法识别：00"},
        {"57 05 B0 05 0F F0 4F", "不是机器回复"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(SettingsFromReply(*Decode(BytesOf(c.reply), Sender::Machine), 0, &error));
        EXPECT_EQ(error, c.error) << c.reply;
    }
}

}  // namespace
}  // namespace cmdlookup
