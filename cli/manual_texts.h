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

// serve: the routes of its API (every row of the service's route table, by method and pattern,
// with what it does; a route added to the table and not here fails the manual page's test), and
// the status codes it answers.
inline constexpr const char* kManualServe = "serve 的 API";
inline constexpr const char* kManualServeIntro =
    "路径中的线路名称按 UTF-8 百分号编码，地址为两位十六进制，输出为 1 到 8。有令牌时每个请求带 "
    "Authorization: Bearer 令牌（或页面登录后的 Cookie）；没有令牌时（只在本机地址上服务）请求的 "
    "Host 须是本机。每个错误的回答是 {\"error\": 原因}。权限：view 只读，operate 还能开关，admin "
    "还能改日程。";
inline constexpr const char* kManualRouteRight = "（权限 %1）";
inline constexpr const char* kManualRouteOpen = "（不需要令牌）";
inline constexpr const char* kManualRoutes[][2] = {
    {"GET /", "页面：每条线路、每台机器和它的 8 路输出，点一下就开关。"},
    {"POST /api/login", "{\"token\": 令牌}：令牌正确时记在页面的 Cookie 里（HttpOnly）。"},
    {"GET /api/site", "现场、每条线路、每台机器（地址、名称、输出名称）和它们的实时状态。"},
    {"GET /api/events",
     "Server-Sent Events：每个变化一行 data: {…}，与 site watch --json 的对象相同。"},
    {"GET /api/me", "请求者的名称和权限。"},
    {"GET /api/log", "操作记录（?since=时间：从那时起）。"},
    {"GET /api/schedules", "日程：每一项和它下次运行的时间。"},
    {"PUT /api/schedules", "整个替换日程（{\"schedules\": […]}），严格读取。"},
    {"POST /api/schedules/hold", "暂停日程到给出的时间（{\"until\": 时间}）。"},
    {"DELETE /api/schedules/hold", "结束暂停。"},
    {"GET /api/lines/{line}/machines/{address}", "一台机器的状态。"},
    {"GET /api/lines/{line}/machines/{address}/outputs/{channel}",
     "一路：{\"on\": true|false|null, \"name\": …}（null：状态未知）。"},
    {"POST /api/lines/{line}/machines/{address}/outputs/{channel}",
     "{\"on\": true|false}：开或关一路，读回状态后回答。"},
    {"POST /api/lines/{line}/machines/{address}/actions/{action}",
     "整台机器：all-on、all-off、sequence-on、sequence-off、lock、unlock，读回状态后回答。"},
    {"POST /api/lines/{line}/actions/{action}",
     "整条线路：all-on、all-off（广播），读回每台机器的状态后回答。"},
};
inline constexpr const char* kManualStatusIntro = "状态码：";
inline constexpr const char* kManualStatusCodes[][2] = {
    {"200", "成功；开关时：已发送，读回的状态与要求一致（线路操作：每台机器都一致）。"},
    {"400", "请求读不懂：路径、地址、输出或请求内容不对；什么都没发送。"},
    {"401", "需要令牌，或令牌不对。"},
    {"403", "权限不够，请求来自别的网页（Origin），或没有令牌时 Host 不是本机。"},
    {"404", "没有这个地址、这条线路或这台机器。"},
    {"405", "这个地址不接受这个方法（Allow 列出接受的）。"},
    {"408", "请求没有及时传完。"},
    {"409", "线路的串口不可用：什么都没发送。"},
    {"413", "请求内容太大。"},
    {"423", "已发送，状态没有变：机器已锁定。"},
    {"429", "令牌错误次数太多，或一个连接上的请求太多：稍后再试。"},
    {"431", "请求头太大或太多。"},
    {"501", "不支持分块传输的请求内容。"},
    {"502", "已发送，读回的状态与要求不一致，或机器的回复损坏，无法确认。"},
    {"503", "服务正在停止，或连接太多：稍后再试（Retry-After）。"},
    {"504", "已发送，机器没有回复。"},
    {"505", "只支持 HTTP/1.0 和 HTTP/1.1。"},
};
// The service unit and the files serve uses.
inline constexpr const char* kManualFiles = "文件";
inline constexpr const char* kManualFileList[][2] = {
    {"SITE-记录.jsonl",
     "现场文件旁的现场记录：每次扫描、设定地址、写入、检查、恢复和开关一行（site log 读出）。"},
    {"/usr/lib/systemd/system/cmdlookup-serve@.service",
     "服务：systemctl enable --now cmdlookup-serve@NAME 服务 /etc/cmdlookup/NAME.json；NAME 有“-”时"
     "用 systemd-escape 写实例名。以自己的用户运行（dialout 组）。退出码 2 时不再重试，1 时过 5 "
     "秒再试；systemctl stop 是正常结束（0）。"},
    {"/etc/cmdlookup/NAME.json", "服务的现场文件（/etc 对服务只读）。"},
    {"/etc/cmdlookup/NAME.env",
     "可省略：CMDLOOKUP_SERVE_OPTIONS=serve 的选项，如 --listen 0.0.0.0:8040 --token-file "
     "/var/lib/cmdlookup-serve/NAME.token。"},
    {"/var/lib/cmdlookup-serve/",
     "服务的状态目录（--state-dir，只有服务能读）：令牌文件（第一次启动时新建，systemctl reload "
     "时重读）、日程和操作记录。不用服务时，状态目录默认是现场文件所在的目录。"},
};

// cmdlookup-sim's page, whose program speaks English.
inline constexpr const char* kSimManualName =
    "simulated machines on a pseudo-terminal, to try and test cmdlookup without hardware";

}  // namespace cmdlookup::cli
