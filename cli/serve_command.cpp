// `cmdlookup serve SITE`: the site's lines held by the site monitor and served on the network,
// closed by default (serve/site_server.h).
#include <QFileInfo>
#include <QHostAddress>
#include <QTimer>

#include "cli/cli_texts.h"
#include "cli/options.h"
#include "cli/serve_mqtt.h"
#include "cli/subcommands.h"
#include "serve/mqtt_texts.h"
#include "serve/own_addresses.h"
#include "serve/site_server.h"
#include "serve/token_watch.h"
#include "site/live/operations_log.h"
#include "site/live/scheduler.h"
#include "site/live/site_monitor.h"

namespace cmdlookup::cli {

namespace {
// How long the schedules wait at the start for every line to open.
constexpr int kFirstCheckMs = 5000;
}  // namespace

void AddServeOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {"listen",
         "服务的地址和端口（默认 127.0.0.1:8040；IPv6 写成 [::1]:8040；端口 0 为任一空闲端口）。"
         "本机地址以外须给出 --token-file",
         "HOST:PORT", "127.0.0.1:8040"},
        {"token-file",
         "令牌文件：每个请求须带 Authorization: Bearer 令牌；文件不存在时新建（32 个随机字节，"
         "只有本用户可读）。多人时每行“名字 权限 令牌”（cmdlookup token add）；文件改动或收到 "
         "SIGHUP "
         "时重新读取",
         "FILE"},
        {"cert", "以 HTTPS 服务：PEM 格式的证书（与 --key 一起）", "FILE"},
        {"key", "证书的私钥：PEM 格式，未加密", "FILE"},
        {"state-dir",
         "服务保存其状态的文件夹：操作记录（现场-操作记录-年-月."
         "jsonl）和日程（默认：现场文件所在的文件夹）",
         "DIR"},
    });
    AddServeMqttOptions(parser);
}

