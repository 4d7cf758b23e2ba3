// Any bytes into the stream reader, the decoder, the pasted-text reader and the Telnet reader of
// serial device servers: nothing crashes, every frame handed back has a good check byte and
// decodes, every byte fed comes back in exactly one piece, and the reader holds no more than one
// frame and one noise run; what a server sends is unescaped into bounded events, and any data
// escaped comes back whole.
#include <string_view>

#include "device/frame_text.h"
#include "device/replies.h"
#include "device/stream_reader.h"
#include "device/telnet.h"
#include "fuzz/fuzz_target.h"

using namespace cmdlookup;
using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the sender and how the rest is cut into pieces.
    const Sender sender = static_cast<Sender>(data[0] % 3);
    const std::size_t step = 1 + data[0] / 3 % 31;
    const std::span<const std::uint8_t> line(data + 1, size - 1);

    StreamReader reader(sender);
    std::vector<Piece> pieces;
    for (std::size_t at = 0; at < line.size(); at += step) {
        reader.feed(line.subspan(at, std::min(step, line.size() - at)), pieces);
        Require(reader.held() <= StreamReader::kMaxNoiseRun + kMachineReplySize);
    }
    reader.flush(pieces);
    Require(reader.held() == 0);

    std::size_t at = 0;
    for (const Piece& piece : pieces) {
        Require(!piece.bytes.empty() && piece.bytes.size() <= StreamReader::kMaxNoiseRun);
        Require(std::equal(piece.bytes.begin(), piece.bytes.end(), line.begin() + at));
        at += piece.bytes.size();
        const std::optional<Decoded> decoded = Decode(piece.bytes, sender);
        if (piece.frame) {
            Require(decoded && decoded->checkHolds);
            Require(Encode(decoded->message) == piece.bytes || sender != Sender::Tool);
        }
        if (decoded) {
            Require(!Summary(*decoded).empty() && !NamedValues(*decoded).empty());
            Require(decoded->bytes == piece.bytes);
        }
    }
    Require(at == line.size());

    // The same bytes as a pasted text: read, written in every form, read back the same.
    const std::string_view text(reinterpret_cast<const char*>(line.data()), line.size());
    const PastedBytes pasted = ReadFrameText(text);
    Require(pasted.error.empty() != pasted.bytes.empty());
    for (const TextFormInfo& info : kTextForms) {
        if (!pasted.bytes.empty()) {
            Require(ReadFrameText(WriteFrameText(pasted.bytes, info.form)).bytes == pasted.bytes);
        }
    }
    if (const std::optional<Decoded> decoded = Decode(pasted.bytes, sender)) {
        Require(!Summary(*decoded).empty());
    }

    // The same bytes from a server speaking Telnet, in the same pieces: never more data than
    // bytes, every subnegotiation bounded; and the bytes as data, escaped, come back whole.
    telnet::Reader server;
    Bytes unescaped;
    std::vector<telnet::Event> events;
    for (std::size_t at = 0; at < line.size(); at += step) {
        server.feed(line.subspan(at, std::min(step, line.size() - at)), unescaped, events);
    }
    Require(unescaped.size() <= line.size());
    for (const telnet::Event& event : events) {
        Require(event.payload.size() <= telnet::Reader::kMaxPayload);
    }
    const Bytes escaped = telnet::Escape(line);
    telnet::Reader back;
    Bytes again;
    events.clear();
    for (std::size_t at = 0; at < escaped.size(); at += step) {
        back.feed(std::span(escaped).subspan(at, std::min(step, escaped.size() - at)), again,
                  events);
    }
    Require(events.empty() && std::equal(again.begin(), again.end(), line.begin(), line.end()));
    return 0;
}
