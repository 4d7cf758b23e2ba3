#include "link/serial_port.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace cmdlookup {

namespace {

// Port errors in the user's terms; %1 is the port.
struct PortErrorText {
    QSerialPort::SerialPortError error;
    const char* text;
};
constexpr PortErrorText kPortErrors[] = {
    {QSerialPort::DeviceNotFoundError, "找不到串口 %1"},
    {QSerialPort::PermissionError, "没有权限打开串口 %1（在 Linux 上，用户需要属于 dialout 组）"},
    {QSerialPort::OpenError, "串口 %1 已被占用"},
    // The device went away under an open port: an adapter pulled out, a line closed.
    {QSerialPort::ResourceError, "串口 %1 已断开"},
    {QSerialPort::ReadError, "串口 %1 已断开"},
    {QSerialPort::WriteError, "串口 %1 已断开"},
};
constexpr const char* kPortBusy = "串口 %1 已被其他程序占用";
constexpr const char* kNotAPort = "“%1”不是串口";
// The rest by their kind, in the user's words rather than the system's.
constexpr const char* kOtherPortError = "串口 %1 出错：%2";
constexpr PortErrorText kOtherErrors[] = {
    {QSerialPort::UnsupportedOperationError, "它不支持所需的操作"},
    {QSerialPort::NotOpenError, "串口没有打开"},
    {QSerialPort::TimeoutError, "操作超时"},
};
constexpr const char* kUnknownError = "未知错误";

}  // namespace

QString PortLocation(const QString& port) {
#ifdef Q_OS_UNIX
    const bool path = port.startsWith(u'/') || port.startsWith(QStringLiteral("./")) ||
                      port.startsWith(QStringLiteral("../"));
    return path ? port : QStringLiteral("/dev/") + port;
#else
    const QString device = QStringLiteral("\\\\.\\");
    return port.startsWith(device) ? port : device + port;
#endif
}

QString ResolvedPortLocation(const QString& port) {
    const QString location = PortLocation(port);
#ifdef Q_OS_UNIX
    if (const QString device = QFileInfo(location).canonicalFilePath(); !device.isEmpty()) {
        return device;
    }
#endif
    return location;
}

QString PortErrorMessage(QSerialPort::SerialPortError error, const QString& port) {
    for (const PortErrorText& e : kPortErrors) {
        if (e.error == error) {
            return QString::fromUtf8(e.text).arg(port);
        }
    }
    QString kind = QString::fromUtf8(kUnknownError);
    for (const PortErrorText& e : kOtherErrors) {
        if (e.error == error) {
            kind = QString::fromUtf8(e.text);
        }
    }
    return QString::fromUtf8(kOtherPortError).arg(port, kind);
}

SerialLinePort::SerialLinePort() : port_(this) {
    connect(&port_, &QSerialPort::readyRead, this, &LinePort::readyRead);
    connect(&port_, &QSerialPort::bytesWritten, this, &LinePort::bytesWritten);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialLinePort::handleError);
}

void SerialLinePort::open(const SerialSettings& settings) {
    name_ = settings.port;
    // Opened as the device itself: the lock that tells a port held by another program is
    // named after the path opened, so a second name of the same port must not slip past it.
#ifdef Q_OS_UNIX
    port_.setPortName(ResolvedPortLocation(settings.port));
#else
    port_.setPortName(settings.port);
#endif
    port_.setBaudRate(settings.baudRate);
    port_.setDataBits(settings.dataBits);
    port_.setParity(settings.parity);
    port_.setStopBits(settings.stopBits);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!port_.open(QIODevice::ReadWrite)) {
        QString message = PortErrorMessage(port_.error(), settings.port);
        // A port we may use but cannot lock is held by another program.
        const QFileInfo device(PortLocation(settings.port));
        if (port_.error() == QSerialPort::PermissionError && device.isReadable() &&
            device.isWritable()) {
            message = QString::fromUtf8(kPortBusy).arg(settings.port);
        }
#ifdef Q_OS_UNIX
        // A file or a folder where a port was meant.
        struct stat status {};
        if (::stat(QFile::encodeName(device.filePath()).constData(), &status) == 0 &&
            !S_ISCHR(status.st_mode)) {
            message = QString::fromUtf8(kNotAPort).arg(settings.port);
        }
#endif
        port_.clearError();
        emit failed(message);
        return;
    }
    port_.clear();
    emit opened();
}

void SerialLinePort::close() {
    port_.close();
}

void SerialLinePort::write(const Bytes& bytes) {
    port_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

Bytes SerialLinePort::readAll() {
    const QByteArray bytes = port_.readAll();
    return Bytes(bytes.begin(), bytes.end());
}

void SerialLinePort::handleError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || !port_.isOpen()) {
        return;
    }
    const QString message = PortErrorMessage(error, name_);
    port_.clearError();
    port_.close();
    emit failed(message);
}

}  // namespace cmdlookup
