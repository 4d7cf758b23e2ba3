// What the subcommands share: their output, the options they take and the strict reading of
// those options (frames, serial settings, machine addresses), and the event loop they run on.
#pragma once

#include <QCommandLineParser>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command_line.h"
#include "device/replies.h"
#include "link/machine_link.h"
#include "link/serial_settings.h"
#include "settings/text_helpers.h"
#include "site/file/site_file.h"

namespace cmdlookup::cli {

// One line to standard output; one message line to standard error, after "cmdlookup: ".
void Out(const QString& line);
void Err(const QString& line);
QString FromStd(const std::string& text);

// A frame and its decoding: the bytes, one line of summary, the check verdict and every value.
void PrintDecoded(const QString& direction, const Decoded& decoded);

// What went wrong, and the exit code it ends with.
struct Failure {
    QString message;
    int code = kExitUsage;
};

// Says why on standard error; the failure's exit code.
int Fail(const Failure& failure);

void AddFrameOptions(QCommandLineParser& parser);
// --retries N: how often a damaged reply is asked for again.
void AddRetriesOption(QCommandLineParser& parser);
// --retries when given (0..5), nothing when not.
std::variant<std::optional<int>, Failure> ReadRetries(const QCommandLineParser& parser);

// A line of progress on standard error while it is a terminal (else nothing): redrawn in place,
// and cleared before anything else is printed and at the end, so that it never runs into results.
class TerminalProgress {
public:
    TerminalProgress();
    ~TerminalProgress() { clear(); }
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;
    void show(const QString& text);
    void clear();
    // Prints `line` on standard output with the progress line out of its way.
    void out(const QString& line);

private:
    bool terminal_ = false;
    bool shown_ = false;
    QString text_;
};
void AddSerialOptions(QCommandLineParser& parser, bool scanning);
// The machines' options of read, write and watch: their addresses, in the radix of the frame
// options (hex unless --decimal), 00 refused, since it is the broadcast address.
void AddMachineOptions(QCommandLineParser& parser, const char* addressHelp);
// --decimal for the subcommands whose only numbers are addresses.
QCommandLineOption DecimalAddressOption();

// The frame text the window would show for the same entries, or why there is none.
std::variant<std::string, Failure> BuildFrame(const QCommandLineParser& parser);
std::variant<SerialSettings, Failure> ReadSerialSettings(const QCommandLineParser& parser,
                                                         bool scanning, int* from, int* to);
// One address option: hex unless --decimal, 01..FF; nothing when not given.
std::variant<std::optional<std::uint8_t>, Failure> ReadAddressOption(
    const QCommandLineParser& parser, const char* option);
// A scan's --from and --to (01 and FF when not given), by the same rule; from ≤ to.
std::optional<Failure> ReadScanRange(const QCommandLineParser& parser, int* from, int* to);
std::variant<std::vector<std::uint8_t>, Failure> ReadAddresses(const QCommandLineParser& parser,
                                                               bool many);

// Opens the link and starts `work` once it is open: at once for a local port, once connected
// for a network one. A port that cannot open says so through the link's failed().
void OpenThen(MachineLink& link, const SerialSettings& settings, std::function<void()> work);

// Ctrl+C (SIGINT), SIGHUP (a service told to read its files again) or SIGTERM (a service stopped
// by its manager), as an event on the event loop, for as long as it lives (POSIX; elsewhere
// nothing).
class Interrupt {
public:
    enum class Signal { Interrupt, Hangup, Terminate };
    explicit Interrupt(std::function<void()> onInterrupt, Signal which = Signal::Interrupt);
    ~Interrupt();
    Interrupt(const Interrupt&) = delete;
    Interrupt& operator=(const Interrupt&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Runs the event loop until `done` is called with the exit code.
int RunLoop(const std::function<void(std::function<void(int)>)>& start);

// The site file named by the one positional argument, read strictly, with its path as given; or
// why there is none.
std::variant<std::pair<QString, Site>, Failure> ReadSiteArgument(const QCommandLineParser& parser);

}  // namespace cmdlookup::cli
