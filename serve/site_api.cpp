#include "serve/site_api.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include "serve/access.h"
#include "serve/serve_texts.h"
#include "serve/site_page.h"

namespace cmdlookup {

namespace {

using namespace serve_texts;

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

QByteArray Hex2(std::uint8_t byte) {
    return QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
}

// A client's text in a message: no control character, at most 80 characters.
QString Shown(const QString& text) {
    QString shown = text.left(80);
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = u'?';
        }
    }
    return shown;
}
QString Shown(const QByteArray& bytes) {
    return Shown(QString::fromUtf8(bytes));
}

HttpResponse JsonResponse(int status, const QJsonObject& object) {
    HttpResponse response;
    response.status = status;
    response.headers = CommonHeaders();
    response.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    response.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return response;
}

ApiAnswer Answer(HttpResponse response, ApiAnswer::Token token = ApiAnswer::NotAsked) {
    ApiAnswer answer;
    answer.response = std::move(response);
    answer.token = token;
    return answer;
}

ApiAnswer Error(int status, const QString& message) {
    return Answer(ErrorResponse(status, message));
}

ApiAnswer WrongMethod(const HttpRequest& request, const QByteArray& allowed) {
    ApiAnswer answer = Error(
        405, Text(kMethodNotAllowed)
                 .arg(Shown(request.method), Shown(request.target), QString::fromLatin1(allowed)));
    answer.response.headers.emplace_back("Allow", allowed);
    return answer;
}

// One segment of the path, percent decoded strictly; the UTF-8 of a line name checked.
struct Segment {
    QString text;
    int status = 0;  // when it cannot be read
    QString error;
};
Segment DecodeSegment(const QByteArray& raw) {
    Segment segment;
    QByteArray bytes;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes += raw[i];
            continue;
        }
        const QByteArray digits = raw.mid(i + 1, 2);
        bool ok = digits.size() == 2 && std::all_of(digits.begin(), digits.end(), [](char c) {
                      return std::isxdigit(static_cast<unsigned char>(c));
                  });
        if (!ok) {
            segment.status = 400;
            segment.error = Text(kBadPercent).arg(Shown(raw));
            return segment;
        }
        bytes += static_cast<char>(digits.toInt(nullptr, 16));
        i += 2;
    }
    if (bytes.contains('\0')) {
        segment.status = 400;
        segment.error = Text(kNulInPath);
        return segment;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    segment.text = utf8.decode(bytes);
    if (utf8.hasError()) {
        segment.status = 400;
        segment.error = Text(kNotUtf8);
        segment.text.clear();
    }
    return segment;
}

const SiteLine* LineNamed(const Site& site, const QString& name) {
    for (const SiteLine& line : site.lines) {
        if (line.name == name) {
            return &line;
        }
    }
    return nullptr;
}

// The host a request names (its Host header without the port), lower case.
QString HostOf(const QByteArray& host) {
    QString text = QString::fromLatin1(host).toLower();
    if (text.startsWith(u'[')) {
        const qsizetype end = text.indexOf(u']');
        return end < 0 ? QString() : text.sliced(1, end - 1);
    }
    const qsizetype colon = text.indexOf(u':');
    return colon < 0 ? text : text.first(colon);
}

bool IsLoopbackHost(const QByteArray& host) {
    const QString name = HostOf(host);
    if (name == u"localhost") {
        return true;
    }
    QHostAddress address;
    return address.setAddress(name) && address.isLoopback();
}

// The token the request carries: Authorization: Bearer …, else the page's cookie.
std::optional<QByteArray> GivenToken(const HttpRequest& request) {
    if (const auto authorization = request.header("Authorization")) {
        const QByteArray value = *authorization;
        if (value.size() > 7 && value.first(7).compare("Bearer ", Qt::CaseInsensitive) == 0) {
            return value.sliced(7).trimmed();
        }
        return QByteArray();
    }
    for (const auto& [name, value] : request.headers) {
        if (name.compare("Cookie", Qt::CaseInsensitive) != 0) {
            continue;
        }
        for (const QByteArray& pair : value.split(';')) {
            const QByteArray cookie = pair.trimmed();
            const QByteArray prefix = QByteArray(kTokenCookie) + '=';
            if (cookie.startsWith(prefix)) {
                return cookie.sliced(prefix.size());
            }
        }
    }
    return std::nullopt;
}

