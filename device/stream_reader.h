// Frames out of a byte stream that arrives in arbitrary pieces: one byte at a time, many frames
// at once, noise between them.
//
// The reader is fed bytes and hands back pieces, each either a frame whose check byte holds or
// a run of bytes it did not recognise, in the order they arrived: every byte fed ends up in
// exactly one piece. A frame starts with 55 (6 bytes), 56 (22 bytes from the tool, 25 from a
// machine, both with A7 as third byte) or 57 (7 bytes, B0 third). A start byte whose frame does
// not check out is taken as noise and the search goes on from the byte after it. The reader
// holds at most one frame and one bounded noise run, whatever it is fed.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "device/replies.h"

namespace cmdlookup {

struct Piece {
    bool frame = false;  // false: bytes that are not a frame
    Bytes bytes;
};

class StreamReader {
public:
    // A noise run is handed back once it reaches this size, so memory stays bounded.
    static constexpr std::size_t kMaxNoiseRun = 256;

    // `sender` is who writes the bytes this reader reads; it settles how long a 56 frame is.
    // With Sender::Unknown both lengths are tried, the longer first.
    explicit StreamReader(Sender sender) : sender_(sender) {}

    void feed(std::span<const std::uint8_t> bytes, std::vector<Piece>& out);
    // After a silence on the line: a frame that is complete by the shorter length is taken and
    // every other byte held is handed back as noise.
    void flush(std::vector<Piece>& out);

    // Bytes held, neither a frame nor noise yet.
    std::size_t held() const { return pending_.size() + noise_.size(); }

private:
    enum class Verdict { Wait, Frame, Noise };
    Verdict judge(bool atEnd, std::size_t& length) const;
    void settle(bool atEnd, std::vector<Piece>& out);
    void addNoise(std::uint8_t byte, std::vector<Piece>& out);
    void emitNoise(std::vector<Piece>& out);

    Sender sender_;
    Bytes pending_;  // from a start byte on, at most one frame long
    Bytes noise_;
};

// Bytes pasted from anywhere, as frames and unrecognised runs. Bytes that are exactly one frame
// are decoded whatever their check byte; otherwise the stream reader splits them, and a frame
// whose check byte fails is still found among the bytes it could not take, so that it shows its
// failing check rather than vanishing into noise.
struct PastedPiece {
    Bytes bytes;
    std::optional<Decoded> decoded;  // nothing for bytes that are no frame
};
std::vector<PastedPiece> SplitPasted(std::span<const std::uint8_t> bytes);

}  // namespace cmdlookup
