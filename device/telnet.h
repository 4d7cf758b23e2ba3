// Telnet's framing of a byte stream, as serial device servers speak it (RFC 854, with the COM
// port control of RFC 2217 on top): data bytes, in which FF is sent twice, and commands, each
// starting with IAC (FF).
//
// The reader is fed what the server sends in any pieces and hands back the data bytes and the
// commands found between them: option negotiations (WILL, WONT, DO, DONT and an option) and
// subnegotiations (SB, an option, its payload with FF unescaped, SE). It holds at most one
// subnegotiation of bounded size; a longer one is dropped whole and counted. Every data byte
// comes back exactly once, in order; nothing a server sends is trusted to be well formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "device/replies.h"

namespace cmdlookup::telnet {

inline constexpr std::uint8_t kIac = 0xFF;
inline constexpr std::uint8_t kDont = 0xFE;
inline constexpr std::uint8_t kDo = 0xFD;
inline constexpr std::uint8_t kWont = 0xFC;
inline constexpr std::uint8_t kWill = 0xFB;
inline constexpr std::uint8_t kSb = 0xFA;
inline constexpr std::uint8_t kSe = 0xF0;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPortOption = 44;

// Data bytes as they go on the connection: every FF doubled.
Bytes Escape(std::span<const std::uint8_t> data);
// IAC verb option.
Bytes Negotiation(std::uint8_t verb, std::uint8_t option);
// IAC SB option payload IAC SE, with FF in the payload doubled.
Bytes Subnegotiation(std::uint8_t option, std::span<const std::uint8_t> payload);

struct Event {
    enum Kind { Negotiation, Subnegotiation, Command };
    Kind kind = Command;
    std::uint8_t verb = 0;  // WILL, WONT, DO or DONT; SB; or the command byte (NOP, GA, …)
    std::uint8_t option = 0;
    Bytes payload;  // a subnegotiation's, unescaped
};

class Reader {
public:
    static constexpr std::size_t kMaxPayload = 64;

    // Appends the data bytes of `bytes` to `data` and the commands to `events`, in order.
    void feed(std::span<const std::uint8_t> bytes, Bytes& data, std::vector<Event>& events);
    // Subnegotiations dropped for being longer than kMaxPayload, or cut short by a command.
    std::size_t dropped() const { return dropped_; }

private:
    enum class State { Data, Iac, Option, SbOption, SbData, SbIac };
    void command(std::uint8_t byte, std::vector<Event>& events);

    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    Event sb_;
    bool oversized_ = false;
    std::size_t dropped_ = 0;
};

}  // namespace cmdlookup::telnet
