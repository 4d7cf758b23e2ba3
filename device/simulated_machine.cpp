/*
 * Plays the machine's side of the line in memory: a decoded frame goes in, state changes, and a
 * reply value comes out when the frame is a query. Each machine first drops frames whose check
 * byte fails or whose address is not its own, then either answers from its state or applies the
 * command to it. The bus hands one frame to its machines in turn and gathers their replies as
 * values, not bytes. Collide() works apart from that state: it overlays already encoded byte
 * strings bit by bit, reads the line back as a UART would, and uses the stream reader to make sure
 * no good frame survives.
 */
#include "device/simulated_machine.h"

#include <algorithm>

#include "device/stream_reader.h"

namespace cmdlookup {

namespace {

constexpr std::uint8_t kAllOutputs = 0xFF;

// The commands a machine takes at the broadcast address as well as at its own.
bool IsBroadcast(std::uint8_t mode) {
    return mode == kModeReadAddress || mode == kModeEveryMachineOn || mode == kModeEveryMachineOff;
}

// Read from the raw bytes because the address sits at byte 1 in both short and interval commands,
// so one check serves before the message type is known.
std::uint8_t AddressOf(const Decoded& frame) {
    return frame.bytes[1];
}

}  // namespace

std::optional<DeviceMessage> SimulatedMachine::receive(const Decoded& frame) {
    if (!frame.checkHolds) {
        return std::nullopt;
    }
    const std::uint8_t address = AddressOf(frame);
    // Interval commands have no broadcast form: only an exact address match stores the delays, and
    // no reply is given either way.
    if (const auto* interval = std::get_if<IntervalCommand>(&frame.message)) {
        if (address == state_.address) {
            const DelayBytes old = state_.delays;
            state_.delays = interval->delays;
            // The whole table is replaced first and the one faulty entry then put back from the
            // copy, so with keepDelay 4 the other 17 delays are new. The default of -1 fails the
            // range test and turns the fault off.
            if (state_.faults.keepDelay >= 0 && state_.faults.keepDelay < kDelayEntries) {
                state_.delays[state_.faults.keepDelay] = old[state_.faults.keepDelay];
            }
        }
        return std::nullopt;
    }
    const auto* command = std::get_if<Command>(&frame.message);
    if (command == nullptr) {
        return std::nullopt;  // another machine's reply
    }
    // At address 00 only the modes in IsBroadcast() get through; a status query sent to 00 is
    // dropped by a machine at address 1.
    const bool broadcast = address == kBroadcastAddress && IsBroadcast(command->mode);
    if (address != state_.address && !broadcast) {
        return std::nullopt;
    }
    switch (command->mode) {
        case kModeStatusQuery:
            return statusReply();
        case kModeMachineQuery:
            return machineReply();
        case kModeReadAddress:
            return AddressReply{state_.address};
        default:
            apply(*command);
            return std::nullopt;
    }
}

void SimulatedMachine::apply(const Command& command) {
    switch (command.mode) {
        case kModeSwitchOn:
            switchOutputs(command.data2, true);
            break;
        case kModeSwitchOff:
            switchOutputs(command.data2, false);
            break;
        // Channel 0 stands for all eight outputs. Unlike the sequence commands, this leaves the
        // LCD and running flags as they were.
        case kModeAllOn:
            switchOutputs(0, true);
            break;
        case kModeAllOff:
            switchOutputs(0, false);
            break;
        case kModeSequenceOn:
        case kModeEveryMachineOn:
            start();
            break;
        case kModeSequenceOff:
        case kModeEveryMachineOff:
            stop();
            break;
        case kModeCascade:
            if (command.data1 == kCascaded || command.data1 == kNotCascaded) {
                state_.cascade = command.data1;
            } else if (command.data1 == kCascadeToggle) {
                // The toggle leaves the stored cascade byte alone and flips the machine between
                // its two sequences.
                state_.running ? stop() : start();
            }
            break;
        case kModeWriteAddress:
            // Address 00 is the broadcast address; no machine takes it as its own.
            if (command.data2 != kBroadcastAddress && !state_.faults.ignoreAddressWrite) {
                // Takes effect from the next frame on: a machine moved from 1 to 5 ignores address
                // 1 and reports 5 in its replies.
                state_.address = command.data2;
            }
            break;
        case kModeLock:
            if (!state_.faults.ignoreLock &&
                (command.data1 == kLocked || command.data1 == kUnlocked)) {
                state_.locked = command.data1 == kLocked;
            }
            break;
        default:
            break;
    }
}

// Channel 1..8, or 0 for all eight; other values name no output.
void SimulatedMachine::switchOutputs(std::uint8_t channel, bool on) {
    if (channel > 8) {
        return;
    }
    // Channel 3 gives 1 << 2 = 04. Channel 0 must be picked out first, as it would otherwise shift
    // by -1.
    const std::uint8_t bits =
        channel == 0 ? kAllOutputs : static_cast<std::uint8_t>(1u << (channel - 1));
    if (on) {
        // Masks matter only when switching on: with mask 04, all on adds FF & FB = FB, so CH3
        // stays as it was. Switching off ignores them.
        state_.outputs |= bits & static_cast<std::uint8_t>(~state_.masks);
    } else {
        state_.outputs &= static_cast<std::uint8_t>(~bits);
    }
}

// The power-on sequence, taken at once: the LCD and every unmasked output on.
void SimulatedMachine::start() {
    state_.lcd = true;
    state_.running = true;
    switchOutputs(0, true);
}

void SimulatedMachine::stop() {
    state_.lcd = false;
    state_.running = false;
    switchOutputs(0, false);
}

StatusReply SimulatedMachine::statusReply() const {
    // LCD and running on with the lock off gives 01 | 04 = 05.
    const std::uint8_t d1 = (state_.lcd ? kLcdBit : 0) | (state_.locked ? kLockedBit : 0) |
                            (state_.running ? kRunningBit : 0);
    return {state_.address, d1, state_.outputs, state_.masks};
}

MachineReply SimulatedMachine::machineReply() const {
    // The values fill MachineReply by position, so their order must follow its fields. The lock is
    // kept as a bool and turned into its AA or 55 byte only here.
    return {state_.address, state_.delays, state_.cascade, state_.cascadeStart,
            state_.locked ? kLocked : kUnlocked};
}

SimulatedBus::SimulatedBus(std::vector<MachineState> machines) {
    std::sort(machines.begin(), machines.end(),
              [](const MachineState& a, const MachineState& b) { return a.address < b.address; });
    for (const MachineState& state : machines) {
        machines_.emplace_back(state);
    }
}

void SimulatedBus::plug(const MachineState& state) {
    // Finds the first machine with a higher address and inserts before it: plugging 3 into 1, 3, 5
    // puts it between 3 and 5. With no higher address it goes at the end.
    const auto at =
        std::find_if(machines_.begin(), machines_.end(),
                     [&](const SimulatedMachine& m) { return m.state().address > state.address; });
    machines_.emplace(at, state);
}

int SimulatedBus::unplug(std::uint8_t address) {
    return static_cast<int>(std::erase_if(
        machines_, [address](const SimulatedMachine& m) { return m.state().address == address; }));
}

namespace {

constexpr int kBitsPerByte = 10;  // start, eight data bits, stop

// The line's level bit by bit, sender i starting i * skew bits late.
std::vector<bool> WiredAnd(const std::vector<Bytes>& sent, int skew) {
    std::vector<bool> line;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const std::size_t start = i * static_cast<std::size_t>(skew);
        const std::size_t end = start + sent[i].size() * kBitsPerByte;
        if (line.size() < end) {
            // New bits start at 1, the idle level. From here on bits are only ever cleared, which
            // is what makes the overlay an AND of all senders.
            line.resize(end, true);
        }
        for (std::size_t b = 0; b < sent[i].size(); ++b) {
            const std::size_t at = start + b * kBitsPerByte;
            line[at] = false;  // start bit
            for (int bit = 0; bit < 8; ++bit) {
                // Data bits follow the start bit lowest first, so 57 pulls the line low at offsets
                // 0, 4, 6 and 8. The stop bit at offset 9 is left alone and stays high unless
                // another sender clears it.
                if (((sent[i][b] >> bit) & 1) == 0) {
                    line[at + 1 + static_cast<std::size_t>(bit)] = false;
                }
            }
        }
    }
    return line;
}

// The bytes a UART reads from the line: a byte starts at a falling edge, and after a stop bit
// read as 0 (a framing error, the byte still delivered) it waits for the line to go high again.
Bytes UartRead(const std::vector<bool>& line) {
    // Past the end the line reads as idle 1, so a byte whose start bit falls near the end is still
    // completed.
    const auto level = [&line](std::size_t at) { return at >= line.size() || line[at]; };
    Bytes bytes;
    std::size_t at = 0;
    while (at < line.size()) {
        if (level(at)) {
            ++at;
            continue;
        }
        std::uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit) {
            if (level(at + 1 + static_cast<std::size_t>(bit))) {
                byte |= static_cast<std::uint8_t>(1u << bit);
            }
        }
        bytes.push_back(byte);
        // A high stop bit ends the wait at once, and the scan for the next start bit goes on from
        // there.
        at += 9;  // the stop bit
        while (at < line.size() && !level(at)) {
            ++at;
        }
    }
    return bytes;
}

