// The site's service as a plain function from a request to its answer: the one place that reads
// what a client asks (the path, who asks, the body) and says what to do. No socket: the server
// (serve/site_server.h) gives it each request read off a connection and carries out the answer;
// the tests and the fuzzer call it directly, on a monitor that need not run.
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
//
// L is the line's name (UTF-8, percent encoded), A two hex digits, C 1 to 8. A POST that switches
// answers once the machine's state has been read back: the answer is an action to run on the
// monitor, and ActionResponse() makes the response from its result. Every error is JSON
// {"error": …} with its status, and nothing is sent to a machine.
//
// Who may ask: with a token, every request but the page carries it (Authorization: Bearer, or the
// page's cookie), compared in constant time; without one (the service listens on loopback only),
// the Host must name this machine, so that a page elsewhere that renames itself to a loopback
// address cannot reach it through a browser. A POST whose Origin is not the service's own is
// refused. No CORS headers are ever sent.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <functional>
#include <optional>

#include "serve/http_message.h"
#include "site/live/site_monitor.h"

namespace cmdlookup {

inline constexpr char kTokenCookie[] = "cmdlookup-token";

struct ApiAccess {
    QByteArray token;  // empty: none is asked (loopback only)
    bool tls = false;  // served over HTTPS: the cookie is Secure
};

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

// `cache`, when given, makes the site's body (else it is made for the request).
ApiAnswer HandleRequest(const HttpRequest& request, const SiteMonitor& monitor,
                        const ApiAccess& access, SiteBodyCache* cache = nullptr);

// The response to an action's result: 200 with ActionResultToJson() once sent (confirmed or
// not), else 404, 400, 409 or 503 with the result's text as the error.
HttpResponse ActionResponse(const ActionResult& result);

// An error as every error is answered: {"error": message}.
HttpResponse ErrorResponse(int status, const QString& message);

// The body of GET /api/site.
QByteArray SiteBody(const SiteMonitor& monitor, const SiteBodyExtra& extra = {});

// The headers every answer of the service carries (no caching, no sniffing, no framing).
const HttpHeaders& CommonHeaders();

}  // namespace cmdlookup
