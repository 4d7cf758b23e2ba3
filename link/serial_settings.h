// How to reach the machine: the port and its framing. The defaults are the device's line.
#pragma once

#include <QSerialPort>
#include <QString>

#include "settings/serial_rules.h"

namespace cmdlookup {

struct SerialSettings {
    QString port;  // a name (ttyUSB0, COM3) or a path (/dev/ttyUSB0, /dev/pts/4)
    qint32 baudRate = 9600;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    int timeoutMs = 500;  // how long to wait for a query's reply
};

// How long `bytes` take on the line (start bit, data bits, parity, stop bits), in whole
// milliseconds: timers count no finer, and a scan of many addresses would add up the rounding.
int WireTimeMs(std::size_t bytes, const SerialSettings& settings);

// The framing as people write it ("8N1", "7E2"), and back; nothing for a text that is none.
QString FramingText(const SerialSettings& settings);
bool SetFraming(SerialSettings& settings, const QString& text);

}  // namespace cmdlookup
