// What `cmdlookup serve --mqtt` is told, read strictly: the broker's URL, the credentials file
// (which only its owner may read) and whether they may go to the broker unencrypted. Plain code:
// no socket, no library of the broker's.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace cmdlookup {

// mqtt://HOST[:PORT] (1883 unless given) or mqtts://HOST[:PORT] (8883); HOST a name or an IP
// address (IPv6 in brackets). Nothing after the port: no user, no path, no query.
struct MqttBrokerUrl {
    QString text;  // as written again: mqtt://host:port
    QString host;  // without brackets
    int port = 0;
    bool tls = false;
};
std::optional<MqttBrokerUrl> ReadMqttBrokerUrl(const QString& text);

// Whether `host` is this machine: localhost, a loopback address, or one of its own addresses.
bool IsThisMachine(const QString& host);

// The user name on the first line, the password on the second (the rest of that line, as is);
// nothing more. The file must not be readable (nor writable) by its group or others.
struct MqttCredentials {
    QByteArray user;
    QByteArray password;
};
struct MqttCredentialsRead {
    std::optional<MqttCredentials> credentials;
    QString error;  // why there are none, naming the file
};
MqttCredentialsRead ReadMqttCredentials(const QString& path);

}  // namespace cmdlookup
