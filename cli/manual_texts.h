// The manual page's own texts: what --help does not say. Every subcommand with its options, and
// the exit codes, come from the program's tables and help texts (cli/manual_page.cpp).
#pragma once

namespace cmdlookup::cli {

// The NAME line in English, as man-db's apropos and whatis read it.
inline constexpr const char* kManualName =
    "look up, compose and send the command frames of an addressable switching device";
inline constexpr const char* kManualSection = "用户命令";
inline constexpr const char* kManualSynopsis = "概要";
inline constexpr const char* kManualDescription = "描述";
inline constexpr const char* kManualSubcommands = "子命令";
inline constexpr const char* kManualOptions = "选项";
inline constexpr const char* kManualArguments = "参数";
inline constexpr const char* kManualExitCodes = "退出码";
inline constexpr const char* kManualSiteFile = "现场文件";
inline constexpr const char* kManualExamples = "示例";
inline constexpr const char* kManualSeeAlso = "另见";

// The synopsis, one form a line: the program's name in bold, the rest as written.
inline constexpr const char* kManualForms[] = {
    "",
    "子命令 [选项] [参数]",
    "site 子命令 [选项] [参数]",
    "--help | --version",
};

// Paragraphs after the overview's first line.
inline constexpr const char* kManualAbout[] = {
    "不带参数时打开窗口：选择指令类型，输入地址和数据，复制整条指令；“设备通信”经串口或网络串口服务"
    "器"
    "与机器通信，“现场”处理整个现场。带子命令时不打开窗口，也不需要显示器，适合脚本。",
    "结果输出到标准输出，每条出错信息一行，输出到标准错误。命令行读取每个数值都很严格：无法识别的"
    "输入被拒绝，信息指出是哪一个，退出码 2，什么都不发送。",
    "--port 接受本机串口的名称或路径（ttyUSB0、/dev/ttyUSB0、COM3），也接受网络串口服务器："
    "socket://主机:端口（原始 TCP）或 rfc2217://主机:端口（RFC 2217）。",
    "地址默认按十六进制写（03、C8），加 --decimal 按十进制；scan 的 --from 和 --to 也是这样。",
};

// The site file's fields: the field, then its type and rule.
inline constexpr const char* kManualSiteFileIntro =
    "现场文件是 UTF-8 的 JSON，可以用文本编辑器修改。读取时遇到第一个错误就整个拒绝，信息指出字段的"
    "路径和值；不认识的字段也被拒绝。文件最大 8 MB。";
inline constexpr const char* kManualSiteFields[][2] = {
    {"format", "文本，\"cmdlookup-site\"。"},
    {"version", "数，1。"},
    {"site", "对象，可省略：文本 name、project、customer、technician、note，各可省略。"},
    {"lines", "数组：每条 RS-485 线路一项。"},
    {"lines[].name", "文本，不能为空，各线路不同。"},
    {"lines[].port", "文本：--port 所接受的串口。"},
    {"lines[].baud", "数，可省略：--baud 所接受的波特率，默认 9600。"},
    {"lines[].framing", "文本，可省略：--framing 所接受的数据格式（8N1、7E2），默认 8N1。"},
    {"lines[].timeoutMs", "数，可省略：等待回复的毫秒数，1 到 60000，默认 500。"},
    {"lines[].pauseMs", "数，可省略：写入每帧后等待的毫秒数，0 到 10000，默认 100。"},
    {"lines[].retries", "数，可省略：回复校验错误时再询问的次数，0 到 5，默认 1。"},
    {"lines[].stockAddress", "十六进制文本，可省略：这条线路上新机器的出厂地址，读出后记下。"},
    {"profiles",
     "对象，可省略：方案名称到设置（cascade、lock、powerOn、powerOff，与设置文件相同）。"},
    {"machines", "数组：每台机器一项。"},
    {"machines[].line", "文本：所在线路的名称。"},
    {"machines[].address", "十六进制文本，01 到 FF；同一线路上不能重复。"},
    {"machines[].name", "文本，可省略：机器装在哪里；不换行。"},
    {"machines[].profile", "文本：方案名称。profile 和 settings 必须有且只有一个。"},
    {"machines[].settings", "对象：这台机器自己的设置，格式与方案相同。"},
    {"machines[].addressedAt",
     "时间文本，可省略：在现场设定地址的时间（2026-12-16T02:00:00.000Z）。"},
    {"machines[].formerAddress", "十六进制文本，可省略：设定地址前找到它时的地址。"},
    {"machines[].missingSince",
     "时间文本，可省略：site scan --update 在它的地址上没有找到机器的时间；它再回复时去掉。"},
    {"machines[].outputs",
     "8 个文本的数组，可省略：CH1 到 CH8 的名称（没有名称写 \"\"），每个最多 32 "
     "个字符、不换行；指令表用它。"},
};
inline constexpr const char* kManualSettingsFile =
    "设置文件（read 写出，write 读入）的 format 为 \"cmdlookup-machine-settings\"，version 为 1；"
    "powerOn 和 powerOff 各为 9 项延时（LCD、CH1 到 CH8），每项 {\"value\": 0 到 120, \"minutes\": "
    "true 或 false}（minutes 为 false 时单位是半秒）；cascade 为“级联”或“非级联”；lock 为“锁定”或"
    "“未锁定”；source 可省略，记录从哪台机器、何时读出。文件最大 64 kB。";

// Examples: what it does, then the command.
inline constexpr const char* kManualExampleList[][2] = {
    {"组成一条指令（类型 4，地址 01）：", "cmdlookup frame --type 4 --address 01 --data2 03"},
    {"列出本机串口：", "cmdlookup ports"},
    {"扫描一条线，机器最多 50 毫秒内回复：", "cmdlookup scan --port ttyUSB0 --timeout 50"},
    {"读出地址 03 的设置，存为设置文件：",
     "cmdlookup read --port ttyUSB0 --address 03 --output 机器03.json"},
    {"把设置写入三台机器并读回校验：",
     "cmdlookup write 机器03.json --port ttyUSB0 --address 03,11,C8"},
    {"经网络串口服务器监视一台机器：",
     "cmdlookup watch --port rfc2217://10.0.0.7:4001 --address 11 --reconnect"},
    {"扫描两条线路，写成现场文件：",
     "cmdlookup site scan --port ttyUSB0 --port socket://10.0.0.7:4001 --output 2号楼.json"},
    {"写入并校验整个现场，生成调试报告：", "cmdlookup site apply 2号楼.json --report 调试.pdf"},
    {"不用硬件试一试：", "cmdlookup-sim --address 3 --address 17 --link /tmp/cmdlookup-line &"},
};
inline constexpr const char* kManualSeeAlsoText =
    "cmdlookup-sim(1)；技术人员使用说明（附图）：/usr/share/doc/cmdlookup/使用说明.md。";

// cmdlookup-sim's page, whose program speaks English.
inline constexpr const char* kSimManualName =
    "simulated machines on a pseudo-terminal, to try and test cmdlookup without hardware";

}  // namespace cmdlookup::cli
