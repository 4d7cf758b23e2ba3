// A local serial port behind the LinePort interface, on Qt Serial Port, with its errors in the
// user's terms.
#pragma once

#include <QSerialPort>

#include "link/line_port.h"

namespace cmdlookup {

class SerialLinePort final : public LinePort {
    Q_OBJECT

public:
    SerialLinePort();

    void open(const SerialSettings& settings) override;
    void close() override;
    bool isOpen() const override { return port_.isOpen(); }
    void write(const Bytes& bytes) override;
    Bytes readAll() override;
    qint64 bytesToWrite() const override { return port_.bytesToWrite(); }

private:
    void handleError(QSerialPort::SerialPortError error);

    QSerialPort port_;
    QString name_;
};

// The device a local port named as the user names it opens, as Qt Serial Port finds it: on Unix a
// bare name is a device of /dev (ttyUSB0 is /dev/ttyUSB0, pts/4 is /dev/pts/4), a path itself;
// on Windows COM3 is \\.\COM3.
QString PortLocation(const QString& port);
// The device itself: PortLocation with every symbolic link on the way followed, so that two names
// of one port (a link made for a simulator or an adapter, /dev/serial/by-id/…) come to the same
// text; PortLocation where there is nothing to follow (or no such device).
QString ResolvedPortLocation(const QString& port);

// The user's message for a port error, naming the port; errors that have no message of their own
// are named by their kind (never in the system's words, which may be English).
QString PortErrorMessage(QSerialPort::SerialPortError error, const QString& port);

// Who holds the local port `device` (a device path, as ResolvedPortLocation gives it), read from
// the lock file beside it that Qt Serial Port, and the serial programs of Unix, keep while the
// port is open (its first line the holder's process id), and from that process's command line:
// "cmdlookup serve（进程 1234）", "cmdlookup 的窗口（进程 1234）", "minicom（进程 1234）". Empty
// when no living holder is found (and on systems without /proc). `siteName` is set to the
// served site's name when the holder is serve started by its service unit
// (/etc/cmdlookup/NAME.json).
QString PortHolder(const QString& device, QString* siteName = nullptr);

}  // namespace cmdlookup
