// A serial device server that speaks RFC 2217 (Telnet COM port control), rfc2217://HOST:PORT: on
// connecting, the port agrees on binary transmission and the COM port option, sets the baud
// rate, data bits, parity and stop bits and no flow control, and is open once the server has
// confirmed each of the four line settings as asked. The server's answer to the flow control
// setting is not waited for: some servers (ser2net on a pseudo-terminal) never give it. Data
// bytes go out with FF doubled and come back unescaped. The connection is the raw TCP port's
// (tcp_port.h).
#pragma once

#include <QTimer>
#include <array>
#include <set>

#include "device/telnet.h"
#include "link/tcp_port.h"

namespace cmdlookup {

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
