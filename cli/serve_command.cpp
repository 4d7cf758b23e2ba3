// `cmdlookup serve SITE`: the site's lines held by the site monitor and served on the network,
// closed by default (serve/site_server.h).
#include <QFileInfo>
#include <QHostAddress>

#include "cli/cli_texts.h"
#include "cli/options.h"
#include "cli/serve_mqtt.h"
#include "cli/subcommands.h"
#include "serve/mqtt_texts.h"
#include "serve/site_server.h"
#include "site/live/site_monitor.h"

namespace cmdlookup::cli {

void AddServeOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {"listen",
         "服务的地址和端口（默认 127.0.0.1:8040；IPv6 写成 [::1]:8040；端口 0 为任一空闲端口）。"
         "本机地址以外须给出 --token-file；off 为不用 HTTP（只用 --mqtt）",
         "HOST:PORT", "127.0.0.1:8040"},
        {"token-file",
         "令牌文件：每个请求须带 Authorization: Bearer 令牌；文件不存在时新建（32 个随机字节，"
         "只有本用户可读）",
         "FILE"},
        {"cert", "以 HTTPS 服务：PEM 格式的证书（与 --key 一起）", "FILE"},
        {"key", "证书的私钥：PEM 格式，未加密", "FILE"},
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
        access.token = token.token;
        // The path, never the token: it is read from the file by whoever may.
        Out(Text(token.made ? kServeTokenMade : kServeTokenUsed)
                .arg(QFileInfo(path).absoluteFilePath()));
    }
    SiteMonitor monitor(*read.site);
    if (!monitor.error().isEmpty()) {
        return Fail({monitor.error()});
    }
    std::unique_ptr<SiteServer> server;
    QString url;
    if (http) {
        server = std::make_unique<SiteServer>(monitor, access);
        if (parser.isSet("cert")) {
            if (const QString error = server->useTls(parser.value("cert"), parser.value("key"));
                !error.isEmpty()) {
                return Fail({error});
            }
        }
        if (const QString error =
                server->listen(QHostAddress(listen->host), static_cast<quint16>(listen->port));
            !error.isEmpty()) {
            return Fail({error, kExitPortError});
        }
        const QString host =
            listen->host.contains(u':') ? u'[' + listen->host + u']' : listen->host;
        url = QStringLiteral("%1://%2:%3/")
                  .arg(parser.isSet("cert") ? "https" : "http", host)
                  .arg(server->port());
    }
    // After the server, so that they end first: status offline said before the ports close.
    std::vector<std::unique_ptr<MqttClient>> clients;
    QStringList places{url};
    for (const MqttClientOptions& client : std::get<std::vector<MqttClientOptions>>(mqtt)) {
        places << client.broker.text + u' ' + client.bridge.prefix + u'/' + client.bridge.siteId +
                      u'/';
    }
    places.removeAll(QString());
    // Ctrl+C is how a served site is ended: the ports closed, exit 0.
    std::function<void(int)> finish;
    const Interrupt interrupt([&finish] {
        if (finish) {
            finish(kExitOk);
        }
    });
    return RunLoop([&](std::function<void(int)> done) {
        finish = done;
        if (!monitor.start()) {
            Err(monitor.error());
            done(kExitPortError);
            return;
        }
        QString error;
        clients = StartMqtt(monitor, std::get<std::vector<MqttClientOptions>>(std::move(mqtt)),
                            server.get(), &error);
        if (!error.isEmpty()) {
            Err(error);
            done(kExitUsage);
            return;
        }
        Out(Text(kServing).arg(
            read.site->texts.name.isEmpty() ? files.front() : read.site->texts.name,
            places.join(QStringLiteral("，"))));
        std::fflush(stdout);
    });
}

}  // namespace cmdlookup::cli
