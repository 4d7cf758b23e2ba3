// The echo of what the tool sends, told apart from what the machines say. Plain code: no port,
// no timer, so that every cut of the bytes can be tried.
//
// Half-duplex RS-485 adapters hand back every byte sent. The first bytes to come back after a
// frame was written that are that very frame are its echo: neither noise nor a received command.
// Once a line has echoed, it is expected to go on doing so: bytes back after a frame that start
// like it but differ, as many as the frame has, are an echo that does not match (a collision or
// a wiring fault). Bytes that do not start like the frame are no echo at all, and are read as
// usual. Until the line has handed a frame back, only the latest frame's echo is awaited, so
// that a reply that begins as an earlier frame did (a read-back begins with the delays just
// written) is read as the reply it is.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "device/frame_text.h"

namespace cmdlookup {

class EchoMatcher {
public:
    // Frames whose echo may still come back.
    static constexpr std::size_t kMaxAwaited = 8;

    struct Echo {
        Bytes sent;
        Bytes echo;    // as it came back
        bool matches;  // the very bytes sent
    };

    // Forgets every frame awaited and what the line was seen to do: a port opened anew.
    void reset();
    // `frame` has been written: its echo may come back.
    void sent(const Bytes& frame);
    // Takes the echoes out of `bytes`, each whole one into `echoes`; what is left is for the
    // reader.
    Bytes take(const Bytes& bytes, std::vector<Echo>& echoes);
    // Gives up waiting for echoes: the bytes kept as an echo's start, for the reader after all.
    Bytes release();

private:
    std::deque<Bytes> awaited_;  // frames written whose echo may still come, oldest first
    Bytes echo_;                 // what has come back of the oldest's echo
    bool echoing_ = false;       // the line has handed back a frame before
};

}  // namespace cmdlookup
