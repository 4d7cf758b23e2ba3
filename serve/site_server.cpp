#include "serve/site_server.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#if QT_CONFIG(ssl)
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#endif

#include "serve/serve_texts.h"
#include "settings/file_errors.h"
#include "settings/text_helpers.h"

namespace cmdlookup {

namespace {

// Requests sent ahead on one connection while an earlier one waits for its machine; beyond
// these the connection is refused rather than its queue held without end.
constexpr std::size_t kMaxQueuedRequests = 16;
// And what those requests may hold: beyond it nothing more is read until some are answered.
constexpr qint64 kMaxQueuedBytes = 64 * 1024;
// What Qt takes in from a socket that is not being read (its sender then waits), and what is
// read of it at a time.
constexpr qint64 kReadBufferBytes = 16 * 1024;
// A connection answered with an error is let go this long after, read or not.
constexpr int kClosingMs = 2000;
// Every answer over HTTPS tells the browser to come back only that way, for a year.
constexpr char kStrictTransport[] = "max-age=31536000";
// After a failed accept (out of file descriptors), accepting is tried again this much later.
constexpr int kAcceptRetryMs = 200;

qint64 NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// What the per-address limit counts a client by: its IPv4 address (an IPv4-mapped IPv6 one read
// as IPv4), or its IPv6 address's /64, which one client may well hold entirely.
QByteArray AddressKey(const QHostAddress& peer) {
    bool v4 = false;
    const quint32 ip4 = peer.toIPv4Address(&v4);
    if (v4) {
        return QHostAddress(ip4).toString().toLatin1();
    }
    if (peer.isLoopback()) {
        return peer.toString().toLatin1();
    }
    Q_IPV6ADDR bytes = peer.toIPv6Address();
    std::fill(bytes.c + 8, bytes.c + 16, 0);
    return QHostAddress(bytes).toString().toLatin1() + "/64";
}

QByteArray EventBytes(const QByteArray& id, const QJsonObject& object) {
    return "id: " + id + "\ndata: " + QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n\n";
}

}  // namespace

struct SiteServer::TlsFiles {
#if QT_CONFIG(ssl)
    QSslConfiguration configuration;
#endif
};

// Accepts every connection itself and hands it on at once: nothing waits in Qt's queue of
// pending connections, which QSslServer (Qt 6.4) fills with connections still in their
// handshake and, when one of those closes, never resumes accepting from.
class SiteServer::Listener final : public QTcpServer {
public:
    explicit Listener(SiteServer& owner) : QTcpServer(&owner), owner_(owner) {
        connect(this, &QTcpServer::acceptError, this, [this] {
            pauseAccepting();
            QTimer::singleShot(kAcceptRetryMs, this, [this] { resumeAccepting(); });
        });
    }

protected:
    void incomingConnection(qintptr descriptor) override { owner_.accept(descriptor); }

private:
    SiteServer& owner_;
};

// What we know of one connection; its socket is its child.
class SiteServer::Connection final : public QObject {
public:
    explicit Connection(QObject* parent) : QObject(parent) { timer.setSingleShot(true); }
    enum Phase { Handshake, Open, Events, Closing };
    // What the timer counts: a handshake, idle time, a request under way, an answer not read.
    enum Wait { None, Handshaking, Idle, Request, Unread, Closed };

    QTcpSocket* socket = nullptr;
    QByteArray peer;     // the client's address, as the throttle knows it
    QByteArray address;  // what the per-address limit counts it by
    Phase phase = Open;
    Wait wait = None;
    bool counted = false;        // in connections_ and perAddress_
    bool gone = false;           // let go, to be deleted
    bool switchingOnly = false;  // taken in the room kept for switching
    bool busy = false;           // an answer waits for the monitor
    qint64 eventAllowance = 0;   // how far an event stream may fall behind
    RequestScanner scanner;
    std::deque<HttpRequest> whole;  // read, not yet answered
    QTimer timer;

