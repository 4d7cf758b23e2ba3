/*
 * Converts between the messages of the device's line and their bytes, and turns decoded messages
 * into text. Encode lays out a message and appends the check byte; Decode picks the message type
 * from start byte, size and mark, and records whether the check holds instead of rejecting the
 * frame. Answers and FindFailedReply use the catalogue row stored in a command to decide which
 * reply belongs to it. The text functions visit the same variant, so a new message type needs a
 * case in each visitor. Nothing here keeps state between calls.
 */
#include "device/replies.h"

#include <algorithm>
#include <initializer_list>
#include <tuple>
#include <utility>

#include "catalogue/command_types.h"
#include "command/number_text.h"

namespace cmdlookup {

namespace {

// The words a decoded frame is described with.
struct Words {
    std::string_view command = "指令";
    std::string_view addressReply = "地址回复";
    std::string_view statusReply = "状态回复";
    std::string_view machineReply = "机器回复";
    std::string_view address = "地址";
    std::string_view mode = "模式";
    std::string_view data1 = "数据1";
    std::string_view data2 = "数据2";
    std::string_view lcd = "LCD";
    std::string_view lock = "锁定";
    std::string_view running = "运行";
    std::string_view outputs = "输出";
    std::string_view masks = "屏蔽";
    std::string_view cascade = "级联";
    std::string_view cascadeStart = "级联启动";
    std::string_view on = "开";
    std::string_view off = "关";
    std::string_view locked = "锁定";
    std::string_view unlocked = "未锁定";
    std::string_view isRunning = "运行中";
    std::string_view stopped = "停止";
    std::string_view cascaded = "级联";
    std::string_view notCascaded = "非级联";
    std::string_view unknown = "未知";
    std::string_view none = "无";
    std::string_view minutes = "分";
    std::string_view seconds = "秒";
    std::string_view checkHolds = "校验正确";
    std::string_view checkFails = "校验错误，应为 ";
};
constexpr Words kWords;

// The generic lambda compiles only while every alternative of DeviceMessage has a member called
// address.
std::uint8_t AddressOf(const DeviceMessage& message) {
    return std::visit([](const auto& m) { return m.address; }, message);
}

// A long frame without its check byte: the start, address and mark, the 18 delays, then `tail`.
Bytes LongFrame(std::uint8_t address, std::uint8_t mark, const DelayBytes& delays,
                std::initializer_list<std::uint8_t> tail = {}) {
    Bytes bytes;
    // Room for the longest frame: 3 leading bytes, 18 delays, a tail of 3 and the check byte that
    // Encode appends later make 25.
    bytes.reserve(kMachineReplySize);
    bytes.push_back(kLongFrameStart);
    bytes.push_back(address);
    bytes.push_back(mark);
    for (std::uint8_t delay : delays) {
        bytes.push_back(delay);
    }
    for (std::uint8_t byte : tail) {
        bytes.push_back(byte);
    }
    return bytes;
}

// Reads positions 3 to 20 without a bounds check of its own. Decode calls it only once the size is
// known to be 22 or 25.
DelayBytes TakeDelays(std::span<const std::uint8_t> bytes) {
    DelayBytes delays{};
    std::copy_n(bytes.begin() + 3, kDelayEntries, delays.begin());
    return delays;
}

// The channels whose bit is set, bit 0 being CH1.
std::string Channels(std::uint8_t bits) {
    // Bits 05 give "CH1 CH3"; with no bit set the text stays empty and 无 is returned, so the
    // result is never blank.
    std::string text;
    for (int channel = 1; channel <= 8; ++channel) {
        if ((bits & (1u << (channel - 1))) != 0) {
            text += text.empty() ? "" : " ";
            text += "CH" + std::to_string(channel);
        }
    }
    return text.empty() ? std::string(kWords.none) : text;
}

std::string OnOff(bool on) {
    return std::string(on ? kWords.on : kWords.off);
}

void AddDelays(std::vector<NamedValue>& values, const DelayBytes& delays) {
    for (int i = 0; i < kDelayEntries; ++i) {
        values.push_back({DelayName(i), HexByte(delays[i]), DelayText(delays[i])});
    }
}

// Appends one row per field to a vector owned by the caller, in the order the rows are shown. It
// holds only a reference, so the vector must outlive the visitor.
struct Describe {
    std::vector<NamedValue>& values;

