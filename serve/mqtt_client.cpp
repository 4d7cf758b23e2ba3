/*
 * Runs a libmosquitto client inside Qt's event loop: socket notifiers and a timer call the
 * library's loop functions, and its callbacks return through static functions that get the object
 * as a void pointer. start() prepares the handle and connects; a failed attempt or lost connection
 * ends in lost(), which drops the notifiers and starts the timer leading back to connectNow().
 * Monitor events and broker messages pass through the bridge, and publish() sends what it returns.
 * write_ also marks a connection that is still watched, which afterLoop() checks first.
 */
#include "serve/mqtt_client.h"

#include <mosquitto.h>

#include <QDeadlineTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "serve/mqtt_texts.h"
#include "settings/text_helpers.h"

namespace cmdlookup {

using namespace mqtt_texts;

namespace {

// CONNACK's refusals of who connects (MQTT 3.1.1): bad user name or password, not authorised.
constexpr int kRefusedPassword = 4;
constexpr int kNotAuthorised = 5;
// The library needs regular calls even when the socket is quiet, for keep-alive pings and
// timeouts.
constexpr int kMiscMs = 1000;
// How long a clean stop waits for status offline to leave.
constexpr int kStopFlushMs = 1000;

// What the library says of `rc`, with the system's words for an error of the system's.
QString ErrorText(int rc) {
    if (rc == MOSQ_ERR_ERRNO) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// The static initialiser runs once per process, however many clients are started.
void InitLibrary() {
    static const bool done = [] {
        mosquitto_lib_init();
        return true;
    }();
    (void)done;
}

}  // namespace

MqttClient::MqttClient(SiteMonitor& monitor, MqttClientOptions options, QObject* parent)
    : QObject(parent),
      monitor_(monitor),
      options_(std::move(options)),
      bridge_(monitor_, options_.bridge) {
    misc_.setInterval(kMiscMs);
    connect(&misc_, &QTimer::timeout, this, [this] {
        if (mosq_) {
            afterLoop(mosquitto_loop_misc(mosq_));
        }
    });
    // Single shot, since each failed attempt sets the next wait itself in lost().
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MqttClient::connectNow);
    // Events are handed to the bridge even while disconnected. publish() then drops the messages,
    // and the bridge's connected() makes up for it by starting from an empty table.
    connect(&monitor_, &SiteMonitor::event, this,
            [this](const MonitorEvent& event) { publish(bridge_.event(event)); });
}

MqttClient::~MqttClient() {
    if (!mosq_) {
        return;
    }
    // Set before the library is called again: a disconnect callback during the flush then reaches
    // lost() without announcing a problem or starting a retry.
    stopping_ = true;
    retry_.stop();
    if (connected_) {
        // After a clean disconnect the broker discards the last will, so offline has to be
        // published explicitly, and before the disconnect is queued.
        const MqttMessage offline = bridge_.stopping();
        mosquitto_publish(mosq_, nullptr, offline.topic.constData(),
                          static_cast<int>(offline.payload.size()), offline.payload.constData(),
                          offline.qos, offline.retain);
        mosquitto_disconnect(mosq_);
        const QDeadlineTimer deadline(kStopFlushMs);
        // The event loop no longer drives the socket here, so the library is run by hand, at most
        // 50 ms a turn, until nothing is left to write, a call fails or the second is over.
        while (mosquitto_want_write(mosq_) && !deadline.hasExpired() &&
               mosquitto_loop(mosq_, 50, 1) == MOSQ_ERR_SUCCESS) {
        }
    }
    // The notifiers go before the handle, as they watch a socket that destroying it closes.
    unwatchSocket();
    mosquitto_destroy(mosq_);
}

bool MqttClient::tlsAvailable() {
#ifdef CMDLOOKUP_MQTT_TLS
    return true;
#else
    return false;
#endif
}

// Returns a text only for a setup that cannot work, such as a CA file that does not load. A broker
// that cannot be reached is not an error here: the message signal tells of it and the retry timer
// goes on trying.
QString MqttClient::start() {
    InitLibrary();
    // The clean session flag (true) means the broker keeps no subscriptions between connections,
    // so OnConnect subscribes each time. The last argument is what the callbacks receive as self.
    mosq_ = mosquitto_new(bridge_.clientId().toUtf8().constData(), true, this);
    if (!mosq_) {
        return ErrorText(MOSQ_ERR_ERRNO);
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Each publication out at once: Nagle's algorithm against the broker's delayed ACK held
    // every state change back 40 ms.
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(mosq_, &MqttClient::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::OnDisconnect);
    mosquitto_message_callback_set(mosq_, &MqttClient::OnMessage);
    if (options_.credentials) {
        mosquitto_username_pw_set(mosq_, options_.credentials->user.constData(),
                                  options_.credentials->password.constData());
    }
    // The will travels in the connect packet, so it has to be set before connectNow().
    const MqttMessage will{bridge_.statusTopic(), "offline", true};
    mosquitto_will_set(mosq_, will.topic.constData(), static_cast<int>(will.payload.size()),
                       will.payload.constData(), will.qos, will.retain);
    if (options_.broker.tls) {
        // A build without TLS stops here rather than connecting to a TLS broker in the clear.
        if (!tlsAvailable()) {
            return Text(kNoTls);
        }
        int rc = MOSQ_ERR_SUCCESS;
        // A given CA file is used alone; without one the system's certificates are.
        if (!options_.caFile.isEmpty()) {
            rc = mosquitto_tls_set(mosq_, options_.caFile.toLocal8Bit().constData(), nullptr,
                                   nullptr, nullptr, nullptr);
        } else {
            rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            return Text(kCannotReadCa).arg(options_.caFile, ErrorText(rc));
        }
        // The peer verified against the CA and its name against the host, always.
        mosquitto_tls_opts_set(mosq_, 1, nullptr, nullptr);
        mosquitto_tls_insecure_set(mosq_, false);
    }
    connectNow();
    return {};
}

// Used for the first attempt and each retry. The first call gives the library host and port; later
// ones reconnect with those it has stored.
void MqttClient::connectNow() {
    if (!mosq_ || stopping_) {
        return;
    }
    // A refusal from the previous attempt must not be reported as the cause of this one's failure.
    refusedRc_ = 0;
    const int rc = started_
                       ? mosquitto_reconnect_async(mosq_)
                       : mosquitto_connect_async(mosq_, options_.broker.host.toUtf8().constData(),
                                                 options_.broker.port, kKeepAliveS);
    started_ = true;
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(Text(kCannotConnect).arg(broker(), ErrorText(rc)), false);
        return;
    }
    watchSocket();
}

// Runs after each attempt, because a new connection has a new socket and the old notifiers would
// watch a closed one.
void MqttClient::watchSocket() {
    unwatchSocket();
    const int fd = mosquitto_socket(mosq_);
    if (fd < 0) {
        lost(Text(kCannotConnect).arg(broker(), ErrorText(MOSQ_ERR_NO_CONN)), false);
        return;
    }
    read_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    write_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    connect(read_.get(), &QSocketNotifier::activated, this,
            [this] { afterLoop(mosquitto_loop_read(mosq_, 1)); });
    connect(write_.get(), &QSocketNotifier::activated, this,
            [this] { afterLoop(mosquitto_loop_write(mosq_, 1)); });
    misc_.start();
    // Sets the write notifier to match what is waiting. Left enabled with nothing to send, it
    // would fire without pause, since an idle socket is nearly always writable.
    afterLoop(MOSQ_ERR_SUCCESS);
}

// May be called twice in a row: released pointers are null and are skipped. Releasing also clears
// write_, which tells afterLoop() that this connection is finished.
void MqttClient::unwatchSocket() {
    misc_.stop();
    // Possibly from within one of their own signals: let the loop delete them.
    for (auto* notifier : {&read_, &write_}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier).release()->deleteLater();
        }
    }
}

