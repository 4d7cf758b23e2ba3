// The routes of what serve keeps beyond the site, in its state folder: the operations record
// (site/live/operations_log.h) and, with the scheduler, the schedules.
//
//   GET  /api/log[?since=TIME]   {"records": [{time, source, who, address, action, line, machine,
//                                channel, result, confirmed, note}, …], "more": bool}: oldest
//                                first, at most kMaxLogRecords (the newest; "more" says some were
//                                left out); TIME a date (2027-01-05) or an ISO 8601 time, without
//                                an offset in this machine's time zone; without it, from the
//                                start of the month before this one (UTC).
//   GET  /api/schedules          {"schedules": [entry with "next" (its next run, ISO 8601 in the
//                                site's zone, or null), …], "hold": {"until": …} or null,
//                                "timeZone": the site's zone}
//   PUT  /api/schedules          {"schedules": [entry, …]} (site/live/site_schedule.h): the whole
//                                list replaced, read strictly, the file written atomically with
//                                the previous one kept; answered as GET. Admin only.
//   POST /api/schedules/hold     {"until": TIME}: no run until then (ISO 8601; without an offset
//                                in the site's zone; in the future). Admin only.
//   DELETE /api/schedules/hold   the hold ended. Admin only.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "serve/site_api.h"

namespace cmdlookup {

class Scheduler;

struct ApiState {
    QString stateDir;                // empty: no record is kept
    QString sitePath;                // the site file, whose name the state files take
    Scheduler* scheduler = nullptr;  // none: the schedules' routes answer 503
};

// Who asks a route of these, as the request handling found them.
struct DayAsker {
    QString who;
    Right right = Right::View;
    QString source;  // "page" or "api"
};

inline constexpr int kMaxLogRecords = 1000;

// Whether `path` is one of these routes that takes a query.
bool TakesQuery(const QByteArray& path);

// The answers of the routes above, once the route table has found the route and checked the
// right (serve/site_api.h).
ApiAnswer LogAnswer(const HttpRequest& request, const ApiState* state);
// GET or PUT /api/schedules; `hold`: POST or DELETE /api/schedules/hold.
ApiAnswer SchedulesAnswer(const HttpRequest& request, const ApiState* state, const DayAsker& asker,
                          bool hold);

// The body of GET /api/schedules.
QJsonObject SchedulesBody(const Scheduler& scheduler);

}  // namespace cmdlookup
