// `cmdlookup site schedule SITE`: a served site's next runs, one a line, to check its schedules
// and the clock changes without waiting for them.
#include <QDateTime>
#include <algorithm>

#include "cli/cli_texts.h"
#include "cli/options.h"
#include "cli/subcommands.h"
#include "command/strict_number.h"
#include "site/live/operations_log.h"
#include "site/live/scheduler.h"
#include "site/live/site_schedule.h"

namespace cmdlookup::cli {

namespace {

// Bounds `--next`. Since each entry is asked for up to N runs before the list is cut, it also
// bounds the work: 5 entries at 1000 make at most 5000 runs to sort.
constexpr int kMaxNext = 1000;

// The start of the listing: ISO 8601, without an offset in the site's zone.
std::optional<qint64> ReadFrom(const QString& text, const QTimeZone& zone) {
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    // A date alone parses as a valid midnight, so the length is checked too: 16 characters is
    // `yyyy-MM-ddTHH:mm`, the shortest text with a time of day.
    if (!time.isValid() || text.size() < 16) {
        return std::nullopt;
    }
    // Text without `Z` or an offset parses as this computer's local time. Only its date and clock
    // reading are kept, and they are placed in the site's zone; text that names its offset is
    // already an exact instant.
    if (time.timeSpec() == Qt::LocalTime) {
        return LocalToUtcMs(time.date(), time.time(), zone);
    }
    return time.toMSecsSinceEpoch();
}

}  // namespace

void AddSiteScheduleOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {"state-dir", Text(kScheduleStateDirHelp), "DIR"},
        {"next", Text(kScheduleNextHelp), "N", "10"},
        {"from", Text(kScheduleFromHelp), "TIME"},
    });
}

int RunSiteSchedule(const QCommandLineParser& parser) {
    auto argument = ReadSiteArgument(parser);
    if (auto* failure = std::get_if<Failure>(&argument)) {
        return Fail(*failure);
    }
    const auto& [path, site] = std::get<std::pair<QString, Site>>(argument);
    const std::optional<std::int32_t> count =
        ReadStrictDecimal(parser.value("next").toStdString(), 1, kMaxNext);
    if (!count) {
        return Fail({Text(kScheduleBadNext).arg(parser.value("next")).arg(kMaxNext)});
    }
    const QTimeZone zone = SiteTimeZone(site);
    qint64 from = ScheduleClock::nowMs();
    if (parser.isSet("from")) {
        const std::optional<qint64> given = ReadFrom(parser.value("from"), zone);
        if (!given) {
            return Fail({Text(kScheduleBadFrom).arg(parser.value("from"))});
        }
        from = *given;
    }
    const QString stateDir = StateDirOf(path, parser.value("state-dir"));
    const SchedulesRead read = ReadSchedulesFile(stateDir, path, site);
    if (!read.error.isEmpty()) {
        return Fail({read.error});
    }
    std::vector<std::pair<qint64, const ScheduleEntry*>> runs;
    for (const ScheduleEntry& entry : read.entries) {
        // Each search starts after the last run found. Starting 1 ms early lets a run due exactly
        // at `from` into the listing.
        qint64 after = from - 1;
        // Every entry is asked for the full N, because the first N of the merged list may all
        // belong to one entry. An entry with no further run ends early without stopping the
        // others.
        for (std::int32_t i = 0; i < *count; ++i) {
            const std::optional<qint64> next = NextRun(entry, zone, after);
            if (!next) {
                break;
            }
            // The pointer is into `read.entries`, which must stay alive and unchanged until the
            // lines are printed.
            runs.emplace_back(*next, &entry);
            after = *next;
        }
    }
    // Stable, so runs due at the same millisecond keep the order of their entries.
    std::stable_sort(runs.begin(), runs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (runs.empty()) {
        Out(Text(kScheduleNone).arg(SchedulesPath(stateDir, path)));
        return kExitOk;
    }
    // The smaller size matters: `resize` to a larger N would append null entries, which the loop
    // below dereferences. With N 10, 30 runs are cut to 10 and 4 runs stay 4.
    runs.resize(std::min<std::size_t>(runs.size(), static_cast<std::size_t>(*count)));
    for (const auto& [ms, entry] : runs) {
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms, zone);
        // In minutes. The sign is printed apart from the digits because the division can lose it:
        // -30 / 60 is 0. An offset of -210 gives `-`, 210 / 60 = 3 and 210 % 60 = 30, so `-03:30`.
        const int offset = zone.offsetFromUtc(time) / 60;
        // `dayOfWeek()` counts Monday as 1, hence the - 1 for the table. The name is filled in
        // last, so a `%1` inside it is not taken for a place to fill.
        Out(QStringLiteral("%1 %2 %3 %4%5:%6  %7")
                .arg(time.toString(QStringLiteral("yyyy-MM-dd")),
                     Text(kWeekdays[time.date().dayOfWeek() - 1]),
                     time.toString(QStringLiteral("HH:mm")), offset < 0 ? "-" : "+")
                .arg(std::abs(offset) / 60, 2, 10, QChar(u'0'))
                .arg(std::abs(offset) % 60, 2, 10, QChar(u'0'))
                .arg(entry->name));
    }
    return kExitOk;
}

}  // namespace cmdlookup::cli
