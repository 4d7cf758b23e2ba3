// Giving new machines their addresses: address (one machine, no site file) and site address (each
// machine of a line of a site file not yet addressed, in the file's order).
//
// The technician's answers come from standard input, one line each: empty (Enter) when the
// machine is connected, s to skip it, q to stop; the end of the input stops too. Each step of the
// Addresser is one line of output, and each machine ends with one line of its result. After a
// refusal the same machine is asked for again. The exit code is the worst of the machines tried,
// each counted by its last attempt (a machine skipped counts as 0): the port (1), then a machine
// that did not answer (3), then a collision, a taken address or an address not taken, or settings
// that did not read back (4).
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <cstdio>
#include <string>

#include "cli/cli_texts.h"
#include "cli/command_line.h"
#include "cli/options.h"
#include "cli/subcommands.h"
#include "command/strict_number.h"
#include "link/addresser.h"
#include "link/line_port.h"
#include "link/machine_link.h"
#include "link/settings_writer.h"
#include "site/file/site_file.h"
#include "site/run/site_run.h"

namespace cmdlookup::cli {

namespace {

// One machine to address: what the prompt calls it, its planned address, and where it is in the
// site file, if there is one.
struct Target {
    QString name;
    std::uint8_t planned = 0;
    int siteIndex = -1;
    std::optional<MachineSettings> settings;  // written after addressing, with --apply
};

int Worse(int code, int other) {
    // The port, then no reply, then the rest.
    for (int worst : {kExitPortError, kExitNoReply, kExitBadCheck}) {
        if (code == worst || other == worst) {
            return worst;
        }
    }
    return kExitOk;
}

int CodeOf(AddressResult::Outcome outcome) {
    switch (outcome) {
        case AddressResult::Addressed:
        case AddressResult::AlreadyThere:
            return kExitOk;
        case AddressResult::NoMachine:
            return kExitNoReply;
        case AddressResult::LineFault:
        case AddressResult::Taken:
        case AddressResult::NotTaken:
            return kExitBadCheck;
        case AddressResult::PortLost:
            break;
    }
    return kExitPortError;
}

int CodeOf(WriteResult::Outcome outcome) {
    switch (outcome) {
        case WriteResult::Matched:
            return kExitOk;
        case WriteResult::NoReply:
            return kExitNoReply;
        case WriteResult::Differs:
        case WriteResult::BadCheck:
            return kExitBadCheck;
        case WriteResult::PortLost:
        case WriteResult::Cancelled:
            break;
    }
    return kExitPortError;
}

// A line of standard input without its line end; nothing at its end.
std::optional<QString> ReadAnswer() {
    std::string line;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        if (c == '\n') {
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
                line.pop_back();
            }
            return QString::fromStdString(line);
        }
        if (line.size() < 256) {
            line.push_back(static_cast<char>(c));
        }
    }
    return std::nullopt;
}

// Addresses the targets one after another on an open link.
class Session {
public:
    Session(MachineLink& link, std::vector<Target> targets, std::optional<std::uint8_t> stock)
        : link_(link),
          addresser_(link),
          writer_(link),
          targets_(std::move(targets)),
          stock_(stock) {
        QObject::connect(&addresser_, &Addresser::stepDone, &addresser_,
                         [this](const AddressStep& step) {
                             // A probe says only what it found (see probed()).
                             if (!probing_) {
                                 Out(step.text);
                             }
                         });
        QObject::connect(&addresser_, &Addresser::finished, &addresser_,
                         [this](const AddressResult& result) {
                             if (probing_) {
                                 probing_ = false;
                                 return probed(result);
                             }
                             addressed(result);
                         });
        QObject::connect(&writer_, &SettingsWriter::machineWritten, &writer_,
                         [this](const WriteResult& result) {
                             Out(writeText(result));
                             if (onSettings) {
                                 onSettings(WriteOutcomeText(result));
                             }
                             code_ = Worse(code_, CodeOf(result.outcome));
                             // Set up only when its settings read back as planned.
                             if (result.outcome == WriteResult::Matched) {
                                 ++addressed_;
                             } else {
                                 ++unconfirmed_;
                             }
                         });
        QObject::connect(&link_, &MachineLink::finished, &writer_,
                         [this](const Exchange& exchange) { backupRead(exchange); });
        QObject::connect(&writer_, &SettingsWriter::finished, &writer_, [this](bool) { next(); });
    }

