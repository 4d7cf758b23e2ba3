/*
 * Asks Qt for the machine's names and interface addresses and keeps those that hold for this
 * machine. A name counts when what it resolves to is loopback or an interface's address; a
 * listening address for all interfaces is spread out into the addresses behind it. Both functions
 * ask afresh at each call, so a changed network shows in the next one.
 */
#include "serve/own_addresses.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <algorithm>

namespace cmdlookup {

namespace {

bool IsThisMachine(const QHostAddress& address, const QList<QHostAddress>& own) {
    return address.isLoopback() || own.contains(address);
}

}  // namespace

QStringList OwnHostNames() {
    QStringList candidates{QHostInfo::localHostName().toLower()};
    const QString domain = QHostInfo::localDomainName().toLower();
    if (!domain.isEmpty() && !candidates.front().isEmpty()) {
        candidates.append(candidates.front() + u'.' + domain);
    }
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    QStringList names;
    for (const QString& name : candidates) {
        if (name.isEmpty() || name == u"localhost" || names.contains(name)) {
            continue;
        }
        // A blocking lookup: the calling thread waits for the resolver, up to twice per call.
        const QList<QHostAddress> resolved = QHostInfo::fromName(name).addresses();
        // all_of is true for an empty list, hence the first test. One address that is elsewhere is
        // enough to drop the name.
        if (!resolved.isEmpty() &&
            std::all_of(resolved.begin(), resolved.end(),
                        [&](const QHostAddress& a) { return IsThisMachine(a, own); })) {
            names.append(name);
        }
    }
    return names;
}

QList<QHostAddress> ReachableAddresses(const QHostAddress& listened) {
    // Any sets both flags; a concrete address sets neither and is returned as it is.
    const bool v4 = listened == QHostAddress::AnyIPv4 || listened == QHostAddress::Any;
    const bool v6 = listened == QHostAddress::AnyIPv6 || listened == QHostAddress::Any;
    if (!v4 && !v6) {
        return {listened};
    }
    QList<QHostAddress> outside;
    QList<QHostAddress> loopback;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp)) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            QHostAddress address = entry.ip();
            const bool isV4 = address.protocol() == QAbstractSocket::IPv4Protocol;
            if ((isV4 && !v4) || (!isV4 && !v6) || address.isLinkLocal()) {
                continue;
            }
            // Without a scope the address is written without an interface suffix such as %eth0.
            address.setScopeId({});
            QList<QHostAddress>& list = address.isLoopback() ? loopback : outside;
            if (!list.contains(address)) {
                list.append(address);
            }
        }
    }
    // No interface gave an address: loopback stands in, and for Any that is the IPv4 one.
    if (outside.isEmpty() && loopback.isEmpty()) {
        return {v4 ? QHostAddress(QHostAddress::LocalHost)
                   : QHostAddress(QHostAddress::LocalHostIPv6)};
    }
    return outside + loopback;
}

}  // namespace cmdlookup
