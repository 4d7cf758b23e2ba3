#include "device/stream_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "device/frame_text.h"

namespace cmdlookup {
namespace {

Bytes BytesOf(std::string_view text) {
    return ReadFrameText(text).bytes;
}

const Bytes kStatus = BytesOf("57 05 B0 05 0F F0 4F");
const Bytes kMachine =
    BytesOf("56 03 A7 01 02 03 04 05 06 07 08 85 14 14 14 14 14 14 14 14 F8 02 03 AA 7A");
const Bytes kAddress = BytesOf("55 00 AB 00 11 BA");

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A line with noise before, between and after replies: stray start bytes, a start byte whose
// frame breaks off, and a reply whose check byte fails.
const Bytes kBadStatus = BytesOf("57 05 B0 05 0F F0 4E");
const Bytes kLine = Join({BytesOf("00 FF 55 13"), kStatus, BytesOf("57 57 01"), kMachine,
                          kBadStatus, kAddress, BytesOf("56 03 A7 01"), kStatus, BytesOf("56")});

std::vector<Piece> ReadInCuts(const Bytes& line, const std::vector<std::size_t>& cuts,
                              Sender sender) {
    StreamReader reader(sender);
    std::vector<Piece> pieces;
    std::size_t at = 0;
    for (std::size_t cut : cuts) {
        reader.feed(std::span(line).subspan(at, cut - at), pieces);
        at = cut;
    }
    reader.feed(std::span(line).subspan(at), pieces);
    reader.flush(pieces);
    EXPECT_EQ(reader.held(), 0u);
    return pieces;
}

// Every byte in exactly one piece, in the order it came.
void ExpectEveryByteAccountedFor(const std::vector<Piece>& pieces, const Bytes& line) {
    Bytes joined;
    for (const Piece& piece : pieces) {
        joined.insert(joined.end(), piece.bytes.begin(), piece.bytes.end());
    }
    EXPECT_EQ(joined, line);
}

std::vector<Bytes> Frames(const std::vector<Piece>& pieces) {
    std::vector<Bytes> frames;
    for (const Piece& piece : pieces) {
        if (piece.frame) {
            frames.push_back(piece.bytes);
        }
    }
    return frames;
}

TEST(StreamReader, FindsTheRepliesAmongNoise) {
    const std::vector<Piece> pieces = ReadInCuts(kLine, {}, Sender::Machine);
    ExpectEveryByteAccountedFor(pieces, kLine);
    EXPECT_EQ(Frames(pieces), (std::vector<Bytes>{kStatus, kMachine, kAddress, kStatus}));
    // The failing reply is not a frame, and the noise runs are not glued to the frames.
    for (const Piece& piece : pieces) {
        EXPECT_EQ(piece.frame, Decode(piece.bytes, Sender::Machine).has_value() &&
                                   Decode(piece.bytes, Sender::Machine)->checkHolds);
    }
}

TEST(StreamReader, SameFramesWhereverTheBytesAreCut) {
    const std::vector<Piece> whole = ReadInCuts(kLine, {}, Sender::Machine);
    for (std::size_t cut = 1; cut < kLine.size(); ++cut) {
        for (std::size_t second = cut; second < kLine.size(); second += 7) {
            const std::vector<Piece> pieces = ReadInCuts(kLine, {cut, second}, Sender::Machine);
            ExpectEveryByteAccountedFor(pieces, kLine);
            ASSERT_EQ(Frames(pieces), Frames(whole)) << "cut at " << cut << " and " << second;
        }
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < kLine.size(); ++i) {
        everyByte.push_back(i);
    }
    EXPECT_EQ(Frames(ReadInCuts(kLine, everyByte, Sender::Machine)), Frames(whole));
}

TEST(StreamReader, LengthOfA56FrameFollowsTheSender) {
    const Bytes interval =
        BytesOf("56 05 A7 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 A2");
    const Bytes line = Join({interval, kAddress, interval});

    EXPECT_EQ(Frames(ReadInCuts(line, {}, Sender::Tool)),
              (std::vector<Bytes>{interval, kAddress, interval}));
    // From an unknown sender the shorter frame waits for the silence that ends it.
    StreamReader reader(Sender::Unknown);
    std::vector<Piece> pieces;
    reader.feed(interval, pieces);
    EXPECT_TRUE(pieces.empty());
    reader.flush(pieces);
    EXPECT_EQ(Frames(pieces), std::vector<Bytes>{interval});
    EXPECT_EQ(Frames(ReadInCuts(Join({kMachine, interval}), {}, Sender::Unknown)),
              (std::vector<Bytes>{kMachine, interval}));
    // A machine never sends 22 bytes: from it they are noise.
    EXPECT_TRUE(Frames(ReadInCuts(interval, {}, Sender::Machine)).empty());
}

TEST(StreamReader, ReplyWhoseFirst22BytesAlsoCheckOutStaysWhole) {
    // Eighteen delays 01 cancel out, so bytes 1..20 XOR to 05 ^ A7 = A2: with A2 as the cascade
    // byte the first 22 bytes form an interval command of their own.
    MachineReply reply{0x05, {}, 0xA2, 0x00, kUnlocked};
    reply.delays.fill(0x01);
    const Bytes bytes = Encode(reply);
    ASSERT_EQ(CheckByte(std::span(bytes).subspan(1, 20)), bytes[21]);
    EXPECT_EQ(Frames(ReadInCuts(bytes, {}, Sender::Unknown)), std::vector<Bytes>{bytes});
}

TEST(StreamReader, MemoryStaysBoundedUnderAFloodOfNoise) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    Bytes noise(1 << 20);
    for (std::uint8_t& b : noise) {
        b = static_cast<std::uint8_t>(byte(random));
    }
    // Start bytes often, so that the reader keeps trying frames that break off.
    for (std::size_t i = 0; i < noise.size(); i += 11) {
        noise[i] = static_cast<std::uint8_t>(0x55 + i % 3);
    }
    StreamReader reader(Sender::Unknown);
    std::vector<Piece> pieces;
    std::size_t total = 0;
    for (std::size_t at = 0; at < noise.size(); at += 4096) {
        reader.feed(std::span(noise).subspan(at, 4096), pieces);
        ASSERT_LE(reader.held(), StreamReader::kMaxNoiseRun + kMachineReplySize);
        for (const Piece& piece : pieces) {
            ASSERT_LE(piece.bytes.size(), StreamReader::kMaxNoiseRun);
            total += piece.bytes.size();
        }
        pieces.clear();
    }
    reader.flush(pieces);
    for (const Piece& piece : pieces) {
        total += piece.bytes.size();
    }
    EXPECT_EQ(total, noise.size());
}

TEST(StreamReader, PastedBytesShowADamagedFrameAmongOthers) {
    const Bytes pasted = Join({BytesOf("00 57"), kBadStatus, kAddress, BytesOf("FF")});
    const std::vector<PastedPiece> pieces = SplitPasted(pasted);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].bytes, BytesOf("00 57"));
    EXPECT_FALSE(pieces[0].decoded);
    ASSERT_TRUE(pieces[1].decoded);
    EXPECT_EQ(pieces[1].bytes, kBadStatus);
    EXPECT_FALSE(pieces[1].decoded->checkHolds);
    ASSERT_TRUE(pieces[2].decoded);
    EXPECT_TRUE(pieces[2].decoded->checkHolds);
    EXPECT_EQ(pieces[3].bytes, BytesOf("FF"));
    // Exactly one frame is decoded whole, its check byte good or not.
    ASSERT_EQ(SplitPasted(kBadStatus).size(), 1u);
    EXPECT_FALSE(SplitPasted(kBadStatus)[0].decoded->checkHolds);
}