int RunServe(const QCommandLineParser& parser) {
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        return Fail({Text(kServeNeedsSite)});
    }
    if (files.size() > 1) {
        return Fail({Text(kExtraArguments).arg(files.mid(1).join(' '))});
    }
    // --listen off: the site on its MQTT brokers alone.
    const bool http = parser.value("listen") != u"off";
    const auto listen = http ? ReadListenAddress(parser.value("listen"))
                             : std::optional<ListenAddress>(ListenAddress{{}, 0, true});
    if (!listen) {
        return Fail({Text(kServeBadListen).arg(parser.value("listen"))});
    }
    if (!http && !parser.isSet("mqtt")) {
        return Fail({QString::fromUtf8(mqtt_texts::kListenOffAlone)});
    }
    if (!listen->loopback && !parser.isSet("token-file")) {
        return Fail({Text(kServeNeedsToken).arg(parser.value("listen"))});
    }
    if (parser.isSet("cert") != parser.isSet("key")) {
        return Fail({Text(kServeCertAndKey)});
    }
    if (parser.isSet("cert") && !SiteServer::tlsAvailable()) {
        return Fail({Text(kServeNoTls)});
    }
    const SiteRead read = ReadSiteFile(files.front());
    if (!read.site) {
        return Fail({read.error});
    }
    auto mqtt = ReadServeMqtt(parser, *read.site);
    if (const auto* failure = std::get_if<Failure>(&mqtt)) {
        return Fail(*failure);
    }
    ApiAccess access;
    if (parser.isSet("token-file")) {
        const QString path = parser.value("token-file");
        const TokenFile token = ReadOrMakeTokenFile(path);
        if (token.token.isEmpty()) {
            return Fail({token.error});
        }
        access.people = token.people;
        // The path, never the token: it is read from the file by whoever may.
        Out(Text(token.made ? kServeTokenMade : kServeTokenUsed)
                .arg(QFileInfo(path).absoluteFilePath()));
    }
    if (!TokenAsked(access)) {
        access.ownNames = OwnHostNames();
    }
    SiteMonitor monitor(*read.site);
    if (!monitor.error().isEmpty()) {
        return Fail({monitor.error()});
    }
    const QString stateDir = StateDirOf(files.front(), parser.value("state-dir"));
    if (!QFileInfo(stateDir).isDir()) {
        return Fail({Text(kStateDirMissing).arg(stateDir)});
    }
    // A schedule file that cannot be read stops the start: half a day's switching run from what
    // could be read is worse than none, and the person who edited it is at hand.
    SchedulesRead schedules = ReadSchedulesFile(stateDir, files.front(), *read.site);
    if (!schedules.error.isEmpty()) {
        return Fail({schedules.error});
    }
    const auto record = [&stateDir, &files](const OperationRecord& record) {
        if (const QString error = AppendOperation(stateDir, files.front(), record);
            !error.isEmpty()) {
            Err(error);
        }
    };
    Scheduler scheduler(monitor, std::move(schedules.entries), stateDir, files.front());
    if (const QString error = scheduler.load(); !error.isEmpty()) {
        return Fail({error});
    }
    scheduler.setRecorder(record);
    QObject::connect(&scheduler, &Scheduler::stateFailed, &scheduler,
                     [](const QString& message) { Err(message); });
    SiteServer server(monitor, access);
    server.setState({stateDir, files.front(), &scheduler});
    server.setRecorder(record);
    std::unique_ptr<TokenFileWatch> tokens;
    if (access.people) {
        tokens = std::make_unique<TokenFileWatch>(parser.value("token-file"), *access.people);
        QObject::connect(
            tokens.get(), &TokenFileWatch::changed, &server,
            [&server](const std::vector<Person>& people) { server.setPeople(people); });
        QObject::connect(tokens.get(), &TokenFileWatch::failed, &server,
                         [](const QString& message) { Err(message); });
    }
    const Interrupt hangup(
        [&tokens] {
            if (tokens) {
                tokens->reread();
            }
        },
        Interrupt::Signal::Hangup);
    if (parser.isSet("cert") && http) {
        if (const QString error = server.useTls(parser.value("cert"), parser.value("key"));
            !error.isEmpty()) {
            return Fail({error});
        }
    }
    if (const QString error =
            http ? server.listen(QHostAddress(listen->host), static_cast<quint16>(listen->port))
                 : QString();
        !error.isEmpty()) {
        return Fail({error, kExitPortError});
    }
    // Where it is reached: for 0.0.0.0 (or ::) each address of this machine, not 0.0.0.0; and
    // each MQTT broker with the site's topics.
    QStringList urls;
    for (const QHostAddress& address :
         http ? ReachableAddresses(QHostAddress(listen->host)) : QList<QHostAddress>()) {
        const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? u'[' + address.toString() + u']'
                                 : address.toString();
        urls.append(QStringLiteral("%1://%2:%3/")
                        .arg(parser.isSet("cert") ? "https" : "http", host)
                        .arg(server.port()));
    }
    for (const MqttClientOptions& client : std::get<std::vector<MqttClientOptions>>(mqtt)) {
        urls.append(client.broker.text + u' ' + client.bridge.prefix + u'/' + client.bridge.siteId +
                    u'/');
    }
    // After the server, so that they end first: status offline said before the ports close.
    std::vector<std::unique_ptr<MqttClient>> clients;
    // Ctrl+C is how a served site is ended, and so is SIGTERM, a stop by the service manager:
    // the ports closed, exit 0.
    std::function<void(int)> finish;
    bool ended = false;  // before the loop ran
    const auto end = [&finish, &ended] {
        if (finish) {
            finish(kExitOk);
        } else {
            ended = true;
        }
    };
    const Interrupt interrupt(end);
    const Interrupt terminate(end, Interrupt::Signal::Terminate);
    return RunLoop([&](std::function<void(int)> done) {
        finish = done;
        if (ended) {
            done(kExitOk);
            return;
        }
        if (!monitor.start()) {
            Err(monitor.error());
            done(kExitPortError);
            return;
        }
        // Runs missed while serve was down are looked at once the lines are open (or have had
        // their time to open), so that a late run finds its machines.
        auto opened = std::make_shared<QStringList>();
        auto first = std::make_shared<bool>(true);
        const auto checkOnce = [&scheduler, first] {
            if (*first) {
                *first = false;
                scheduler.check();
            }
        };
        QObject::connect(&monitor, &SiteMonitor::lineOpened, &scheduler,
                         [&monitor, opened, checkOnce](const QString& line) {
                             if (!opened->contains(line)) {
                                 opened->append(line);
                             }
                             if (opened->size() >= static_cast<qsizetype>(monitor.lines().size())) {
                                 checkOnce();
                             }
                         });
        QTimer::singleShot(kFirstCheckMs, &scheduler, checkOnce);
        QString error;
        clients = StartMqtt(monitor, std::get<std::vector<MqttClientOptions>>(std::move(mqtt)),
                            http ? &server : nullptr, record, &error);
        if (!error.isEmpty()) {
            Err(error);
            done(kExitUsage);
            return;
        }
        Out(Text(kServing).arg(
            read.site->texts.name.isEmpty() ? files.front() : read.site->texts.name, urls.front()));
        for (const QString& url : urls.mid(1)) {
            Out(Text(kServingAlso).arg(url));
        }
        std::fflush(stdout);
    });
}

}  // namespace cmdlookup::cli
