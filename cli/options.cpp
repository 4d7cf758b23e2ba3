/*
 * Declares command line options, reads them back strictly, and connects the subcommands to the
 * terminal, the machine link and the Qt event loop. A reader looks its options up by name, so the
 * matching Add function has to run on the parser first. Refusals come back as a Failure beside the
 * value in a std::variant, or as a filled optional, and Fail() turns one into a message and an
 * exit code. Frames are built by driving the window's own field logic, so both give the same text.
 * Work that waits for a port or a signal runs inside RunLoop.
 */
#include "cli/options.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>

#include "catalogue/command_logic.h"
#include "catalogue/command_types.h"
#include "cli/cli_texts.h"
#include "cli/command_line.h"
#include "command/record_fields.h"
#include "command/strict_number.h"
#include "device/frame_text.h"
#include "link/line_port.h"
#include "settings/text_helpers.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#endif

namespace cmdlookup::cli {

// Writes UTF-8 whatever the locale. The temporary byte array lives until the end of the statement,
// so the pointer from constData() stays valid during the call.
void Out(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

void Err(const QString& line) {
    std::fputs(("cmdlookup: " + line).toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// `direction` is joined straight onto the bytes, so the caller supplies any space or colon between
// them.
void PrintDecoded(const QString& direction, const Decoded& decoded) {
    Out(direction + FromStd(WriteFrameText(decoded.bytes, TextForm::Spaced)));
    Out("  " + FromStd(Summary(decoded)));
    Out("  " + FromStd(CheckVerdict(decoded)));
    for (const NamedValue& value : NamedValues(decoded)) {
        Out("    " + FromStd(value.name) + "：" + FromStd(value.value) + "  [" +
            FromStd(value.raw) + "]");
    }
}

// BuildFrame looks these options up by the same names. The 18 delays are two runs of nine: the LCD
// and eight channels for power-on, then the same nine for power-off.
void AddFrameOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {"type", "指令类型，0 到 18（见 cmdlookup list）", "N"},
        {"address", "本机地址，按窗口的规则输入", "A"},
        {"mode", "模式（只有类型 0 可输入）", "M"},
        {"data1", "数据1", "X"},
        {"data2", "数据2", "Y"},
        {"delays",
         "类型 3 的 18 个延时：开机 LCD、CH1..CH8，关机 LCD、CH1..CH8，以逗号分开；"
         "分钟值后加 m（例如 20,3m,…）",
         "LIST"},
        {"decimal", "以十进制输入（默认十六进制，同窗口的“16进制输入”）"},
    });
}

void AddRetriesOption(QCommandLineParser& parser) {
    parser.addOption({"retries",
                      Text("回复校验错误时再询问的次数，0 到 %1（默认 %2）")
                          .arg(kMaxRetries)
                          .arg(kDefaultRetries),
                      "N"});
}

// An empty optional keeps "not given" apart from an explicit 0, which is a valid count, so the
// caller can apply its own default.
std::variant<std::optional<int>, Failure> ReadRetries(const QCommandLineParser& parser) {
    if (!parser.isSet("retries")) {
        return std::optional<int>();
    }
    const std::optional<int> retries =
        ReadStrictDecimal(parser.value("retries").toStdString(), 0, kMaxRetries);
    if (!retries) {
        return Failure{Text(kBadRetries).arg(parser.value("retries"))};
    }
    return retries;
}

// Standard error is tested, not standard output, so progress still shows while the results are
// redirected to a file. Outside Unix terminal_ stays false and nothing is drawn.
TerminalProgress::TerminalProgress() {
#ifdef Q_OS_UNIX
    terminal_ = isatty(fileno(stderr)) != 0;
#endif
}

// \r goes back to the first column and \033[K erases to the end of that row. No newline follows,
// so the next call overwrites the text; it has to fit in one row, since only the cursor's row is
// erased.
void TerminalProgress::show(const QString& text) {
    text_ = text;
    if (terminal_) {
        std::fputs(("\r\033[K" + text).toUtf8().constData(), stderr);
        std::fflush(stderr);
        shown_ = true;
    }
}

// Writes only when a line is showing, so repeated calls and the one from the destructor cost
// nothing, and a redirected standard error gets no escape codes.
void TerminalProgress::clear() {
    if (shown_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }
}

void TerminalProgress::out(const QString& line) {
    // Read before clear(), which resets shown_; text_ survives clear() and can be drawn again
    // below.
    const bool wasShown = shown_;
    clear();
    Out(line);
    // Standard output is buffered and shares the terminal with standard error. Without this flush
    // the progress line could be redrawn before the result appears, and the two would run
    // together.
    std::fflush(stdout);
    if (wasShown) {
        show(text_);
    }
}

// The defaults are texts that pass through the same strict reading as typed values. --from and
// --to have none here; ReadScanRange supplies theirs.
void AddSerialOptions(QCommandLineParser& parser, bool scanning) {
    parser.addOptions({
        {"port", "串口名或路径（ttyUSB0、COM3、/dev/pts/4）", "P"},
        {"baud", "波特率，1200 到 115200（默认 9600）", "RATE", "9600"},
        {"framing", "数据位、校验和停止位（默认 8N1）", "FRAMING", "8N1"},
        {"timeout", "等待回复的毫秒数（默认 500）", "MS", "500"},
    });
    if (scanning) {
        parser.addOptions({
            {"from", "起始地址（默认 01）", "A"},
            {"to", "结束地址（默认 FF）", "B"},
            DecimalAddressOption(),
            {"steady", "每个地址都等满 --timeout（默认按线路上机器回复的快慢缩短对空地址的等待）"},
        });
        AddRetriesOption(parser);
    }
}

void AddMachineOptions(QCommandLineParser& parser, const char* addressHelp) {
    // The scanning set is left out: it carries its own --decimal, and QCommandLineParser refuses a
    // second option of the same name.
    AddSerialOptions(parser, false);
    parser.addOptions({
        {"address", addressHelp, "A"},
        DecimalAddressOption(),
    });
}

QCommandLineOption DecimalAddressOption() {
    return {"decimal", Text(kDecimalAddressHelp)};
}

namespace {

// Returns nothing both when the option is absent and when its value was entered; only a refusal
// yields a Failure. `type` indexes kCommandTypes, so it must already be in range, and the type
// must already be selected in `fields`, because that decides which fields are open.
std::optional<Failure> EnterByte(RecordFields& fields, const QCommandLineParser& parser,
                                 const QString& option, Field field, int type) {
    if (!parser.isSet(option)) {
        return std::nullopt;
    }
    const std::string text = parser.value(option).toStdString();
    if (!fields.isEnabled(field)) {
        return Failure{Text(kFixedField)
                           .arg(type)
                           .arg(FromStd(std::string(kCommandTypes[type].item)), option)};
    }
    // Nothing shows the frame before it goes out: a text the window would read as 0 or FF is
    // refused here.
    const Radix radix = fields.hexInput() ? Radix::Hex : Radix::Decimal;
    if (!ReadStrictByte(radix, text)) {
        return Failure{Text(radix == Radix::Hex ? kBadHexByte : kBadDecimalByte)
                           .arg(option, parser.value(option))};
    }
    // Length is a separate rule from value: the entry stands for typing into an edit that takes a
    // limited number of characters.
    if (static_cast<int>(parser.value(option).size()) > MaxInputLength(field)) {
        return Failure{
            Text(kTooLong).arg(option).arg(MaxInputLength(field)).arg(parser.value(option))};
    }
    fields.userEnter(field, text);
    return std::nullopt;
}

// Values are matched by position to the order in which ForEachDelay visits the delays, so the
// count must be exact; an empty list splits into one empty value and is refused. Delays before a
// bad one are already entered when it fails, so `fields` is of no use after a Failure.
std::optional<Failure> EnterDelays(RecordFields& fields, const QString& list) {
    const QStringList values = list.split(u',');
    if (values.size() != kDelayEntries) {
        return Failure{Text(kDelayCount).arg(list)};
    }
    int i = 0;
    std::optional<Failure> failure;
    const Radix radix = fields.hexInput() ? Radix::Hex : Radix::Decimal;
    ForEachDelay([&](DelayIndex d) {
        // i moves on before any check, so in the messages below it is already the position counted
        // from 1: the first value is reported as 1.
        const QString given = values[i++];
        QString value = given;
        // Both suffixes are a single character, so one chop removes either: 3m becomes 3 with
        // minutes set. `given` keeps the suffix for the error message. m is no hex digit, so it
        // cannot be mistaken for part of a hex value.
        const bool minutes = value.endsWith(u'm', Qt::CaseInsensitive) || value.endsWith(u'分');
        if (minutes) {
            value.chop(1);
        }
        // The walk over the delays is not cut short, so after the first failure the remaining
        // calls do nothing and the first message is the one kept.
        if (failure) {
            return;
        }
        if (!ReadStrictDelay(radix, value.toStdString())) {
            failure = Failure{Text(radix == Radix::Hex ? kBadHexDelay : kBadDecimalDelay)
                                  .arg(i)
                                  .arg(FromStd(DelayName(DelayPosition(d))), given)};
            return;
        }
        if (value.size() > MaxInputLength(DelayEdit(d))) {
            failure =
                Failure{Text(kTooLong).arg("delays").arg(MaxInputLength(DelayEdit(d))).arg(value)};
            return;
        }
        fields.userEnter(DelayEdit(d), value.toStdString());
        if (minutes) {
            fields.userClick(MinuteBox(d));
        }
    });
    return failure;
}

}  // namespace

// Replays a user's session in the window: start, choose the radix, select the type, fill the
// fields, then read the finished frame from Edit1. The steps depend on this order, and the first
// refusal ends it.
std::variant<std::string, Failure> BuildFrame(const QCommandLineParser& parser) {
    const std::optional<int> read =
        ReadStrictDecimal(parser.value("type").toStdString(), 0, kCommandTypeCount - 1);
    if (!read) {
        return Failure{Text(kUnknownType).arg(parser.value("type"))};
    }
    const int type = *read;
    RecordFields fields;
    CommandLogic logic(fields);
    logic.Start();
    // Has to come before any entry, because EnterByte and EnterDelays take their radix from
    // fields.hexInput(): 10 means 16 in hex and 10 in decimal.
    if (parser.isSet("decimal")) {
        fields.userClick(Box::CheckBox1);
    }
    fields.userSelectType(type);
    const struct {
        const char* option;
        Field field;
    } bytes[] = {{"address", Field::Edit2},
                 {"mode", Field::Edit5},
                 {"data1", Field::Edit3},
                 {"data2", Field::Edit4}};
    for (const auto& byte : bytes) {
        if (std::optional<Failure> failure =
                EnterByte(fields, parser, byte.option, byte.field, type)) {
            return *failure;
        }
    }
    if (parser.isSet("delays")) {
        // Delays given for another type are refused rather than silently dropped.
        if (type != kIntervalType) {
            return Failure{Text(kDelaysOnlyInterval)};
        }
        if (std::optional<Failure> failure = EnterDelays(fields, parser.value("delays"))) {
            return *failure;
        }
    }
    // A delay the table refuses: the window's own message box, here on standard error.
    if (!fields.messages().empty()) {
        return Failure{FromStd(fields.messages().front().caption) + "：" +
                       FromStd(fields.messages().front().text)};
    }
    return fields.text(Field::Edit1);
}

// `from` and `to` are touched only when `scanning` is true, so they may be null otherwise. The
// parser must then also have been given the scanning options.
std::variant<SerialSettings, Failure> ReadSerialSettings(const QCommandLineParser& parser,
                                                         bool scanning, int* from, int* to) {
    SerialSettings settings;
    if (!parser.isSet("port") || parser.value("port").isEmpty()) {
        return Failure{Text(kPortNeeded)};
    }
    settings.port = parser.value("port");
    // A network port's name is read strictly, and its host must resolve, before anything is sent.
    const std::variant<PortAddress, QString> address = ReadPortName(settings.port);
    if (const auto* refused = std::get_if<QString>(&address)) {
        return Failure{*refused};
    }
    // The refused name has returned above, so the variant holds a PortAddress here.
    if (const QString unknown = UnknownHost(std::get<PortAddress>(address)); !unknown.isEmpty()) {
        return Failure{unknown};
    }
    // Every number is the decimal text it is documented to be: no sign, no spaces, no 0x, and a
    // leading 0 is not octal.
    const std::optional<int> baud = ReadStrictDecimal(parser.value("baud").toStdString(), 0,
                                                      kBaudRates[std::size(kBaudRates) - 1]);
    // The range check only bounds the number by the table's last entry, which must therefore be
    // its largest. A rate between two entries passes that check and is refused by
    // IsSupportedBaudRate.
    if (!baud || !IsSupportedBaudRate(*baud)) {
        return Failure{Text(kBadBaud).arg(parser.value("baud"))};
    }
    settings.baudRate = *baud;
    if (!SetFraming(settings, parser.value("framing"))) {
        return Failure{Text(kBadFraming).arg(parser.value("framing"))};
    }
    const std::optional<int> timeout = ReadStrictDecimal(parser.value("timeout").toStdString(),
                                                         kMinReplyTimeoutMs, kMaxReplyTimeoutMs);
    if (!timeout) {
        return Failure{Text(kBadTimeout).arg(parser.value("timeout"))};
    }
    settings.timeoutMs = *timeout;
    if (scanning) {
        if (std::optional<Failure> failure = ReadScanRange(parser, from, to)) {
            return *failure;
        }
    }
    return settings;
}

std::variant<std::optional<std::uint8_t>, Failure> ReadAddressOption(
    const QCommandLineParser& parser, const char* option) {
    if (!parser.isSet(option)) {
        return std::optional<std::uint8_t>();
    }
    const Radix radix = parser.isSet("decimal") ? Radix::Decimal : Radix::Hex;
    const QString text = parser.value(option);
    const std::optional<int> address = ReadStrictNumber(radix, text.toStdString(), 1, 255);
    if (!address) {
        return Failure{Text(radix == Radix::Hex ? kBadHexTo : kBadDecimalTo)
                           .arg(QString::fromLatin1(option), text)};
    }
    // The value was read within 1 to 255, so the cast to a byte loses nothing.
    return std::optional<std::uint8_t>(static_cast<std::uint8_t>(*address));
}

// Both outputs are overwritten at once, even if a Failure follows. An end that is not given keeps
// the widest value: --to 05 alone scans 01 to 05.
std::optional<Failure> ReadScanRange(const QCommandLineParser& parser, int* from, int* to) {
    *from = 1;
    *to = 255;
    for (auto [option, value] : {std::pair{"from", from}, std::pair{"to", to}}) {
        const auto address = ReadAddressOption(parser, option);
        if (const auto* failure = std::get_if<Failure>(&address)) {
            return *failure;
        }
        if (const auto& given = std::get<std::optional<std::uint8_t>>(address)) {
            *value = *given;
        }
    }
    // Equal ends are allowed and scan one address. With only one end given the default cannot
    // cause this refusal, so it means that both were typed. The message shows them in the radix
    // they were typed in.
    if (*from > *to) {
        const bool hex = !parser.isSet("decimal");
        const auto shown = [hex](int address) {
            return hex ? Hex(static_cast<std::uint8_t>(address)) : QString::number(address);
        };
        return Failure{Text(kBadRange).arg(shown(*from), shown(*to))};
    }
    return std::nullopt;
}

// Keeps the order in which the addresses were typed. A successful result is never empty, since
// splitting even an empty text yields one item that has to pass the check.
std::variant<std::vector<std::uint8_t>, Failure> ReadAddresses(const QCommandLineParser& parser,
                                                               bool many) {
    if (!parser.isSet("address")) {
        return Failure{Text(kAddressNeeded)};
    }
    const QString list = parser.value("address");
    const Radix radix = parser.isSet("decimal") ? Radix::Decimal : Radix::Hex;
    std::vector<std::uint8_t> addresses;
    for (const QString& text : list.split(u',')) {
        const std::optional<int> address = ReadStrictNumber(radix, text.toStdString(), 1, 255);
        if (!address) {
            return Failure{
                Text(radix == Radix::Hex ? kBadHexAddresses : kBadDecimalAddresses).arg(list)};
        }
        // Compares the numbers read, not the texts, so two spellings of one address count as a
        // repeat.
        if (std::find(addresses.begin(), addresses.end(), *address) != addresses.end()) {
            return Failure{Text(kRepeatedAddress).arg(text, list)};
        }
        addresses.push_back(static_cast<std::uint8_t>(*address));
    }
    if (!many && addresses.size() > 1) {
        return Failure{Text(kOneAddress).arg(list)};
    }
    return addresses;
}

int Fail(const Failure& failure) {
    Err(failure.message);
    return failure.code;
}

// Connects before opening, because a local port can report opened() during open() itself. The
// connection ends after its first delivery, so a link that opens again does not start `work`
// twice.
void OpenThen(MachineLink& link, const SerialSettings& settings, std::function<void()> work) {
    QObject::connect(&link, &MachineLink::opened, &link, std::move(work), Qt::SingleShotConnection);
    link.open(settings);
}

#ifdef Q_OS_UNIX
namespace {

// A pipe a signal: SIGINT's, SIGHUP's and SIGTERM's.
int interruptPipe[2] = {-1, -1};
// Index 0 is the read end, 1 the write end, and -1 means not created yet. The pipes are global
// because a signal handler receives nothing but the signal number.
int hangupPipe[2] = {-1, -1};
int terminatePipe[2] = {-1, -1};

int* PipeOf(int signal) {
    return signal == SIGHUP ? hangupPipe : signal == SIGTERM ? terminatePipe : interruptPipe;
}

// A handler may call only async-signal-safe functions, which write() is and Qt's are not. The
// byte's value does not matter; its arrival wakes the event loop, where the callback runs.
void OnSignal(int signal) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(PipeOf(signal)[1], &byte, 1);
}

}  // namespace