// A damaged 56 frame among pasted bytes is split by the reader's own rule, the 25-byte reply
// first: never a 22-byte command cut out of a reply with the reply's last bytes left over.
TEST(StreamReader, PastedDamaged56FrameTakesTheReadersLength) {
    Bytes badMachine = kMachine;
    badMachine.back() ^= 0xFF;
    const Bytes badInterval =
        BytesOf("56 05 A7 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 78 A3");
    struct Case {
        Bytes frame;
        bool machineReply;
    };
    for (const Case& c : {Case{badMachine, true}, Case{badInterval, false}}) {
        const std::vector<PastedPiece> pieces = SplitPasted(Join({c.frame, BytesOf("00")}));
        ASSERT_EQ(pieces.size(), 2u) << WriteFrameText(c.frame, TextForm::Spaced);
        ASSERT_TRUE(pieces[0].decoded);
        EXPECT_EQ(pieces[0].bytes, c.frame);
        EXPECT_EQ(std::holds_alternative<MachineReply>(pieces[0].decoded->message), c.machineReply);
        EXPECT_FALSE(pieces[0].decoded->checkHolds);
        EXPECT_EQ(pieces[1].bytes, BytesOf("00"));
        EXPECT_FALSE(pieces[1].decoded);
    }
}

}  // namespace
}  // namespace cmdlookup
