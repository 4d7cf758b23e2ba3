#include "cli/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSerialPortInfo>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>

#include "catalogue/command_logic.h"
#include "catalogue/command_types.h"
#include "cli/qt_texts.h"
#include "command/record_fields.h"
#include "command/strict_number.h"
#include "device/frame_text.h"
#include "device/stream_reader.h"
#include "link/bus_scan.h"
#include "link/machine_link.h"
#include "link/settings_file.h"
#include "link/settings_writer.h"
#include "link/status_watch.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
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
    "  read    读出一台机器的设置，保存为设置文件\n"
    "  write   把设置文件写入一台或多台机器，并读回校验\n"
    "  watch   定时查询一台机器的状态，状态改变时输出一行\n"
    "  list    列出 19 种指令类型\n"
    "  ports   列出本机的串口\n"
    "\n"
    "每个子命令都有 --help。退出码：0 成功，1 串口错误，2 输入错误，3 没有回复，4 "
    "校验错误、无法识别的字节或读回不一致。\n";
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
constexpr const char* kBadAddress = "--%1 应为十进制地址 1 到 255：%2";
constexpr const char* kBadRange = "地址范围为空：%1 到 %2";
constexpr const char* kNoReply = "没有回复";
constexpr const char* kNoMachine = "没有回复：地址 %1 没有机器";
constexpr const char* kNoMachines = "没有找到机器";
constexpr const char* kUnrecognised = "未识别的字节";
constexpr const char* kScanProgress = "\r扫描 %1/%2，地址 %3，已找到 %4 台";
constexpr const char* kExtraArguments = "多余的参数：%1";
constexpr const char* kNoPorts = "没有找到串口";
constexpr const char* kBadHexByte =
    "--%1 应为十六进制数 00 到 FF（只有数字，不带 0x、符号或空格）：%2";
constexpr const char* kBadDecimalByte =
    "--%1 应为十进制数 0 到 255（只有数字，不带符号或空格）：%2";
constexpr const char* kBadHexDelay =
    "--delays 第 %1 个值（%2）应为十六进制数 0 到 78，分钟值后加 m：%3";
constexpr const char* kBadDecimalDelay =
    "--delays 第 %1 个值（%2）应为十进制数 0 到 120，分钟值后加 m：%3";
constexpr const char* kAddressNeeded = "需要 --address";
constexpr const char* kBadHexAddresses =
    "--address 应为 01 到 FF 的十六进制地址，多个以逗号分开：%1";
constexpr const char* kBadDecimalAddresses =
    "--address 应为 1 到 255 的十进制地址，多个以逗号分开：%1";
