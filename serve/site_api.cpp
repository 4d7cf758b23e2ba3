/*
 * Turns one parsed HTTP request into an answer. The request passes its checks in a fixed order
 * (host, origin, query, path, token, right, parameters) and the first that fails answers. The
 * route's handler then gives a finished response, or an ApiAction or the events mark, which the
 * caller has to act on: nothing is switched here, and the monitor is only read. ActionResponse
 * makes the reply from an action's result. Errors are built as JSON, and for a reader that takes
 * HTML HandleRequest rewrites them as a page.
 */
#include "serve/site_api.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringDecoder>

#include "serve/access.h"
#include "serve/day_api.h"
#include "serve/serve_texts.h"
#include "serve/site_page.h"
#include "settings/text_helpers.h"
#include "site/live/operations_log.h"

namespace cmdlookup {

namespace {

using namespace serve_texts;

// Pads to two digits: 10 gives "0A".
QByteArray Hex2(std::uint8_t byte) {
    return QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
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
    return Answer(WrongMethodResponse(request, allowed));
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
        // The digits are checked by hand because toInt would also take a sign, as in "%+1". A "%4"
        // at the end yields one digit only and is refused.
        bool ok = digits.size() == 2 && std::all_of(digits.begin(), digits.end(), [](char c) {
                      return std::isxdigit(static_cast<unsigned char>(c));
                  });
        if (!ok) {
            segment.status = 400;
            segment.error = Text(kBadPercent).arg(Shown(raw));
            return segment;
        }
        bytes += static_cast<char>(digits.toInt(nullptr, 16));
        // Passes the two digits, and the loop's own step passes the '%'. The decoded byte is not
        // looked at again, so "%2541" gives "%41", not "A".
        i += 2;
    }
    // Looked for after decoding, so that %00 is found as well as a raw NUL byte.
    if (bytes.contains('\0')) {
        segment.status = 400;
        segment.error = Text(kNulInPath);
        return segment;
    }
    // Stateless makes a sequence cut off at the end an error; otherwise the decoder would wait for
    // the rest and report nothing.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    segment.text = utf8.decode(bytes);
    if (utf8.hasError()) {
        segment.status = 400;
        segment.error = Text(kNotUtf8);
        segment.text.clear();
    }
    return segment;
}

// The name must match exactly, case included. The pointer leads into the site's own list and holds
// only as long as that list is unchanged.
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
    // An IPv6 host has colons of its own, so the brackets mark its end: "[::1]:8080" gives "::1".
    // Without a closing bracket the name is empty and matches nothing.
    if (text.startsWith(u'[')) {
        const qsizetype end = text.indexOf(u']');
        return end < 0 ? QString() : text.sliced(1, end - 1);
    }
    const qsizetype colon = text.indexOf(u':');
    return colon < 0 ? text : text.first(colon);
}

// Loopback names: localhost, a loopback address, and this machine's own names.
bool IsLoopbackHost(const QByteArray& host, const ApiAccess& access) {
    const QString name = HostOf(host);
    // The name is lower case by now, so ownNames has to be lower case too, as OwnHostNames returns
    // it.
    if (name == u"localhost" || access.ownNames.contains(name)) {
        return true;
    }
    QHostAddress address;
    return address.setAddress(name) && address.isLoopback();
}

