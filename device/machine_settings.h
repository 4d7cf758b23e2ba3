// A machine's settings: what the tool keeps of a machine, writes to it and checks it took.
//
// The 18 delays as the delay table holds them (a value 0..120 and the minute mark), 级联 or
// 非级联, 锁定 or 未锁定, and, when the settings were read from a machine, where and when they came
// from. They are built from a machine reply (SettingsFromReply), written to a machine as the
// frames SettingsFrames gives, in that order, and checked by reading the machine back
// (机器查询) and comparing field by field (CompareSettings). The settings file
// (link/settings_file.h) keeps them on disk; SettingsWriter (link/settings_writer.h) writes them
// over the line. The field names and value texts are those the decoding of a machine reply shows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/replies.h"

namespace cmdlookup {

// Where settings read from a machine came from.
struct SettingsSource {
    std::uint8_t address = 0;
    std::int64_t readAtMs = 0;  // when the reply came, in ms since 1970-01-01 UTC
    std::uint8_t cascadeStart = 0;
    Bytes reply;  // the machine reply as received (25 bytes)
    bool operator==(const SettingsSource&) const = default;
};

struct MachineSettings {
    using Delays = std::array<Delay, kDelayEntries>;

    Delays delays = DefaultDelays();  // frame order: power-on LCD, CH1..CH8, then power-off
    bool cascaded = false;
    bool locked = false;
    std::optional<SettingsSource> source;

    static Delays DefaultDelays() {
        Delays delays{};
        delays.fill(Delay{1, false});  // as the delay table starts
        return delays;
    }
    bool operator==(const MachineSettings&) const = default;
};

// The delays as the interval command carries them: the value, plus 80 for minutes.
DelayBytes DelayBytesOf(const MachineSettings::Delays& delays);

// The bytes a machine reply reports the cascade and the lock with (02 / 05, AA / 55); their
// texts are CascadeText and LockText.
inline std::uint8_t CascadeByte(bool cascaded) {
    return cascaded ? kCascaded : kNotCascaded;
}
inline std::uint8_t LockByte(bool locked) {
    return locked ? kLocked : kUnlocked;
}

// What the settings would be if the machine reply said them, or why they cannot be kept (a
// failing check byte, a delay the table cannot hold, a cascade or lock byte of no known meaning);
// `error` is set then.
std::optional<MachineSettings> SettingsFromReply(const Decoded& reply, std::int64_t readAtMs,
                                                 std::string* error);

// Where settings cannot be written: the first delay outside the table's range, named; empty when
// they can.
std::string SettingsError(const MachineSettings& settings);

// The frames that write `settings` to the machine at `address`, in the order they are sent: the
// interval command, then 级联保存 or 非级联保存, then 锁定 or 非锁定. Built by the command core
// exactly as the window builds them from the same entries. Empty when SettingsError names a
// fault.
std::vector<Bytes> SettingsFrames(const MachineSettings& settings, std::uint8_t address);

// 机器查询 to `address`, which reads the settings back.
Bytes MachineQueryFrame(std::uint8_t address);

// One field of the settings compared with what the machine reported.
struct FieldCheck {
    enum Verdict { Same, Different, NoReply };
    std::string name;      // as the decoding names it: 开机延时 CH1, 级联, 锁定
    std::string wanted;    // the value written, as the decoding shows it
    std::string readBack;  // the value read back; empty with no reply
    Verdict verdict = NoReply;
    int output = 0;  // a delay's output, 1..8 for CH1..CH8; 0 for the LCD and the other fields
};

// Every field of `wanted` (18 delays, cascade, lock) against the machine's reply to 机器查询, or
// marked as unanswered when there is none.
std::vector<FieldCheck> CompareSettings(const MachineSettings& wanted,
                                        const std::optional<MachineReply>& readBack);

}  // namespace cmdlookup