    qint64 unsent() const { return socket ? socket->bytesToWrite() : 0; }
    qint64 queuedBytes() const {
        qint64 bytes = 0;
        for (const HttpRequest& request : whole) {
            bytes += request.body.size() + request.target.size() + 256;
        }
        return bytes;
    }
    void waitFor(Wait what, int ms) {
        if (wait != what) {
            wait = what;
            if (what == None) {
                timer.stop();
            } else {
                timer.start(ms);
            }
        }
    }
};

SiteServer::SiteServer(SiteMonitor& monitor, ApiAccess access, ServerLimits limits, QObject* parent)
    : QObject(parent),
      monitor_(monitor),
      access_(std::move(access)),
      limits_(limits),
      run_(QByteArray::number(NowMs(), 36)) {
    connect(&monitor_, &SiteMonitor::event, this, &SiteServer::broadcast);
    auto* beat = new QTimer(this);
    connect(beat, &QTimer::timeout, this, &SiteServer::heartbeat);
    beat->start(limits_.heartbeatMs);
}

SiteServer::~SiteServer() {
    const QList<Connection*> open = connections_.keys();
    connections_.clear();
    for (Connection* connection : open) {
        connection->counted = false;
        delete connection;
    }
}

bool SiteServer::tlsAvailable() {
#if QT_CONFIG(ssl)
    return QSslSocket::supportsSsl();
#else
    return false;
#endif
}

#if QT_CONFIG(ssl)
namespace {

// TLS 1.2 and later, and of 1.2 only the suites whose key exchange is ephemeral (ECDHE, DHE):
// a recorded session cannot be read later with the server's key.
QList<QSslCipher> ForwardSecretCiphers() {
    QList<QSslCipher> ciphers;
    for (const QSslCipher& cipher : QSslConfiguration::supportedCiphers()) {
        const QString exchange = cipher.keyExchangeMethod();
        const bool v13 = cipher.protocol() == QSsl::TlsV1_3;
        const bool ephemeral = exchange == u"ECDH" || exchange == u"DH";
        if ((v13 || (cipher.protocol() == QSsl::TlsV1_2 && ephemeral)) &&
            cipher.authenticationMethod() != u"None") {
            ciphers.append(cipher);
        }
    }
    return ciphers;
}

// A listener that hands over each connection's descriptor as it comes.
class DescriptorServer final : public QTcpServer {
public:
    std::function<void(qintptr)> take;

protected:
    void incomingConnection(qintptr descriptor) override { take(descriptor); }
};

// A handshake with `configuration` on loopback, our own client against our own server: the
// server's error when it fails (a key that is not the certificate's), else empty.
QString TryHandshake(const QSslConfiguration& configuration) {
    QEventLoop loop;
    QString error;
    bool done = false;
    auto finish = [&](const QString& why) {
        if (!done) {
            done = true;
            error = why;
            loop.quit();
        }
    };
    QSslSocket server;
    server.setSslConfiguration(configuration);
    QObject::connect(&server, &QSslSocket::encrypted, &loop, [&] { finish({}); });
    QObject::connect(&server, &QAbstractSocket::errorOccurred, &loop,
                     [&] { finish(server.errorString()); });
    DescriptorServer probe;
    probe.take = [&](qintptr descriptor) {
        if (server.setSocketDescriptor(descriptor)) {
            server.startServerEncryption();
        } else {
            finish(server.errorString());
        }
    };
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        return probe.errorString();
    }
    QSslSocket client;
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.setPeerVerifyMode(QSslSocket::VerifyNone);
    client.setSslConfiguration(trusting);
    QTimer::singleShot(10'000, &loop, [&] { finish(Text(serve_texts::kTlsTimedOut)); });
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), probe.serverPort());
    loop.exec();
    return error;
}

}  // namespace
#endif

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
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setCiphers(ForwardSecretCiphers());
    if (const QString error = TryHandshake(configuration); !error.isEmpty()) {
        return Text(serve_texts::kKeyNotCertificate).arg(keyPath, certPath, error);
    }
    tlsFiles_ = std::make_unique<TlsFiles>();
    tlsFiles_->configuration = configuration;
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
    listener_ = new Listener(*this);
    if (!listener_->listen(address, port)) {
        const QString message = Text(serve_texts::kCannotListen)
                                    .arg(address.toString())
                                    .arg(port)
                                    .arg(listener_->errorString());
        delete listener_;
        listener_ = nullptr;
        return message;
    }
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
    return listener_ ? listener_->serverPort() : 0;
}

int SiteServer::connections() const {
    return static_cast<int>(connections_.size());
}

int SiteServer::subscribers() const {
    return subscribers_;
}

HttpResponse SiteServer::retryLater(const QString& message) const {
    HttpResponse response = ErrorResponse(503, message);
    response.headers.emplace_back("Retry-After", QByteArray::number(limits_.retryAfterSeconds));
    return response;
}

