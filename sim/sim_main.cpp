// cmdlookup-sim: simulated machines on a pseudo-terminal.
//
// Opens a pseudo-terminal pair, prints on its first line the path a serial program should open,
// and serves one or more simulated machines there, printing each frame it receives and sends with
// its decoding. Replies take the time their bytes would take on a real line at the baud rate the
// serial program set, unless --no-wire-time. Fault options let tests and users see how a program
// copes with a line that is less than perfect. SIGINT and SIGTERM stop it cleanly.
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "device/frame_text.h"
#include "device/replies.h"
#include "device/simulated_machine.h"
#include "device/stream_reader.h"

namespace cmdlookup {
namespace {

// Parse turns the command line into Options, Main opens the pseudo-terminal and the stop pipe, and
// Server's run loop does the rest on one thread. Bytes read from the master go through the stream
// reader to handle, which asks the bus for replies, applies the delays and faults asked for, and
// hands the result to send. Waits inside handle and send also watch the stop pipe, so a stop comes
// back as false through the callers and ends the loop. Bytes picked up while a reply is under way
// are kept in waiting_ and must be served before new ones are read.
constexpr const char* kUsage =
    "usage: cmdlookup-sim [options]\n"
    "Serves simulated machines on a pseudo-terminal; the first line printed is its path.\n"
    "\n"
    "  --address A          a machine at address A (1..255, decimal or 0x hex); repeatable,\n"
    "                       default one machine at 1\n"
    "  --masks M            the masked outputs of every machine, bit 0 for CH1 (0..255)\n"
    "  --link PATH          also make PATH a symbolic link to the pseudo-terminal\n"
    "  --no-wire-time       answer at once instead of at the pace of the line's baud rate\n"
    "  --echo               hand every byte received back to its sender, at line time and before\n"
    "                       any reply, as half-duplex RS-485 adapters do\n"
    "  --bad-echo-every N   with --echo, flip the last bit of every Nth frame's echo\n"
    "  --delay MS           wait MS milliseconds before each reply\n"
    "  --delay-at A:MS      the machine at A answers MS milliseconds late (on top of --delay);\n"
    "                       repeatable, so that quick and slow machines share a line\n"
    "  --collide            a reply still on the line when the serial program sends collides\n"
    "                       with what it sends: the rest of the reply is garbled and the\n"
    "                       frame sent is lost, as on a real RS-485 line; and a late reply\n"
    "                       (--delay, --delay-at) while the serial program went on sending\n"
    "                       meets its last frame\n"
    "  --no-reply-every N   leave every Nth query unanswered\n"
    "  --bad-check-every N  send every Nth reply with a wrong check byte\n"
    "  --bad-check-at A     the machine at A sends every reply with a wrong check byte;\n"
    "                       repeatable\n"
    "  --noise N            send N noise bytes before each reply\n"
    "  --split N            send replies in pieces of N bytes (otherwise byte by byte, each\n"
    "                       as it would cross the line) ...\n"
    "  --pause MS           ... with MS milliseconds between pieces (default 5)\n"
    "  --seed S             seed of the noise bytes (default 1)\n"
    "  --keep-delay N       the machines keep delay N (1..18: power-on LCD, CH1..CH8, then\n"
    "                       power-off) when the interval command sets the others\n"
    "  --settle MS          a machine that takes a command is MS milliseconds doing it: until\n"
    "                       then its 状态查询 replies still show the state from before\n"
    "  --ignore-lock        the machines ignore 锁定 and 非锁定\n"
    "  --faulty A           only the machine at A has the two faults above; repeatable\n"
    "  --stock N            N new machines, off the line, at the stock address; each line\n"
    "                       'plug' or 'plug K' on standard input puts the next one (K) on the\n"
    "                       line, 'unplug A' takes the machines at A off; each is acknowledged\n"
    "  --stock-address A    the address new machines come with (default 1)\n"
    "  --commands           read 'unplug A', 'replug A' (the machines taken off at A back on\n"
    "                       the line, as they were), 'show A' (print their state) and\n"
    "                       'apply FRAME' (the machines take the frame, in hex, as if a person\n"
    "                       had switched them at the panel; nothing is sent) on standard input\n"
    "                       even without --stock; each is acknowledged\n"
    "  --ignore-address-write K  the Kth new machine plugged ignores 写入机器地址; repeatable\n"
    "  --in-turn            machines that answer one frame together (读出机器地址 at 00, two at\n"
    "                       one address) answer one after another with a clean reply each,\n"
    "                       instead of colliding on the line\n"
    "  --show-framing       print the framing the pseudo-terminal holds, at the start and\n"
    "                       whenever the serial program changes it: 'framing 9600 8N1\n"
    "                       -parenb -parodd -cmspar' (baud rate, '?' for one it cannot name;\n"
    "                       data bits, parity N/E/O/M/S, stop bits; the parity flags as stty\n"
    "                       names them). A Linux pseudo-terminal always holds 8 data bits and\n"
    "                       parity off, but keeps the rate, the stop bits and the odd and\n"
    "                       mark/space flags\n"
    "  --quiet              print only the path\n"
    "  --version, -v        print the name and version\n"
    "  --help               this text\n";

// The defaults stand for a well-behaved line with the faults off. For the "every N" counts and
// split, zero means off; Parse refuses zero for them on the command line, so the modulo tests in
// Server, guarded by a check for more than zero, never divide by it.
struct Options {
    std::vector<std::uint8_t> addresses;
    int masks = 0;
    std::string link;
    bool wireTime = true;
    int delayMs = 0;
    // Indexed directly by address, hence 256 entries. Parse fills 1..255 and leaves entry 0 at
    // zero, so a frame that AddressOf maps to 0 gets no extra delay. badCheckAt below follows the
    // same scheme.
    std::array<int, 256> delayAtMs{};  // by address
    std::array<bool, 256> badCheckAt{};
    bool collide = false;
    int noReplyEvery = 0;
    int badCheckEvery = 0;
    int noise = 0;
    int split = 0;
    int pauseMs = 5;
    int settleMs = 0;
    int seed = 1;
    int keepDelay = 0;  // 1..18, 0 for none
    bool ignoreLock = false;
    std::vector<std::uint8_t> faulty;  // empty: every machine
    bool quiet = false;
    bool echo = false;
    int badEchoEvery = 0;
    int stock = 0;
    int stockAddress = 1;
    std::vector<int> ignoreAddressWrite;  // the plugged new machines' numbers, from 1
    bool inTurn = false;
    bool showFraming = false;
    bool commands = false;
};

// The read end is polled but never drained. Once a stop byte is in the pipe, later polls on it
// report it at once, so a stop noticed deep inside a sleep is still seen by whichever wait comes
// next.
int stopPipe[2] = {-1, -1};

// Runs as a signal handler, so it keeps to write(), which is async-signal-safe. The pipe is
// non-blocking: if it were full the write would fail instead of hanging, and the failure can be
// ignored because a full pipe is already readable.
void OnStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(stopPipe[1], &byte, 1);
}

// Base 0 lets strtol pick the notation: "16" and "0x10" both give 16, and "010" gives 8. errno
// must be cleared first, as strtol sets it on overflow but does not reset it on success. Empty
// text, trailing characters such as "5x" and values outside low..high give nullopt.
std::optional<long> Number(const char* text, long low, long high) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// An empty result means the message is already on stderr, and Main exits with 2. The help and
// version options do not return: they print to stdout and exit with 0 from here, before a
// pseudo-terminal is opened.
std::optional<Options> Parse(int argc, char* argv[]) {
    Options options;
    // Landing places for options that may be repeated. The number table stores through a pointer
    // to one int, so a repeat would overwrite the last value; the loop below copies it to its list
    // or array right after it is stored.
    int address = 0;
    int faulty = 0;
    int stubborn = 0;
    int badAt = 0;
    // The options that take a number: where it goes and the range it must be in.
    struct NumberOption {
        const char* name;
        int* value;
        long low;
        long high;
    };
    // A row's index doubles as the value getopt_long returns for that option, so a new numeric
    // option needs just a row here. The table must stay shorter than 63 rows: '?' (63) is what
    // getopt_long returns for an unknown option, and the loop takes any value below the table's
    // size as a row.
    const NumberOption numbers[] = {
        {"address", &address, 1, 255},
        {"masks", &options.masks, 0, 255},
        {"delay", &options.delayMs, 0, 60000},
        {"no-reply-every", &options.noReplyEvery, 1, 1000000},
        {"bad-check-every", &options.badCheckEvery, 1, 1000000},
        {"noise", &options.noise, 0, 1 << 24},
        {"split", &options.split, 1, 1000},
        {"pause", &options.pauseMs, 0, 60000},
        {"settle", &options.settleMs, 0, 60000},
        {"seed", &options.seed, 0, 0x7FFFFFFF},
        {"keep-delay", &options.keepDelay, 1, kDelayEntries},
        {"faulty", &faulty, 1, 255},
        {"bad-echo-every", &options.badEchoEvery, 1, 1000000},
        {"stock", &options.stock, 0, 255},
        {"stock-address", &options.stockAddress, 1, 255},
        {"ignore-address-write", &stubborn, 1, 255},
        {"bad-check-at", &badAt, 1, 255},
    };
    // These values start at 100 to stay clear of the row indexes of the number table and of '?'.
    // kVersion equals 'v' so that -v and --version reach the same case; values added after kHelp
    // (110) must not run up to 'v' (118).
    enum {
        kLink = 100,
        kNoWire,
        kIgnoreLock,
        kQuiet,
        kEcho,
        kInTurn,
        kShowFraming,
        kDelayAt,
        kCollide,
        kCommands,
        kHelp,
        kVersion = 'v'
    };
    std::vector<option> longOptions;
    for (int i = 0; i < static_cast<int>(std::size(numbers)); ++i) {
        longOptions.push_back({numbers[i].name, required_argument, nullptr, i});
    }
    // getopt_long finds the end of the array by the all-zero row, so that row has to stay last and
    // new options go before it.
    longOptions.insert(longOptions.end(), {{"link", required_argument, nullptr, kLink},
                                           {"no-wire-time", no_argument, nullptr, kNoWire},
                                           {"echo", no_argument, nullptr, kEcho},
                                           {"in-turn", no_argument, nullptr, kInTurn},
                                           {"show-framing", no_argument, nullptr, kShowFraming},
                                           {"delay-at", required_argument, nullptr, kDelayAt},
                                           {"collide", no_argument, nullptr, kCollide},
                                           {"commands", no_argument, nullptr, kCommands},
                                           {"ignore-lock", no_argument, nullptr, kIgnoreLock},
                                           {"quiet", no_argument, nullptr, kQuiet},
                                           {"help", no_argument, nullptr, kHelp},
                                           {"version", no_argument, nullptr, kVersion},
                                           {nullptr, 0, nullptr, 0}});
    for (int opt; (opt = getopt_long(argc, argv, "v", longOptions.data(), nullptr)) != -1;) {
        if (opt >= 0 && opt < static_cast<int>(std::size(numbers))) {
            const NumberOption& n = numbers[opt];
            // With required_argument, optarg is set whenever such an option is returned, so it can
            // be read without a null check. The value is range-checked as a long before it is
            // narrowed to int.
            const std::optional<long> value = Number(optarg, n.low, n.high);
            if (!value) {
                std::fprintf(stderr, "cmdlookup-sim: --%s takes a number from %ld to %ld, not %s\n",
                             n.name, n.low, n.high, optarg);
                return std::nullopt;
            }
            *n.value = static_cast<int>(*value);
            // The option is recognised by where its value was stored, which spares a second set of
            // option codes. The cast to a byte cannot lose anything, as the table limits addresses
            // to 1..255.
            if (n.value == &address) {
                options.addresses.push_back(static_cast<std::uint8_t>(address));
            }
            if (n.value == &faulty) {
                options.faulty.push_back(static_cast<std::uint8_t>(faulty));
            }
            if (n.value == &badAt) {
                options.badCheckAt[static_cast<std::size_t>(badAt)] = true;
            }
            if (n.value == &stubborn) {
                options.ignoreAddressWrite.push_back(stubborn);
            }
            continue;
        }
        switch (opt) {
            case kLink:
                options.link = optarg;
                break;
            case kNoWire:
                options.wireTime = false;
                break;
            case kIgnoreLock:
                options.ignoreLock = true;
                break;
            case kQuiet:
                options.quiet = true;
                break;
            case kEcho:
                options.echo = true;
                break;
            case kInTurn:
                options.inTurn = true;
                break;
            case kShowFraming:
                options.showFraming = true;
                break;
            case kCollide:
                options.collide = true;
                break;
            // The text is cut at the first colon and both halves must pass Number: "0x03:250"
            // stores 250 at index 3, while "3", "3:" and ":250" are refused. Repeating an address
            // replaces its earlier delay.
            case kDelayAt: {
                const std::string text = optarg;
                const std::size_t colon = text.find(':');
                const std::optional<long> at = colon == std::string::npos
                                                   ? std::nullopt
                                                   : Number(text.substr(0, colon).c_str(), 1, 255);
                const std::optional<long> ms =
                    colon == std::string::npos ? std::nullopt
                                               : Number(text.substr(colon + 1).c_str(), 0, 60000);
                if (!at || !ms) {
                    std::fprintf(stderr,
                                 "cmdlookup-sim: --delay-at takes A:MS, an address 1..255 and "
                                 "milliseconds 0..60000, not %s\n",
                                 optarg);
                    return std::nullopt;
                }
                options.delayAtMs[static_cast<std::size_t>(*at)] = static_cast<int>(*ms);
                break;
            }
            case kCommands:
                options.commands = true;
                break;
            case kHelp:
                std::fputs(kUsage, stdout);
                std::exit(0);
            case kVersion:
                std::fputs("cmdlookup-sim " CMDLOOKUP_VERSION "\n", stdout);
                std::exit(0);
            // Reached for an unknown option or a missing argument. getopt_long has by then printed
            // its own message naming the option, so the usage text is enough here.
            default:
                std::fputs(kUsage, stderr);
                return std::nullopt;
        }
    }
    if (optind < argc) {
        std::fprintf(stderr, "cmdlookup-sim: unexpected argument %s\n%s", argv[optind], kUsage);
        return std::nullopt;
    }
    // Must come after the loop, when both options are known. With --stock 3 and no --address the
    // line starts empty and fills through plug commands; --stock 0 counts as no stock and still
    // gets the default machine.
    if (options.addresses.empty() && options.stock == 0) {
        options.addresses.push_back(1);
    }
    return options;
}

// Holds the line's state between frames: the bus, the fault counters, the bytes set aside and the
// machines taken off. The options are kept by reference and the two descriptors are borrowed, so
// Main must keep the options alive and the descriptors open until run has returned.
class Server {
public:
    Server(const Options& options, int master, int slave)
        : options_(options),
          master_(master),
          slave_(slave),
          bus_(States(options)),
          noise_(static_cast<unsigned>(options.seed)) {}