constexpr const char* kOneAddress = "--address 只能有一个地址：%1";
constexpr const char* kFileNeeded = "需要一个设置文件（- 为标准输入）";
constexpr const char* kStandardInput = "标准输入";
constexpr const char* kBadPause = "--pause 应为 0 到 10000 毫秒：%1";
constexpr const char* kBadEvery = "--every 应为 100 到 60000 毫秒：%1";
constexpr const char* kBadCount = "--count 应为 1 到 2147483647：%1";
constexpr const char* kCannotKeep = "无法读出地址 %1 的设置：%2";
constexpr const char* kNoReplyAt = "没有回复";
constexpr const char* kTimeFormat = "yyyy-MM-dd HH:mm:ss.zzz";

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
    // Nothing shows the frame before it goes out: a text the window would read as 0 or FF is
    // refused here.
    const Radix radix = fields.hexInput() ? Radix::Hex : Radix::Decimal;
    if (!ReadStrictByte(radix, text)) {
        return Failure{Text(radix == Radix::Hex ? kBadHexByte : kBadDecimalByte)
                           .arg(option, parser.value(option))};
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
    const Radix radix = fields.hexInput() ? Radix::Hex : Radix::Decimal;
    ForEachDelay([&](DelayIndex d) {
        const QString given = values[i++];
        QString value = given;
        const bool minutes = value.endsWith(u'm', Qt::CaseInsensitive) || value.endsWith(u'分');
        if (minutes) {
            value.chop(1);
        }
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

// The frame text the window would show for the same entries, or why there is none.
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
    // Every number is the decimal text it is documented to be: no sign, no spaces, no 0x, and a
    // leading 0 is not octal.
    const std::optional<int> baud = ReadStrictDecimal(parser.value("baud").toStdString(), 0,
                                                      kBaudRates[std::size(kBaudRates) - 1]);
    if (!baud || !IsSupportedBaudRate(*baud)) {
        return Failure{Text(kBadBaud).arg(parser.value("baud"))};
    }
    settings.baudRate = *baud;
    if (!SetFraming(settings, parser.value("framing"))) {
        return Failure{Text(kBadFraming).arg(parser.value("framing"))};
    }
    const std::optional<int> timeout =
        ReadStrictDecimal(parser.value("timeout").toStdString(), 1, 60000);
    if (!timeout) {
        return Failure{Text(kBadTimeout).arg(parser.value("timeout"))};
    }
    settings.timeoutMs = *timeout;
    if (scanning) {
        for (auto [option, value] : {std::pair{"from", from}, std::pair{"to", to}}) {
            const std::optional<int> address =
                ReadStrictDecimal(parser.value(option).toStdString(), 1, 255);
            if (!address) {
                return Failure{
                    Text(kBadAddress).arg(QString::fromLatin1(option), parser.value(option))};
            }
            *value = *address;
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

// The machines' options of read, write and watch: their addresses, in the radix of the frame
// options (hex unless --decimal), 00 refused, since it is the broadcast address.
void AddMachineOptions(QCommandLineParser& parser, const char* addressHelp) {
    AddSerialOptions(parser, false);
    parser.addOptions({
        {"address", addressHelp, "A"},
        {"decimal", "以十进制输入地址（默认十六进制）"},
    });
}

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
        addresses.push_back(static_cast<std::uint8_t>(*address));
    }
    if (!many && addresses.size() > 1) {
        return Failure{Text(kOneAddress).arg(list)};
    }
    return addresses;
}

void WriteOut(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

int RunRead(const QCommandLineParser& parser) {
    const auto addresses = ReadAddresses(parser, false);
    if (const auto* failure = std::get_if<Failure>(&addresses)) {
        return Fail(*failure);
    }
    const auto settings = ReadSerialSettings(parser, false, nullptr, nullptr);
    if (const auto* failure = std::get_if<Failure>(&settings)) {
        return Fail(*failure);
    }
    const std::uint8_t address = std::get<std::vector<std::uint8_t>>(addresses).front();
    MachineLink link;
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
                             std::string error;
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
                             const QString written =
                                 WriteSettingsFile(parser.value("output"), *read);
                             if (!written.isEmpty()) {
                                 Err(written);
                                 return done(kExitUsage);
                             }
                             done(kExitOk);
                         });
        if (link.open(std::get<SerialSettings>(settings))) {
            link.send(MachineQueryFrame(address));
        }
    });
}

int RunWrite(const QCommandLineParser& parser) {
    const QStringList files = parser.positionalArguments();
    if (files.size() != 1) {
        return Fail({files.isEmpty() ? Text(kFileNeeded)
                                     : Text(kExtraArguments).arg(files.mid(1).join(' '))});
    }
    const auto addresses = ReadAddresses(parser, true);
    if (const auto* failure = std::get_if<Failure>(&addresses)) {
        return Fail(*failure);
    }
    const std::optional<int> pause =
        ReadStrictDecimal(parser.value("pause").toStdString(), 0, 10000);
    if (!pause) {
        return Fail({Text(kBadPause).arg(parser.value("pause"))});
    }
    const auto serial = ReadSerialSettings(parser, false, nullptr, nullptr);
    if (const auto* failure = std::get_if<Failure>(&serial)) {
        return Fail(*failure);
    }
    SettingsRead read;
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
    SettingsWriter writer(link);
    writer.setPauseMs(*pause);
    return RunLoop([&](std::function<void(int)> done) {
        QObject::connect(&link, &MachineLink::failed, &link,
                         [](const QString& message) { Err(message); });
        QObject::connect(&writer, &SettingsWriter::machineWritten, &writer,
                         [](const WriteResult& result) { Out(WriteResultText(result)); });
        QObject::connect(&writer, &SettingsWriter::finished, &writer, [&writer, done](bool) {
            // The worst outcome decides: the port, then a machine that did not answer, then
            // one that did not take the settings or whose reply was damaged.
            int code = kExitOk;
            for (const WriteResult& result : writer.results()) {
                switch (result.outcome) {
                    case WriteResult::Matched:
                        break;
                    case WriteResult::PortLost:
                    case WriteResult::Cancelled:
                        code = kExitPortError;
                        break;
                    case WriteResult::NoReply:
                        code = code == kExitPortError ? code : kExitNoReply;
                        break;
                    case WriteResult::Differs:
                    case WriteResult::BadCheck:
                        code = code == kExitOk ? kExitBadCheck : code;
                        break;
                }
            }
            done(code);
        });
        if (!link.open(std::get<SerialSettings>(serial))) {
            return done(kExitPortError);
        }
        writer.start(*read.settings, std::get<std::vector<std::uint8_t>>(addresses));
    });
}

