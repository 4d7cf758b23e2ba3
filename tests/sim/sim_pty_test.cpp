// cmdlookup-sim answering through a real pseudo-terminal, started and stopped by the test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "device/frame_text.h"
#include "device/replies.h"

extern char** environ;

namespace cmdlookup {
namespace {

class SimulatedMachineProcess {
public:
    // The child's standard output becomes the pipe's write end, and the constructor waits for the
    // first line on it, so path() is ready once the object exists.
    explicit SimulatedMachineProcess(std::vector<std::string> args) {
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        args.insert(args.begin(), CMDLOOKUP_SIM);
        // argv points into the strings of args, so it is built after the insert, which may move
        // them, and args stays untouched until the spawn.
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, CMDLOOKUP_SIM, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        // While the parent held a write end, read would block after the child's exit instead of
        // reporting the end of output.
        close(out[1]);
        output_ = out[0];
        path_ = readLine();
    }
    ~SimulatedMachineProcess() {
        // stop() sets pid_ back to 0, so a test that has already stopped the child does not signal
        // again here; kill with pid 0 would reach the test's own process group.
        if (pid_ > 0) {
            stop();
        }
        close(output_);
    }

    const std::string& path() const { return path_; }

    // SIGTERM, and the exit status it ends with.
    int stop() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return status;
    }

    // One byte at a time, so nothing after the line break is taken. A pause of 5 s, the end of
    // output or an error returns what came so far, perhaps nothing.
    std::string readLine() {
        std::string line;
        char c = 0;
        while (waitFor(output_, 5000) && read(output_, &c, 1) == 1 && c != '\n') {
            line += c;
        }
        return line;
    }

    // A hang-up also counts as ready, so callers must still look at what read returns.
    static bool waitFor(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, ms) == 1;
    }

private:
    pid_t pid_ = 0;
    int output_ = -1;
    std::string path_;
};

int OpenRaw(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(fd, &tio);
    // Without raw mode the terminal would hold input back until a line break, echo it and
    // translate some bytes, which would spoil binary frames.
    cfmakeraw(&tio);
    cfsetspeed(&tio, B115200);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// Reads until `size` bytes are in, or nothing more comes for `quietMs`.
Bytes ReadReply(int fd, std::size_t size, int quietMs = 2000) {
    Bytes reply;
    std::uint8_t buffer[64];
    while (reply.size() < size && SimulatedMachineProcess::waitFor(fd, quietMs)) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        // One read may bring more than was asked for, so the reply can be longer than `size`; a
        // surplus then fails the caller's comparison.
        reply.insert(reply.end(), buffer, buffer + n);
    }
    return reply;
}

TEST(SimulatedMachineProcess, AnswersAStatusQueryThroughItsPseudoTerminal) {
    SimulatedMachineProcess sim({"--address", "5", "--address", "0x11", "--masks", "0x80"});
    ASSERT_EQ(sim.path().rfind("/dev/pts/", 0), 0u) << sim.path();
    const int line = OpenRaw(sim.path());
    ASSERT_GE(line, 0);

    const Bytes query = ReadFrameText("55 11 A8 00 00 B9").bytes;
    ASSERT_EQ(write(line, query.data(), query.size()), 6);
    EXPECT_EQ(WriteFrameText(ReadReply(line, 7), TextForm::Spaced), "57 11 B0 00 00 80 21");

    // The switch-on goes unanswered; the next status shows it.
    const Bytes on = ReadFrameText("55 05 A0 00 02 A7 55 05 A8 00 00 AD").bytes;
    ASSERT_EQ(write(line, on.data(), on.size()), 12);
    // The 02 that was switched on and the 80 from --masks come back; the check byte is 05+B0+02+80
    // = 137 hex, cut to 37.
    EXPECT_EQ(WriteFrameText(ReadReply(line, 7), TextForm::Spaced), "57 05 B0 00 02 80 37");

    close(line);
    const int status = sim.stop();
    // A process killed by the signal itself fails WIFEXITED, so the simulator has to handle
    // SIGTERM and exit with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(SimulatedMachineProcess, FaultOptions) {
    SimulatedMachineProcess sim({"--address", "5", "--quiet", "--no-reply-every", "2",
                                 "--bad-check-every", "2", "--noise", "3", "--split", "2"});
    const int line = OpenRaw(sim.path());
    const Bytes query = ReadFrameText("55 05 A8 00 00 AD").bytes;
    const std::string good = "57 05 B0 00 00 00 B5";
    // 4A is B5 with its bits inverted.
    const std::string bad = "57 05 B0 00 00 00 4A";
    // Queries 1 and 3 are answered, 2 and 4 are not; the second reply's check byte is wrong.
    for (const std::string& expected : {good, std::string(), bad, std::string()}) {
        ASSERT_EQ(write(line, query.data(), query.size()), 6);
        // Silence is expected for 200 ms only, to keep the test short; otherwise 3 noise bytes
        // come before the 7 of the frame.
        const Bytes reply = expected.empty() ? ReadReply(line, 1, 200) : ReadReply(line, 3 + 7);
        if (expected.empty()) {
            EXPECT_TRUE(reply.empty());
            continue;
        }
        ASSERT_EQ(reply.size(), 10u);
        EXPECT_EQ(WriteFrameText(std::span(reply).subspan(3), TextForm::Spaced), expected);
    }
    close(line);
}

}  // namespace
}  // namespace cmdlookup
