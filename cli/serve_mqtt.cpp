/*
 * Turns the `--mqtt` options into running broker clients in two steps. `ReadServeMqtt` checks the
 * options and files and connects to nothing, giving one set of client options per URL or the first
 * failure. `StartMqtt` takes those options over, connects each client's signals to standard error,
 * the operations record and the HTTP server, and only then starts them. The clients share one site
 * identifier, one pair of prefixes and one set of credentials; only the broker differs. The
 * monitor and the server are used by reference or pointer, so they have to outlive the clients.
 */
#include "cli/serve_mqtt.h"

#include <QJsonArray>

#include "serve/mqtt_texts.h"
#include "serve/site_server.h"

namespace cmdlookup::cli {

using namespace mqtt_texts;

void AddServeMqttOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {"mqtt",
         "也在 MQTT 代理上服务：mqtt://主机[:端口] 或 mqtts://主机[:端口]（TLS，校验主机名）；"
         "可重复，每个代理一个",
         "URL"},
        {"mqtt-credentials", "MQTT 凭据文件：第一行用户名，第二行密码；只能本用户可读（chmod 600）",
         "FILE"},
        {"mqtt-credentials-unencrypted",
         "允许把凭据以明文（mqtt://）发给另一台机器上的代理：网络上的人能看到密码"},
        {"mqtt-ca", "mqtts:// 代理的 CA 证书（PEM）；默认用系统的 CA", "FILE"},
        {"mqtt-site",
         "主题和客户端标识中的现场标识（ASCII 字母、数字、- 和 _，最多 32 个）；"
         "默认为现场文件的 site.id",
         "ID"},
        {"mqtt-prefix", "主题的第一段（默认 cmdlookup）", "PREFIX", "cmdlookup"},
        {"ha-prefix", "Home Assistant 自动发现的前缀（默认 homeassistant）；off 为不发布", "PREFIX",
         "homeassistant"},
    });
}

std::variant<std::vector<MqttClientOptions>, Failure> ReadServeMqtt(
    const QCommandLineParser& parser, const Site& site) {
    std::vector<MqttClientOptions> clients;
    const QStringList urls = parser.values("mqtt");
    if (urls.isEmpty()) {
        // An option of the broker's side given alone would be ignored without a word.
        for (const char* name : {"mqtt-credentials", "mqtt-credentials-unencrypted", "mqtt-ca",
                                 "mqtt-site", "mqtt-prefix", "ha-prefix"}) {
            // `isSet` is true only for an option actually given, so the defaults of `mqtt-prefix`
            // and `ha-prefix` do not trip this.
            if (parser.isSet(name)) {
                return Failure{Text(kWithoutMqtt).arg(QStringLiteral("--") + name)};
            }
        }
        // No `--mqtt` is no failure: the empty list means that there are no brokers to serve.
        return clients;
    }
    MqttBridgeOptions bridge;
    bridge.version = QStringLiteral(CMDLOOKUP_VERSION);
    // The first source that has something wins: the option, then the site's own id, then one
    // derived from its name. When the name yields none either, the start is refused.
    if (parser.isSet("mqtt-site")) {
        bridge.siteId = parser.value("mqtt-site");
    } else if (!site.texts.id.isEmpty()) {
        bridge.siteId = site.texts.id;
    } else if (const auto id = MqttSiteIdFromName(site.texts.name)) {
        bridge.siteId = *id;
    } else {
        return Failure{Text(kNoSiteId).arg(site.texts.name)};
    }
    // Checked after the choice, so an id from the site file is held to the same rule as one typed
    // on the command line.
    if (const QString error = MqttSiteIdError(bridge.siteId); !error.isEmpty()) {
        return Failure{error};
    }
    bridge.prefix = parser.value("mqtt-prefix");
    if (const QString error = MqttPrefixError(bridge.prefix); !error.isEmpty()) {
        return Failure{error};
    }
    const QString ha = parser.value("ha-prefix");
    // An empty prefix stands for no discovery, so it also skips the check below.
    bridge.haPrefix = ha == u"off" ? QString() : ha;
    if (!bridge.haPrefix.isEmpty()) {
        if (const QString error = MqttPrefixError(bridge.haPrefix); !error.isEmpty()) {
            return Failure{error};
        }
    }
    std::optional<MqttCredentials> credentials;
    // Read once, before the URLs: the same credentials go to every broker.
    if (parser.isSet("mqtt-credentials")) {
        const MqttCredentialsRead read = ReadMqttCredentials(parser.value("mqtt-credentials"));
        if (!read.credentials) {
            return Failure{read.error};
        }
        credentials = read.credentials;
    }
    // One bad URL fails the whole list, so the caller never gets options for only some of the
    // brokers.
    for (const QString& text : urls) {
        const std::optional<MqttBrokerUrl> url = ReadMqttBrokerUrl(text);
        if (!url) {
            return Failure{Text(kBadUrl).arg(text)};
        }
        if (url->tls && !MqttClient::tlsAvailable()) {
            return Failure{Text(kNoTls)};
        }
        if (parser.isSet("mqtt-ca") && !url->tls) {
            return Failure{Text(kCaWithoutTls).arg(url->text)};
        }
        // A password in plain text may go to a broker on this machine. For any other host it takes
        // TLS or the explicit option.
        if (credentials && !url->tls && !IsThisMachine(url->host) &&
            !parser.isSet("mqtt-credentials-unencrypted")) {
            return Failure{Text(kPlainCredentials).arg(url->text)};
        }
        MqttClientOptions client;
        client.broker = *url;
        client.credentials = credentials;
        client.caFile = parser.value("mqtt-ca");
        client.bridge = bridge;
        // The one field of the bridge that differs between clients; set on this client's copy, so
        // `bridge` stays clean for the next URL.
        client.bridge.broker = url->text;
        clients.push_back(std::move(client));
    }
    return clients;
}

