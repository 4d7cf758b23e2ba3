/*
 * Keeps the people who may use the server in a token file, compares tokens, slows down repeated
 * failures and parses the address to listen on. Reading goes through ReadExisting(), which checks
 * the file's mode before ReadPeople() takes it line by line; the first bad line voids the whole
 * file. Adding and removing a person read the file, change the list in memory and replace the file
 * in one step through WritePeople(). FailureThrottle is separate state, keyed by address, and
 * takes the time from its caller.
 */
#include "serve/access.h"

#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "serve/serve_texts.h"
#include "settings/file_errors.h"
#include "settings/text_helpers.h"

namespace cmdlookup {

namespace {

// Printable ASCII without the space. Bytes from 0x80 up fail whether char is signed (they are
// negative) or unsigned. An empty text passes, so ReadPeople() tests for that itself.
bool IsTokenText(const QByteArray& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

}  // namespace

QString RightName(Right right) {
    switch (right) {
        case Right::View:
            return QStringLiteral("view");
        case Right::Operate:
            return QStringLiteral("operate");
        case Right::Admin:
            break;
    }
    return QStringLiteral("admin");
}

// Compares with RightName(), so that reading and writing share one spelling. The match is exact:
// "admin" is a right, "Admin" is not.
std::optional<Right> RightFromName(const QString& name) {
    for (const Right right : {Right::View, Right::Operate, Right::Admin}) {
        if (name == RightName(right)) {
            return right;
        }
    }
    return std::nullopt;
}

QString BareTokenName() {
    return Text(serve_texts::kBareTokenName);
}

QString TokenWeakness(const QByteArray& token) {
    using namespace serve_texts;
    if (token.size() < kMinTokenLength) {
        return Text(kWeakShort).arg(kMinTokenLength);
    }
    // Seven different characters are too few, eight are enough, however long the token is.
    if (QSet<char>(token.begin(), token.end()).size() < 8) {
        return Text(kWeakFewCharacters);
    }
    // Looks for a block that the whole token repeats: "abcabcabca" is caught at period 3, since
    // each character equals the one three before it, and the cut-off last block still counts.
    // Periods stop at half the length, so the block occurs at least twice.
    for (qsizetype period = 1; period <= token.size() / 2; ++period) {
        bool repeats = true;
        for (qsizetype i = period; i < token.size() && repeats; ++i) {
            repeats = token[i] == token[i - period];
        }
        if (repeats) {
            return Text(kWeakRepeated);
        }
    }
    // A run has the same step between all neighbours, up or down: "abcdefgh" has step 1,
    // "87654321" step -1.
    const int step = token[1] - token[0];
    bool run = true;
    for (qsizetype i = 2; i < token.size() && run; ++i) {
        run = token[i] - token[i - 1] == step;
    }
    return run ? Text(kWeakRun) : QString();
}

// Drawn from the system's random source; in hex the token has two characters for each random byte.
QByteArray NewToken() {
    QByteArray random(kTokenBytes, '\0');
    QRandomGenerator::system()->generate(random.begin(), random.end());
    return random.toHex();
}

namespace {

// The file's text as lines of people; the error names the file and the line.
TokenFile ReadPeople(const QString& path, const QByteArray& text) {
    using namespace serve_texts;
    TokenFile result;
    const QList<QByteArray> lines = text.split('\n');
    bool bare = false;
    // Parallel to result.people: the line each person was read from, for the message about a
    // duplicate.
    std::vector<int> lineOf;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i + 1);
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        const QList<QByteArray> words = line.simplified().split(' ');
        // The file holds either one bare token or only lines of name, right and token. A line
        // after a bare token, or a bare token after anyone, is refused; blank lines and comments
        // do not count.
        if (bare || (words.size() == 1 && !result.people.empty())) {
            result.error = Text(kTokenFileMixed).arg(path).arg(number);
            return result;
        }
        Person person;
        if (words.size() == 1) {
            bare = true;
            person = {BareTokenName(), Right::Admin, words[0]};
        } else if (words.size() == 3 && RightFromName(QString::fromLatin1(words[1]))) {
            const QString name = QString::fromUtf8(words[0]);
            person = {name, *RightFromName(QString::fromLatin1(words[1])), words[2]};
        }
        // A line with another number of words or an unknown right has left person empty, so it is
        // refused here along with tokens that are too short or hold other characters.
        if (person.token.isEmpty() || !IsTokenText(person.token) ||
            person.token.size() < kMinTokenLength) {
            result.error = Text(kTokenFileBad).arg(path).arg(number).arg(kMinTokenLength);
            return result;
        }
        if (const QString weak = TokenWeakness(person.token); !weak.isEmpty()) {
            result.error = Text(kTokenFileWeak).arg(path).arg(number).arg(weak);
            return result;
        }
        for (std::size_t j = 0; j < result.people.size(); ++j) {
            const Person& other = result.people[j];
            if (other.name == person.name || other.token == person.token) {
                result.error = Text(kTokenFileTwice)
                                   .arg(path)
                                   .arg(number)
                                   .arg(other.name == person.name ? person.name : Text("令牌"))
                                   .arg(lineOf[j]);
                return result;
            }
        }
        result.people.push_back(person);
        lineOf.push_back(number);
    }
    if (result.people.empty()) {
        result.error = Text(kTokenFileEmpty).arg(path);
        return result;
    }
    result.token = result.people.front().token;
    return result;
}

// The file's text read; nobody in it when any line is wrong.
TokenFile ReadPeopleText(const QString& path, const QByteArray& text) {
    // ReadPeople() returns at the first bad line with the people before it still in the list; they
    // are dropped here so that a faulty file lets nobody in.
    TokenFile result = ReadPeople(path, text);
    if (!result.error.isEmpty()) {
        result.people.clear();
        result.token.clear();
    }
    return result;
}

// Group or others may read or write it (POSIX): the mode as octal digits, else empty.
QString OpenMode(const QString& path) {
#ifdef Q_OS_WIN
    Q_UNUSED(path);
    return {};
#else
    struct stat status {};
    if (stat(QFile::encodeName(path).constData(), &status) != 0) {
        // A file that cannot be examined is not reported here; opening it in ReadExisting() gives
        // the error.
        return {};
    }
    // Execute bits alone do not count: 0640 is returned as "0640", while 0600 and 0711 give an
    // empty text.
    if ((status.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) == 0) {
        return {};
    }
    return QString::number(status.st_mode & 07777, 8).rightJustified(4, u'0');
#endif
}

TokenFile ReadExisting(const QString& path) {
    TokenFile result;
    QFile file(path);
    if (const QString mode = OpenMode(path); !mode.isEmpty()) {
        result.error = Text(serve_texts::kTokenFileOpen).arg(path, mode);
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = Text(serve_texts::kTokenFileCannotRead).arg(path, ReadErrorText(path, file));
        return result;
    }
    // A token file of hundreds of people is still far below this.
    return ReadPeopleText(path, file.read(1 << 20));
}

// The people as the file holds them: a bare token alone as it was, else a line each.
QByteArray PeopleText(const std::vector<Person>& people) {
    QByteArray text;
    for (const Person& person : people) {
        text += person.name.toUtf8() + ' ' + RightName(person.right).toLatin1() + ' ' +
                person.token + '\n';
    }
    return text;
}

QString WritePeople(const QString& path, const std::vector<Person>& people) {
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure before
    // that leaves the old file as it was. The permissions are narrowed before any token is
    // written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return Text(serve_texts::kTokenFileCannotWrite).arg(path, FileErrorText(path, file));
    }
    const QByteArray text = PeopleText(people);
    if (file.write(text) != text.size() || !file.commit()) {
        return Text(serve_texts::kTokenFileCannotWrite).arg(path, FileErrorText(path, file));
    }
    return {};
}

