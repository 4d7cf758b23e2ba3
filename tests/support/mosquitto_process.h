// Debian's Mosquitto as a child process of a test: a real broker on a free loopback port, with a
// configuration the test writes into a folder of its own: anonymous, or a password file made with
// mosquitto_passwd; and, when asked, a TLS listener beside it on a certificate for the name
// localhost (not for the address 127.0.0.1) signed by a CA made with openssl (and a second CA that
// did not sign it). Clients are Mosquitto's own mosquitto_sub and mosquitto_pub.
#pragma once

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <concepts>
#include <optional>
#include <utility>
#include <vector>

namespace cmdlookup {

inline quint16 FreeLoopbackPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

inline bool RunQuietly(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

class MosquittoProcess {
public:
    struct Options {
        QByteArray user;  // empty: anonymous
        QByteArray password;
        bool tls = false;
        // More users (name, password), and an ACL file's text; empty: none.
        std::vector<std::pair<QByteArray, QByteArray>> moreUsers = {};
        QByteArray acl = {};
    };

    MosquittoProcess() : MosquittoProcess(Options()) {}
    explicit MosquittoProcess(Options options) : options_(std::move(options)) {
        port_ = FreeLoopbackPort();
        QStringList config{QStringLiteral("per_listener_settings false"),
                           QStringLiteral("persistence false"),
                           // Each message to a subscriber out at once, as a broker for control
                           // should be set up (the guide's configuration).
                           QStringLiteral("set_tcp_nodelay true"),
                           QStringLiteral("log_dest file %1").arg(dir_.filePath("broker.log")),
                           QStringLiteral("log_type all"),
                           // Started as root it would become the user mosquitto, who cannot
                           // read this test's own folder.
                           QStringLiteral("user %1").arg(::getuid() == 0 ? "root" : "mosquitto"),
                           QStringLiteral("listener %1 127.0.0.1").arg(port_)};
        if (options_.user.isEmpty()) {
            config << QStringLiteral("allow_anonymous true");
        } else {
            const QString passwords = dir_.filePath("passwords");
            QFile(passwords).open(QIODevice::WriteOnly);
            ok_ = RunQuietly("mosquitto_passwd", {"-b", passwords, QString::fromUtf8(options_.user),
                                                  QString::fromUtf8(options_.password)});
            for (const auto& [user, password] : options_.moreUsers) {
                ok_ =
                    ok_ && RunQuietly("mosquitto_passwd", {"-b", passwords, QString::fromUtf8(user),
                                                           QString::fromUtf8(password)});
            }
            if (!options_.acl.isEmpty()) {
                QFile acl(dir_.filePath("acl"));
                acl.open(QIODevice::WriteOnly);
                acl.write(options_.acl);
                acl.close();
                config << QStringLiteral("acl_file %1").arg(dir_.filePath("acl"));
            }
            config << QStringLiteral("allow_anonymous false")
                   << QStringLiteral("password_file %1").arg(passwords);
        }
        if (options_.tls) {
            tlsPort_ = FreeLoopbackPort();
            ok_ = ok_ && MakeCertificates();
            config << QStringLiteral("listener %1 127.0.0.1").arg(tlsPort_)
                   << QStringLiteral("cafile %1").arg(caPath())
                   << QStringLiteral("certfile %1").arg(dir_.filePath("server.pem"))
                   << QStringLiteral("keyfile %1").arg(dir_.filePath("server.key"));
        }
        QFile file(dir_.filePath("mosquitto.conf"));
        file.open(QIODevice::WriteOnly);
        file.write(config.join(u'\n').toUtf8() + "\n");
        file.close();
        start();
    }
    ~MosquittoProcess() { kill(); }
    MosquittoProcess(const MosquittoProcess&) = delete;
    MosquittoProcess& operator=(const MosquittoProcess&) = delete;

    // Started and accepting on its port(s).
    bool ready() const { return ok_ && process_.state() == QProcess::Running; }
    quint16 port() const { return port_; }
    quint16 tlsPort() const { return tlsPort_; }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(port_); }
    QString caPath() const { return dir_.filePath("ca.pem"); }
    QString otherCaPath() const { return dir_.filePath("other-ca.pem"); }
    QString folder() const { return dir_.path(); }
    // What it logged (and printed, when it would not start).
    QString log() {
        QFile file(dir_.filePath("broker.log"));
        output_ += process_.readAll();
        return (file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString()) +
               QString::fromUtf8(output_);
    }

    // Gone at once (no persistence: what it retained is lost), and back on the same ports.
    void kill() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool restart() {
        kill();
        start();
        return ready();
    }

private:
    void start() {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("mosquitto"), {"-c", dir_.filePath("mosquitto.conf")});
        if (!process_.waitForStarted(5000)) {
            ok_ = false;
            return;
        }
        // Accepting: a bind may wait a moment for the port of a broker just killed.
        ok_ = ok_ && QTest::qWaitFor(
                         [this] {
                             QTcpSocket probe;
                             probe.connectToHost(QHostAddress::LocalHost, port_);
                             return probe.waitForConnected(200);
                         },
                         10000);
    }

