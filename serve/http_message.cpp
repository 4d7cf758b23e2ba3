/*
 * Turns the bytes of a connection into checked requests, and a response into bytes.
 * RequestScanner::feed gathers a head, over several calls if need be, until the blank line, and
 * passes it to ReadRequestHead, which either fills in a request and its body length or gives a
 * status and message. The scanner then counts off that many body bytes and starts on the next
 * head. A refusal is final for the scanner, since after a bad head there is no telling where the
 * next request begins.
 */
#include "serve/http_message.h"

#include <QList>

#include "serve/serve_texts.h"
#include "settings/text_helpers.h"

namespace cmdlookup {

namespace {

// A token as RFC 9110 allows in a method or a header's name.
bool IsToken(QByteArrayView text) {
    // Matters for a request line that starts with a space: splitting it gives an empty method.
    if (text.isEmpty()) {
        return false;
    }
    for (const char c : text) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                        (c >= 'A' && c <= 'Z') || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok) {
            return false;
        }
    }
    return true;
}

// A header's value: visible ASCII, spaces and tabs, and bytes above 127 (obsolete, but harmless);
// no control character.
bool IsFieldValue(QByteArrayView text) {
    for (const char c : text) {
        // Where char is signed, bytes above 127 are negative and would count as control characters
        // without this cast. A lone CR or LF is caught here as well, since heads are split only at
        // the pair.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7F) {
            return false;
        }
    }
    return true;
}

// A request target in origin form: '/' then visible ASCII.
bool IsTarget(QByteArrayView text) {
    if (!text.startsWith('/')) {
        return false;
    }
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Space is excluded here, unlike in a header's value, and so is all above ASCII: such
        // characters must come percent encoded.
        if (u <= 0x20 || u >= 0x7F) {
            return false;
        }
    }
    return true;
}

QString Shown(QByteArrayView text) {
    // For a message: at most 80 bytes, control characters and others not shown as they are.
    QString shown = QString::fromUtf8(text.first(std::min<qsizetype>(text.size(), 80)));
    // The cut at 80 bytes can fall inside a UTF-8 character; the broken rest decodes to the
    // replacement character and is shown as a question mark.
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::ReplacementCharacter) {
            c = u'?';
        }
    }
    return shown;
}

// Leaves request empty, which is how the scanner knows a refusal. Inside RequestScanner the same
// name means the state instead.
HeadRead Refused(int status, const QString& error) {
    HeadRead read;
    read.status = status;
    read.error = error;
    return read;
}

}  // namespace

std::optional<QByteArray> HttpRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

bool HttpRequest::keepAlive() const {
    const QByteArray connection = header("Connection").value_or("").toLower();
    if (version == "HTTP/1.0") {
        return connection == "keep-alive";
    }
    return connection != "close";
}

HeadRead ReadRequestHead(const QByteArray& head) {
    // The scanner never passes on a head longer than this; the test holds the limit for direct
    // callers.
    if (head.size() > kMaxHeadBytes) {
        return Refused(431, Text(serve_texts::kHeadTooLarge).arg(kMaxHeadBytes));
    }
    QList<QByteArrayView> lines;
    // Running while start is at most the size gives even an empty head one empty line, so front()
    // below is valid. The lines are views into head and are not to outlive it.
    for (qsizetype start = 0; start <= head.size();) {
        qsizetype end = head.indexOf("\r\n", start);
        if (end < 0) {
            end = head.size();
        }
        lines.append(QByteArrayView(head).sliced(start, end - start));
        start = end + 2;
    }
    const QByteArrayView requestLine = lines.front();
    // Splits at every single space, so two spaces in a row give a fourth part and a 400.
    const QList<QByteArray> parts = requestLine.toByteArray().split(' ');
    if (parts.size() != 3 || !IsToken(parts[0]) || !IsTarget(parts[1])) {
        return Refused(400, Text(serve_texts::kBadRequestLine));
    }
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") {
        // HTTP/2.0 gets 505, a last part that names no HTTP version at all 400.
        if (parts[2].startsWith("HTTP/")) {
            return Refused(505, Text(serve_texts::kBadVersion).arg(Shown(parts[2])));
        }
        return Refused(400, Text(serve_texts::kBadRequestLine));
    }
    HeadRead read;
    HttpRequest request;
    request.method = parts[0];
    request.target = parts[1];
    request.version = parts[2];
    if (lines.size() - 1 > kMaxHeaderCount) {
        return Refused(431, Text(serve_texts::kTooManyHeaders).arg(kMaxHeaderCount));
    }
    std::optional<QByteArray> length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        // No colon gives -1 and an empty name 0; one test refuses both.
        const qsizetype colon = line.indexOf(':');
        // No folded lines, no space before the colon (a request smuggler's favourites).
        if (colon <= 0 || !IsToken(line.first(colon)) || !IsFieldValue(line.sliced(colon + 1))) {
            return Refused(400, Text(serve_texts::kBadHeader).arg(Shown(line)));
        }
        QByteArray name = line.first(colon).toByteArray();
        QByteArray value = line.sliced(colon + 1).trimmed().toByteArray();
        if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            return Refused(501, Text(serve_texts::kChunked));
        }
        // The same length said twice passes, but the texts are compared: 5 and 05 together are
        // refused. Twelve digits at most keep toLongLong from overflowing.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // One length only, plain digits.
            bool digits = !value.isEmpty() && value.size() <= 12 &&
                          std::all_of(value.begin(), value.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
            if (!digits || (length && *length != value)) {
                return Refused(400, Text(serve_texts::kBadLength).arg(Shown(value)));
            }
            length = value;
        }
        request.headers.emplace_back(std::move(name), std::move(value));
    }
    // Without a Content-Length the body length stays 0 and the request ends with its head.
    if (length) {
        read.bodyLength = length->toLongLong();
        // The schedules are the one body larger than a switch's: a dozen halls' day.
        const qsizetype limit = request.method == "PUT" && request.target == "/api/schedules"
                                    ? kMaxSchedulesBodyBytes
                                    : kMaxBodyBytes;
        // The limit itself is allowed: 4096 bytes pass and 4097 get 413. The larger limit needs
        // the exact target, so one with a query falls under the smaller.
        if (read.bodyLength > limit) {
            return Refused(413, Text(serve_texts::kBodyTooLarge).arg(limit));
        }
    }
    // Who asks and from where, said once: a second Host, Origin or Authorization is refused
    // rather than one of them chosen; HTTP/1.1 names its host (RFC 9112, 3.2).
    for (const char* once : {"Host", "Origin", "Authorization"}) {
        const auto count = std::count_if(
            request.headers.begin(), request.headers.end(), [once](const auto& header) {
                return header.first.compare(once, Qt::CaseInsensitive) == 0;
            });
        if (count > 1) {
            return Refused(400, Text(serve_texts::kRepeatedHeader).arg(QLatin1String(once)));
        }
        if (count == 0 && request.version == "HTTP/1.1" && qstrcmp(once, "Host") == 0) {
            return Refused(400, Text(serve_texts::kNoHost));
        }
    }
    // Set only here, so that each refusal above returns without a request.
    read.request = std::move(request);
    return read;
}

