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

}  // namespace

// What the bytes held from a start byte on are: a frame of `length` bytes, noise (the start byte
// begins no frame), or not known until more bytes come.
StreamReader::Verdict StreamReader::judge(bool atEnd, std::size_t& length) const {
    const std::span<const std::uint8_t> held(pending_);
    std::size_t lengths[2] = {};
    std::uint8_t mark = 0;
    switch (held[0]) {
        case kShortFrameStart:
            lengths[0] = kShortFrameSize;
            break;
        case kStatusReplyStart:
            lengths[0] = kStatusReplySize;
            mark = kStatusReplyMark;
            break;
        default:  // kLongFrameStart
            mark = kModeInterval;
            if (sender_ != Sender::Tool) {
                lengths[0] = kMachineReplySize;
            }
            if (sender_ != Sender::Machine) {
                (lengths[0] == 0 ? lengths[0] : lengths[1]) = kIntervalFrameSize;
            }
            break;
    }
    if (mark != 0 && held.size() >= 3 && held[2] != mark) {
        return Verdict::Noise;
    }
    // The longer length first: a 25-byte reply whose first 22 bytes happen to check out is
    // still one reply.
    bool waiting = false;
    for (std::size_t candidate : lengths) {
        if (candidate == 0) {
            continue;
        }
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
// and decoded, and the bytes around it kept as they are.
void SplitNoise(std::span<const std::uint8_t> run, std::vector<PastedPiece>& out) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        for (std::size_t size :
             {kShortFrameSize, kStatusReplySize, kIntervalFrameSize, kMachineReplySize}) {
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