    void setPauseMs(int ms) {
        addresser_.setPauseMs(ms);
        writer_.setPauseMs(ms);
    }
    // Each machine's planned address asked first: one that answers there already is taken as
    // addressed, without asking the technician to connect it (site address: the file plans
    // every address of the line, so what answers there is that machine).
    bool probeFirst = false;
    // The tally said at the end: 设好 N 台，跳过 M 台，未做 K 台.
    bool tally = false;
    // Called with the machine's target and its result, once it is addressed (or found at its
    // planned address) and before its settings are written; false stops with a file error.
    std::function<bool(const Target&, const AddressResult&)> onAddressed;
    // Called when the stock address was learnt.
    std::function<bool(std::uint8_t)> onStockLearnt;
    // The names of the machines the site has on the line, by address: a planned address that
    // answers is named.
    QMap<int, QString> names;
    // With settings to write: each machine's present settings are read first and kept by
    // `keep` (false: the backup could not be written, nothing more is done), as site apply
    // keeps them; a machine that cannot be read is not written.
    std::function<bool(const Target&, const MachineSettings&)> keep;
    // The line said for each machine whose settings were written (site address: with the line
    // and the machine's name, as site apply says it).
    std::function<QString(const WriteResult&)> writeText = WriteResultText;
    // Called with what became of the settings of the machine just addressed (written and read
    // back, not read first, …).
    std::function<void(const QString&)> onSettings;

    // Asks for the first machine; `done` is called once with the exit code.
    void start(std::function<void(int)> done) {
        done_ = std::move(done);
        ask();
    }

private:
    void finish(int code) {
        if (tally) {
            const auto all = static_cast<int>(targets_.size());
            QString text = Text(kTally)
                               .arg(addressed_)
                               .arg(skipped_)
                               .arg(all - addressed_ - skipped_ - unconfirmed_);
            if (unconfirmed_ > 0) {
                text += Text(kTallyUnconfirmed).arg(unconfirmed_);
            }
            Out(text);
        }
        done_(code);
    }

    // The settings of the machine under way, read before its own are written.
    void readForBackup() {
        const Target& target = targets_[index_];
        backupRequest_ = MachineQueryFrame(target.planned);
        link_.send(backupRequest_);
    }

    void backupRead(const Exchange& exchange) {
        if (backupRequest_.empty() || exchange.request != backupRequest_) {
            return;
        }
        backupRequest_.clear();
        if (exchange.outcome == Exchange::Aborted) {
            return finish(Worse(code_, kExitPortError));  // failed() has said why
        }
        const Target& target = targets_[index_];
        std::optional<MachineSettings> present;
        std::string error;
        if (exchange.outcome == Exchange::Answered) {
            present =
                SettingsFromReply(*exchange.reply, QDateTime::currentMSecsSinceEpoch(), &error);
        }
        if (!present) {
            const bool silent = exchange.outcome == Exchange::NoReply;
            const QString said =
                Text(kNotReadFirst).arg(target.name, Text(silent ? kNoReplyAt : kUnreadableReply));
            Out(said);
            if (onSettings) {
                onSettings(said);
            }
            code_ = Worse(code_, silent ? kExitNoReply : kExitBadCheck);
            ++unconfirmed_;
            return next();
        }
        if (!keep(target, *present)) {
            return finish(Worse(code_, kExitNotSaved));
        }
        write();
    }

    void write() {
        const Target& target = targets_[index_];
        if (writer_.start(*target.settings, {target.planned})) {
            return;  // the next machine after its result
        }
        const QString said =
            Text(kSettingsOf).arg(target.name, FromStd(SettingsError(*target.settings)));
        Err(said);
        if (onSettings) {
            onSettings(said);
        }
        code_ = Worse(code_, kExitBadCheck);
        ++unconfirmed_;
        next();
    }

    void next() {
        ++index_;
        asked_ = false;
        ask();
    }