// Follows each call that may have queued output or ended the connection. If the library already
// ran OnDisconnect inside that call, write_ is null and the loss is not handled a second time.
void MqttClient::afterLoop(int rc) {
    if (!write_ || !mosq_) {
        return;
    }
    // Some failures (a TLS handshake refused, in Debian's 2.0.11) close the socket without
    // telling: a connection that is gone is one, whatever the library said.
    if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(mosq_) < 0) {
        const int why = rc != MOSQ_ERR_SUCCESS ? rc : MOSQ_ERR_CONN_LOST;
        OnDisconnect(mosq_, this, why);
        return;
    }
    write_->setEnabled(mosquitto_want_write(mosq_));
}

// Repeats are dropped, so a broker that stays away for the same reason is reported once, not on
// each retry. A successful connection clears said_, and the next loss is told again.
void MqttClient::say(const QString& text) {
    if (text != said_) {
        said_ = text;
        emit message(text);
    }
}

// The one place where a connection or an attempt is given up. connectedChanged is emitted only if
// there had been a connection, so failed retries do not repeat it.
void MqttClient::lost(const QString& why, bool refused) {
    unwatchSocket();
    problem_ = why;
    if (connected_) {
        connected_ = false;
        emit connectedChanged(false);
    }
    if (stopping_) {
        return;
    }
    say(why);
    // The current wait is used and the doubled one kept for next time, up to the limit: w, 2w, 4w
    // and so on. A refusal goes straight to the longest wait, as the broker has answered and
    // asking again soon is unlikely to help.
    const int wait = refused ? kMaxWaitMs : waitMs_;
    waitMs_ = std::min(waitMs_ * 2, kMaxWaitMs);
    retry_.start(wait);
}

