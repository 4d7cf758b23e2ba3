/*
 * Turns the port name a user typed into an address, or into the message that refuses it, and
 * builds the matching port object. ReadPortName picks the scheme by prefix, splits host from port
 * number and checks each. Its PortAddress then goes to MakeLinePort, which looks only at the kind.
 * Nothing here opens a port or resolves a host name.
 */
#include "link/line_port.h"

#include <QHostAddress>
#include <algorithm>

#include "command/strict_number.h"
#include "link/rfc2217_port.h"
#include "link/serial_port.h"
#include "link/tcp_port.h"

namespace cmdlookup {

namespace {

constexpr const char* kBadPortUrl = "端口“%1”不是 socket://主机:端口 或 rfc2217://主机:端口";
constexpr const char* kBadTcpPort = "端口“%1”的端口号不是 1 到 65535 的数";
constexpr const char* kBadIpv6 =
    "端口“%1”的 IPv6 地址应写在方括号里，后跟冒号和端口号，如 rfc2217://[::1]:7001";
// An IPv6 address written without its brackets (%1), and the name as it was meant (%2).
constexpr const char* kUnbracketedIpv6 = "端口“%1”的 IPv6 地址要写在方括号里：%2";

struct Scheme {
    const char* prefix;
    PortAddress::Kind kind;
};
constexpr Scheme kSchemes[] = {
    {"socket://", PortAddress::Socket},
    {"rfc2217://", PortAddress::Rfc2217},
};

// Letters and digits of any script pass, but a slash, space or “@” does not, so a path or user
// name in the URL is refused.
bool IsHostCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_';
}

}  // namespace

bool IsNetworkPort(const QString& name) {
    return name.contains(QStringLiteral("://"));
}

std::variant<PortAddress, QString> ReadPortName(const QString& name) {
    if (!IsNetworkPort(name)) {
        // Local names pass unchecked, with no host and port 0.
        return PortAddress{PortAddress::Local, {}, 0};
    }
    const QString badUrl = QString::fromUtf8(kBadPortUrl).arg(name);
    for (const Scheme& scheme : kSchemes) {
        const QString prefix = QString::fromLatin1(scheme.prefix);
        if (!name.startsWith(prefix)) {
            continue;
        }
        const QString rest = name.mid(prefix.size());
        QString host;
        QString port;
        if (rest.startsWith(u'[')) {
            // An IPv6 address: [::1]:7001.
            const qsizetype end = rest.indexOf(u']');
            const QString badIpv6 = QString::fromUtf8(kBadIpv6).arg(name);
            if (end < 0) {
                return badIpv6;
            }
            // For “[::1]:7001” the bracket is at 4, so the host is the three characters “::1” and
            // “:7001” is left for the port.
            host = rest.mid(1, end - 1);
            if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol) {
                return badIpv6;
            }
            const QString after = rest.mid(end + 1);
            if (after.isEmpty()) {
                return QString::fromUtf8(kBadTcpPort).arg(name);
            }
            if (!after.startsWith(u':')) {
                return badIpv6;
            }
            port = after.mid(1);
        } else {
            // The last colon splits, so “::1:7001” gives host “::1” and port “7001”, and a colon
            // left in the host shows missing brackets.
            const qsizetype colon = rest.lastIndexOf(u':');
            if (colon < 0) {
                return QString::fromUtf8(kBadTcpPort).arg(name);
            }
            host = rest.left(colon);
            port = rest.mid(colon + 1);
            if (host.contains(u':')) {
                // An IPv6 address without brackets: its last group is taken for the port, as
                // one who forgot the brackets meant it.
                if (QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol &&
                    ReadStrictDecimal(port.toStdString(), 1, 65535)) {
                    // Both values go in with one call, so a “%2” typed in the name is not replaced
                    // by the second.
                    return QString::fromUtf8(kUnbracketedIpv6)
                        .arg(name, QStringLiteral("%1[%2]:%3").arg(prefix, host, port));
                }
                return QString::fromUtf8(kBadIpv6).arg(name);
            }
            // The empty host needs its own test, since all_of is true for an empty range.
            if (host.isEmpty() || !std::all_of(host.begin(), host.end(), IsHostCharacter)) {
                return badUrl;
            }
        }
        const std::optional<std::int32_t> number = ReadStrictDecimal(port.toStdString(), 1, 65535);
        if (!number) {
            return QString::fromUtf8(kBadTcpPort).arg(name);
        }
        // The range check above makes the narrowing to 16 bits lossless.
        return PortAddress{scheme.kind, host, static_cast<quint16>(*number)};
    }
    return badUrl;
}

std::unique_ptr<LinePort> MakeLinePort(const PortAddress& address) {
    switch (address.kind) {
        case PortAddress::Socket:
            return std::make_unique<NetworkLinePort>(address);
        case PortAddress::Rfc2217:
            return std::make_unique<Rfc2217LinePort>(address);
        case PortAddress::Local:
            break;
    }
    return std::make_unique<SerialLinePort>();
}

}  // namespace cmdlookup