    // Returns the process's exit status: 0 when handle gives up or a stop is seen, 1 when poll or
    // read on the pseudo-terminal fails. Interrupted calls go round the loop again.
    int run() {
        std::vector<std::uint8_t> buffer(4096);
        // Standard input is read only for new machines: a simulator started in the background of a
        // shell would otherwise be stopped for reading the terminal.
        bool commands = options_.stock > 0 || options_.commands;
        for (;;) {
            // Bytes set aside during the last reply came in before anything still in the terminal,
            // so they are served first to keep the order of sending. They are moved out before
            // handling because handle may set aside more in waiting_; the continue then looks at
            // those before polling.
            if (!waiting_.empty()) {
                const Bytes waiting = std::move(waiting_);
                waiting_.clear();
                std::vector<Piece> pieces;
                reader_.feed(waiting, pieces);
                for (const Piece& piece : pieces) {
                    if (!handle(piece)) {
                        return 0;
                    }
                }
                continue;
            }
            // poll skips an entry whose descriptor is negative and leaves its revents at 0, so -1
            // switches standard input off without changing the indexes used below.
            pollfd fds[3] = {{master_, POLLIN, 0},
                             {stopPipe[0], POLLIN, 0},
                             {commands ? STDIN_FILENO : -1, POLLIN, 0}};
            // A framing set without bytes sent is seen within the poll's wait.
            if (poll(fds, 3, options_.showFraming ? kFramingCheckMs : -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                std::perror("cmdlookup-sim: poll");
                return 1;
            }
            if (options_.showFraming) {
                showFraming();
            }
            // Tested before commands and line data, so a stop wins over input that became ready in
            // the same poll.
            if (fds[1].revents != 0) {
                return 0;
            }
            // Any event counts, not just POLLIN, because a closed pipe may report a hang-up alone.
            // readCommands then returns false and the entry is switched off; otherwise the ended
            // input would make poll return at once for ever.
            if (fds[2].revents != 0) {
                commands = readCommands();
                continue;
            }
            if ((fds[0].revents & POLLIN) == 0) {
                // Nobody holds the other end: wait instead of spinning on the hang-up.
                if (!sleepMs(20)) {
                    return 0;
                }
                continue;
            }
            const ssize_t n = read(master_, buffer.data(), buffer.size());
            if (n <= 0) {
                // On Linux a master whose other end is closed everywhere reads as EIO. That, like
                // an interrupted or empty read, is taken as nothing to read yet and not as a
                // failure.
                if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EIO) {
                    std::perror("cmdlookup-sim: read");
                    return 1;
                }
                continue;
            }
            std::vector<Piece> pieces;
            reader_.feed(std::span(buffer.data(), static_cast<std::size_t>(n)), pieces);
            for (const Piece& piece : pieces) {
                if (!handle(piece)) {
                    return 0;
                }
            }
        }
    }

private:
    static constexpr int kFramingCheckMs = 20;

