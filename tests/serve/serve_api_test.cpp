// The site service's request handling without a socket: the scanner that reads requests off a
// connection, the routes with every error they answer, who may ask, the token file and the
// throttle. The monitor is a real one that is not started: nothing is sent anywhere.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "serve/access.h"
#include "serve/http_message.h"
#include "serve/site_api.h"
#include "tests/support/site_fixture.h"

namespace cmdlookup {
namespace {

using site_fixture::Line;
using site_fixture::Machine;

// The site that the route tests ask about. Both lines open /dev/null, so no serial device is
// needed. The addresses 0x03 and 0xC8 cover a number that needs its leading zero in a path ("03")
// and one written with a hex letter ("c8"). The error cases count on what is left out: there is no
// third line, and 1号线 has no machine 04.
Site TwoLines() {
    Site site;
    site.texts.name = "2号楼";
    site.lines = {Line("1号线", "/dev/null"), Line("2号线", "/dev/null")};
    site.profiles.insert("走廊", MachineSettings{});
    site.machines = {Machine("1号线", 0x03, "3楼配电间"), Machine("2号线", 0xC8, "")};
    return site;
}

// Builds a request as if the scanner had already read it. The default headers name a loopback
// Host, which access without a token needs. A caller that passes its own headers replaces the
// whole list, so it has to give a Host again or the request goes without one.
HttpRequest Request(const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
                    HttpHeaders headers = {{"Host", "127.0.0.1:8040"}}) {
    HttpRequest request;
    request.method = method;
    request.target = target;
    request.headers = std::move(headers);
    request.body = body;
    return request;
}

// Takes the message out of a JSON error body. If the body is not a JSON object or has no "error",
// Qt's lookups fall through to an empty string, so a caller's comparison with the expected text
// fails instead of the test crashing.
QString ErrorOf(const ApiAnswer& answer) {
    return QJsonDocument::fromJson(answer.response.body).object().value("error").toString();
}

// The path of 1号线, its name percent-encoded as UTF-8: %E5%8F%B7 is 号 and %E7%BA%BF is 线. It is a
// char array, so a case has to wrap it in QByteArray before adding the rest of the path with +.
constexpr char kLine1[] = "/api/lines/1%E5%8F%B7%E7%BA%BF";

// GoogleTest builds this fixture anew for each test, so no test sees a monitor or an access
// setting that another has changed.
class ServeApiTest : public ::testing::Test {
protected:
    SiteMonitor monitor{TwoLines()};
    // Access with no token set: requests are judged by their Host, which must be a loopback name
    // or one of ownNames.
    ApiAccess open;
    // Access with a token of 32 characters and TLS off. The token is asked for whatever the Host
    // is, so tests using it can send a LAN address as Host.
    ApiAccess guarded{"0123456789abcdef0123456789abcdef", false, {}};
};

// Each route read into the action the monitor is to do, with nothing answered yet.
TEST_F(ServeApiTest, SwitchingRequestsBecomeActions) {
    // What a request must turn into. The address in a path is hexadecimal, in either case: "c8"
    // becomes 0xC8, which is 200. An action on a whole line leaves address at 0, and an action
    // without an output leaves channel at 0. Outputs 1 and 8 are the two ends of the allowed
    // range, and "{}" with or without spaces around it counts as no content for an action.
    struct Case {
        QByteArray target;
        QByteArray body;
        QString line;
        int address;
        MonitorAction action;
        int channel;
    } cases[] = {
        {QByteArray(kLine1) + "/machines/03/outputs/1", R"({"on": true})", "1号线", 3,
         MonitorAction::OutputOn, 1},
        {QByteArray(kLine1) + "/machines/03/outputs/8", R"({"on":false})", "1号线", 3,
         MonitorAction::OutputOff, 8},
        {"/api/lines/2%E5%8F%B7%E7%BA%BF/machines/c8/actions/sequence-off", "", "2号线", 0xC8,
         MonitorAction::SequenceOff, 0},
        {QByteArray(kLine1) + "/machines/03/actions/lock", "{}", "1号线", 3, MonitorAction::Lock,
         0},
        {QByteArray(kLine1) + "/actions/all-on", "", "1号线", 0, MonitorAction::LineOn, 0},
        {QByteArray(kLine1) + "/actions/all-off", " {} ", "1号线", 0, MonitorAction::LineOff, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        const ApiAnswer answer = HandleRequest(Request("POST", c.target, c.body), monitor, open);
        // Has to be an ASSERT: the lines below dereference the optional. A failure ends the whole
        // test, so the later cases do not run; the trace tells which target it was.
        ASSERT_TRUE(answer.action.has_value()) << answer.response.body.toStdString();
        EXPECT_EQ(answer.action->line, c.line);
        EXPECT_EQ(answer.action->address, c.address);
        EXPECT_EQ(answer.action->action, c.action);
        EXPECT_EQ(answer.action->channel, c.channel);
    }
}

// Every request that cannot be read is answered with its status and a message, and no action.
TEST_F(ServeApiTest, RefusedRequestsSayWhy) {
    // A good path to an existing output, so that in the cases using it the fault lies in the body,
    // the method or the headers and not in the address.
    const QByteArray output = QByteArray(kLine1) + "/machines/03/outputs/2";
    // Some cases have more than one thing wrong and so fix the order of the checks. Output 9 is
    // sent with "{}", which is no valid switching body either, yet the answer is about the output:
    // the path is read before the body. Dots get no special meaning: ".." in the place of a line
    // is looked up as a line name and not found, and it does not climb to a parent path.
    struct Case {
        const char* name;
        HttpRequest request;
        int status;
        const char* error;  // the start of the message
    } cases[] = {
        {"number for a boolean", Request("POST", output, R"({"on": 1})"), 400, "\"on\" 应为"},
        {"text for a boolean", Request("POST", output, R"({"on": "true"})"), 400, "\"on\" 应为"},
        {"extra key", Request("POST", output, R"({"on": true, "x": 1})"), 400, "请求内容应为"},
        {"no body", Request("POST", output), 400, "请求内容不是 JSON"},
        {"not JSON", Request("POST", output, "on=true"), 400, "请求内容不是 JSON"},
        {"body on an action", Request("POST", QByteArray(kLine1) + "/actions/all-on", "[1]"), 400,
         "此操作不带请求内容"},
        {"line not UTF-8", Request("POST", "/api/lines/%FF%FE/machines/03/outputs/2"), 400,
         "路径中的线路名称不是 UTF-8"},
        {"NUL in the path", Request("GET", "/api/lines/1%00/machines/03"), 400, "路径中含有空字符"},
        {"broken percent", Request("GET", "/api/lines/1%G0/machines/03"), 400, "路径中无法识别"},
        {"dot dot", Request("GET", "/api/../../etc/passwd"), 404, "没有这个地址"},
        {"dot dot as a line", Request("GET", "/api/lines/../machines/03"), 404, "现场没有这条线路"},
        {"unknown line", Request("GET", "/api/lines/3%E5%8F%B7%E7%BA%BF/machines/03"), 404,
         "现场没有这条线路：3号线"},
        {"unknown machine", Request("GET", QByteArray(kLine1) + "/machines/04"), 404,
         "线路 1号线 没有地址为 04 的机器"},
        {"address 00", Request("GET", QByteArray(kLine1) + "/machines/00"), 400, "地址应为"},
        {"address of three digits", Request("GET", QByteArray(kLine1) + "/machines/003"), 400,
         "地址应为"},
        {"channel 9", Request("POST", QByteArray(kLine1) + "/machines/03/outputs/9", "{}"), 400,
         "输出应为 1 到 8"},
        {"channel 01", Request("GET", QByteArray(kLine1) + "/machines/03/outputs/01"), 400,
         "输出应为 1 到 8"},
        {"unknown action", Request("POST", QByteArray(kLine1) + "/machines/03/actions/explode"),
         404, "未知的操作"},
        {"machine action on a line", Request("POST", QByteArray(kLine1) + "/actions/lock"), 404,
         "未知的线路操作"},
        {"GET of an action", Request("GET", QByteArray(kLine1) + "/actions/all-on"), 405,
         "GET 不能用于"},
        {"POST of the site", Request("POST", "/api/site"), 405, "POST 不能用于"},
        {"DELETE of an output", Request("DELETE", output), 405, "DELETE 不能用于"},
        {"OPTIONS (no CORS)", Request("OPTIONS", output), 405, "OPTIONS 不能用于"},
        {"a query", Request("GET", "/api/site?x=1"), 400, "此地址不带查询参数"},
        {"no such path", Request("GET", "/index.html"), 404, "没有这个地址"},
        {"foreign origin",
         Request("POST", output, R"({"on": true})",
                 {{"Host", "127.0.0.1:8040"}, {"Origin", "http://evil.example"}}),
         403, "拒绝来自其他网页的请求"},
        {"origin of another port",
         Request("POST", output, R"({"on": true})",
                 {{"Host", "127.0.0.1:8040"}, {"Origin", "http://127.0.0.1:9999"}}),
         403, "拒绝来自其他网页的请求"},
        {"a key twice", Request("POST", output, R"({"on":false,"on":true})"), 400,
         "请求内容中的键 on 出现了不止一次"},
        {"a key twice, once escaped", Request("POST", output, R"({"on":false,"\u006fn":true})"),
         400, "请求内容中的键 on 出现了不止一次"},
        {"a key twice on an action",
         Request("POST", QByteArray(kLine1) + "/actions/all-off", R"({"a":1,"a":2})"), 400,
         "此操作不带请求内容"},
        {"foreign host (a renamed site)",
         Request("GET", "/api/site", {}, {{"Host", "evil.example:8040"}}), 403,
         "拒绝：请求的主机名不是本机"},
        // A renamed page would read every state and switch as it happens.
        {"foreign host reading the events",
         Request("GET", "/api/events", {}, {{"Host", "evil.example:8040"}}), 403,
         "拒绝：请求的主机名不是本机"},
        {"foreign host switching",
         Request("POST", output, R"({"on": true})", {{"Host", "evil.example"}}), 403,
         "拒绝：请求的主机名不是本机"},
        {"foreign host at a LAN address",
         Request("GET", "/api/events", {}, {{"Host", "192.168.1.20:8040"}}), 403,
         "拒绝：请求的主机名不是本机"},
    };
    // The action and the events flag travel in the answer beside the status, so a refusal is
    // complete only if both are unset as well; the status alone would not show it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ApiAnswer answer = HandleRequest(c.request, monitor, open);
        EXPECT_FALSE(answer.action.has_value());
        EXPECT_FALSE(answer.events);
        EXPECT_EQ(answer.response.status, c.status);
        // Only the start is compared, so a case can leave out the part of the message that repeats
        // the client's text or gives details. The messages are UTF-8 in the source, hence
        // fromUtf8.
        EXPECT_TRUE(ErrorOf(answer).startsWith(QString::fromUtf8(c.error)))
            << ErrorOf(answer).toStdString();
        // None of these requests sends an Accept header, so each error has to come as JSON and not
        // as the page a browser gets.
        const auto type =
            std::find_if(answer.response.headers.begin(), answer.response.headers.end(),
                         [](const auto& h) { return h.first == "Content-Type"; });
        ASSERT_NE(type, answer.response.headers.end());
        EXPECT_EQ(type->second, "application/json; charset=utf-8");
        // Without an Access-Control-Allow-Origin header a browser does not let a page from another
        // origin read the answer. Together with the 405 for OPTIONS, which makes a preflight fail,
        // this keeps the API to its own page.
        for (const auto& [name, value] : answer.response.headers) {
            EXPECT_FALSE(name.startsWith("Access-Control")) << name.toStdString();
        }
    }
}

// The page's own origin may POST; a client that sends none (curl, a control system) may too.
TEST_F(ServeApiTest, OwnOriginAndNoOriginMayPost) {
    const QByteArray output = QByteArray(kLine1) + "/machines/03/outputs/2";
    for (const HttpHeaders& headers :
         {HttpHeaders{{"Host", "127.0.0.1:8040"}, {"Origin", "http://127.0.0.1:8040"}},
          HttpHeaders{{"Host", "localhost:8040"}}, HttpHeaders{{"Host", "[::1]:8040"}},
          HttpHeaders{{"Host", "127.0.0.2:8040"}}}) {
        // The returned action is the proof that the request was let through. HandleRequest hands
        // it back to its caller, so the test needs no machine that switches.
        EXPECT_TRUE(
            HandleRequest(Request("POST", output, R"({"on": true})", headers), monitor, open)
                .action.has_value())
            << headers.back().second.toStdString();
    }
}

// This machine's own names are loopback names; a name that merely starts with one is not.
TEST_F(ServeApiTest, OwnHostNamesAreLoopback) {
    ApiAccess own;
    own.ownNames = {"hall-pc", "hall-pc.site.lan"};
    // Host names compare whole and without regard to case, and the port is optional. The two
    // refused names hold "hall-pc" at their start and at their end, so neither a prefix nor a
    // suffix match would pass this test.
    for (const auto& [host, served] :
         std::initializer_list<std::pair<QByteArray, bool>>{{"hall-pc:8040", true},
                                                            {"HALL-PC:8040", true},
                                                            {"hall-pc.site.lan", true},
                                                            {"hall-pc.evil.example:8040", false},
                                                            {"evil-hall-pc:8040", false}}) {
        SCOPED_TRACE(host.toStdString());
        const ApiAnswer answer =
            HandleRequest(Request("GET", "/api/site", {}, {{"Host", host}}), monitor, own);
        EXPECT_EQ(answer.response.status, served ? 200 : 403);
        // The same request under access without own names is refused for every host in the list,
        // which shows that the 200 above comes from ownNames and from nothing else.
        EXPECT_EQ(HandleRequest(Request("GET", "/api/site", {}, {{"Host", host}}), monitor, open)
                      .response.status,
                  403);
    }
}

// A browser that asks for a page gets an error as a page saying it, the client's text escaped;
// a script (Accept: */* or JSON) gets the JSON, and a page that is served is served.
TEST_F(ServeApiTest, ErrorsArePagesForABrowser) {
    const QByteArray browser = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
    const ApiAnswer missing =
        HandleRequest(Request("GET", "/<script>x</script>", {},
                              {{"Host", "127.0.0.1:8040"}, {"Accept", browser}}),
                      monitor, open);
    EXPECT_EQ(missing.response.status, 404);
    // Gives an empty value when there is no Content-Type, so the comparisons below fail with a
    // readable message and need no check for a missing header.
    const auto type = [](const HttpResponse& response) {
        for (const auto& [name, value] : response.headers) {
            if (name == "Content-Type") {
                return value;
            }
        }
        return QByteArray();
    };
    EXPECT_EQ(type(missing.response), "text/html; charset=utf-8");
    const QString page = QString::fromUtf8(missing.response.body);
    // The target is echoed in the message, so its angle brackets must arrive as &lt; and &gt;.
    // Otherwise the text would become markup and run as a script in the browser.
    EXPECT_TRUE(page.contains("没有这个地址：/&lt;script&gt;x&lt;/script&gt;"))
        << page.toStdString();
    EXPECT_FALSE(page.contains("<script>"));
    EXPECT_TRUE(page.contains("无法完成请求（404）"));

    // The refusal of a foreign Host takes the same way out as a 404: it too becomes a page when
    // the browser asks for one.
    const ApiAnswer foreign =
        HandleRequest(Request("GET", "/", {}, {{"Host", "evil.example:8040"}, {"Accept", browser}}),
                      monitor, open);
    EXPECT_EQ(foreign.response.status, 403);
    EXPECT_TRUE(QString::fromUtf8(foreign.response.body).contains("拒绝：请求的主机名不是本机"));

    for (const QByteArray& accept : {QByteArray("*/*"), QByteArray("application/json")}) {
        const ApiAnswer script = HandleRequest(
            Request("GET", "/nothing", {}, {{"Host", "127.0.0.1:8040"}, {"Accept", accept}}),
            monitor, open);
        EXPECT_EQ(type(script.response), "application/json; charset=utf-8");
        EXPECT_EQ(ErrorOf(script), "没有这个地址：/nothing");
    }
    // Accept changes the form of errors only. A route that succeeds keeps its own type, so opening
    // /api/site in a browser shows the JSON.
    const ApiAnswer site = HandleRequest(
        Request("GET", "/api/site", {}, {{"Host", "127.0.0.1:8040"}, {"Accept", browser}}), monitor,
        open);
    EXPECT_EQ(site.response.status, 200);
    EXPECT_EQ(type(site.response), "application/json; charset=utf-8");
}

TEST_F(ServeApiTest, SiteAndMachineAndOutputAreRead) {
    const ApiAnswer site = HandleRequest(Request("GET", "/api/site"), monitor, open);
    ASSERT_EQ(site.response.status, 200);
    const QJsonObject body = QJsonDocument::fromJson(site.response.body).object();
    EXPECT_EQ(body["site"].toObject()["name"].toString(), "2号楼");
    // Asserted before the array is indexed below; the size also shows that both lines are listed,
    // including the one whose machine is not looked at here.
    ASSERT_EQ(body["lines"].toArray().size(), 2);
    const QJsonObject first = body["lines"].toArray()[0].toObject();
    EXPECT_EQ(first["name"].toString(), "1号线");
    EXPECT_EQ(first["machines"].toArray()[0].toObject()["address"].toString(), "03");
    // The monitor was never started, so no machine has been polled and the state is null instead
    // of a made-up "off".
    EXPECT_TRUE(first["machines"].toArray()[0].toObject()["state"].isNull());

    const ApiAnswer output =
        HandleRequest(Request("GET", QByteArray(kLine1) + "/machines/03/outputs/4"), monitor, open);
    ASSERT_EQ(output.response.status, 200);
    // Kept const on purpose of the lookup below: on a const QJsonObject a missing key reads as
    // undefined, for which isNull() is false. So "on" has to be present and null, not merely
    // absent.
    const QJsonObject out = QJsonDocument::fromJson(output.response.body).object();
    EXPECT_EQ(out["channel"].toInt(), 4);
    EXPECT_TRUE(out["on"].isNull());  // not read yet

    // For this route the answer carries a flag that asks for the event stream, which is what the
    // refused cases above check to be unset.
    EXPECT_TRUE(HandleRequest(Request("GET", "/api/events"), monitor, open).events);
    // The page is recognised by an attribute in its markup, "data-channel", so its wording can
    // change without breaking the test.
    const ApiAnswer page = HandleRequest(Request("GET", "/"), monitor, open);
    EXPECT_EQ(page.response.status, 200);
    EXPECT_TRUE(page.response.body.contains("data-channel"));
}

// With a token: every request of the API carries it; the page loads without one and logs in.
// The cached body is the body made afresh, made again once invalidated or too old.
TEST_F(ServeApiTest, SiteBodyCacheFollowsTheMonitor) {
    // The cache is told the time in milliseconds by its caller, so the test can pick any age
    // without waiting.
    SiteBodyCache cache;
    const QByteArray fresh = SiteBody(monitor);
    EXPECT_EQ(cache.body(monitor, 1000), fresh);
    const QByteArray* first = &cache.body(monitor, 1000);
    // Compares two const char pointers, hence addresses and not text. The monitor does not change
    // here, so a body made again would have equal text; only the same buffer shows that the cached
    // one was returned. An age of exactly kMaxAgeMs still counts as fresh, and one millisecond
    // more does not.
    EXPECT_EQ(first->constData(), cache.body(monitor, 1000 + SiteBodyCache::kMaxAgeMs).constData());
    EXPECT_EQ(cache.body(monitor, 1000 + SiteBodyCache::kMaxAgeMs + 1), fresh);
    cache.invalidate();
    EXPECT_EQ(cache.body(monitor, 1500), fresh);
    // With a cache passed in, the route must give the same body as without one; callers may leave
    // the argument out, as the other tests do.
    const ApiAnswer answer = HandleRequest(Request("GET", "/api/site"), monitor, open, &cache);
    EXPECT_EQ(answer.response.body, fresh);
}

// Without a token (loopback only) a login is told that none is asked: no token is called right,
// and no cookie is set.
TEST_F(ServeApiTest, LoginWithoutATokenSaysNoneIsAsked) {
    // One token is a guess and the other is the right one for the guarded access. Both must get
    // the same answer here, so the reply tells nothing about either.
    for (const QByteArray& token : {QByteArray("guess"), guarded.token}) {
        const ApiAnswer login = HandleRequest(
            Request("POST", "/api/login", R"({"token": ")" + token + R"("})"), monitor, open);
        EXPECT_EQ(login.response.status, 200);
        EXPECT_EQ(QJsonDocument::fromJson(login.response.body).object()["result"].toString(),
                  "此服务不用令牌：它只在本机地址上服务，无需登录");
        for (const auto& [name, value] : login.response.headers) {
            EXPECT_NE(name, "Set-Cookie");
        }
    }
}

TEST_F(ServeApiTest, TokenIsAskedBeyondLoopback) {
    const HttpHeaders lan{{"Host", "192.168.1.20:8040"}};
    // Each call copies the LAN headers and adds one, so no credential from an earlier request is
    // left in the next.
    auto with = [&](const QByteArray& name, const QByteArray& value) {
        HttpHeaders headers = lan;
        headers.emplace_back(name, value);
        return headers;
    };
    // A request without a token and one with a wrong token both get 401, but the token field keeps
    // them apart: NotAsked here, Wrong below.
    const ApiAnswer none = HandleRequest(Request("GET", "/api/site", {}, lan), monitor, guarded);
    EXPECT_EQ(none.response.status, 401);
    EXPECT_EQ(none.token, ApiAnswer::NotAsked);
    // The first 16 characters of the right token. A matching beginning must not be enough.
    const ApiAnswer wrong = HandleRequest(
        Request("GET", "/api/site", {}, with("Authorization", "Bearer 0123456789abcdef")), monitor,
        guarded);
    EXPECT_EQ(wrong.response.status, 401);
    EXPECT_EQ(wrong.token, ApiAnswer::Wrong);
    EXPECT_EQ(ErrorOf(wrong), "令牌不对");
    // The right token under the wrong scheme: only Bearer is read as a token.
    const ApiAnswer basic = HandleRequest(
        Request("GET", "/api/site", {}, with("Authorization", "Basic " + guarded.token)), monitor,
        guarded);
    EXPECT_EQ(basic.response.status, 401);
    // The scheme is written in lower case here, since HTTP scheme names are compared without
    // regard to case; the token itself is compared exactly.
    const ApiAnswer right = HandleRequest(
        Request("GET", "/api/site", {}, with("Authorization", "bearer " + guarded.token)), monitor,
        guarded);
    EXPECT_EQ(right.response.status, 200);
    EXPECT_EQ(right.token, ApiAnswer::Right);
    // The Host is any: the token decides.
    EXPECT_EQ(HandleRequest(Request("GET", "/", {}, lan), monitor, guarded).response.status, 200);

    const ApiAnswer login =
        HandleRequest(Request("POST", "/api/login", R"({"token": ")" + guarded.token + R"("})",
                              with("Origin", "http://192.168.1.20:8040")),
                      monitor, guarded);
    ASSERT_EQ(login.response.status, 200);
    const auto cookie = std::find_if(login.response.headers.begin(), login.response.headers.end(),
                                     [](const auto& h) { return h.first == "Set-Cookie"; });
    ASSERT_NE(cookie, login.response.headers.end());
    // HttpOnly keeps the cookie from the page's scripts, and SameSite=Strict keeps the browser
    // from sending it with requests that other sites start. There is no Secure, because this
    // access has TLS off and a browser would not send such a cookie back over plain HTTP.
    EXPECT_EQ(cookie->second,
              "cmdlookup-token=" + guarded.token + "; Path=/; HttpOnly; SameSite=Strict");
    // The cookie is found by name among others, here after "a=b", and stands in for the
    // Authorization header.
    EXPECT_EQ(HandleRequest(Request("GET", "/api/site", {},
                                    with("Cookie", "a=b; cmdlookup-token=" + guarded.token)),
                            monitor, guarded)
                  .response.status,
              200);
    const ApiAnswer badLogin = HandleRequest(
        Request("POST", "/api/login", R"({"token": "guess"})", lan), monitor, guarded);
    EXPECT_EQ(badLogin.response.status, 401);
    EXPECT_EQ(badLogin.token, ApiAnswer::Wrong);

    // A copy, so the guarded access keeps plain HTTP and the two cookies differ only through this
    // flag.
    ApiAccess tls = guarded;
    tls.tls = true;
    const ApiAnswer secure =
        HandleRequest(Request("POST", "/api/login", R"({"token": ")" + guarded.token + R"("})",
                              with("Origin", "https://192.168.1.20:8040")),
                      monitor, tls);
    ASSERT_EQ(secure.response.status, 200);
    EXPECT_TRUE(std::any_of(secure.response.headers.begin(), secure.response.headers.end(),
                            [](const auto& h) { return h.second.endsWith("; Secure"); }));
    // Over HTTPS the page's own origin is https://…, and http://… is another.
    EXPECT_EQ(HandleRequest(Request("POST", QByteArray(kLine1) + "/actions/all-on", {},
                                    with("Origin", "http://192.168.1.20:8040")),
                            monitor, tls)
                  .response.status,
              403);
}

// Three requests back to back on one connection. The second follows an extra blank line, which the
// scanner has to skip, and has a body of 12 bytes that ends right where the third begins: taking
// one byte too many or too few would spoil the next request line. The third is HTTP/1.0 and may
// leave out Host.
TEST(RequestScannerTest, RequestsCutAnywhereReadTheSame) {
    const QByteArray bytes =
        "GET /api/site HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        "\r\nPOST /api/x HTTP/1.1\r\nHost: a\r\nContent-Length: 12\r\n\r\n{\"on\": true}"
        "GET / HTTP/1.0\r\n\r\n";
    // Tries every piece size from single bytes to the whole text at once, so cuts fall inside line
    // ends, header names and the body, and the last round yields all three requests from one feed.
    for (qsizetype cut = 1; cut <= bytes.size(); ++cut) {
        RequestScanner scanner;
        std::vector<HttpRequest> requests;
        for (qsizetype at = 0; at < bytes.size(); at += cut) {
            for (HttpRequest& r : scanner.feed(bytes.mid(at, cut))) {
                requests.push_back(std::move(r));
            }
        }
        ASSERT_EQ(requests.size(), 3u) << "pieces of " << cut;
        EXPECT_EQ(requests[0].target, "/api/site");
        EXPECT_EQ(requests[1].body, "{\"on\": true}");
        // Header names are found without regard to case: it was sent as Content-Length.
        EXPECT_EQ(requests[1].header("content-length").value_or(""), "12");
        EXPECT_EQ(requests[2].version, "HTTP/1.0");
        // HTTP/1.0 closes the connection after the answer unless the client asks otherwise, and
        // this request does not.
        EXPECT_FALSE(requests[2].keepAlive());
        // Everything was used up: no half-read request remains after the last byte.
        EXPECT_FALSE(scanner.midRequest());
    }
}

// A request too large is refused as soon as its head says so, before its body is read.
TEST(RequestScannerTest, RefusesWhatIsTooLargeOrUnreadable) {
    // The 413 case declares 4097 bytes, one over the limit, and sends none of them. The 431 case
    // never ends its head, so the scanner must refuse on size without waiting for the blank line.
    // The 413, 501 and 505 cases also lack a Host, and their own status still wins over the 400
    // for that. Texts that contain a NUL byte are given with a length, since a plain literal would
    // end at the NUL.
    struct Case {
        const char* name;
        QByteArray bytes;
        int status;
    } cases[] = {
        {"body over 4 kB", "POST /api/x HTTP/1.1\r\nContent-Length: 4097\r\n\r\n", 413},
        {"head over 8 kB", "GET / HTTP/1.1\r\nX: " + QByteArray(9000, 'a'), 431},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {"signed length", "POST / HTTP/1.1\r\nContent-Length: +1\r\n\r\n", 400},
        {"garbage", QByteArray("\x16\x03\x01\x02\x00\x01\r\n\r\n", 10), 400},
        {"space before colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
        {"folded header", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", 400},
        {"absolute target", "GET http://a/ HTTP/1.1\r\n\r\n", 400},
        {"HTTP/2", "GET / HTTP/2.0\r\n\r\n", 505},
        {"NUL in a header", QByteArray("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 27), 400},
        {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\nAccept: */*\r\n\r\n", 400},
        {"two Hosts", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nhost: evil.example\r\n\r\n", 400},
        {"two Origins",
         "POST / HTTP/1.1\r\nHost: a\r\nOrigin: http://a\r\nOrigin: http://b\r\n\r\n", 400},
        {"two Authorizations",
         "GET / HTTP/1.1\r\nHost: a\r\nAuthorization: Bearer x\r\nAuthorization: Bearer y\r\n\r\n",
         400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scanner for each case, so a refusal cannot carry over into the next. The refusal
        // is read from the scanner's state, as feed only returns complete requests.
        RequestScanner scanner;
        EXPECT_TRUE(scanner.feed(c.bytes).empty());
        EXPECT_EQ(scanner.state(), RequestScanner::Refused);
        EXPECT_EQ(scanner.refusedStatus(), c.status);
        EXPECT_FALSE(scanner.refusedError().isEmpty());
    }
    // The other side of the limit: a body of exactly 4096 bytes is accepted. The header spells the
    // number out while the body uses kMaxBodyBytes, so a change of the constant needs this text
    // and the 4097 case changed with it.
    RequestScanner limit;
    const QByteArray body(kMaxBodyBytes, 'x');
    EXPECT_EQ(
        limit.feed("POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 4096\r\n\r\n" + body).size(), 1u);
}

TEST(AccessTest, TokenFileIsMadeForItsOwnerOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath("令牌");
    const TokenFile made = ReadOrMakeTokenFile(path);
    ASSERT_TRUE(made.made) << made.error.toStdString();
    EXPECT_EQ(made.token.size(), 2 * kTokenBytes);
    // fromHex skips characters that are not hex digits and toHex writes lower case, so only a
    // token made purely of lower-case hex digits survives the round trip unchanged.
    EXPECT_EQ(QByteArray::fromHex(made.token).toHex(), made.token);
#ifndef Q_OS_WIN  // Windows keeps a file to its owner by the folder's access rights, not a mode
    // Qt reports the current user's rights as the User flags in addition to the Owner flags. They
    // are masked out, so what remains must be the owner's read and write alone, with nothing for
    // group or others.
    EXPECT_EQ(QFile(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
    // The second call finds the file and reads it: the token stays the same, and made is false. A
    // different path gets a different token, so it is not a fixed value.
    const TokenFile again = ReadOrMakeTokenFile(path);
    EXPECT_FALSE(again.made);
    EXPECT_EQ(again.token, made.token);
    EXPECT_NE(ReadOrMakeTokenFile(dir.filePath("另一个")).token, made.token);

    // Hand-written contents that must be turned down: too short, with spaces, and split over two
    // lines. The same file is rewritten each time, so Truncate is needed to leave nothing of the
    // previous text, and it has to be closed before it is read so that the bytes are on disk.
    for (const QByteArray& text : {QByteArray("short\n"), QByteArray("has a space in it here\n"),
                                   QByteArray("5f0c7a9e2b1d4c6e\n8f0a3b5c7d9e1f20\n")}) {
        QFile file(dir.filePath("手写"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        file.write(text);
        file.close();
        const TokenFile read = ReadOrMakeTokenFile(file.fileName());
        EXPECT_TRUE(read.token.isEmpty()) << text.toStdString();
        // The error has to name the file, so that whoever wrote it knows which one to correct.
        EXPECT_TRUE(read.error.contains(file.fileName())) << read.error.toStdString();
    }
    // The folder in this path does not exist and is not created: the result has no token, and no
    // file appears.
    const TokenFile folder = ReadOrMakeTokenFile(dir.filePath("没有/这个"));
    EXPECT_TRUE(folder.token.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("没有/这个")));
}

TEST(AccessTest, SameTokenComparesWhole) {
    // Next to the equal pair come a token one character short, one a character too long, and one
    // that differs only in the case of its first letter.
    EXPECT_TRUE(SameToken("abcdef0123456789", "abcdef0123456789"));
    EXPECT_FALSE(SameToken("abcdef012345678", "abcdef0123456789"));
    EXPECT_FALSE(SameToken("abcdef01234567890", "abcdef0123456789"));
    EXPECT_FALSE(SameToken("Abcdef0123456789", "abcdef0123456789"));
    EXPECT_FALSE(SameToken("", ""));
}

TEST(AccessTest, ThrottleLocksAfterRepeatedFailuresAndDoubles) {
    // The throttle takes the time as an argument, so the test moves now by hand and never sleeps.
    FailureThrottle throttle;
    qint64 now = 1'000'000;
    // Stops one short of kFreeFailures: up to there a failure costs nothing. The next one, after
    // the loop, reaches the number and starts the first lock of 1000 ms.
    for (int i = 1; i < FailureThrottle::kFreeFailures; ++i) {
        throttle.failed("10.0.0.9", now);
        EXPECT_EQ(throttle.lockedForMs("10.0.0.9", now), 0) << i;
    }
    throttle.failed("10.0.0.9", now);
    EXPECT_EQ(throttle.lockedForMs("10.0.0.9", now), 1000);
    EXPECT_EQ(throttle.lockedForMs("10.0.0.8", now), 0);  // another address goes on
    // At the very end of the lock, exactly 1000 ms later, the address is free again. The count of
    // failures outlives the lock, though, so the next failure gives 2000 ms and not 1000.
    now += 1000;
    EXPECT_EQ(throttle.lockedForMs("10.0.0.9", now), 0);
    throttle.failed("10.0.0.9", now);
    EXPECT_EQ(throttle.lockedForMs("10.0.0.9", now), 2000);
    // Doubling 2000 ms twenty more times would give about 2.1 billion ms, or some 24 days; the
    // lock stops at kMaxLockMs instead. Failures during a lock count too, as now does not move
    // here.
    for (int i = 0; i < 20; ++i) {
        throttle.failed("10.0.0.9", now);
    }
    EXPECT_EQ(throttle.lockedForMs("10.0.0.9", now), FailureThrottle::kMaxLockMs);
    // A success lifts the lock at once, without waiting for it to run out.
    throttle.succeeded("10.0.0.9");
    EXPECT_EQ(throttle.lockedForMs("10.0.0.9", now), 0);
}

TEST(AccessTest, ListenAddresses) {
    struct Case {
        const char* text;
        bool read;
        const char* host;
        int port;
        bool loopback;
    } cases[] = {
        {"127.0.0.1:8040", true, "127.0.0.1", 8040, true},
        {"127.0.0.2:80", true, "127.0.0.2", 80, true},  // all of 127/8 is this machine
        {"localhost:8040", true, "127.0.0.1", 8040, true},
        {"[::1]:8040", true, "::1", 8040, true},
        {"0.0.0.0:8040", true, "0.0.0.0", 8040, false},
        {"[::]:8040", true, "::", 8040, false},
        {"192.168.1.20:0", true, "192.168.1.20", 0, false},
        {"[::ffff:127.0.0.1]:8040", true, "::ffff:127.0.0.1", 8040, true},
        {"example.com:8040", false, "", 0, false},
        {"127.0.0.1", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:-1", false, "", 0, false},
        {"::1:8040", false, "", 0, false},
        {":8040", false, "", 0, false},
        {"[fe80::1%eth0]:8040", false, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = ReadListenAddress(QString::fromLatin1(c.text));
        // Compares both ways: a text that should be refused but is read fails as well. The fields
        // are looked at only for texts that are read, since a refused one has no value to
        // dereference.
        ASSERT_EQ(read.has_value(), c.read);
        if (read) {
            EXPECT_EQ(read->host, QString::fromLatin1(c.host));
            EXPECT_EQ(read->port, c.port);
            EXPECT_EQ(read->loopback, c.loopback);
        }
    }
}

}  // namespace
}  // namespace cmdlookup