    // The machine under way: probed first when asked to, then the technician asked to connect
    // it (or, after a search that heard more than one, to leave one).
    void ask(const QString& again = {}) {
        if (index_ >= targets_.size()) {
            return finish(code_);
        }
        const Target& target = targets_[index_];
        if (probeFirst && !asked_) {
            asked_ = true;
            probing_ = true;
            if (!addresser_.startProbe(target.planned)) {
                return finish(kExitPortError);  // the link has said why
            }
            return;
        }
        asked_ = true;
        if (!stock_ && again.isEmpty()) {
            // 读出机器地址 goes to every machine: only this one may answer it.
            Out(Text(kStockUnknown));
        }
        Out(again.isEmpty() ? Text(kConnectMachine).arg(target.name) : again);
        std::fflush(stdout);
        for (;;) {
            const std::optional<QString> answer = ReadAnswer();
            if (!answer || *answer == "q") {
                Out(Text(kAddressingStopped));
                return finish(Worse(code_, pending_));
            }
            if (*answer == "s") {
                Out(Text(kSkipped).arg(target.name));
                pending_ = kExitOk;
                ++skipped_;
                return next();
            }
            if (answer->isEmpty()) {
                break;
            }
            Err(Text(kUnknownAnswer).arg(*answer));
        }
        if (!addresser_.start(target.planned, stock_, names)) {
            return finish(kExitPortError);  // the link has said why
        }
    }

    void probed(const AddressResult& result) {
        const Target& target = targets_[index_];
        if (result.outcome == AddressResult::AlreadyThere) {
            Out(Text(kAlreadyAddressed).arg(target.name));
            return addressed(result, false);
        }
        if (result.outcome == AddressResult::PortLost) {
            return finish(Worse(code_, kExitPortError));
        }
        if (result.outcome == AddressResult::LineFault) {
            Out(Text(kProbeFault).arg(target.name));
        }
        ask();  // nothing there (or not one clean reply): the technician connects it
    }

    void addressed(const AddressResult& result, bool say = true) {
        // A search that heard more than one machine: the new ones are all at the stock address
        // (or all answer 读出机器地址), so the technician leaves one and tries again.
        const bool crowded = result.outcome == AddressResult::LineFault && !result.found;
        if (say && !crowded) {
            Out(AddressResultText(result));
            std::fflush(stdout);
        }
        if (result.learntStock && names.contains(*result.learntStock)) {
            // A machine of the line has that address: a new machine found there later could be
            // that one, so each is read alone again instead.
            Out(Text(kStockNotKept)
                    .arg(Hex(*result.learntStock), names.value(*result.learntStock)));
        } else if (result.learntStock) {
            stock_ = result.learntStock;
            if (onStockLearnt && !onStockLearnt(*stock_)) {
                return finish(kExitUsage);
            }
        }
        const int code = CodeOf(result.outcome);
        if (code == kExitPortError) {
            return finish(Worse(code_, code));
        }
        if (code != kExitOk) {
            // Asked for again: the technician mends the wiring, or skips it.
            pending_ = code;
            // Without a stock address every machine answers 读出机器地址, the addressed ones
            // too: more than one answer does not mean more than one new machine.
            return ask(crowded ? Text(stock_ ? kManyNewMachines : kManyMachines) : QString());
        }
        pending_ = kExitOk;
        const Target& target = targets_[index_];
        if (onAddressed && !onAddressed(target, result)) {
            return finish(kExitUsage);
        }
        if (!target.settings) {
            ++addressed_;
            return next();
        }
        if (keep) {
            return readForBackup();
        }
        write();
    }

    MachineLink& link_;
    Addresser addresser_;
    SettingsWriter writer_;
    Bytes backupRequest_;  // 机器查询 of the machine under way, before its settings go out
    std::vector<Target> targets_;
    std::size_t index_ = 0;
    bool asked_ = false;    // the machine under way has been probed or prompted for
    bool probing_ = false;  // a probe is under way
    std::optional<std::uint8_t> stock_;
    std::function<void(int)> done_;
    int code_ = kExitOk;
    int pending_ = kExitOk;  // the outcome of the machine under way, until it is done
    int addressed_ = 0;
    int skipped_ = 0;
    int unconfirmed_ = 0;  // addressed, but its settings not written and read back as planned
};

// Runs the session on the port, once it is open.
int RunSession(const SerialSettings& settings, std::optional<int> pauseMs,
               std::vector<Target> targets, std::optional<std::uint8_t> stock,
               const std::function<void(Session&)>& setUp) {
    MachineLink link;
    Session session(link, std::move(targets), stock);
    if (pauseMs) {
        session.setPauseMs(*pauseMs);
    }
    setUp(session);
    return RunLoop([&](std::function<void(int)> done) {
        QObject::connect(&link, &MachineLink::failed, &link, [done](const QString& message) {
            Err(message);
            done(kExitPortError);
        });
        OpenThen(link, settings, [&session, done] { session.start(done); });
    });
}

}  // namespace

