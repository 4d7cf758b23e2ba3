// The site's service as a plain function from a request to its answer: the one place that reads
// what a client asks (the path, who asks, the body) and says what to do. No socket: the server
// (serve/site_server.h) gives it each request read off a connection and carries out the answer;
// the tests and the fuzzer call it directly, on a monitor that need not run.
//
// The routes are one table (Routes()), a row each: method, path pattern, the right it needs and
// its handler. As it stands:
//
//   GET  /                          the page (serve/site_page.h); no token needed to load it
//   GET  /api/site                  the site's texts, lines and machines with their live state
//   GET  /api/events                Server-Sent Events: the monitor's events as site watch --json
//   GET  /api/lines/L/machines/A    one machine;  …/outputs/C  one output ({"on": …})
//   POST /api/lines/L/machines/A/outputs/C   {"on": true|false}
//   POST /api/lines/L/machines/A/actions/X   all-on, all-off, sequence-on, sequence-off, lock,
//                                            unlock
//   POST /api/lines/L/actions/X              all-on, all-off (the line's broadcast)
//   POST /api/login                 {"token": …}: the page's token kept in a cookie
//   GET  /api/me                    who asks and their right: {"who": …, "right": …}
//   GET  /api/log[?since=TIME]      the operations record (serve/day_api.h)
//
// L is the line's name (UTF-8, percent encoded), A two hex digits, C 1 to 8. A POST that switches
// answers once the machine's state has been read back: the answer is an action to run on the
// monitor, and ActionResponse() makes the response from its result (2xx only when the state
// followed). An output of a machine that is silent reads {"on": null}: its last state is not
// its present one. Every error is JSON {"error": …} with its status (a page saying it, for a
// browser that asks for one), and nothing is sent to a machine. A body is a JSON object read
// strictly: a key given twice is refused, not one of them taken.
//
// Who may ask: with a token, every request but the page carries it (Authorization: Bearer, or the
// page's cookie), compared in constant time; without one (the service listens on loopback only),
// the Host must name this machine (localhost, a loopback address, or one of its own names that
// resolves to it), so that a page elsewhere that renames itself to a loopback address cannot
// reach it through a browser. A POST whose Origin is not the service's own is
// refused. No CORS headers are ever sent. Each person's right (serve/access.h) is checked on each
// route: view for GET, operate for switching, admin for schedules and holds; a right too small
// is answered 403.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <span>

#include "serve/access.h"
#include "serve/http_message.h"
#include "site/live/site_monitor.h"

