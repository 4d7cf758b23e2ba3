// Every text the device window and its entries in the main window show, in one place. The names
// of the frame text forms and the decodings of frames come from device/.
#pragma once

namespace cmdlookup::device_texts {

// In the main window.
inline constexpr char kOpenButton[] = "设备通信…";
inline constexpr char kCopyAs[] = "复制为";

inline constexpr char kWindowTitle[] = "设备通信";

// The connection.
inline constexpr char kConnection[] = "连接";
inline constexpr char kPort[] = "端口(&P)：";
inline constexpr char kPortHint[] =
    "选择找到的串口，或输入名称或路径（如 /dev/ttyUSB0、COM3）；网络串口服务器输入 "
    "socket://主机:端口（原始 TCP）或 rfc2217://主机:端口";
inline constexpr char kRecentNetworkPort[] = "最近用过的网络串口服务器";
inline constexpr char kRefreshPorts[] = "刷新(&R)";
inline constexpr char kBaudRate[] = "波特率(&B)：";
inline constexpr char kFraming[] = "格式(&F)：";
inline constexpr char kFramingHint[] = "数据位、校验位（N 无、E 偶、O 奇）、停止位，如 8N1";
inline constexpr char kTimeout[] = "超时(&T)：";
inline constexpr char kTimeoutSuffix[] = " 毫秒";
inline constexpr char kOpenPort[] = "打开串口(&O)";
inline constexpr char kClosePort[] = "关闭串口(&O)";
inline constexpr char kStateClosed[] = "已关闭";
inline constexpr char kStateOpen[] = "已打开：%1，%2 波特，%3";
inline constexpr char kStateOpenRaw[] = "已打开：%1（线路设置由服务器决定）";
inline constexpr char kStateConnecting[] = "正在连接 %1…";
inline constexpr char kStateLost[] = "%1；等它回来后自动重新打开…";
inline constexpr char kReconnect[] = "断开后自动重连(&E)";
inline constexpr char kReconnectHint[] =
    "串口断开（拔出适配器、服务器断开）后，每隔一两秒重新打开同一个端口，监视随之继续";
inline constexpr char kStateError[] = "出错：%1";
inline constexpr char kNoPortNamed[] = "请选择或输入串口";
inline constexpr char kBadFraming[] = "格式“%1”无法识别，应如 8N1、7E1";

// Sending.
inline constexpr char kSendCommand[] = "发送当前指令";
inline constexpr char kSendHint[] = "发送主窗口的16进制指令（Ctrl+Enter，两个窗口均可）";
inline constexpr char kUnreadableCommand[] = "指令文本无法发送：%1";
inline constexpr char kEmptyCommand[] = "指令文本为空";

// The log.
inline constexpr char kLog[] = "通信记录";
inline constexpr char kLogTime[] = "时间";
inline constexpr char kLogCount[] = "次数";
inline constexpr char kLogRepeated[] = "×%1";
inline constexpr char kLogRepeatedSince[] = "×%1，首次 %2";
inline constexpr char kLogRepeatedTip[] = "共 %1 次，首次 %2，最近 %3";
inline constexpr char kLogDirection[] = "方向";
inline constexpr char kLogBytes[] = "字节";
inline constexpr char kLogDecoding[] = "解读";
inline constexpr char kLogVerdict[] = "校验";
inline constexpr char kSentArrow[] = "发送 →";
inline constexpr char kReceivedArrow[] = "接收 ←";
inline constexpr char kNoDirection[] = "—";
inline constexpr char kUnrecognised[] = "无法识别的字节（%1 个）";
inline constexpr char kNotAFrame[] = "不是已知的帧";
inline constexpr char kDamagedReply[] = "回复校验错误：%1";
inline constexpr char kEcho[] = "回显";
inline constexpr char kBadEcho[] = "回显不符：发送的是 %1";
inline constexpr char kNoReply[] = "无回复（%1 毫秒内）";
inline constexpr char kPortOpened[] = "串口 %1 已打开";
inline constexpr char kPortClosed[] = "串口已关闭";
inline constexpr char kClearLog[] = "清除(&C)";
inline constexpr char kCopyLog[] = "复制(&Y)";
inline constexpr char kSaveLog[] = "另存为…";
inline constexpr char kSaveLogTitle[] = "保存通信记录";
inline constexpr char kSaveLogFilter[] = "文本文件 (*.txt)";
inline constexpr char kSaveLogFailed[] = "无法保存到 %1：%2";
inline constexpr char kLogSaved[] = "已保存到 %1";

// The machine's state.
inline constexpr char kState[] = "机器状态";
inline constexpr char kNoStatusYet[] = "尚无状态回复：发送“状态查询”";
inline constexpr char kStatusOf[] = "地址 %1，%2 收到";
inline constexpr char kLcd[] = "LCD";
inline constexpr char kLocked[] = "锁定";
inline constexpr char kUnlocked[] = "未锁定";
inline constexpr char kRunning[] = "运行中";
inline constexpr char kNotRunning[] = "停止";
inline constexpr char kOn[] = "开";
inline constexpr char kOff[] = "关";
inline constexpr char kMaskLegend[] = "红色斜线：屏蔽";
inline constexpr char kRawStatus[] = "D1 %1  D2 %2  D3 %3";
inline constexpr char kWatch[] = "监视(&H)";
inline constexpr char kStopWatch[] = "停止监视(&H)";
inline constexpr char kWatchHint[] =
    "每隔设定的时间向这个地址发送“状态查询”，图随机器变化；再按一次停止";
inline constexpr char kWatchAddress[] = "地址(&M)：";
inline constexpr char kWatchAddressHint[] = "要监视的机器地址（01-FF）；在扫描结果中选择机器时填入";
inline constexpr char kWatchEvery[] = "间隔(&I)：";
inline constexpr char kWatchEveryHint[] = "两次“状态查询”之间的毫秒数（100-60000）";
inline constexpr char kWatching[] = "监视中：地址 %1，每 %2 毫秒";
inline constexpr char kWatchProblems[] = "无回复 %1 次，校验错误 %2 次，最近一次在 %3";
inline constexpr char kWatchWaiting[] = "监视暂停：正在写入设置，写入结束后继续（地址 %1）";
inline constexpr char kWatchPortLost[] = "监视暂停：串口已断开，重新打开后继续（地址 %1）";
inline constexpr char kWatchStopped[] = "监视已停止";
inline constexpr char kWatchStoppedBecause[] = "监视已停止：%1";

// The machine's settings.
inline constexpr char kSettings[] = "机器设置";
inline constexpr char kNoMachineYet[] = "尚无机器回复：发送“机器查询”或扫描";
inline constexpr char kMachineOf[] = "地址 %1，%2 收到";
inline constexpr char kCascade[] = "级联：";
inline constexpr char kCascadeStart[] = "级联启动：";
inline constexpr char kLock[] = "锁定：";
inline constexpr char kValueWithRaw[] = "%1（%2）";
inline constexpr char kLoadIntervals[] = "载入间隔表";
inline constexpr char kLoadHint[] =
    "在主窗口选择“间隔时间设置”并填入地址和这些延时，级联和锁定填入“写入时”的选择";
inline constexpr char kCannotLoad[] = "这条机器回复无法载入：%1";
inline constexpr char kLoaded[] = "已载入地址 %1 的设置：延时已填入主窗口的间隔表，写入时：%2，%3";

// Settings files, and writing settings with a read-back check.
inline constexpr char kWriteChoices[] = "写入时：";
inline constexpr char kCascadeChoiceHint[] = "写入机器的级联方式（级联保存或非级联保存）";
inline constexpr char kLockChoiceHint[] = "写入机器的锁定（锁定或非锁定）";
inline constexpr char kSaveSettings[] = "保存(&V)…";
inline constexpr char kSaveSettingsHint[] = "把最近一次机器回复的设置存为文件";
inline constexpr char kOpenSettings[] = "打开(&N)…";
inline constexpr char kOpenSettingsHint[] =
    "打开设置文件：延时填入主窗口的间隔表，级联和锁定填入这里";
inline constexpr char kWriteAndCheck[] = "写入并校验";
inline constexpr char kWriteAndCheckButton[] = "写入并校验(&K)";
inline constexpr char kWriteAndCheckHint[] =
    "把主窗口间隔表的延时和这里的级联、锁定写入主窗口地址的机器，再读回逐项校验";
inline constexpr char kSaveSettingsTitle[] = "保存机器设置";
inline constexpr char kOpenSettingsTitle[] = "打开机器设置";
inline constexpr char kSettingsFilter[] = "机器设置 (*.json);;所有文件 (*)";
inline constexpr char kSettingsFileName[] = "机器-%1.json";
inline constexpr char kSettingsSaved[] = "设置已保存到 %1";
inline constexpr char kSettingsOpened[] = "已打开 %1：延时已填入主窗口的间隔表，写入时：%2，%3";
inline constexpr char kNothingToSave[] = "尚无机器回复可保存";
inline constexpr char kCannotKeep[] = "这条机器回复无法保存：%1";
// The ranges in these are written in the radix of the entry: 00-78 and 01-FF in hex, 0-120 and
// 1-255 in decimal.
inline constexpr char kBadDelayEntry[] = "%1 的“%2”不是 %3 的%4数，未写入";
inline constexpr char kEmptyDelayEntry[] = "%1 为空，未写入";
inline constexpr char kBadWriteAddress[] = "主窗口的地址“%1”不是 %2 的%3数，未写入";
inline constexpr char kEmptyWriteAddress[] = "主窗口的地址为空，未写入";
inline constexpr char kHexRadix[] = "十六进制";
inline constexpr char kDecimalRadix[] = "十进制";
inline constexpr char kConfirmWrite[] =
    "将把以下设置写入 %1 台机器（地址 %2），然后用“机器查询”读回逐项校验。";
inline constexpr char kConfirmFrames[] = "发往地址 %1 的帧，依次：";
inline constexpr char kConfirmSettings[] = "写入的设置：";
inline constexpr char kWriteButton[] = "写入";
inline constexpr char kCancelButton[] = "取消";
inline constexpr char kWritingTo[] = "正在写入地址 %1（%2/%3）";

// The bus scan.
inline constexpr char kScan[] = "总线扫描";
inline constexpr char kScanFrom[] = "从地址(&A)：";
inline constexpr char kScanTo[] = "到：";
inline constexpr char kStartScan[] = "扫描(&S)";
inline constexpr char kCancelScan[] = "取消";
inline constexpr char kUseAddress[] = "填入地址(&U)";
inline constexpr char kScanHint[] = "双击或按回车把机器的地址填入主窗口";
inline constexpr char kScanning[] = "已查询到地址 %1（%2/%3）";
inline constexpr char kScanDone[] = "扫描完成：找到 %1 台机器";
inline constexpr char kScanCancelled[] = "扫描已取消：找到 %1 台机器";
inline constexpr char kFoundMachine[] = "地址 %1：%2";
inline constexpr char kAddressFixed[] = "当前指令类型的地址是固定的，未填入";
inline constexpr char kWriteSelected[] = "写入所选机器(&W)";
inline constexpr char kWriteSelectedHint[] =
    "把“机器设置”中写入的设置写入列表中选中的机器（Ctrl 或 Shift 多选，Ctrl+A 全选），逐台读回校验";
inline constexpr char kCancelWrite[] = "取消写入(&X)";
inline constexpr char kWriteResults[] = "写入结果";
inline constexpr char kCopyResults[] = "复制结果(&L)";
inline constexpr char kCopyResultsHint[] = "复制选中的结果行（未选中时复制全部），Ctrl+C 亦可";
inline constexpr char kSaveResults[] = "保存结果(&G)…";
inline constexpr char kSaveResultsTitle[] = "保存写入结果";
inline constexpr char kResultsFileName[] = "cmdlookup-write.txt";
inline constexpr char kResultsSaved[] = "写入结果已保存到 %1";
inline constexpr char kNoneSelected[] = "请先在列表中选择机器";
inline constexpr char kWriteDone[] = "写入完成：%1 台中 %2 台读回一致";
inline constexpr char kWriteCancelled[] = "写入已取消：%1 台中 %2 台读回一致";

// The paste box.
inline constexpr char kPaste[] = "粘贴解读";
inline constexpr char kPasteHint[] = "粘贴一条回复或指令，如 57 01 B0 07 FF 00 49";
inline constexpr char kPasteBytes[] = "字节：%1";
inline constexpr char kPasteValue[] = "  %1：%2（%3）";

// Giving a new machine its address.
inline constexpr char kAddressing[] = "设定地址";
inline constexpr char kPlannedAddress[] = "计划地址(&J)：";
inline constexpr char kStockAddress[] = "出厂地址(&Q)：";
inline constexpr char kStockAddressHint[] =
    "不知道时留空：用读出机器地址读出，线上须只有一台新机器";
inline constexpr char kStartAddressing[] = "设定地址(&D)";
inline constexpr char kAddressingHelp[] =
    "一次只接一台新机器。出厂地址未知时，线上只能有这一台机器；填了出厂地址（或已从第一台读出）后，"
    "已设定地址的机器可以留在线上。每一步都检查，出错时不写入。";
inline constexpr char kBadPlannedAddress[] = "计划地址应为 01 到 FF 的十六进制数：%1";
inline constexpr char kBadStockAddress[] = "出厂地址应为 01 到 FF 的十六进制数，或留空：%1";
inline constexpr char kEmptyPlannedAddress[] = "计划地址为空";
inline constexpr char kAddressingNeedsPort[] = "串口未打开";
inline constexpr char kAddressingBusy[] = "线路正忙（正在写入设置），稍后再试";
inline constexpr char kStepFailed[] = "✗ %1";
inline constexpr char kStepOk[] = "✓ %1";

}  // namespace cmdlookup::device_texts