void SiteServer::accept(qintptr descriptor) {
    auto* connection = new Connection(this);
    QTcpSocket* socket = nullptr;
#if QT_CONFIG(ssl)
    if (tls_) {
        auto* tls = new QSslSocket(connection);
        tls->setSslConfiguration(tlsFiles_->configuration);
        socket = tls;
    }
#endif
    if (!socket) {
        socket = new QTcpSocket(connection);
    }
    if (!socket->setSocketDescriptor(descriptor)) {
        delete connection;
        return;
    }
    connection->socket = socket;
    socket->setReadBufferSize(kReadBufferBytes);
    connection->peer = socket->peerAddress().toString().toLatin1();
    connection->address = AddressKey(socket->peerAddress());
    connect(&connection->timer, &QTimer::timeout, connection, [this, connection] {
        switch (connection->wait) {
            case Connection::Request:
                connection->wait = Connection::None;
                refuse(*connection, 408,
                       Text(serve_texts::kRequestTimeout).arg(limits_.requestMs / 1000.0));
                return;
            case Connection::Idle:
                release(*connection);
                connection->phase = Connection::Closing;
                connection->waitFor(Connection::Closed, kClosingMs);
                connection->socket->disconnectFromHost();
                return;
            default:  // a handshake, an answer unread, a close: given up
                connection->socket->abort();
                forget(connection);
                return;
        }
    });
    connect(socket, &QAbstractSocket::disconnected, connection,
            [this, connection] { forget(connection); });
    connect(socket, &QAbstractSocket::errorOccurred, connection, [this, connection] {
        if (connection->socket->state() != QAbstractSocket::ConnectedState) {
            forget(connection);
        }
    });

    // Who else is here: one address, however many it opens, leaves room for the others.
    const int fromAddress = perAddress_.value(connection->address);
    const int total = connections();
    QString refused;
    if (fromAddress >= limits_.maxPerAddress) {
        refused = Text(serve_texts::kTooManyFromAddress);
    } else if (total >= limits_.maxConnections + limits_.reservedForSwitching) {
        refused = Text(serve_texts::kTooManyConnections);
    }
    if (!refused.isEmpty()) {
        if (tls_) {
            socket->abort();
            delete connection;
            return;
        }
        connection->phase = Connection::Closing;
        HttpResponse response = retryLater(refused);
        response.headers.emplace_back("Connection", "close");
        socket->write(ResponseBytes(response));
        socket->disconnectFromHost();
        connection->waitFor(Connection::Closed, kClosingMs);
        return;
    }
    connection->switchingOnly = total >= limits_.maxConnections;
    connection->counted = true;
    connections_.insert(connection, socket);
    ++perAddress_[connection->address];
    connect(socket, &QIODevice::readyRead, connection,
            [this, connection] { readRequests(*connection); });
    connect(socket, &QIODevice::bytesWritten, connection,
            [this, connection] { written(*connection); });
#if QT_CONFIG(ssl)
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
        connection->phase = Connection::Handshake;
        connection->waitFor(Connection::Handshaking, limits_.requestMs);
        connect(tls, &QSslSocket::encrypted, connection,
                [this, connection] { start(*connection); });
        connect(tls, &QSslSocket::encryptedBytesWritten, connection,
                [this, connection] { written(*connection); });
        tls->startServerEncryption();
        return;
    }
#endif
    start(*connection);
}

void SiteServer::written(Connection& connection) {
    if (connection.wait == Connection::Unread) {
        connection.timer.start(limits_.requestMs);  // the client reads: its time starts anew
    }
    readRequests(connection);
}

void SiteServer::start(Connection& connection) {
    connection.phase = Connection::Open;
    connection.waitFor(Connection::Idle, limits_.idleMs);
    readRequests(connection);
}

void SiteServer::forget(Connection* connection) {
    if (connection->gone) {
        return;
    }
    connection->gone = true;
    connection->timer.stop();
    connection->deleteLater();
    release(*connection);
    connection->phase = Connection::Closing;
}

// A connection that is closing holds no place: the limits count those that are served.
void SiteServer::release(Connection& connection) {
    if (!connection.counted) {
        return;
    }
    connection.counted = false;
    connections_.remove(&connection);
    auto it = perAddress_.find(connection.address);
    if (it != perAddress_.end() && --*it <= 0) {
        perAddress_.erase(it);
    }
    if (connection.phase == Connection::Events) {
        --subscribers_;
    }
}

