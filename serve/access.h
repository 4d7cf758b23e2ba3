// Who may use the site's service: a token beyond loopback, read from (or made into) a file that
// only its owner reads, compared in constant time; and the slowing down of an address that keeps
// getting it wrong. Plain code: the clock is given, no socket.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>

namespace cmdlookup {

// 32 random bytes from the system's generator, as 64 hex digits.
inline constexpr int kTokenBytes = 32;
// A token file made by hand must hold at least this many characters.
inline constexpr int kMinTokenLength = 16;

struct TokenFile {
    QByteArray token;   // empty when it could not be read
    bool made = false;  // the file did not exist and was made
    QString error;      // why there is no token, naming the file
};
// Reads the token from `path`: its first line, visible ASCII, at least kMinTokenLength long. A
// file that does not exist is made (readable and writable by its owner only) with a new token.
TokenFile ReadOrMakeTokenFile(const QString& path);

// Whether `given` is `token`, in a time that does not depend on where they differ.
bool SameToken(const QByteArray& given, const QByteArray& token);

// Repeated wrong tokens from one address: the first kFreeFailures cost nothing; then the address
// is refused (429) for 1 s, doubling with each further failure up to kMaxLockMs. A right token
// forgives the address; so do kForgetMs without a failure.
class FailureThrottle {
public:
    static constexpr int kFreeFailures = 5;
    static constexpr qint64 kFirstLockMs = 1000;
    static constexpr qint64 kMaxLockMs = 60'000;
    static constexpr qint64 kForgetMs = 10 * 60'000;
    static constexpr int kMaxAddresses = 4096;

    // How long `address` is still refused at `nowMs` (0: not).
    qint64 lockedForMs(const QByteArray& address, qint64 nowMs) const;
    void failed(const QByteArray& address, qint64 nowMs);
    void succeeded(const QByteArray& address);

private:
    struct Failures {
        int count = 0;
        qint64 lastMs = 0;
        qint64 lockedUntilMs = 0;
    };
    QHash<QByteArray, Failures> failures_;
};

// The address and port `--listen` gives: "127.0.0.1:8040", "[::1]:8040", "0.0.0.0:8040",
// "localhost:8040"; an IP address (or localhost), a port 0 to 65535 (0: any free one).
struct ListenAddress {
    QString host;  // the IP address, as Qt reads it
    int port = 0;
    bool loopback = false;
};
std::optional<ListenAddress> ReadListenAddress(const QString& text);

}  // namespace cmdlookup