#ifdef Q_OS_UNIX
int interruptPipe[2] = {-1, -1};

void OnInterrupt(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(interruptPipe[1], &byte, 1);
}

// Ctrl+C (SIGINT) as an event on the event loop, for as long as it lives.
class Interrupt {
public:
    explicit Interrupt(std::function<void()> onInterrupt) {
        if (interruptPipe[0] < 0 && pipe(interruptPipe) != 0) {
            return;
        }
        fcntl(interruptPipe[1], F_SETFL, O_NONBLOCK);
        notifier_ = std::make_unique<QSocketNotifier>(interruptPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [onInterrupt] {
                             char byte = 0;
                             [[maybe_unused]] const ssize_t n = read(interruptPipe[0], &byte, 1);
                             onInterrupt();
                         });
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous_);
    }
    ~Interrupt() { sigaction(SIGINT, &previous_, nullptr); }

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction previous_ {};
};
#else
class Interrupt {
public:
    explicit Interrupt(std::function<void()>) {}
};
#endif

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
    if (parser.isSet("count") &&
        !(count = ReadStrictDecimal(parser.value("count").toStdString(), 1, INT32_MAX))) {
        return Fail({Text(kBadCount).arg(parser.value("count"))});
    }
    const auto serial = ReadSerialSettings(parser, false, nullptr, nullptr);
    if (const auto* failure = std::get_if<Failure>(&serial)) {
        return Fail(*failure);
    }
    MachineLink link;
    StatusWatch watch(link);
    int outcomes = 0;
    QByteArray last;  // what the last line showed: the reply's bytes, or none for no reply
    bool shown = false;
    std::function<void(int)> finish;
    const Interrupt interrupt([&finish] {
        if (finish) {
            finish(kExitOk);
        }
    });
    return RunLoop([&](std::function<void(int)> done) {
        finish = done;
        // A line whenever what the machine answers changes; the count counts every query.
        auto show = [&, done](const QByteArray& state, const QString& line) {
            if (!shown || state != last) {
                Out(QDateTime::currentDateTime().toString(kTimeFormat) + "  " + line);
                std::fflush(stdout);
                last = state;
                shown = true;
            }
            if (count && ++outcomes >= *count) {
                watch.stop();
                done(kExitOk);
            }
        };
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
        QObject::connect(&watch, &StatusWatch::noReply, &watch,
                         [show](int) { show({}, Text(kNoReplyAt)); });
        QObject::connect(&link, &MachineLink::failed, &link, [done](const QString& message) {
            Err(message);
            done(kExitPortError);
        });
        if (link.open(std::get<SerialSettings>(serial))) {
            watch.start(std::get<std::vector<std::uint8_t>>(addresses).front(), *every);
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
    {"read", "向一台机器发送机器查询，把它的设置写成设置文件（默认输出到标准输出）", nullptr,
     [](QCommandLineParser& p) {
         AddMachineOptions(p, "机器地址");
         p.addOption({"output", "设置文件的路径", "FILE"});
     },
     RunRead},
    {"write", "把设置文件写入每个地址的机器，并用机器查询读回校验（- 为标准输入）", "FILE",
     [](QCommandLineParser& p) {
         AddMachineOptions(p, "机器地址，多个以逗号分开（例如 03,11,C8）");
         p.addOption({"pause",
                      Text("每帧发出后，机器保存它所等待的毫秒数（默认 %1）")
                          .arg(SettingsWriter::kDefaultPauseMs),
                      "MS", QString::number(SettingsWriter::kDefaultPauseMs)});
     },
     RunWrite},
    {"watch", "定时向一台机器发送状态查询，状态改变时输出带时间的一行；Ctrl+C 结束", nullptr,
     [](QCommandLineParser& p) {
         AddMachineOptions(p, "机器地址");
         p.addOptions({
             {"every", "查询间隔的毫秒数，100 到 60000（默认 1000）", "MS", "1000"},
             {"count", "查询 N 次后结束", "N"},
         });
     },
     RunWatch},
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
