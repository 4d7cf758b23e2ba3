// The site's service on the network: the one class that holds sockets. Qt Network's QTcpServer
// accepts the connections (TLS through QSslSocket when a certificate is given), our scanner
// (serve/http_message.h) reads each request once, off the socket, and the plain request handling
// (serve/site_api.h) answers it.
//
// Limits, all of them ours: at most maxConnections at once, counting those still in their TLS
// handshake, and at most maxPerAddress from one client address (an IPv6 client by its /64);
// beyond maxConnections another reservedForSwitching are kept for requests that switch, so that a
// site full of readers can still be switched; at most maxSubscribers event streams. A connection
// turned away is answered 503 with Retry-After (over TLS: closed). A TLS handshake must be done
// within requestMs; a request must be whole within requestMs of its first byte (408); a
// connection with no request under way is closed after idleMs; the event stream is kept open
// with a comment every heartbeatMs. One request of a connection is answered at a time, in order;
// more than 16 sent ahead of their answers close the connection (429), and while those hold more
// than 64 kB nothing more is read. While more than
// maxUnsentBytes of answers lie unread, the connection is neither answered nor read (the client's
// own sends then wait), and one that reads nothing for requestMs is closed; an event stream more
// than maxUnsentEventBytes behind is let go. A switching request waits for the monitor's result.
// An address that keeps giving a wrong token is refused for a while (FailureThrottle). Nothing of
// a request's headers is logged.
//
// The event stream: every event has an id ("RUN-N": this run, its number); a new stream starts
// with the events after the Last-Event-ID it names when they are still held (the last
// eventBacklog), then the present state of every machine and line (a "snapshot" event each,
// carrying the id of the last event so far), then the events as they come.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>

#include "serve/access.h"
#include "serve/day_api.h"
#include "serve/site_api.h"
#include "site/live/operations_log.h"

class QTcpSocket;

namespace cmdlookup {

struct ServerLimits {
    int maxConnections = 256;
    int maxPerAddress = 64;
    int reservedForSwitching = 16;
    int maxSubscribers = 128;
    int requestMs = 10'000;
    int idleMs = 60'000;
    int heartbeatMs = 15'000;
    qint64 maxUnsentBytes = 64 * 1024;
    qint64 maxUnsentEventBytes = 256 * 1024;
    int eventBacklog = 1024;
    int retryAfterSeconds = 5;
};

class SiteServer final : public QObject {
    Q_OBJECT

public:
    SiteServer(SiteMonitor& monitor, ApiAccess access, ServerLimits limits = {},
               QObject* parent = nullptr);
    ~SiteServer() override;

    // HTTPS from the PEM files at `certPath` and `keyPath`, before listen(); the message when
    // they cannot be read, do not belong together (a handshake with them is tried on loopback),
    // or when this Qt has no TLS; else empty.
    QString useTls(const QString& certPath, const QString& keyPath);
    static bool tlsAvailable();
    // Starts listening; the message when it cannot, else empty.
    QString listen(const QHostAddress& address, quint16 port);
    quint16 port() const;
    // The token file read again: its people from the next request on (a removed token refused).
    void setPeople(std::vector<Person> people);
    // Each action carried out, with who asked it and from where, as the operations record
    // keeps it (site/live/operations_log.h).
    void setRecorder(std::function<void(const OperationRecord&)> record);
    // What serve keeps beyond the site, for the routes that show or change it.
    void setState(ApiState state);
    // What else GET /api/site says (serve/site_api.h); siteChanged() when it has changed.
    void setSiteExtra(SiteBodyExtra extra) { siteBody_.setExtra(std::move(extra)); }
    void siteChanged() { siteBody_.invalidate(); }
    int connections() const;
    int subscribers() const;

private:
    class Listener;
    class Connection;
    friend class Listener;
    void accept(qintptr descriptor);
    void start(Connection& connection);
    void readRequests(Connection& connection);
    void written(Connection& connection);
    void answerNext(Connection& connection);
    void send(Connection& connection, const HttpRequest& request, HttpResponse response);
    // The error, and the connection closed; as a page for a browser when the request is known.
    void refuse(Connection& connection, int status, const QString& message,
                const HttpRequest* request = nullptr);
    void startEvents(Connection& connection, const HttpRequest& request);
    void broadcast(const MonitorEvent& event);
    void heartbeat();
    void forget(Connection* connection);
    void release(Connection& connection);
    HttpResponse retryLater(const QString& message) const;

    SiteMonitor& monitor_;
    ApiAccess access_;
    ServerLimits limits_;
    Listener* listener_ = nullptr;
    QHash<Connection*, QPointer<QTcpSocket>> connections_;
    QHash<QByteArray, int> perAddress_;
    int subscribers_ = 0;
    FailureThrottle throttle_;
    SiteBodyCache siteBody_;
    std::function<void(const OperationRecord&)> record_;
    ApiState state_;
    // The events held for a stream that resumes: their numbers and their bytes on the wire.
    QByteArray run_;
    qint64 lastEvent_ = 0;
    std::deque<std::pair<qint64, QByteArray>> backlog_;
    bool tls_ = false;
    struct TlsFiles;
    std::unique_ptr<TlsFiles> tlsFiles_;
};

}  // namespace cmdlookup