    // Prints the pseudo-terminal's framing when it differs from the last printed.
    void showFraming() {
        termios tio{};
        // The settings belong to the terminal, not to a descriptor, so asking through the server's
        // own slave descriptor shows what the serial program set through its own.
        if (tcgetattr(slave_, &tio) != 0) {
            return;
        }
        const long baud = BaudOf(cfgetospeed(&tio));
        char parity = 'N';
        // PARENB turns parity on; without it the letter stays N whatever the other flags say.
        // CMSPAR changes what PARODD picks: mark instead of odd when PARODD is set, space instead
        // of even when it is not. CMSPAR is not defined on every platform, hence the #ifdef around
        // the else.
        if ((tio.c_cflag & PARENB) != 0) {
#ifdef CMSPAR
            if ((tio.c_cflag & CMSPAR) != 0) {
                parity = (tio.c_cflag & PARODD) != 0 ? 'M' : 'S';
            } else
#endif
            {
                parity = (tio.c_cflag & PARODD) != 0 ? 'O' : 'E';
            }
        }
        std::string framing = (baud > 0 ? std::to_string(baud) : std::string("?")) + ' ' +
                              std::to_string(DataBitsOf(tio)) + parity +
                              ((tio.c_cflag & CSTOPB) != 0 ? '2' : '1');
        // The flags one by one: the kernel may keep some of a framing and not the rest.
        const struct {
            tcflag_t flag;
            const char* name;
        } flags[] = {
            {PARENB, "parenb"},
            {PARODD, "parodd"},
#ifdef CMSPAR
            {CMSPAR, "cmspar"},
#endif
        };
        for (const auto& f : flags) {
            framing += (tio.c_cflag & f.flag) != 0 ? " " : " -";
            framing += f.name;
        }
        // framing_ starts empty and a built text never is, so the first call prints. After that a
        // line appears when some part differs, even if just a flag that leaves the "8N1" part
        // alone.
        if (framing != framing_) {
            framing_ = framing;
            std::printf("framing %s\n", framing.c_str());
            std::fflush(stdout);
        }
    }