// The token the request carries: Authorization: Bearer …, else the page's cookie.
std::optional<QByteArray> GivenToken(const HttpRequest& request) {
    if (const auto authorization = request.header("Authorization")) {
        const QByteArray value = *authorization;
        // 7 is the length of "Bearer ". An Authorization header of another kind, or without a
        // token, gives an empty token instead of none: the caller treats it as a token given, and
        // the cookie is not tried.
        if (value.size() > 7 && value.first(7).compare("Bearer ", Qt::CaseInsensitive) == 0) {
            return value.sliced(7).trimmed();
        }
        return QByteArray();
    }
    for (const auto& [name, value] : request.headers) {
        if (name.compare("Cookie", Qt::CaseInsensitive) != 0) {
            continue;
        }
        // A Cookie header holds pairs such as "a=1; b=2": the split leaves a blank before the
        // second, which trimmed() takes off. The first cookie of the right name counts.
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

// Whether `text` (JSON that Qt has read) gives a key twice in one object, which Qt would read as
// the last of them: the key, else nothing.
std::optional<QString> RepeatedKey(const QByteArray& text) {
    std::vector<QSet<QString>> objects;  // the keys so far of each object open
    std::vector<bool> inObject;          // per open bracket: an object (else an array)
    // True where the next string is a key: after '{', and after a comma whose innermost bracket is
    // an object. In {"a":["x","y"],"b":1} the comma in the array leaves it false, so "y" is no
    // key.
    bool expectKey = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{') {
            inObject.push_back(true);
            objects.emplace_back();
            expectKey = true;
        } else if (c == '[') {
            inObject.push_back(false);
            expectKey = false;
        } else if (c == '}' || c == ']') {
            if (!inObject.empty()) {
                if (inObject.back()) {
                    objects.pop_back();
                }
                inObject.pop_back();
            }
            expectKey = false;
        } else if (c == ',') {
            expectKey = !inObject.empty() && inObject.back();
        } else if (c == '"') {
            const qsizetype start = i;
            // Runs to the closing quote. A backslash takes the next character with it, so \" does
            // not end the string, and brackets or commas inside strings are not counted.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') {
                    ++i;
                }
            }
            if (expectKey) {
                // The key as Qt reads it, escapes and all.
                const QJsonDocument key =
                    QJsonDocument::fromJson("[" + text.sliced(start, i + 1 - start) + "]");
                const QString name = key.array().at(0).toString();
                // Only the innermost open object is asked, so {"a":{"a":1}} repeats nothing.
                if (objects.back().contains(name)) {
                    return name;
                }
                objects.back().insert(name);
                // The string after the colon is a value and must not be taken for a key.
                expectKey = false;
            }
        }
    }
    return std::nullopt;
}

// The body of a POST: a JSON object, each key once; else the error.
std::optional<QJsonObject> ReadObject(const QByteArray& body, QString* error) {
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        *error = Text(kBodyNotJson).arg(Shown(body));
        return std::nullopt;
    }
    // Comes after the parse on purpose: RepeatedKey relies on closed strings and matching
    // brackets, which only text that Qt has accepted is sure to have.
    if (const std::optional<QString> key = RepeatedKey(body)) {
        *error = Text(kRepeatedKey).arg(Shown(*key));
        return std::nullopt;
    }
    return document.object();
}

// The body of a POST: a JSON object with exactly `keys`; else the error.
std::optional<QJsonObject> ReadBody(const QByteArray& body, const QStringList& keys,
                                    const char* shape, QString* error) {
    std::optional<QJsonObject> object = ReadObject(body, error);
    if (!object) {
        return std::nullopt;
    }
    QStringList found = object->keys();
    QStringList wanted = keys;
    // Both lists are sorted, so the order of the keys does not matter, while one missing or one
    // too many is refused.
    found.sort();
    wanted.sort();
    if (found != wanted) {
        *error = Text(shape).arg(Shown(body));
        return std::nullopt;
    }
    return object;
}

// An action's body: nothing, or {}.
bool EmptyBody(const QByteArray& body) {
    // A body of blanks and line breaks alone counts as none.
    if (body.trimmed().isEmpty()) {
        return true;
    }
    // The reason is dropped: the callers answer with kNoBodyWanted, whatever was wrong.
    QString error;
    const std::optional<QJsonObject> object = ReadObject(body, &error);
    return object && object->isEmpty();
}

// A machine named by the path's line and address, or the answer why not.
struct Place {
    QString line;
    std::uint8_t address = 0;
    // Leads into the monitor's data; set whenever `refused` is empty, so callers test that first.
    const MachineLive* machine = nullptr;
    std::optional<ApiAnswer> refused;
};
// For patterns whose first two parameters are the line and the address. Checks the line, then the
// form of the address, then whether the machine exists, so the error names the first thing that is
// wrong.
Place PlaceOf(const RouteCall& call) {
    Place place;
    place.line = call.params[0];
    if (!LineNamed(call.monitor.site(), place.line)) {
        place.refused = Error(404, Text(kNoSuchLine).arg(Shown(place.line)));
        return place;
    }
    const QString& text = call.params[1];
    // Exactly two digits: "1", "0x1" and "+1" are refused. The test for ASCII comes first because
    // std::isxdigit is undefined for values beyond a byte.
    const bool hex = text.size() == 2 && std::all_of(text.begin(), text.end(), [](QChar c) {
                         return c.unicode() < 128 && std::isxdigit(c.unicode());
                     });
    const int address = hex ? text.toInt(nullptr, 16) : 0;
    // "00" and text that is no hex both end up as 0 here and get the same answer.
    if (address < 1) {
        place.refused = Error(400, Text(kBadAddress).arg(Shown(text)));
        return place;
    }
    place.address = static_cast<std::uint8_t>(address);
    place.machine = call.monitor.machine(place.line, place.address);
    if (!place.machine) {
        place.refused = Error(
            404,
            Text(kNoSuchMachine).arg(Shown(place.line), QString::fromLatin1(Hex2(place.address))));
    }
    return place;
}

