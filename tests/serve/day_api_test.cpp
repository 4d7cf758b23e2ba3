// Who may do what on a served site and what it keeps of it: the token file of several people
// with their rights (and the files and tokens refused), adding and removing people, each right on
// each route, and the operations record written, cut and read back. No socket: the monitor is a
// real one that is not started.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "serve/access.h"
#include "serve/day_api.h"
#include "serve/site_api.h"
#include "site/live/operations_log.h"
#include "tests/support/site_fixture.h"

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace cmdlookup {
namespace {

using site_fixture::Line;
using site_fixture::Machine;

constexpr char kViewToken[] = "v7Q2m9Xc4LpR8sTb";
constexpr char kOperateToken[] = "o3Kd8Wq1ZyN6fHj5";
constexpr char kAdminToken[] = "a9Fv2Rt7Bx4Mn1Pe0c6Gh3Ls";

QString Write(const QString& path, const QByteArray& text, int mode = 0600) {
    QFile file(path);
    file.remove();
    if (!file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(text) != text.size()) {
        return "cannot write " + path;
    }
    file.close();
#ifndef Q_OS_WIN
    chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode));
#else
    Q_UNUSED(mode);
#endif
    return {};
}

QByteArray People() {
    return QByteArray("# 2号楼的人\n王工 view ") + kViewToken + "\n\n李工 operate " +
           kOperateToken + "\n张经理 admin " + kAdminToken + "\n";
}

TEST(TokenFileTest, ReadsPeopleWithTheirRights) {
    QTemporaryDir dir;
    const QString path = dir.filePath("令牌");
    ASSERT_EQ(Write(path, People()), "");
    const TokenFile read = ReadTokenFile(path);
    ASSERT_EQ(read.error, "");
    const std::vector<Person> want = {{"王工", Right::View, kViewToken},
                                      {"李工", Right::Operate, kOperateToken},
                                      {"张经理", Right::Admin, kAdminToken}};
    EXPECT_EQ(read.people, want);

    // One bare token, as a file made by serve: one admin.
    ASSERT_EQ(Write(path, QByteArray(kAdminToken) + "\n"), "");
    const TokenFile bare = ReadTokenFile(path);
    ASSERT_EQ(bare.people.size(), 1u);
    EXPECT_EQ(bare.people[0].right, Right::Admin);
    EXPECT_EQ(bare.people[0].token, kAdminToken);

    struct Case {
        const char* name;
        QByteArray text;
        const char* said;  // what the message says, beside the file and its line
    } cases[] = {
        {"unknown right", "王工 root v7Q2m9Xc4LpR8sTb\n", "第 1 行"},
        {"two words", "王工 v7Q2m9Xc4LpR8sTb\n", "第 1 行"},
        {"name twice", "王工 view v7Q2m9Xc4LpR8sTb\n王工 admin o3Kd8Wq1ZyN6fHj5\n", "第 2 行"},
        {"token twice", "王工 view v7Q2m9Xc4LpR8sTb\n李工 admin v7Q2m9Xc4LpR8sTb\n", "第 1 行"},
        {"bare and named", "v7Q2m9Xc4LpR8sTb\n李工 admin o3Kd8Wq1ZyN6fHj5\n", "第 2 行"},
        {"no token", "# nobody yet\n", "没有令牌"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Write(path, c.text), "");
        const TokenFile bad = ReadTokenFile(path);
        EXPECT_TRUE(bad.people.empty());
        EXPECT_TRUE(bad.error.contains(path)) << bad.error.toStdString();
        EXPECT_TRUE(bad.error.contains(QString::fromUtf8(c.said))) << bad.error.toStdString();
    }
}

