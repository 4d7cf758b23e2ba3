// The MQTT side's own texts, in one place: what `result` says of a command refused, what Home
// Assistant shows, and what `cmdlookup serve --mqtt` says of its options and its connection.
#pragma once

namespace cmdlookup::mqtt_texts {

// A command refused (on `result`); nothing is sent then.
inline constexpr char kRetainedCommand[] =
    "拒绝执行保留（retain）消息中的命令：它留在代理上，每次连接都会再次送达。"
    "清除它：mosquitto_pub -t '%1' -r -n";
inline constexpr char kPayloadTooLong[] = "命令内容超过 %1 字节";
inline constexpr char kBadOnOff[] = "应为 ON 或 OFF：%1";
inline constexpr char kUnknownMachineAction[] =
    "未知的操作：%1（应为 all-on、all-off、sequence-on、sequence-off、lock 或 unlock）";
inline constexpr char kUnknownLineAction[] = "未知的线路操作：%1（应为 all-on 或 all-off）";
inline constexpr char kNoSuchLine[] = "现场没有线路 %1（线路按现场文件中的顺序为 L1、L2 …）";
inline constexpr char kNoSuchMachine[] = "线路 %1 没有地址为 %2 的机器";
inline constexpr char kBadOutput[] = "输出应为 CH1 到 CH8：%1";
inline constexpr char kBadMachine[] = "机器应为 M 加两位十六进制地址（M01 到 MFF）：%1";

// Home Assistant's names.
inline constexpr char kDeviceName[] = "%1（%2）";
inline constexpr char kUnnamedMachine[] = "地址 %1";
inline constexpr char kPanelLock[] = "面板锁定";
inline constexpr char kModel[] = "8 路电源时序器";

// The options.
inline constexpr char kBadUrl[] =
    "无法识别的 MQTT 代理地址：%1（应为 mqtt://主机[:端口] 或 mqtts://主机[:端口]）";
inline constexpr char kNoTls[] = "此版本不支持 mqtts://：它的 MQTT 库没有 TLS";
inline constexpr char kCaWithoutTls[] = "--mqtt-ca 只用于 mqtts:// 的代理：%1";
inline constexpr char kCannotReadCredentials[] = "无法读取凭据文件 %1：%2";
inline constexpr char kCredentialsReadable[] = "凭据文件 %1 其他用户也能读取：请先 chmod 600 %1";
inline constexpr char kBadCredentials[] =
    "凭据文件 %1 应为两行：第一行用户名，第二行密码（用户名不能为空）";
inline constexpr char kPlainCredentials[] =
    "不会把用户名和密码以明文（mqtt://）发给另一台机器上的代理 %1：请用 mqtts://，"
    "或明确给出 --mqtt-credentials-unencrypted";
inline constexpr char kCannotReadCa[] = "无法读取 CA 证书文件 %1：%2";
inline constexpr char kNoSiteId[] =
    "现场名称“%1”不是纯 ASCII 文本，现场文件也没有 site.id：请在现场文件中给出 site.id，"
    "或用 --mqtt-site 给出（ASCII 字母、数字、- 和 _，最多 32 个）";
inline constexpr char kBadSiteId[] =
    "现场标识不可用：%1（只能是 ASCII 字母、数字、- 和 _，1 到 32 个）";
inline constexpr char kBadPrefix[] =
    "主题前缀不可用：%1（各段只能是 ASCII 字母、数字、- 和 _，以 / 分隔）";
inline constexpr char kWithoutMqtt[] =
    "%1 只在与 --mqtt 一起使用时有用：没有 --mqtt，不连接任何 MQTT 代理";
inline constexpr char kListenOffAlone[] = "--listen off 须与 --mqtt 一起使用，否则没有任何服务";

// The connection, said once each until it is connected again.
inline constexpr char kConnected[] = "已连接 MQTT 代理 %1";
inline constexpr char kRefused[] = "MQTT 代理 %1 拒绝连接：%2；每 %3 秒重试一次";
inline constexpr char kRefusedCredentials[] = "用户名或密码不对，或没有权限";
inline constexpr char kRefusedOther[] = "代码 %1";
inline constexpr char kCannotConnect[] = "无法连接 MQTT 代理 %1：%2；稍后重试";
inline constexpr char kLost[] = "与 MQTT 代理 %1 的连接断开：%2；稍后重连";

}  // namespace cmdlookup::mqtt_texts