// The output the path names (1 to 8), or 0.
int ChannelOf(const QString& text) {
    // "3" gives 3; "0", "9", "12" and an empty text give 0, which callers refuse.
    return text.size() == 1 && text[0] >= u'1' && text[0] <= u'8' ? text[0].unicode() - u'0' : 0;
}

// Only describes the switching; the response stays unset until the caller has carried out the
// action. Address 0 stands for the whole line, channel 0 for no single output.
ApiAnswer SwitchAction(const QString& line, std::uint8_t address, MonitorAction action,
                       int channel) {
    ApiAnswer answer;
    answer.action = ApiAction{line, address, action, channel};
    return answer;
}

ApiAnswer PageRoute(const RouteCall&) {
    HttpResponse page;
    page.headers = CommonHeaders();
    page.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    // The policy allows the page its inline script and style and requests to this server; apart
    // from data: images nothing else may load, and no other page may show it in a frame.
    page.headers.emplace_back("Content-Security-Policy",
                              "default-src 'none'; script-src 'unsafe-inline'; "
                              "style-src 'unsafe-inline'; connect-src 'self'; "
                              "img-src data:; frame-ancestors 'none'; form-action 'none'");
    page.body = SitePage();
    return Answer(std::move(page));
}

// Declared ahead because kRoutes names it, while its body needs Holder, which comes after the
// table.
ApiAnswer LoginRoute(const RouteCall& call);

ApiAnswer SiteRoute(const RouteCall& call) {
    // Without a cache the body is built for this request alone.
    HttpResponse response{200, CommonHeaders(),
                          call.cache
                              ? call.cache->body(call.monitor, QDateTime::currentMSecsSinceEpoch())
                              : SiteBody(call.monitor)};
    response.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    return Answer(std::move(response));
}

// The mark tells the caller to keep the connection for events, so no response is filled in.
ApiAnswer EventsRoute(const RouteCall&) {
    ApiAnswer answer;
    answer.events = true;
    return answer;
}

// Where no token is asked this says the local name and Admin, as RouteRequest sets them.
ApiAnswer MeRoute(const RouteCall& call) {
    return Answer(JsonResponse(200, {{"who", call.who}, {"right", RightName(call.held)}}));
}

// Whether the page asks (a browser sends Origin with every POST of the page), not a program
// (which sends its token in the header).
bool FromPage(const HttpRequest& request, bool tokenAsked) {
    // When tokens are asked, a request that got through without Authorization came by the cookie,
    // so it is the page's even if it is a GET without Origin. When none are asked, only Origin
    // tells the two apart.
    return request.header("Origin").has_value() || (tokenAsked && !request.header("Authorization"));
}

ApiAnswer LogRoute(const RouteCall& call) {
    return LogAnswer(call.request, call.state);
}

DayAsker AskerOf(const RouteCall& call) {
    return {call.who, call.held,
            QString::fromLatin1(FromPage(call.request, TokenAsked(call.access)) ? kSourcePage
                                                                                : kSourceApi)};
}

// GET and PUT share this handler; the method goes along in the request. The last argument tells
// the schedules (false) from the hold (true).
ApiAnswer SchedulesRoute(const RouteCall& call) {
    return SchedulesAnswer(call.request, call.state, AskerOf(call), false);
}

ApiAnswer HoldRoute(const RouteCall& call) {
    return SchedulesAnswer(call.request, call.state, AskerOf(call), true);
}

