/*
 * Writes and reads Telnet's framing of a byte stream. The writing side doubles each FF in data and
 * wraps payloads between IAC SB and IAC SE. The reading side is a state machine stepped one byte
 * at a time; its state, the pending verb and the half-built subnegotiation are members, so a
 * command may be split anywhere between two calls of feed. Plain bytes and finished commands go to
 * separate outputs, so their order relative to each other is not kept.
 */
#include "device/telnet.h"

namespace cmdlookup::telnet {

Bytes Escape(std::span<const std::uint8_t> data) {
    Bytes escaped;
    escaped.reserve(data.size());
    for (std::uint8_t byte : data) {
        escaped.push_back(byte);
        // 01 FF 02 becomes 01 FF FF 02, so the result can outgrow the reserved size.
        if (byte == kIac) {
            escaped.push_back(kIac);
        }
    }
    return escaped;
}

Bytes Negotiation(std::uint8_t verb, std::uint8_t option) {
    return {kIac, verb, option};
}

Bytes Subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload) {
    Bytes bytes = {kIac, kSb, option};
    // Only the payload is escaped: the closing IAC must stay single to be read as a command.
    const Bytes escaped = Escape(payload);
    bytes.insert(bytes.end(), escaped.begin(), escaped.end());
    bytes.push_back(kIac);
    bytes.push_back(kSe);
    return bytes;
}

// The byte after an IAC in the data.
void Reader::command(std::uint8_t byte, std::vector<Event>& events) {
    switch (byte) {
        case kWill:
        case kWont:
        case kDo:
        case kDont:
            verb_ = byte;
            state_ = State::Option;
            return;
        case kSb:
            state_ = State::SbOption;
            return;
        default:
            // An SE with no subnegotiation open also lands here, as a plain command.
            events.push_back({Event::Command, byte, 0, {}});
            state_ = State::Data;
            return;
    }
}

void Reader::feed(std::span<const std::uint8_t> bytes, Bytes& data, std::vector<Event>& events) {
    for (std::uint8_t byte : bytes) {
        switch (state_) {
            case State::Data:
                if (byte == kIac) {
                    state_ = State::Iac;
                } else {
                    data.push_back(byte);
                }
                break;
            case State::Iac:
                if (byte == kIac) {
                    data.push_back(byte);
                    state_ = State::Data;
                } else {
                    command(byte, events);
                }
                break;
            case State::Option:
                events.push_back({Event::Negotiation, verb_, byte, {}});
                state_ = State::Data;
                break;
            case State::SbOption:
                sb_ = {Event::Subnegotiation, kSb, byte, {}};
                // Cleared here because a subnegotiation cut short by a command leaves the flag as
                // it was.
                oversized_ = false;
                state_ = State::SbData;
                break;
            case State::SbData:
                // Tested before the size, so the end is still recognised once the payload is full.
                if (byte == kIac) {
                    state_ = State::SbIac;
                } else if (sb_.payload.size() < kMaxPayload) {
                    sb_.payload.push_back(byte);
                } else {
                    // The 65th payload byte sets this; the rest is skipped until SE, then the
                    // whole is dropped.
                    oversized_ = true;
                }
                break;
            case State::SbIac:
                if (byte == kIac) {
                    if (sb_.payload.size() < kMaxPayload) {
                        sb_.payload.push_back(byte);
                    } else {
                        oversized_ = true;
                    }
                    state_ = State::SbData;
                } else if (byte == kSe) {
                    if (oversized_) {
                        ++dropped_;
                    } else {
                        events.push_back(std::move(sb_));
                    }
                    sb_ = {};
                    state_ = State::Data;
                } else {
                    // A command where the subnegotiation should end: it is cut short, and the
                    // command stands.
                    ++dropped_;
                    sb_ = {};
                    // Sets the next state too: an SB here opens a new subnegotiation at once.
                    command(byte, events);
                }
                break;
        }
    }
}

}  // namespace cmdlookup::telnet
