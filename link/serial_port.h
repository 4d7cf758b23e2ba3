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

// The user's message for a port error, naming the port; `detail` is the port's own description,
// for errors that have no message of ours.
QString PortErrorMessage(QSerialPort::SerialPortError error, const QString& port,
                         const QString& detail);

}  // namespace cmdlookup
