// The command sheet's own texts, in one place: its columns, the functions' rows, the 说明 section
// and the messages of its files.
#pragma once

namespace cmdlookup::sheet_texts {

// The columns, left to right.
inline constexpr const char* kColumns[] = {"线路", "机器", "地址", "功能", "输出", "指令", "回复"};

inline constexpr const char* kTitle = "指令表";
inline constexpr const char* kTitleOf = "指令表 %1";
inline constexpr const char* kNotesSheet = "说明";
// The sheet of machines given by address alone, in no site.
inline constexpr const char* kAddressesSheet = "指令";

// The forms a frame is written in, beside the five of the device window's "复制为".
inline constexpr const char* kDecimalLabel = "十进制 (85,1,160)";

// Replies: %1 the length, %2 the bytes it starts with, in the sheet's form.
inline constexpr const char* kStatusReply =
    "回复 %1 字节，以 %2 开头，其后 D1 D2 D3 校验位；D1 位0 LCD、位1 锁定、位2 运行，"
    "D2 为 CH1..CH8 输出（位0 为 CH1），D3 为 CH1..CH8 屏蔽";
inline constexpr const char* kMachineReply =
    "回复 %1 字节，以 %2 开头，其后 18 个延时（开机 LCD、CH1..CH8，关机 LCD、CH1..CH8）、"
    "级联（%3 级联 / %4 非级联）、级联启动、锁定（%5 锁定 / %6 非锁定）、校验位；没有机器则不回复";

// The 说明 section: a heading and its text, row by row.
inline constexpr const char* kSiteName = "现场";
inline constexpr const char* kProject = "项目";
inline constexpr const char* kCustomer = "客户";
inline constexpr const char* kTechnician = "技术员";
inline constexpr const char* kNote = "备注";
inline constexpr const char* kLineHeading = "线路 %1";
// %1 the port, %2 the baud rate, %3 the framing (8N1), %4 its meaning, %5 how many machines.
inline constexpr const char* kLineSerial = "串口 %1，%2 波特，%3（%4），%5 台机器";
inline constexpr const char* kDefaultSerial = "串口设置";
inline constexpr const char* kDefaultSerialText = "%1 波特，%2（%3）";
inline constexpr const char* kFramingMeaning = "%1 个数据位，%2，%3 个停止位";
inline constexpr const char* kParityNone = "无校验";
inline constexpr const char* kParityEven = "偶校验";
inline constexpr const char* kParityOdd = "奇校验";
inline constexpr const char* kParitySpace = "空校验";
inline constexpr const char* kParityMark = "标记校验";
inline constexpr const char* kNotationHeading = "写法";
inline constexpr const char* kNotation = "本表的指令写作：%1，例如 %2（机器 01 开启 CH3）";
inline constexpr const char* kCheckHeading = "校验位";
inline constexpr const char* kCheck =
    "每条指令的最后一个字节是校验位，为起始字节之后各字节的异或，表中已算好，照抄即可；"
    "改动任何一个字节都要重新计算（用 cmdlookup frame 或主窗口）。";
inline constexpr const char* kFormsHeading = "中控里的写法";
inline constexpr const char* kForms =
    "同一条指令在常见中控里的写法：\n"
    "  转义字符串 \\x55\\x01\\xA0\\x00\\x03\\xA2：Crestron（SIMPL、SIMPL+ 的串口字符串）、"
    "Extron、Q-SYS（Lua 字符串）等以字符串发送的系统；\n"
    "  美元符列表 $55,$01,$A0,$00,$03,$A2：AMX NetLinx 的 SEND_STRING 表达式；\n"
    "  十进制列表 85,1,160,0,3,162：接受十进制字节列表的系统（如 AMX 的十进制写法、"
    "部分国产中控的字节表）；\n"
    "  空格分隔或紧凑的十六进制 55 01 A0 00 03 A2：国产中控和串口调试工具的“十六进制发送”；\n"
    "  C 数组 0x55, 0x01, …：自己编写的程序。\n"
    "用 cmdlookup sheet --form 选择写法（spaced、compact、c、escaped、dollar、decimal）。";
inline constexpr const char* kBytesHeading = "注意";
inline constexpr const char* kBytesWarning =
    "指令中大于 7F 的字节（例如 A0、AA）必须按字节发送。若在中控程序里把它们写进普通文本"
    "字符串发送，有的系统会按 UTF-8 编码，A0 变成 C2 A0 两个字节，机器收到的就不是这条指令。"
    "请使用系统的十六进制、转义或字节列表写法，并用串口监视确认发出的字节。";
inline constexpr const char* kRepliesHeading = "回复";
inline constexpr const char* kReplies =
    "只有状态查询和机器查询有回复；“回复”列写出回复的长度、开头的字节和各字节的含义。"
    "其余指令机器不回复。所有机器开启、所有机器关闭以广播地址 00 发给整条线路。";

// Messages. %1 is the file.
inline constexpr const char* kUnknownFileType =
    "无法识别的指令表文件类型：%1（应为 .xlsx、.csv、.html 或 .pdf）";
inline constexpr const char* kNoFolder = "文件夹不存在：%1";
inline constexpr const char* kCannotWriteXlsx = "无法生成指令表 %1：%2";

}  // namespace cmdlookup::sheet_texts
