// A serial device server on the network in raw TCP mode (socket://HOST:PORT) behind the LinePort
// interface, on QTcpSocket: the bytes go through as they are, and the line's settings are
// whatever the server was set to. The base of the RFC 2217 port (rfc2217_port.h), which speaks
// Telnet over the same connection.
#pragma once

#include <QTcpSocket>
#include <QTimer>

#include "link/line_port.h"

namespace cmdlookup {

class NetworkLinePort : public LinePort {
    Q_OBJECT

public:
    // How long a server may take to accept the connection.
    static constexpr int kConnectTimeoutMs = 5000;

    explicit NetworkLinePort(const PortAddress& address);

    void open(const SerialSettings& settings) override;
    void close() override;
    bool isOpen() const override { return open_; }
    void write(const Bytes& bytes) override;
    Bytes readAll() override;
    qint64 bytesToWrite() const override { return socket_.bytesToWrite(); }

protected:
    // The connection is up: a raw port is open at once.
    virtual void handleConnected();
    // What the server sent; a raw port takes it all as data.
    virtual void handleBytes(const Bytes& bytes);
    virtual Bytes encode(const Bytes& data) const { return data; }

    void sendRaw(const Bytes& bytes);
    void becomeOpen();
    // Closes and reports `message`.
    void fail(const QString& message);

    const SerialSettings& settings() const { return settings_; }
    Bytes received_;  // data bytes not read yet

private:
    void handleReadyRead();
    void handleError(QAbstractSocket::SocketError error);
    QString connectError(QAbstractSocket::SocketError error) const;

    PortAddress address_;
    SerialSettings settings_;
    QTcpSocket socket_;
    QTimer connectTimer_;
    bool open_ = false;
};

}  // namespace cmdlookup
