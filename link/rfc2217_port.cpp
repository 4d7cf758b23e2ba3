/*
 * Runs a Telnet COM port negotiation over the TCP connection, then passes data through.
 * handleConnected() offers the options and starts a deadline; the server's DO for the COM port
 * option makes handleEvent() send the line settings, and each answer is compared with wanted().
 * The fourth confirmation stops the deadline and opens the port. While negotiation_ runs the port
 * is being set up, and when it is stopped and isOpen() is false the attempt is over.
 */
#include "link/rfc2217_port.h"

namespace cmdlookup {

namespace {

// %1 is the port as the user named it.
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
constexpr std::uint8_t kServerOffset = 100;
constexpr std::uint8_t kNoFlowControl = 1;

struct LineSetting {
    std::uint8_t command;
    const char* name;
};
// Same order as wanted() and confirmed_: one index is used for all three.
constexpr LineSetting kSettingCodes[] = {
    {kSetBaudRate, "波特率"},
    {kSetDataSize, "数据位"},
    {kSetParity, "校验"},
    {kSetStopSize, "停止位"},
};

// Not Qt's own numbering, in which even is 2 and odd is 3: a plain cast would swap them. No
// parity, like any other value, gives 1.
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
    // Four bytes, high byte first: 00 01 C2 00 reads as 115200. Each byte is widened before the
    // shift, as a byte of 80 or more shifted by 24 would not fit a signed int.
    if (command == kSetBaudRate && value.size() == 4) {
        const quint32 baud = (quint32(value[0]) << 24) | (quint32(value[1]) << 16) |
                             (quint32(value[2]) << 8) | quint32(value[3]);
        return QString::number(baud);
    }
    // Also catches an empty answer, so value[0] below always exists.
    if (value.size() != 1) {
        return QStringLiteral("?");
    }
    switch (command) {
        case kSetParity: {
            // Indexed by ParityCode()'s codes, so 3 gives "E"; a code from the server may lie past
            // the end.
            static const char* const names[] = {"?", "N", "O", "E", "M", "S"};
            return QString::fromLatin1(value[0] < 6 ? names[value[0]] : "?");
        }
        case kSetStopSize:
            return value[0] == 3 ? QStringLiteral("1.5") : QString::number(value[0]);
        default:
            return QString::number(value[0]);
    }
}

}  // namespace

Rfc2217LinePort::Rfc2217LinePort(const PortAddress& address)
    : NetworkLinePort(address), negotiation_(this) {
    negotiation_.setSingleShot(true);
    connect(&negotiation_, &QTimer::timeout, this, &Rfc2217LinePort::handleNegotiationTimeout);
}

// This state belongs to one connection: a half-read Telnet sequence or an old confirmation must
// not reach the next one, and a running deadline would report a failure on a closed port.
void Rfc2217LinePort::close() {
    negotiation_.stop();
    reader_ = {};
    refused_.clear();
    comPortAgreed_ = false;
    confirmed_ = {};
    NetworkLinePort::close();
}

void Rfc2217LinePort::handleConnected() {
    using namespace telnet;
    Bytes hello;
    for (const Bytes& b : {Negotiation(kWill, kBinary), Negotiation(kDo, kBinary),
                           Negotiation(kWill, kSuppressGoAhead), Negotiation(kDo, kSuppressGoAhead),
                           Negotiation(kWill, kComPortOption)}) {
        hello.insert(hello.end(), b.begin(), b.end());
    }
    sendRaw(hello);
    // One deadline for agreement and confirmations together; sendLineSettings() does not restart
    // it.
    negotiation_.start(kNegotiationTimeoutMs);
}

// The values as they go out and as the answers must repeat them, byte for byte: 9600 baud is 00 00
// 25 80.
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
        Bytes payload = {kSettingCodes[i].command};
        payload.insert(payload.end(), values[i].begin(), values[i].end());
        const Bytes sb = telnet::Subnegotiation(telnet::kComPortOption, payload);
        all.insert(all.end(), sb.begin(), sb.end());
    }
    // Has no entry in kSettingCodes, so nothing waits for its answer.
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
        // fail() has closed the port and reset the reader, so the remaining events and data of
        // this read are dropped.
        if (!negotiation_.isActive() && !isOpen()) {
            return;  // failed
        }
    }
    if (!data.empty()) {
        received_.insert(received_.end(), data.begin(), data.end());
        // Events come first, so data read together with the last confirmation is announced. Data
        // that comes earlier is kept without a signal.
        if (isOpen()) {
            emit readyRead();
        }
    }
}

void Rfc2217LinePort::handleEvent(const telnet::Event& event) {
    using namespace telnet;
    if (event.kind == Event::Negotiation) {
        // Other options are remembered by number and verb: for option 24, WILL is 48 and DO is 49.
        // Each is declined once, so a server that repeats itself cannot start an endless exchange.
        const bool ours = event.option == kBinary || event.option == kSuppressGoAhead ||
                          event.option == kComPortOption;
        // A repeated DO does not send the settings again.
        if (event.verb == kDo && event.option == kComPortOption && !comPortAgreed_) {
            comPortAgreed_ = true;
            sendLineSettings();
        } else if (event.verb == kDont && event.option == kComPortOption) {
            // Applies to an open port too, which is then closed.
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
        // The answer to the baud rate, command 1, comes as 101. An answer that fits no entry
        // leaves confirmed_ as it was.
        if (event.payload[0] != kSettingCodes[i].command + kServerOffset) {
            continue;
        }
        // The payload holds at least the command byte; with nothing after it the answer is empty
        // and counts as refused.
        const Bytes answer(event.payload.begin() + 1, event.payload.end());
        if (answer != values[i]) {
            fail(QString::fromUtf8(kSettingRefused)
                     .arg(settings().port, QString::fromUtf8(kSettingCodes[i].name),
                          SettingValue(kSettingCodes[i].command, values[i]),
                          SettingValue(kSettingCodes[i].command, answer)));
            return;
        }
        confirmed_[static_cast<std::size_t>(i)] = true;
    }
    if (std::all_of(confirmed_.begin(), confirmed_.end(), [](bool c) { return c; })) {
        negotiation_.stop();
        becomeOpen();
    }
}

void Rfc2217LinePort::handleNegotiationTimeout() {
    // Silence on the option is reported like a DONT.
    if (!comPortAgreed_) {
        fail(QString::fromUtf8(kNotRfc2217).arg(settings().port));
        return;
    }
    const auto values = wanted();
    for (int i = 0; i < kLineSettings; ++i) {
        // Names only the first unconfirmed setting, since fail() ends the attempt: with baud rate
        // and data bits confirmed, that is parity.
        if (!confirmed_[static_cast<std::size_t>(i)]) {
            fail(QString::fromUtf8(kSettingUnanswered)
                     .arg(settings().port, QString::fromUtf8(kSettingCodes[i].name),
                          SettingValue(kSettingCodes[i].command, values[i])));
            return;
        }
    }
}

}  // namespace cmdlookup
