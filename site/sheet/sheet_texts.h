// The command sheet's own texts, in one place: its columns, the functions' rows, the 说明 section
// and the messages of its files.
#pragma once

namespace cmdlookup::sheet_texts {

// The columns, left to right.
inline constexpr const char* kColumns[] = {"代号", "线路", "机器", "地址",
                                           "功能", "输出", "指令", "回复"};

inline constexpr const char* kTitle = "指令表";
inline constexpr const char* kTitleOf = "指令表 %1";
inline constexpr const char* kNotesSheet = "说明";
// The sheet of machines given by address alone, in no site.
inline constexpr const char* kAddressesSheet = "指令";

// The forms a frame is written in, beside the five of the device window's "复制为".
inline constexpr const char* kDecimalLabel = "十进制 (85,1,160)";
inline constexpr const char* kPythonLabel = "Python 字节串 (b\"\\x55\\x01\\xA0\")";

// A machine's planned settings in the 输出 column: on the interval command's row %1 the
// power-on delays and %2 the power-off delays (each a time with its unit); on the cascade save's
// row %1 the cascade and %2 the lock.
inline constexpr const char* kPlannedDelays = "开机 %1；关机 %2";
inline constexpr const char* kPlannedCascade = "%1；%2";
inline constexpr const char* kDelaySeparator = "、";

// Replies: %1 the length, %2 the bytes it starts with, in the sheet's form; the bytes after,
// in the form's base.
inline constexpr const char* kStatusReply =
    "回复 %1 字节，以 %2 开头，其后 D1 D2 D3 校验位；D1 位0 LCD、位1 锁定、位2 运行，"
    "D2 为 CH1..CH8 输出（位0 为 CH1），D3 为 CH1..CH8 屏蔽（详见说明）";
inline constexpr const char* kMachineReply =
    "回复 %1 字节，以 %2 开头，其后 18 个延时（开机 LCD、CH1..CH8，关机 LCD、CH1..CH8）、"
    "级联（%3 级联 / %4 非级联）、级联启动、锁定（%5 锁定 / %6 非锁定）、校验位；没有机器则不回复"
    "（详见说明）";

// The 说明 section: a heading and its text, row by row.
inline constexpr const char* kSiteName = "现场";
inline constexpr const char* kProject = "项目";
inline constexpr const char* kCustomer = "客户";
inline constexpr const char* kTechnician = "技术员";
inline constexpr const char* kNote = "备注";
inline constexpr const char* kLineHeading = "线路 %1";
// %1 the port, %2 the baud rate, %3 the framing (8N1), %4 its meaning, %5 how many machines,
// %6 how long a query's reply is waited for, %7 the pause after each frame.
inline constexpr const char* kLineSerial =
    "串口 %1，%2 波特，%3（%4），%5 台机器；状态查询和机器查询的回复最多等 %6 毫秒，"
    "过时算没有回复；每条指令发完后等 %7 毫秒再发下一条（机器保存设置需要这段时间）";
inline constexpr const char* kDefaultSerial = "串口设置";
inline constexpr const char* kDefaultSerialText =
    "%1 波特，%2（%3）；状态查询和机器查询的回复最多等 %4 毫秒，过时算没有回复；"
    "每条指令发完后等 %5 毫秒再发下一条（机器保存设置需要这段时间）";
inline constexpr const char* kFramingMeaning = "%1 个数据位，%2，%3 个停止位";
inline constexpr const char* kParityNone = "无校验";
inline constexpr const char* kParityEven = "偶校验";
inline constexpr const char* kParityOdd = "奇校验";
inline constexpr const char* kParitySpace = "空校验";
inline constexpr const char* kParityMark = "标记校验";
// A line framed with fewer than 8 data bits: %1 the data bits, %2 the highest byte that passes,
// %3 and %4 the lowest and highest mode byte.
inline constexpr const char* kNarrowLineHeading = "线路 %1 注意";
inline constexpr const char* kNarrowLine =
    "这条线路是 %1 个数据位：只能传送不大于 %2 的字节，而每条指令的模式字节都在 %3 到 %4 之间，"
    "机器收不到任何一条完整的指令。请把中控和串口服务器上这条线路设为 8 个数据位。";
inline constexpr const char* kIdHeading = "代号";
inline constexpr const char* kId =
    "“代号”列是每条指令固定的英文名，可直接用作中控驱动里的指令名：L 后是线路在现场文件里的"
    "序号，M 后是机器地址（十六进制），其后是功能，例如 L1_M03_CH1_ON（第 1 条线路、地址 03 "
    "的 CH1 开启）、L1_ALL_OFF（第 1 条线路的所有机器关闭）；不用现场文件时没有 L 部分。"
    "同一个现场文件每次生成的代号都相同。";
inline constexpr const char* kNotationHeading = "写法";
inline constexpr const char* kNotation = "本表的指令写作：%1，例如 %2（机器 01 开启 CH3）";
inline constexpr const char* kCheckHeading = "校验位";
// %1 a frame, %2 its bytes between the start byte and the check byte, %3 the check byte.
inline constexpr const char* kCheck =
    "每条指令的最后一个字节是校验位：起始字节之后、校验位之前各字节的异或（XOR）。"
    "例如 %1：%2 = %3。表中已算好，照抄即可；改动任何一个字节都要重新计算"
    "（用 cmdlookup frame 或主窗口）。";
inline constexpr const char* kXor = " XOR ";
inline constexpr const char* kStatusLayoutHeading = "状态查询的回复";
// %1 the start byte, %2 the mark, %3 an example reply, %4 its address.
inline constexpr const char* kStatusLayout =
    "7 个字节：起始 %1、地址、%2、D1、D2、D3、校验位。D1：位0 LCD（1 为亮）、位1 锁定"
    "（1 为锁定）、位2 运行（1 为运行），其余位不用。D2：8 路输出，位0 为 CH1 … 位7 为 CH8，"
    "1 为开。D3：8 路的屏蔽，位序同 D2，1 为屏蔽（该路不会开启）。设备资料没有写明 D2、D3 "
    "的位序，本工具按位0 为 CH1 读。例：%3，即机器 %4 的 LCD 亮、在运行、未锁定，CH1 和 CH3 "
    "开，没有屏蔽。";
inline constexpr const char* kMachineLayoutHeading = "机器查询的回复";
// %1 the start byte, %2 the mark, %3/%4 cascaded or not, %5/%6 locked or not, %7 a delay byte
// of half seconds and %8 its time, %9 a delay byte of minutes and %10 its time, %11 an example
// reply and %12 its address.
inline constexpr const char* kMachineLayout =
    "25 个字节：起始 %1、地址、%2、9 个开机延时（LCD、CH1..CH8）、9 个关机延时（LCD、"
    "CH1..CH8）、级联（%3 级联 / %4 非级联）、级联启动、锁定（%5 锁定 / %6 非锁定）、校验位；"
    "没有这台机器则不回复。每个延时一个字节：位7 为 0 时低 7 位是半秒数（%7 为 %8），位7 为 1 "
    "时低 7 位是分钟数（%9 为 %10）。设备资料的机器查询备注把前者写作秒，间隔时间设置的备注写作"
    "半秒，本工具按半秒读写。例（机器 %12 的设置）：%11";
inline constexpr const char* kOtherRepliesHeading = "其余指令";
inline constexpr const char* kOtherReplies =
    "设备资料没有说其余指令是否回复。本工具发出后不等回复（模拟机器也不回复）；中控不要等它们的"
    "回复，线上若有多余的字节，丢弃即可。所有机器开启、所有机器关闭以广播地址 %1 发给整条线路上"
    "的每台机器。";
inline constexpr const char* kFormsHeading = "中控里的写法";
inline constexpr const char* kForms =
    "同一条指令在常见中控里的写法：\n"
    "  转义字符串 \\x55\\x01\\xA0\\x00\\x03\\xA2：Crestron（SIMPL、SIMPL+ 的串口字符串）、"
    "Extron、Q-SYS（Lua 字符串）等以字符串发送的系统；\n"
    "  Python 字节串 b\"\\x55\\x01\\xA0\\x00\\x03\\xA2\"：以 Python 编写的系统，"
    "以 bytes 发送（例如 serial.write(b\"…\")）；\n"
    "  美元符列表 $55,$01,$A0,$00,$03,$A2：AMX NetLinx 的 SEND_STRING 表达式；\n"
    "  十进制列表 85,1,160,0,3,162：接受十进制字节列表的系统（如 AMX 的十进制写法、"
    "部分国产中控的字节表）；\n"
    "  空格分隔或紧凑的十六进制 55 01 A0 00 03 A2：国产中控和串口调试工具的“十六进制发送”；\n"
    "  C 数组 0x55, 0x01, …：自己编写的程序。\n"
    "用 cmdlookup sheet --form 选择写法（spaced、compact、c、escaped、dollar、decimal、python）。";
inline constexpr const char* kBytesHeading = "注意";
// %1 the highest byte of 7 bits, %2 and %3 the lowest and highest mode byte, %4 a mode byte and
// %5 what UTF-8 makes of it.
inline constexpr const char* kBytesWarning =
    "指令中大于 %1 的字节必须按字节发送，而每条指令的模式字节都在 %2 到 %3 之间。若在中控程序里"
    "把指令写进普通文本字符串发送，有的系统会按 UTF-8 编码，%4 变成 %5 两个字节，机器收到的就不是"
    "这条指令，每一条都是如此。Python 里要写字节串 b\"…\" 并以 bytes 发送，不要发送文本字符串。"
    "请使用系统的十六进制、转义或字节列表写法，并用串口监视确认发出的字节。";
inline constexpr const char* kCsvHeading = "CSV";
inline constexpr const char* kCsv =
    "CSV 文件是给程序读的（UTF-8，带 BOM）。用 Excel、WPS 等表格软件直接打开时，地址 01 会变成"
    "数字 1，一串数字的指令也可能变成数字：手工查看或打印请用 XLSX 或 PDF。";

// Messages. %1 is the file.
inline constexpr const char* kUnknownFileType =
    "无法识别的指令表文件类型：%1（应为 .xlsx、.csv、.html 或 .pdf）";
inline constexpr const char* kNoFolder = "指令表的文件夹不存在：%1";
inline constexpr const char* kCannotWriteXlsx = "无法生成指令表 %1：%2";
inline constexpr const char* kCannotWrite = "无法写入指令表 %1：%2";
inline constexpr const char* kSameAsSite = "指令表不能写到现场文件本身：%1";
inline constexpr const char* kNoChineseFont =
    "没有含中文字形的字体，无法生成 PDF 指令表（请安装文泉驿微米黑或 Noto Sans CJK）：%1";
inline constexpr const char* kNoGui = "PDF 指令表需要图形界面的运行环境：%1";
inline constexpr const char* kCannotDraw = "无法生成 PDF 指令表 %1";

}  // namespace cmdlookup::sheet_texts