void SiteServer::refuse(Connection& connection, int status, const QString& message,
                        const HttpRequest* request) {
    if (connection.phase == Connection::Closing || !connection.socket) {
        return;
    }
    HttpResponse response = status == 503 ? retryLater(message) : ErrorResponse(status, message);
    if (request) {
        response = ForReader(*request, std::move(response));
    }
    if (tls_) {
        response.headers.emplace_back("Strict-Transport-Security", kStrictTransport);
    }
    response.headers.emplace_back("Connection", "close");
    connection.socket->write(ResponseBytes(response));
    release(connection);
    connection.phase = Connection::Closing;
    connection.whole.clear();
    connection.waitFor(Connection::Closed, kClosingMs);
    connection.socket->disconnectFromHost();
}

void SiteServer::readRequests(Connection& connection) {
    QTcpSocket* socket = connection.socket;
    if (connection.phase == Connection::Events || connection.phase == Connection::Closing) {
        socket->skip(socket->bytesAvailable());  // nothing more is read from it
        return;
    }
    if (connection.phase != Connection::Open) {
        return;
    }
    // A piece at a time, each answered before the next is read; answers left unread hold the
    // connection: nothing more is read or answered until they go.
    while (connection.phase == Connection::Open && connection.unsent() <= limits_.maxUnsentBytes &&
           connection.queuedBytes() <= kMaxQueuedBytes && socket->bytesAvailable() > 0) {
        for (HttpRequest& request : connection.scanner.feed(socket->read(kReadBufferBytes))) {
            connection.whole.push_back(std::move(request));
        }
        if (connection.whole.size() > kMaxQueuedRequests) {
            refuse(connection, 429, Text(serve_texts::kTooManyQueued).arg(kMaxQueuedRequests));
            return;
        }
        if (connection.scanner.state() == RequestScanner::Refused) {
            refuse(connection, connection.scanner.refusedStatus(),
                   connection.scanner.refusedError());
            return;
        }
        answerNext(connection);
    }
    answerNext(connection);
}

void SiteServer::answerNext(Connection& connection) {
    while (!connection.busy && connection.phase == Connection::Open && !connection.whole.empty() &&
           connection.unsent() <= limits_.maxUnsentBytes) {
        HttpRequest request = std::move(connection.whole.front());
        request.peer = connection.peer;
        connection.whole.pop_front();
        const qint64 locked = !TokenAsked(access_) || !request.target.startsWith("/api/")
                                  ? 0
                                  : throttle_.lockedForMs(connection.peer, NowMs());
        if (locked > 0) {
            const qint64 seconds = (locked + 999) / 1000;
            HttpResponse response =
                ErrorResponse(429, Text(serve_texts::kTooManyFailures).arg(seconds));
            response.headers.emplace_back("Retry-After", QByteArray::number(seconds));
            send(connection, request, ForReader(request, response));
            continue;
        }
        ApiAnswer answer = HandleRequest(request, monitor_, access_, &siteBody_, &state_);
        if (answer.token == ApiAnswer::Wrong) {
            throttle_.failed(connection.peer, NowMs());
        } else if (answer.token == ApiAnswer::Right) {
            throttle_.succeeded(connection.peer);
        }
        if (connection.switchingOnly && !answer.action) {
            refuse(connection, 503, Text(serve_texts::kOnlySwitching), &request);
            return;
        }
        if (answer.events) {
            if (subscribers_ >= limits_.maxSubscribers) {
                refuse(connection, 503, Text(serve_texts::kTooManySubscribers), &request);
                return;
            }
            startEvents(connection, request);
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
                             if (!alive || alive->phase == Connection::Closing) {
                                 return;  // the client went away meanwhile
                             }
                             alive->busy = false;
                             send(*alive, request, ActionResponse(result));
                             readRequests(*alive);
                         });
            continue;
        }
        send(connection, request, std::move(answer.response));
    }
    if (connection.phase != Connection::Open) {
        return;
    }
    // What the timer now counts: an answer not read, a request under way, or idle time.
    if (connection.unsent() > limits_.maxUnsentBytes) {
        connection.waitFor(Connection::Unread, limits_.requestMs);
    } else if (connection.scanner.midRequest()) {
        connection.waitFor(Connection::Request, limits_.requestMs);
    } else if (connection.busy || !connection.whole.empty()) {
        connection.waitFor(Connection::None, 0);
    } else {
        connection.waitFor(Connection::Idle, limits_.idleMs);
    }
}

