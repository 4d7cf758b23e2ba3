// Who may use the site's service: a token beyond loopback, read from (or made into) a file that
// only its owner reads, compared in constant time; and the slowing down of an address that keeps
// getting it wrong. Plain code: the clock is given, no socket.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

namespace cmdlookup {

// 32 random bytes from the system's generator, as 64 hex digits.
inline constexpr int kTokenBytes = 32;
// A token file made by hand must hold at least this many characters.
inline constexpr int kMinTokenLength = 16;

// What a person's token lets them do: view (GET only), operate (also switching and actions),
// admin (also schedules and holds). Each right holds the ones before it.
enum class Right { View, Operate, Admin };
QString RightName(Right right);  // "view", "operate", "admin"
std::optional<Right> RightFromName(const QString& name);

// One person of the token file: a line `NAME RIGHT TOKEN`.
struct Person {
    QString name;
    Right right = Right::Admin;
    QByteArray token;
    bool operator==(const Person&) const = default;
};
// The name a file of one bare token gives its one admin.
QString BareTokenName();

struct TokenFile {
    QByteArray token;            // the first person's token; empty when it could not be read
    std::vector<Person> people;  // everyone the file names (one admin for a bare token)
    bool made = false;           // the file did not exist and was made
    QString error;               // why there is no token, naming the file
};
// Reads the token file at `path`: either one bare token (one admin), or lines `NAME RIGHT TOKEN`
// (blank lines and lines starting with # aside). Each token visible ASCII, at least
// kMinTokenLength long and not weak (TokenWeakness); names and tokens unique. On POSIX a file
// that its group or others may read or write is refused, as ssh refuses such a private key. A
// file that does not exist is made (readable and writable by its owner only) with a new token.
TokenFile ReadOrMakeTokenFile(const QString& path);
// The same, but a file that does not exist is an error too.
TokenFile ReadTokenFile(const QString& path);

// Why `token` is too weak to keep a site ("" when it is not): shorter than kMinTokenLength, fewer
// than 8 different characters, one short piece repeated, or a run of evenly spaced characters
// (abcdef…, 13579…).
QString TokenWeakness(const QByteArray& token);

// 32 random bytes from the system's generator, as 64 hex digits.
QByteArray NewToken();

// `cmdlookup token add`: `name` with `right` and a new token added to the file at `path` (made for
// its owner only when it does not exist; a bare token kept as the line of BareTokenName()), the
// file replaced atomically and kept readable by its owner only. The new token, or the error.
struct TokenAdded {
    QByteArray token;
    QString error;
};
TokenAdded AddPerson(const QString& path, const QString& name, Right right);
// `cmdlookup token remove`: the line of `name` taken out; the error, else empty.
QString RemovePerson(const QString& path, const QString& name);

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