// ReadPeople() splits a line at white space, so a name such as "Li Wei" would make four words and
// spoil the file.
bool IsPersonName(const QString& name) {
    return !name.isEmpty() && std::none_of(name.begin(), name.end(), [](QChar c) {
        return c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
}

}  // namespace

TokenFile ReadOrMakeTokenFile(const QString& path) {
    TokenFile result;
    QFile file(path);
    if (!file.exists()) {
        const QByteArray token = NewToken();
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
        result.people = {{BareTokenName(), Right::Admin, token}};
        result.made = true;
        return result;
    }
    return ReadExisting(path);
}

TokenFile ReadTokenFile(const QString& path) {
    if (!QFile::exists(path)) {
        TokenFile result;
        result.error = Text(serve_texts::kTokenFileMissing).arg(path);
        return result;
    }
    return ReadExisting(path);
}

// A missing file is started with this one person; an existing one must read without error first,
// or it is left untouched. A lone bare token is read as a person too, and is written back as a
// full line beside the new one.
TokenAdded AddPerson(const QString& path, const QString& name, Right right) {
    TokenAdded added;
    if (!IsPersonName(name)) {
        added.error = Text(serve_texts::kBadPersonName).arg(name);
        return added;
    }
    std::vector<Person> people;
    if (QFile::exists(path)) {
        TokenFile read = ReadExisting(path);
        if (!read.error.isEmpty()) {
            added.error = read.error;
            return added;
        }
        people = std::move(read.people);
    }
    if (std::any_of(people.begin(), people.end(),
                    [&name](const Person& p) { return p.name == name; })) {
        added.error = Text(serve_texts::kPersonExists).arg(path, name);
        return added;
    }
    const QByteArray token = NewToken();
    people.push_back({name, right, token});
    added.error = WritePeople(path, people);
    // The token is handed out only once it is stored, so the caller never shows one that the file
    // lacks.
    if (added.error.isEmpty()) {
        added.token = token;
    }
    return added;
}

QString RemovePerson(const QString& path, const QString& name) {
    TokenFile read = ReadTokenFile(path);
    if (!read.error.isEmpty()) {
        return read.error;
    }
    // ReadPeople() refuses duplicate names, so the first match is the only one.
    const auto it = std::find_if(read.people.begin(), read.people.end(),
                                 [&name](const Person& p) { return p.name == name; });
    if (it == read.people.end()) {
        return Text(serve_texts::kNoSuchPerson).arg(path, name);
    }
    read.people.erase(it);
    return WritePeople(path, read.people);
}

bool SameToken(const QByteArray& given, const QByteArray& token) {
    // Every byte of the longer of the two is looked at, whatever matched before.
    const qsizetype n = std::max(given.size(), token.size());
    // Unequal lengths count as a difference from the start, because the shorter text is padded
    // with zeros below and could otherwise match one that ends in zero bytes.
    unsigned char differ = given.size() == token.size() ? 0 : 1;
    for (qsizetype i = 0; i < n; ++i) {
        const auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        const auto b = static_cast<unsigned char>(i < token.size() ? token[i] : 0);
        differ |= static_cast<unsigned char>(a ^ b);
    }
    // An empty token matches nothing, not even an empty one given.
    return differ == 0 && !token.isEmpty();
}

// The time still to wait, never negative: locked until 5000, it is 2000 at 3000 and 0 at 6000. An
// unknown address is not locked.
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
    // Taken after the clean-up above, since erasing entries could invalidate the reference. A new
    // address starts with a count of zero.
    Failures& f = failures_[address];
    if (f.count > 0 && nowMs - f.lastMs > kForgetMs) {
        f = {};
    }
    ++f.count;
    f.lastMs = nowMs;
    if (f.count >= kFreeFailures) {
        // The failure that reaches kFreeFailures locks for kFirstLockMs, the next for twice that,
        // then four times, up to kMaxLockMs. The limit of 16 keeps the shift bounded however high
        // the count goes.
        const int doublings = std::min(f.count - kFreeFailures, 16);
        f.lockedUntilMs = nowMs + std::min(kFirstLockMs << doublings, kMaxLockMs);
    }
}

// Drops the count and any lock together, so the next failure is a first one again.
void FailureThrottle::succeeded(const QByteArray& address) {
    failures_.remove(address);
}

std::optional<ListenAddress> ReadListenAddress(const QString& text) {
    // The last colon separates the port, so "[::1]:8080" splits into "[::1]" and "8080". A text
    // without a colon, or with nothing before it, is refused.
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0) {
        return std::nullopt;
    }
    QString host = text.first(colon);
    const QString portText = text.sliced(colon + 1);
    // At most five digits keep the number well within an int; 99999 gets this far and fails the
    // range check below.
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
    // setAddress() takes numeric addresses and looks up no names, so this one name is translated
    // by hand.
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
