#include "serve/day_api.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "serve/serve_texts.h"
#include "site/live/operations_log.h"

namespace cmdlookup {

namespace {

using namespace serve_texts;

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

ApiAnswer Answered(HttpResponse response) {
    ApiAnswer answer;
    answer.response = std::move(response);
    return answer;
}

// The query of GET /api/log: nothing, or since=TIME once.
std::optional<std::optional<qint64>> ReadLogQuery(const QByteArray& target, QString* error) {
    const qsizetype mark = target.indexOf('?');
    if (mark < 0) {
        return std::optional<qint64>();
    }
    const QByteArray query = target.sliced(mark + 1);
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

ApiAnswer Log(const HttpRequest& request, const ApiState* state) {
    if (request.method != "GET") {
        return Answered(WrongMethodResponse(request, "GET"));
    }
    QString error;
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
            const QDate today = QDateTime::currentDateTimeUtc().date();
            from =
                QDateTime(QDate(today.year(), today.month(), 1).addMonths(-1), QTime(0, 0), Qt::UTC)
                    .toMSecsSinceEpoch();
        }
        const OperationsRead read = ReadOperations(state->stateDir, state->sitePath, from);
        if (!read.error.isEmpty()) {
            return Answered(ErrorResponse(500, read.error));
        }
        const std::size_t first =
            read.records.size() > kMaxLogRecords ? read.records.size() - kMaxLogRecords : 0;
        more = first > 0;
        for (std::size_t i = first; i < read.records.size(); ++i) {
            records.append(RecordObject(read.records[i]));
        }
    }
    return Answered(JsonResponse(200, {{"records", records}, {"more", more}}));
}

}  // namespace

bool TakesQuery(const QByteArray& path) {
    return path == "/api/log";
}

std::optional<ApiAnswer> DayRoute(const HttpRequest& request, const QByteArray& path,
                                  const ApiState* state) {
    if (path == "/api/log") {
        return Log(request, state);
    }
    return std::nullopt;
}

}  // namespace cmdlookup
