/*
 * Carries the serial line over a TCP socket, either as plain bytes or after agreeing on the line
 * settings through Telnet. open() starts connecting and returns; the socket's signals then lead to
 * handleConnected() and on to becomeOpen(). The plain port takes that path directly, while the RFC
 * 2217 port overrides handleConnected() and handleBytes() to put its negotiation in between. Both
 * gather data in received_ until readAll() takes it. Connection and negotiation failures end in
 * fail(), which closes before it reports, so the same object can be opened again.
 */
#include "link/network_port.h"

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
constexpr const char* kNotRfc2217 =
    "服务器 %1 不支持 RFC 2217（Telnet COM 端口控制），可改用 socket://";
constexpr const char* kSettingRefused = "服务器 %1 没有接受%2 %3（它设为 %4）";
constexpr const char* kSettingUnanswered = "服务器 %1 没有确认%2 %3";

// RFC 2217's COM port commands, as the client sends them; the server answers with 100 more.
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
// A setting sent as command 1 is therefore confirmed as 101.
constexpr std::uint8_t kServerOffset = 100;
constexpr std::uint8_t kNoFlowControl = 1;

struct LineSetting {
    std::uint8_t command;
    const char* name;
};
// The order must match the values wanted() returns: both are walked with the same index, so moving
// an entry here would send one setting's value under another's code.
constexpr LineSetting kSettingCodes[] = {
    {kSetBaudRate, "波特率"},
    {kSetDataSize, "数据位"},
    {kSetParity, "校验"},
    {kSetStopSize, "停止位"},
};

// The codes are not QSerialPort's own numbers: Qt has even as 2 and odd as 3, the reverse of
// these, so a plain cast would swap the two. Anything unlisted is sent as no parity.
std::uint8_t ParityCode(QSerialPort::Parity parity) {
    switch (parity) {
        case QSerialPort::OddParity:
            return 2;
        case QSerialPort::EvenParity:
            return 3;
        case QSerialPort::MarkParity:
            return 4;
        case QSerialPort::SpaceParity:
            return 5;
        default:
            return 1;
    }
}

// One and a half stop bits is 3, after two stop bits, so the code does not grow with the length.
// Anything unlisted is sent as one stop bit.
std::uint8_t StopSizeCode(QSerialPort::StopBits stopBits) {
    switch (stopBits) {
        case QSerialPort::TwoStop:
            return 2;
        case QSerialPort::OneAndHalfStop:
            return 3;
        default:
            return 1;
    }
}

// A setting's value as the user reads it, from RFC 2217's bytes.
QString SettingValue(std::uint8_t command, const Bytes& value) {
    // Four bytes, highest first: 00 00 25 80 reads as 9600. Each byte is widened before its shift,
    // since a byte of 80 or more shifted by 24 would not fit a signed int.
    if (command == kSetBaudRate && value.size() == 4) {
        const quint32 baud = (quint32(value[0]) << 24) | (quint32(value[1]) << 16) |
                             (quint32(value[2]) << 8) | quint32(value[3]);
        return QString::number(baud);
    }
    // The value may be a server's answer, so its length is not taken for granted; an empty one,
    // for instance, is shown as a question mark.
    if (value.size() != 1) {
        return QStringLiteral("?");
    }
    switch (command) {
        case kSetParity: {
            static const char* const names[] = {"?", "N", "O", "E", "M", "S"};
            // The bound keeps a code from the server that is above 5 from reading past the table.
            return QString::fromLatin1(value[0] < 6 ? names[value[0]] : "?");
        }
        case kSetStopSize:
            return value[0] == 3 ? QStringLiteral("1.5") : QString::number(value[0]);
        default:
            return QString::number(value[0]);
    }
}

}  // namespace

