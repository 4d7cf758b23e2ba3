#include "cli/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "cli/cli_texts.h"
#include "cli/options.h"
#include "cli/qt_texts.h"
#include "cli/subcommands.h"
#include "link/settings_writer.h"

namespace cmdlookup {

namespace {

using namespace cli;

// clang-format off
const Subcommand kSubcommands[] = {
    {"frame", "按窗口的规则组成指令，输出其文本", nullptr,
     [](QCommandLineParser& p) {
         AddFrameOptions(p);
         // The parser is given no default value, so an absent --format reads as an empty text, not
         // as spaced.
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
         AddRetriesOption(p);
         p.addOption({"output", "设置文件的路径", "FILE"});
     },
     RunRead},
    {"write", "把设置文件写入每个地址的机器，并用机器查询读回校验（- 为标准输入）", "FILE",
     [](QCommandLineParser& p) {
         AddMachineOptions(p, "机器地址，多个以逗号分开（例如 03,11,C8）");
         AddRetriesOption(p);
         p.addOption({"pause",
                      Text("每帧发出后，机器保存它所等待的毫秒数（默认 %1）")
                          .arg(SettingsWriter::kDefaultPauseMs),
                      "MS", QString::number(SettingsWriter::kDefaultPauseMs)});
     },
     RunWrite},
    {"watch", "定时向一台机器发送状态查询，状态改变时输出带时间的一行；Ctrl+C 结束", nullptr,
     [](QCommandLineParser& p) {
         AddMachineOptions(p, "机器地址");
         // Only --every has a default value. --count has none, so its absence can be told from a
         // number, and --reconnect has no value name, which makes it a plain switch.
         p.addOptions({
             {"every", "查询间隔的毫秒数，100 到 60000（默认 1000）", "MS", "1000"},
             {"count", "查询 N 次后结束", "N"},
             {"reconnect", "串口断开后不结束：等它回来（每隔一两秒重新打开），然后继续监视"},
         });
     },
     RunWatch},
    {"address", "给线上的一台新机器设定地址：找到它，确认新地址空闲，写入，再确认（回答从标准输入读："
                "Enter 继续，s 跳过，q 停止）", nullptr,
     [](QCommandLineParser& p) {
         AddSerialOptions(p, false);
         AddAddressingOptions(p);
         p.addOptions({
             {"to", "新机器的计划地址", "A"},
             DecimalAddressOption(),
         });
     },
     RunAddress},
    {"site", "整个现场：扫描、写入并校验、校验、设定地址、监视、开关、记录、日程", nullptr, nullptr, nullptr,
     SiteSubcommands},
    {"token", "服务的令牌文件：加一个人（带权限）或去掉一个人", nullptr, nullptr, nullptr,
     TokenSubcommands},
    {"sheet", "把现场文件中每台机器的每条指令（或 --address 给出的机器的）写成指令表，供中控编程："
              "xlsx、csv、html 或 pdf，按 --output 的扩展名", "[SITE]", AddSheetOptions, RunSheet},
    {"serve", "在网络上服务现场：浏览器或手机打开的页面，中控、Stream Deck 或脚本所用的 API，"
              "每次开关都读回确认；默认只在本机 127.0.0.1:8040", "SITE", AddServeOptions, RunServe},
    {"list", "列出 19 种指令类型及其格式", nullptr, [](QCommandLineParser&) {},
     [](const QCommandLineParser&) { return RunList(); }},
    {"ports", "列出本机的串口：--port 所用的名称，以及适配器的说明和制造商", nullptr,
     [](QCommandLineParser&) {}, [](const QCommandLineParser&) { return RunPorts(); }},
};
// clang-format on

const Subcommand* Find(std::span<const Subcommand> table, const QString& name) {
    // Names are compared exactly, case included. An empty name, as when the argument is missing,
    // matches none of the entries in kSubcommands and gives nullptr like an unknown one.
    for (const Subcommand& s : table) {
        if (name == s.name) {
            return &s;
        }
    }
    return nullptr;
}

// The help of a group: what it is, and its subcommands, one a line.
QString GroupHelp(const Subcommand& group, std::span<const Subcommand> children) {
    QString help = Text(group.description) + "\n\n" + Text(kGroupSubcommands) + "\n";
    for (const Subcommand& child : children) {
        // Pads the child's name to 7 characters, the length of address, so the descriptions line
        // up; a longer name isn't cut but pushes its description to the right. The three values go
        // in through one arg call, so a percent sign in one of them isn't taken for a marker.
        help += QStringLiteral("  %1 %2  %3\n")
                    .arg(QString::fromUtf8(group.name),
                         QString::fromUtf8(child.name).leftJustified(7), Text(child.description));
    }
    help += Text(kGroupEachHelp).arg(QString::fromUtf8(group.name)) + "\n";
    return help;
}

// Whether the arguments ask for a PDF report or sheet (--report FILE.pdf, --output=FILE.pdf): its
// text is laid out with fonts, which only a Gui application has. Read before the application
// exists, which is made to suit; the option itself is read by the subcommand's parser.
bool AsksForPdfReport(int argc, char* argv[]) {
    // Compares the last four characters without regard to case, so Report.PDF counts. The length
    // test comes first, as a shorter text would put the pointer before its start.
    const auto isPdf = [](const char* path) {
        const std::size_t length = std::strlen(path);
        return length >= 4 && QByteArray(path + length - 4).toLower() == ".pdf";
    };
    for (int i = 1; i < argc; ++i) {
        // After a bare -- the parser takes the rest as positional arguments, so a later --output
        // is no option and the search ends.
        if (std::strcmp(argv[i], "--") == 0) {
            return false;
        }
        for (const char* option : {"--report", "--output"}) {
            // Covers both spellings. For --report=out.pdf the length is 8, argv[i][8] is the
            // equals sign and the path starts at 9. The strncmp before it ensures that index 8 is
            // at worst the terminating zero, and the test for the equals sign keeps out longer
            // names such as --reports=x.pdf.
            const std::size_t length = std::strlen(option);
            if ((std::strcmp(argv[i], option) == 0 && i + 1 < argc && isPdf(argv[i + 1])) ||
                (std::strncmp(argv[i], option, length) == 0 && argv[i][length] == '=' &&
                 isPdf(argv[i] + length + 1))) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

namespace cli {

QString ArgumentText(const char* argument) {
    for (const auto& [name, text] : kArgumentTexts) {
        if (std::strcmp(name, argument) == 0) {
            return Text(text);
        }
    }
    return {};
}

// The span refers to a table with static lifetime, so it and pointers to its entries stay valid
// while the program runs.
std::span<const Subcommand> Subcommands() {
    return kSubcommands;
}

void PrepareParser(const Subcommand& subcommand, QCommandLineParser& parser) {
    parser.setApplicationDescription(Text(subcommand.description));
    parser.addHelpOption();
    subcommand.addOptions(parser);
    if (subcommand.arguments != nullptr) {
        parser.addPositionalArgument(subcommand.arguments, ArgumentText(subcommand.arguments));
    }
}

// The application must exist, since both the help text and the replacement read its arguments. The
// first argument is the program's path as it was started, so a usage line with /opt/bin/cmdlookup
// shows cmdlookup site check instead when fullName is site check.
QString SubcommandHelp(const QCommandLineParser& parser, const QString& fullName) {
    // Usage names the subcommand, not the path the program was started by.
    QString help = parser.helpText();
    help.replace(QCoreApplication::arguments().constFirst(), "cmdlookup " + fullName);
    return help;
}

}  // namespace cli

std::unique_ptr<QTemporaryDir> RuntimeFolder() {
#ifdef Q_OS_WIN
    return nullptr;
#else
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        return nullptr;
    }
    // Made as mkdtemp makes it: new, the user's own, readable by no one else (0700), as Qt
    // wants a runtime folder to be.
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                  QStringLiteral("/cmdlookup-runtime-XXXXXX"));
    if (!folder->isValid()) {
        return nullptr;
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder->path()));
    return folder;
#endif
}

// A word without a leading dash counts even if it is no known subcommand, so a misspelt name ends
// in an error message and not in a window. Other dashed options, such as Qt's own -platform, leave
// the window to open. A null or empty argument also counts as the command line.
bool IsCommandLine(const char* firstArgument) {
    const QByteArray first(firstArgument);
    return !first.startsWith('-') || first == "--help" || first == "-h" || first == "--version" ||
           first == "-v";
}

int RunCommandLine(int argc, char* argv[]) {
    // The version needs no application at all: it is answered before any is made, so that it
    // works wherever the program runs, display or not.
    if (argc > 1 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-v") == 0)) {
        std::fputs(Text(kVersionText).arg(CMDLOOKUP_VERSION, qVersion()).toUtf8().constData(),
                   stdout);
        return kExitOk;
    }
    // A PDF report needs a Gui application. The command line shows nothing, so it needs no
    // display either: it runs on the offscreen platform, except on Windows, whose own platform
    // always starts and is the one that sees the system's fonts.
    std::vector<char*> guiArguments(argv, argv + argc);
#ifndef Q_OS_WIN
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    guiArguments.insert(guiArguments.begin() + 1, {platformOption, offscreen});
#endif
    int guiCount = static_cast<int>(guiArguments.size());
    guiArguments.push_back(nullptr);
    const bool gui = AsksForPdfReport(argc, argv);
    // Outlives the application.
    const std::unique_ptr<QTemporaryDir> runtime = gui ? RuntimeFolder() : nullptr;
    const std::unique_ptr<QCoreApplication> app =
        gui ? std::make_unique<QGuiApplication>(guiCount, guiArguments.data())
            : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName("cmdlookup");
    LoadQtTexts();
    QStringList arguments = QCoreApplication::arguments();
    const QString name = arguments.value(1);
    if (name == "--help" || name == "-h" || name == "help") {
        std::fputs(kOverview, stdout);
        return kExitOk;
    }
    const Subcommand* subcommand = Find(kSubcommands, name);
    if (subcommand == nullptr) {
        Err(Text(kUnknownSubcommand).arg(name));
        return kExitUsage;
    }
    QString fullName = name;
    if (subcommand->children != nullptr) {
        // A group: the next argument names one of its own subcommands.
        const std::span<const Subcommand> children = subcommand->children();
        const QString child = arguments.value(2);
        if (child == "--help" || child == "-h" || child == "help") {
            std::fputs(GroupHelp(*subcommand, children).toUtf8().constData(), stdout);
            return kExitOk;
        }
        subcommand = Find(children, child);
        if (subcommand == nullptr) {
            Err(child.isEmpty() ? Text(kGroupNeedsSubcommand).arg(name)
                                : Text(kUnknownGroupSubcommand).arg(name, child));
            return kExitUsage;
        }
        fullName = name + " " + child;
        arguments.removeAt(1);
    }
    QCommandLineParser parser;
    PrepareParser(*subcommand, parser);
    arguments.removeAt(1);
    if (!parser.parse(arguments)) {
        Err(parser.errorText());
        return kExitUsage;
    }
    if (parser.isSet("help")) {
        std::fputs(SubcommandHelp(parser, fullName).toUtf8().constData(), stdout);
        return kExitOk;
    }
    if (subcommand->arguments == nullptr && !parser.positionalArguments().isEmpty()) {
        Err(Text(kExtraArguments).arg(parser.positionalArguments().join(' ')));
        return kExitUsage;
    }
    return subcommand->run(parser);
}

}  // namespace cmdlookup
