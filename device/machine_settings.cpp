#include "device/machine_settings.h"

#include "catalogue/command_logic.h"
#include "catalogue/command_types.h"
#include "command/byte_rules.h"
#include "command/number_text.h"
#include "command/record_fields.h"

namespace cmdlookup {

namespace {

// Why a machine reply's settings cannot be kept; %s-free, the value follows.
constexpr std::string_view kNotMachineReply = "不是机器回复";
constexpr std::string_view kFailedCheck = "机器回复的校验字节错误";
constexpr std::string_view kDelayOutOfTable = "超出延时表的范围（0 到 120）：";
constexpr std::string_view kUnknownByte = "的字节无法识别：";

// The catalogue rows of the frames that write the cascade and the lock and read the settings.
int CascadeType(bool cascaded) {
    return CommandTypeOf(kModeCascade, CascadeByte(cascaded));
}
int LockType(bool locked) {
    return CommandTypeOf(kModeLock, LockByte(locked));
}

// Where the decoding lists a machine reply's fields: the address, the 18 delays, the cascade, the
// cascade start and the lock.
constexpr std::size_t kCascadeValue = 1 + kDelayEntries;
constexpr std::size_t kCascadeStartValue = kCascadeValue + 1;
constexpr std::size_t kLockValue = kCascadeStartValue + 1;

// The frame the window shows for `type` at `address`, with the delay table as `delays` holds it
// for the interval command.
Bytes WindowFrame(int type, std::uint8_t address, const MachineSettings::Delays* delays) {
    RecordFields fields;
    CommandLogic logic(fields);
    logic.Start();
    fields.userSelectType(type);
    fields.userEnter(Field::Edit2, FormatFieldByte(Radix::Hex, address));
    if (delays != nullptr) {
        ForEachDelay([&](DelayIndex d) {
            const Delay& delay = (*delays)[DelayPosition(d)];
            fields.userEnter(DelayEdit(d), FormatFieldByte(Radix::Hex, delay.value));
            if (fields.isChecked(MinuteBox(d)) != delay.minutes) {
                fields.userClick(MinuteBox(d));
            }
        });
    }
    if (!fields.messages().empty()) {
        return {};
    }
    return ReadFrameText(fields.text(Field::Edit1)).bytes;
}

MachineReply ReplyOf(const MachineSettings& settings) {
    MachineReply reply;
    reply.delays = DelayBytesOf(settings.delays);
    reply.cascade = CascadeByte(settings.cascaded);
    reply.lock = LockByte(settings.locked);
    return reply;
}

std::vector<NamedValue> ValuesOf(const MachineReply& reply) {
    return NamedValues(*Decode(Encode(reply), Sender::Machine));
}

}  // namespace

DelayBytes DelayBytesOf(const MachineSettings::Delays& delays) {
    DelayBytes bytes{};
    for (int i = 0; i < kDelayEntries; ++i) {
        bytes[i] = static_cast<std::uint8_t>((delays[i].value & 0x7F) |
                                             (delays[i].minutes ? kMinuteFlag : 0));
    }
    return bytes;
}

std::optional<MachineSettings> SettingsFromReply(const Decoded& reply, std::int64_t readAtMs,
                                                 std::string* error) {
    const auto* machine = std::get_if<MachineReply>(&reply.message);
    std::string why;
    if (machine == nullptr) {
        why = kNotMachineReply;
    } else if (!reply.checkHolds) {
        why = kFailedCheck;
    }
    MachineSettings settings;
    for (int i = 0; why.empty() && machine != nullptr && i < kDelayEntries; ++i) {
        settings.delays[i] = DelayOf(machine->delays[i]);
        if (settings.delays[i].value > kMaxDelayValue) {
            why = DelayName(i) + " " + std::string(kDelayOutOfTable) + HexByte(machine->delays[i]);
        }
    }
    // The cascade and the lock by the names the decoding gives them (级联, 锁定).
    if (why.empty() && (machine->cascade != kCascaded && machine->cascade != kNotCascaded)) {
        why = NamedValues(reply)[kCascadeValue].name + std::string(kUnknownByte) +
              HexByte(machine->cascade);
    }
    if (why.empty() && machine->lock != kLocked && machine->lock != kUnlocked) {
        why = NamedValues(reply)[kLockValue].name + std::string(kUnknownByte) +
              HexByte(machine->lock);
    }
    if (!why.empty()) {
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    }
    settings.cascaded = machine->cascade == kCascaded;
    settings.locked = machine->lock == kLocked;
    settings.source =
        SettingsSource{machine->address, readAtMs, machine->cascadeStart, reply.bytes};
    return settings;
}

std::string SettingsError(const MachineSettings& settings) {
    for (int i = 0; i < kDelayEntries; ++i) {
        const int value = settings.delays[i].value;
        if (value < 0 || value > kMaxDelayValue) {
            return DelayName(i) + " " + std::string(kDelayOutOfTable) + std::to_string(value);
        }
    }
    return {};
}

std::vector<Bytes> SettingsFrames(const MachineSettings& settings, std::uint8_t address) {
    if (!SettingsError(settings).empty()) {
        return {};
    }
    Bytes interval = WindowFrame(kIntervalType, address, &settings.delays);
    if (interval.empty()) {
        return {};
    }
    return {std::move(interval), WindowFrame(CascadeType(settings.cascaded), address, nullptr),
            WindowFrame(LockType(settings.locked), address, nullptr)};
}

Bytes MachineQueryFrame(std::uint8_t address) {
    return WindowFrame(CommandTypeOf(kModeMachineQuery, 0x00), address, nullptr);
}

std::vector<FieldCheck> CompareSettings(const MachineSettings& wanted,
                                        const std::optional<MachineReply>& readBack) {
    // The address is where the reply came from and the cascade start is set by no command; the
    // other fields are what was written.
    const std::vector<NamedValue> want = ValuesOf(ReplyOf(wanted));
    const std::vector<NamedValue> got = readBack ? ValuesOf(*readBack) : std::vector<NamedValue>{};
    std::vector<FieldCheck> checks;
    for (std::size_t i = 1; i <= kLockValue; ++i) {
        if (i == kCascadeStartValue) {
            continue;
        }
        FieldCheck check{want[i].name, want[i].value, {}, FieldCheck::NoReply};
        if (i < kCascadeValue) {
            check.output = static_cast<int>((i - 1) % kDelayOutputs);  // 0: the LCD
        }
        if (readBack) {
            check.readBack = got[i].value;
            check.verdict = got[i].raw == want[i].raw ? FieldCheck::Same : FieldCheck::Different;
        }
        checks.push_back(std::move(check));
    }
    return checks;
}

}  // namespace cmdlookup
