// What travels on the machine's line: the commands the tool sends and the three replies a machine
// gives, as bytes and as named values.
//
//   command          55 addr mode data1 data2 chk                   6 bytes
//   interval command 56 addr A7 <18 delays> chk                     22 bytes
//   address reply    55 00 AB 00 addr chk                           6 bytes, to 读出机器地址
//   status reply     57 id B0 D1 D2 D3 chk                          7 bytes, to 状态查询
//   machine reply    56 id A7 <18 delays> cascade start lock chk    25 bytes, to 机器查询
//
// The check byte is the XOR of every byte between the start byte and itself. How the fields are
// read where the device's texts leave a choice is written down in device/README.md.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "catalogue/command_types.h"
#include "command/command_frame.h"
#include "command/delay_entries.h"
#include "device/frame_text.h"

namespace cmdlookup {

inline constexpr std::uint8_t kStatusReplyStart = 0x57;
inline constexpr std::uint8_t kStatusReplyMark = 0xB0;
inline constexpr std::uint8_t kMachineReplyMark = 0xA7;
inline constexpr std::uint8_t kBroadcastAddress = 0x00;

inline constexpr std::size_t kShortFrameSize = 6;
inline constexpr std::size_t kIntervalFrameSize = 22;
inline constexpr std::size_t kStatusReplySize = 7;
inline constexpr std::size_t kMachineReplySize = 25;

// Mode bytes the device's replies and the simulated machine act on.
enum Mode : std::uint8_t {
    kModeSwitchOn = 0xA0,
    kModeSwitchOff = 0xA1,
    kModeAllOn = 0xA2,
    kModeAllOff = 0xA3,
    kModeSequenceOn = 0xA4,
    kModeSequenceOff = 0xA5,
    kModeCascade = 0xA6,
    kModeInterval = 0xA7,
    kModeStatusQuery = 0xA8,
    kModeMachineQuery = 0xA9,
    kModeWriteAddress = 0xAA,
    kModeReadAddress = 0xAB,
    kModeEveryMachineOn = 0xAC,
    kModeEveryMachineOff = 0xAD,
    kModeLock = 0xAE,
};

// Data 1 of the cascade and lock commands, and the bytes the machine reply reports them with.
inline constexpr std::uint8_t kCascaded = 0x02;
inline constexpr std::uint8_t kNotCascaded = 0x05;
inline constexpr std::uint8_t kCascadeToggle = 0x07;
inline constexpr std::uint8_t kLocked = 0xAA;
inline constexpr std::uint8_t kUnlocked = 0x55;

// Bits of D1 in the status reply.
inline constexpr std::uint8_t kLcdBit = 0x01;
inline constexpr std::uint8_t kLockedBit = 0x02;
inline constexpr std::uint8_t kRunningBit = 0x04;

struct Command {
    std::uint8_t address = 0;
    std::uint8_t mode = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    int type = 0;  // the catalogue row it matches; 0 (任意设置) when none does
};

struct IntervalCommand {
    std::uint8_t address = 0;
    DelayBytes delays{};
};

struct AddressReply {
    std::uint8_t address = 0;
};

struct StatusReply {
    std::uint8_t address = 0;
    std::uint8_t d1 = 0;       // bit 0 LCD, bit 1 locked, bit 2 running
    std::uint8_t outputs = 0;  // D2: bit 0 is CH1
    std::uint8_t masks = 0;    // D3: bit 0 is CH1
    bool lcd() const { return (d1 & kLcdBit) != 0; }
    bool locked() const { return (d1 & kLockedBit) != 0; }
    bool running() const { return (d1 & kRunningBit) != 0; }
};

struct MachineReply {
    std::uint8_t address = 0;
    DelayBytes delays{};  // power-on LCD, CH1..CH8, then power-off, as the interval command
    std::uint8_t cascade = kNotCascaded;
    std::uint8_t cascadeStart = 0;
    std::uint8_t lock = kUnlocked;
};

using DeviceMessage =
    std::variant<Command, IntervalCommand, AddressReply, StatusReply, MachineReply>;

// Who put the bytes on the line: it settles what 56 and 55 00 AB start.
enum class Sender { Tool, Machine, Unknown };

struct Decoded {
    Bytes bytes;  // the whole frame, start and check byte included
    DeviceMessage message;
    bool checkHolds = false;
    std::uint8_t expectedCheck = 0;
};

Bytes Encode(const DeviceMessage& message);

// 状态查询 to the machine at `address`: the frame every watch, round and addressing step asks a
// machine's state with.
Bytes StatusQueryFrame(std::uint8_t address);

// The frame in `bytes`, which must be exactly one frame of a known start and size; nothing for
// any other bytes. A failing check byte is reported, not hidden.
std::optional<Decoded> Decode(std::span<const std::uint8_t> bytes, Sender sender);

// The catalogue row a command frame matches by its mode and, where rows share a mode, data 1.
int CommandTypeOf(std::uint8_t mode, std::uint8_t data1);

// What a machine answers to a command, by its catalogue row.
Reply ReplyTo(const Command& request);
// Whether `reply` answers `request`: the kind of reply its type gets, from the machine it was
// sent to (any machine, for 读出机器地址 at the broadcast address).
bool Answers(const Decoded& reply, const Command& request);
// A reply to `request` whose check byte fails, among bytes the stream reader did not take as a
// frame; so that a damaged reply is reported as such, never as no reply and never as good.
std::optional<Decoded> FindFailedReply(std::span<const std::uint8_t> bytes, const Command& request);

// One named value of a decoded frame, with the raw bytes it was read from.
struct NamedValue {
    std::string name;
    std::string raw;  // hex, as on the line
    std::string value;
};

std::string KindName(const Decoded& decoded);
std::string CheckVerdict(const Decoded& decoded);
std::vector<NamedValue> NamedValues(const Decoded& decoded);
// One line: what the frame is, for which address, and its values in short.
std::string Summary(const Decoded& decoded);

// A delay byte as the delay table holds it (the value and its minute flag) and the time it stands
// for, the value without the minute flag counting half seconds.
struct Delay {
    int value = 0;
    bool minutes = false;
    bool operator==(const Delay&) const = default;
};
Delay DelayOf(std::uint8_t byte);
std::string DelayText(std::uint8_t byte);

// The names and values of a machine reply's fields as the decoding shows them: a delay's name
// (开机延时 CH1) by its position in frame order, and the cascade (级联, 非级联) and lock (锁定,
// 未锁定) bytes, 未知 for any other byte.
std::string DelayName(int position);
std::string CascadeText(std::uint8_t byte);
std::string LockText(std::uint8_t byte);

}  // namespace cmdlookup