struct Interrupt::State {
    std::unique_ptr<QSocketNotifier> notifier;
    struct sigaction previous {};
    int signal = SIGINT;
};

// The pipe and its notifier are ready before the handler is installed, so a signal that arrives at
// once already has somewhere to go. The pipe is made on first use and kept for later objects of
// the same signal.
Interrupt::Interrupt(std::function<void()> onInterrupt, Signal which)
    : state_(std::make_unique<State>()) {
    state_->signal = which == Signal::Hangup      ? SIGHUP
                     : which == Signal::Terminate ? SIGTERM
                                                  : SIGINT;
    int* fds = PipeOf(state_->signal);
    if (fds[0] < 0 && pipe(fds) != 0) {
        return;
    }
    // With a full pipe the handler's write fails instead of blocking the program; the bytes
    // already waiting still wake the loop.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    state_->notifier = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    QObject::connect(state_->notifier.get(), &QSocketNotifier::activated, state_->notifier.get(),
                     [onInterrupt, fds] {
                         char byte = 0;
                         // Takes one byte for each activation. If two signals are queued, the
                         // notifier fires again for the second and the callback runs twice.
                         [[maybe_unused]] const ssize_t n = read(fds[0], &byte, 1);
                         onInterrupt();
                     });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(state_->signal, &action, &state_->previous);
}

