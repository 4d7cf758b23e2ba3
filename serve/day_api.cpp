/*
 * Answers the log and schedules routes from what the caller hands in: the request, the state
 * folder with its scheduler, and who asks. The log is read from the folder at each request. A new
 * list of schedules is parsed, then written to its file, then given to the running scheduler, and
 * a failure returns before the next step. Reads and successful changes of the schedules both end
 * in SchedulesBody, so a change is answered with the state it left. The asker's right is not
 * looked at here; it must be settled before the call.
 */
#include "serve/day_api.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "serve/serve_texts.h"
#include "settings/text_helpers.h"
#include "site/live/operations_log.h"
#include "site/live/scheduler.h"

namespace cmdlookup {

namespace {

using namespace serve_texts;

ApiAnswer Answered(HttpResponse response) {
    ApiAnswer answer;
    answer.response = std::move(response);
    return answer;
}

// The query of GET /api/log: nothing, or since=TIME once.
std::optional<std::optional<qint64>> ReadLogQuery(const QByteArray& target, QString* error) {
    // The two optionals say different things: an empty outer one is a bad query, with the error
    // set, and an empty inner one means that no time was given. So /api/log gives the inner empty,
    // /api/log?x=1 the outer.
    const qsizetype mark = target.indexOf('?');
    if (mark < 0) {
        return std::optional<qint64>();
    }
    const QByteArray query = target.sliced(mark + 1);
    // A bare + is refused since some clients mean a space by it; an offset such as +08:00 has to
    // come as %2B08:00. The test runs before decoding, so the encoded form passes. A lone ? with
    // nothing after it is refused too.
    if (!query.startsWith("since=") || query.contains('&') || query.contains('+')) {
        *error = Text(kLogQuery).arg(Shown(target));
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(QByteArray::fromPercentEncoding(query.sliced(6)));
    const std::optional<qint64> since = ReadSinceText(text);
    if (!since) {
        *error = Text(kLogQuery).arg(Shown(target));
        return std::nullopt;
    }
    return since;
}

QJsonObject RecordObject(const OperationRecord& record) {
    return QJsonDocument::fromJson(OperationToJson(record)).object();
}

ApiAnswer LogOf(const HttpRequest& request, const ApiState* state) {
    QString error;
    // The query is checked before the state, so a bad one gets 400 even where no record is kept; a
    // good one then gets 200 with an empty list.
    const auto since = ReadLogQuery(request.target, &error);
    if (!since) {
        return Answered(ErrorResponse(400, error));
    }
    QJsonArray records;
    bool more = false;
    if (state && !state->stateDir.isEmpty()) {
        qint64 from = 0;
        if (*since) {
            from = **since;
        } else {
            // Going to the first of the month before stepping back keeps the day valid in any
            // month: on 2027-01-05 the record starts at 2026-12-01 00:00 UTC.
            const QDate today = QDateTime::currentDateTimeUtc().date();
            from =
                QDateTime(QDate(today.year(), today.month(), 1).addMonths(-1), QTime(0, 0), Qt::UTC)
                    .toMSecsSinceEpoch();
        }
        const OperationsRead read = ReadOperations(state->stateDir, state->sitePath, from);
        if (!read.error.isEmpty()) {
            return Answered(ErrorResponse(500, read.error));
        }
        // Keeps the tail of the list: of 1250 records, first is 250 and the last 1000 are sent,
        // with more true. Testing the size first matters, as the unsigned subtraction would wrap
        // for a shorter list.
        const std::size_t first =
            read.records.size() > kMaxLogRecords ? read.records.size() - kMaxLogRecords : 0;
        more = first > 0;
        for (std::size_t i = first; i < read.records.size(); ++i) {
            records.append(RecordObject(read.records[i]));
        }
    }
    return Answered(JsonResponse(200, {{"records", records}, {"more", more}}));
}

// A time a person gives: ISO 8601, without an offset in the site's zone.
std::optional<qint64> ReadZoneTime(const QString& text, const QTimeZone& zone) {
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // 16 characters is the length of 2027-01-05T08:30. A date alone also parses, as midnight, and
    // the length test refuses it.
    if (!time.isValid() || text.size() < 16) {
        return std::nullopt;
    }
    // Qt marks a text without an offset as local time, meaning this machine's zone. Only its date
    // and clock time are used, and they are read again in the given zone.
    if (time.timeSpec() == Qt::LocalTime) {
        return LocalToUtcMs(time.date(), time.time(), zone);
    }
    return time.toMSecsSinceEpoch();
}

ApiAnswer SchedulesOf(const HttpRequest& request, const ApiState* state, const DayAsker& asker,
                      bool hold) {
    const bool get = request.method == "GET";
    if (!state || !state->scheduler) {
        return Answered(ErrorResponse(503, Text(kNoSchedules)));
    }
    Scheduler& scheduler = *state->scheduler;
    const Scheduler::Asker who{asker.source, asker.who, QString::fromLatin1(request.peer)};
    if (hold && request.method == "DELETE") {
        if (!request.body.trimmed().isEmpty()) {
            return Answered(ErrorResponse(400, Text(kNoBodyWanted).arg(Shown(request.body))));
        }
        scheduler.endHold(who);
    } else if (hold) {
        QJsonParseError parse{};
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &parse);
        const QJsonObject object = document.object();
        // The object must hold until and nothing else, as a string. A body that is not JSON, or
        // not an object, ends in the same empty optional and so in the same 400.
        const std::optional<qint64> until =
            document.isObject() && object.size() == 1 && object.value("until").isString()
                ? ReadZoneTime(object.value("until").toString(), scheduler.zone())
                : std::nullopt;
        if (!until) {
            return Answered(ErrorResponse(400, Text(kHoldBody).arg(Shown(request.body))));
        }
        if (*until <= ScheduleClock::nowMs()) {
            return Answered(ErrorResponse(400, Text(kHoldPast).arg(Shown(request.body))));
        }
        scheduler.hold(*until, who);
    } else if (!get) {
        QString error;
        auto entries = ReadSchedules(request.body, state->scheduler->monitorSite(), &error);
        if (!entries) {
            return Answered(ErrorResponse(400, error));
        }
        // The file comes before the scheduler: if writing fails, the scheduler goes on with its
        // old entries and the answer is 500. In the other order it would run a list that a restart
        // could lose.
        if (const QString written = WriteSchedulesFile(state->stateDir, state->sitePath, *entries);
            !written.isEmpty()) {
            return Answered(ErrorResponse(500, written));
        }
        scheduler.setEntries(std::move(*entries), who);
    }
    return Answered(JsonResponse(200, SchedulesBody(scheduler)));
}

}  // namespace

QJsonObject SchedulesBody(const Scheduler& scheduler) {
    QJsonArray list;
    // Read once, so that the next run of each entry is worked out from the same moment.
    const qint64 now = ScheduleClock::nowMs();
    for (const ScheduleEntry& entry : scheduler.entries()) {
        QJsonObject object = ScheduleEntryToJson(entry);
        const std::optional<qint64> next = NextRun(entry, scheduler.zone(), now);
        object["next"] =
            next ? QJsonValue(ZoneTimeText(*next, scheduler.zone())) : QJsonValue(QJsonValue::Null);
        list.append(object);
    }
    const std::optional<qint64> until = scheduler.holdUntil();
    return {
        {"schedules", list},
        {"hold", until ? QJsonValue(QJsonObject{{"until", ZoneTimeText(*until, scheduler.zone())}})
                       : QJsonValue(QJsonValue::Null)},
        {"timeZone", QString::fromLatin1(scheduler.zone().id())}};
}

// The comparison is exact, so the path has to be given with its query already cut off.
bool TakesQuery(const QByteArray& path) {
    return path == "/api/log";
}

ApiAnswer LogAnswer(const HttpRequest& request, const ApiState* state) {
    return LogOf(request, state);
}

ApiAnswer SchedulesAnswer(const HttpRequest& request, const ApiState* state, const DayAsker& asker,
                          bool hold) {
    return SchedulesOf(request, state, asker, hold);
}

}  // namespace cmdlookup
