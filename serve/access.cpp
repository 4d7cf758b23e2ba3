#include "serve/access.h"

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>

#include "serve/serve_texts.h"
#include "settings/file_errors.h"
#include "settings/text_helpers.h"

namespace cmdlookup {

namespace {

bool IsTokenText(const QByteArray& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

}  // namespace

TokenFile ReadOrMakeTokenFile(const QString& path) {
    TokenFile result;
    QFile file(path);
    if (!file.exists()) {
        QByteArray random(kTokenBytes, '\0');
        QRandomGenerator::system()->generate(random.begin(), random.end());
        const QByteArray token = random.toHex();
        // Made with its final permissions, so that the token is never readable by others.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                       QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            file.write(token + '\n') != token.size() + 1 || !file.flush()) {
            result.error =
                Text(serve_texts::kTokenFileCannotMake).arg(path, FileErrorText(path, file));
            file.close();
            file.remove();
            return result;
        }
        file.close();
        result.token = token;
        result.made = true;
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = Text(serve_texts::kTokenFileCannotRead).arg(path, ReadErrorText(path, file));
        return result;
    }
    const QByteArray text = file.read(4096);
    const QByteArray token = text.split('\n').front().trimmed();
    if (!IsTokenText(token) || token.size() < kMinTokenLength) {
        result.error = Text(serve_texts::kTokenFileBad).arg(path).arg(kMinTokenLength);
        return result;
    }
    result.token = token;
    return result;
}

bool SameToken(const QByteArray& given, const QByteArray& token) {
    // Every byte of the longer of the two is looked at, whatever matched before.
    const qsizetype n = std::max(given.size(), token.size());
    unsigned char differ = given.size() == token.size() ? 0 : 1;
    for (qsizetype i = 0; i < n; ++i) {
        const auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        const auto b = static_cast<unsigned char>(i < token.size() ? token[i] : 0);
        differ |= static_cast<unsigned char>(a ^ b);
    }
    return differ == 0 && !token.isEmpty();
}

qint64 FailureThrottle::lockedForMs(const QByteArray& address, qint64 nowMs) const {
    const auto it = failures_.constFind(address);
    if (it == failures_.constEnd()) {
        return 0;
    }
    return std::max<qint64>(0, it->lockedUntilMs - nowMs);
}

void FailureThrottle::failed(const QByteArray& address, qint64 nowMs) {
    if (!failures_.contains(address) && failures_.size() >= kMaxAddresses) {
        // Forget the addresses that have been quiet longest rather than grow without end.
        for (auto it = failures_.begin(); it != failures_.end();) {
            it = nowMs - it->lastMs > kForgetMs ? failures_.erase(it) : std::next(it);
        }
        if (failures_.size() >= kMaxAddresses) {
            failures_.erase(failures_.begin());
        }
    }
    Failures& f = failures_[address];
    if (f.count > 0 && nowMs - f.lastMs > kForgetMs) {
        f = {};
    }
    ++f.count;
    f.lastMs = nowMs;
    if (f.count >= kFreeFailures) {
        const int doublings = std::min(f.count - kFreeFailures, 16);
        f.lockedUntilMs = nowMs + std::min(kFirstLockMs << doublings, kMaxLockMs);
    }
}

void FailureThrottle::succeeded(const QByteArray& address) {
    failures_.remove(address);
}

std::optional<ListenAddress> ReadListenAddress(const QString& text) {
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0) {
        return std::nullopt;
    }
    QString host = text.first(colon);
    const QString portText = text.sliced(colon + 1);
    if (portText.isEmpty() || portText.size() > 5 ||
        !std::all_of(portText.begin(), portText.end(), [](QChar c) { return c.isDigit(); })) {
        return std::nullopt;
    }
    const int port = portText.toInt();
    if (port > 65535) {
        return std::nullopt;
    }
    if (host.startsWith(u'[') && host.endsWith(u']')) {
        host = host.sliced(1, host.size() - 2);
        if (!host.contains(u':')) {
            return std::nullopt;
        }
    } else if (host.contains(u':')) {
        return std::nullopt;  // an IPv6 address goes in brackets
    }
    if (host == u"localhost") {
        host = QStringLiteral("127.0.0.1");
    }
    QHostAddress address;
    if (!address.setAddress(host) || host.contains(u'%')) {
        return std::nullopt;
    }
    ListenAddress listen;
    listen.host = address.toString();
    listen.port = port;
    listen.loopback = address.isLoopback();
    return listen;
}

}  // namespace cmdlookup
