// The routes of what serve keeps beyond the site, in its state folder: the operations record
// (site/live/operations_log.h) and, with the scheduler, the schedules.
//
//   GET  /api/log[?since=TIME]   {"records": [{time, source, who, address, action, line, machine,
//                                channel, result, confirmed, note}, …], "more": bool}: oldest
//                                first, at most kMaxLogRecords (the newest; "more" says some were
//                                left out); TIME a date (2027-01-05) or an ISO 8601 time, without
//                                an offset in this machine's time zone; without it, from the
//                                start of the month before this one (UTC).
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "serve/site_api.h"

namespace cmdlookup {

struct ApiState {
    QString stateDir;  // empty: no record is kept
    QString sitePath;  // the site file, whose name the state files take
};

inline constexpr int kMaxLogRecords = 1000;

// Whether `path` is one of these routes that takes a query.
bool TakesQuery(const QByteArray& path);

// The answer when `path` is one of these routes, else nothing. The caller has checked the token;
// it checks the right the answer asks (GET: view).
std::optional<ApiAnswer> DayRoute(const HttpRequest& request, const QByteArray& path,
                                  const ApiState* state);

}  // namespace cmdlookup
