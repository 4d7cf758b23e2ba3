// The site service's own texts, in one place: what a client reads in {"error": …}, and what the
// page and `cmdlookup serve` say.
#pragma once

namespace cmdlookup::serve_texts {

// The request itself.
inline constexpr char kBadRequestLine[] = "无法识别的请求行";
inline constexpr char kBadHeader[] = "无法识别的请求头：%1";
inline constexpr char kBadVersion[] = "只支持 HTTP/1.0 和 HTTP/1.1：%1";
inline constexpr char kHeadTooLarge[] = "请求头超过 %1 字节";
inline constexpr char kTooManyHeaders[] = "请求头超过 %1 个";
inline constexpr char kBodyTooLarge[] = "请求内容超过 %1 字节";
inline constexpr char kBadLength[] = "无法识别的 Content-Length：%1";
inline constexpr char kChunked[] = "不支持分块传输的请求内容：请给出 Content-Length";
inline constexpr char kRequestTimeout[] = "请求在 %1 秒内没有传完";
inline constexpr char kTooManyConnections[] = "连接太多，请稍后再试";
inline constexpr char kTooManyQueued[] = "一个连接上等待回答的请求超过 %1 个";
inline constexpr char kRepeatedHeader[] = "请求头 %1 只能有一个";
inline constexpr char kNoHost[] = "HTTP/1.1 的请求须有 Host 请求头";
inline constexpr char kTooManyFromAddress[] = "来自此地址的连接太多，请稍后再试";
inline constexpr char kOnlySwitching[] = "连接太多：现在只受理开关请求，请稍后再试";
inline constexpr char kTooManySubscribers[] = "订阅事件的连接太多，请稍后再试";

// The path.
inline constexpr char kNotFound[] = "没有这个地址：%1";
// %1 is the method, %2 the target, %3 the list that also goes into the Allow header, such as "GET,
// PUT". All three are given in one arg() call, so a "%3" inside the target is not taken for a
// marker.
inline constexpr char kMethodNotAllowed[] = "%1 不能用于 %2（应为 %3）";
// %1 is the whole target with its query, not the path alone.
inline constexpr char kQueryRefused[] = "此地址不带查询参数：%1";
// %1 is the only marker. The %2 in %2B is part of the text: arg() fills the lowest number first,
// so a single value lands in %1 and leaves %2B alone, while a second one would overwrite it.
inline constexpr char kLogQuery[] =
    "查询参数应为 since=日期（2027-01-05）或 ISO 8601 时间（2027-01-05T06:30:00Z，+ 写作 %2B）：%1";
inline constexpr char kBadPercent[] = "路径中无法识别的百分号编码：%1";
// The %00 is part of the text, which is used as it stands, without arg().
inline constexpr char kNulInPath[] = "路径中含有空字符（%00）";
inline constexpr char kNotUtf8[] = "路径中的线路名称不是 UTF-8 文本";
inline constexpr char kNoSuchLine[] = "现场没有这条线路：%1";
inline constexpr char kNoSuchMachine[] = "线路 %1 没有地址为 %2 的机器";
inline constexpr char kBadAddress[] = "地址应为两位十六进制数 01 到 FF：%1";
inline constexpr char kBadChannel[] = "输出应为 1 到 8：%1";
inline constexpr char kUnknownMachineAction[] =
    "未知的操作：%1（应为 all-on、all-off、sequence-on、sequence-off、lock 或 unlock）";
inline constexpr char kUnknownLineAction[] = "未知的线路操作：%1（应为 all-on 或 all-off）";

// The body.
inline constexpr char kBodyNotJson[] = "请求内容不是 JSON 对象：%1";
// For an object whose keys are not exactly "on"; kOnNotBoolean is for the right key with a wrong
// value.
inline constexpr char kOnBody[] = "请求内容应为 {\"on\": true} 或 {\"on\": false}：%1";
inline constexpr char kOnNotBoolean[] = "\"on\" 应为 true 或 false：%1";
// %1 is the key after its escapes are read, so it may look different from what was sent.
inline constexpr char kRepeatedKey[] = "请求内容中的键 %1 出现了不止一次";
inline constexpr char kNoBodyWanted[] = "此操作不带请求内容（或为 {}）：%1";
inline constexpr char kHoldBody[] =
    "请求内容应为 {\"until\": \"2027-01-05T18:00\"}（ISO 8601 时间，不带时区时为现场的时区）：%1";
inline constexpr char kHoldPast[] = "暂停的结束时间已经过去：%1";
inline constexpr char kNoSchedules[] = "此服务没有日程";
// Serves both a body with other keys and a "token" that is not a string.
inline constexpr char kTokenBody[] = "请求内容应为 {\"token\": \"令牌\"}：%1";

// Who asks.
inline constexpr char kTokenNeeded[] = "需要令牌：请求头 Authorization: Bearer 令牌";
// Used by the API and by the login; only the API's answer adds WWW-Authenticate.
inline constexpr char kTokenWrong[] = "令牌不对";
inline constexpr char kTooManyFailures[] = "令牌错误次数太多，请 %1 秒后再试";
inline constexpr char kForeignOrigin[] = "拒绝来自其他网页的请求：%1";
inline constexpr char kForeignHost[] = "拒绝：请求的主机名不是本机：%1";
inline constexpr char kLoggedIn[] = "令牌正确，已记住";
// Sent as a result with status 200, not as an error.
inline constexpr char kNoTokenAsked[] = "此服务不用令牌：它只在本机地址上服务，无需登录";
// %1 is the person, %2 the right held, %3 the right the route needs.
inline constexpr char kRightTooSmall[] = "%1 的权限是 %2，此操作需要 %3";

// The page a browser gets for an error (the same message as {"error": …}).
inline constexpr char kErrorPageTitle[] = "无法完成请求（%1）";
inline constexpr char kErrorPageBack[] = "打开现场页面";

// The token file.
inline constexpr char kTokenFileCannotMake[] = "无法新建令牌文件 %1：%2";
inline constexpr char kTokenFileCannotRead[] = "无法读取令牌文件 %1：%2";
inline constexpr char kTokenFileBad[] =
    "令牌文件 %1 第 %2 行：应为一个令牌，或“名字 权限 令牌”（权限为 view、operate 或 admin；"
    "令牌至少 %3 个字符，不含空格或控制字符）";
inline constexpr char kTokenFileEmpty[] = "令牌文件 %1 里没有令牌";
inline constexpr char kTokenFileMixed[] =
    "令牌文件 %1 第 %2 行：只有一个令牌的文件不能再有别的行（多人时每行“名字 权限 令牌”）";
inline constexpr char kTokenFileTwice[] = "令牌文件 %1 第 %2 行：%3 已在第 %4 行出现";
inline constexpr char kTokenFileWeak[] =
    "令牌文件 %1 第 %2 行：令牌太弱（%3），请用 cmdlookup token add 生成";
// The file stands here twice as %1; one arg() fills both places.
inline constexpr char kTokenFileOpen[] =
    "令牌文件 %1 的权限为 %2：其他用户可以读或写，不能使用（请 chmod 600 %1，并换掉其中的令牌）";
inline constexpr char kTokenFileMissing[] = "令牌文件 %1 不存在";
inline constexpr char kTokenFileCannotWrite[] = "无法写入令牌文件 %1：%2";
inline constexpr char kWeakShort[] = "少于 %1 个字符";
// The 8 is written into the text, unlike the limit in kWeakShort, so a changed limit must be
// changed here too.
inline constexpr char kWeakFewCharacters[] = "不同的字符少于 8 个";
inline constexpr char kWeakRepeated[] = "一段字符的重复";
inline constexpr char kWeakRun[] = "一串连续的字符";
inline constexpr char kBadPersonName[] = "名字不能为空，也不能含空格或控制字符：%1";
inline constexpr char kPersonExists[] = "令牌文件 %1 里已有 %2";
inline constexpr char kNoSuchPerson[] = "令牌文件 %1 里没有 %2";
inline constexpr char kBareTokenName[] = "管理员";

// TLS and listening.
inline constexpr char kNoTls[] = "此版本不支持 HTTPS（--cert、--key）：它的 Qt 没有 TLS";
inline constexpr char kCannotReadTlsFile[] = "无法读取 %1：%2";
inline constexpr char kBadCertificate[] = "%1 不是 PEM 格式的证书";
inline constexpr char kBadKey[] = "%1 不是 PEM 格式、未加密的私钥";
inline constexpr char kKeyNotCertificate[] =
    "私钥 %1 与证书 %2 不能一起使用（在本机试过一次 TLS 握手：%3）";
// The 10 is part of the text as well and has to follow the timeout it tells of.
inline constexpr char kTlsTimedOut[] = "10 秒内没有完成";
inline constexpr char kCannotListen[] = "无法在 %1 端口 %2 上服务：%3";

// The site's lines.
inline constexpr char kPortGone[] = "线路 %1 的串口不可用：%2";
// Stands in when a stopped action brings no text of its own.
inline constexpr char kServiceStopping[] = "服务正在停止";

}  // namespace cmdlookup::serve_texts
