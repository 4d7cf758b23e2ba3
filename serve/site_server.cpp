#include "serve/site_server.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#if QT_CONFIG(ssl)
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#endif

#include "serve/serve_texts.h"
#include "settings/file_errors.h"

namespace cmdlookup {

namespace {

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

// A subscriber that reads slower than the site changes is let go rather than held in memory.
constexpr qint64 kMaxUnsentEventBytes = 1 << 20;
// Requests sent ahead on one connection while an earlier one waits for its machine; beyond
// these the connection is refused rather than its queue held without end.
constexpr std::size_t kMaxQueuedRequests = 16;

qint64 NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// A TCP (or TLS) server that hands each new connection to `attach` before Qt HTTP Server takes
// it, so that our reading of the connection runs ahead of the library's.
template <typename Base>
class GuardedServer final : public Base {
public:
    GuardedServer(std::function<void(QTcpSocket*)> attach, QObject* parent)
        : Base(parent), attach_(std::move(attach)) {}
    QTcpSocket* nextPendingConnection() override {
        QTcpSocket* socket = Base::nextPendingConnection();
        if (socket) {
            attach_(socket);
        }
        return socket;
    }

private:
    std::function<void(QTcpSocket*)> attach_;
};

}  // namespace

struct SiteServer::TlsFiles {
#if QT_CONFIG(ssl)
    QSslConfiguration configuration;
#endif
};

// What we know of one connection, alive as long as its socket.
class SiteServer::Connection final : public QObject {
public:
    explicit Connection(QTcpSocket* socket) : QObject(socket), socket(socket) {
        timer.setSingleShot(true);
    }
    QPointer<QTcpSocket> socket;
    QByteArray peer;
    RequestScanner scanner;
    std::deque<HttpRequest> whole;  // read by our scanner, not yet answered
    int confirmed = 0;              // of those, how many Qt HTTP Server has read whole too
    qint64 skip = 0;                // bytes at the front of the socket's buffer already scanned
    bool busy = false;              // an answer waits for the monitor
    bool events = false;            // the connection is an event stream
    bool refused = false;           // answered with an error and closing
    bool midRequest = false;        // the timer counts the request's time, not idle time
    QTimer timer;
};

class SiteServer::Http final : public QAbstractHttpServer {
public:
    explicit Http(SiteServer& owner) : owner_(owner) {}

protected:
    bool handleRequest(const QHttpServerRequest&, QTcpSocket* socket) override {
        owner_.requestWhole(socket);
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    SiteServer& owner_;
};

SiteServer::SiteServer(SiteMonitor& monitor, ApiAccess access, ServerLimits limits, QObject* parent)
    : QObject(parent),
      monitor_(monitor),
      access_(std::move(access)),
      limits_(limits),
      http_(std::make_unique<Http>(*this)) {
    connect(&monitor_, &SiteMonitor::event, this, &SiteServer::broadcast);
    auto* beat = new QTimer(this);
    connect(beat, &QTimer::timeout, this, &SiteServer::heartbeat);
    beat->start(limits_.heartbeatMs);
}

SiteServer::~SiteServer() {
    // The sockets go with the library's server, and tell connections_ so while it still is.
    http_.reset();
}

bool SiteServer::tlsAvailable() {
#if QT_CONFIG(ssl)
    return QSslSocket::supportsSsl();
#else
    return false;
#endif
}

QString SiteServer::useTls(const QString& certPath, const QString& keyPath) {
#if QT_CONFIG(ssl)
    if (!tlsAvailable()) {
        return Text(serve_texts::kNoTls);
    }
    QFile certFile(certPath);
    if (!certFile.open(QIODevice::ReadOnly)) {
        return Text(serve_texts::kCannotReadTlsFile)
            .arg(certPath, ReadErrorText(certPath, certFile));
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    if (chain.isEmpty()) {
        return Text(serve_texts::kBadCertificate).arg(certPath);
    }
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        return Text(serve_texts::kCannotReadTlsFile).arg(keyPath, ReadErrorText(keyPath, keyFile));
    }
    const QByteArray keyText = keyFile.readAll();
    QSslKey key;
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        key = QSslKey(keyText, algorithm, QSsl::Pem);
        if (!key.isNull()) {
            break;
        }
    }
    if (key.isNull()) {
        return Text(serve_texts::kBadKey).arg(keyPath);
    }
    tlsFiles_ = std::make_unique<TlsFiles>();
    tlsFiles_->configuration = QSslConfiguration::defaultConfiguration();
    tlsFiles_->configuration.setLocalCertificateChain(chain);
    tlsFiles_->configuration.setPrivateKey(key);
    tlsFiles_->configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls_ = true;
    access_.tls = true;
    return {};
#else
    Q_UNUSED(certPath);
    Q_UNUSED(keyPath);
    return Text(serve_texts::kNoTls);
#endif
}

QString SiteServer::listen(const QHostAddress& address, quint16 port) {
    auto attach = [this](QTcpSocket* socket) { this->attach(socket); };
#if QT_CONFIG(ssl)
    if (tls_) {
        auto* server = new GuardedServer<QSslServer>(attach, this);
        server->setSslConfiguration(tlsFiles_->configuration);
        server->setHandshakeTimeout(limits_.requestMs);
        tcp_ = server;
    }
#endif
    if (!tcp_) {
        tcp_ = new GuardedServer<QTcpServer>(attach, this);
    }
    if (!tcp_->listen(address, port)) {
        const QString message = Text(serve_texts::kCannotListen)
                                    .arg(address.toString())
                                    .arg(port)
                                    .arg(tcp_->errorString());
        delete tcp_;
        tcp_ = nullptr;
        return message;
    }
    http_->bind(tcp_);
    return {};
}

void SiteServer::setPeople(std::vector<Person> people) {
    access_.people = std::move(people);
}

void SiteServer::setRecorder(std::function<void(const OperationRecord&)> record) {
    record_ = std::move(record);
}

void SiteServer::setState(ApiState state) {
    state_ = std::move(state);
}

quint16 SiteServer::port() const {
    return tcp_ ? tcp_->serverPort() : 0;
}

int SiteServer::connections() const {
    return static_cast<int>(connections_.size());
}

int SiteServer::subscribers() const {
    int count = 0;
    for (const Connection* connection : connections_) {
        count += connection->events && !connection->refused ? 1 : 0;
    }
    return count;
}

SiteServer::Connection* SiteServer::connectionOf(QTcpSocket* socket) const {
    return connections_.value(socket, nullptr);
}

void SiteServer::attach(QTcpSocket* socket) {
    const bool full = connections() >= limits_.maxConnections;
    auto* connection = new Connection(socket);
    connections_.insert(socket, connection);
    connect(socket, &QObject::destroyed, this, [this, socket] { connections_.remove(socket); });
    connection->peer = socket->peerAddress().toString().toLatin1();
    // Connected before Qt HTTP Server's own slot, so it runs first on every read.
    connect(socket, &QTcpSocket::readyRead, connection,
            [this, socket] { handleReadyRead(socket); });
    connect(&connection->timer, &QTimer::timeout, connection, [this, connection] {
        if (connection->midRequest) {
            refuse(connection->socket, 408,
                   Text(serve_texts::kRequestTimeout).arg(limits_.requestMs / 1000.0));
        } else if (connection->socket) {
            connection->socket->disconnectFromHost();
        }
    });
    if (full) {
        refuse(socket, 503, Text(serve_texts::kTooManyConnections));
        return;
    }
    connection->timer.start(limits_.idleMs);
}

void SiteServer::refuse(QTcpSocket* socket, int status, const QString& message) {
    Connection* connection = connectionOf(socket);
    if (!connection || connection->refused) {
        return;
    }
    connection->refused = true;
    connection->timer.stop();
    HttpResponse response = ErrorResponse(status, message);
    response.headers.emplace_back("Connection", "close");
    socket->write(ResponseBytes(response));
    socket->disconnectFromHost();
}

void SiteServer::handleReadyRead(QTcpSocket* socket) {
    Connection* connection = connectionOf(socket);
    if (!connection || connection->refused || connection->events) {
        return;
    }
    QByteArray fresh = socket->peek(socket->bytesAvailable());
    fresh.remove(0, std::min<qsizetype>(connection->skip, fresh.size()));
    connection->skip = 0;
    for (HttpRequest& request : connection->scanner.feed(fresh)) {
        connection->whole.push_back(std::move(request));
    }
    if (connection->whole.size() > kMaxQueuedRequests) {
        refuse(socket, 429, Text(serve_texts::kTooManyQueued).arg(kMaxQueuedRequests));
        return;
    }
    if (connection->scanner.state() == RequestScanner::Refused) {
        refuse(socket, connection->scanner.refusedStatus(), connection->scanner.refusedError());
        return;
    }
    const bool mid = connection->scanner.midRequest();
    if (mid && !connection->midRequest) {
        connection->midRequest = true;
        connection->timer.start(limits_.requestMs);
    } else if (!mid && connection->midRequest) {
        connection->midRequest = false;
        connection->timer.start(limits_.idleMs);
    }
}

void SiteServer::requestWhole(QTcpSocket* socket) {
    Connection* connection = connectionOf(socket);
    if (!connection || connection->refused || connection->events) {
        return;
    }
    // What is left in the buffer after this request, Qt HTTP Server reads next; we have read it.
    connection->skip = socket->bytesAvailable();
    if (connection->confirmed >= static_cast<int>(connection->whole.size())) {
        // The library read a request our scanner did not: answer nothing but the refusal.
        refuse(socket, 400, Text(serve_texts::kBadRequestLine));
        return;
    }
    ++connection->confirmed;
    answerNext(*connection);
}

void SiteServer::answerNext(Connection& connection) {
    while (!connection.busy && !connection.refused && !connection.events &&
           connection.confirmed > 0 && !connection.whole.empty() && connection.socket) {
        const HttpRequest request = std::move(connection.whole.front());
        connection.whole.pop_front();
        --connection.confirmed;
        const qint64 locked = !TokenAsked(access_) || !request.target.startsWith("/api/")
                                  ? 0
                                  : throttle_.lockedForMs(connection.peer, NowMs());
        if (locked > 0) {
            const qint64 seconds = (locked + 999) / 1000;
            HttpResponse response =
                ErrorResponse(429, Text(serve_texts::kTooManyFailures).arg(seconds));
            response.headers.emplace_back("Retry-After", QByteArray::number(seconds));
            send(connection, request, response);
            continue;
        }
        ApiAnswer answer = HandleRequest(request, monitor_, access_, &siteBody_, &state_);
        if (answer.token == ApiAnswer::Wrong) {
            throttle_.failed(connection.peer, NowMs());
        } else if (answer.token == ApiAnswer::Right) {
            throttle_.succeeded(connection.peer);
        }
        if (answer.events) {
            startEvents(connection);
            return;
        }
        if (answer.action) {
            connection.busy = true;
            QPointer<Connection> alive(&connection);
            const ApiAction& a = *answer.action;
            const QString source = answer.fromPage ? kSourcePage : kSourceApi;
            const QString who = answer.who;
            const QString peer = QString::fromLatin1(connection.peer);
            monitor_.act(a.line, a.address, a.action, a.channel,
                         [this, alive, request, source, who, peer](const ActionResult& result) {
                             // Recorded whether or not the client is still there to hear it.
                             if (record_) {
                                 record_(OperationOf(result, source, who, peer));
                             }
                             if (!alive) {
                                 return;  // the client went away meanwhile
                             }
                             alive->busy = false;
                             send(*alive, request, ActionResponse(result));
                             answerNext(*alive);
                         });
            continue;
        }
        send(connection, request, answer.response);
    }
}

void SiteServer::send(Connection& connection, const HttpRequest& request,
                      const HttpResponse& response) {
    if (!connection.socket || connection.refused) {
        return;
    }
    HttpResponse out = response;
    const bool keep = request.keepAlive();
    if (!keep) {
        out.headers.emplace_back("Connection", "close");
    }
    connection.socket->write(ResponseBytes(out));
    if (!keep) {
        connection.refused = true;
        connection.timer.stop();
        connection.socket->disconnectFromHost();
    } else if (!connection.midRequest) {
        connection.timer.start(limits_.idleMs);
    }
}

void SiteServer::startEvents(Connection& connection) {
    connection.events = true;
    connection.timer.stop();
    HttpResponse head;
    head.headers = CommonHeaders();
    head.headers.emplace_back("Content-Type", "text/event-stream; charset=utf-8");
    QByteArray bytes = "HTTP/1.1 200 OK\r\n";
    for (const auto& [name, value] : head.headers) {
        bytes += name + ": " + value + "\r\n";
    }
    // No length: the stream lasts as long as the connection.
    bytes += "Connection: keep-alive\r\n\r\nretry: 2000\n\n";
    connection.socket->write(bytes);
}

void SiteServer::broadcast(const MonitorEvent& event) {
    siteBody_.invalidate();
    if (!tcp_) {
        return;
    }
    const QByteArray data =
        "data: " + QJsonDocument(MonitorEventToJson(event)).toJson(QJsonDocument::Compact) + "\n\n";
    for (Connection* connection : std::as_const(connections_)) {
        QTcpSocket* socket = connection->socket;
        if (!socket || !connection->events || connection->refused) {
            continue;
        }
        if (socket->bytesToWrite() > kMaxUnsentEventBytes) {
            connection->refused = true;
            socket->abort();
            continue;
        }
        socket->write(data);
    }
}

void SiteServer::heartbeat() {
    if (!tcp_) {
        return;
    }
    for (Connection* connection : std::as_const(connections_)) {
        if (connection->socket && connection->events && !connection->refused) {
            connection->socket->write(": \n\n");
        }
    }
}

}  // namespace cmdlookup