ApiAnswer MachineRoute(const RouteCall& call) {
    const Place place = PlaceOf(call);
    if (place.refused) {
        return *place.refused;
    }
    return Answer(JsonResponse(200, MachineLiveToJson(*place.machine)));
}

ApiAnswer OutputRoute(const RouteCall& call) {
    const Place place = PlaceOf(call);
    if (place.refused) {
        return *place.refused;
    }
    const int channel = ChannelOf(call.params[2]);
    if (channel == 0) {
        return Error(400, Text(kBadChannel).arg(Shown(call.params[2])));
    }
    QJsonObject object;
    object["line"] = place.line;
    object["address"] = QString::fromLatin1(Hex2(place.address));
    object["channel"] = channel;
    // Outputs count from 1, the names from 0.
    object["name"] = place.machine->outputNames[channel - 1];
    // Unknown (null) until it has answered, while its line's port is gone, and while it is
    // silent: its last state is not its present one then.
    const std::optional<StatusReply> state =
        place.machine->silent ? std::nullopt : place.machine->currentState();
    // Bit 0 is output 1. With outputs at 5 (binary 101), channel 3 shifts by 2 and leaves 1: on;
    // channel 2 shifts by 1 and leaves binary 10, whose lowest bit is 0: off.
    object["on"] = state ? QJsonValue(((state->outputs >> (channel - 1)) & 1) != 0)
                         : QJsonValue(QJsonValue::Null);
    object["silent"] = place.machine->silent;
    object["unreachable"] = place.machine->unreachable;
    return Answer(JsonResponse(200, object));
}

ApiAnswer SwitchOutputRoute(const RouteCall& call) {
    const Place place = PlaceOf(call);
    if (place.refused) {
        return *place.refused;
    }
    const int channel = ChannelOf(call.params[2]);
    if (channel == 0) {
        return Error(400, Text(kBadChannel).arg(Shown(call.params[2])));
    }
    QString error;
    const auto body = ReadBody(call.request.body, {"on"}, kOnBody, &error);
    if (!body) {
        return Error(400, error);
    }
    // The type is tested first because toBool() gives false for anything else: {"on": 1} would
    // switch the output off.
    if (!body->value("on").isBool()) {
        return Error(
            400,
            Text(kOnNotBoolean).arg(Shown(QJsonDocument(*body).toJson(QJsonDocument::Compact))));
    }
    return SwitchAction(
        place.line, place.address,
        body->value("on").toBool() ? MonitorAction::OutputOn : MonitorAction::OutputOff, channel);
}

ApiAnswer MachineActionRoute(const RouteCall& call) {
    static const std::pair<const char*, MonitorAction> kMachineActions[] = {
        {"all-on", MonitorAction::AllOn},
        {"all-off", MonitorAction::AllOff},
        {"sequence-on", MonitorAction::SequenceOn},
        {"sequence-off", MonitorAction::SequenceOff},
        {"lock", MonitorAction::Lock},
        {"unlock", MonitorAction::Unlock},
    };
    const Place place = PlaceOf(call);
    if (place.refused) {
        return *place.refused;
    }
    // The name is looked up before the body is read, so an unknown action gets 404 whatever came
    // with it.
    const auto found = std::find_if(std::begin(kMachineActions), std::end(kMachineActions),
                                    [&](const auto& row) { return call.params[2] == row.first; });
    if (found == std::end(kMachineActions)) {
        return Error(404, Text(kUnknownMachineAction).arg(Shown(call.params[2])));
    }
    if (!EmptyBody(call.request.body)) {
        return Error(400, Text(kNoBodyWanted).arg(Shown(call.request.body)));
    }
    return SwitchAction(place.line, place.address, found->second, 0);
}

ApiAnswer LineActionRoute(const RouteCall& call) {
    const QString& line = call.params[0];
    if (!LineNamed(call.monitor.site(), line)) {
        return Error(404, Text(kNoSuchLine).arg(Shown(line)));
    }
    std::optional<MonitorAction> action;
    if (call.params[1] == u"all-on") {
        action = MonitorAction::LineOn;
    } else if (call.params[1] == u"all-off") {
        action = MonitorAction::LineOff;
    } else {
        return Error(404, Text(kUnknownLineAction).arg(Shown(call.params[1])));
    }
    if (!EmptyBody(call.request.body)) {
        return Error(400, Text(kNoBodyWanted).arg(Shown(call.request.body)));
    }
    // Address 0 cannot be mistaken for a machine, since PlaceOf refuses 00.
    return SwitchAction(line, 0, *action, 0);
}

