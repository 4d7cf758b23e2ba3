// The site on one MQTT broker: the one class that holds libmosquitto. It runs in the program's
// event loop, without a thread of its own: the library's socket is watched (QSocketNotifier)
// and read, written (while the library has something to write) and kept alive (once a second)
// through mosquitto_loop_read, _write and _misc. What it publishes and what a message means is
// the bridge's (serve/mqtt_bridge.h); commands go to the monitor as the API's do.
//
// The connection lives as long as the object: lost or refused, it is tried again after 1 s, then
// 2, 4 … up to 30 s (a broker that refuses the credentials: every 30 s); each failure is said
// once (message()) until the connection is back. Once connected, everything retained is
// published again. A clean stop (the destructor) publishes status offline first; otherwise the
// broker publishes it as the last will.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

#include "serve/mqtt_bridge.h"
#include "serve/mqtt_options.h"

class QSocketNotifier;
struct mosquitto;
struct mosquitto_message;

namespace cmdlookup {

struct MqttClientOptions {
    MqttBrokerUrl broker;
    std::optional<MqttCredentials> credentials;
    QString caFile;  // mqtts: the broker's own CA; empty: the system's
    MqttBridgeOptions bridge;
};

class MqttClient final : public QObject {
    Q_OBJECT

public:
    static constexpr int kFirstWaitMs = 1000;
    static constexpr int kMaxWaitMs = 30'000;
    static constexpr int kKeepAliveS = 30;

    MqttClient(SiteMonitor& monitor, MqttClientOptions options, QObject* parent = nullptr);
    ~MqttClient() override;

    // Whether this build's library has TLS (mqtts://).
    static bool tlsAvailable();
    // Sets the library up and starts connecting; the message when it cannot be set up (a CA
    // file that cannot be read), else empty. A broker that does not answer is no error: it is
    // tried again and again.
    QString start();
    bool connected() const { return connected_; }
    const QString& broker() const { return options_.broker.text; }
    // Why it is not connected, in the user's words; empty while connected.
    const QString& problem() const { return problem_; }

signals:
    void connectedChanged(bool connected);
    // Something to tell the person who runs serve (a connection refused, lost, back).
    void message(const QString& text);
    // A command from the broker was carried out (or ended): for whoever records actions.
    void actionDone(const cmdlookup::MqttActionSource& source,
                    const cmdlookup::ActionResult& result);

private:
    static void OnConnect(mosquitto* mosq, void* self, int rc);
    static void OnDisconnect(mosquitto* mosq, void* self, int rc);
    static void OnMessage(mosquitto* mosq, void* self, const mosquitto_message* message);
    void connectNow();
    void watchSocket();
    void unwatchSocket();
    void lost(const QString& why, bool refused);
    void publish(const std::vector<MqttMessage>& messages);
    // After the library had the socket: the next write watched, or the connection's loss seen.
    void afterLoop(int rc);
    void say(const QString& text);

    SiteMonitor& monitor_;
    MqttClientOptions options_;
    MqttBridge bridge_;
    mosquitto* mosq_ = nullptr;
    std::unique_ptr<QSocketNotifier> read_;
    std::unique_ptr<QSocketNotifier> write_;
    QTimer misc_;
    QTimer retry_;
    int waitMs_ = kFirstWaitMs;
    bool connected_ = false;
    bool started_ = false;  // connected once: later, reconnect
    bool stopping_ = false;
    int refusedRc_ = 0;  // the broker's refusal, until the library closes the connection
    QString problem_;
    QString said_;  // the last failure said, not said again until connected
};

}  // namespace cmdlookup