// Returns an empty string for a local port or a host that resolves, otherwise the message to show.
// fromName() waits for the lookup, so the calling thread is held until the name is resolved or
// given up.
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
        // The connect timer covers only the TCP connection; whatever a subclass still has to agree
        // on needs its own limit.
        connectTimer_.stop();
        handleConnected();
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &NetworkLinePort::handleReadyRead);
    connect(&socket_, &QTcpSocket::bytesWritten, this, [this] {
        // Negotiation bytes also pass through this socket. Until the port is open, their progress
        // is kept from listeners, who would take it for their own data being written.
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

void NetworkLinePort::open(const SerialSettings& settings) {
    settings_ = settings;
    // Data left unread from an earlier connection must not appear as the first bytes of this one.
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
    // abort() drops unsent bytes and leaves the socket unconnected at once, so open() may follow
    // directly.
    socket_.abort();
    socket_.blockSignals(false);
    received_.clear();
}

void NetworkLinePort::write(const Bytes& bytes) {
    sendRaw(encode(bytes));
}

Bytes NetworkLinePort::readAll() {
    Bytes bytes;
    // The swap hands over the whole buffer and leaves received_ empty, so the same bytes are not
    // read twice.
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
    // Set before the signal, so that a listener that writes or asks isOpen() from opened() finds
    // the port open.
    open_ = true;
    emit opened();
    // Data that arrived during negotiation was stored without a signal and is announced here. The
    // check comes after opened(), because a listener may already have read it.
    if (!received_.empty()) {
        emit readyRead();
    }
}

void NetworkLinePort::fail(const QString& message) {
    // close() is virtual, so the RFC 2217 port also drops its negotiation here. It runs before the
    // signal: a listener that reopens from failed() would otherwise have its new connection
    // closed.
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
    QString message;
    // A server that hangs up gets this message whether the port was open or still negotiating.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        message = QString::fromUtf8(kServerClosed).arg(settings_.port);
    } else if (wasOpen) {
        message = QString::fromUtf8(kConnectionLost).arg(settings_.port, socket_.errorString());
    } else {
        message = QString::fromUtf8(kCannotConnect).arg(settings_.port, connectError(error));
    }
    fail(message);
}

Rfc2217LinePort::Rfc2217LinePort(const PortAddress& address)
    : NetworkLinePort(address), negotiation_(this) {
    negotiation_.setSingleShot(true);
    connect(&negotiation_, &QTimer::timeout, this, &Rfc2217LinePort::handleNegotiationTimeout);
}

// Everything agreed belongs to one connection. If comPortAgreed_ stayed set, the next server's DO
// would be ignored and the line settings would not be sent.
void Rfc2217LinePort::close() {
    negotiation_.stop();
    reader_ = {};
    refused_.clear();
    comPortAgreed_ = false;
    confirmed_ = {};
    NetworkLinePort::close();
}

// Does not open the port yet: it offers the options and waits. The line settings follow when the
// server answers DO to the COM port option, and the timer started here covers both steps.
void Rfc2217LinePort::handleConnected() {
    using namespace telnet;
    Bytes hello;
    for (const Bytes& b : {Negotiation(kWill, kBinary), Negotiation(kDo, kBinary),
                           Negotiation(kWill, kSuppressGoAhead), Negotiation(kDo, kSuppressGoAhead),
                           Negotiation(kWill, kComPortOption)}) {
        hello.insert(hello.end(), b.begin(), b.end());
    }
    sendRaw(hello);
    negotiation_.start(kNegotiationTimeoutMs);
}

// The values as they go on the wire, in the order of kSettingCodes. The baud rate is four bytes,
// highest first, each cast keeping the low eight bits: 115200 becomes 00 01 C2 00.
std::array<Bytes, Rfc2217LinePort::kLineSettings> Rfc2217LinePort::wanted() const {
    const auto baud = static_cast<quint32>(settings().baudRate);
    return {Bytes{static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                  static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)},
            Bytes{static_cast<std::uint8_t>(settings().dataBits)},
            Bytes{ParityCode(settings().parity)}, Bytes{StopSizeCode(settings().stopBits)}};
}

void Rfc2217LinePort::sendLineSettings() {
    const auto values = wanted();
    Bytes all;
    for (int i = 0; i < kLineSettings; ++i) {
        // The payload is the command followed by its value, so eight data bits go out as 02 08.
        Bytes payload = {kSettingCodes[i].command};
        payload.insert(payload.end(), values[i].begin(), values[i].end());
        const Bytes sb = telnet::Subnegotiation(telnet::kComPortOption, payload);
        all.insert(all.end(), sb.begin(), sb.end());
    }
    const Bytes control =
        telnet::Subnegotiation(telnet::kComPortOption, Bytes{kSetControl, kNoFlowControl});
    all.insert(all.end(), control.begin(), control.end());
    sendRaw(all);
}