// Each row gives method, pattern, the right needed and the handler; the final true marks a route
// as open, answered without a token, as the page and the login must be for someone who has yet to
// log in. A handler finds its parameters in call.params in the pattern's order. A new method on a
// known path needs only a row: the Allow list is put together from this table.
constexpr Route kRoutes[] = {
    {"GET", "/", Right::View, PageRoute, true},
    {"POST", "/api/login", Right::View, LoginRoute, true},
    {"GET", "/api/site", Right::View, SiteRoute},
    {"GET", "/api/events", Right::View, EventsRoute},
    {"GET", "/api/me", Right::View, MeRoute},
    {"GET", "/api/log", Right::View, LogRoute},
    {"GET", "/api/schedules", Right::View, SchedulesRoute},
    {"PUT", "/api/schedules", Right::Admin, SchedulesRoute},
    {"POST", "/api/schedules/hold", Right::Admin, HoldRoute},
    {"DELETE", "/api/schedules/hold", Right::Admin, HoldRoute},
    {"GET", "/api/lines/{line}/machines/{address}", Right::View, MachineRoute},
    {"GET", "/api/lines/{line}/machines/{address}/outputs/{channel}", Right::View, OutputRoute},
    {"POST", "/api/lines/{line}/machines/{address}/outputs/{channel}", Right::Operate,
     SwitchOutputRoute},
    {"POST", "/api/lines/{line}/machines/{address}/actions/{action}", Right::Operate,
     MachineActionRoute},
    {"POST", "/api/lines/{line}/actions/{action}", Right::Operate, LineActionRoute},
};

// Whether `path` (split at '/', still percent encoded) fits `pattern`: the same segments, any
// one where the pattern has {…}.
bool Fits(const QList<QByteArray>& path, const char* pattern) {
    const QList<QByteArray> want = QByteArray(pattern).split('/');
    // Paths start with '/', so the first piece is empty on both sides. "/api/site/" has one piece
    // more than "/api/site" and does not fit.
    if (want.size() != path.size()) {
        return false;
    }
    for (qsizetype i = 0; i < want.size(); ++i) {
        const bool param = want[i].startsWith('{');
        // A parameter may hold any text but not none: "/api/lines//actions/all-on" fits no
        // pattern.
        if (param ? path[i].isEmpty() : want[i] != path[i]) {
            return false;
        }
    }
    return true;
}

// The path's segments where `pattern` has {…}, decoded; or the answer why one cannot be.
std::optional<ApiAnswer> Params(const QList<QByteArray>& path, const char* pattern,
                                QStringList* params) {
    const QList<QByteArray> want = QByteArray(pattern).split('/');
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i].startsWith('{')) {
            // Fits must have passed, since the path is indexed by the pattern's length. Decoding
            // after the split lets %2F in a line's name be a slash of the name and not a
            // separator.
            Segment decoded = DecodeSegment(path[i]);
            if (decoded.status) {
                return Error(decoded.status, decoded.error);
            }
            params->append(decoded.text);
        }
    }
    return std::nullopt;
}

// The person whose token `given` is: every person's token compared whole, in constant time.
std::optional<Person> Holder(const ApiAccess& access, const QByteArray& given) {
    // Without a list of people there is the one token, and whoever has it gets every right as
    // Admin.
    if (!access.people) {
        return SameToken(given, access.token)
                   ? std::optional<Person>(Person{BareTokenName(), Right::Admin, access.token})
                   : std::nullopt;
    }
    std::optional<Person> found;
    // Goes on after a match, so the number of comparisons does not depend on whose token it was.
    for (const Person& person : *access.people) {
        if (SameToken(given, person.token)) {
            found = person;
        }
    }
    return found;
}

