// What this machine is called and where it is reached, for the service on the network: the names
// a request may give as its Host on loopback, and the addresses printed for a listening address
// that stands for every interface. Qt Network's view of the machine; nothing is sent.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QStringList>

namespace cmdlookup {

// This machine's host name, and that name with its domain, in lower case, each kept only when it
// resolves to this machine (a loopback address or one of its interfaces').
QStringList OwnHostNames();

// Where a service listening on `listened` is reached: that address itself; for 0.0.0.0 the IPv4
// addresses of the interfaces that are up, for :: their IPv6 ones (link-local ones left out: a
// browser cannot open them), for Any both; the other machines' ways in first, loopback last.
QList<QHostAddress> ReachableAddresses(const QHostAddress& listened);

}  // namespace cmdlookup
