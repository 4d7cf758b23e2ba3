#include "link/serial_port.h"

#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef Q_OS_LINUX
#include <cerrno>
#include <csignal>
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
// %1 the port, %2 who holds it (PortHolder).
constexpr const char* kPortBusyBy = "串口 %1 已被 %2占用";
// After it when serve holds the port: as a service (%1 the site's name), or started by hand.
constexpr const char* kStopService =
    "：调试前先停止服务（systemctl stop cmdlookup-serve@%1），调试完再启动（systemctl start "
    "cmdlookup-serve@%1）";
constexpr const char* kStopServe = "：调试前先结束它（Ctrl+C），调试完再启动";
constexpr const char* kHolderServe = "cmdlookup serve（进程 %1）";
constexpr const char* kHolderWindow = "cmdlookup 的窗口（进程 %1）";
constexpr const char* kHolderCommand = "cmdlookup %2（进程 %1）";
constexpr const char* kHolderProgram = "%2（进程 %1）";
constexpr const char* kHolderProcess = "另一个程序（进程 %1）";
// Where Qt Serial Port (and the serial programs of Unix) keep a port's lock, in Qt's order.
constexpr const char* kLockFolders[] = {"/var/lock",         "/etc/locks", "/var/spool/locks",
                                        "/var/spool/uucp",   "/tmp",       "/var/tmp",
                                        "/var/lock/lockdev", "/run/lock"};
// The site files the service unit serves.
constexpr const char* kServedSites = "/etc/cmdlookup/";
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

// Gives the system path of a port name: ttyUSB0 becomes /dev/ttyUSB0 and COM10 becomes \\.\COM10,
// a prefix Windows needs for ports above COM9. Names that are already paths stay as they are.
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

// The first table holds whole messages. Other errors share one sentence with the kind filled in,
// which stays "unknown" when neither table lists the error.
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

QString PortHolder(const QString& device, QString* siteName) {
#ifdef Q_OS_LINUX
    // The lock's name: the device's path below /dev, each "/" a "_" (/dev/ttyUSB0: LCK..ttyUSB0).
    QString name = device;
    if (name.startsWith(QStringLiteral("/dev/"))) {
        name = name.sliced(5);
    }
    name.replace(u'/', u'_');
    for (const char* folder : kLockFolders) {
        QFile lock(QString::fromUtf8(folder) + QStringLiteral("/LCK..") + name);
        if (!lock.open(QIODevice::ReadOnly)) {
            continue;
        }
        bool number = false;
        const qint64 pid = lock.readLine(32).trimmed().toLongLong(&number);
        if (!number || pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)) {
            continue;  // not a lock we can read, or its holder has ended
        }
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!commandLine.open(QIODevice::ReadOnly)) {
            return QString::fromUtf8(kHolderProcess).arg(pid);
        }
        const QList<QByteArray> arguments = commandLine.readAll().split('\0');
        const QString program = QFileInfo(QFile::decodeName(arguments.value(0))).fileName();
        if (program.isEmpty()) {
            return QString::fromUtf8(kHolderProcess).arg(pid);
        }
        if (program != QStringLiteral("cmdlookup")) {
            return QString::fromUtf8(kHolderProgram).arg(pid).arg(program);
        }
        const QString subcommand = QString::fromUtf8(arguments.value(1));
        if (subcommand == QStringLiteral("serve")) {
            // Its site file, the first argument that is not an option.
            for (qsizetype i = 2; i < arguments.size() && siteName != nullptr; ++i) {
                const QString argument = QFile::decodeName(arguments[i]);
                if (argument.startsWith(QString::fromUtf8(kServedSites)) &&
                    argument.endsWith(QStringLiteral(".json"))) {
                    *siteName = QFileInfo(argument).completeBaseName();
                    break;
                }
            }
            return QString::fromUtf8(kHolderServe).arg(pid);
        }
        if (subcommand.isEmpty() || subcommand.startsWith(u'-')) {
            return QString::fromUtf8(kHolderWindow).arg(pid);
        }
        QString command = subcommand;
        if (subcommand == QStringLiteral("site") && arguments.size() > 2) {
            command += u' ' + QString::fromUtf8(arguments[2]);
        }
        return QString::fromUtf8(kHolderCommand).arg(pid).arg(command);
    }
#else
    Q_UNUSED(device);
    Q_UNUSED(siteName);
#endif
    return {};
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
            QString site;
            const QString holder = PortHolder(ResolvedPortLocation(settings.port), &site);
            if (holder.isEmpty()) {
                message = QString::fromUtf8(kPortBusy).arg(settings.port);
            } else {
                message = QString::fromUtf8(kPortBusyBy).arg(settings.port, holder);
                if (holder.startsWith(QStringLiteral("cmdlookup serve"))) {
                    message += site.isEmpty() ? QString::fromUtf8(kStopServe)
                                              : QString::fromUtf8(kStopService).arg(site);
                }
            }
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
    // A failed open is left to open(), which reports it itself; the isOpen() check keeps it from
    // being reported twice. NoError is passed over because clearing an error can raise this signal
    // too.
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || !port_.isOpen()) {
        return;
    }
    const QString message = PortErrorMessage(error, name_);
    port_.clearError();
    // Closed before the signal, so a listener finds the port closed and can open it again from
    // failed(). Errors that follow stop at the check above.
    port_.close();
    emit failed(message);
}

}  // namespace cmdlookup
