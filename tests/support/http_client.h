// A client of the site's service as the tests use it: requests written as bytes on one
// connection (from another loopback address when asked), answers read whole by their length.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>

namespace cmdlookup::http_client {

struct Answer {
    int status = 0;  // 0: no answer
    QByteArray head;
    QByteArray body;
    bool closed = false;  // the server closed the connection after it
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString error() const { return json().value("error").toString(); }
};

// One connection of a client: requests written as bytes, answers read as they come.
class Client {
public:
    // From `from` (another loopback address: 127.0.0.2, …) when given.
    explicit Client(quint16 port, const QHostAddress& from = {}) {
        if (!from.isNull()) {
            socket_.bind(from);
        }
        socket_.connectToHost(QHostAddress::LocalHost, port);
        (void)QTest::qWaitFor([this] { return socket_.state() == QAbstractSocket::ConnectedState; },
                              5000);
    }
    void write(const QByteArray& bytes) { socket_.write(bytes); }
    // The next answer, read whole by its Content-Length.
    Answer read(int timeoutMs = 10000) {
        Answer reply;
        qsizetype end = -1;
        (void)QTest::qWaitFor(
            [&] {
                buffer_ += socket_.readAll();
                end = buffer_.indexOf("\r\n\r\n");
                return end >= 0 || socket_.state() != QAbstractSocket::ConnectedState;
            },
            timeoutMs);
        buffer_ += socket_.readAll();
        end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) {
            reply.closed = socket_.state() != QAbstractSocket::ConnectedState;
            return reply;
        }
        reply.head = buffer_.first(end);
        reply.status = reply.head.mid(9, 3).toInt();
        qsizetype length = 0;
        for (const QByteArray& line : reply.head.split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        (void)QTest::qWaitFor(
            [&] {
                buffer_ += socket_.readAll();
                return buffer_.size() >= end + 4 + length;
            },
            timeoutMs);
        reply.body = buffer_.mid(end + 4, length);
        buffer_.remove(0, end + 4 + length);
        if (reply.head.contains("Connection: close")) {
            (void)QTest::qWaitFor(
                [this] { return socket_.state() == QAbstractSocket::UnconnectedState; }, 2000);
        }
        reply.closed = socket_.state() == QAbstractSocket::UnconnectedState;
        return reply;
    }
    // What the stream has sent so far (the event stream).
    QByteArray stream() {
        buffer_ += socket_.readAll();
        return buffer_;
    }
    bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    QTcpSocket& socket() { return socket_; }

private:
    QTcpSocket socket_;
    QByteArray buffer_;
};

inline QByteArray Request(const QByteArray& method, const QByteArray& target,
                          const QByteArray& body = {},
                          const QByteArray& headers = "Host: 127.0.0.1\r\n") {
    QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\n" + headers;
    if (method == "POST") {
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    return bytes + "\r\n" + body;
}

inline Answer Ask(quint16 port, const QByteArray& bytes, const QHostAddress& from = {},
                  int timeoutMs = 10000) {
    Client client(port, from);
    client.write(bytes);
    return client.read(timeoutMs);
}

}  // namespace cmdlookup::http_client
