#include "link/line_port.h"

#include <algorithm>

#include "command/strict_number.h"
#include "link/network_port.h"
#include "link/serial_port.h"

namespace cmdlookup {

namespace {

constexpr const char* kBadPortUrl = "端口“%1”不是 socket://主机:端口 或 rfc2217://主机:端口";
constexpr const char* kBadTcpPort = "端口“%1”的端口号不是 1 到 65535 的数";

struct Scheme {
    const char* prefix;
    PortAddress::Kind kind;
};
constexpr Scheme kSchemes[] = {
    {"socket://", PortAddress::Socket},
    {"rfc2217://", PortAddress::Rfc2217},
};

bool IsHostCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_';
}

}  // namespace

bool IsNetworkPort(const QString& name) {
    return name.contains(QStringLiteral("://"));
}

std::variant<PortAddress, QString> ReadPortName(const QString& name) {
    if (!IsNetworkPort(name)) {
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
            if (end < 0 || rest.mid(end + 1, 1) != QStringLiteral(":")) {
                return badUrl;
            }
            host = rest.mid(1, end - 1);
            port = rest.mid(end + 2);
            if (host.isEmpty() || !std::all_of(host.begin(), host.end(), [](QChar c) {
                    return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f') ||
                           c == u':' || c == u'.';
                })) {
                return badUrl;
            }
        } else {
            const qsizetype colon = rest.lastIndexOf(u':');
            if (colon < 0) {
                return QString::fromUtf8(kBadTcpPort).arg(name);
            }
            host = rest.left(colon);
            port = rest.mid(colon + 1);
            if (host.isEmpty() || !std::all_of(host.begin(), host.end(), IsHostCharacter)) {
                return badUrl;
            }
        }
        const std::optional<std::int32_t> number = ReadStrictDecimal(port.toStdString(), 1, 65535);
        if (!number) {
            return QString::fromUtf8(kBadTcpPort).arg(name);
        }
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