    void add(std::string_view name, std::uint8_t raw, std::string value) {
        values.push_back({std::string(name), HexByte(raw), std::move(value)});
    }
    void operator()(const Command& c) {
        add(kWords.address, c.address, HexByte(c.address));
        add(kWords.mode, c.mode, HexByte(c.mode));
        add(kWords.data1, c.data1, HexByte(c.data1));
        add(kWords.data2, c.data2, HexByte(c.data2));
    }
    void operator()(const IntervalCommand& c) {
        add(kWords.address, c.address, HexByte(c.address));
        AddDelays(values, c.delays);
    }
    void operator()(const AddressReply& r) { add(kWords.address, r.address, HexByte(r.address)); }
    void operator()(const StatusReply& r) {
        add(kWords.address, r.address, HexByte(r.address));
        // The next three rows are read from separate bits of one byte and so repeat the same raw
        // value. With D1 = 05, bits 0 and 2 are set: LCD 开, 未锁定, 运行中.
        add(kWords.lcd, r.d1, OnOff(r.lcd()));
        add(kWords.lock, r.d1, std::string(r.locked() ? kWords.locked : kWords.unlocked));
        add(kWords.running, r.d1, std::string(r.running() ? kWords.isRunning : kWords.stopped));
        add(kWords.outputs, r.outputs, Channels(r.outputs));
        add(kWords.masks, r.masks, Channels(r.masks));
    }
    void operator()(const MachineReply& r) {
        add(kWords.address, r.address, HexByte(r.address));
        AddDelays(values, r.delays);
        add(kWords.cascade, r.cascade, CascadeText(r.cascade));
        add(kWords.cascadeStart, r.cascadeStart, std::to_string(r.cascadeStart));
        add(kWords.lock, r.lock, LockText(r.lock));
    }
};

// Gives the values alone as one line; Summary puts the kind and the address in front.
struct Summarise {
    std::string operator()(const Command& c) const {
        return std::string(kWords.mode) + " " + HexByte(c.mode) + "，" + std::string(kWords.data1) +
               " " + HexByte(c.data1) + "，" + std::string(kWords.data2) + " " + HexByte(c.data2);
    }
    std::string operator()(const IntervalCommand& c) const { return Delays(c.delays); }
    // The address is this reply's only field and Summary already prints it. The empty text also
    // tells Summary to leave out the "：".
    std::string operator()(const AddressReply&) const { return {}; }
    std::string operator()(const StatusReply& r) const {
        return std::string(kWords.lcd) + " " + OnOff(r.lcd()) + "，" +
               std::string(r.locked() ? kWords.locked : kWords.unlocked) + "，" +
               std::string(r.running() ? kWords.isRunning : kWords.stopped) + "；" +
               std::string(kWords.outputs) + std::string(kWords.on) + " " + Channels(r.outputs) +
               "；" + std::string(kWords.masks) + " " + Channels(r.masks);
    }
    std::string operator()(const MachineReply& r) const {
        return Delays(r.delays) + "；" + CascadeText(r.cascade) + "，" +
               std::string(kWords.cascadeStart) + " " + std::to_string(r.cascadeStart) + "，" +
               LockText(r.lock);
    }

