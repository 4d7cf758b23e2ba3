#include "device/simulated_machine.h"

#include <gtest/gtest.h>

#include "device/frame_text.h"
#include "device/stream_reader.h"

namespace cmdlookup {
namespace {

class SimulatedBusTest : public ::testing::Test {
protected:
    // Machines at 05 and 07; CH8 of machine 05 is masked.
    SimulatedBusTest() : bus(Machines()) {}

    static std::vector<MachineState> Machines() {
        MachineState five;
        five.address = 0x05;
        five.masks = 0x80;
        MachineState seven;
        seven.address = 0x07;
        return {seven, five};
    }

    // The replies to a frame given as the tool would send it.
    std::vector<std::string> send(const Bytes& frame) {
        const std::optional<Decoded> decoded = Decode(frame, Sender::Tool);
        EXPECT_TRUE(decoded);
        std::vector<std::string> replies;
        for (const DeviceMessage& reply : bus.receive(*decoded)) {
            replies.push_back(WriteFrameText(Encode(reply), TextForm::Spaced));
        }
        return replies;
    }
    std::vector<std::string> send(std::uint8_t address, std::uint8_t mode, std::uint8_t data1 = 0,
                                  std::uint8_t data2 = 0) {
        return send(Encode(Command{address, mode, data1, data2, 0}));
    }
    const MachineState& machine(std::size_t i) { return bus.machines()[i].state(); }

