#include "cli/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSerialPortInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

#include "catalogue/command_logic.h"
#include "catalogue/command_types.h"
#include "cli/qt_texts.h"
#include "command/record_fields.h"
#include "device/frame_text.h"
#include "device/stream_reader.h"
#include "link/bus_scan.h"
#include "link/machine_link.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace cmdlookup {

namespace {

// The command line's own texts; the byte rules, the delay checks, the pasted-text reader and the
// port keep theirs.
constexpr const char* kOverview =
    "cmdlookup：查询、组成并发送机器指令。不带子命令时打开窗口。\n"
    "\n"
    "子命令：\n"
    "  frame   按窗口的规则组成指令并输出\n"
    "  decode  解读一段回复或指令文本\n"
    "  send    经串口发送指令并解读回复\n"
    "  scan    扫描串口线上的机器\n"
    "  list    列出 19 种指令类型\n"
    "  ports   列出本机的串口\n"
    "\n"
    "每个子命令都有 --help。退出码：0 成功，1 串口错误，2 输入错误，3 没有回复，4 "
    "校验错误或无法识别的字节。\n";
constexpr const char* kUnknownSubcommand = "未知的子命令：%1（见 cmdlookup --help）";
constexpr const char* kUnknownType = "未知的指令类型：%1（应为 0 到 18）";
constexpr const char* kFixedField = "类型 %1（%2）的 --%3 是固定的，不能输入";
constexpr const char* kTooLong = "--%1 最多 %2 个字符：%3";
constexpr const char* kDelayCount = "--delays 需要 18 个值，以逗号分开，分钟值后加 m：%1";
constexpr const char* kDelaysOnlyInterval = "只有类型 3（间隔时间设置）带延时";
constexpr const char* kUnknownFormat =
    "未知的文本格式：%1（spaced、compact、c、escaped 或 dollar）";
constexpr const char* kPortNeeded = "需要 --port";
constexpr const char* kBadBaud = "不支持的波特率：%1（1200 到 115200）";
constexpr const char* kBadFraming = "无法识别的数据格式：%1（例如 8N1、7E2）";
constexpr const char* kBadTimeout = "超时应为 1 到 60000 毫秒：%1";
constexpr const char* kBadAddress = "地址应为 1 到 255：%1";
constexpr const char* kBadRange = "地址范围为空：%1 到 %2";
constexpr const char* kNoReply = "没有回复";
constexpr const char* kNoMachine = "没有回复：地址 %1 没有机器";
constexpr const char* kNoMachines = "没有找到机器";
constexpr const char* kUnrecognised = "未识别的字节";
constexpr const char* kScanProgress = "\r扫描 %1/%2，地址 %3，已找到 %4 台";
constexpr const char* kExtraArguments = "多余的参数：%1";
constexpr const char* kNoPorts = "没有找到串口";

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

void Out(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
}

void Err(const QString& line) {
    std::fputs(("cmdlookup: " + line).toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

QString Hex(std::uint8_t byte) {
    return QStringLiteral("%1").arg(byte, 2, 16, QChar(u'0')).toUpper();
}

QString FromStd(const std::string& text) {
    return QString::fromStdString(text);
}

// A frame and its decoding: the bytes, one line of summary, the check verdict and every value.
void PrintDecoded(const QString& direction, const Decoded& decoded) {
    Out(direction + FromStd(WriteFrameText(decoded.bytes, TextForm::Spaced)));
    Out("  " + FromStd(Summary(decoded)));
    Out("  " + FromStd(CheckVerdict(decoded)));
    for (const NamedValue& value : NamedValues(decoded)) {
        Out("    " + FromStd(value.name) + "：" + FromStd(value.value) + "  [" +
            FromStd(value.raw) + "]");
    }
}

// What went wrong, and the exit code it ends with.
struct Failure {
    QString message;
    int code = kExitUsage;
};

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

void AddSerialOptions(QCommandLineParser& parser, bool scanning) {
    parser.addOptions({
        {"port", "串口名或路径（ttyUSB0、COM3、/dev/pts/4）", "P"},
        {"baud", "波特率，1200 到 115200（默认 9600）", "RATE", "9600"},
        {"framing", "数据位、校验和停止位（默认 8N1）", "FRAMING", "8N1"},
        {"timeout", "等待回复的毫秒数（默认 500）", "MS", "500"},
    });
    if (scanning) {
        parser.addOptions({
            {"from", "起始地址（默认 1）", "A", "1"},
            {"to", "结束地址（默认 255）", "B", "255"},
        });
    }
}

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
    if (static_cast<int>(parser.value(option).size()) > MaxInputLength(field)) {
        return Failure{
            Text(kTooLong).arg(option).arg(MaxInputLength(field)).arg(parser.value(option))};
    }
    fields.userEnter(field, text);
    return std::nullopt;
}

std::optional<Failure> EnterDelays(RecordFields& fields, const QString& list) {
    const QStringList values = list.split(u',');
    if (values.size() != kDelayEntries) {
        return Failure{Text(kDelayCount).arg(list)};
    }
    int i = 0;
    std::optional<Failure> failure;
    ForEachDelay([&](DelayIndex d) {
        QString value = values[i++].trimmed();
        const bool minutes = value.endsWith(u'm', Qt::CaseInsensitive) || value.endsWith(u'分');
        if (minutes) {
            value.chop(1);
        }
        if (failure) {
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

// The frame text the window would show for the same entries, or why there is none.
std::variant<std::string, Failure> BuildFrame(const QCommandLineParser& parser) {
    bool ok = false;
    const int type = parser.value("type").toInt(&ok);
    if (!ok || type < 0 || type >= kCommandTypeCount) {
        return Failure{Text(kUnknownType).arg(parser.value("type"))};
    }
    RecordFields fields;
    CommandLogic logic(fields);
    logic.Start();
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

std::variant<SerialSettings, Failure> ReadSerialSettings(const QCommandLineParser& parser,
                                                         bool scanning, int* from, int* to) {
    SerialSettings settings;
    if (!parser.isSet("port")) {
        return Failure{Text(kPortNeeded)};
    }
    settings.port = parser.value("port");
    bool ok = false;
    settings.baudRate = parser.value("baud").toInt(&ok);
    if (!ok || !IsSupportedBaudRate(settings.baudRate)) {
        return Failure{Text(kBadBaud).arg(parser.value("baud"))};
    }
    if (!SetFraming(settings, parser.value("framing"))) {
        return Failure{Text(kBadFraming).arg(parser.value("framing"))};
    }
    settings.timeoutMs = parser.value("timeout").toInt(&ok);
    if (!ok || settings.timeoutMs < 1 || settings.timeoutMs > 60000) {
        return Failure{Text(kBadTimeout).arg(parser.value("timeout"))};
    }
    if (scanning) {
        for (auto [option, value] : {std::pair{"from", from}, std::pair{"to", to}}) {
            *value = parser.value(option).toInt(&ok, 0);
            if (!ok || *value < 1 || *value > 255) {
                return Failure{Text(kBadAddress).arg(parser.value(option))};
            }
        }
        if (*from > *to) {
            return Failure{Text(kBadRange).arg(*from).arg(*to)};
        }
    }
    return settings;
}

int Fail(const Failure& failure) {
    Err(failure.message);
    return failure.code;
}

int RunFrame(const QCommandLineParser& parser) {
    std::optional<TextForm> form = TextForm::Spaced;
    if (parser.isSet("format") && !(form = TextFormNamed(parser.value("format").toStdString()))) {
        return Fail({Text(kUnknownFormat).arg(parser.value("format"))});
    }
    const auto built = BuildFrame(parser);
    if (const auto* failure = std::get_if<Failure>(&built)) {
        return Fail(*failure);
    }
    const Bytes bytes = ReadFrameText(std::get<std::string>(built)).bytes;
    Out(FromStd(WriteFrameText(bytes, *form)));
    return kExitOk;
}

int RunDecode(const QCommandLineParser& parser) {
    const PastedBytes pasted = ReadFrameText(parser.positionalArguments().join(' ').toStdString());
    if (!pasted.error.empty()) {
        return Fail({FromStd(pasted.error)});
    }
    int code = kExitOk;
    for (const PastedPiece& piece : SplitPasted(pasted.bytes)) {
        if (piece.decoded) {
            PrintDecoded({}, *piece.decoded);
            code = piece.decoded->checkHolds ? code : kExitBadCheck;
        } else {
            Out(Text(kUnrecognised) + "：" +
                FromStd(WriteFrameText(piece.bytes, TextForm::Spaced)));
            code = kExitBadCheck;
        }
    }
    return code;
}

int RunList() {
    for (int i = 0; i < kCommandTypeCount; ++i) {
        const CommandType& type = kCommandTypes[i];
        Out(QStringLiteral("%1  ").arg(i, 2) + FromStd(std::string(type.item)) + "  " +
            FromStd(LayoutText(type)));
    }
    return kExitOk;
}

// One port a line, by the name --port takes (COM3 on Windows, ttyUSB0 on Linux), then what Qt
// knows of the adapter: its description and maker.
int RunPorts() {
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    if (ports.isEmpty()) {
        Err(Text(kNoPorts));
    }
    for (const QSerialPortInfo& info : ports) {
        QStringList about;
        for (const QString& part : {info.description(), info.manufacturer()}) {
            if (!part.isEmpty()) {
                about << part;
            }
        }
        Out(about.isEmpty() ? info.portName()
                            : info.portName() + "  " + about.join(QStringLiteral(" · ")));
    }
    return kExitOk;
}

// Runs the event loop until `done` is called with the exit code.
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

int RunSend(const QCommandLineParser& parser) {
    const auto built = BuildFrame(parser);
    if (const auto* failure = std::get_if<Failure>(&built)) {
        return Fail(*failure);
    }
    const auto settings = ReadSerialSettings(parser, false, nullptr, nullptr);
    if (const auto* failure = std::get_if<Failure>(&settings)) {
        return Fail(*failure);
    }
    MachineLink link;
    return RunLoop([&](std::function<void(int)> done) {
        QObject::connect(&link, &MachineLink::failed, &link, [done](const QString& message) {
            Err(message);
            done(kExitPortError);
        });
        QObject::connect(&link, &MachineLink::finished, &link, [done](const Exchange& exchange) {
            Out("> " + FromStd(WriteFrameText(exchange.request, TextForm::Spaced)));
            switch (exchange.outcome) {
                case Exchange::Sent:
                    return done(kExitOk);
                case Exchange::Answered:
                case Exchange::BadCheck:
                    PrintDecoded("< ", *exchange.reply);
                    return done(exchange.outcome == Exchange::Answered ? kExitOk : kExitBadCheck);
                case Exchange::NoReply: {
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
        if (link.open(std::get<SerialSettings>(settings))) {
            link.send(ReadFrameText(std::get<std::string>(built)).bytes);
        }
    });
}

int RunScan(const QCommandLineParser& parser) {
    int from = 1;
    int to = 255;
    const auto settings = ReadSerialSettings(parser, true, &from, &to);
    if (const auto* failure = std::get_if<Failure>(&settings)) {
        return Fail(*failure);
    }
#ifdef Q_OS_UNIX
    const bool showProgress = isatty(fileno(stderr)) != 0;
#else
    const bool showProgress = false;
#endif
    MachineLink link;
    BusScan scan(link);
    return RunLoop([&](std::function<void(int)> done) {
        QObject::connect(&link, &MachineLink::failed, &link, [done](const QString& message) {
            Err(message);
            done(kExitPortError);
        });
        QObject::connect(&scan, &BusScan::progress, &scan,
                         [&scan, showProgress](int count, int total, int address) {
                             if (showProgress) {
                                 std::fputs(Text(kScanProgress)
                                                .arg(count)
                                                .arg(total)
                                                .arg(Hex(static_cast<std::uint8_t>(address)))
                                                .arg(scan.found().size())
                                                .toUtf8()
                                                .constData(),
                                            stderr);
                             }
                         });
        QObject::connect(&scan, &BusScan::machineFound, &scan, [](const Decoded& reply) {
            Out(FromStd(Summary(reply)) + "  " + FromStd(CheckVerdict(reply)));
        });
        QObject::connect(&scan, &BusScan::finished, &scan, [&scan, done, showProgress](bool) {
            if (showProgress) {
                std::fputc('\n', stderr);
            }
            if (scan.found().empty()) {
                Err(Text(kNoMachines));
                return done(kExitNoReply);
            }
            const bool damaged =
                std::any_of(scan.found().begin(), scan.found().end(),
                            [](const Decoded& reply) { return !reply.checkHolds; });
            done(damaged ? kExitBadCheck : kExitOk);
        });
        if (link.open(std::get<SerialSettings>(settings))) {
            scan.start(from, to);
        }
    });
}

struct Subcommand {
    const char* name;
    const char* description;
    const char* arguments;  // positional, for the help text
    void (*addOptions)(QCommandLineParser&);
    int (*run)(const QCommandLineParser&);
};

// clang-format off
const Subcommand kSubcommands[] = {
    {"frame", "按窗口的规则组成指令，输出其文本", nullptr,
     [](QCommandLineParser& p) {
         AddFrameOptions(p);
         p.addOption({"format", "文本格式：spaced（默认）、compact、c、escaped、dollar", "FORM"});
     },
     RunFrame},
    {"decode", "解读一段回复或指令文本（空格、逗号、0x、\\x、$ 均可）", "TEXT",
     [](QCommandLineParser&) {}, RunDecode},
    {"send", "经串口发送指令，等待并解读回复", nullptr,
     [](QCommandLineParser& p) {
         AddFrameOptions(p);
         AddSerialOptions(p, false);
     },
     RunSend},
    {"scan", "向每个地址发送机器查询，列出回复的机器", nullptr,
     [](QCommandLineParser& p) { AddSerialOptions(p, true); }, RunScan},
    {"list", "列出 19 种指令类型及其格式", nullptr, [](QCommandLineParser&) {},
     [](const QCommandLineParser&) { return RunList(); }},
    {"ports", "列出本机的串口：--port 所用的名称，以及适配器的说明和制造商", nullptr,
     [](QCommandLineParser&) {}, [](const QCommandLineParser&) { return RunPorts(); }},
};
// clang-format on

}  // namespace

bool IsCommandLine(const char* firstArgument) {
    const QByteArray first(firstArgument);
    return !first.startsWith('-') || first == "--help" || first == "-h";
}

int RunCommandLine(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("cmdlookup");
    LoadQtTexts();
    QStringList arguments = QCoreApplication::arguments();
    const QString name = arguments.value(1);
    if (name == "--help" || name == "-h" || name == "help") {
        std::fputs(kOverview, stdout);
        return kExitOk;
    }
    const Subcommand* subcommand = nullptr;
    for (const Subcommand& s : kSubcommands) {
        if (name == s.name) {
            subcommand = &s;
        }
    }
    if (subcommand == nullptr) {
        Err(Text(kUnknownSubcommand).arg(name));
        return kExitUsage;
    }
    QCommandLineParser parser;
    parser.setApplicationDescription(Text(subcommand->description));
    parser.addHelpOption();
    subcommand->addOptions(parser);
    if (subcommand->arguments != nullptr) {
        parser.addPositionalArgument(subcommand->arguments, Text(subcommand->description));
    }
    arguments.removeAt(1);
    if (!parser.parse(arguments)) {
        Err(parser.errorText());
        return kExitUsage;
    }
    if (parser.isSet("help")) {
        // Usage names the subcommand, not the path the program was started by.
        QString help = parser.helpText();
        help.replace(QCoreApplication::arguments().constFirst(), "cmdlookup " + name);
        std::fputs(help.toUtf8().constData(), stdout);
        return kExitOk;
    }
    if (subcommand->arguments == nullptr && !parser.positionalArguments().isEmpty()) {
        Err(Text(kExtraArguments).arg(parser.positionalArguments().join(' ')));
        return kExitUsage;
    }
    return subcommand->run(parser);
}

}  // namespace cmdlookup