bool HoldsCleanFrame(const Bytes& bytes) {
    StreamReader reader(Sender::Machine);
    std::vector<Piece> pieces;
    reader.feed(bytes, pieces);
    // Without the flush, bytes the reader still holds back while waiting for a longer frame would
    // not be judged.
    reader.flush(pieces);
    return std::any_of(pieces.begin(), pieces.end(), [](const Piece& piece) {
        const std::optional<Decoded> decoded =
            piece.frame ? Decode(piece.bytes, Sender::Machine) : std::nullopt;
        return decoded && decoded->checkHolds;
    });
}

}  // namespace

Bytes Collide(const std::vector<Bytes>& sent) {
    if (sent.size() < 2) {
        return sent.empty() ? Bytes{} : sent.front();
    }
    Bytes line;
    // Tries skews of 3 to 12 bits and returns the first garbled result. A skew of 0 would let
    // identical replies overlay exactly and read as one good frame.
    for (int skew = 3; skew < 3 + kBitsPerByte; ++skew) {
        line = UartRead(WiredAnd(sent, skew));
        if (!HoldsCleanFrame(line)) {
            return line;
        }
    }
    // Works on the bytes of the last skew tried. It must end, since an empty string holds no
    // frame.
    while (!line.empty() && HoldsCleanFrame(line)) {
        line.pop_back();
    }
    return line;
}

std::vector<DeviceMessage> SimulatedBus::receive(const Decoded& frame) {
    std::vector<DeviceMessage> replies;
    // Every machine sees the frame, so reading the address at 00 yields one reply per machine, and
    // machines sharing an address each answer a query sent to it.
    for (SimulatedMachine& machine : machines_) {
        if (std::optional<DeviceMessage> reply = machine.receive(frame)) {
            replies.push_back(*reply);
        }
    }
    return replies;
}

}  // namespace cmdlookup