    SimulatedBus bus;
};

TEST_F(SimulatedBusTest, SwitchingCommands) {
    struct Step {
        std::uint8_t mode;
        std::uint8_t data2;
        std::uint8_t outputs;  // of machine 05 afterwards
    };
    const Step steps[] = {
        {kModeSwitchOn, 3, 0x04},  {kModeSwitchOn, 1, 0x05}, {kModeSwitchOff, 3, 0x01},
        {kModeSwitchOn, 9, 0x01},  // no such channel
        {kModeSwitchOn, 8, 0x01},  // masked
        {kModeSwitchOn, 0, 0x7F},  // 00: all eight, but the masked one
        {kModeSwitchOff, 0, 0x00}, {kModeAllOn, 0, 0x7F},    {kModeAllOff, 0, 0x00},
    };
    for (const Step& step : steps) {
        EXPECT_TRUE(send(0x05, step.mode, 0, step.data2).empty());
        EXPECT_EQ(machine(0).outputs, step.outputs)
            << "mode " << int(step.mode) << " data 2 " << int(step.data2);
        EXPECT_EQ(machine(1).outputs, 0) << "machine 07 hears none of it";
    }
}

TEST_F(SimulatedBusTest, SequenceCascadeAndLock) {
    send(0x05, kModeSequenceOn);
    EXPECT_TRUE(machine(0).lcd && machine(0).running);
    EXPECT_EQ(machine(0).outputs, 0x7F);
    EXPECT_EQ(send(0x05, kModeStatusQuery), std::vector<std::string>{"57 05 B0 05 7F 80 4F"});
    send(0x05, kModeCascade, kCascadeToggle);
    EXPECT_FALSE(machine(0).lcd || machine(0).running || machine(0).outputs != 0);
    send(0x05, kModeCascade, kCascadeToggle);
    EXPECT_TRUE(machine(0).running);
    send(0x05, kModeSequenceOff);
    EXPECT_FALSE(machine(0).running);

    send(0x05, kModeCascade, kCascaded);
    EXPECT_EQ(machine(0).cascade, kCascaded);
    send(0x05, kModeLock, kLocked);
    EXPECT_TRUE(machine(0).locked);
    EXPECT_EQ(send(0x05, kModeMachineQuery),
              std::vector<std::string>{
                  "56 05 A7 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 02 00 AA 0A"});
    send(0x05, kModeLock, kUnlocked);
    EXPECT_FALSE(machine(0).locked);
}

TEST_F(SimulatedBusTest, IntervalCommandSetsTheDelays) {
    IntervalCommand command{0x07, {}};
    for (int i = 0; i < kDelayEntries; ++i) {
        command.delays[i] = static_cast<std::uint8_t>(i + (i % 2 != 0 ? kMinuteFlag : 0));
    }
    EXPECT_TRUE(send(Encode(command)).empty());
    EXPECT_EQ(machine(1).delays, command.delays);
    EXPECT_EQ(machine(0).delays, MachineState::DefaultDelays());
}

// The faults a read-back check must catch: a delay the machine does not take, a lock it ignores.
TEST(SimulatedMachineFaults, KeepOneDelayAndIgnoreTheLock) {
    MachineState state;
    state.address = 0x03;
    state.faults.keepDelay = 10;
    state.faults.ignoreLock = true;
    SimulatedMachine machine(state);
    IntervalCommand command{0x03, {}};
    command.delays.fill(0x14);
    machine.receive(*Decode(Encode(command), Sender::Tool));
    DelayBytes expected = command.delays;
    expected[10] = MachineState::DefaultDelays()[10];
    EXPECT_EQ(machine.state().delays, expected);
    machine.receive(*Decode(Encode(Command{0x03, kModeLock, kLocked, 0, 0}), Sender::Tool));
    EXPECT_FALSE(machine.state().locked);
    machine.receive(*Decode(Encode(Command{0x03, kModeCascade, kCascaded, 0, 0}), Sender::Tool));
    EXPECT_EQ(machine.state().cascade, kCascaded);
}

TEST_F(SimulatedBusTest, AddressesAndBroadcast) {
    // Every machine answers 读出机器地址 at 00, in the order of its address.
    EXPECT_EQ(send(0x00, kModeReadAddress),
              (std::vector<std::string>{"55 00 AB 00 05 AE", "55 00 AB 00 07 AC"}));
    send(0x00, kModeEveryMachineOn);
    EXPECT_TRUE(machine(0).running && machine(1).running);
    send(0x00, kModeEveryMachineOff);
    EXPECT_FALSE(machine(0).running || machine(1).running);
    // Queries are not broadcast; nor are ordinary commands.
    EXPECT_TRUE(send(0x00, kModeStatusQuery).empty());
    send(0x00, kModeAllOn);
    EXPECT_EQ(machine(0).outputs | machine(1).outputs, 0);
    EXPECT_TRUE(send(0x09, kModeMachineQuery).empty()) << "no machine at 09";

    send(0x07, kModeWriteAddress, 0, 0x09);
    EXPECT_EQ(send(0x09, kModeStatusQuery), std::vector<std::string>{"57 09 B0 00 00 00 B9"});
    EXPECT_TRUE(send(0x07, kModeStatusQuery).empty());
    send(0x09, kModeWriteAddress, 0, 0x00);
    EXPECT_EQ(machine(1).address, 0x09) << "00 is no machine's address";
}

TEST_F(SimulatedBusTest, FrameWithAFailingCheckByteIsIgnored) {
    Bytes frame = Encode(Command{0x05, kModeAllOn, 0, 0, 0});
    frame.back() ^= 0x10;
    EXPECT_TRUE(send(frame).empty());
    EXPECT_EQ(machine(0).outputs, 0);
    Bytes query = Encode(Command{0x05, kModeStatusQuery, 0, 0, 0});
    query.back() ^= 0x10;
    EXPECT_TRUE(send(query).empty());
}

TEST_F(SimulatedBusTest, MachinesArePluggedAndUnpluggedAndOneMayIgnoreAnAddressWrite) {
    MachineState fresh;
    fresh.address = 0x01;
    fresh.faults.ignoreAddressWrite = true;
    bus.plug(fresh);
    bus.plug(fresh);
    // Both new machines answer at 01, and neither takes the new address.
    EXPECT_EQ(send(0x01, kModeStatusQuery).size(), 2u);
    send(0x01, kModeWriteAddress, 0, 0x20);
    EXPECT_TRUE(send(0x20, kModeStatusQuery).empty());
    EXPECT_EQ(bus.unplug(0x01), 2);
    EXPECT_EQ(bus.unplug(0x01), 0);
    EXPECT_TRUE(send(0x01, kModeStatusQuery).empty());
    EXPECT_EQ(bus.machines().size(), 2u);
}

// Whether the stream reader finds a frame with a good check byte anywhere in `bytes`.
bool HoldsCleanFrame(const Bytes& bytes) {
    StreamReader reader(Sender::Machine);
    std::vector<Piece> pieces;
    reader.feed(bytes, pieces);
    reader.flush(pieces);
    for (const Piece& piece : pieces) {
        const std::optional<Decoded> decoded = Decode(piece.bytes, Sender::Machine);
        if (piece.frame && decoded && decoded->checkHolds) {
            return true;
        }
    }
    return false;
}

TEST(CollideTest, RepliesSentTogetherNeverArriveClean) {
    const Bytes status1 = Encode(StatusReply{0x01, 0, 0, 0});
    const Bytes status2 = Encode(StatusReply{0x01, 0x07, 0xFF, 0});
    const Bytes address1 = Encode(AddressReply{0x01});
    const Bytes address5 = Encode(AddressReply{0x05});
    const Bytes machine =
        Encode(MachineReply{0x01, MachineState::DefaultDelays(), kNotCascaded, 0, kUnlocked});
    // One sender alone arrives as it was sent.
    EXPECT_EQ(Collide({status1}), status1);
    const std::vector<std::vector<Bytes>> together = {
        {status1, status1},    // identical replies of two new machines
        {status1, status2},    // the same address, different states
        {address1, address1},  // 读出机器地址 answered by two new machines
        {address1, address5}, {machine, machine}, {status1, status1, status1},
    };
    for (const std::vector<Bytes>& sent : together) {
        const Bytes line = Collide(sent);
        EXPECT_FALSE(line.empty());
        EXPECT_FALSE(HoldsCleanFrame(line)) << WriteFrameText(line, TextForm::Spaced);
    }
    // Bits on an idle-high line are ANDed: the first byte, sent before the others start, is
    // the first sender's start byte with bits of the second's start bit cleared.
    const Bytes line = Collide({address1, address1});
    EXPECT_EQ(line.front() & address1.front(), line.front());
}

}  // namespace
}  // namespace cmdlookup