    bool MakeCertificates() {
        const auto path = [this](const char* name) { return dir_.filePath(name); };
        QFile ext(path("server.ext"));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=DNS:localhost\n");
        ext.close();
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        return RunQuietly("openssl",
                          QStringList{"req", "-x509"} + ec +
                              QStringList{"-keyout", path("ca.key"), "-out", path("ca.pem"),
                                          "-days", "2", "-subj", "/CN=cmdlookup test CA"}) &&
               RunQuietly("openssl", QStringList{"req", "-x509"} + ec +
                                         QStringList{"-keyout", path("other-ca.key"), "-out",
                                                     path("other-ca.pem"), "-days", "2", "-subj",
                                                     "/CN=another CA"}) &&
               RunQuietly("openssl",
                          QStringList{"req"} + ec +
                              QStringList{"-keyout", path("server.key"), "-out", path("server.csr"),
                                          "-subj", "/CN=localhost"}) &&
               RunQuietly("openssl",
                          {"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"),
                           "-CAkey", path("ca.key"), "-CAcreateserial", "-out", path("server.pem"),
                           "-days", "2", "-extfile", path("server.ext")});
    }

    Options options_;
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    quint16 tlsPort_ = 0;
    bool ok_ = true;
    QByteArray output_;
};

// One message as a subscriber received it.
struct Received {
    bool retained = false;
    QString topic;
    QByteArray payload;
};

// mosquitto_sub on `filter`, for as long as the object lives: every message as it comes, with
// its retain flag as delivered.
class Subscriber {
public:
    Subscriber(quint16 port, const QString& filter, const QStringList& extra = {}) {
        process_.start("mosquitto_sub", QStringList{"-h", "127.0.0.1", "-p", QString::number(port),
                                                    "-t", filter, "-q", "1", "-F", "%r\t%t\t%p"} +
                                            extra);
        process_.waitForStarted(5000);
        QTest::qWait(200);  // subscribed
    }
    ~Subscriber() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    const std::vector<Received>& messages() {
        buffer_ += process_.readAllStandardOutput();
        qsizetype end;
        while ((end = buffer_.indexOf('\n')) >= 0) {
            const QByteArray line = buffer_.left(end);
            buffer_.remove(0, end + 1);
            const QList<QByteArray> fields = line.split('\t');
            if (fields.size() >= 3) {
                messages_.push_back({fields[0] == "1", QString::fromUtf8(fields[1]),
                                     line.mid(fields[0].size() + fields[1].size() + 2)});
            }
        }
        return messages_;
    }
    // The last message on `topic`, once one satisfies `ok` (within `ms`).
    template <std::invocable<const Received&> Ok>
    std::optional<Received> waitFor(const QString& topic, Ok ok, int ms = 10000) {
        std::optional<Received> found;
        (void)QTest::qWaitFor(
            [&] {
                for (const Received& m : messages()) {
                    if (m.topic == topic && ok(m)) {
                        found = m;
                    }
                }
                return found.has_value();
            },
            ms);
        return found;
    }
    std::optional<Received> waitFor(const QString& topic, const QByteArray& payload,
                                    int ms = 10000) {
        return waitFor(
            topic, [&](const Received& m) { return m.payload == payload; }, ms);
    }
    void clear() {
        messages();
        messages_.clear();
    }

private:
    QProcess process_;
    QByteArray buffer_;
    std::vector<Received> messages_;
};

// What the broker retains under `filter` now, as a new subscriber gets it.
inline std::vector<Received> RetainedOn(quint16 port, const QString& filter) {
    Subscriber subscriber(port, filter, {"--retained-only"});
    QTest::qWait(500);
    return subscriber.messages();
}

inline bool Publish(quint16 port, const QString& topic, const QByteArray& payload,
                    bool retain = false, const QStringList& extra = {}) {
    QStringList arguments =
        QStringList{"-h", "127.0.0.1", "-p", QString::number(port),     "-t", topic,
                    "-q", "1",         "-m", QString::fromUtf8(payload)} +
        extra;
    if (retain) {
        arguments << "-r";
    }
    return RunQuietly("mosquitto_pub", arguments);
}

}  // namespace cmdlookup