void SiteServer::send(Connection& connection, const HttpRequest& request, HttpResponse response) {
    if (!connection.socket || connection.phase == Connection::Closing) {
        return;
    }
    if (tls_) {
        response.headers.emplace_back("Strict-Transport-Security", kStrictTransport);
    }
    const bool keep = request.keepAlive();
    if (!keep) {
        response.headers.emplace_back("Connection", "close");
    }
    connection.socket->write(ResponseBytes(response));
    if (!keep) {
        release(connection);
        connection.phase = Connection::Closing;
        connection.whole.clear();
        connection.waitFor(Connection::Closed, kClosingMs);
        connection.socket->disconnectFromHost();
    } else {
        connection.wait = Connection::None;  // a request answered: its idle time starts anew
    }
}

void SiteServer::startEvents(Connection& connection, const HttpRequest& request) {
    connection.phase = Connection::Events;
    connection.whole.clear();
    connection.waitFor(Connection::None, 0);
    ++subscribers_;
    HttpHeaders headers = CommonHeaders();
    headers.emplace_back("Content-Type", "text/event-stream; charset=utf-8");
    if (tls_) {
        headers.emplace_back("Strict-Transport-Security", kStrictTransport);
    }
    QByteArray bytes = "HTTP/1.1 200 OK\r\n";
    for (const auto& [name, value] : headers) {
        bytes += name + ": " + value + "\r\n";
    }
    // No length: the stream lasts as long as the connection.
    bytes += "Connection: keep-alive\r\n\r\nretry: 2000\n\n";

    // The events a returning client missed, when they are all still held.
    const QByteArray last = request.header("Last-Event-ID").value_or("");
    const qsizetype dash = last.lastIndexOf('-');
    bool number = false;
    const qint64 seen = dash > 0 ? last.sliced(dash + 1).toLongLong(&number) : -1;
    const qint64 oldest = backlog_.empty() ? lastEvent_ + 1 : backlog_.front().first;
    if (number && last.first(dash) == run_ && seen <= lastEvent_ && seen >= oldest - 1) {
        for (const auto& [id, event] : backlog_) {
            if (id > seen) {
                bytes += event;
            }
        }
    }
    // Then where everything stands now, as of the last event.
    const QByteArray now = run_ + '-' + QByteArray::number(lastEvent_);
    const QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    for (const LineLive& line : monitor_.lines()) {
        QJsonObject object = LineLiveToJson(line);
        object.remove("name");
        object["line"] = line.name;
        object["event"] = "snapshot";
        object["time"] = time;
        bytes += EventBytes(now, object);
    }
    for (const MachineLive& machine : monitor_.machines()) {
        QJsonObject object = MachineLiveToJson(machine);
        object["event"] = "snapshot";
        object["time"] = time;
        bytes += EventBytes(now, object);
    }
    // However large the site's snapshot, the stream has the limit's room beyond it.
    connection.eventAllowance = limits_.maxUnsentEventBytes + bytes.size();
    connection.socket->write(bytes);
}

void SiteServer::broadcast(const MonitorEvent& event) {
    siteBody_.invalidate();
    ++lastEvent_;
    const QByteArray bytes =
        EventBytes(run_ + '-' + QByteArray::number(lastEvent_), MonitorEventToJson(event));
    backlog_.emplace_back(lastEvent_, bytes);
    while (backlog_.size() > static_cast<std::size_t>(std::max(limits_.eventBacklog, 0))) {
        backlog_.pop_front();
    }
    const QList<Connection*> open = connections_.keys();
    for (Connection* connection : open) {
        if (connection->phase != Connection::Events) {
            continue;
        }
        // A subscriber that reads slower than the site changes is let go rather than held.
        if (connection->unsent() > connection->eventAllowance) {
            connection->socket->abort();
            forget(connection);
            continue;
        }
        connection->socket->write(bytes);
    }
}

void SiteServer::heartbeat() {
    for (auto it = connections_.cbegin(); it != connections_.cend(); ++it) {
        if (it.key()->phase == Connection::Events && it.value()) {
            it.value()->write(": \n\n");
        }
    }
}

}  // namespace cmdlookup