void Rfc2217LinePort::handleBytes(const Bytes& bytes) {
    Bytes data;
    std::vector<telnet::Event> events;
    reader_.feed(bytes, data, events);
    for (const telnet::Event& event : events) {
        handleEvent(event);
        // The timer runs throughout negotiation and is stopped just before opening. Stopped with
        // the port not open, it means an event ended the connection, so the remaining events and
        // data are dropped.
        if (!negotiation_.isActive() && !isOpen()) {
            return;  // failed
        }
    }
    if (!data.empty()) {
        // Added after the events, so data that came along with the last confirmation finds the
        // port open and is signalled here. Earlier data waits for becomeOpen().
        received_.insert(received_.end(), data.begin(), data.end());
        if (isOpen()) {
            emit readyRead();
        }
    }
}

void Rfc2217LinePort::handleEvent(const telnet::Event& event) {
    using namespace telnet;
    if (event.kind == Event::Negotiation) {
        const bool ours = event.option == kBinary || event.option == kSuppressGoAhead ||
                          event.option == kComPortOption;
        // The flag keeps a repeated DO from sending the settings again.
        if (event.verb == kDo && event.option == kComPortOption && !comPortAgreed_) {
            comPortAgreed_ = true;
            sendLineSettings();
        } else if (event.verb == kDont && event.option == kComPortOption) {
            fail(QString::fromUtf8(kNotRfc2217).arg(settings().port));
        } else if (!ours && (event.verb == kDo || event.verb == kWill) &&
                   refused_.insert(event.option * 2 + (event.verb == kDo)).second) {
            // Options we do not speak are declined, once each.
            sendRaw(Negotiation(event.verb == kDo ? kWont : kDont, event.option));
        }
        return;
    }
    if (event.kind != Event::Subnegotiation || event.option != kComPortOption ||
        event.payload.empty() || isOpen()) {
        return;  // line and modem state notices, and anything once open, change nothing
    }
    const auto values = wanted();
    for (int i = 0; i < kLineSettings; ++i) {
        if (event.payload[0] != kSettingCodes[i].command + kServerOffset) {
            continue;
        }
        const Bytes answer(event.payload.begin() + 1, event.payload.end());
        // The bytes must match exactly. A server that picks the nearest rate it supports, or
        // answers with no value, counts as refusing.
        if (answer != values[i]) {
            fail(QString::fromUtf8(kSettingRefused)
                     .arg(settings().port, QString::fromUtf8(kSettingCodes[i].name),
                          SettingValue(kSettingCodes[i].command, values[i]),
                          SettingValue(kSettingCodes[i].command, answer)));
            return;
        }
        confirmed_[static_cast<std::size_t>(i)] = true;
    }
    // Confirmations may come in any order; the port opens with the last one missing. The timer is
    // stopped first so that it cannot fail a port already open.
    if (std::all_of(confirmed_.begin(), confirmed_.end(), [](bool c) { return c; })) {
        negotiation_.stop();
        becomeOpen();
    }
}

// Tells two cases apart: the server did not agree to the option at all, or it agreed but left
// settings unconfirmed. Then the first one missing in sending order is named: with only baud rate
// and parity confirmed, that is the data bits.
void Rfc2217LinePort::handleNegotiationTimeout() {
    if (!comPortAgreed_) {
        fail(QString::fromUtf8(kNotRfc2217).arg(settings().port));
        return;
    }
    const auto values = wanted();
    for (int i = 0; i < kLineSettings; ++i) {
        if (!confirmed_[static_cast<std::size_t>(i)]) {
            fail(QString::fromUtf8(kSettingUnanswered)
                     .arg(settings().port, QString::fromUtf8(kSettingCodes[i].name),
                          SettingValue(kSettingCodes[i].command, values[i])));
            return;
        }
    }
}

}  // namespace cmdlookup