// One call may complete several requests or none. Those completed before a refusal in the same
// bytes are still returned, so state() has to be looked at as well as the result.
std::vector<HttpRequest> RequestScanner::feed(const QByteArray& bytes) {
    std::vector<HttpRequest> done;
    qsizetype at = 0;
    while (at < bytes.size() && state_ != Refused) {
        if (state_ == Head) {
            // Blank lines before a request are allowed (RFC 9112, 2.2).
            if (head_.isEmpty() && (bytes[at] == '\r' || bytes[at] == '\n')) {
                ++at;
                continue;
            }
            const qsizetype before = head_.size();
            // Takes no more than the largest head and its four closing bytes, 8196 in all, however
            // much has come. What is taken beyond the head's end is not lost, as at moves only
            // past the end.
            head_.append(bytes.sliced(
                at, std::min<qsizetype>(bytes.size() - at, kMaxHeadBytes + 4 - before)));
            // The closing four bytes may be split between calls, with up to three already held. If
            // 20 bytes are held and the last three are CR LF CR, the search starts at 17 and finds
            // the end once the LF comes.
            const qsizetype end = head_.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
            if (end < 0) {
                if (head_.size() > kMaxHeadBytes + 3) {
                    refuse(431, Text(serve_texts::kHeadTooLarge).arg(kMaxHeadBytes));
                }
                at = bytes.size();
                break;
            }
            // Counts only the new bytes that belong to the head: with 20 held before and the end
            // found at 30, at moves on by 14.
            at += end + 4 - before;
            HeadRead read = ReadRequestHead(head_.first(end));
            head_.clear();
            if (!read.request) {
                refuse(read.status, read.error);
                break;
            }
            request_ = std::move(read.request);
            bodyLeft_ = read.bodyLength;
            state_ = Body;
        }
        // Not an else: a request without a body must complete in the same pass, even when its head
        // used up the bytes and the loop would not run again.
        if (state_ == Body) {
            const qsizetype take = std::min(bodyLeft_, bytes.size() - at);
            request_->body.append(bytes.sliced(at, take));
            at += take;
            bodyLeft_ -= take;
            if (bodyLeft_ == 0) {
                done.push_back(std::move(*request_));
                request_.reset();
                // Any bytes left go on as the head of the next request on the connection.
                state_ = Head;
            }
        }
    }
    return done;
}

// Drops what was gathered, so midRequest() is false afterwards. Nothing sets the state back, and
// feed ignores later bytes.
void RequestScanner::refuse(int status, const QString& error) {
    state_ = Refused;
    refusedStatus_ = status;
    refusedError_ = error;
    head_.clear();
    request_.reset();
}

QByteArray StatusText(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 413:
            return "Content Too Large";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        // A response needs some reason phrase even for a code not listed.
        default:
            return "Status";
    }
}

QByteArray ResponseBytes(const HttpResponse& response) {
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                       StatusText(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        bytes += name + ": " + value + "\r\n";
    }
    // Counted in bytes from the body itself; an empty body still says 0, so the client knows where
    // the response ends.
    bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    bytes += response.body;
    return bytes;
}

}  // namespace cmdlookup