    // CSIZE is a mask over a small code, not a bit per size, so the masked value is compared as a
    // whole. The default covers CS8.
    static int DataBitsOf(const termios& tio) {
        switch (tio.c_cflag & CSIZE) {
            case CS5:
                return 5;
            case CS6:
                return 6;
            case CS7:
                return 7;
            default:
                return 8;
        }
    }

    // Reads what standard input holds; false at its end.
    bool readCommands() {
        char chunk[256];
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            // False makes run stop watching standard input for good. An interrupted or momentarily
            // empty read must therefore return true, or one signal would end the commands.
            return n < 0 && (errno == EINTR || errno == EAGAIN);
        }
        commandText_.append(chunk, static_cast<std::size_t>(n));
        // A read may end mid-line or hold several lines. "plug\nunp" runs plug and keeps "unp"
        // until the rest and its newline arrive.
        for (std::size_t end; (end = commandText_.find('\n')) != std::string::npos;) {
            command(commandText_.substr(0, end));
            commandText_.erase(0, end + 1);
        }
        // Tested after the whole lines are gone, so it measures one unfinished line. It keeps
        // input without newlines from growing the buffer without limit.
        if (commandText_.size() > 1024) {
            commandText_.clear();
        }
        return true;
    }

    // A command that is carried out answers on stdout, a refused one on stderr with nothing
    // changed. Whoever drives the simulator can thus wait for the stdout line before going on.
    void command(std::string line) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        const std::size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
        if (word == "plug") {
            const std::optional<long> count =
                argument.empty() ? std::optional<long>(1) : Number(argument.c_str(), 1, 255);
            // plug is all or nothing: with --stock 3 and two already plugged, "plug 2" is refused
            // and the third machine stays available.
            if (!count || *count > options_.stock - plugged_) {
                std::fprintf(stderr, "cmdlookup-sim: cannot plug %s: %d new machines left\n",
                             argument.empty() ? "1" : argument.c_str(), options_.stock - plugged_);
                return;
            }
            for (long i = 0; i < *count; ++i) {
                // Counted up before the lookup below, so the first new machine is number 1,
                // matching the numbers --ignore-address-write takes. The other fault options are
                // not applied to plugged machines; their fields keep their defaults.
                ++plugged_;
                MachineState state;
                state.address = static_cast<std::uint8_t>(options_.stockAddress);
                state.masks = static_cast<std::uint8_t>(options_.masks);
                state.faults.ignoreAddressWrite =
                    std::find(options_.ignoreAddressWrite.begin(),
                              options_.ignoreAddressWrite.end(),
                              plugged_) != options_.ignoreAddressWrite.end();
                bus_.plug(state);
            }
            acknowledge("plugged " + std::to_string(*count));
        } else if (word == "unplug") {
            const std::optional<long> address = Number(argument.c_str(), 1, 255);
            if (!address) {
                std::fprintf(stderr, "cmdlookup-sim: unplug takes an address 1..255, not %s\n",
                             argument.c_str());
                return;
            }
            // The states must be copied before bus_.unplug takes the machines away, since replug
            // puts back what is stored here. Several machines at one address are all kept.
            for (const SimulatedMachine& machine : bus_.machines()) {
                if (machine.state().address == *address) {
                    unplugged_.push_back(machine.state());
                }
            }
            const int count = bus_.unplug(static_cast<std::uint8_t>(*address));
            char at[8];
            std::snprintf(at, sizeof at, "%02lX", *address);
            acknowledge("unplugged " + std::to_string(count) + " at " + at);
        } else if (word == "apply") {
            const PastedBytes bytes = ReadFrameText(argument);
            // The frame is decoded as one sent by the tool, the direction handle uses for line
            // traffic. Text that is no frame and a frame with a wrong check byte are both refused
            // before the bus sees them.
            const std::optional<Decoded> frame =
                bytes.error.empty() ? Decode(bytes.bytes, Sender::Tool) : std::nullopt;
            if (!frame || !frame->checkHolds) {
                std::fprintf(stderr, "cmdlookup-sim: apply takes one whole command frame, not %s\n",
                             argument.c_str());
                return;
            }
            // Replies the machines give are dropped, and settle is not called. With --settle the
            // new state therefore shows in the next status reply, unless that address is still
            // settling from an earlier command sent on the line.
            bus_.receive(*frame);
            acknowledge("applied " + WriteFrameText(frame->bytes, TextForm::Spaced));
        } else if (word == "replug" || word == "show") {
            const std::optional<long> address = Number(argument.c_str(), 1, 255);
            if (!address) {
                std::fprintf(stderr, "cmdlookup-sim: %s takes an address 1..255, not %s\n",
                             word.c_str(), argument.c_str());
                return;
            }
            char at[8];
            std::snprintf(at, sizeof at, "%02lX", *address);
            if (word == "show") {
                show(static_cast<std::uint8_t>(*address), at);
                return;
            }
            int count = 0;
            // erase returns the next element, so the iterator moves on by itself only when nothing
            // was erased. Machines taken off at one address all return together. plugged_ is left
            // alone: a returning machine is not a new one and uses up no stock.
            for (auto it = unplugged_.begin(); it != unplugged_.end();) {
                if (it->address == *address) {
                    bus_.plug(*it);
                    it = unplugged_.erase(it);
                    ++count;
                } else {
                    ++it;
                }
            }
            acknowledge("replugged " + std::to_string(count) + " at " + at);
        } else {
            std::fprintf(stderr,
                         "cmdlookup-sim: unknown command: %s (plug [K], unplug A, replug A, "
                         "show A, apply FRAME)\n",
                         line.c_str());
        }
    }

    // One line a machine at `address`: its state as a status reply reports it.
    void show(std::uint8_t address, const char* at) {
        int count = 0;
        for (const SimulatedMachine& machine : bus_.machines()) {
            const MachineState& state = machine.state();
            if (state.address != address) {
                continue;
            }
            ++count;
            std::printf("machine %s: outputs ", at);
            // Bit 0 is printed first, so the text reads from left to right in channel order:
            // outputs 0x05 appears as 10100000.
            for (int channel = 0; channel < 8; ++channel) {
                std::printf("%c", (state.outputs >> channel) & 1 ? '1' : '0');
            }
            std::printf(" lcd %d locked %d running %d\n", state.lcd ? 1 : 0, state.locked ? 1 : 0,
                        state.running ? 1 : 0);
        }
        if (count == 0) {
            std::printf("machine %s: not on the line\n", at);
        }
        std::fflush(stdout);
    }

    // One line: what was done, and every address now on the line.
    void acknowledge(const std::string& done) {
        std::printf("%s; on the line:", done.c_str());
        for (const SimulatedMachine& machine : bus_.machines()) {
            std::printf(" %02X", machine.state().address);
        }
        // Counts machines not yet plugged. Taking a machine off the line does not raise the
        // number, as it comes back through replug and not through plug.
        std::printf("; %d new left\n", options_.stock - plugged_);
        std::fflush(stdout);
    }

    // Static because the constructor calls it to build bus_, when the members declared after bus_
    // do not exist yet.
    static std::vector<MachineState> States(const Options& options) {
        std::vector<MachineState> states;
        for (std::uint8_t address : options.addresses) {
            MachineState state;
            state.address = address;
            state.masks = static_cast<std::uint8_t>(options.masks);
            // An empty --faulty list gives the faults to every machine in addresses; a filled one
            // limits them to the addresses it names.
            if (options.faulty.empty() || std::find(options.faulty.begin(), options.faulty.end(),
                                                    address) != options.faulty.end()) {
                // The option counts from 1 and the fault from 0: --keep-delay 2 becomes 1, and the
                // option's 0 for none becomes -1, which matches no entry.
                state.faults.keepDelay = options.keepDelay - 1;
                state.faults.ignoreLock = options.ignoreLock;
            }
            states.push_back(state);
        }
        return states;
    }

    void print(const char* direction, const Bytes& bytes, Sender sender) {
        if (options_.quiet) {
            return;
        }
        const std::string hex = WriteFrameText(bytes, TextForm::Spaced);
        // The sender has to be given because a request and a reply are decoded differently. Bytes
        // that do not decode, such as noise or a garbled reply, are printed in hex with their
        // number. The flush lets a program reading through a pipe see the line at once.
        if (const std::optional<Decoded> decoded = Decode(bytes, sender)) {
            std::printf("%s %s  %s  %s\n", direction, hex.c_str(), Summary(*decoded).c_str(),
                        CheckVerdict(*decoded).c_str());
        } else {
            std::printf("%s %s  (%zu bytes not a frame)\n", direction, hex.c_str(), bytes.size());
        }
        std::fflush(stdout);
    }

    // Returns false once a stop is asked for.
    bool handle(const Piece& piece) {
        print("<", piece.bytes, Sender::Tool);
        // The echo takes the request's own line time; a reply follows it.
        if (options_.echo) {
            Bytes echo = piece.bytes;
            // The && chain counts frames alone, and just while the option is on: with
            // --bad-echo-every 3, frames 3, 6 and 9 are spoiled and stray bytes between them do
            // not shift the count.
            if (piece.frame && options_.badEchoEvery > 0 &&
                ++echoes_ % options_.badEchoEvery == 0) {
                echo.back() ^= 0x01;
            }
            if (!send(echo, "=")) {
                return false;
            }
        }
        if (!piece.frame) {
            return true;
        }
        const std::optional<Decoded> frame = Decode(piece.bytes, Sender::Tool);
        if (!frame) {
            return true;
        }
        // The bus changes its machines inside receive, so the states to show while settling have
        // to be copied beforehand. Without --settle the copy is skipped and an empty list stands
        // in for it.
        const std::vector<SimulatedMachine> before =
            options_.settleMs > 0 ? bus_.machines() : std::vector<SimulatedMachine>{};
        std::vector<DeviceMessage> replies = bus_.receive(*frame);
        // No reply means a plain command or no machine concerned. Such frames do not count as
        // queries, so --no-reply-every counts just frames that would have been answered.
        if (replies.empty()) {
            settle(before);
            return true;
        }
        settled(replies);
        ++queries_;
        // The bus has already processed the frame; only its reply is withheld. With N = 3 queries
        // 3, 6 and 9 stay silent, with N = 1 all of them.
        if (options_.noReplyEvery > 0 && queries_ % options_.noReplyEvery == 0) {
            if (!options_.quiet) {
                std::printf("  (query %d left unanswered)\n", queries_);
                std::fflush(stdout);
            }
            return true;
        }
        // The address the frame was sent to, not the one in the reply. A query sent to 00
        // therefore uses entry 0, and neither --delay-at nor --bad-check-at affects its answers.
        const std::uint8_t to = AddressOf(frame->message);
        const int delayMs = options_.delayMs + options_.delayAtMs[to];
        // waiting_ may already hold bytes from earlier in this pass, so the size is noted before
        // the delay. Growth beyond it shows that something arrived while the machine was late.
        const std::size_t waitingBefore = waiting_.size();
        // With --echo the request's line time has already been spent sending the echo, so it is
        // not waited for a second time. Without it, the reply must not start before the request
        // would have finished crossing the line.
        if (!sleepMs(delayMs) || (!options_.echo && !sleepUs(wireTimeUs(piece.bytes.size())))) {
            return false;
        }
        if (options_.collide && delayMs > 0) {
            // The serial program went on sending while this machine took its time: the late
            // reply meets its last frame on the line.
            takeWaiting();
            lateCollision_ = waiting_.size() > waitingBefore;
        }
        std::vector<Bytes> sent;
        for (const DeviceMessage& reply : replies) {
            Bytes bytes = Encode(reply);
            // Counts single replies, so a query answered by two machines advances it by two.
            // Inverting the check byte changes all its bits, which guarantees that it differs from
            // the right one.
            ++replies_;
            if ((options_.badCheckEvery > 0 && replies_ % options_.badCheckEvery == 0) ||
                options_.badCheckAt[to]) {
                bytes.back() ^= 0xFF;
            }
            sent.push_back(std::move(bytes));
        }
        // Must follow the check byte faults, so that the overlay is made from the bytes the
        // machines would really send. With --in-turn the list stays as it is and the loop below
        // sends one reply after the other.
        if (sent.size() > 1 && !options_.inTurn) {
            // They all answer at once: what reaches the line is their overlay.
            if (!options_.quiet) {
                std::printf("  (%zu machines answer at once: they collide)\n", sent.size());
                std::fflush(stdout);
            }
            sent = {Collide(sent)};
        }
        for (const Bytes& bytes : sent) {
            if (options_.noise > 0 && !send(noiseBytes(), ">")) {
                return false;
            }
            if (!send(bytes, ">")) {
                return false;
            }
        }
        return true;
    }

    // --settle: the machines a command changed show their state from `before` for a while.
    void settle(const std::vector<SimulatedMachine>& before) {
        // Old and new states are paired by index, which makes sense just when both lists have the
        // same length. The check also turns away the empty list handle passes when the option is
        // off.
        if (options_.settleMs <= 0 || before.size() != bus_.machines().size()) {
            return;
        }
        const auto until = Clock::now() + std::chrono::milliseconds(options_.settleMs);
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (!(before[i].state() == bus_.machines()[i].state())) {
                // Filed under the address the machine had before the command. A further change
                // while it is still settling replaces the entry, so the time starts again and the
                // state shown is the one before the latest change.
                settling_.insert_or_assign(before[i].state().address,
                                           Settling{before[i].statusReply(), until});
            }
        }
    }

    // A status reply of a machine still settling: the state it had before the command.
    void settled(std::vector<DeviceMessage>& replies) {
        for (DeviceMessage& reply : replies) {
            auto* status = std::get_if<StatusReply>(&reply);
            if (status == nullptr) {
                continue;
            }
            const auto it = settling_.find(status->address);
            if (it == settling_.end()) {
                continue;
            }
            // Expiry is checked when a status reply comes up, so no timer is needed: an old entry
            // stays in the map, without effect, until the next status query for its address
            // removes it.
            if (Clock::now() < it->second.until) {
                reply = it->second.before;
            } else {
                settling_.erase(it);
            }
        }
    }

    // Requests other than these two kinds give 0, the entry that Parse never fills in the tables
    // kept by address.
    static std::uint8_t AddressOf(const DeviceMessage& message) {
        if (const auto* command = std::get_if<Command>(&message)) {
            return command->address;
        }
        if (const auto* interval = std::get_if<IntervalCommand>(&message)) {
            return interval->address;
        }
        return 0;
    }

    Bytes noiseBytes() {
        // Bytes that start no frame, so the noise never hides or imitates a reply.
        std::uniform_int_distribution<int> byte(0, 255);
        Bytes bytes;
        // Start bytes are drawn again instead of being replaced, so the result has exactly the
        // number of bytes asked for. The generator carries on between calls: one seed repeats a
        // whole run, while noise before successive replies differs.
        while (bytes.size() < static_cast<std::size_t>(options_.noise)) {
            const auto b = static_cast<std::uint8_t>(byte(noise_));
            if (b != kShortFrameStart && b != kLongFrameStart && b != kStatusReplyStart) {
                bytes.push_back(b);
            }
        }
        return bytes;
    }

    // Prints the bytes as the machine meant them, before a collision can change them, then writes
    // them piece by piece. False means a stop or a failed write; a reply may then have gone out in
    // part.
    bool send(const Bytes& bytes, const char* direction) {
        print(direction, bytes, Sender::Machine);
        // Byte by byte at the line's pace, so that a reply begins to arrive when it begins on
        // the line.
        const std::size_t step = options_.split > 0  ? static_cast<std::size_t>(options_.split)
                                 : options_.wireTime ? std::size_t{1}
                                                     : bytes.size();
        Bytes line = bytes;
        if (options_.collide) {
            takeWaiting();  // sent before the reply began: no collision, unless it is late
            if (lateCollision_ && *direction == '>') {
                lateCollision_ = false;
                // Just the last frame sent meets the reply, taken as a short one. Whatever arrived
                // before it stays in waiting_ and is served later as usual. min covers the case
                // where fewer bytes are waiting.
                const std::size_t lost = std::min(waiting_.size(), kShortFrameSize);
                const auto cut = waiting_.end() - static_cast<std::ptrdiff_t>(lost);
                const Bytes last(cut, waiting_.end());
                // Erased rather than resized: a shrink that GCC cannot prove is one warns
                // (-Wstringop-overflow) in an optimised build.
                waiting_.erase(cut, waiting_.end());
                collideWith(line, 0, last);
            }
        }
        for (std::size_t at = 0; at < line.size(); at += step) {
            const std::size_t size = std::min(step, line.size() - at);
            // The pause falls between pieces, not before the first: 10 bytes with --split 4 go out
            // as 4, 4 and 2 with two pauses.
            if (at > 0 && options_.split > 0 && !sleepMs(options_.pauseMs)) {
                return false;
            }
            // The wait comes before the write, because a receiver has a byte only after its last
            // bit has crossed the line.
            if (!sleepUs(wireTimeUs(size))) {
                return false;
            }
            // Looked at after the wait, so bytes that came in during this piece's line time spoil
            // this piece too. A reply collides once: after that colliding_ keeps later bytes in
            // the terminal, where they are read as ordinary input.
            if (options_.collide && !colliding_ && hasWaiting()) {
                collideWith(line, at, readWaiting());
            }
            if (!writeAll(line.data() + at, size)) {
                return false;
            }
        }
        colliding_ = false;
        return true;
    }

    // A poll with no wait, so it can be asked between two bytes without upsetting the pace. A
    // hang-up without data counts as nothing waiting, which also keeps the reading loops from
    // blocking.
    bool hasWaiting() const {
        pollfd fd{master_, POLLIN, 0};
        return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;
    }

    // Bytes the serial program sent while the line was quiet are read for later.
    void takeWaiting() {
        std::uint8_t chunk[256];
        while (hasWaiting()) {
            const ssize_t n = read(master_, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            waiting_.insert(waiting_.end(), chunk, chunk + n);
        }
    }

    // Unlike takeWaiting, this hands the bytes to the caller and leaves waiting_ alone. They never
    // reach the stream reader, and that is what makes the colliding frame lost to the machines.
    Bytes readWaiting() {
        std::uint8_t chunk[256];
        Bytes bytes;
        while (hasWaiting()) {
            const ssize_t n = read(master_, chunk, sizeof chunk);
            if (n <= 0) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

    // The serial program sent `lost` while the reply was on the line: it is lost, and the rest
    // of the reply, from `at` on, is their overlay (a wired AND), which forms no frame.
    void collideWith(Bytes& line, std::size_t at, const Bytes& lost) {
        colliding_ = true;
        for (std::size_t i = at; i < line.size(); ++i) {
            // The lost bytes are repeated as often as the reply needs: two of them cover reply
            // bytes 1, 2, 1, 2 and so on. A reply byte 0x3C under 0x0F leaves 0x0C. The empty case
            // gives zeros and avoids a modulo by zero.
            line[i] &= lost.empty() ? 0x00 : lost[(i - at) % lost.size()];
            // An overlay could by chance equal a start byte, and a reader might then begin a frame
            // inside the garbled part. Zeroing such bytes rules that out from `at` on; bytes
            // before it are already sent.
            if (line[i] == kShortFrameStart || line[i] == kLongFrameStart ||
                line[i] == kStatusReplyStart) {
                line[i] = 0x00;
            }
        }
        if (!options_.quiet) {
            std::printf(
                "  (collision: %zu bytes sent meanwhile lost, the reply garbled from byte "
                "%zu)\n",
                lost.size(), at + 1);
            std::fflush(stdout);
        }
    }

    bool writeAll(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            const ssize_t n = write(master_, data, size);
            if (n < 0) {
                // A full terminal is retried after a millisecond. The pause goes through sleepMs,
                // so a stop still ends the wait when nobody is reading the other end.
                if (errno == EINTR || errno == EAGAIN) {
                    if (!sleepMs(1)) {
                        return false;
                    }
                    continue;
                }
                std::perror("cmdlookup-sim: write");
                return false;
            }
            // write may take fewer bytes than offered, so the loop moves on by what was accepted
            // and offers the rest again.
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // The time `bytes` take on the line at the baud rate and framing the serial program set.
    long wireTimeUs(std::size_t bytes) const {
        termios tio{};
        // Zero means no waiting: for --no-wire-time, for settings that cannot be read and for a
        // rate BaudOf does not know. The settings are read afresh on each call, so a new rate
        // takes effect from the next piece, even in the middle of a reply.
        if (!options_.wireTime || tcgetattr(slave_, &tio) != 0) {
            return 0;
        }
        const long baud = BaudOf(cfgetospeed(&tio));
        if (baud <= 0) {
            return 0;
        }
        long bits = 1 + 1 + DataBitsOf(tio);  // start bit, stop bit, data bits
        bits += (tio.c_cflag & PARENB) != 0 ? 1 : 0;
        bits += (tio.c_cflag & CSTOPB) != 0 ? 1 : 0;
        // Multiplied before dividing to keep the fraction: 8 bytes at 9600 8N1 are 80 bits,
        // 80000000 / 9600 = 8333 microseconds. With parity and two stop bits a byte takes 12 bits
        // instead of 10.
        return static_cast<long>(bytes) * bits * 1000000L / baud;
    }

    // speed_t holds a code that need not equal the rate, so the rate has to be looked up. A speed
    // not in the table gives 0, which callers must test before dividing.
    static long BaudOf(speed_t speed) {
        static const struct {
            speed_t speed;
            long baud;
        } kRates[] = {{B300, 300},       {B600, 600},      {B1200, 1200},     {B1800, 1800},
                      {B2400, 2400},     {B4800, 4800},    {B9600, 9600},     {B19200, 19200},
                      {B38400, 38400},   {B57600, 57600},  {B115200, 115200}, {B230400, 230400},
                      {B460800, 460800}, {B921600, 921600}};
        for (const auto& rate : kRates) {
            if (rate.speed == speed) {
                return rate.baud;
            }
        }
        return 0;
    }

    // Sleeps unless a stop is asked for meanwhile; returns false on a stop.
    static bool sleepUs(long us) {
        if (us <= 0) {
            return true;
        }
        // The end is fixed once on the monotonic clock, and what is left is worked out again after
        // each wake-up. Interruptions therefore do not lengthen the sleep, and a change of the
        // system's date does not disturb it.
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_sec += us / 1000000;
        until.tv_nsec += (us % 1000000) * 1000;
        // Both parts are below one second, so their sum is below two and one carry is enough: 900
        // ms plus 200 ms gives 1100000000 ns, which becomes one second and 100000000 ns.
        if (until.tv_nsec >= 1000000000) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000;
        }
        for (;;) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long left =
                (until.tv_sec - now.tv_sec) * 1000000L + (until.tv_nsec - now.tv_nsec) / 1000;
            if (left <= 0) {
                return true;
            }
            timespec wait{left / 1000000, (left % 1000000) * 1000};
            pollfd fd{stopPipe[0], POLLIN, 0};
            // ppoll because its timeout is finer than poll's milliseconds: one byte at 9600 8N1
            // lasts about 1041 microseconds. A timeout or an interruption goes round the loop,
            // which decides by the clock.
            if (ppoll(&fd, 1, &wait, nullptr) > 0) {
                return false;
            }
        }
    }
    static bool sleepMs(int ms) {
        return sleepUs(static_cast<long>(ms) * 1000);
    }

    const Options& options_;
    int master_;
    int slave_;
    SimulatedBus bus_;
    StreamReader reader_{Sender::Tool};
    std::mt19937 noise_;
    int echoes_ = 0;
    int plugged_ = 0;                      // new machines put on the line so far
    std::vector<MachineState> unplugged_;  // taken off the line, as they were
    std::string commandText_;
    int queries_ = 0;
    using Clock = std::chrono::steady_clock;
    // A status reply made before the command, and the moment up to which it stands in for the real
    // one. The reply is stored finished, so later changes to the machine do not alter it.
    struct Settling {
        StatusReply before;
        Clock::time_point until;
    };
    std::map<std::uint8_t, Settling> settling_;  // --settle: by address
    int replies_ = 0;
    std::string framing_;  // the framing last printed
    Bytes waiting_;        // sent while a reply was about to go out, read for later
    // Set by collideWith and cleared at the end of send, so it lasts for one reply. lateCollision_
    // is set by handle after a delay and used up by send.
    bool colliding_ = false;
    bool lateCollision_ = false;  // the next reply begins as the serial program's last frame
};

// Exits with 2 for a bad command line and 1 when the set-up or the line fails. The stop pipe has
// to exist before the handlers are installed, as the handler writes to it.
int Main(int argc, char* argv[]) {
    const std::optional<Options> options = Parse(argc, argv);
    if (!options) {
        return 2;
    }
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("cmdlookup-sim: pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // If whoever reads stdout goes away, printing fails quietly instead of killing the process,
    // which goes on serving and can still remove its link at the end.
    std::signal(SIGPIPE, SIG_IGN);

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The other end can be opened only after grantpt and unlockpt. O_NOCTTY on both opens keeps
    // the new terminal from becoming this process's controlling one.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("cmdlookup-sim: cannot open a pseudo-terminal");
        return 1;
    }
    const char* path = ptsname(master);
    // Holding the other end open keeps the line up between programs that open and close it.
    const int slave = path != nullptr ? open(path, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave < 0) {
        std::perror("cmdlookup-sim: cannot open the pseudo-terminal's device");
        return 1;
    }
    termios tio{};
    tcgetattr(slave, &tio);
    // A fresh terminal edits lines, echoes and translates carriage returns, which would alter
    // binary frames. Raw mode turns this off; cfmakeraw changes single flags, so the current
    // settings are read first. The 9600 baud holds until a serial program sets its own rate.
    cfmakeraw(&tio);
    cfsetspeed(&tio, B9600);
    tcsetattr(slave, TCSANOW, &tio);

    // ptsname returns a static buffer that a later call may overwrite, so the path is copied.
    const std::string device = path;
    if (!options->link.empty()) {
        // symlink fails when the name exists, and a run that was killed leaves its link behind, so
        // the old name is removed first. The link is made before the path is printed: whoever has
        // read the first line can already use it.
        unlink(options->link.c_str());
        if (symlink(device.c_str(), options->link.c_str()) != 0) {
            std::fprintf(stderr, "cmdlookup-sim: cannot make the link %s: %s\n",
                         options->link.c_str(), std::strerror(errno));
            return 1;
        }
    }
    std::printf("%s\n", device.c_str());
    if (!options->quiet) {
        if (options->addresses.empty()) {
            std::printf("no machines on the line");
        } else {
            std::printf("machines at");
        }
        for (std::uint8_t address : options->addresses) {
            std::printf(" %02X", address);
        }
        if (options->stock > 0) {
            std::printf("; %d new at %02X off the line", options->stock, options->stockAddress);
        }
        std::printf("; stop with Ctrl+C\n");
    }
    std::fflush(stdout);

    // The Server is a temporary that is gone at the end of this statement, before the descriptors
    // it borrows are closed below. The clean-up follows whatever the status, so a failed poll or
    // read also removes the link.
    const int status = Server(*options, master, slave).run();

    if (!options->link.empty()) {
        unlink(options->link.c_str());
    }
    close(slave);
    close(master);
    if (!options->quiet) {
        std::printf("stopped\n");
    }
    return status;
}

}  // namespace
}  // namespace cmdlookup

int main(int argc, char* argv[]) {
    return cmdlookup::Main(argc, argv);
}