// A file others may read or write, and a token anyone could guess, are refused (as ssh refuses a
// private key others can read); the file made by serve and the tokens it makes are not.
TEST(TokenFileTest, RefusesAFileOthersMayReadAndWeakTokens) {
    QTemporaryDir dir;
    const QString path = dir.filePath("令牌");
#ifndef Q_OS_WIN
    for (const int mode : {0644, 0666, 0640, 0620, 0604, 0602}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(Write(path, QByteArray(kAdminToken) + "\n", mode), "");
        const TokenFile read = ReadOrMakeTokenFile(path);
        EXPECT_TRUE(read.token.isEmpty());
        EXPECT_TRUE(read.error.contains(QString::number(mode, 8))) << read.error.toStdString();
        EXPECT_TRUE(read.error.contains("chmod 600")) << read.error.toStdString();
    }
    for (const int mode : {0600, 0400, 0700}) {
        ASSERT_EQ(Write(path, QByteArray(kAdminToken) + "\n", mode), "");
        EXPECT_EQ(ReadTokenFile(path).token, kAdminToken) << mode;
    }
#endif
    for (const QByteArray& weak :
         {QByteArray("aaaaaaaaaaaaaaaa"), QByteArray("abcdefghijklmnop"),
          QByteArray("ab12ab12ab12ab12ab12"), QByteArray("1357913579135791"),
          QByteArray("aabbccaabbccaabbcc"), QByteArray("zyxwvutsrqponmlk"),
          QByteArray("aaaabbbbccccdddd")}) {
        SCOPED_TRACE(weak.toStdString());
        EXPECT_NE(TokenWeakness(weak), "");
        ASSERT_EQ(Write(path, weak + "\n"), "");
        const TokenFile read = ReadTokenFile(path);
        EXPECT_TRUE(read.token.isEmpty());
        EXPECT_TRUE(read.error.contains("太弱")) << read.error.toStdString();
        ASSERT_EQ(Write(path, "王工 view " + weak + "\n"), "");
        EXPECT_TRUE(ReadTokenFile(path).error.contains("太弱"));
    }
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(TokenWeakness(NewToken()), "");
    }
    EXPECT_EQ(TokenWeakness(kViewToken), "");
}