void AddAddressingOptions(QCommandLineParser& parser) {
    parser.addOption(
        {"stock-address", "新机器出厂时的地址（不给时用读出机器地址读出，线上须只有一台）", "A"});
}

int RunAddress(const QCommandLineParser& parser) {
    if (!parser.isSet("to")) {
        return Fail({Text(kToNeeded)});
    }
    const auto planned = ReadAddressOption(parser, "to");
    if (const auto* failure = std::get_if<Failure>(&planned)) {
        return Fail(*failure);
    }
    const auto stock = ReadAddressOption(parser, "stock-address");
    if (const auto* failure = std::get_if<Failure>(&stock)) {
        return Fail(*failure);
    }
    const auto settings = ReadSerialSettings(parser, false, nullptr, nullptr);
    if (const auto* failure = std::get_if<Failure>(&settings)) {
        return Fail(*failure);
    }
    const std::uint8_t to = *std::get<std::optional<std::uint8_t>>(planned);
    Target target{Text(kMachineAt).arg(Hex(to)), to, -1, std::nullopt};
    return RunSession(std::get<SerialSettings>(settings), std::nullopt, {target},
                      std::get<std::optional<std::uint8_t>>(stock), [](Session&) {});
}

int RunSiteAddress(const QCommandLineParser& parser) {
    const QStringList arguments = parser.positionalArguments();
    if (arguments.size() != 1 || arguments.front().isEmpty()) {
        return Fail({Text(kSiteUsage)});
    }
    if (!parser.isSet("line")) {
        return Fail({Text(kLineNeeded)});
    }
    const auto givenStock = ReadAddressOption(parser, "stock-address");
    if (const auto* failure = std::get_if<Failure>(&givenStock)) {
        return Fail(*failure);
    }
    const QString path = arguments.at(0);
    SiteRead read = ReadSiteFile(path);
    if (!read.site) {
        return Fail({read.error});
    }
    auto site = std::make_shared<Site>(std::move(*read.site));
    const QString lineName = parser.value("line");
    const auto line = std::find_if(site->lines.begin(), site->lines.end(),
                                   [&](const SiteLine& l) { return l.name == lineName; });
    if (line == site->lines.end()) {
        return Fail({Text(kUnknownLine).arg(lineName)});
    }
    const std::size_t lineIndex = static_cast<std::size_t>(line - site->lines.begin());

    // The line's serial settings, read as the options would be.
    SerialSettings settings;
    settings.port = line->port;
    const std::variant<PortAddress, QString> port = ReadPortName(settings.port);
    if (const auto* refused = std::get_if<QString>(&port)) {
        return Fail({Text(kSiteLinePort).arg(lineName, *refused)});
    }
    if (const QString unknown = UnknownHost(std::get<PortAddress>(port)); !unknown.isEmpty()) {
        return Fail({Text(kSiteLinePort).arg(lineName, unknown)});
    }
    settings.baudRate = line->baud.value_or(settings.baudRate);
    if (line->framing) {
        SetFraming(settings, *line->framing);  // the file's reader has checked it
    }
    settings.timeoutMs = line->timeoutMs.value_or(settings.timeoutMs);

    // A machine answering at a planned address is not named: addresses are unique on a line, so
    // the only machine the file places there is the one being addressed.
    std::vector<Target> targets;
    for (std::size_t i = 0; i < site->machines.size(); ++i) {
        const SiteMachine& machine = site->machines[i];
        if (machine.line != lineName) {
            continue;
        }
        if (machine.addressedAtMs) {
            continue;
        }
        const QString name = machine.name.isEmpty() ? Text(kUnnamedMachine) : machine.name;
        Target target{Text(kNamedMachineAt).arg(name, Hex(machine.address)), machine.address,
                      static_cast<int>(i), std::nullopt};
        if (parser.isSet("apply")) {
            target.settings = WantedOf(*site, machine);
        }
        targets.push_back(target);
    }
    if (targets.empty()) {
        Out(Text(kAllAddressed).arg(lineName));
        return kExitOk;
    }
    std::optional<std::uint8_t> stock = std::get<std::optional<std::uint8_t>>(givenStock);
    if (!stock) {
        stock = line->stockAddress;
    }
    // A machine of the line at the stock address would answer as a new one does, and be moved.
    QMap<int, QString> names;
    for (const SiteMachine& machine : site->machines) {
        if (machine.line != lineName) {
            continue;
        }
        const QString name = machine.name.isEmpty() ? Text(kUnnamedMachine) : machine.name;
        names.insert(machine.address, Text(kNamedMachineAt).arg(name, Hex(machine.address)));
        if (stock && machine.address == *stock) {
            return Fail({Text(kStockIsPlanned).arg(Hex(*stock), lineName, names[*stock])});
        }
    }
    // --apply: the machines' settings as they were, kept before any is written, as site apply
    // keeps them; its file, like site apply's, is never one that exists.
    std::shared_ptr<Site> backup;
    QString backupPath;
    if (parser.isSet("apply")) {
        backupPath = parser.isSet("backup") ? parser.value("backup") : SiteBackupPath(path);
        if (const QString error = SiteBackupPathError(backupPath); !error.isEmpty()) {
            return Fail({error});
        }
        backup = std::make_shared<Site>();
        backup->texts = site->texts;
        backup->lines = {*line};
        // A backup knows its site: applied, it is a restore of it.
        backup->backupOf = QFileInfo(backupPath)
                               .absoluteDir()
                               .relativeFilePath(QFileInfo(path).absoluteFilePath());
    } else if (parser.isSet("backup")) {
        return Fail({Text(kBackupOnlyWithApply)});
    }
    const auto save = [site, path] {
        const QString error = WriteSiteFile(path, *site);
        if (!error.isEmpty()) {
            Err(error);
            return false;
        }
        return true;
    };
    // The visit log's record: each machine addressed (or found at its planned address).
    auto done = std::make_shared<std::vector<VisitMachine>>();
    const int code = RunSession(settings, line->pauseMs, targets, stock, [&](Session& session) {
        session.probeFirst = true;
        session.tally = true;
        session.names = names;
        session.writeText = [site, lineName](const WriteResult& result) {
            const auto machine = std::find_if(
                site->machines.begin(), site->machines.end(), [&](const SiteMachine& m) {
                    return m.line == lineName && m.address == result.address;
                });
            return SiteMachineHead(lineName, result.address,
                                   machine != site->machines.end() ? machine->name : QString()) +
                   WriteOutcomeText(result);
        };
        if (backup) {
            session.keep = [site, backup, backupPath](const Target& target,
                                                      const MachineSettings& present) {
                if (backup->machines.empty()) {
                    // Made meanwhile: still not replaced.
                    if (const QString error = SiteBackupPathError(backupPath); !error.isEmpty()) {
                        Err(error);
                        return false;
                    }
                }
                SiteMachine machine = site->machines[static_cast<std::size_t>(target.siteIndex)];
                machine.profile.reset();
                machine.settings = present;
                machine.settings->source.reset();
                backup->machines.push_back(machine);
                if (const QString error = WriteSiteFile(backupPath, *backup); !error.isEmpty()) {
                    Err(error);
                    return false;
                }
                if (backup->machines.size() == 1) {
                    Out(Text(kBackupWritten).arg(backupPath));
                    std::fflush(stdout);
                }
                return true;
            };
        }
        session.onStockLearnt = [site, lineIndex, save](std::uint8_t learnt) {
            site->lines[lineIndex].stockAddress = learnt;
            return save();
        };
        session.onAddressed = [site, save, done](const Target& target,
                                                 const AddressResult& result) {
            SiteMachine& machine = site->machines[static_cast<std::size_t>(target.siteIndex)];
            done->push_back(
                {machine.line, machine.address, machine.name, AddressResultText(result)});
            machine.addressedAtMs = QDateTime::currentMSecsSinceEpoch();
            // Found at its planned address, it was not moved.
            machine.formerAddress = result.outcome == AddressResult::Addressed
                                        ? result.found
                                        : std::optional<std::uint8_t>();
            return save();
        };
        // The settings' outcome joins the address's, in the machine's record.
        session.onSettings = [done](const QString& said) {
            if (!done->empty()) {
                done->back().outcome += Text(kSettingsOutcome).arg(said);
            }
        };
    });
    if (!done->empty()) {
        VisitRecord record = SiteRunRecord(*site, VisitKind::Address, {}, {lineName});
        record.machines = *done;
        if (backup && !backup->machines.empty()) {
            record.backup = QFileInfo(backupPath).fileName();
        }
        AppendRunRecord(path, record);
    }
    return code;
}

}  // namespace cmdlookup::cli
