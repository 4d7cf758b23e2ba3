#include "device/stream_reader.h"

#include <algorithm>

namespace cmdlookup {

namespace {

bool IsStart(std::uint8_t byte) {
    return byte == kShortFrameStart || byte == kLongFrameStart || byte == kStatusReplyStart;
}

bool CheckHolds(std::span<const std::uint8_t> frame) {
    return CheckByte(frame.subspan(1, frame.size() - 2)) == frame.back();
}

// The sizes a frame that begins with `start` can have when `sender` wrote it, in the order they
// are tried: the longer first, so that a 25-byte reply whose first 22 bytes happen to check out
// is still one reply, and a damaged one is never cut down to a 22-byte command. Nothing for a
// byte that starts no frame.
std::span<const std::size_t> FrameSizes(std::uint8_t start, Sender sender) {
    static constexpr std::size_t kShort[] = {kShortFrameSize};
    static constexpr std::size_t kStatus[] = {kStatusReplySize};
    static constexpr std::size_t kFromTool[] = {kIntervalFrameSize};
    static constexpr std::size_t kFromMachine[] = {kMachineReplySize};
    static constexpr std::size_t kFromAnyone[] = {kMachineReplySize, kIntervalFrameSize};
    switch (start) {
        case kShortFrameStart:
            return kShort;
        case kStatusReplyStart:
            return kStatus;
        case kLongFrameStart:
            switch (sender) {
                case Sender::Tool:
                    return kFromTool;
                case Sender::Machine:
                    return kFromMachine;
                case Sender::Unknown:
                    return kFromAnyone;
            }
            break;
        default:
            break;
    }
    return {};
}

}  // namespace

// What the bytes held from a start byte on are: a frame of `length` bytes, noise (the start byte
// begins no frame), or not known until more bytes come.
StreamReader::Verdict StreamReader::judge(bool atEnd, std::size_t& length) const {
    const std::span<const std::uint8_t> held(pending_);
    const std::uint8_t mark = held[0] == kStatusReplyStart ? kStatusReplyMark
                              : held[0] == kLongFrameStart ? kModeInterval
                                                           : 0;
    if (mark != 0 && held.size() >= 3 && held[2] != mark) {
        return Verdict::Noise;
    }
    bool waiting = false;
    for (std::size_t candidate : FrameSizes(held[0], sender_)) {
        if (held.size() < candidate) {
            waiting = waiting || !atEnd;
            continue;
        }
        if (CheckHolds(held.first(candidate))) {
            if (waiting) {
                return Verdict::Wait;
            }
            length = candidate;
            return Verdict::Frame;
        }
    }
    return waiting ? Verdict::Wait : Verdict::Noise;
}

void StreamReader::settle(bool atEnd, std::vector<Piece>& out) {
    while (!pending_.empty()) {
        if (!IsStart(pending_[0])) {
            addNoise(pending_[0], out);
            pending_.erase(pending_.begin());
            continue;
        }
        std::size_t length = 0;
        switch (judge(atEnd, length)) {
            case Verdict::Wait:
                return;
            case Verdict::Frame:
                emitNoise(out);
                out.push_back({true, Bytes(pending_.begin(), pending_.begin() + length)});
                pending_.erase(pending_.begin(), pending_.begin() + length);
                break;
            case Verdict::Noise:
                addNoise(pending_[0], out);
                pending_.erase(pending_.begin());
                break;
        }
    }
}

void StreamReader::feed(std::span<const std::uint8_t> bytes, std::vector<Piece>& out) {
    for (std::uint8_t byte : bytes) {
        if (pending_.empty() && !IsStart(byte)) {
            addNoise(byte, out);
            continue;
        }
        pending_.push_back(byte);
        settle(false, out);
    }
}

void StreamReader::flush(std::vector<Piece>& out) {
    settle(true, out);
    emitNoise(out);
}

void StreamReader::addNoise(std::uint8_t byte, std::vector<Piece>& out) {
    noise_.push_back(byte);
    if (noise_.size() >= kMaxNoiseRun) {
        emitNoise(out);
    }
}

void StreamReader::emitNoise(std::vector<Piece>& out) {
    if (!noise_.empty()) {
        out.push_back({false, std::move(noise_)});
        noise_.clear();
    }
}

namespace {

// A run the reader did not take as frames, with any frame in it whose check byte fails pulled out
// and decoded, its size tried in the reader's own order, and the bytes around it kept as they
// are.
void SplitNoise(std::span<const std::uint8_t> run, std::vector<PastedPiece>& out) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        for (std::size_t size : FrameSizes(run[i], Sender::Unknown)) {
            if (i + size > run.size()) {
                continue;
            }
            std::optional<Decoded> frame = Decode(run.subspan(i, size), Sender::Unknown);
            if (!frame) {
                continue;
            }
            if (i > kept) {
                out.push_back({Bytes(run.begin() + kept, run.begin() + i), std::nullopt});
            }
            out.push_back({frame->bytes, std::move(frame)});
            kept = i + size;
            i = kept - 1;
            break;
        }
    }
    if (kept < run.size()) {
        out.push_back({Bytes(run.begin() + kept, run.end()), std::nullopt});
    }
}

}  // namespace

std::vector<PastedPiece> SplitPasted(std::span<const std::uint8_t> bytes) {
    if (std::optional<Decoded> whole = Decode(bytes, Sender::Unknown)) {
        return {{Bytes(bytes.begin(), bytes.end()), std::move(whole)}};
    }
    StreamReader reader(Sender::Unknown);
    std::vector<Piece> pieces;
    reader.feed(bytes, pieces);
    reader.flush(pieces);
    std::vector<PastedPiece> out;
    for (Piece& piece : pieces) {
        if (piece.frame) {
            std::optional<Decoded> decoded = Decode(piece.bytes, Sender::Unknown);
            out.push_back({std::move(piece.bytes), std::move(decoded)});
        } else {
            SplitNoise(piece.bytes, out);
        }
    }
    return out;
}

}  // namespace cmdlookup
