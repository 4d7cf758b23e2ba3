// A request as the site's service reads it and the response it gives, as plain values: no socket,
// no Qt HTTP Server. The server (serve/site_server.h) turns bytes on a connection into these and
// back; the request handling (serve/site_api.h), its tests and its fuzzer only see these.
//
// The head of a request is read strictly and by our own rules, not Qt's: the request line and
// headers exactly as sent (the target still percent encoded), at most kMaxHeadBytes, a body of at
// most kMaxBodyBytes that says its length (Content-Length; chunked bodies are refused), so that a
// request is refused before its body is taken in, whatever the HTTP library does with it.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace cmdlookup {

inline constexpr qsizetype kMaxHeadBytes = 8192;
inline constexpr qsizetype kMaxBodyBytes = 4096;
// PUT /api/schedules: 100 entries of 10 steps take about 120 kB.
inline constexpr qsizetype kMaxSchedulesBodyBytes = 512 * 1024;
inline constexpr int kMaxHeaderCount = 64;

using HttpHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method;  // as sent: GET, POST, …
    QByteArray target;  // as sent: /api/lines/1%E5%8F%B7%E7%BA%BF/…, with any query
    QByteArray version = "HTTP/1.1";
    HttpHeaders headers;  // names as sent; values without the spaces around them
    QByteArray body;
    // The client's address, as the connection gives it (never read from the request); empty
    // where there is no connection.
    QByteArray peer;
    // The first header of that name (ASCII, any case), or nothing.
    std::optional<QByteArray> header(const QByteArray& name) const;
    // Whether the connection stays open after the answer (HTTP/1.1 unless Connection: close;
    // HTTP/1.0 only with Connection: keep-alive).
    bool keepAlive() const;
};

struct HttpResponse {
    int status = 200;
    HttpHeaders headers;  // beside Content-Length, which the server writes
    QByteArray body;
};

// A head (request line and headers up to the blank line, which is not given) read, or why not.
struct HeadRead {
    std::optional<HttpRequest> request;  // without its body
    qsizetype bodyLength = 0;            // what Content-Length says
    int status = 0;                      // when refused: 400, 413, 431, 501 or 505
    QString error;
};
HeadRead ReadRequestHead(const QByteArray& head);

// Follows the bytes of one connection as they come and says where each request's head ends and
// its body ends, so that a request too large is refused as soon as it shows, before the rest is
// read. Feed every byte once, in order.
class RequestScanner {
public:
    enum State { Head, Body, Refused };

    // Takes `bytes`; returns the requests completed by them (head and body).
    std::vector<HttpRequest> feed(const QByteArray& bytes);
    State state() const { return state_; }
    // Once Refused: the status and message to answer with.
    int refusedStatus() const { return refusedStatus_; }
    const QString& refusedError() const { return refusedError_; }
    // A request has begun and is not complete.
    bool midRequest() const { return !head_.isEmpty() || state_ == Body; }

private:
    void refuse(int status, const QString& error);

    State state_ = Head;
    QByteArray head_;
    std::optional<HttpRequest> request_;
    qsizetype bodyLeft_ = 0;
    int refusedStatus_ = 0;
    QString refusedError_;
};

// The response as bytes on the wire, with its status line and Content-Length (for a test, the
// fuzzer and the benchmark's reference; the server writes the same through Qt).
QByteArray ResponseBytes(const HttpResponse& response);
QByteArray StatusText(int status);

}  // namespace cmdlookup