// The body of a POST: nothing, or a JSON object with exactly `keys`; else the error.
std::optional<QJsonObject> ReadBody(const QByteArray& body, const QStringList& keys,
                                    const char* shape, QString* error) {
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        *error = Text(kBodyNotJson).arg(Shown(body));
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    QStringList found = object.keys();
    QStringList wanted = keys;
    found.sort();
    wanted.sort();
    if (found != wanted) {
        *error = Text(shape).arg(Shown(body));
        return std::nullopt;
    }
    return object;
}

bool EmptyBody(const QByteArray& body) {
    if (body.trimmed().isEmpty()) {
        return true;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() && document.object().isEmpty();
}

// /api/lines/L/machines/A… once the line and machine are known to the site.
struct Place {
    QString line;
    std::uint8_t address = 0;
    const MachineLive* machine = nullptr;
};

ApiAnswer Machine(const HttpRequest& request, const Place& place, const QList<QString>& rest) {
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    if (rest.isEmpty()) {
        if (!get) {
            return WrongMethod(request, "GET");
        }
        return Answer(JsonResponse(200, MachineLiveToJson(*place.machine)));
    }
    if (rest.size() != 2) {
        return Error(404, Text(kNotFound).arg(Shown(request.target)));
    }
    if (rest[0] == u"outputs") {
        const QString& channel = rest[1];
        if (channel.size() != 1 || channel[0] < u'1' || channel[0] > u'8') {
            return Error(400, Text(kBadChannel).arg(Shown(channel)));
        }
        const int number = channel[0].unicode() - u'0';
        if (get) {
            QJsonObject object;
            object["line"] = place.line;
            object["address"] = QString::fromLatin1(Hex2(place.address));
            object["channel"] = number;
            object["name"] = place.machine->outputNames[number - 1];
            // Unknown (null) until it has answered, and while its line's port is gone.
            const std::optional<StatusReply> state = place.machine->currentState();
            object["on"] = state ? QJsonValue(((state->outputs >> (number - 1)) & 1) != 0)
                                 : QJsonValue(QJsonValue::Null);
            object["silent"] = place.machine->silent;
            object["unreachable"] = place.machine->unreachable;
            return Answer(JsonResponse(200, object));
        }
        if (!post) {
            return WrongMethod(request, "GET, POST");
        }
        QString error;
        const auto body = ReadBody(request.body, {"on"}, kOnBody, &error);
        if (!body) {
            return Error(400, error);
        }
        if (!body->value("on").isBool()) {
            return Error(400, Text(kOnNotBoolean)
                                  .arg(Shown(QJsonDocument(*body).toJson(QJsonDocument::Compact))));
        }
        ApiAnswer answer;
        answer.action = ApiAction{
            place.line, place.address,
            body->value("on").toBool() ? MonitorAction::OutputOn : MonitorAction::OutputOff,
            number};
        return answer;
    }
    if (rest[0] == u"actions") {
        static const std::pair<const char*, MonitorAction> kMachineActions[] = {
            {"all-on", MonitorAction::AllOn},
            {"all-off", MonitorAction::AllOff},
            {"sequence-on", MonitorAction::SequenceOn},
            {"sequence-off", MonitorAction::SequenceOff},
            {"lock", MonitorAction::Lock},
            {"unlock", MonitorAction::Unlock},
        };
        for (const auto& [name, action] : kMachineActions) {
            if (rest[1] == QLatin1String(name)) {
                if (!post) {
                    return WrongMethod(request, "POST");
                }
                if (!EmptyBody(request.body)) {
                    return Error(400, Text(kNoBodyWanted).arg(Shown(request.body)));
                }
                ApiAnswer answer;
                answer.action = ApiAction{place.line, place.address, action, 0};
                return answer;
            }
        }
        return Error(404, Text(kUnknownMachineAction).arg(Shown(rest[1])));
    }
    return Error(404, Text(kNotFound).arg(Shown(request.target)));
}

ApiAnswer Lines(const HttpRequest& request, const SiteMonitor& monitor,
                const QList<QByteArray>& raw) {
    // raw: the segments after /api/lines/
    QList<QString> parts;
    for (const QByteArray& segment : raw) {
        Segment decoded = DecodeSegment(segment);
        if (decoded.status) {
            return Error(decoded.status, decoded.error);
        }
        parts.append(decoded.text);
    }
    if (parts.size() < 2) {
        return Error(404, Text(kNotFound).arg(Shown(request.target)));
    }
    const QString& lineName = parts[0];
    if (!LineNamed(monitor.site(), lineName)) {
        return Error(404, Text(kNoSuchLine).arg(Shown(lineName)));
    }
    if (parts[1] == u"actions") {
        if (parts.size() != 3) {
            return Error(404, Text(kNotFound).arg(Shown(request.target)));
        }
        std::optional<MonitorAction> action;
        if (parts[2] == u"all-on") {
            action = MonitorAction::LineOn;
        } else if (parts[2] == u"all-off") {
            action = MonitorAction::LineOff;
        } else {
            return Error(404, Text(kUnknownLineAction).arg(Shown(parts[2])));
        }
        if (request.method != "POST") {
            return WrongMethod(request, "POST");
        }
        if (!EmptyBody(request.body)) {
            return Error(400, Text(kNoBodyWanted).arg(Shown(request.body)));
        }
        ApiAnswer answer;
        answer.action = ApiAction{lineName, 0, *action, 0};
        return answer;
    }
    if (parts[1] != u"machines" || parts.size() < 3) {
        return Error(404, Text(kNotFound).arg(Shown(request.target)));
    }
    const QString& addressText = parts[2];
    const bool hex =
        addressText.size() == 2 && std::all_of(addressText.begin(), addressText.end(), [](QChar c) {
            return c.unicode() < 128 && std::isxdigit(c.unicode());
        });
    const int address = hex ? addressText.toInt(nullptr, 16) : 0;
    if (address < 1) {
        return Error(400, Text(kBadAddress).arg(Shown(addressText)));
    }
    Place place{lineName, static_cast<std::uint8_t>(address),
                monitor.machine(lineName, static_cast<std::uint8_t>(address))};
    if (!place.machine) {
        return Error(
            404,
            Text(kNoSuchMachine).arg(Shown(lineName), QString::fromLatin1(Hex2(place.address))));
    }
    return Machine(request, place, parts.mid(3));
}

ApiAnswer Login(const HttpRequest& request, const ApiAccess& access) {
    QString error;
    const auto body = ReadBody(request.body, {"token"}, kTokenBody, &error);
    if (!body) {
        return Error(400, error);
    }
    if (!body->value("token").isString()) {
        return Error(400, Text(kTokenBody).arg(Shown(request.body)));
    }
    if (access.token.isEmpty()) {
        return Answer(JsonResponse(200, {{"result", Text(kLoggedIn)}}));
    }
    const QByteArray given = body->value("token").toString().toUtf8();
    if (!SameToken(given, access.token)) {
        return Answer(ErrorResponse(401, Text(kTokenWrong)), ApiAnswer::Wrong);
    }
    HttpResponse response = JsonResponse(200, {{"result", Text(kLoggedIn)}});
    QByteArray cookie =
        QByteArray(kTokenCookie) + '=' + access.token + "; Path=/; HttpOnly; SameSite=Strict";
    if (access.tls) {
        cookie += "; Secure";
    }
    response.headers.emplace_back("Set-Cookie", cookie);
    return Answer(std::move(response), ApiAnswer::Right);
}

}  // namespace

