// The site's service as the tests start it: a site monitor and its server on a free port.
#pragma once

#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "serve/site_server.h"

namespace cmdlookup {

// The server and its monitor, started on a free port of `address`.
struct Served {
    Served(const Site& site, ApiAccess access = {}, ServerLimits limits = {},
           const QHostAddress& address = QHostAddress::LocalHost)
        : monitor(site), server(monitor, std::move(access), limits) {
        error = server.listen(address, 0);
        monitor.start();
    }
    // Every machine that can answer has.
    bool answered(int machines) {
        return QTest::qWaitFor(
            [&] {
                return std::count_if(monitor.machines().begin(), monitor.machines().end(),
                                     [](const MachineLive& m) { return m.state.has_value(); }) >=
                       machines;
            },
            10000);
    }
    quint16 port() const { return server.port(); }
    SiteMonitor monitor;
    SiteServer server;
    QString error;
};

// A self-signed certificate for 127.0.0.1 and its key, made by openssl in `dir` as NAME.pem and
// NAME-key.pem; empty paths when openssl could not.
struct TestCertificate {
    QString cert;
    QString key;
};
inline TestCertificate MakeCertificate(const QTemporaryDir& dir, const QString& name) {
    TestCertificate made{dir.filePath(name + ".pem"), dir.filePath(name + "-key.pem")};
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                              "-subj", "/CN=127.0.0.1", "-keyout", made.key, "-out", made.cert});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
        return {};
    }
    return made;
}

}  // namespace cmdlookup