// Returns every client made, even when one fails to start, so the caller has to look at `*error`.
// It is written only on failure: pass a valid pointer to an empty string.
std::vector<std::unique_ptr<MqttClient>> StartMqtt(
    SiteMonitor& monitor, std::vector<MqttClientOptions> options, SiteServer* server,
    const std::function<void(const OperationRecord&)>& record, QString* error) {
    std::vector<std::unique_ptr<MqttClient>> clients;
    for (MqttClientOptions& option : options) {
        // The option is moved from here, so the entries of `options` are spent after this loop.
        auto client = std::make_unique<MqttClient>(monitor, std::move(option));
        QObject::connect(client.get(), &MqttClient::message, client.get(),
                         [](const QString& text) { Err(text); });
        // Who published a command the broker does not say: the record names the broker and the
        // topic.
        QObject::connect(client.get(), &MqttClient::actionDone, client.get(),
                         [record](const MqttActionSource& source, const ActionResult& result) {
                             // `record` is copied into the handler, because actions arrive long
                             // after this function has returned. Whatever it captured by reference
                             // must still outlive the clients.
                             OperationRecord operation =
                                 OperationOf(result, kSourceMqtt, {}, source.broker);
                             operation.note = source.topic;
                             record(operation);
                         });
        // Null when the site is served on its brokers alone (`--listen off`); then there is no
        // HTTP side to tell of a change.
        if (server) {
            QObject::connect(client.get(), &MqttClient::connectedChanged, client.get(),
                             [server] { server->siteChanged(); });
        }
        clients.push_back(std::move(client));
    }
    if (server && !clients.empty()) {
        std::vector<const MqttClient*> shown;
        for (const auto& client : clients) {
            shown.push_back(client.get());
        }
        // Holds plain pointers, which stay good when the returned vector is moved, since the
        // clients themselves do not move. Their state is read at each call, not now, so the
        // clients have to exist whenever the server calls this.
        server->setSiteExtra([shown](QJsonObject& body) {
            QJsonArray brokers;
            for (const MqttClient* client : shown) {
                brokers.append(QJsonObject{{"broker", client->broker()},
                                           {"connected", client->connected()},
                                           {"problem", client->problem()}});
            }
            body["mqtt"] = brokers;
        });
    }
    // Started only after every client has its handlers, so that nothing said during a start is
    // lost. The first failure ends the loop, and the clients after it are left unstarted.
    for (const auto& client : clients) {
        if (const QString message = client->start(); !message.isEmpty()) {
            *error = message;
            break;
        }
    }
    return clients;
}

}  // namespace cmdlookup::cli