ApiAnswer LoginRoute(const RouteCall& call) {
    const HttpRequest& request = call.request;
    const ApiAccess& access = call.access;
    QString error;
    const auto body = ReadBody(request.body, {"token"}, kTokenBody, &error);
    if (!body) {
        return Error(400, error);
    }
    if (!body->value("token").isString()) {
        return Error(400, Text(kTokenBody).arg(Shown(request.body)));
    }
    // The body's shape has been checked by now, so a malformed one gets 400 even where no token is
    // used.
    if (!TokenAsked(access)) {
        // Whatever was given: nothing was checked, and nothing is kept.
        return Answer(JsonResponse(200, {{"result", Text(kNoTokenAsked)}}));
    }
    const QByteArray given = body->value("token").toString().toUtf8();
    const std::optional<Person> person = Holder(access, given);
    if (!person) {
        // Marked Wrong so that the caller can tell a failed try from a malformed request, which
        // stays NotAsked.
        return Answer(ErrorResponse(401, Text(kTokenWrong)), ApiAnswer::Wrong);
    }
    HttpResponse response = JsonResponse(200, {{"result", Text(kLoggedIn)}});
    // HttpOnly keeps the page's script from reading the token, and SameSite=Strict keeps the
    // browser from sending it with requests that other sites start. Without an expiry the cookie
    // lasts for the browser's session.
    QByteArray cookie =
        QByteArray(kTokenCookie) + '=' + person->token + "; Path=/; HttpOnly; SameSite=Strict";
    // Only with TLS: over plain HTTP a browser would in general not keep a Secure cookie, and the
    // login would not last.
    if (access.tls) {
        cookie += "; Secure";
    }
    response.headers.emplace_back("Set-Cookie", cookie);
    return Answer(std::move(response), ApiAnswer::Right);
}

}  // namespace

bool AcceptsHtml(const HttpRequest& request) {
    const std::optional<QByteArray> accept = request.header("Accept");
    if (!accept) {
        return false;
    }
    for (const QByteArray& item : accept->split(',')) {
        const QByteArray type = item.split(';').front().trimmed().toLower();
        if (type == "text/html" || type == "application/xhtml+xml") {
            return true;
        }
    }
    return false;
}

HttpResponse ForReader(const HttpRequest& request, HttpResponse response) {
    if (response.status < 400 || !AcceptsHtml(request)) {
        return response;
    }
    // The text is taken back out of the JSON body. A body without an "error" string, such as an
    // action's result, goes out unchanged.
    const QString message =
        QJsonDocument::fromJson(response.body).object().value("error").toString();
    if (message.isEmpty()) {
        return response;
    }
    const QString title = Text(kErrorPageTitle).arg(response.status);
    // Title and message are escaped because the message may quote the request: a path with "<b>"
    // must show as text.
    QByteArray page =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>" +
        title.toHtmlEscaped().toUtf8() +
        "</title>\n<style>body{margin:0;padding:24px 16px;font:16px/1.5 "
        "\"Noto Sans CJK SC\",\"Microsoft YaHei\",sans-serif;color:#1d2125;"
        "background:#f3f4f6}main{max-width:560px;margin:0 auto;background:#fff;"
        "border:1px solid #d9dce0;border-radius:8px;padding:16px 20px}"
        "h1{margin:0 0 8px;font-size:18px;color:#b3261e}</style>\n</head>\n"
        "<body><main><h1>" +
        title.toHtmlEscaped().toUtf8() + "</h1>\n<p id=\"error\">" +
        message.toHtmlEscaped().toUtf8() + "</p>\n<p><a href=\"/\">" +
        Text(kErrorPageBack).toHtmlEscaped().toUtf8() + "</a></p></main></body>\n</html>\n";
    HttpResponse html;
    html.status = response.status;
    // Only the type is replaced; Allow and WWW-Authenticate have to survive, since the status
    // depends on them.
    for (const auto& [name, value] : response.headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) != 0) {
            html.headers.emplace_back(name, value);
        }
    }
    html.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    html.headers.emplace_back("Content-Security-Policy",
                              "default-src 'none'; style-src 'unsafe-inline'; "
                              "frame-ancestors 'none'; form-action 'none'");
    html.body = std::move(page);
    return html;
}

// For quoting what a client sent: at most 80 UTF-16 units, with control characters as '?', so a
// message stays short and on one line.
QString Shown(const QString& text) {
    QString shown = text.left(80);
    for (QChar& c : shown) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            c = u'?';
        }
    }
    return shown;
}

