// `cmdlookup serve --mqtt`: the options of the MQTT side, read strictly, and its clients started
// beside the HTTP side (serve/mqtt_client.h).
#pragma once

#include <QCommandLineParser>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "cli/options.h"
#include "serve/mqtt_client.h"
#include "site/live/operations_log.h"

namespace cmdlookup {
class SiteServer;
}

namespace cmdlookup::cli {

void AddServeMqttOptions(QCommandLineParser& parser);
// One client's options per --mqtt (none without); the failure names the option at fault.
std::variant<std::vector<MqttClientOptions>, Failure> ReadServeMqtt(
    const QCommandLineParser& parser, const Site& site);
// A client per broker, started: what they have to say goes to standard error, each action a
// command of theirs carried out to `record` (the operations record, source mqtt), and, with
// `server`, GET /api/site says whether each is connected ("mqtt": [{"broker", "connected",
// "problem"}]).
std::vector<std::unique_ptr<MqttClient>> StartMqtt(
    SiteMonitor& monitor, std::vector<MqttClientOptions> options, SiteServer* server,
    const std::function<void(const OperationRecord&)>& record, QString* error);

}  // namespace cmdlookup::cli
