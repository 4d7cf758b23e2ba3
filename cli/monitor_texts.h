// The texts of site watch, site switch and site log, in one place.
#pragma once

namespace cmdlookup::cli {

// site watch: the board on a terminal.
inline constexpr const char* kBoardTotals =
    "%1 条线路，%2 台机器：%3 台回复，%4 台没有回复，%5 台回复损坏，%6 台无法联系"
    "（Ctrl+C 退出）";
// The markers are numbered for QString::arg: %1 and %2 are the page and the page count, and %3 to
// %6 are the four counts that kBoardTotals carries under the same numbers. Moving a phrase is
// harmless, but renumbering a marker changes which value lands in it.
inline constexpr const char* kBoardPage =
    "第 %1/%2 页（PgUp/PgDn 翻页）；其他页：%3 台回复，%4 台没有回复，%5 台回复损坏，%6 台无法联系";
inline constexpr const char* kBoardUnreachable = "无法联系：线路串口未打开";
// Describes the last reply alone, while kBoardDamaged counts the damaged ones.
inline constexpr const char* kBoardLastDamaged = "最后一次回复损坏（%1）";
inline constexpr const char* kBoardPrompt = "操作> ";
inline constexpr const char* kBoardHint =
    "例如 on 1号线 03 3、all-off 1号线 C8、line-on 2号线，回车发送";
inline constexpr const char* kBoardSending = "正在发送…";
inline constexpr const char* kBoardAnswer = "%1 > %2：%3";
inline constexpr const char* kBoardEarlier = "……更早的 %1 条回答在监视结束时列出";
inline constexpr const char* kBoardAnswers = "输入的操作：";
inline constexpr const char* kBoardLine = "线路";
inline constexpr const char* kBoardAddress = "地址";
inline constexpr const char* kBoardName = "名称";
// The spaces belong to the layout: CH1-CH8 is 7 characters and 3 spaces follow, so the next
// heading starts 10 columns after the C. Chinese characters take two terminal cells each, so a
// changed word shifts every heading to its right.
inline constexpr const char* kBoardHeads = "LCD  CH1-CH8   锁定  运行  最后回复";
// The three lamp marks are of ambiguous width in Unicode: a terminal set up for East Asian text
// may draw them two cells wide, so one character is not certain to be one column.
inline constexpr const char* kLampOn = "●";
inline constexpr const char* kLampOff = "○";
inline constexpr const char* kLampMasked = "×";
inline constexpr const char* kBoardLocked = "锁定";
inline constexpr const char* kBoardUnlocked = "-";
inline constexpr const char* kBoardRunning = "运行";
inline constexpr const char* kBoardStopped = "停止";
inline constexpr const char* kBoardDamaged = "回复损坏 %1 次";
inline constexpr const char* kBoardSilent = "没有回复（%1 起）";
// Speaks of a whole line, unlike kBoardSilent, and takes three values: the line, the time since
// when, and the reason.
inline constexpr const char* kBoardPortGone = "线路 %1：串口未打开（%2 起）：%3";
inline constexpr const char* kBoardLegend = "输出名称：";
inline constexpr const char* kEventBack = "又有回复";
inline constexpr const char* kEventPortBack = "线路 %1：串口已恢复";
inline constexpr const char* kClockFormat = "HH:mm:ss";
inline constexpr const char* kMinuteFormat = "HH:mm";
inline constexpr const char* kWatchStopped = "监视已停止";
// Repeats the three examples of kBoardHint; a change to the syntax of typed operations touches
// both texts.
inline constexpr const char* kBadCommandLine =
    "无法识别的操作：%1（例如 on 1号线 03 3、all-off 1号线 C8、line-on 2号线）";
inline constexpr const char* kNothingToWatch = "这些线路上没有机器可以监视";
// The numbers do not follow the reading order: %1, the text as given, stands last, and %2, the
// upper limit, comes before it.
inline constexpr const char* kBadRoundEvery = "--every 应为 0 到 %2 毫秒：%1";
inline constexpr const char* kBadRounds = "--rounds 应为 1 或更大的整数：%1";

// site switch.
inline constexpr const char* kSwitchNeedsLine = "需要 --line";
inline constexpr const char* kSwitchNeedsAddress = "%1 需要 --address";
inline constexpr const char* kLineActionNoAddress = "%1 作用于整条线路，不带 --address";
// The same ten actions are listed in kSwitchActionHelp, so a new action has to be added in both.
inline constexpr const char* kBadAction =
    "未知的操作：%1（on、off、all-on、all-off、sequence-on、sequence-off、lock、unlock、"
    "line-on、line-off）";
inline constexpr const char* kBadChannelOption = "--channel 应为 1 到 8：%1";
inline constexpr const char* kSwitchNeedsChannel = "%1 需要 --channel（1 到 8）";
inline constexpr const char* kNoChannel = "%1 不带 --channel";
inline constexpr const char* kNoSuchSiteLine = "现场文件中没有这条线路：%1";
inline constexpr const char* kNoSuchSiteMachine = "%1 上没有地址 %2 的机器";

// site log.
inline constexpr const char* kLogHeads = "时间|技术人员|操作|线路|结果|写出的文件";
// Case matters in Qt's formats: MM is the month and mm the minutes, and HH runs from 00 to 23.
inline constexpr const char* kLogTimeFormat = "yyyy-MM-dd HH:mm:ss";
inline constexpr const char* kLogBackup = "备份 %1";
inline constexpr const char* kLogReport = "报告 %1";
inline constexpr const char* kLogEmpty = "记录 %1 中没有记录";
// site log --operations: the operations record of a served site.
inline constexpr const char* kOperationsHelp =
    "列出服务的操作记录（页面、API、日程所做的每个操作：谁、从哪里、结果），而不是技术人员的现场记"
    "录";
inline constexpr const char* kLogStateDirHelp =
    "加 --operations 时：服务的状态文件夹（默认：现场文件所在的文件夹）";
inline constexpr const char* kStateDirOnlyOperations = "--state-dir 只与 --operations 一起用";
// Nine headings in one string, parted by |, so a heading cannot contain that character itself.
inline constexpr const char* kOperationsHeads = "时间|来源|谁|地址|操作|线路|机器|输出|结果";
inline constexpr const char* kOperationsEmpty = "状态文件夹 %1 中没有操作记录";
// Each row pairs an identifier with its Chinese text. Only the right-hand side is wording; the
// left-hand side is a key.
inline constexpr const char* kOperationSources[][2] = {
    {"page", "页面"}, {"api", "API"}, {"schedule", "日程"}, {"mqtt", "MQTT"}};
// "held" and "hold" differ: "hold" is the act of pausing the schedules, while "held" marks an
// operation that was not carried out because of a pause.
inline constexpr const char* kOperationKinds[][2] = {{"missed", "错过（未执行）"},
                                                     {"held", "暂停中（未执行）"},
                                                     {"hold", "暂停日程"},
                                                     {"hold-end", "结束暂停"},
                                                     {"schedules", "修改日程"}};
inline constexpr const char* kBadSince =
    "--since 应为日期（2026-12-16）或 ISO 8601 时间（2026-12-16T02:00:00Z）：%1";

// The options' help.
inline constexpr const char* kWatchLineHelp = "只监视这条线路（可重复）";
// The default of 0 is written into the wording, so it has to change along with the option's real
// default.
inline constexpr const char* kWatchEveryHelp = "每条线路一轮至少多少毫秒（默认 0：按线路的速度）";
inline constexpr const char* kWatchJsonHelp = "每个事件输出一行 JSON（标准输出不是终端时也是如此）";
inline constexpr const char* kWatchRoundsHelp = "每条线路查询 N 轮后结束";
inline constexpr const char* kSwitchLineHelp = "线路名称";
inline constexpr const char* kSwitchAddressHelp = "机器地址（整条线路的操作不带）";
inline constexpr const char* kSwitchActionHelp =
    "on、off（某一路，带 --channel）、all-on、all-off、sequence-on、sequence-off、lock、unlock、"
    "line-on、line-off（整条线路）";
inline constexpr const char* kSwitchChannelHelp = "第几路，1 到 8";
inline constexpr const char* kSwitchJsonHelp = "结果输出为一行 JSON";
inline constexpr const char* kLogSinceHelp =
    "只列出这天（2026-12-16）或这个时间（ISO 8601）以后的记录";

}  // namespace cmdlookup::cli
