// The site's service on the network: the one class that holds sockets. Qt HTTP Server (a
// technology preview in Qt 6.4, so nothing else of ours touches it) accepts the connections,
// with TLS through Qt Network when a certificate is given, and says when a request is whole; the
// answer comes from the plain request handling (serve/site_api.h) on the request as our own
// scanner read it (serve/http_message.h), which also refuses a head or a body too large before
// the rest is taken in.
//
// Limits: at most maxConnections at once (more are answered 503 and closed); a request must be
// whole within requestMs of its first byte (a head sent a byte a second is answered 408 and
// closed); a connection with no request under way is closed after idleMs; the event stream is
// kept open with a comment every heartbeatMs. One request of a connection is answered at a time,
// in order; more than 16 sent ahead of their answers close the connection (429). A switching
// request waits for the monitor's result. An address that keeps giving a wrong token is refused for
// a while (FailureThrottle). Nothing of a request's headers is logged.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "serve/access.h"
#include "serve/site_api.h"

class QTcpServer;
class QTcpSocket;

namespace cmdlookup {

struct ServerLimits {
    int maxConnections = 256;
    int requestMs = 10'000;
    int idleMs = 60'000;
    int heartbeatMs = 15'000;
};

class SiteServer final : public QObject {
    Q_OBJECT

public:
    SiteServer(SiteMonitor& monitor, ApiAccess access, ServerLimits limits = {},
               QObject* parent = nullptr);
    ~SiteServer() override;

    // HTTPS from the PEM files at `certPath` and `keyPath`, before listen(); the message when
    // they cannot be read (or when this Qt has no TLS), else empty.
    QString useTls(const QString& certPath, const QString& keyPath);
    static bool tlsAvailable();
    // Starts listening; the message when it cannot, else empty.
    QString listen(const QHostAddress& address, quint16 port);
    quint16 port() const;
    // What else GET /api/site says (serve/site_api.h); siteChanged() when it has changed.
    void setSiteExtra(SiteBodyExtra extra) { siteBody_.setExtra(std::move(extra)); }
    void siteChanged() { siteBody_.invalidate(); }
    int connections() const;
    int subscribers() const;

private:
    class Http;
    class Connection;
    friend class Http;
    void attach(QTcpSocket* socket);
    void handleReadyRead(QTcpSocket* socket);
    void requestWhole(QTcpSocket* socket);
    void answerNext(Connection& connection);
    void send(Connection& connection, const HttpRequest& request, const HttpResponse& response);
    void refuse(QTcpSocket* socket, int status, const QString& message);
    void startEvents(Connection& connection);
    void broadcast(const MonitorEvent& event);
    void heartbeat();
    Connection* connectionOf(QTcpSocket* socket) const;

    SiteMonitor& monitor_;
    ApiAccess access_;
    ServerLimits limits_;
    std::unique_ptr<Http> http_;
    QTcpServer* tcp_ = nullptr;
    QHash<QTcpSocket*, Connection*> connections_;
    FailureThrottle throttle_;
    SiteBodyCache siteBody_;
    bool tls_ = false;
    struct TlsFiles;
    std::unique_ptr<TlsFiles> tlsFiles_;
};

}  // namespace cmdlookup