// Only queues or sends through the library; afterLoop() then turns the write notifier on if
// something is still waiting.
void MqttClient::publish(const std::vector<MqttMessage>& messages) {
    if (!connected_ || !mosq_) {
        return;  // everything retained goes out again once connected
    }
    for (const MqttMessage& m : messages) {
        mosquitto_publish(mosq_, nullptr, m.topic.constData(), static_cast<int>(m.payload.size()),
                          m.payload.isEmpty() ? nullptr : m.payload.constData(), m.qos, m.retain);
    }
    afterLoop(MOSQ_ERR_SUCCESS);
}

void MqttClient::OnConnect(mosquitto*, void* self, int rc) {
    auto* client = static_cast<MqttClient*>(self);
    if (rc != 0) {
        client->refusedRc_ = rc;  // the library ends the connection next: OnDisconnect says it
        return;
    }
    // Must be set before publish() below, which drops everything while it is false.
    client->connected_ = true;
    client->waitMs_ = kFirstWaitMs;
    client->problem_.clear();
    client->said_.clear();
    emit client->message(Text(kConnected).arg(client->broker()));
    for (const QByteArray& topic : client->bridge_.subscriptions()) {
        mosquitto_subscribe(client->mosq_, nullptr, topic.constData(), 1);
    }
    client->publish(client->bridge_.connected());
    emit client->connectedChanged(true);
}

// Called by the library and also directly by afterLoop() when the socket has gone. A code stored
// by OnConnect takes precedence, because the refusal explains more than the closed connection that
// follows it.
void MqttClient::OnDisconnect(mosquitto*, void* self, int rc) {
    auto* client = static_cast<MqttClient*>(self);
    if (client->refusedRc_ != 0) {
        const int refused = client->refusedRc_;
        const bool credentials = refused == kRefusedPassword || refused == kNotAuthorised;
        client->lost(Text(kRefused)
                         .arg(client->broker(), credentials ? Text(kRefusedCredentials)
                                                            : Text(kRefusedOther).arg(refused))
                         .arg(kMaxWaitMs / 1000),
                     true);
        return;
    }
    // connected_ still holds the state before the loss, since lost() clears it afterwards; this
    // tells a dropped connection from an attempt that did not succeed.
    client->lost(Text(client->connected_ ? kLost : kCannotConnect)
                     .arg(client->broker(), ErrorText(rc == 0 ? MOSQ_ERR_CONN_LOST : rc)),
                 false);
}

void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* client = static_cast<MqttClient*>(self);
    // Topic and payload are copied, because the library frees the message when the callback
    // returns.
    const QByteArray topic(message->topic);
    const QByteArray payload(static_cast<const char*>(message->payload),
                             message->payloadlen > 0 ? message->payloadlen : 0);
    const MqttIncoming in = client->bridge_.message(topic, payload, message->retain);
    client->publish(in.publish);
    if (!in.command) {
        return;
    }
    const MqttCommand command = *in.command;
    const MqttActionSource source{client->broker(), QString::fromUtf8(topic)};
    // The result may arrive after the client has been destroyed, so the callback holds a guarded
    // pointer and its own copies of command and source.
    QPointer<MqttClient> guard(client);
    client->monitor_.act(command.line, command.address, command.action, command.channel,
                         [guard, command, source](const ActionResult& result) {
                             if (!guard) {
                                 return;
                             }
                             // If the connection has dropped by now, the result is not published,
                             // but actionDone is still emitted for whoever records actions.
                             guard->publish({guard->bridge_.result(command, result)});
                             emit guard->actionDone(source, result);
                         });
}

}  // namespace cmdlookup
