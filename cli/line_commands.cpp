// The line: send, scan, ports, watch.
#include <QDateTime>
#include <QSerialPortInfo>
#include <algorithm>
#include <csignal>
#include <cstdio>

#include "catalogue/command_types.h"
#include "cli/cli_texts.h"
#include "cli/command_line.h"
#include "cli/options.h"
#include "cli/subcommands.h"
#include "command/strict_number.h"
#include "device/frame_text.h"
#include "link/bus_scan.h"
#include "link/machine_link.h"
#include "link/status_watch.h"

namespace cmdlookup::cli {

// One port a line, by the name --port takes (COM3 on Windows, ttyUSB0 on Linux), then what Qt
// knows of the adapter: its description and maker.
int RunPorts() {
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    if (ports.isEmpty()) {
        // An empty list is reported on standard error but still exits 0, so a script reading
        // standard output just sees no lines.
        Err(Text(kNoPorts));
    }
    for (const QSerialPortInfo& info : ports) {
        QStringList about;
        for (const QString& part : {info.description(), info.manufacturer()}) {
            if (!part.isEmpty()) {
                about << part;
            }
        }
        // The port name has to stay the first word of the line: the bash completion runs the ports
        // subcommand and takes the text before the first space as a value for --port. An adapter
        // with neither description nor maker gives the bare name.
        Out(about.isEmpty() ? info.portName()
                            : info.portName() + "  " + about.join(QStringLiteral(" · ")));
    }
    return kExitOk;
}

int RunSend(const QCommandLineParser& parser) {
    // Frame, settings and address are all checked before the link exists, so refused input returns
    // through Fail without the port being touched.
    const auto built = BuildFrame(parser);
    if (const auto* failure = std::get_if<Failure>(&built)) {
        return Fail(*failure);
    }
    const auto settings = ReadSerialSettings(parser, false, nullptr, nullptr);
    if (const auto* failure = std::get_if<Failure>(&settings)) {
        return Fail(*failure);
    }
    // An address left out would be 00, the broadcast that every machine of the line obeys: it
    // is asked for by name, as read, write and watch ask for theirs.
    const std::optional<int> type =
        ReadStrictDecimal(parser.value("type").toStdString(), 0, kCommandTypeCount - 1);
    // The upper bound kCommandTypeCount - 1 given to the read above keeps this index inside the
    // table. Only types whose address is a free field need --address; for the others the frame
    // goes out without asking.
    if (type && kCommandTypes[static_cast<std::size_t>(*type)].address.kind == FieldRule::Free &&
        !parser.isSet("address")) {
        return Fail({Text(kSendAddressNeeded)});
    }
    MachineLink link;
    // Handlers are connected before OpenThen is called, so a signal raised while the port opens
    // already finds its handler. Each one copies done, because the parameter belongs to this setup
    // lambda and is gone once it returns, while link and built live in the function around it.
    return RunLoop([&](std::function<void(int)> done) {
        QObject::connect(&link, &MachineLink::failed, &link, [done](const QString& message) {
            Err(message);
            done(kExitPortError);
        });
        QObject::connect(&link, &MachineLink::frameSent, &link, [](const Bytes& frame) {
            Out("> " + FromStd(WriteFrameText(frame, TextForm::Spaced)));
        });
        QObject::connect(&link, &MachineLink::finished, &link, [done](const Exchange& exchange) {
            switch (exchange.outcome) {
                case Exchange::Sent:
                    return done(kExitOk);
                case Exchange::Answered:
                case Exchange::BadCheck:
                    // A reply with a failing check byte is printed like a good one; only the exit
                    // code differs, 0 against 4.
                    PrintDecoded("< ", *exchange.reply);
                    return done(exchange.outcome == Exchange::Answered ? kExitOk : kExitBadCheck);
                case Exchange::NoReply: {
                    // The request is decoded again to learn which reply it was waiting for. When a
                    // machine should have answered, the message names the address asked; otherwise
                    // it is a general one.
                    const Decoded request = *Decode(exchange.request, Sender::Tool);
                    const auto& command = std::get<Command>(request.message);
                    Err(ReplyTo(command) == Reply::Machine
                            ? Text(kNoMachine).arg(Hex(command.address))
                            : Text(kNoReply));
                    return done(kExitNoReply);
                }
                case Exchange::Aborted:
                    return done(kExitPortError);  // failed() has said why
            }
        });
        // BuildFrame hands over the frame as text, so it is read back into bytes here. The get
        // cannot meet a Failure, since that case returned at the top.
        OpenThen(link, std::get<SerialSettings>(settings),
                 [&link, &built] { link.send(ReadFrameText(std::get<std::string>(built)).bytes); });
    });
}

int RunScan(const QCommandLineParser& parser) {
    // The default range leaves out 0, the broadcast address, and covers 1 to 255. Both variables
    // are passed by pointer below, so the options can narrow the range.
    int from = 1;
    int to = 255;
    const auto settings = ReadSerialSettings(parser, true, &from, &to);
    if (const auto* failure = std::get_if<Failure>(&settings)) {
        return Fail(*failure);
    }
    const auto retries = ReadRetries(parser);
    if (const auto* failure = std::get_if<Failure>(&retries)) {
        return Fail(*failure);
    }
    MachineLink link;
    link.setRetries(std::get<std::optional<int>>(retries).value_or(kDefaultRetries));
    // The scan holds on to the link, so it is declared after it and destroyed before it.
    BusScan scan(link);
    scan.setPace(parser.isSet("steady") ? BusScan::Pace::Steady : BusScan::Pace::Learning);
    TerminalProgress progress;
    return RunLoop([&](std::function<void(int)> done) {
        QObject::connect(&link, &MachineLink::failed, &link,
                         [&progress, done](const QString& message) {
                             // The progress line is cleared first so that the message does not
                             // land on top of it.
                             progress.clear();
                             Err(message);
                             done(kExitPortError);
                         });
        QObject::connect(&scan, &BusScan::progress, &scan,
                         [&scan, &progress](int count, int total, int address) {
                             progress.show(Text(kScanProgress)
                                               .arg(count)
                                               .arg(total)
                                               .arg(Hex(static_cast<std::uint8_t>(address)))
                                               .arg(scan.found().size()));
                         });
        QObject::connect(
            &scan, &BusScan::machineFound, &scan, [&scan, &progress](const Decoded& reply) {
                // Found machines are printed through progress, not Out, because a progress line
                // may be standing on the terminal. The second byte of the reply is its address,
                // which is what tries() is asked for.
                progress.out(FromStd(Summary(reply)) + "  " + FromStd(CheckVerdict(reply)) +
                             TriesNote(scan.tries(reply.bytes[1])));
            });
        QObject::connect(&scan, &BusScan::finished, &scan, [&scan, &progress, done](bool) {
            progress.clear();
            if (scan.found().empty()) {
                Err(Text(kNoMachines));
                return done(kExitNoReply);
            }
            // One failing check byte is enough: eleven good replies and one damaged still exit
            // with 4, though every machine was listed as it was found.
            const bool damaged =
                std::any_of(scan.found().begin(), scan.found().end(),
                            [](const Decoded& reply) { return !reply.checkHolds; });
            done(damaged ? kExitBadCheck : kExitOk);
        });
        OpenThen(link, std::get<SerialSettings>(settings),
                 [&scan, from, to] { scan.start(from, to); });
    });
}

int RunWatch(const QCommandLineParser& parser) {
    const auto addresses = ReadAddresses(parser, false);
    if (const auto* failure = std::get_if<Failure>(&addresses)) {
        return Fail(*failure);
    }
    const std::optional<int> every = ReadStrictDecimal(
        parser.value("every").toStdString(), StatusWatch::kMinEveryMs, StatusWatch::kMaxEveryMs);
    if (!every) {
        return Fail({Text(kBadEvery).arg(parser.value("every"))});
    }
    std::optional<int> count;
    // Without --count the optional stays empty and the watch has no end of its own. With it, the
    // assignment inside the condition leaves it empty again when the text is not a number from 1
    // up, and that is refused.
    if (parser.isSet("count") &&
        !(count = ReadStrictDecimal(parser.value("count").toStdString(), 1, INT32_MAX))) {
        return Fail({Text(kBadCount).arg(parser.value("count"))});
    }
    const auto serial = ReadSerialSettings(parser, false, nullptr, nullptr);
    if (const auto* failure = std::get_if<Failure>(&serial)) {
        return Fail(*failure);
    }
    MachineLink link;
    link.setReconnect(parser.isSet("reconnect"));
    StatusWatch watch(link);
    int outcomes = 0;
    QByteArray last;  // what the last line showed: the reply's bytes, or none for no reply
    bool shown = false;
    std::function<void(int)> finish;
    // An interrupt is the normal way to end an endless watch, so it gives 0 and not
    // kExitCancelled. The function is empty until the loop's setup has run, hence the test, and it
    // is declared before the Interrupt so that it outlives it.
    const Interrupt interrupt([&finish] {
        if (finish) {
            finish(kExitOk);
        }
    });
    return RunLoop([&](std::function<void(int)> done) {
        finish = done;
        // A line whenever what the machine answers changes; the count counts every query.
        auto show = [&, done](const QByteArray& state, const QString& line) {
            // The flag is needed besides the comparison: no reply is stored as an empty array,
            // which equals the initial value of last, so a first query left unanswered would
            // otherwise print nothing.
            if (!shown || state != last) {
                Out(QDateTime::currentDateTime().toString(kTimeFormat) + "  " + line);
                // Output into a pipe or file is buffered in blocks; without the flush a reader
                // would see changes late.
                std::fflush(stdout);
                last = state;
                shown = true;
            }
            // Counted after printing and whether or not a line was printed: with --count 3 and
            // three identical replies, one line appears and the third outcome ends the run.
            if (count && ++outcomes >= *count) {
                watch.stop();
                done(kExitOk);
            }
        };
        // The whole reply is compared, so a change in any byte, the check byte included, counts as
        // a new state.
        auto bytes = [](const Decoded& reply) {
            return QByteArray(reinterpret_cast<const char*>(reply.bytes.data()),
                              static_cast<qsizetype>(reply.bytes.size()));
        };
        QObject::connect(&watch, &StatusWatch::status, &watch, [show, bytes](const Decoded& reply) {
            show(bytes(reply), FromStd(Summary(reply)));
        });
        QObject::connect(
            &watch, &StatusWatch::damagedReply, &watch, [show, bytes](const Decoded& reply) {
                show(bytes(reply), FromStd(Summary(reply)) + "  " + FromStd(CheckVerdict(reply)));
            });
        // Unanswered queries share the empty state, so a run of them gives a single line until a
        // reply comes.
        QObject::connect(&watch, &StatusWatch::noReply, &watch,
                         [show](int) { show({}, Text(kNoReplyAt)); });
        // Port events go around show: they are printed each time and do not count towards --count.
        auto stamped = [](const QString& line) {
            Out(QDateTime::currentDateTime().toString(kTimeFormat) + "  " + line);
            std::fflush(stdout);
        };
        QObject::connect(&link, &MachineLink::lost, &link,
                         [stamped](const QString& message, bool reconnecting) {
                             if (reconnecting) {
                                 stamped(Text(kPortAway).arg(message));
                             }
                         });
        QObject::connect(&link, &MachineLink::reconnected, &link, [&, stamped] {
            stamped(Text(kPortBack).arg(link.settings().port));
            shown = false;  // the state again, as it is now
        });
        // While the link is trying to reconnect, a failure must not end the loop; any other
        // failure does, with the port error code.
        QObject::connect(&link, &MachineLink::failed, &link, [&link, done](const QString& message) {
            if (link.reconnecting()) {
                return;  // said as a line of the watch
            }
            Err(message);
            done(kExitPortError);
        });
        // The addresses and the interval are captured by reference, which holds because they
        // belong to RunWatch and not to the setup lambda. Only the first address is watched.
        OpenThen(link, std::get<SerialSettings>(serial), [&watch, &addresses, &every] {
            watch.start(std::get<std::vector<std::uint8_t>>(addresses).front(), *every);
        });
    });
}

}  // namespace cmdlookup::cli
