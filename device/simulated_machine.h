// A machine that answers like the device, for tests and for trying the tool without hardware.
//
// It keeps the state the device reports (LCD, outputs, masks, lock, running, cascade, delays),
// applies every command type to it and answers the three queries. Where the device's texts say
// nothing it takes the simplest reading; device/README.md lists each choice. It is a partner for
// tests and trials, not the definition of the device.
#pragma once

#include <cstdint>
#include <vector>

#include "device/replies.h"

namespace cmdlookup {

// Faults a simulated machine can be given, so that a program's read-back check can be seen to
// catch a machine that did not take what was written.
struct MachineFaults {
    int keepDelay = -1;               // 0..17: this delay of the interval command is not taken
    bool ignoreLock = false;          // 锁定 and 非锁定 change nothing
    bool ignoreAddressWrite = false;  // 写入机器地址 changes nothing
    bool operator==(const MachineFaults&) const = default;
};

struct MachineState {
    std::uint8_t address = 1;
    bool lcd = false;
    bool locked = false;
    bool running = false;
    std::uint8_t outputs = 0;  // bit 0 is CH1
    std::uint8_t masks = 0;    // a masked output stays off
    std::uint8_t cascade = kNotCascaded;
    std::uint8_t cascadeStart = 0;
    DelayBytes delays = DefaultDelays();
    MachineFaults faults;

    static DelayBytes DefaultDelays() {
        DelayBytes delays{};
        delays.fill(1);  // as the delay table starts
        return delays;
    }
    bool operator==(const MachineState&) const = default;
};

class SimulatedMachine {
public:
    explicit SimulatedMachine(MachineState state) : state_(state) {}

    const MachineState& state() const { return state_; }

    // Applies one frame the tool sent, if it is for this machine and its check byte holds, and
    // returns the reply, if the command asks for one.
    std::optional<DeviceMessage> receive(const Decoded& frame);

    StatusReply statusReply() const;
    MachineReply machineReply() const;

private:
    void apply(const Command& command);
    void switchOutputs(std::uint8_t channel, bool on);
    void start();
    void stop();

    MachineState state_;
};

// Several machines on one line. receive() gives every reply to a frame, in the order of the
// machines' addresses; how replies given together reach the line is the caller's choice (one after
// another, or collided: Collide()).
class SimulatedBus {
public:
    explicit SimulatedBus(std::vector<MachineState> machines);

    std::vector<DeviceMessage> receive(const Decoded& frame);
    const std::vector<SimulatedMachine>& machines() const { return machines_; }

    // Puts a machine on the line, behind those at the same address.
    void plug(const MachineState& state);
    // Takes the machines at `address` off the line; how many there were.
    int unplug(std::uint8_t address);

private:
    std::vector<SimulatedMachine> machines_;
};

// What arrives when several machines send at once on an RS-485 line whose idle level is 1: each
// sender's bits (start bit 0, eight data bits from bit 0, stop bit 1) ANDed on the wire, sender i
// starting a little later than sender i-1 (no two machines start within the same bit time), and
// read back as a UART reads it. Never a clean frame: should the overlay happen to read as one, the
// senders' starts are moved apart further, and as a last resort the last byte is lost.
Bytes Collide(const std::vector<Bytes>& sent);

}  // namespace cmdlookup
