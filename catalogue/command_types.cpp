/*
 * Holds the constant table that drives type selection, and assembles the explanatory label texts
 * from it. CommandLogic uses the selector's index as the row number, applies the row's field rules
 * to the byte fields and builds the frame from its mode and length. Row order therefore matters:
 * the long-frame row must stay at index kIntervalType, 3. The mode byte cannot identify a row,
 * since three rows share 0xA6 and two share 0xAE. A row dropped without lowering kCommandTypeCount
 * still compiles and leaves an empty last entry.
 */
#include "catalogue/command_types.h"

#include "command/number_text.h"

namespace cmdlookup {

namespace {

using enum FrameKind;

constexpr FieldRule kFree{FieldRule::Free, {}, 0};
// Text rather than Fixed(0), so selecting a type writes these two characters without passing them
// through the radix formatting.
constexpr FieldRule kZero{FieldRule::Text, "00", 0};
// Used only by the long-frame row, whose data are the delays and not two data bytes.
constexpr FieldRule kDash{FieldRule::Text, "-", 0};

// The value is formatted when the type is selected, so it follows the input radix: 0xAA is 170 in
// decimal.
constexpr FieldRule Fixed(std::uint8_t value) {
    return {FieldRule::Fixed, {}, value};
}

constexpr std::uint8_t kStatusReplyStart = 0x57;
constexpr std::uint8_t kMachineReplyStart = 0x56;

}  // namespace

// clang-format off
const std::array<CommandType, kCommandTypeCount> kCommandTypes = {{
    {"任意设置", std::nullopt, ShortFrame, kFree, kFree, kFree,
     "本机地址+模式+数据55+数据00+校验位)",
     "备注：可输入任意合法的四个值，以便于得到任意的数据", std::nullopt, {}},
    {"读出机器地址", 0xAB, ShortFrame, kZero, kZero, kZero,
     "广播地址00+模式ab+数据00+本机地址+校验位)",
     "备注：查询地址，用广播地址0x00操作，返回值第5位为地址", std::nullopt, {}, Reply::Address},
    {"写入机器地址", 0xAA, ShortFrame, kFree, kZero, kFree,
     "目前本机地址+模式aa+数据00+修改后本机地址+校验位)",
     "备注：数据1为修改后本机地址", std::nullopt, {}},
    {"间隔时间设置", 0xA7, LongFrame, kFree, kDash, kDash,
     "本机地址+模式a7+连续发送9路开启+9路关闭的时间间隔+校验位)",
     "备注：以0.5秒或分为单位,直接输入整数值。如果以0.5秒为单位则乘以0.5即为间隔时间,\n"
     "  如以分为单位，直接读出数值", std::nullopt, {}},
    {"开启某一路", 0xA0, ShortFrame, kFree, kZero, kFree,
     "本机地址+模式a0+数据00+第几路开启+校验位)",
     "备注：数据2为00则是8路同时开启", std::nullopt, {}},
    {"关闭某一路", 0xA1, ShortFrame, kFree, kZero, kFree,
     "本机地址+模式a1+数据00+第几路关闭+校验位)",
     "备注：数据2为00则是8路同时关闭", std::nullopt, {}},
    {"打开8路", 0xA2, ShortFrame, kFree, kZero, kZero,
     "本机地址+模式a2+数据00+数据00+校验位)",
     "备注：数据2为00则是8路同时开启", std::nullopt, {}},
    {"关闭8路", 0xA3, ShortFrame, kFree, kZero, kZero,
     "本机地址+模式a3+数据00+数据00+校验位)",
     "备注：数据2为00则是8路同时关闭", std::nullopt, {}},
    {"顺序开启", 0xA4, ShortFrame, kFree, kZero, kZero,
     "本机地址+模式a4+数据00+数据00+校验位)",
     "备注：使机器顺序开启", std::nullopt, {}},
    {"逆序关闭", 0xA5, ShortFrame, kFree, kZero, kZero,
     "本机地址+模式a5+数据00+数据00+校验位)",
     "备注：将机器逆序关闭", std::nullopt, {}},
    {"非级联保存", 0xA6, ShortFrame, kFree, Fixed(0x05), kZero,
     "本机地址+模式a6+数据05+数据00+校验位)",
     "备注：机器处于不能联机状态", std::nullopt, {}},
    {"级联保存", 0xA6, ShortFrame, kFree, Fixed(0x02), kZero,
     "本机地址+模式a6+数据02+数据00+校验位)",
     "备注：机器处于可联机状态", std::nullopt, {}},
    {"级联/非级联开关", 0xA6, ShortFrame, kFree, Fixed(0x07), kZero,
     "本机地址+模式a6+数据07+数据00+校验位)",
     "备注：启动或关闭机器", std::nullopt, {}},
    {"状态查询", 0xA8, ShortFrame, kFree, kZero, kZero,
     "本机地址+模式a8+数据00+数据00+校验位)",
     "备注：机器状态查询:返回", kStatusReplyStart,
     "+id+0xb0+D1+D2+D3+校验位;其中D1的最低位D1_b0为LCD屏的状态，次低位\n"
     "  D1_b1为该机器的锁定状态位，D1_b2为机器当前的运行状态；D2为8路输出的状态；D3为8路输出的\n"
     "  屏蔽状态。", Reply::Status},
    {"机器查询", 0xA9, ShortFrame, kFree, kZero, kZero,
     "本机地址+模式a9+数据00+数据00+校验位)",
     "备注：查询该机器是否存在:如果不存在,不返回任何数据;如果存在,返回0x", kMachineReplyStart,
     "+id+0xa7+9位开启时间间隔\n"
     "  (最高位为1时，后7位数据的单位为分；最高位为0时，后7位数据的单位为秒)+9位关闭时间间隔(最高\n"
     "  位为1时，后7位数据的单位为分；最高位为0时，后7位数据的单位为秒)+级联(0x02)/非级联(0x05)+级联\n"
     "  启动数据(0x00-0x08)+锁定(0xaa)/非锁定(0x55)+校验位", Reply::Machine},
    {"锁定", 0xAE, ShortFrame, kFree, Fixed(0xAA), kZero,
     "本机地址+模式ae+数据aa+数据00+校验位)",
     {}, std::nullopt, {}},  // no remark
    {"非锁定", 0xAE, ShortFrame, kFree, Fixed(0x55), kZero,
     "本机地址+模式ae+数据55+数据00+校验位)",
     {}, std::nullopt, {}},  // no remark
    {"所有机器开启", 0xAC, ShortFrame, kZero, kZero, kZero,
     "本机地址+模式ac+数据55+数据00+校验位)",
     {}, std::nullopt, {}},  // no remark
    {"所有机器关闭", 0xAD, ShortFrame, kZero, kZero, kZero,
     "本机地址+模式ad+数据55+数据00+校验位)",
     {}, std::nullopt, {}},  // no remark
}};
// clang-format on

std::string LayoutText(const CommandType& type) {
    // Opens the bracket that each row's layout closes, so a new layout must end with its own
    // closing one.
    return "(起始+" + std::string(type.layout);
}

// The start byte's presence decides, not its value; without it remarkTail is ignored. A row with
// no remark gives an empty text, which clears the previous type's remark from the label.
std::string RemarkText(const CommandType& type) {
    std::string text(type.remark);
    if (type.replyStart) {
        text += IntToHex(*type.replyStart, 2);
        text += type.remarkTail;
    }
    return text;
}

// Describes the short frame only, whatever type is selected; the start byte comes from the
// constant, so the label follows a change to it.
std::string FrameFormatText() {
    return "格式：起始(0x" + IntToHex(kShortFrameStart, 2) +
           ")+地址+模式+数据2位+校验(地址\"异或\"模式\"异或\"数据1\"异或\"数据2)";
}

}  // namespace cmdlookup