namespace cmdlookup {

inline constexpr char kTokenCookie[] = "cmdlookup-token";

struct ApiAccess {
    ApiAccess() = default;
    ApiAccess(QByteArray bare, bool https, QStringList names = {})
        : token(std::move(bare)), tls(https), ownNames(std::move(names)) {}
    QByteArray token;  // one bare token, its holder an admin; empty: see `people`
    bool tls = false;  // served over HTTPS: the cookie is Secure
    // The token file's people, each with a right; when given (even empty, for a file that can no
    // longer be read), a token is asked and `token` is not used. Neither: none is asked (loopback
    // only), and whoever asks is an admin named kLocalName.
    std::optional<std::vector<Person>> people;
    // Without a token, the names besides localhost and loopback addresses that a Host may give:
    // this machine's own (OwnHostNames()), lower case.
    QStringList ownNames;
};
// Whether a token is asked of every request but the page.
bool TokenAsked(const ApiAccess& access);
// Who asks on loopback without a token.
inline constexpr char kLocalName[] = "本机";

// A switching request read and allowed: what the monitor is to do.
struct ApiAction {
    QString line;
    std::uint8_t address = 0;  // 0 for a line's action
    MonitorAction action = MonitorAction::OutputOn;
    int channel = 0;
};

struct ApiAnswer {
    HttpResponse response;            // unless `action` or `events`
    std::optional<ApiAction> action;  // run it, then answer with ActionResponse()
    bool events = false;              // answer with the event stream
    enum Token { NotAsked, Wrong, Right } token = NotAsked;  // for the failure throttle
    QString who;            // the token's name (kLocalName without one), for the record
    bool fromPage = false;  // asked by the page (a browser's request), not a program
};

// What else GET /api/site says beside the site's texts and lines: each other side of serve adds
// its own key to the body (the MQTT side: "mqtt", serve/mqtt_client.h).
using SiteBodyExtra = std::function<void(QJsonObject& body)>;

// The body of GET /api/site, made again only when the monitor has seen a change (invalidate())
// or it is older than kMaxAgeMs (for each machine's last reply, which changes every round):
// a control system that polls the site costs a copy, not a rebuild.
class SiteBodyCache {
public:
    static constexpr qint64 kMaxAgeMs = 200;
    const QByteArray& body(const SiteMonitor& monitor, qint64 nowMs);
    void invalidate() { madeMs_ = -1; }
    void setExtra(SiteBodyExtra extra) {
        extra_ = std::move(extra);
        invalidate();
    }

private:
    SiteBodyExtra extra_;
    QByteArray body_;
    qint64 madeMs_ = -1;
};

// What serve keeps beyond the site (serve/day_api.h): the operations record, the schedules.
struct ApiState;

// A route's call: the request, what it is asked of, who asks (with the right they hold), and the
// path's {…} segments in the order the pattern names them, percent decoded (UTF-8, no NUL).
struct RouteCall {
    const HttpRequest& request;
    const SiteMonitor& monitor;
    const ApiAccess& access;
    SiteBodyCache* cache;
    const ApiState* state;
    QString who;
    Right held;
    QStringList params;
};

// A row of the table: "GET", "/api/lines/{line}/machines/{address}", the right it needs, its
// handler, and whether it is open to anyone without a token (the page, logging in). A path that
// a row matches with another method is answered 405 with the methods that would do; a right too
// small 403, before the handler is asked.
struct Route {
    const char* method;
    const char* pattern;
    Right right;
    ApiAnswer (*handler)(const RouteCall& call);
    bool open = false;
};

// The service's routes, in the order they are tried.
std::span<const Route> Routes();

// `cache`, when given, makes the site's body (else it is made for the request); `state`, when
// given, serves the operations record and the schedules.
ApiAnswer HandleRequest(const HttpRequest& request, const SiteMonitor& monitor,
                        const ApiAccess& access, SiteBodyCache* cache = nullptr,
                        const ApiState* state = nullptr);

// The response to an action's result. Sent, with ActionResultToJson() as the body: 200 only when
// the state read back is what was asked; 423 when it is not and the machine is locked, 502 when
// it is not otherwise or every reply to the query after it was damaged, 504 when the machine did
// not answer that query. Nothing sent, with
// the result's text as the error: 404, 400, 409 (the port is not open) or 503 (stopping). A client
// that takes any 2xx for success (Home Assistant, Companion) is then right to.
HttpResponse ActionResponse(const ActionResult& result);
int ActionStatus(ActionResult::Outcome outcome);

// An error answered to a browser that asks for a page (its Accept names text/html) as a page
// saying the same in words, with the same status; any other response as it is.
HttpResponse ForReader(const HttpRequest& request, HttpResponse response);

// An error as every error is answered: {"error": message}.
HttpResponse ErrorResponse(int status, const QString& message);
// A JSON answer with the common headers.
HttpResponse JsonResponse(int status, const QJsonObject& object);
// 405, with the methods the path takes in Allow.
HttpResponse WrongMethodResponse(const HttpRequest& request, const QByteArray& allowed);
// A client's text in a message: no control character, at most 80 characters.
QString Shown(const QString& text);
QString Shown(const QByteArray& bytes);

// The body of GET /api/site.
QByteArray SiteBody(const SiteMonitor& monitor, const SiteBodyExtra& extra = {});

// The headers every answer of the service carries (no caching, no sniffing, no framing).
const HttpHeaders& CommonHeaders();

}  // namespace cmdlookup