    static std::string Delays(const DelayBytes& delays) {
        std::string text;
        for (int g = 0; g < kDelayDirections; ++g) {
            text += g == 0 ? "" : "；";
            text += std::string(DelayGroupCaption(g)) + " ";
            for (int c = 0; c < kDelayOutputs; ++c) {
                // The delays are shown by direction and output, so DelayPosition translates each
                // pair into the index within the frame.
                const Delay delay = DelayOf(delays[DelayPosition({g, c})]);
                text += c == 0 ? "" : " ";
                // Without the minute flag the number is the raw count of half seconds and gets no
                // unit: 20 is printed as "20" although it stands for 10 s. DelayText gives the
                // converted time.
                text += std::to_string(delay.value);
                if (delay.minutes) {
                    text += kWords.minutes;
                }
            }
        }
        return text;
    }
};

}  // namespace

// A row whose fixed data 1 equals the given byte wins at once. Failing that, a row is accepted
// only if it is the only one with this mode, whatever its own rule for data 1 says. Everything
// else yields row 0, so the result is always a valid index into the catalogue.
int CommandTypeOf(std::uint8_t mode, std::uint8_t data1) {
    int match = 0;
    int matches = 0;
    for (int i = 0; i < kCommandTypeCount; ++i) {
        const CommandType& type = kCommandTypes[i];
        if (type.mode != mode) {
            continue;
        }
        if (type.data1.kind == FieldRule::Fixed && type.data1.value == data1) {
            return i;
        }
        // Holds the latest candidate, which counts only if no second one turns up. If two rows of
        // one mode fix data 1 to 02 and 05, a byte of 07 leaves matches at 2 and the result is 0.
        match = i;
        ++matches;
    }
    // Rows that share a mode tell themselves apart by data 1; other data 1 values match none.
    return matches == 1 ? match : 0;
}

// The visitor writes everything except the check byte, which is added in one place for all
// messages. A command's type is not sent; the receiver derives it again from mode and data 1.
Bytes Encode(const DeviceMessage& message) {
    struct Encoder {
        Bytes operator()(const Command& c) const {
            return {kShortFrameStart, c.address, c.mode, c.data1, c.data2};
        }
        Bytes operator()(const IntervalCommand& c) const {
            return LongFrame(c.address, kModeInterval, c.delays);
        }
        Bytes operator()(const AddressReply& r) const {
            // The replying machine's address goes into the last data byte, while the address byte
            // stays 00. Machine 5 gives 55 00 AB 00 05 and the check byte AE.
            return {kShortFrameStart, kBroadcastAddress, kModeReadAddress, 0x00, r.address};
        }
        Bytes operator()(const StatusReply& r) const {
            return {kStatusReplyStart, r.address, kStatusReplyMark, r.d1, r.outputs, r.masks};
        }
        Bytes operator()(const MachineReply& r) const {
            return LongFrame(r.address, kMachineReplyMark, r.delays,
                             {r.cascade, r.cascadeStart, r.lock});
        }
    };
    Bytes bytes = std::visit(Encoder{}, message);
    // The start byte is left out of the check. For a status query to address 01, the bytes 01 A8
    // 00 00 give A9.
    bytes.push_back(CheckByte(std::span(bytes).subspan(1)));
    return bytes;
}

Bytes StatusQueryFrame(std::uint8_t address) {
    // The type is looked up so that it agrees with the mode; Encode itself does not read it.
    return Encode(
        Command{address, kModeStatusQuery, 0x00, 0x00, CommandTypeOf(kModeStatusQuery, 0x00)});
}

std::optional<Decoded> Decode(std::span<const std::uint8_t> bytes, Sender sender) {
    // No frame is shorter than this, so the fixed positions 0 to 2 can be read before the kind is
    // known.
    if (bytes.size() < kShortFrameSize) {
        return std::nullopt;
    }
    const std::uint8_t start = bytes[0];
    const std::uint8_t address = bytes[1];
    const std::uint8_t mark = bytes[2];
    std::optional<DeviceMessage> message;
    if (start == kShortFrameStart && bytes.size() == kShortFrameSize) {
        // A machine answers 读出机器地址 in the layout of the query itself, its address in the
        // last data byte; only address 00, never a machine's own, is ambiguous.
        const bool addressReply = sender != Sender::Tool && address == kBroadcastAddress &&
                                  mark == kModeReadAddress && bytes[3] == 0x00 &&
                                  (sender == Sender::Machine || bytes[4] != 0x00);
        // From an unknown sender, 55 00 AB 00 05 is the reply of machine 5, but with 00 as last
        // data byte it is taken as the query. From Machine both are replies, from Tool both are
        // commands.
        if (addressReply) {
            message = AddressReply{bytes[4]};
        } else {
            message = Command{address, mark, bytes[3], bytes[4], CommandTypeOf(mark, bytes[3])};
        }
    } else if (start == kStatusReplyStart && bytes.size() == kStatusReplySize &&
               mark == kStatusReplyMark) {
        message = StatusReply{address, bytes[3], bytes[4], bytes[5]};
    } else if (start == kLongFrameStart && bytes.size() == kIntervalFrameSize &&
               mark == kModeInterval) {
        // Interval command and machine reply share start byte 56 and mark A7, so the size alone,
        // 22 or 25, separates them here. The sender is not consulted.
        message = IntervalCommand{address, TakeDelays(bytes)};
    } else if (start == kLongFrameStart && bytes.size() == kMachineReplySize &&
               mark == kMachineReplyMark) {
        // The 18 delays end at position 20; cascade, cascade start and lock follow, and position
        // 24 is the check byte.
        message = MachineReply{address, TakeDelays(bytes), bytes[21], bytes[22], bytes[23]};
    }
    if (!message) {
        return std::nullopt;
    }
    // Covers everything between the start byte and the check byte, hence two fewer than the frame
    // size: positions 1 to 4 of a 6-byte frame.
    const std::uint8_t expected = CheckByte(bytes.subspan(1, bytes.size() - 2));
    // The message is filled in even when the check fails, so callers must look at checkHolds
    // before relying on it. The bytes are copied and do not depend on the caller's buffer.
    return Decoded{Bytes(bytes.begin(), bytes.end()), *message, expected == bytes.back(), expected};
}

// The type is used as an index unchecked and must be a catalogue row; CommandTypeOf yields only
// such values.
Reply ReplyTo(const Command& request) {
    return kCommandTypes[request.type].reply;
}

// Compares kind and address only. A reply with a failing check byte can still answer, which
// FindFailedReply depends on.
bool Answers(const Decoded& reply, const Command& request) {
    switch (ReplyTo(request)) {
        case Reply::Address:
            // No address comparison here: the query goes out to 00, while the reply carries the
            // machine's own address.
            return std::holds_alternative<AddressReply>(reply.message);
        case Reply::Status:
            return std::holds_alternative<StatusReply>(reply.message) &&
                   AddressOf(reply.message) == request.address;
        case Reply::Machine:
            return std::holds_alternative<MachineReply>(reply.message) &&
                   AddressOf(reply.message) == request.address;
        case Reply::None:
            break;
    }
    return false;
}

// Slides a window of the expected reply's size over the bytes and returns the first one that
// decodes, fails its check and answers the request. The start byte, the mark and, for status and
// machine replies, the address must have survived for a damaged reply to be recognised.
std::optional<Decoded> FindFailedReply(std::span<const std::uint8_t> bytes,
                                       const Command& request) {
    std::size_t size = 0;
    std::uint8_t start = 0;
    switch (ReplyTo(request)) {
        case Reply::Address:
            std::tie(start, size) = std::pair(kShortFrameStart, kShortFrameSize);
            break;
        case Reply::Status:
            std::tie(start, size) = std::pair(kStatusReplyStart, kStatusReplySize);
            break;
        case Reply::Machine:
            std::tie(start, size) = std::pair(kLongFrameStart, kMachineReplySize);
            break;
        case Reply::None:
            return std::nullopt;
    }
    // Written as a sum because the sizes are unsigned: with fewer bytes than one reply, a
    // subtraction would wrap round instead of ending the loop.
    for (std::size_t i = 0; i + size <= bytes.size(); ++i) {
        if (bytes[i] != start) {
            continue;
        }
        // Naming Machine as the sender makes 55 00 AB 00 00 read as an address reply, not as the
        // query.
        std::optional<Decoded> reply = Decode(bytes.subspan(i, size), Sender::Machine);
        if (reply && !reply->checkHolds && Answers(*reply, request)) {
            return reply;
        }
    }
    return std::nullopt;
}

std::string KindName(const Decoded& decoded) {
    struct Name {
        std::string operator()(const Command& c) const {
            return std::string(kWords.command) + " " + std::string(kCommandTypes[c.type].item);
        }
        std::string operator()(const IntervalCommand&) const {
            // An interval command stores no type, so its name comes from the fixed catalogue row.
            return std::string(kWords.command) + " " +
                   std::string(kCommandTypes[kIntervalType].item);
        }
        std::string operator()(const AddressReply&) const {
            return std::string(kWords.addressReply);
        }
        std::string operator()(const StatusReply&) const { return std::string(kWords.statusReply); }
        std::string operator()(const MachineReply&) const {
            return std::string(kWords.machineReply);
        }
    };
    return std::visit(Name{}, decoded.message);
}

std::string CheckVerdict(const Decoded& decoded) {
    return decoded.checkHolds ? std::string(kWords.checkHolds)
                              : std::string(kWords.checkFails) + HexByte(decoded.expectedCheck);
}

std::vector<NamedValue> NamedValues(const Decoded& decoded) {
    std::vector<NamedValue> values;
    std::visit(Describe{values}, decoded.message);
    return values;
}

std::string Summary(const Decoded& decoded) {
    std::string text = KindName(decoded) + "，" + std::string(kWords.address) + " " +
                       HexByte(AddressOf(decoded.message));
    const std::string values = std::visit(Summarise{}, decoded.message);
    // The separator is added only when values follow it, so an address reply ends after its
    // address.
    return values.empty() ? text : text + "：" + values;
}

// The low seven bits are the value, 0 to 127; the flag is reported apart and never counted into
// it.
Delay DelayOf(std::uint8_t byte) {
    return {byte & 0x7F, (byte & kMinuteFlag) != 0};
}

std::string DelayText(std::uint8_t byte) {
    const Delay delay = DelayOf(byte);
    if (delay.minutes) {
        return std::to_string(delay.value) + std::string(kWords.minutes);
    }
    // Half seconds: 20 stands for 10 s, 3 for 1.5 s.
    std::string time = std::to_string(delay.value / 2) + (delay.value % 2 != 0 ? ".5" : "");
    // Integer division drops the half, which the remainder puts back as ".5": 21 becomes "21 =
    // 10.5秒", and 0 becomes "0 = 0秒".
    return std::to_string(delay.value) + " = " + time + std::string(kWords.seconds);
}

// Only the two states are named. The toggle byte 07 is a command value, not a state, and comes out
// as 未知.
std::string CascadeText(std::uint8_t byte) {
    if (byte == kCascaded) {
        return std::string(kWords.cascaded);
    }
    return std::string(byte == kNotCascaded ? kWords.notCascaded : kWords.unknown);
}

// Takes the whole-byte code of the machine reply, AA or 55. The status reply reports its lock as a
// single bit and does not pass through here.
std::string LockText(std::uint8_t byte) {
    if (byte == kLocked) {
        return std::string(kWords.locked);
    }
    return std::string(byte == kUnlocked ? kWords.unlocked : kWords.unknown);
}

std::string DelayName(int position) {
    // Positions run from 0 to 17, nine to a direction with the LCD first. Position 12 gives group
    // 1 and output 3, which is CH3 in the power-off half.
    const int g = position / kDelayOutputs;
    std::string caption = DelayCaption(position % kDelayOutputs);
    // Removes exactly one byte, so the caption must not be empty and must end in a one-byte colon;
    // a full-width one would be cut in the middle.
    caption.pop_back();  // the colon
    return std::string(DelayGroupCaption(g)) + " " + caption;
}

}  // namespace cmdlookup
