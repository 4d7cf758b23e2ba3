// The commissioning report of a check or an apply: what was done on which site, when, by which
// version of the program, a totals line, and per line a table of its machines (name, address,
// the settings in brief, the outcome with every differing field, the time).
//
// HTML: one self-contained file (no scripts, no pictures, its style inline) that prints on A4,
// each table's header repeated on every page. Every text that comes from the site file or the
// machines is escaped. Qt Core only; the PDF, laid out from the same markup, is in
// site_report_pdf.h (Qt Gui).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <functional>
#include <vector>

#include "site/site_file.h"
#include "site/site_run.h"

namespace cmdlookup {

struct SiteReport {
    Site site;
    SiteResult::Operation operation = SiteResult::Check;
    QDateTime at;     // when the run ended
    QString version;  // the program's
    QString backup;   // apply: the backup's file name, if one was written
    std::vector<SiteResult> results;
};

// The totals: 一致 (every field as the file has it, or written and read back the same), 不一致
// (a field differs), 没有回复, 未完成 (everything else: a damaged reply, a port lost, cancelled,
// not read before the write).
struct SiteTotals {
    int matched = 0;
    int differs = 0;
    int noReply = 0;
    int unfinished = 0;
};
SiteTotals CountResults(const std::vector<SiteResult>& results);
// "一致 N 台 · 不一致 N · 没有回复 N · 未完成 N"
QString TotalsText(const SiteTotals& totals);

// The 18 delays in brief, as the delay table holds them (minute values with m), then the
// cascade and the lock: "开机 1 1 … 关机 … · 非级联 · 未锁定".
QString SettingsBrief(const MachineSettings& settings);

// The report's content as markup: the heading, the totals, the site's texts and a table per
// line, each table's header row in <thead>. The HTML file and the PDF both lay out this one text.
QString SiteReportBody(const SiteReport& report);
// "调试报告 <site name>": the HTML's title, the PDF's.
QString SiteReportTitle(const SiteReport& report);

QByteArray SiteReportHtml(const SiteReport& report);

// Why `path` cannot take a report (neither .html nor .pdf, or in a folder that does not exist),
// before anything is sent; empty when it can.
QString SiteReportPathError(const QString& path);
bool IsPdfReportPath(const QString& path);

// Writes `path` whole or not at all: `fill` writes the content and returns an empty text, or the
// message why it could not (then nothing is left at `path`). An empty text when written, else
// the message.
QString SaveSiteReport(const QString& path, const std::function<QString(QIODevice&)>& fill);
// The report as HTML to `path`, whatever its name ends with.
QString WriteSiteReportHtml(const QString& path, const SiteReport& report);

}  // namespace cmdlookup
