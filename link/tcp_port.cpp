/*
 * Turns a QTcpSocket's signals into those of a LinePort. open() starts the connection and a timer;
 * success runs handleConnected() and becomeOpen(), while a timeout or a socket error ends in
 * fail(). Incoming bytes pass through handleBytes() into received_ until readAll() takes them, and
 * outgoing ones through encode() to sendRaw(), so a derived class can put a protocol in between.
 * open_ stays false until becomeOpen(), which separates a connected socket from an open port.
 */
#include "link/tcp_port.h"

#include <QHostInfo>

namespace cmdlookup {

namespace {

// %1 is the port as the user named it.
constexpr const char* kCannotConnect = "无法连接 %1：%2";
constexpr const char* kRefused = "服务器拒绝连接";
constexpr const char* kHostNotFound = "找不到主机 %1";
constexpr const char* kConnectTimeout = "连接超时";
constexpr const char* kUnreachable = "网络不可达";
constexpr const char* kServerClosed = "服务器 %1 已断开连接";
constexpr const char* kConnectionLost = "与服务器 %1 的连接出错：%2";

}  // namespace

// Looks the name up with QHostInfo::fromName(), which blocks until the lookup ends. Empty means a
// local port or a host with at least one address.
QString UnknownHost(const PortAddress& address) {
    if (address.kind == PortAddress::Local) {
        return {};
    }
    const QHostInfo info = QHostInfo::fromName(address.host);
    if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty()) {
        return {};
    }
    return QString::fromUtf8(kHostNotFound).arg(address.host);
}

NetworkLinePort::NetworkLinePort(const PortAddress& address)
    : address_(address), socket_(this), connectTimer_(this) {
    connectTimer_.setSingleShot(true);
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        connectTimer_.stop();
        handleConnected();
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &NetworkLinePort::handleReadyRead);
    connect(&socket_, &QTcpSocket::bytesWritten, this, [this] {
        // Bytes a derived class sends while still setting up the line are not the caller's data,
        // so they are not reported.
        if (open_) {
            emit bytesWritten();
        }
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, &NetworkLinePort::handleError);
    connect(&connectTimer_, &QTimer::timeout, this, [this] {
        fail(QString::fromUtf8(kCannotConnect)
                 .arg(settings_.port, QString::fromUtf8(kConnectTimeout)));
    });
}

// Returns before the connection is up; the result comes later as opened() or failed().
void NetworkLinePort::open(const SerialSettings& settings) {
    settings_ = settings;
    received_.clear();
    open_ = false;
    connectTimer_.start(kConnectTimeoutMs);
    socket_.connectToHost(address_.host, address_.tcpPort);
}

void NetworkLinePort::close() {
    connectTimer_.stop();
    open_ = false;
    // Quietly: closing is no error.
    socket_.blockSignals(true);
    socket_.abort();
    socket_.blockSignals(false);
    received_.clear();
}

void NetworkLinePort::write(const Bytes& bytes) {
    sendRaw(encode(bytes));
}

Bytes NetworkLinePort::readAll() {
    Bytes bytes;
    bytes.swap(received_);
    return bytes;
}

void NetworkLinePort::handleConnected() {
    becomeOpen();
}

void NetworkLinePort::handleBytes(const Bytes& bytes) {
    received_.insert(received_.end(), bytes.begin(), bytes.end());
    emit readyRead();
}

void NetworkLinePort::sendRaw(const Bytes& bytes) {
    socket_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

void NetworkLinePort::becomeOpen() {
    open_ = true;
    emit opened();
    // Data may have come in before the port was open; it is announced again here, unless a slot of
    // opened() has already read it.
    if (!received_.empty()) {
        emit readyRead();
    }
}

void NetworkLinePort::fail(const QString& message) {
    // Closed first, so that a slot of failed() finds isOpen() false and may call open() again
    // without this close() undoing it.
    close();
    emit failed(message);
}

void NetworkLinePort::handleReadyRead() {
    const QByteArray bytes = socket_.readAll();
    handleBytes(Bytes(bytes.begin(), bytes.end()));
}

QString NetworkLinePort::connectError(QAbstractSocket::SocketError error) const {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return QString::fromUtf8(kRefused);
        case QAbstractSocket::HostNotFoundError:
            return QString::fromUtf8(kHostNotFound).arg(address_.host);
        case QAbstractSocket::SocketTimeoutError:
            return QString::fromUtf8(kConnectTimeout);
        case QAbstractSocket::NetworkError:
            return QString::fromUtf8(kUnreachable);
        default:
            return socket_.errorString();
    }
}

void NetworkLinePort::handleError(QAbstractSocket::SocketError error) {
    const bool wasOpen = open_;
    if (!wasOpen && socket_.state() == QAbstractSocket::ConnectedState &&
        error != QAbstractSocket::RemoteHostClosedError) {
        return;  // still agreeing on the line; a lost connection ends that below
    }
    // The text is made before fail() aborts the socket, since some cases take it from the socket's
    // error string. A server that hangs up gets the same text whether or not the port was open
    // yet.
    QString message;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        message = QString::fromUtf8(kServerClosed).arg(settings_.port);
    } else if (wasOpen) {
        message = QString::fromUtf8(kConnectionLost).arg(settings_.port, socket_.errorString());
    } else {
        message = QString::fromUtf8(kCannotConnect).arg(settings_.port, connectError(error));
    }
    fail(message);
}

}  // namespace cmdlookup
