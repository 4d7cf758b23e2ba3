// The ways to the machine's line, behind one port interface: a local serial port (ttyUSB0, COM3,
// /dev/pts/4), a serial device server on the network in raw TCP mode (socket://HOST:PORT), whose
// line settings are the server's, and one that speaks RFC 2217 (rfc2217://HOST:PORT), on which
// the program sets the line itself. Everything above the port (the stream reader, the exchanges,
// the scan, the writer, the watch) never asks which it is.
//
// Opening may take a while on the network: open() starts it, and opened() or failed() follows
// (at once for a local port). A port that goes away while open reports failed() and is closed.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

#include "device/replies.h"
#include "link/serial_settings.h"

namespace cmdlookup {

// A port name as the user gave it, read strictly.
struct PortAddress {
    enum Kind { Local, Socket, Rfc2217 };
    Kind kind = Local;
    QString host;  // Socket and Rfc2217
    quint16 tcpPort = 0;
};

// The address a port name stands for, or the message that refuses it, naming it: a name with
// "://" must be socket:// or rfc2217:// with a host and a port number 1 to 65535; an IPv6 address
// is written in brackets (rfc2217://[::1]:7001).
std::variant<PortAddress, QString> ReadPortName(const QString& name);
bool IsNetworkPort(const QString& name);
// For a network port, looks its host up now, waiting for the answer: empty when it resolves (or
// the port is local), else the message naming it. The command line refuses such a name before
// anything is sent; a window leaves it to the connection, which never blocks.
QString UnknownHost(const PortAddress& address);

class LinePort : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void open(const SerialSettings& settings) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void write(const Bytes& bytes) = 0;
    virtual Bytes readAll() = 0;
    // Bytes written but not yet handed on (to the line, or to the network).
    virtual qint64 bytesToWrite() const = 0;

signals:
    void opened();
    void readyRead();
    void bytesWritten();
    // Could not open, or went away while open; the port is closed by then.
    void failed(const QString& message);
};

// The port for `address`.
std::unique_ptr<LinePort> MakeLinePort(const PortAddress& address);

}  // namespace cmdlookup