TEST(TokenFileTest, AddAndRemovePeople) {
    QTemporaryDir dir;
    const QString path = dir.filePath("令牌");
    const TokenAdded first = AddPerson(path, "王工", Right::View);
    ASSERT_EQ(first.error, "");
    EXPECT_EQ(first.token.size(), 2 * kTokenBytes);
    const TokenAdded second = AddPerson(path, "李工", Right::Operate);
    ASSERT_EQ(second.error, "");
    EXPECT_NE(second.token, first.token);
#ifndef Q_OS_WIN
    EXPECT_EQ(QFile(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
    const std::vector<Person> both = {{"王工", Right::View, first.token},
                                      {"李工", Right::Operate, second.token}};
    EXPECT_EQ(ReadTokenFile(path).people, both);

    EXPECT_TRUE(AddPerson(path, "王工", Right::Admin).error.contains("已有"));
    EXPECT_TRUE(AddPerson(path, "王 工", Right::Admin).error.contains("空格"));
    EXPECT_TRUE(AddPerson(path, "", Right::Admin).error.contains("不能为空"));
    EXPECT_EQ(ReadTokenFile(path).people, both);  // nothing written by a refusal

    EXPECT_EQ(RemovePerson(path, "王工"), "");
    const std::vector<Person> left = {{"李工", Right::Operate, second.token}};
    EXPECT_EQ(ReadTokenFile(path).people, left);
    EXPECT_TRUE(RemovePerson(path, "王工").contains("没有"));
    EXPECT_TRUE(RemovePerson(dir.filePath("没有这个文件"), "王工").contains("不存在"));

    // serve's bare token is kept, as its admin's line, when a person is added beside it.
    const QString bare = dir.filePath("一个令牌");
    const TokenFile made = ReadOrMakeTokenFile(bare);
    ASSERT_TRUE(made.made);
    const TokenAdded viewer = AddPerson(bare, "王工", Right::View);
    ASSERT_EQ(viewer.error, "");
    const std::vector<Person> kept = {{BareTokenName(), Right::Admin, made.token},
                                      {"王工", Right::View, viewer.token}};
    EXPECT_EQ(ReadTokenFile(bare).people, kept);
#ifndef Q_OS_WIN
    // A file others could read is not written to: its tokens may be known.
    chmod(QFile::encodeName(bare).constData(), 0644);
    EXPECT_TRUE(AddPerson(bare, "赵工", Right::View).error.contains("chmod"));
#endif
}

Site TwoLines() {
    Site site;
    site.texts.name = "2号楼";
    site.lines = {Line("1号线", "/dev/null"), Line("2号线", "/dev/null")};
    site.machines = {Machine("1号线", 0x03, "3楼配电间"), Machine("2号线", 0xC8, "")};
    return site;
}

HttpRequest Request(const QByteArray& method, const QByteArray& target, const QByteArray& token,
                    const QByteArray& body = {}) {
    HttpRequest request;
    request.method = method;
    request.target = target;
    request.headers = {{"Host", "192.168.1.20:8040"}};
    if (!token.isEmpty()) {
        request.headers.emplace_back("Authorization", "Bearer " + token);
    }
    request.body = body;
    return request;
}

constexpr char kLine1[] = "/api/lines/1%E5%8F%B7%E7%BA%BF";

// Each right on each route: what it may do is done (an action to run, or 200), what it may not
// is 403 and names the right it lacks; a wrong token is 401 whatever the route.
TEST(RightsTest, EachRightOnEachRoute) {
    SiteMonitor monitor(TwoLines());
    ApiAccess access;
    access.people = std::vector<Person>{{"王工", Right::View, kViewToken},
                                        {"李工", Right::Operate, kOperateToken},
                                        {"张经理", Right::Admin, kAdminToken}};
    QTemporaryDir dir;
    const ApiState state{dir.path(), dir.filePath("2号楼.json")};
    const QByteArray machine = QByteArray(kLine1) + "/machines/03";
    struct Route {
        QByteArray method;
        QByteArray target;
        QByteArray body;
        Right needs;
    } routes[] = {
        {"GET", "/api/site", {}, Right::View},
        {"GET", machine, {}, Right::View},
        {"GET", machine + "/outputs/2", {}, Right::View},
        {"GET", "/api/me", {}, Right::View},
        {"GET", "/api/log", {}, Right::View},
        {"POST", machine + "/outputs/2", R"({"on":true})", Right::Operate},
        {"POST", machine + "/actions/sequence-on", {}, Right::Operate},
        {"POST", machine + "/actions/lock", {}, Right::Operate},
        {"POST", QByteArray(kLine1) + "/actions/all-off", {}, Right::Operate},
    };
    const std::pair<QByteArray, Right> people[] = {
        {kViewToken, Right::View}, {kOperateToken, Right::Operate}, {kAdminToken, Right::Admin}};
    for (const Route& route : routes) {
        for (const auto& [token, right] : people) {
            SCOPED_TRACE((route.method + " " + route.target + " as " + RightName(right).toLatin1())
                             .toStdString());
            const ApiAnswer answer =
                HandleRequest(Request(route.method, route.target, token, route.body), monitor,
                              access, nullptr, &state);
            if (right >= route.needs) {
                EXPECT_TRUE(answer.action || answer.response.status == 200)
                    << answer.response.status << answer.response.body.toStdString();
            } else {
                EXPECT_FALSE(answer.action);
                EXPECT_EQ(answer.response.status, 403);
                EXPECT_TRUE(answer.response.body.contains(RightName(route.needs).toLatin1()));
            }
            EXPECT_EQ(answer.token, ApiAnswer::Right);
        }
        const ApiAnswer wrong = HandleRequest(
            Request(route.method, route.target, "x" + QByteArray(kViewToken), route.body), monitor,
            access, nullptr, &state);
        EXPECT_EQ(wrong.response.status, 401);
        EXPECT_FALSE(wrong.action);
    }
    const ApiAnswer me = HandleRequest(Request("GET", "/api/me", kOperateToken), monitor, access);
    EXPECT_EQ(QJsonDocument::fromJson(me.response.body).object(),
              (QJsonObject{{"who", "李工"}, {"right", "operate"}}));
    const ApiAnswer act =
        HandleRequest(Request("POST", machine + "/actions/all-on", kOperateToken), monitor, access);
    EXPECT_EQ(act.who, "李工");
    EXPECT_FALSE(act.fromPage);  // a program: its token in the header

    // A file that could no longer be read lets nobody in (people given, none in it).
    ApiAccess nobody;
    nobody.people = std::vector<Person>{};
    EXPECT_EQ(
        HandleRequest(Request("GET", "/api/site", kAdminToken), monitor, nobody).response.status,
        401);
    // On loopback without a token: this machine, an admin.
    HttpRequest local = Request("GET", "/api/me", {});
    local.headers = {{"Host", "127.0.0.1:8040"}};
    EXPECT_EQ(
        QJsonDocument::fromJson(HandleRequest(local, monitor, ApiAccess{}).response.body).object(),
        (QJsonObject{{"who", "本机"}, {"right", "admin"}}));
}

OperationRecord Record(qint64 timeMs, const QString& who) {
    ActionResult result;
    result.outcome = ActionResult::Confirmed;
    result.sent = result.confirmed = true;
    result.text = "已开启，机器确认";
    result.action = MonitorAction::OutputOn;
    result.channel = 3;
    result.line = "1号线";
    result.address = 0x03;
    result.atMs = timeMs;
    return OperationOf(result, kSourcePage, who, "192.168.1.31");
}

qint64 Utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// Appended a file a month, read back across the months whole; a line cut by a power cut skipped
// with a note and the next record on a line of its own; a line that is no record refused.
TEST(OperationsLogTest, WrittenAMonthAFileAndReadBack) {
    QTemporaryDir dir;
    const QString site = dir.filePath("2号楼.json");
    const OperationRecord december = Record(Utc("2026-12-31T23:59:59.000Z"), "王工");
    OperationRecord line = Record(Utc("2027-01-01T00:00:00.000Z"), "李工");
    line.action = "line-off";
    line.machine.reset();
    line.channel = 0;
    line.confirmed = false;
    line.result = "已发送，机器未确认";
    OperationRecord missed;
    missed.timeMs = Utc("2027-01-05T06:30:00.000Z");
    missed.source = kSourceSchedule;
    missed.who = "早上开灯";
    missed.action = kRecordMissed;
    missed.result = "错过（服务未运行）";
    for (const OperationRecord& record : {december, line, missed}) {
        ASSERT_EQ(AppendOperation(dir.path(), site, record), "");
    }
    EXPECT_TRUE(QFile::exists(dir.filePath("2号楼-操作记录-2026-12.jsonl")));
    const QString january = dir.filePath("2号楼-操作记录-2027-01.jsonl");
    ASSERT_TRUE(QFile::exists(january));
    OperationsRead read = ReadOperations(dir.path(), site);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.records, (std::vector<OperationRecord>{december, line, missed}));

    // Since a time: the older months not even opened (a broken one does not matter).
    ASSERT_EQ(Write(dir.filePath("2号楼-操作记录-2026-11.jsonl"), "{\"time\": 1}\n"), "");
    read = ReadOperations(dir.path(), site, Utc("2027-01-01T00:00:00.000Z"));
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.records, (std::vector<OperationRecord>{line, missed}));
    read = ReadOperations(dir.path(), site);
    EXPECT_TRUE(read.error.contains("2026-11.jsonl")) << read.error.toStdString();
    EXPECT_TRUE(read.error.contains("第 1 行"));
    QFile::remove(dir.filePath("2号楼-操作记录-2026-11.jsonl"));

    // Cut by a power cut: the half line stays and is skipped; the next record is whole.
    QFile file(january);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(OperationToJson(missed).first(40));
    file.close();
    const OperationRecord after = Record(Utc("2027-01-06T08:00:00.000Z"), "王工");
    ASSERT_EQ(AppendOperation(dir.path(), site, after), "");
    read = ReadOperations(dir.path(), site);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.records.size(), 4u);
    EXPECT_EQ(read.records.back(), after);
    ASSERT_EQ(read.notes.size(), 1);
    EXPECT_TRUE(read.notes[0].contains("第 3 行")) << read.notes[0].toStdString();

    // What is not a record is refused, naming the file and line and the field.
    for (const QByteArray& bad :
         {OperationToJson(after).replace("\"page\"", "\"someone\""),
          OperationToJson(after).replace("\"on\"", "\"explode\""),
          OperationToJson(after).replace("\"channel\":3", "\"channel\":9"),
          OperationToJson(after).replace(",\"note\":\"\"", ""),
          OperationToJson(after).replace("\"note\":\"\"", "\"note\":\"\",\"extra\":1")}) {
        SCOPED_TRACE(bad.toStdString());
        QString error;
        EXPECT_FALSE(OperationFromJson(bad, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// GET /api/log: the records since a time, as the file has them; a query it cannot read refused.
TEST(OperationsLogTest, ServedSinceATime) {
    QTemporaryDir dir;
    const QString site = dir.filePath("2号楼.json");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    ASSERT_EQ(AppendOperation(dir.path(), site, Record(now - 60'000, "王工")), "");
    ASSERT_EQ(AppendOperation(dir.path(), site, Record(now, "李工")), "");
    SiteMonitor monitor(TwoLines());
    const ApiState state{dir.path(), site};
    HttpRequest request = Request("GET", "/api/log", {});
    request.headers = {{"Host", "127.0.0.1:8040"}};
    ApiAnswer answer = HandleRequest(request, monitor, ApiAccess{}, nullptr, &state);
    ASSERT_EQ(answer.response.status, 200);
    QJsonObject body = QJsonDocument::fromJson(answer.response.body).object();
    ASSERT_EQ(body["records"].toArray().size(), 2);
    EXPECT_EQ(body["more"], false);
    const QJsonObject first = body["records"].toArray()[0].toObject();
    EXPECT_EQ(first["who"], "王工");
    EXPECT_EQ(first["source"], "page");
    EXPECT_EQ(first["machine"], "03");
    EXPECT_EQ(first["channel"], 3);
    EXPECT_EQ(first["confirmed"], true);
    EXPECT_EQ(first["address"], "192.168.1.31");

    const QByteArray since =
        QDateTime::fromMSecsSinceEpoch(now - 1000, Qt::UTC).toString(Qt::ISODateWithMs).toLatin1();
    request.target = "/api/log?since=" + since.toPercentEncoding();
    answer = HandleRequest(request, monitor, ApiAccess{}, nullptr, &state);
    ASSERT_EQ(answer.response.status, 200) << answer.response.body.toStdString();
    body = QJsonDocument::fromJson(answer.response.body).object();
    ASSERT_EQ(body["records"].toArray().size(), 1);
    EXPECT_EQ(body["records"].toArray()[0].toObject()["who"], "李工");

    for (const QByteArray& query :
         {QByteArray("?since=yesterday"), QByteArray("?from=2027-01-01"),
          QByteArray("?since=2027-01-01&since=2027-01-02"), QByteArray("?since=")}) {
        request.target = "/api/log" + query;
        EXPECT_EQ(HandleRequest(request, monitor, ApiAccess{}, nullptr, &state).response.status,
                  400)
            << query.toStdString();
    }
    request.target = "/api/site?since=2027-01-01";
    EXPECT_EQ(HandleRequest(request, monitor, ApiAccess{}, nullptr, &state).response.status, 400);
}

}  // namespace
}  // namespace cmdlookup
