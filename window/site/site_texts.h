// Every text the site window ("现场") shows, in one place. The outcomes of the machines, the
// totals and the settings in brief come from site/, the file's messages from its reader.
#pragma once

namespace cmdlookup::site_texts {

// In the device window.
inline constexpr char kOpenButton[] = "现场(&Z)…";
inline constexpr char kOpenHint[] = "打开现场窗口：整个现场的线路、机器和设置，一次写入或校验";

inline constexpr char kWindowTitle[] = "现场 — %1[*]";
inline constexpr char kUntitled[] = "未命名";

// The file.
inline constexpr char kNew[] = "新建(&N)";
inline constexpr char kOpen[] = "打开(&O)…";
inline constexpr char kSave[] = "保存(&S)";
inline constexpr char kSaveHint[] = "保存现场文件（Ctrl+S）";
inline constexpr char kSaveAs[] = "另存为(&A)…";
inline constexpr char kOpenTitle[] = "打开现场文件";
inline constexpr char kSaveTitle[] = "保存现场文件";
inline constexpr char kFilter[] = "现场文件 (*.json);;所有文件 (*)";
inline constexpr char kFileName[] = "现场.json";
inline constexpr char kOpened[] = "已打开 %1：%2 条线路，%3 台机器";
inline constexpr char kSaved[] = "已保存到 %1";
inline constexpr char kUnsavedTitle[] = "现场";
inline constexpr char kUnsavedQuestion[] = "现场 %1 有未保存的修改。保存吗？";
inline constexpr char kSaveButton[] = "保存";
inline constexpr char kDiscardButton[] = "不保存";
inline constexpr char kCancelButton[] = "取消";

// The site's texts.
inline constexpr char kSite[] = "现场";
inline constexpr char kSiteName[] = "名称(&E)：";
inline constexpr char kProject[] = "项目(&J)：";
inline constexpr char kCustomer[] = "客户(&U)：";
inline constexpr char kTechnician[] = "技术人员(&H)：";
inline constexpr char kNote[] = "备注(&B)：";

// The tables. Delete removes the chosen rows; Enter or typing edits a cell.
inline constexpr char kLines[] = "线路(&Y)";
inline constexpr char kLineName[] = "名称";
inline constexpr char kLinePort[] = "端口";
inline constexpr char kLineBaud[] = "波特率";
inline constexpr char kLineFraming[] = "格式";
inline constexpr char kLineTimeout[] = "超时(毫秒)";
inline constexpr char kLinePause[] = "间隔(毫秒)";
inline constexpr char kLinesHint[] =
    "端口如 "
    "ttyUSB0、COM3、socket://主机:端口；波特率、格式、超时和间隔留空时用默认值（9600、8N1、500、"
    "100）；Delete 删除所选行";
inline constexpr char kAddLine[] = "添加线路(&I)";
inline constexpr char kNewLineName[] = "%1号线";

inline constexpr char kMachines[] = "机器(&Z)";
inline constexpr char kMachineName[] = "名称（位置）";
inline constexpr char kMachineLine[] = "线路";
inline constexpr char kMachineAddress[] = "地址";
inline constexpr char kMachineProfile[] = "方案";
inline constexpr char kMachineOutputs[] = "输出名称";
inline constexpr char kMachineOutcome[] = "结果";
inline constexpr char kMachinesHint[] =
    "地址为 01 到 FF "
    "的十六进制数；方案填方案表中的名称，或“自有设置”（机器自带的设置）；输出名称为 "
    "CH1 到 CH8 的 8 个名称，以“；”分隔，没有名称的留空，例如 投影机；功放 "
    "1；；；；；；幕布；Delete "
    "删除所选行";
inline constexpr char kAddMachine[] = "添加机器(&M)";
inline constexpr char kOwnSettings[] = "自有设置";
// A machine's output names in one cell, CH1 to CH8; spaces around a separator are not kept.
inline constexpr char kOutputSeparator[] = "；";
inline constexpr char kOutputCount[] = "应有 8 个名称，以“；”分隔（没有名称的留空），现有 %1 个";
inline constexpr char kOutputName[] = "CH%1 的名称 \"%2\"：应为%3";

inline constexpr char kProfiles[] = "方案(&Q)";
inline constexpr char kProfileName[] = "名称";
inline constexpr char kProfileBrief[] = "设置";
inline constexpr char kNewProfile[] = "新方案(&P)";
inline constexpr char kNewProfileHint[] =
    "用主窗口间隔表的延时和“机器设置”中写入时的级联、锁定新建一个方案";
inline constexpr char kNewProfileName[] = "设置%1";
inline constexpr char kLoadProfile[] = "载入间隔表(&L)";
inline constexpr char kLoadProfileHint[] =
    "把所选方案的延时填入主窗口的间隔表，级联和锁定填入“机器设置”中写入时的选择，在那里修改";
inline constexpr char kTakeProfile[] = "取自间隔表(&T)";
inline constexpr char kTakeProfileHint[] =
    "用主窗口间隔表的延时和“机器设置”中写入时的级联、锁定替换所选方案";
inline constexpr char kProfileLoaded[] = "方案 %1 已填入主窗口的间隔表";
inline constexpr char kProfileTaken[] = "方案 %1 已取自主窗口的间隔表";
inline constexpr char kNoProfileChosen[] = "请先在方案表中选择一个方案";

// Faults typed into the tables, each at its cell (the fault colour, the message as its tooltip)
// and listed in the note: %1 the table, %2 the row, %3 the column, %4 why.
inline constexpr char kCellFault[] = "%1 第 %2 行 %3：%4";
inline constexpr char kLinesTable[] = "线路";
inline constexpr char kMachinesTable[] = "机器";
inline constexpr char kProfilesTable[] = "方案";
inline constexpr char kFaults[] =
    "表中有 %1 处填错（红色的格子，鼠标指向它可看原因），改好前不保存、不发送：";
inline constexpr char kMoreFaults[] = "……另有 %1 处";
inline constexpr char kEmptyCell[] = "不能为空";
inline constexpr char kSameRowValue[] = "与第 %1 行%2";
inline constexpr char kSameName[] = "同名";
inline constexpr char kSameAddress[] = "在同一条线路上，地址相同";
inline constexpr char kNoSuchPort[] = "这台电脑上找不到串口 %1";
// A line left out of a check or a write: %1 the line, %2 why.
inline constexpr char kLineLeftOut[] = "%1 未运行：%2";

// The operations.
inline constexpr char kScanSite[] = "扫描现场(&C)";
inline constexpr char kScanHint[] =
    "查询每条线路上从这个地址到那个地址的每台机器，回复的机器加入机器表（已有的不变）";
inline constexpr char kScanFrom[] = "从(&F)：";
inline constexpr char kScanTo[] = "到(&G)：";
inline constexpr char kApply[] = "写入并校验全部(&W)";
inline constexpr char kApplyHint[] =
    "先把每台机器现有的设置读入现场文件旁的备份，再写入表中的设置并读回逐项校验";
inline constexpr char kCheck[] = "仅校验(&K)";
inline constexpr char kCheckHint[] = "读回每台机器的设置，与表中的逐项比较，不写入";
inline constexpr char kCancel[] = "取消(&X)";
inline constexpr char kExport[] = "导出报告(&R)…";
inline constexpr char kExportTitle[] = "导出调试报告";
inline constexpr char kExportFilter[] = "调试报告 (*.html *.pdf)";
inline constexpr char kExportName[] = "%1-报告.html";
inline constexpr char kExported[] = "报告已导出到 %1";
inline constexpr char kNothingToExport[] = "还没有校验或写入的结果可以导出";
inline constexpr char kProgress[] = "%1：%v/%m";
// An apply reads every machine into the backup first, then writes.
inline constexpr char kReadProgress[] = "%1 读入备份：%v/%m";
inline constexpr char kWriteProgress[] = "%1 写入：%v/%m";
inline constexpr char kExportSheet[] = "导出指令表(&D)…";
inline constexpr char kExportSheetHint[] =
    "把现场每台机器的每条指令（带校验位）按所选写法写成表格，供中控编程使用；"
    "文件类型由扩展名决定";
inline constexpr char kSheetForm[] = "写法(&V)：";
inline constexpr char kSheetTitle[] = "导出指令表";
inline constexpr char kSheetFilter[] = "指令表 (*.xlsx *.csv *.html *.pdf)";
inline constexpr char kSheetName[] = "%1-指令表.xlsx";
// %1 the file, %2 lines, %3 machines, %4 frames.
inline constexpr char kSheetExported[] = "指令表已导出到 %1：%2 条线路，%3 台机器，%4 条指令";

inline constexpr char kApplyTitle[] = "写入并校验全部";
inline constexpr char kApplyQuestion[] =
    "将写入并校验 %1 台机器：%2。\n写入前先把每台机器现有的设置读入备份 %3。";
inline constexpr char kApplyLine[] = "%1 %2 台";
inline constexpr char kApplyLineSeparator[] = "，";
inline constexpr char kWriteButton[] = "写入";
inline constexpr char kSaveFirst[] = "请先保存现场文件：备份放在它的旁边";

inline constexpr char kRunning[] = "正在进行…";
inline constexpr char kBackupWritten[] = "备份：%1";
inline constexpr char kFinished[] = "完成：%1";
inline constexpr char kCancelled[] = "已取消：%1";
inline constexpr char kPortFailed[] = "%1：%2";
inline constexpr char kScanFinished[] = "扫描完成：找到 %1 台机器，新加入 %2 台";
inline constexpr char kScanCancelled[] = "扫描已取消，机器表未变";
inline constexpr char kScanNotKept[] = "%1 地址 %2：%3";

// The window's pages: the tables, the board and the visit log (Alt and the page's number).
inline constexpr char kTablesPage[] = "表格(&1)";
inline constexpr char kBoardPage[] = "监视(&2)";
inline constexpr char kLogPage[] = "记录(&3)";

// The board.
inline constexpr char kWatch[] = "开始监视";
inline constexpr char kWatchHint[] =
    "不停地向每条线路上的每台机器发状态查询，把每台机器的输出、锁定和回复显示在下面；"
    "监视时表格不能编辑，扫描、写入和校验要等监视停止";
inline constexpr char kStopWatch[] = "停止监视";
inline constexpr char kBoardHint[] =
    "点击指示灯开关这一路；方向键在机器之间移动，数字键 1 到 8 开关对应的一路，"
    "回车或菜单键打开这台机器的菜单；线路名称的按钮给出整条线路的操作";
inline constexpr char kNotWatching[] = "未在监视。";
inline constexpr char kWatching[] = "正在监视 %1 条线路上的 %2 台机器";
// %1 the line, %2 its port, %3 how many machines.
inline constexpr char kLineHeader[] = "%1 · %2 · %3 台";
inline constexpr char kLineGone[] = "%1 · %2 · 串口未打开：%3";
inline constexpr char kSilentSince[] = "没有回复（%1 起）";
inline constexpr char kDamagedCount[] = "回复损坏 %1 次";
inline constexpr char kNoStateYet[] = "等待回复…";
inline constexpr char kUnreachable[] = "串口未打开，状态未知";
inline constexpr char kLastDamaged[] = "回复损坏 %1 次 · %2";
inline constexpr char kOutputItem[] = "%1：%2";
inline constexpr char kOutputOn[] = "开着，点按关闭";
inline constexpr char kOutputOff[] = "关着，点按开启";
inline constexpr char kOutputUnknown[] = "状态未知";
inline constexpr char kLastSeen[] = "回复于 %1";
inline constexpr char kLockedMark[] = "已锁定";
inline constexpr char kTileName[] = "%1 地址 %2";
inline constexpr char kUnnamed[] = "（未命名）";
// An action done: %1 the machine ("1号线 地址 03（3楼配电间）" or a line's name), %2 what was
// done, %3 its result.
inline constexpr char kActed[] = "%1：%2：%3";
inline constexpr char kMachinePlace[] = "%1 地址 %2（%3）";
inline constexpr char kMachinePlaceUnnamed[] = "%1 地址 %2";
inline constexpr char kSwitchMachine[] = "对 %1 执行“%2”？";
inline constexpr char kSwitchLine[] = "对 %1 上的全部 %2 台机器执行“%3”？";
inline constexpr char kSwitchButton[] = "执行";

// The visit log.
inline constexpr char kLogHint[] = "现场文件旁的记录文件中，每次扫描、写入、校验和开关各一条";
inline constexpr char kLogTime[] = "时间";
inline constexpr char kLogTechnician[] = "技术人员";
inline constexpr char kLogKind[] = "操作";
inline constexpr char kLogLines[] = "线路";
inline constexpr char kLogOutcome[] = "结果";
inline constexpr char kLogFiles[] = "备份与报告";
inline constexpr char kLogNoFile[] = "现场文件保存后，每次操作都记在它旁边的记录文件中";
inline constexpr char kLogShown[] = "%1：%2 条记录";
inline constexpr char kLogNotWritten[] = "记录未写入：%1";
inline constexpr char kLogListSeparator[] = "，";
inline constexpr char kLogCancelled[] = "已取消";

}  // namespace cmdlookup::site_texts
