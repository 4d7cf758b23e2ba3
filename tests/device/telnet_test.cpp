#include "device/telnet.h"

#include <gtest/gtest.h>

#include <numeric>

namespace cmdlookup::telnet {
namespace {

// Feeds `bytes` cut into pieces of `step` bytes.
Bytes ReadInSteps(const Bytes& bytes, std::size_t step, std::vector<Event>& events,
                  Reader& reader) {
    Bytes data;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        const std::size_t size = std::min(step, bytes.size() - at);
        reader.feed(std::span(bytes).subspan(at, size), data, events);
    }
    return data;
}

// Every byte value, FF among them, goes out escaped and comes back as it was, however the
// connection cuts it, with no command seen.
TEST(Telnet, EveryByteComesBackThroughEscapingInAnyCut) {
    Bytes all(256 * 2);
    std::iota(all.begin(), all.begin() + 256, 0);
    std::iota(all.begin() + 256, all.end(), 0);
    const Bytes escaped = Escape(all);
    EXPECT_EQ(escaped.size(), all.size() + 2);
    for (std::size_t step : {1, 2, 3, 7, 255, 1000}) {
        Reader reader;
        std::vector<Event> events;
        EXPECT_EQ(ReadInSteps(escaped, step, events, reader), all) << "step " << step;
        EXPECT_TRUE(events.empty());
    }
}

// Commands between data bytes come out as events, in order, and take no data byte with them.
TEST(Telnet, CommandsBetweenDataAreEvents) {
    Bytes stream = {0x55, kIac, kWill, kBinary, 0x01};
    const Bytes sb = Subnegotiation(kComPortOption, Bytes{101, 0x00, 0x00, 0x25, 0x80});
    stream.insert(stream.end(), sb.begin(), sb.end());
    // A payload holding FF, doubled on the way.
    const Bytes sbFF = Subnegotiation(kComPortOption, Bytes{101, 0xFF, 0x00});
    stream.insert(stream.end(), sbFF.begin(), sbFF.end());
    stream.insert(stream.end(), {kIac, 0xF1 /* NOP */, 0xFF, 0xFF, 0x02});
    for (std::size_t step : {1, 4, 100}) {
        Reader reader;
        std::vector<Event> events;
        EXPECT_EQ(ReadInSteps(stream, step, events, reader), (Bytes{0x55, 0x01, 0xFF, 0x02}));
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0].kind, Event::Negotiation);
        EXPECT_EQ(events[0].verb, kWill);
        EXPECT_EQ(events[0].option, kBinary);
        EXPECT_EQ(events[1].kind, Event::Subnegotiation);
        EXPECT_EQ(events[1].option, kComPortOption);
        EXPECT_EQ(events[1].payload, (Bytes{101, 0x00, 0x00, 0x25, 0x80}));
        EXPECT_EQ(events[2].payload, (Bytes{101, 0xFF, 0x00}));
        EXPECT_EQ(events[3].kind, Event::Command);
        EXPECT_EQ(events[3].verb, 0xF1);
    }
}

// What a server cannot be trusted with: a subnegotiation too long to hold, and one cut short by
// a command, are dropped and counted; the data around them is kept.
TEST(Telnet, MalformedSubnegotiationsAreDropped) {
    Reader reader;
    std::vector<Event> events;
    Bytes stream = {kIac, kSb, kComPortOption};
    stream.insert(stream.end(), 1000, 0x41);
    stream.insert(stream.end(),
                  {kIac, kSe, 0x10, kIac, kSb, kComPortOption, 0x65, kIac, kWont, kBinary, 0x11});
    Bytes data;
    reader.feed(stream, data, events);
    EXPECT_EQ(data, (Bytes{0x10, 0x11}));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].verb, kWont);
    EXPECT_EQ(reader.dropped(), 2u);
}

}  // namespace
}  // namespace cmdlookup::telnet
