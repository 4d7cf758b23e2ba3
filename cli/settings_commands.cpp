// A machine's settings: read, write.
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "cli/cli_texts.h"
#include "cli/command_line.h"
#include "cli/options.h"
#include "cli/subcommands.h"
#include "command/strict_number.h"
#include "link/machine_link.h"
#include "link/settings_writer.h"
#include "settings/settings_file.h"

namespace cmdlookup::cli {

namespace {

// Written by size and without an added line end, so a redirected read holds exactly the bytes of
// the JSON.
void WriteOut(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

}  // namespace

// Checks all options before the port is opened, then sends one query. The signal handlers decide
// the exit code by calling `done`, which ends the loop.
int RunRead(const QCommandLineParser& parser) {
    const auto addresses = ReadAddresses(parser, false);
    if (const auto* failure = std::get_if<Failure>(&addresses)) {
        return Fail(*failure);
    }
    const auto settings = ReadSerialSettings(parser, false, nullptr, nullptr);
    if (const auto* failure = std::get_if<Failure>(&settings)) {
        return Fail(*failure);
    }
    const auto retries = ReadRetries(parser);
    if (const auto* failure = std::get_if<Failure>(&retries)) {
        return Fail(*failure);
    }
    // A settings file a person keeps is not replaced by a read.
    if (parser.isSet("output") && (QFileInfo::exists(parser.value("output")) ||
                                   QFileInfo(parser.value("output")).isSymLink())) {
        // The link is tested as well because `exists` follows it: a link to a missing file counts
        // as absent, and a write could go through it.
        return Fail({Text(kSettingsFileExists).arg(parser.value("output"))});
    }
    // A read is of one machine, so only the first address is used.
    const std::uint8_t address = std::get<std::vector<std::uint8_t>>(addresses).front();
    MachineLink link;
    link.setRetries(std::get<std::optional<int>>(retries).value_or(kDefaultRetries));
    return RunLoop([&](std::function<void(int)> done) {
        QObject::connect(&link, &MachineLink::failed, &link, [done](const QString& message) {
            Err(message);
            done(kExitPortError);
        });
        QObject::connect(&link, &MachineLink::finished, &link,
                         [&parser, address, done](const Exchange& exchange) {
                             if (exchange.outcome == Exchange::Aborted) {
                                 return done(kExitPortError);  // failed() has said why
                             }
                             if (exchange.outcome == Exchange::NoReply) {
                                 Err(Text(kNoMachine).arg(Hex(address)));
                                 return done(kExitNoReply);
                             }
                             // An answer after a retry is still a success. The note goes to
                             // standard error, which keeps standard output to the JSON alone.
                             if (exchange.tries > 1) {
                                 Err(Text(kReadTries).arg(Hex(address), TriesNote(exchange.tries)));
                             }
                             std::string error;
                             // `reply` may be dereferenced only here, after the aborted and
                             // unanswered outcomes have returned. A reply that cannot be turned
                             // into settings writes no file and ends with `kExitBadCheck`.
                             const std::optional<MachineSettings> read = SettingsFromReply(
                                 *exchange.reply, QDateTime::currentMSecsSinceEpoch(), &error);
                             if (!read) {
                                 Err(Text(kCannotKeep).arg(Hex(address), FromStd(error)));
                                 return done(kExitBadCheck);
                             }
                             if (!parser.isSet("output")) {
                                 WriteOut(SettingsToJson(*read));
                                 return done(kExitOk);
                             }
                             const QString path = parser.value("output");
                             // Made meanwhile: still not replaced.
                             const QString written = QFileInfo::exists(path)
                                                         ? Text(kSettingsFileExists).arg(path)
                                                         : WriteSettingsFile(path, *read);
                             // Either the refusal above or the writer's own error; empty means the
                             // file was written.
                             if (!written.isEmpty()) {
                                 Err(written);
                                 return done(kExitUsage);
                             }
                             done(kExitOk);
                         });
        // Last, when both handlers are connected, so that a port that fails to open is heard. The
        // query itself waits until the port is open.
        OpenThen(link, std::get<SerialSettings>(settings),
                 [&link, address] { link.send(MachineQueryFrame(address)); });
    });
}

// The settings file is read and checked in full before the port is opened, so a bad file sends
// nothing to a machine. The machines are then written by `SettingsWriter`, and the exit code is
// made from all their results.
int RunWrite(const QCommandLineParser& parser) {
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1) {
        // Only the surplus is named: for `a b c` the message lists `b c`.
        return Fail({files.isEmpty() ? Text(kFileNeeded)
                                     : Text(kExtraArguments).arg(files.mid(1).join(' '))});
    }
    const auto addresses = ReadAddresses(parser, true);
    if (const auto* failure = std::get_if<Failure>(&addresses)) {
        return Fail(*failure);
    }
    const std::optional<int> pause =
        ReadStrictDecimal(parser.value("pause").toStdString(), kMinWritePauseMs, kMaxWritePauseMs);
    if (!pause) {
        return Fail({Text(kBadPause).arg(parser.value("pause"))});
    }
    const auto serial = ReadSerialSettings(parser, false, nullptr, nullptr);
    if (const auto* failure = std::get_if<Failure>(&serial)) {
        return Fail(*failure);
    }
    const auto retries = ReadRetries(parser);
    if (const auto* failure = std::get_if<Failure>(&retries)) {
        return Fail(*failure);
    }
    SettingsRead read;
    // `-` takes the settings from standard input, so they can come through a pipe.
    if (files.front() == "-") {
        QFile in;
        in.open(stdin, QIODevice::ReadOnly);
        read = ReadSettings(in, Text(kStandardInput));
    } else {
        read = ReadSettingsFile(files.front());
    }
    if (!read.settings) {
        return Fail({read.error});
    }
    MachineLink link;
    link.setRetries(std::get<std::optional<int>>(retries).value_or(kDefaultRetries));
    // Declared after `link`, which it uses, so it is destroyed first.
    SettingsWriter writer(link);
    writer.setPauseMs(*pause);
    return RunLoop([&](std::function<void(int)> done) {
        QObject::connect(&link, &MachineLink::failed, &link,
                         [&writer, done](const QString& message) {
                             Err(message);
                             // Before the writer has started, no `finished` will come from it, so
                             // the loop must be ended here. Once it is running or has results, the
                             // exit code is left to its `finished` handler, which counts the
                             // machines already done.
                             if (!writer.running() && writer.results().empty()) {
                                 done(kExitPortError);  // it never opened
                             }
                         });
        QObject::connect(&writer, &SettingsWriter::machineWritten, &writer,
                         [](const WriteResult& result) { Out(WriteResultText(result)); });
        QObject::connect(&writer, &SettingsWriter::finished, &writer, [&writer, done](bool) {
            // The worst outcome decides: the port, then a machine that did not answer, then
            // one that did not take the settings or whose reply was damaged.
            int code = kExitOk;
            // The codes are ranked by the conditions below, not by their numbers, so the order of
            // the machines does not matter. Differs, NoReply, Matched gives `kExitBadCheck`, then
            // `kExitNoReply`, which Matched leaves alone; NoReply before Differs ends the same.
            for (const WriteResult& result : writer.results()) {
                switch (result.outcome) {
                    case WriteResult::Matched:
                        break;
                    case WriteResult::PortLost:
                    case WriteResult::Cancelled:
                        // Set without a condition: nothing outranks a lost port.
                        code = kExitPortError;
                        break;
                    case WriteResult::NoReply:
                        // Replaces success or a bad check, but not a port error.
                        code = code == kExitPortError ? code : kExitNoReply;
                        break;
                    case WriteResult::Differs:
                    case WriteResult::BadCheck:
                        // The lowest failure, so it is kept only while no other has been seen.
                        code = code == kExitOk ? kExitBadCheck : code;
                        break;
                }
            }
            done(code);
        });
        // The captures are references to locals of this function, which last because `RunLoop`
        // returns only when the writing is over.
        OpenThen(link, std::get<SerialSettings>(serial), [&writer, &read, &addresses] {
            writer.start(*read.settings, std::get<std::vector<std::uint8_t>>(addresses));
        });
    });
}

}  // namespace cmdlookup::cli
