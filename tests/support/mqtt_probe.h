// A client of the broker for the tests, on libmosquitto's own thread (unlike serve's, which runs
// in the event loop): subscribes to a filter, keeps every message with its retain flag as
// delivered, and publishes. The same on Linux and in the Windows build under wine, where the
// broker is a Linux one on the host.
#pragma once

#include <mosquitto.h>

#include <QByteArray>
#include <QString>
#include <QTest>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

namespace cmdlookup {

struct ProbeMessage {
    bool retained = false;
    QString topic;
    QByteArray payload;
    qint64 atNs = 0;  // when it came, on the steady clock (benchmarks)
};

class MqttProbe {
public:
    MqttProbe(quint16 port, const QByteArray& filter) : filter_(filter) {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(nullptr, true, this);
        mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);  // a command out at once
        mosquitto_connect_callback_set(mosq_, [](mosquitto* m, void* self, int rc) {
            auto* probe = static_cast<MqttProbe*>(self);
            if (rc == 0) {
                mosquitto_subscribe(m, nullptr, probe->filter_.constData(), 1);
            }
        });
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
            auto* probe = static_cast<MqttProbe*>(self);
            const std::lock_guard lock(probe->mutex_);
            probe->subscribed_ = true;
        });
        mosquitto_message_callback_set(
            mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
                auto* probe = static_cast<MqttProbe*>(self);
                const std::lock_guard lock(probe->mutex_);
                probe->messages_.push_back(
                    {m->retain, QString::fromUtf8(m->topic),
                     QByteArray(static_cast<const char*>(m->payload), m->payloadlen),
                     std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count()});
            });
        connected_ = mosquitto_connect(mosq_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
                     mosquitto_loop_start(mosq_) == MOSQ_ERR_SUCCESS;
        (void)QTest::qWaitFor([this] { return subscribed(); }, 5000);
    }
    ~MqttProbe() {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
    }
    MqttProbe(const MqttProbe&) = delete;
    MqttProbe& operator=(const MqttProbe&) = delete;

    bool subscribed() {
        const std::lock_guard lock(mutex_);
        return connected_ && subscribed_;
    }
    std::vector<ProbeMessage> messages() {
        const std::lock_guard lock(mutex_);
        return messages_;
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        std::vector<ProbeMessage>().swap(messages_);
    }
    bool publish(const QByteArray& topic, const QByteArray& payload, bool retain = false) {
        return mosquitto_publish(mosq_, nullptr, topic.constData(),
                                 static_cast<int>(payload.size()), payload.constData(), 1,
                                 retain) == MOSQ_ERR_SUCCESS;
    }
    // The last message so far on `topic` with `payload` (any payload when none is given).
    std::optional<ProbeMessage> last(const QString& topic,
                                     const std::optional<QByteArray>& payload = std::nullopt) {
        std::optional<ProbeMessage> found;
        for (const ProbeMessage& m : messages()) {
            if (m.topic == topic && (!payload || m.payload == *payload)) {
                found = m;
            }
        }
        return found;
    }
    // The same, once there is one, within `ms`.
    std::optional<ProbeMessage> waitFor(const QString& topic,
                                        const std::optional<QByteArray>& payload = std::nullopt,
                                        int ms = 15000) {
        std::optional<ProbeMessage> found;
        (void)QTest::qWaitFor([&] { return (found = last(topic, payload)).has_value(); }, ms);
        return found;
    }

private:
    QByteArray filter_;
    mosquitto* mosq_ = nullptr;
    std::mutex mutex_;
    bool connected_ = false;
    bool subscribed_ = false;
    std::vector<ProbeMessage> messages_;
};

}  // namespace cmdlookup
