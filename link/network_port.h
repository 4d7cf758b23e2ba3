// Serial device servers on the network behind the LinePort interface, on QTcpSocket.
//
// socket://HOST:PORT is a server in raw TCP mode: the bytes go through as they are, and the
// line's settings are whatever the server was set to. rfc2217://HOST:PORT is one that speaks
// RFC 2217 (Telnet COM port control): on connecting, the port agrees on binary transmission and
// the COM port option, sets the baud rate, data bits, parity and stop bits and no flow control,
// and is open once the server has confirmed each of the four line settings as asked. The
// server's answer to the flow control setting is not waited for: some servers (ser2net on a
// pseudo-terminal) never give it. Data bytes go out with FF doubled and come back unescaped.
#pragma once

#include <QTcpSocket>
#include <QTimer>
#include <array>
#include <set>

#include "device/telnet.h"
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

class Rfc2217LinePort final : public NetworkLinePort {
    Q_OBJECT

public:
    // How long the server may take to agree on the option and confirm the line settings.
    static constexpr int kNegotiationTimeoutMs = 2000;

    explicit Rfc2217LinePort(const PortAddress& address);

    void close() override;

protected:
    void handleConnected() override;
    void handleBytes(const Bytes& bytes) override;
    Bytes encode(const Bytes& data) const override { return telnet::Escape(data); }

private:
    // The four line settings, in the order they are sent; RFC 2217's codes are 1 to 4.
    static constexpr int kLineSettings = 4;
    void handleEvent(const telnet::Event& event);
    void sendLineSettings();
    void handleNegotiationTimeout();
    std::array<Bytes, kLineSettings> wanted() const;

    telnet::Reader reader_;
    QTimer negotiation_;
    std::set<int> refused_;  // options we answered WONT or DONT, so as to answer once
    bool comPortAgreed_ = false;
    std::array<bool, kLineSettings> confirmed_{};
};

}  // namespace cmdlookup
