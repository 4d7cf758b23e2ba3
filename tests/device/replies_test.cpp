/*
 * Checks that frames written as hex text decode to the right message, summary and named values,
 * and that encoding the message gives the same bytes back. One table of hand-worked frames drives
 * both the decoding test and the damaged-check-byte test, so a new row is exercised by both. The
 * last test closes the loop without fixed texts: random machine states go into a simulated
 * machine, its two query replies are decoded, and the state rebuilt from them must equal the one
 * put in.
 */
#include "device/replies.h"

#include <gtest/gtest.h>

#include <random>

#include "device/composed_frames.h"
#include "device/frame_text.h"
#include "device/simulated_machine.h"

namespace cmdlookup {
namespace {

Bytes BytesOf(std::string_view text) {
    // A typing error in a test's hex text fails here with the text itself, rather than later as a
    // puzzling decode result. The failure is not fatal, so the caller goes on with whatever bytes
    // were read.
    const PastedBytes pasted = ReadFrameText(text);
    EXPECT_EQ(pasted.error, "") << text;
    return pasted.bytes;
}

std::optional<Decoded> DecodeText(std::string_view text, Sender sender) {
    return Decode(BytesOf(text), sender);
}

// Replies worked out by hand from the layouts the device's texts give; the check byte is the XOR
// of every byte between the start byte and itself.
struct ReplyCase {
    const char* bytes;
    // The sender is part of the case because it decides the reading: 55 00 AB 00 11 BA is an
    // address reply from Machine or Unknown, but a command with data 2 of 11 from Tool.
    Sender sender;
    const char* summary;
};

// clang-format off
const ReplyCase kReplies[] = {
    {"57 05 B0 05 0F F0 4F", Sender::Machine,
     "状态回复，地址 05：LCD 开，未锁定，运行中；输出开 CH1 CH2 CH3 CH4；屏蔽 CH5 CH6 CH7 CH8"},
    {"57 0A B0 02 81 00 39", Sender::Machine,
     "状态回复，地址 0A：LCD 关，锁定，停止；输出开 CH1 CH8；屏蔽 无"},
    {"56 03 A7 01 02 03 04 05 06 07 08 85 14 14 14 14 14 14 14 14 F8 02 03 AA 7A", Sender::Machine,
     "机器回复，地址 03：开机延时 1 2 3 4 5 6 7 8 5分；关机延时 20 20 20 20 20 20 20 20 120分；"
     "级联，级联启动 3，锁定"},
    {"55 00 AB 00 11 BA", Sender::Machine, "地址回复，地址 11"},
    {"55 00 AB 00 11 BA", Sender::Unknown, "地址回复，地址 11"},
    // The query itself, as the tool sends it, and as pasted: address 00 names no machine.
    {"55 00 AB 00 00 AB", Sender::Unknown, "指令 读出机器地址，地址 00：模式 AB，数据1 00，数据2 00"},
    {"55 00 AB 00 11 BA", Sender::Tool, "指令 读出机器地址，地址 00：模式 AB，数据1 00，数据2 11"},
    {"55 05 A6 02 00 A1", Sender::Tool, "指令 级联保存，地址 05：模式 A6，数据1 02，数据2 00"},
    {"55 05 AE 55 00 FE", Sender::Tool, "指令 非锁定，地址 05：模式 AE，数据1 55，数据2 00"},
    // A mode no row has, and a shared mode with a data 1 no row has, are free commands.
    {"55 05 B5 00 00 B0", Sender::Tool, "指令 任意设置，地址 05：模式 B5，数据1 00，数据2 00"},
    {"55 05 A6 09 00 AA", Sender::Tool, "指令 任意设置，地址 05：模式 A6，数据1 09，数据2 00"},
    {"56 05 A7 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 A2", Sender::Unknown,
     "指令 间隔时间设置，地址 05：开机延时 120 120 120 120 120 120 120 120 120；"
     "关机延时 120 120 120 120 120 120 120 120 120"},
};
// clang-format on

TEST(Replies, DecodeHandWorkedFrames) {
    for (const ReplyCase& c : kReplies) {
        const std::optional<Decoded> decoded = DecodeText(c.bytes, c.sender);
        // Must be an ASSERT, as the lines below dereference the result; one undecodable row
        // therefore ends the whole test.
        ASSERT_TRUE(decoded) << c.bytes;
        EXPECT_TRUE(decoded->checkHolds) << c.bytes;
        EXPECT_EQ(Summary(*decoded), c.summary) << c.bytes;
        // A tool command is compared with the row's own text, anything else with the bytes kept in
        // the decoded result.
        EXPECT_EQ(WriteFrameText(Encode(decoded->message), TextForm::Spaced),
                  c.sender == Sender::Tool && std::holds_alternative<Command>(decoded->message)
                      ? c.bytes
                      : WriteFrameText(decoded->bytes, TextForm::Spaced))
            << "encoding the decoded message gives the frame back: " << c.bytes;
    }
}

TEST(Replies, FailingCheckByteIsReportedWithTheExpectedOne) {
    for (const ReplyCase& c : kReplies) {
        Bytes bytes = BytesOf(c.bytes);
        const std::uint8_t good = bytes.back();
        // Flipping one bit guarantees a wrong check byte, while start, mark and length stay valid,
        // so the frame must still decode. The check byte is not part of its own XOR, so the
        // expected value stays the original: 4F is sent as 4E and 4F is named in the verdict.
        bytes.back() ^= 0x01;
        const std::optional<Decoded> decoded = Decode(bytes, c.sender);
        ASSERT_TRUE(decoded) << c.bytes;
        EXPECT_FALSE(decoded->checkHolds) << c.bytes;
        EXPECT_EQ(decoded->expectedCheck, good) << c.bytes;
        EXPECT_EQ(CheckVerdict(*decoded),
                  "校验错误，应为 " + WriteFrameText({&good, 1}, TextForm::Spaced));
    }
}

TEST(Replies, UnknownStartsSizesAndMarksAreNoFrame) {
    // These must give no result at all, unlike a wrong check byte. The 54 and B1 rows carry
    // matching check bytes (05 ^ A8 = AD for the first), so only the start byte or the mark can be
    // what refuses them.
    for (const char* text : {
             "54 05 A8 00 00 AD",        // no such start
             "55 05 A8 00 00",           // one byte short
             "57 05 B1 05 0F F0 4E",     // status reply without its B0
             "57 05 B0 05 0F F0 4F 00",  // one byte too many
             "56 05 A8 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 A2",  // not A7
             "56 05 A7 01 01 01",  // neither 22 nor 25 bytes
         }) {
        EXPECT_FALSE(DecodeText(text, Sender::Unknown)) << text;
    }
}

TEST(Replies, NamedValuesKeepTheRawBytesBesideEveryValue) {
    const std::optional<Decoded> status = DecodeText("57 05 B0 05 0F F0 4F", Sender::Machine);
    ASSERT_TRUE(status);
    const std::vector<NamedValue> values = NamedValues(*status);
    ASSERT_EQ(values.size(), 6u);
    EXPECT_EQ(values[1].name, "LCD");
    // The raw text is the whole state byte, which LCD shares with the lock and running flags, not
    // the single bit.
    EXPECT_EQ(values[1].raw, "05");
    EXPECT_EQ(values[4].name, "输出");
    EXPECT_EQ(values[4].raw, "0F");
    EXPECT_EQ(values[4].value, "CH1 CH2 CH3 CH4");

    const std::optional<Decoded> machine =
        DecodeText("56 03 A7 01 02 03 04 05 06 07 08 85 14 14 14 14 14 14 14 14 F8 02 03 AA 7A",
                   Sender::Machine);
    ASSERT_TRUE(machine);
    const std::vector<NamedValue> settings = NamedValues(*machine);
    // One leading value, 18 delays and the three bytes before the check byte. Indexes 1 to 9 are
    // the switch-on delays, LCD first and then CH1 to CH8; 10 to 18 are the switch-off delays in
    // the same order; 19 to 21 are the rest.
    ASSERT_EQ(settings.size(), 1u + 18u + 3u);
    EXPECT_EQ(settings[1].name, "开机延时 LCD");
    EXPECT_EQ(settings[1].value, "1 = 0.5秒");
    EXPECT_EQ(settings[9].name, "开机延时 CH8");
    EXPECT_EQ(settings[9].raw, "85");
    EXPECT_EQ(settings[9].value, "5分");
    EXPECT_EQ(settings[10].name, "关机延时 LCD");
    EXPECT_EQ(settings[10].value, "20 = 10秒");
    EXPECT_EQ(settings[21].value, "锁定");
}

// Every part that asks a machine's state sends the frame 指令查询 composes for 状态查询.
TEST(Replies, StatusQueryFrameIsTheComposedOneAtEveryAddress) {
    FrameComposer composer;
    const int statusQuery = CommandTypeNamed("状态查询");
    ASSERT_GE(statusQuery, 0);
    // The loop below only shows that two builders agree; this fixed frame also pins the bytes
    // themselves, with 05 ^ A8 = AD as check byte.
    EXPECT_EQ(StatusQueryFrame(0x05), BytesOf("55 05 A8 00 00 AD"));
    // The counter is an int because a std::uint8_t would wrap from FF to 00 and the loop would
    // never end.
    for (int address = 0; address <= 0xFF; ++address) {
        const auto byte = static_cast<std::uint8_t>(address);
        EXPECT_EQ(StatusQueryFrame(byte), composer.frame(statusQuery, byte)) << address;
    }
}

// The top bit selects minutes and the low seven bits hold the count; without the top bit the count
// is in half seconds. So F8 is 80 + 78, 120 minutes, while 78 alone is 120 half seconds, 60
// seconds.
TEST(Replies, DelayBytes) {
    struct {
        std::uint8_t byte;
        int value;
        bool minutes;
        const char* text;
    } const cases[] = {
        {0x01, 1, false, "1 = 0.5秒"},
        {0x14, 20, false, "20 = 10秒"},
        {0x78, 120, false, "120 = 60秒"},
        {0x80, 0, true, "0分"},
        {0xF8, 120, true, "120分"},
        {0x7F, 127, false, "127 = 63.5秒"},  // above the table's 120
    };
    for (const auto& c : cases) {
        // The cast makes a failure print a number; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(DelayOf(c.byte).value, c.value) << int(c.byte);
        EXPECT_EQ(DelayOf(c.byte).minutes, c.minutes) << int(c.byte);
        EXPECT_EQ(DelayText(c.byte), c.text) << int(c.byte);
    }
}

MachineState RandomState(std::mt19937& random) {
    std::uniform_int_distribution<int> byte(0, 255);
    // Draws an int and narrows it, since the standard does not allow std::uniform_int_distribution
    // over an 8-bit type.
    auto next = [&] { return static_cast<std::uint8_t>(byte(random)); };
    MachineState state;
    // Gives 1 to 255 and never 00, which names no machine and at which the queries get no answer.
    state.address = static_cast<std::uint8_t>(1 + next() % 255);
    state.lcd = next() & 1;
    state.locked = next() & 1;
    state.running = next() & 1;
    state.outputs = next();
    state.masks = next();
    state.cascade = next() & 1 ? kCascaded : kNotCascaded;
    // Keeps the start within 0 to 8, whereas the delays below take any byte, including counts
    // above 120.
    state.cascadeStart = next() % 9;
    for (std::uint8_t& delay : state.delays) {
        delay = next();
    }
    return state;
}

// What the machine's two query replies, decoded, say of it.
MachineState StateFromReplies(const Decoded& status, const Decoded& machine) {
    const auto& s = std::get<StatusReply>(status.message);
    const auto& m = std::get<MachineReply>(machine.message);
    EXPECT_EQ(s.address, m.address);
    EXPECT_EQ(s.locked(), m.lock == kLocked);
    MachineState state;
    state.address = s.address;
    state.lcd = s.lcd();
    state.locked = s.locked();
    state.running = s.running();
    state.outputs = s.outputs;
    state.masks = s.masks;
    state.cascade = m.cascade;
    state.cascadeStart = m.cascadeStart;
    state.delays = m.delays;
    return state;
}

// Passes both the query and its answer through bytes, so encoder and decoder are tested in each
// direction. The mode must be one the machine answers, because the reply is unwrapped at the end.
Decoded Query(SimulatedMachine& machine, std::uint8_t mode) {
    const MachineState& state = machine.state();
    const Bytes frame = Encode(Command{state.address, mode, 0, 0, 0});
    const std::optional<Decoded> command = Decode(frame, Sender::Tool);
    const std::optional<DeviceMessage> reply = machine.receive(*command);
    EXPECT_TRUE(reply);
    const std::optional<Decoded> decoded = Decode(Encode(*reply), Sender::Machine);
    EXPECT_TRUE(decoded && decoded->checkHolds);
    return *decoded;
}

TEST(Replies, QueryRepliesOfRandomMachinesGiveTheirStateBack) {
    // The fixed seed repeats the same machines on each run with the same standard library, so the
    // index in a failure message is enough to find the state again.
    std::mt19937 random(20261215);
    for (int i = 0; i < 2000; ++i) {
        const MachineState state = RandomState(random);
        SimulatedMachine machine(state);
        const Decoded status = Query(machine, kModeStatusQuery);
        const Decoded settings = Query(machine, kModeMachineQuery);
        // Stops at the first mismatch instead of printing up to 2000 of them.
        ASSERT_EQ(StateFromReplies(status, settings), state) << "machine " << i;
    }
}

}  // namespace
}  // namespace cmdlookup
