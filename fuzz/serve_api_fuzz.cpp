// Any bytes as what a client sends on a connection, cut into pieces where the input says: the
// scanner reads requests off it (or refuses it, with a status and a message), and each request
// read is handled by the site service, with a token and without. Nothing crashes; an answer that
// switches names a line and a machine of the site and a channel 1..8 only for an output; every
// other answer is a known status with a JSON body, an {"error": …} from 400 up, and no CORS.
#include <QJsonDocument>
#include <QJsonObject>

#include "fuzz/fuzz_target.h"
#include "serve/http_message.h"
#include "serve/site_api.h"

using namespace cmdlookup;
using fuzz::Require;

namespace {

const SiteMonitor& Monitor() {
    static const SiteMonitor* monitor = [] {
        Site site;
        for (const char* name : {"1号线", "a b", "%", ".."}) {
            SiteLine line;
            line.name = QString::fromUtf8(name);
            line.port = "/dev/null";
            site.lines.push_back(line);
        }
        site.profiles.insert("p", MachineSettings{});
        for (const auto& [line, address] :
             {std::pair{"1号线", 0x03}, {"1号线", 0xFF}, {"a b", 0x01}, {"..", 0x10}}) {
            SiteMachine machine;
            machine.line = QString::fromUtf8(line);
            machine.address = static_cast<std::uint8_t>(address);
            machine.profile = "p";
            site.machines.push_back(machine);
        }
        return new SiteMonitor(site);
    }();
    return *monitor;
}

void Check(const HttpRequest& request, const ApiAccess& access) {
    const ApiAnswer answer = HandleRequest(request, Monitor(), access);
    if (answer.action) {
        Require(!answer.events);
        const ApiAction& a = *answer.action;
        Require(std::any_of(Monitor().site().lines.begin(), Monitor().site().lines.end(),
                            [&](const SiteLine& l) { return l.name == a.line; }));
        if (IsLineAction(a.action)) {
            Require(a.address == 0);
        } else {
            Require(Monitor().machine(a.line, a.address) != nullptr);
        }
        const bool output =
            a.action == MonitorAction::OutputOn || a.action == MonitorAction::OutputOff;
        Require(output ? a.channel >= 1 && a.channel <= 8 : a.channel == 0);
        Require(request.method == "POST");
        return;
    }
    if (answer.events) {
        Require(request.method == "GET");
        return;
    }
    const HttpResponse& response = answer.response;
    static const int kStatuses[] = {200, 400, 401, 403, 404, 405};
    Require(std::find(std::begin(kStatuses), std::end(kStatuses), response.status) !=
            std::end(kStatuses));
    for (const auto& [name, value] : response.headers) {
        Require(!name.startsWith("Access-Control"));
        Require(!value.contains('\n') && !value.contains('\r'));
    }
    if (response.status >= 400) {
        const QJsonObject body = QJsonDocument::fromJson(response.body).object();
        Require(body.size() == 1 && !body.value("error").toString().isEmpty());
        Require(!body.value("error").toString().contains(u'\n'));
    }
    if (response.status == 200 && request.method == "POST") {
        Require(request.target == "/api/login");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // The first byte: how long each piece is (1..256).
    const qsizetype piece = data[0] + 1;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data + 1),
                                                     static_cast<qsizetype>(size - 1));
    RequestScanner scanner;
    static const ApiAccess open;
    static const ApiAccess guarded{"0123456789abcdef0123456789abcdef", false, {}};
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        for (const HttpRequest& request : scanner.feed(bytes.mid(at, piece))) {
            Require(request.body.size() <= kMaxBodyBytes);
            Check(request, open);
            Check(request, guarded);
        }
        if (scanner.state() == RequestScanner::Refused) {
            Require(scanner.refusedStatus() >= 400 && !scanner.refusedError().isEmpty());
            break;
        }
    }
    // The head reader on the whole input too, as one head.
    const HeadRead head = ReadRequestHead(bytes);
    Require(head.request.has_value() == head.error.isEmpty());
    if (head.request) {
        Check(*head.request, guarded);
    }
    return 0;
}