const HttpHeaders& CommonHeaders() {
    static const HttpHeaders headers = {
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
    };
    return headers;
}

HttpResponse ErrorResponse(int status, const QString& message) {
    return JsonResponse(status, {{"error", message}});
}

QByteArray SiteBody(const SiteMonitor& monitor, const SiteBodyExtra& extra) {
    const Site& site = monitor.site();
    QJsonObject texts{{"name", site.texts.name},
                      {"project", site.texts.project},
                      {"customer", site.texts.customer},
                      {"technician", site.texts.technician},
                      {"note", site.texts.note}};
    QJsonArray lines;
    for (const LineLive& line : monitor.lines()) {
        QJsonObject object = LineLiveToJson(line);
        QJsonArray machines;
        for (const MachineLive& machine : monitor.machines()) {
            if (machine.line == line.name) {
                machines.append(MachineLiveToJson(machine));
            }
        }
        object["machines"] = machines;
        lines.append(object);
    }
    QJsonObject body{{"site", texts}, {"lines", lines}};
    if (extra) {
        extra(body);
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

const QByteArray& SiteBodyCache::body(const SiteMonitor& monitor, qint64 nowMs) {
    if (madeMs_ < 0 || nowMs - madeMs_ > kMaxAgeMs || nowMs < madeMs_) {
        body_ = SiteBody(monitor, extra_);
        madeMs_ = nowMs;
    }
    return body_;
}

ApiAnswer HandleRequest(const HttpRequest& request, const SiteMonitor& monitor,
                        const ApiAccess& access, SiteBodyCache* cache) {
    const bool tokenAsked = !access.token.isEmpty();
    const std::optional<QByteArray> host = request.header("Host");
    if (!tokenAsked && host && !IsLoopbackHost(*host)) {
        return Error(403, Text(kForeignHost).arg(Shown(*host)));
    }
    const bool post = request.method == "POST";
    if (post) {
        if (const auto origin = request.header("Origin")) {
            const QByteArray own =
                QByteArray(access.tls ? "https://" : "http://") + host.value_or("");
            if (!host || origin->compare(own, Qt::CaseInsensitive) != 0) {
                return Error(403, Text(kForeignOrigin).arg(Shown(*origin)));
            }
        }
    }
    const qsizetype query = request.target.indexOf('?');
    const QByteArray path = query < 0 ? request.target : request.target.first(query);
    if (query >= 0) {
        return Error(400, Text(kQueryRefused).arg(Shown(request.target)));
    }
    if (path == "/") {
        if (request.method != "GET") {
            return WrongMethod(request, "GET");
        }
        HttpResponse page;
        page.headers = CommonHeaders();
        page.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
        page.headers.emplace_back("Content-Security-Policy",
                                  "default-src 'none'; script-src 'unsafe-inline'; "
                                  "style-src 'unsafe-inline'; connect-src 'self'; "
                                  "img-src data:; frame-ancestors 'none'; form-action 'none'");
        page.body = SitePage();
        return Answer(std::move(page));
    }
    if (path == "/api/login") {
        if (!post) {
            return WrongMethod(request, "POST");
        }
        return Login(request, access);
    }
    if (!path.startsWith("/api/")) {
        return Error(404, Text(kNotFound).arg(Shown(request.target)));
    }
    ApiAnswer::Token token = ApiAnswer::NotAsked;
    if (tokenAsked) {
        const std::optional<QByteArray> given = GivenToken(request);
        if (!given) {
            ApiAnswer answer = Error(401, Text(kTokenNeeded));
            answer.response.headers.emplace_back("WWW-Authenticate", "Bearer");
            return answer;
        }
        if (!SameToken(*given, access.token)) {
            ApiAnswer answer = Error(401, Text(kTokenWrong));
            answer.response.headers.emplace_back("WWW-Authenticate",
                                                 "Bearer error=\"invalid_token\"");
            answer.token = ApiAnswer::Wrong;
            return answer;
        }
        token = ApiAnswer::Right;
    }
    ApiAnswer answer;
    if (path == "/api/site") {
        if (request.method != "GET") {
            answer = WrongMethod(request, "GET");
        } else {
            answer = Answer(
                HttpResponse{200,
                             {},
                             cache ? cache->body(monitor, QDateTime::currentMSecsSinceEpoch())
                                   : SiteBody(monitor)});
        }
        if (answer.response.status == 200) {
            answer.response.headers = CommonHeaders();
            answer.response.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        }
    } else if (path == "/api/events") {
        if (request.method == "GET") {
            answer.events = true;
        } else {
            answer = WrongMethod(request, "GET");
        }
    } else if (path.startsWith("/api/lines/")) {
        answer = Lines(request, monitor, path.sliced(11).split('/'));
    } else {
        answer = Error(404, Text(kNotFound).arg(Shown(request.target)));
    }
    answer.token = token;
    return answer;
}

HttpResponse ActionResponse(const ActionResult& result) {
    switch (result.outcome) {
        case ActionResult::Confirmed:
        case ActionResult::NotConfirmed:
        case ActionResult::Locked:
        case ActionResult::NoReply:
        case ActionResult::Damaged: {
            QJsonObject object = ActionResultToJson(result);
            if (!object.contains("state")) {
                object["state"] = QJsonValue(QJsonValue::Null);
            }
            return JsonResponse(200, object);
        }
        case ActionResult::NoSuchLine:
        case ActionResult::NoSuchMachine:
            return ErrorResponse(404, result.text);
        case ActionResult::BadChannel:
            return ErrorResponse(400, result.text);
        case ActionResult::PortClosed:
            return ErrorResponse(409, result.text);
        case ActionResult::Stopped:
            break;
    }
    return ErrorResponse(503, result.text.isEmpty() ? Text(kStopped) : result.text);
}

}  // namespace cmdlookup