// The former action returns before the notifier is destroyed with state_. Objects for the same
// signal have to go in the reverse order of their creation, since each restores what it found.
Interrupt::~Interrupt() {
    sigaction(state_->signal, &state_->previous, nullptr);
}
#else
struct Interrupt::State {};

Interrupt::Interrupt(std::function<void()>, Signal) : state_(std::make_unique<State>()) {}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares that type.
Interrupt::~Interrupt() = default;
#endif

// `start` runs from a zero timer, inside exec(), because an exit() before the loop runs has no
// effect: work that finished at once would leave the loop waiting forever. The callback handed to
// `start` refers to the local `code`, so it must not be called after RunLoop returns.
int RunLoop(const std::function<void(std::function<void(int)>)>& start) {
    int code = kExitOk;
    QTimer::singleShot(0, qApp, [&] {
        start([&code](int result) {
            code = result;
            QCoreApplication::exit(result);
        });
    });
    QCoreApplication::exec();
    return code;
}

std::variant<std::pair<QString, Site>, Failure> ReadSiteArgument(const QCommandLineParser& parser) {
    const QStringList files = parser.positionalArguments();
    // An empty path counts as no path. With several arguments the message names the surplus ones:
    // for a b c it shows b c.
    if (files.size() != 1 || files.front().isEmpty()) {
        return Failure{files.isEmpty() || files.front().isEmpty()
                           ? Text(kSiteFileNeeded)
                           : Text(kExtraArguments).arg(files.mid(1).join(' '))};
    }
    SiteRead read = ReadSiteFile(files.front());
    if (!read.site) {
        return Failure{read.error};
    }
    return std::pair{files.front(), std::move(*read.site)};
}

}  // namespace cmdlookup::cli
