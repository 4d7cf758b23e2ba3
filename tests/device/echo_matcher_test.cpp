#include "device/echo_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cmdlookup {
namespace {

constexpr const char* kQuery05 = "55 05 A8 00 00 AD";
constexpr const char* kQuery06 = "55 06 A8 00 00 AE";
constexpr const char* kReply05 = "57 05 B0 05 0F F0 4F";

Bytes B(const std::string& text) {
    return ReadFrameText(text).bytes;
}

std::string T(const Bytes& bytes) {
    return WriteFrameText(bytes, TextForm::Spaced);
}

// One step on the line: a frame written, or bytes read back with what is left of them for the
// reader and the echoes found ("=" before a frame that matched, "≠" before one that did not).
struct Step {
    const char* sent = nullptr;
    const char* read = nullptr;
    const char* rest = "";
    std::vector<std::string> echoes = {};
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// clang-format off
const Case kCases[] = {
    {"an echo, then the reply", {
        {kQuery05}, {nullptr, "55 05 A8 00 00 AD 57 05 B0 05 0F F0 4F", kReply05, {"=55 05 A8 00 00 AD"}}}},
    {"an echo cut across two reads", {
        {kQuery05}, {nullptr, "55 05 A8", ""}, {nullptr, "00 00 AD 57", "57", {"=55 05 A8 00 00 AD"}}}},
    {"a line that hands nothing back", {
        {kQuery05}, {nullptr, kReply05, kReply05}}},
    // Once a line has echoed, a frame back that starts like the one sent is its echo, damaged.
    {"a damaged echo on a line that echoes", {
        {kQuery05}, {nullptr, kQuery05, "", {"=55 05 A8 00 00 AD"}},
        {kQuery06}, {nullptr, "55 06 A9 00 00 AF", "", {"≠55 06 A9 00 00 AF"}}}},
    // Before it has, the same bytes are no echo: they go to the reader.
    {"a frame like the one sent on a line not known to echo", {
        {kQuery06}, {nullptr, "55 06 A9 00 00 AF", "55 06 A9 00 00 AF"}}},
    // Until the line has echoed, only the latest frame's echo is awaited: a reply that begins as
    // an earlier frame did is read as it is.
    {"an earlier frame's bytes before the line has echoed", {
        {kQuery05}, {kQuery06}, {nullptr, kQuery05, kQuery05}}},
    {"two frames echoed in turn on a line that echoes", {
        {kQuery05}, {nullptr, kQuery05, "", {"=55 05 A8 00 00 AD"}},
        {kQuery05}, {kQuery06},
        {nullptr, "55 05 A8 00 00 AD 55 06 A8 00 00 AE", "",
         {"=55 05 A8 00 00 AD", "=55 06 A8 00 00 AE"}}}},
    // A line that stopped echoing is not expected to any more.
    {"bytes unlike the frame end the echoing", {
        {kQuery05}, {nullptr, kQuery05, "", {"=55 05 A8 00 00 AD"}},
        {kQuery06}, {nullptr, kReply05, kReply05},
        {kQuery06}, {kQuery05}, {nullptr, kQuery06, kQuery06}}},
};
// clang-format on

TEST(EchoMatcher, TellsEchoesFromWhatTheMachinesSay) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EchoMatcher matcher;
        for (const Step& step : c.steps) {
            if (step.sent != nullptr) {
                matcher.sent(B(step.sent));
                continue;
            }
            std::vector<EchoMatcher::Echo> echoes;
            EXPECT_EQ(T(matcher.take(B(step.read), echoes)), step.rest) << step.read;
            std::vector<std::string> found;
            for (const EchoMatcher::Echo& echo : echoes) {
                found.push_back((echo.matches ? "=" : "≠") + T(echo.echo));
                EXPECT_EQ(echo.matches, echo.echo == echo.sent);
            }
            EXPECT_EQ(found, step.echoes) << step.read;
        }
    }
}

// An echo cut short gives its bytes to the reader when the waiting ends; reset forgets that the
// line echoed.
TEST(EchoMatcher, ReleaseAndReset) {
    EchoMatcher matcher;
    std::vector<EchoMatcher::Echo> echoes;
    matcher.sent(B(kQuery05));
    EXPECT_EQ(T(matcher.take(B("55 05"), echoes)), "");
    EXPECT_EQ(T(matcher.release()), "55 05");
    EXPECT_EQ(T(matcher.release()), "");
    EXPECT_EQ(T(matcher.take(B(kQuery05), echoes)), kQuery05);  // nothing awaited any more

    matcher.sent(B(kQuery05));
    EXPECT_EQ(T(matcher.take(B(kQuery05), echoes)), "");
    ASSERT_EQ(echoes.size(), 1u);
    matcher.reset();
    matcher.sent(B(kQuery06));
    // Not known to echo after the reset: a damaged frame like the one sent is read as it is.
    EXPECT_EQ(T(matcher.take(B("55 06 A9 00 00 AF"), echoes)), "55 06 A9 00 00 AF");
    EXPECT_EQ(echoes.size(), 1u);
}

// No more than kMaxAwaited frames are awaited on a line that echoes: the oldest goes first.
TEST(EchoMatcher, AwaitsAtMostTheLatestFrames) {
    EchoMatcher matcher;
    std::vector<EchoMatcher::Echo> echoes;
    matcher.sent(B(kQuery05));
    matcher.take(B(kQuery05), echoes);
    matcher.sent(B(kQuery06));
    for (std::size_t i = 0; i < EchoMatcher::kMaxAwaited; ++i) {
        matcher.sent(B(kQuery05));
    }
    echoes.clear();
    // 06's echo is no longer awaited: its bytes are a damaged echo of the oldest 05 still awaited.
    matcher.take(B(kQuery06), echoes);
    ASSERT_EQ(echoes.size(), 1u);
    EXPECT_FALSE(echoes[0].matches);
    EXPECT_EQ(T(echoes[0].sent), kQuery05);
}

}  // namespace
}  // namespace cmdlookup
