/*
 * Checks a broker URL and a credentials file, and hands back either a complete value or none; for
 * the file, also the reason. A URL passes one anchored pattern, then the checks a pattern cannot
 * make (a real IPv6 address, the port's range), and is written again in one normal form. The file
 * is read once, up to a limit, and judged as a whole. The functions keep no state between calls
 * and may be called in any order.
 */
#include "serve/mqtt_options.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>

#include "serve/mqtt_texts.h"
#include "settings/text_helpers.h"

namespace cmdlookup {

using namespace mqtt_texts;

namespace {

constexpr qint64 kMaxCredentialsBytes = 4096;

}  // namespace

std::optional<MqttBrokerUrl> ReadMqttBrokerUrl(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(mqtts?)://(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9](?:[A-Za-z0-9.-]{0,251}[A-Za-z0-9])?)(?::([0-9]{1,5}))?/?$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    MqttBrokerUrl url;
    url.tls = match.captured(1) == u"mqtts";
    url.host = match.captured(2);
    const bool bracketed = url.host.startsWith(u'[');
    if (bracketed) {
        url.host = url.host.mid(1, url.host.size() - 2);
        QHostAddress address;
        if (!address.setAddress(url.host) || address.protocol() != QAbstractSocket::IPv6Protocol) {
            return std::nullopt;
        }
    }
    url.port = url.tls ? 8883 : 1883;
    if (match.hasCaptured(3)) {
        url.port = match.captured(3).toInt();
        // Five digits match the pattern, so 0 and 65536 to 99999 get as far as this check.
        if (url.port < 1 || url.port > 65535) {
            return std::nullopt;
        }
    }
    url.text = QStringLiteral("%1://%2:%3")
                   .arg(match.captured(1), bracketed ? u'[' + url.host + u']' : url.host)
                   .arg(url.port);
    return url;
}

bool IsThisMachine(const QString& host) {
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) {
        return true;
    }
    // Reads literal addresses only and looks nothing up, so a name other than localhost counts as
    // another machine.
    const QHostAddress address(host);
    if (address.isNull()) {
        return false;  // a name: it may be anywhere
    }
    return address.isLoopback() || QNetworkInterface::allAddresses().contains(address);
}

MqttCredentialsRead ReadMqttCredentials(const QString& path) {
    MqttCredentialsRead read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = Text(kCannotReadCredentials).arg(path, file.errorString());
        return read;
    }
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther;
#ifndef Q_OS_WIN  // NTFS rights are not Unix modes: Qt's view of them is not the truth there
    if (file.permissions() & others) {
        read.error = Text(kCredentialsReadable).arg(path);
        return read;
    }
#else
    (void)others;
#endif
    // One byte more than the limit is asked for: a longer file then shows as 4097 bytes and is
    // refused, not cut short.
    const QByteArray text = file.read(kMaxCredentialsBytes + 1);
    QList<QByteArray> lines = text.split('\n');
    // Only one empty piece is dropped: "user\n\n" leaves a user and an empty password, while a
    // blank third line still makes three and is refused.
    if (!lines.isEmpty() && lines.back().isEmpty()) {
        lines.removeLast();  // the final line break
    }
    for (QByteArray& line : lines) {
        if (line.endsWith('\r')) {
            line.chop(1);
        }
    }
    // Runs after the '\r' of each line end is gone, so a CRLF file passes; a tab or a NUL byte
    // does not.
    const bool control = std::any_of(lines.begin(), lines.end(), [](const QByteArray& line) {
        return std::any_of(line.begin(), line.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    });
    if (text.size() > kMaxCredentialsBytes || lines.size() != 2 || lines[0].isEmpty() || control) {
        read.error = Text(kBadCredentials).arg(path);
        return read;
    }
    read.credentials = MqttCredentials{lines[0], lines[1]};
    return read;
}

}  // namespace cmdlookup
