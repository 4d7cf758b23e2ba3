// The command line's own texts, in one place; the byte rules, the delay checks, the pasted-text
// reader and the port keep theirs.
#pragma once

namespace cmdlookup::cli {

// --decimal where the only numbers are addresses.
inline constexpr const char* kDecimalAddressHelp = "以十进制输入地址（默认十六进制）";

inline constexpr const char* kOverview =
    "cmdlookup：查询、组成并发送机器指令。不带子命令时打开窗口；--version 显示版本。\n"
    "\n"
    "子命令：\n"
    "  frame   按窗口的规则组成指令并输出\n"
    "  decode  解读一段回复或指令文本\n"
    "  send    经串口发送指令并解读回复\n"
    "  scan    扫描串口线上的机器\n"
    "  read    读出一台机器的设置，保存为设置文件\n"
    "  write   把设置文件写入一台或多台机器，并读回校验\n"
    "  watch   定时查询一台机器的状态，状态改变时输出一行\n"
    "  address 给一台新机器设定地址，每一步都检查\n"
    "  site    整个现场：scan 扫描并写成现场文件，apply 写入并校验，check 仅校验，address "
    "逐台设定地址，lines 列出线路，watch 监视每台机器，switch 开关并确认，log "
    "列出现场记录，schedule "
    "列出日程接下来的执行时间\n"
    "  sheet   把现场（或几个地址）的每条指令写成指令表：xlsx、csv、html 或 pdf\n"
    "  serve   在网络上服务现场：页面和 API，每次开关都读回确认\n"
    "  token   服务的令牌文件：add 加一个人（带权限），remove 去掉一个人\n"
    "  list    列出 19 种指令类型\n"
    "  ports   列出本机的串口\n"
    "\n"
    "每个子命令都有 --help。退出码：0 成功，1 串口错误，2 输入错误（什么都没发），3 没有回复，4 "
    "校验错误、无法识别的字节或读回不一致，5 现场的报告或备份无法写入，130 按 Ctrl+C 取消。\n";
// --version: the program's version (%1) and the version of the Qt it runs on (%2).
inline constexpr const char* kVersionText = "cmdlookup %1\nQt %2\n";
inline constexpr const char* kUnknownSubcommand = "未知的子命令：%1（见 cmdlookup --help）";
inline constexpr const char* kGroupNeedsSubcommand = "%1 需要子命令（见 cmdlookup %1 --help）";
inline constexpr const char* kUnknownGroupSubcommand =
    "未知的子命令：%1 %2（见 cmdlookup %1 --help）";
// What each subcommand's positional argument is, by the name its help text gives it.
inline constexpr const char* kArgumentTexts[][2] = {
    {"TEXT", "回复或指令的文本"},
    {"FILE", "设置文件（- 为标准输入）"},
    {"SITE", "现场文件"},
    {"[SITE]", "现场文件（或用 --address 给出机器，二者只用其一）"},
    {"FILE NAME RIGHT", "令牌文件、名字和权限（view、operate 或 admin）"},
    {"FILE NAME", "令牌文件和名字"},
};
inline constexpr const char* kGroupSubcommands = "子命令：";
inline constexpr const char* kGroupEachHelp =
    "每个子命令都有 --help（例如 cmdlookup %1 check --help）。";
// serve
inline constexpr const char* kServeNeedsSite = "需要现场文件：cmdlookup serve SITE";
inline constexpr const char* kServeBadListen =
    "--listen 应为 地址:端口（例如 127.0.0.1:8040、[::1]:8040、0.0.0.0:8040），地址须为 IP "
    "地址或 localhost，端口 0 到 65535：%1";
inline constexpr const char* kServeNeedsToken =
    "在本机以外的地址 %1 上服务需要 --token-file：否则网络上的任何人都能开关这个现场的电源";
inline constexpr const char* kServeCertAndKey = "--cert 与 --key 须一起给出";
inline constexpr const char* kServeNoTls =
    "此版本不支持 HTTPS（--cert、--key）：它的 Qt 没有 TLS。请在本机地址上服务，或经反向代理提供 "
    "HTTPS";
inline constexpr const char* kServeTokenMade = "令牌文件：%1（新建，只有本用户可读）";
inline constexpr const char* kServeTokenUsed = "令牌文件：%1";
// site schedule
inline constexpr const char* kScheduleStateDirHelp =
    "服务的状态文件夹，日程（现场-日程.json）在其中（默认：现场文件所在的文件夹）";
inline constexpr const char* kScheduleNextHelp = "列出接下来的 N 次（默认 10，最多 1000）";
inline constexpr const char* kScheduleFromHelp =
    "从这个时间起（ISO 8601，例如 2027-03-28T00:00；不带时区时为现场的时区；默认现在）";
inline constexpr const char* kScheduleBadNext = "--next 应为 1 到 %2 的整数：%1";
inline constexpr const char* kScheduleBadFrom =
    "--from 应为 ISO 8601 时间（例如 2027-03-28T00:00 或 2027-03-28T00:00+01:00）：%1";
inline constexpr const char* kScheduleNone = "日程 %1 中没有会执行的项";
inline constexpr const char* kWeekdays[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
// token
inline constexpr const char* kTokenAddArguments = "用法：cmdlookup token add FILE NAME RIGHT";
inline constexpr const char* kTokenRemoveArguments = "用法：cmdlookup token remove FILE NAME";
inline constexpr const char* kTokenBadRight = "未知的权限：%1（应为 view、operate 或 admin）";
inline constexpr const char* kTokenAdded = "已把 %1（%2）加入令牌文件 %3；令牌只显示这一次：";
inline constexpr const char* kTokenRemoved = "已从令牌文件 %2 中去掉 %1";
inline constexpr const char* kStateDirMissing = "状态文件夹 %1 不存在或不是文件夹";
inline constexpr const char* kServing = "正在服务现场 %1：%2（Ctrl+C 结束）";
inline constexpr const char* kServingAlso = "也可以打开：%1";
inline constexpr const char* kUnknownType = "未知的指令类型：%1（应为 0 到 18）";
inline constexpr const char* kFixedField = "类型 %1（%2）的 --%3 是固定的，不能输入";
inline constexpr const char* kTooLong = "--%1 最多 %2 个字符：%3";
inline constexpr const char* kDelayCount = "--delays 需要 18 个值，以逗号分开，分钟值后加 m：%1";
inline constexpr const char* kDelaysOnlyInterval = "只有类型 3（间隔时间设置）带延时";
inline constexpr const char* kUnknownFormat =
    "未知的文本格式：%1（spaced、compact、c、escaped 或 dollar）";
inline constexpr const char* kPortNeeded = "需要 --port";
inline constexpr const char* kBadBaud = "不支持的波特率：%1（1200 到 115200）";
inline constexpr const char* kBadFraming = "无法识别的数据格式：%1（例如 8N1、7E2）";
inline constexpr const char* kBadTimeout = "超时应为 1 到 60000 毫秒：%1";
inline constexpr const char* kBadRange = "地址范围为空：%1 到 %2";
inline constexpr const char* kNoReply = "没有回复";
inline constexpr const char* kNoMachine = "没有回复：地址 %1 没有机器";
inline constexpr const char* kNoMachines = "没有找到机器";
inline constexpr const char* kUnrecognised = "未识别的字节";
inline constexpr const char* kScanProgress = "扫描 %1/%2，地址 %3，已找到 %4 台";
// site scan: each line's part of the progress line, and what joins them.
inline constexpr const char* kLineProgress = "%1 %2/%3";
inline constexpr const char* kLineProgressSeparator = " · ";
inline constexpr const char* kBadRetries = "--retries 应为 0 到 5 次：%1";
inline constexpr const char* kPlannedNeedsUpdate = "--planned 只能与 --update 一起使用";
// read: a reply that came whole only when asked again.
inline constexpr const char* kReadTries = "地址 %1：%2";
inline constexpr const char* kExtraArguments = "多余的参数：%1";
inline constexpr const char* kNoPorts = "没有找到串口";
inline constexpr const char* kBadHexByte =
    "--%1 应为十六进制数 00 到 FF（只有数字，不带 0x、符号或空格）：%2";
inline constexpr const char* kBadDecimalByte =
    "--%1 应为十进制数 0 到 255（只有数字，不带符号或空格）：%2";
inline constexpr const char* kBadHexDelay =
    "--delays 第 %1 个值（%2）应为十六进制数 0 到 78，分钟值后加 m：%3";
inline constexpr const char* kBadDecimalDelay =
    "--delays 第 %1 个值（%2）应为十进制数 0 到 120，分钟值后加 m：%3";
inline constexpr const char* kAddressNeeded = "需要 --address";
inline constexpr const char* kSendAddressNeeded =
    "需要 --address（发给线上每台机器的广播地址写作 --address 00）";
inline constexpr const char* kSettingsFileExists = "设置文件已存在，不会覆盖：%1";
inline constexpr const char* kBadHexAddresses =
    "--address 应为 01 到 FF 的十六进制地址，多个以逗号分开：%1";
inline constexpr const char* kBadDecimalAddresses =
    "--address 应为 1 到 255 的十进制地址，多个以逗号分开：%1";
inline constexpr const char* kOneAddress = "--address 只能有一个地址：%1";
inline constexpr const char* kRepeatedAddress = "--address 里地址 %1 出现了不止一次：%2";
inline constexpr const char* kFileNeeded = "需要一个设置文件（- 为标准输入）";
inline constexpr const char* kStandardInput = "标准输入";
inline constexpr const char* kBadPause = "--pause 应为 0 到 10000 毫秒：%1";
inline constexpr const char* kBadEvery = "--every 应为 100 到 60000 毫秒：%1";
inline constexpr const char* kBadCount = "--count 应为 1 到 2147483647：%1";
inline constexpr const char* kCannotKeep = "无法读出地址 %1 的设置：%2";
inline constexpr const char* kNoReplyAt = "没有回复";
inline constexpr const char* kTimeFormat = "yyyy-MM-dd HH:mm:ss.zzz";
// site: the site file, the lines, the backup, the report, the scan.
inline constexpr const char* kSiteFileNeeded = "需要一个现场文件";
inline constexpr const char* kLinePortFailed = "线路 %1：%2";
inline constexpr const char* kBackupWritten = "备份：%1";
// Ctrl+C: the run ended, what was done kept; a machine cut short mid-write goes back with the
// backup (%1).
inline constexpr const char* kCancelled = "已取消";
// %1 the backup and the lines to restore from it (--line each).
inline constexpr const char* kRestoreWithBackup =
    "写入中途中断的机器状态未知，可以用备份恢复：cmdlookup site apply %1";
inline constexpr const char* kReportWritten = "报告：%1";
// site address --apply's record of a machine: its address's outcome, then %1 its settings'.
inline constexpr const char* kSettingsOutcome = "；设置：%1";
// A restore's record: %1 the backup it was made from.
inline constexpr const char* kRestoredFrom = "从备份 %1 恢复";
inline constexpr const char* kReportExists = "报告文件已存在，不会覆盖：%1";
// The report's folder tried before anything is sent: %1 the report, %2 why.
// --report of apply and check: %1 the report's kind.
inline constexpr const char* kReportOption = "%1（.html 或 .pdf）的路径";
inline constexpr const char* kReportNotWritable = "无法写入报告 %1：%2";
inline constexpr const char* kOutputNeeded = "需要 --output";
// A machine scanned: %1 the line, %2 its address, %3 its outcome (ScanOutcomeText).
inline constexpr const char* kScanLine = "%1 地址 %2：%3";
// site scan --update, as each line's scan ends: %1 the line, %2 how many answered, %3 their
// addresses ("：03 07 11", or nothing); cut short by Ctrl+C or its port, what it found until then.
inline constexpr const char* kLineScanned = "%1：找到 %2 台机器%3";
inline constexpr const char* kLineScanCut = "%1：扫描未完成，已找到 %2 台机器%3";
inline constexpr const char* kSiteWritten = "现场文件 %1：%2 条线路，%3 台机器";
inline constexpr const char* kOutputExists =
    "现场文件已存在，不会覆盖：%1（要按扫描结果更新它，用 --update）";
inline constexpr const char* kUpdateTakesNo =
    "--update 扫描现场文件里的线路，用它们的串口设置，不能再给 --%1";
inline constexpr const char* kNoLinesToScan = "现场文件 %1 中没有线路可扫描";
inline constexpr const char* kSiteUpdated =
    "现场文件 %1 已更新：加入 %2 台，标为未回复 %3 台，去掉未回复标记 %4 台（文件中有回复的 %5 "
    "台不变）";
// The count of unchanged machines is %2 here but %5 in kSiteUpdated, so the two texts can't share
// one list of arguments.
inline constexpr const char* kSiteUnchanged = "现场文件 %1 没有改动（文件中有回复的 %2 台不变）";
// watch --reconnect: the port went away (%1 says how), and came back (%1 is the port).
inline constexpr const char* kPortAway = "%1；等它回来后继续";
inline constexpr const char* kPortBack = "串口 %1 已回来，继续监视";

// Addressing new machines (address, site address). %1 is the machine: its name and planned
// address.
inline constexpr const char* kConnectMachine = "请连接 %1，按 Enter 继续（s 跳过，q 停止）";
inline constexpr const char* kMachineAt = "地址 %1 的机器";
inline constexpr const char* kNamedMachineAt = "%1（地址 %2）";
inline constexpr const char* kUnnamedMachine = "未命名的机器";
inline constexpr const char* kSkipped = "%1：已跳过";
inline constexpr const char* kAddressingStopped = "已停止";
inline constexpr const char* kUnknownAnswer = "无法识别的回答：%1（Enter 继续，s 跳过，q 停止）";
inline constexpr const char* kAllAddressed = "线路 %1 上的机器都已设定地址";
inline constexpr const char* kAlreadyAddressed = "%1：已在计划地址回复，记为已设好";
inline constexpr const char* kProbeFault = "%1：计划地址上不止一台机器回复或线路故障";
inline constexpr const char* kStockUnknown =
    "出厂地址未知，要先读出：线上只能接这一台新机器，已设好地址的机器也要先断开";
inline constexpr const char* kManyNewMachines =
    "线上有不止一台新机器：只接一台，再按 Enter（s 跳过，q 停止）";
inline constexpr const char* kManyMachines =
    "线上不止一台机器回答了读出机器地址：出厂地址未知时，线上只能接这一台新机器，已设好地址的机器也"
    "要先断开，再按 Enter（s 跳过，q 停止）";
inline constexpr const char* kTally = "设好 %1 台，跳过 %2 台，未做 %3 台";
// site address --apply: machines addressed whose settings did not read back as planned.
inline constexpr const char* kTallyUnconfirmed = "，地址已设好但设置未确认 %1 台";
// %1 the stock address, %2 the line, %3 the machine of the site at that address.
inline constexpr const char* kStockIsPlanned =
    "出厂地址 %1 是线路 %2 上 %3的地址：新机器在这个地址上与它分不开，不设定地址（请确认出厂地址）";
// A stock address read from a new machine (%1) that a machine of the line (%2) has.
inline constexpr const char* kStockNotKept =
    "出厂地址 %1 也是%2的地址：不记下它，下一台新机器也要单独接在线上读出地址";
// site address --apply: %1 the machine; %2 why its settings could not be read.
inline constexpr const char* kNotReadFirst = "%1：写入前读不出设置（%2），未写入";
inline constexpr const char* kUnreadableReply = "回复无法读取";
inline constexpr const char* kBackupOnlyWithApply = "--backup 只用于 --apply";
inline constexpr const char* kToNeeded = "需要 --to";
// The option's name is a marker, although kToNeeded fixes it as --to, so this text can serve an
// address option of another name.
inline constexpr const char* kBadHexTo = "--%1 应为 01 到 FF 的十六进制地址：%2";
inline constexpr const char* kBadDecimalTo = "--%1 应为 1 到 255 的十进制地址：%2";
inline constexpr const char* kSiteUsage = "用法：cmdlookup site address SITE --line NAME";
inline constexpr const char* kLineNeeded = "需要 --line";
inline constexpr const char* kUnknownLine = "现场文件中没有线路 %1";
inline constexpr const char* kSiteLinePort = "线路 %1 的串口：%2";
inline constexpr const char* kSettingsOf = "%1 的设置：%2";

// sheet: the command sheet of a site, or of machines by address.
inline constexpr const char* kUnknownSheetForm =
    "未知的指令写法：%1（spaced、compact、c、escaped、dollar 或 decimal）";
inline constexpr const char* kSheetNeedsSource = "需要一个现场文件或 --address";
inline constexpr const char* kSheetOneSource = "现场文件与 --address 只能用其一";
inline constexpr const char* kSheetLineWithAddress = "--line 只用于现场文件";
inline constexpr const char* kSheetWritten = "指令表 %1：%2 条线路，%3 台机器，%4 条指令";
inline constexpr const char* kSheetExists = "文件已存在：%1（要替换它，加 --force）";
inline constexpr const char* kSheetIsFolder = "这是一个文件夹，不是指令表的文件名：%1";
// The site file's addresses are hex by definition: --decimal would read nothing.
inline constexpr const char* kSheetDecimalWithSite =
    "--decimal 只用于 --address：现场文件里的地址总是十六进制";

}  // namespace cmdlookup::cli