// Bytes that are not UTF-8 become replacement characters, so any body can be quoted.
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

HttpResponse WrongMethodResponse(const HttpRequest& request, const QByteArray& allowed) {
    HttpResponse response = ErrorResponse(
        405, Text(kMethodNotAllowed)
                 .arg(Shown(request.method), Shown(request.target), QString::fromLatin1(allowed)));
    // HTTP requires Allow with a 405.
    response.headers.emplace_back("Allow", allowed);
    return response;
}

bool TokenAsked(const ApiAccess& access) {
    // A list of people counts even when it is empty: then a token is asked that nobody has.
    return access.people.has_value() || !access.token.isEmpty();
}

const HttpHeaders& CommonHeaders() {
    // Built once and shared; callers copy the list before they add their own headers.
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
    // Machines are put under their line by name, in the monitor's order; a line without any gets
    // an empty array.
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
    // Called last, on the finished object, so it may add keys or replace some. An empty one is
    // skipped.
    if (extra) {
        extra(body);
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

const QByteArray& SiteBodyCache::body(const SiteMonitor& monitor, qint64 nowMs) {
    // Made anew when there is none yet (negative time), when it is too old, or when the clock was
    // set back; without the last test a body could be served until the clock had caught up. The
    // reference returned shows the new content after the next rebuild, so copy what has to stay.
    if (madeMs_ < 0 || nowMs - madeMs_ > kMaxAgeMs || nowMs < madeMs_) {
        body_ = SiteBody(monitor, extra_);
        madeMs_ = nowMs;
    }
    return body_;
}

std::span<const Route> Routes() {
    return kRoutes;
}

namespace {

// Who asks, which path, and what it says: the answer before ForReader().
ApiAnswer RouteRequest(const HttpRequest& request, const SiteMonitor& monitor,
                       const ApiAccess& access, SiteBodyCache* cache, const ApiState* state) {
    const bool tokenAsked = TokenAsked(access);
    const std::optional<QByteArray> host = request.header("Host");
    // Where no token protects the API, the host must be a loopback name: otherwise a web page
    // under a foreign name that resolves to this machine could read it through the browser.
    // HTTP/1.0 may leave Host out, so its absence is not refused here.
    if (!tokenAsked && host && !IsLoopbackHost(*host, access)) {
        return Error(403, Text(kForeignHost).arg(Shown(*host)));
    }
    if (request.method != "GET") {
        if (const auto origin = request.header("Origin")) {
            const QByteArray own =
                QByteArray(access.tls ? "https://" : "http://") + host.value_or("");
            if (!host || origin->compare(own, Qt::CaseInsensitive) != 0) {
                return Error(403, Text(kForeignOrigin).arg(Shown(*origin)));
            }
        }
    }
    const qsizetype query = request.target.indexOf('?');
    const QByteArray target = query < 0 ? request.target : request.target.first(query);
    // Refused before the path is matched, so a query on an unknown path also gets 400.
    if (query >= 0 && !TakesQuery(target)) {
        return Error(400, Text(kQueryRefused).arg(Shown(request.target)));
    }
    const QList<QByteArray> path = target.split('/');
    const Route* route = nullptr;
    QByteArray allowed;
    for (const Route& row : Routes()) {
        if (!Fits(path, row.pattern)) {
            continue;
        }
        if (request.method == row.method) {
            route = &row;
            break;
        }
        // Collects the methods of rows whose path fits: PATCH on /api/schedules ends with "GET,
        // PUT". The plain substring test works because no method in the table is part of another.
        if (!allowed.contains(row.method)) {
            allowed += (allowed.isEmpty() ? "" : ", ") + QByteArray(row.method);
        }
    }
    // Without the token nothing of the API is told, not even which of its paths exist.
    const bool open = route ? route->open : !target.startsWith("/api/");
    ApiAnswer::Token token = ApiAnswer::NotAsked;
    // These hold when no token is asked: the local user with Admin, so that the schedules can be
    // changed too.
    QString who = Text(kLocalName);
    Right held = Right::Admin;
    if (tokenAsked && !open) {
        const std::optional<QByteArray> given = GivenToken(request);
        // A missing token is not marked Wrong: nobody has tried one yet.
        if (!given) {
            ApiAnswer answer = Error(401, Text(kTokenNeeded));
            answer.response.headers.emplace_back("WWW-Authenticate", "Bearer");
            return answer;
        }
        const std::optional<Person> person = Holder(access, *given);
        if (!person) {
            ApiAnswer answer = Error(401, Text(kTokenWrong));
            answer.response.headers.emplace_back("WWW-Authenticate",
                                                 "Bearer error=\"invalid_token\"");
            answer.token = ApiAnswer::Wrong;
            return answer;
        }
        who = person->name;
        held = person->right;
        token = ApiAnswer::Right;
    }
    ApiAnswer answer;
    // No row's path fitted, whatever the method; with a path that fitted, `allowed` has at least
    // one entry. Both answers come after the token check.
    if (!route && allowed.isEmpty()) {
        answer = Error(404, Text(kNotFound).arg(Shown(request.target)));
    } else if (!route) {
        answer = WrongMethod(request, allowed);
    } else if (!route->open && route->right > held) {
        // Rights are compared by their order in the enum, which must therefore rise from View
        // through Operate to Admin.
        answer =
            Error(403, Text(kRightTooSmall).arg(who, RightName(held), RightName(route->right)));
    } else {
        RouteCall call{request, monitor, access, cache, state, who, held, {}};
        // A value here means a refusal; nothing returned means that call.params is filled.
        if (std::optional<ApiAnswer> refused = Params(path, route->pattern, &call.params)) {
            answer = std::move(*refused);
        } else {
            answer = route->handler(call);
        }
    }
    // LoginRoute has set its own mark by now, and that one stays; the other routes get the result
    // of the check above.
    if (answer.token == ApiAnswer::NotAsked) {
        answer.token = token;
    }
    answer.who = who;
    answer.fromPage = FromPage(request, tokenAsked);
    return answer;
}

}  // namespace

ApiAnswer HandleRequest(const HttpRequest& request, const SiteMonitor& monitor,
                        const ApiAccess& access, SiteBodyCache* cache, const ApiState* state) {
    ApiAnswer answer = RouteRequest(request, monitor, access, cache, state);
    // An action or an event stream has no finished response yet, so there is nothing to rewrite.
    if (!answer.action && !answer.events) {
        answer.response = ForReader(request, std::move(answer.response));
    }
    return answer;
}

int ActionStatus(ActionResult::Outcome outcome) {
    switch (outcome) {
        case ActionResult::Confirmed:
            return 200;
        case ActionResult::Locked:
            return 423;
        // A reply came but does not confirm the switching: 502, as from a gateway, with 504 for no
        // reply at all.
        case ActionResult::NotConfirmed:
        case ActionResult::Damaged:
            return 502;
        case ActionResult::NoReply:
            return 504;
        case ActionResult::NoSuchLine:
        case ActionResult::NoSuchMachine:
            return 404;
        case ActionResult::BadChannel:
            return 400;
        case ActionResult::PortClosed:
            return 409;
        // Leaves the switch for the 503 below. There is no default, so a compiler can warn when a
        // new outcome has no case.
        case ActionResult::Stopped:
            break;
    }
    return 503;
}

HttpResponse ActionResponse(const ActionResult& result) {
    const int status = ActionStatus(result.outcome);
    switch (result.outcome) {
        case ActionResult::Confirmed:
        case ActionResult::NotConfirmed:
        case ActionResult::Locked:
        case ActionResult::NoReply:
        // These five send the full result even with an error status, so a client sees what is
        // known of the machine.
        case ActionResult::Damaged: {
            QJsonObject object = ActionResultToJson(result);
            // The key is there in each of these replies, null when no state is known, so clients
            // need not test for it.
            if (!object.contains("state")) {
                object["state"] = QJsonValue(QJsonValue::Null);
            }
            return JsonResponse(status, object);
        }
        case ActionResult::NoSuchLine:
        case ActionResult::NoSuchMachine:
        case ActionResult::BadChannel:
        case ActionResult::PortClosed:
            // The action did not reach a machine, so there is no state to tell and the plain error
            // form is used.
            return ErrorResponse(status, result.text);
        case ActionResult::Stopped:
            break;
    }
    return ErrorResponse(status, result.text.isEmpty() ? Text(kServiceStopping) : result.text);
}

}  // namespace cmdlookup
