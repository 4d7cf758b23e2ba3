// The commissioning report of a check (验收报告) or an apply (调试报告): what was done on which
// site, when, by which version of the program, the totals, what needs attention, the settings
// as delay tables, per line a table of its machines (name, address, settings, the outcome with
// every differing field, the time), and a block for the technician's and the customer's
// signatures.
//
// HTML: one self-contained file (no scripts, no pictures, its style inline) that prints on A4,
// each table's header repeated on every page; each printed page's header (site, kind) and
// footer (date, page N of M) are CSS @page margin boxes, which browsers that print them (Chrome
// and Edge since 131) show and others leave out. Every text that comes from the site file or the
// machines is escaped. Qt Core only; the PDF, laid out from the same markup, is in
// site_report_pdf.h (Qt Gui).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <functional>
#include <vector>

#include "site/file/site_file.h"
#include "site/run/site_run.h"

namespace cmdlookup {

struct SiteReport {
    Site site;
    SiteResult::Operation operation = SiteResult::Check;
    QDateTime at;     // when the run ended
    QString version;  // the program's
    QString backup;   // apply: the backup's file name, if one was written
    std::vector<SiteResult> results;
};

// The totals, each machine counted under the outcome its row states: 一致 (every field as the
// file has it, or written and read back the same), 不一致 (a field differs), 没有回复 (also a
// machine an apply could not read first because it did not answer), 中途中断 (an apply's write
// cut short after some of a machine's frames went out: what it holds is not known), 未完成
// (everything else: a reply that failed its check, a port lost, cancelled). The command line,
// the window and the report all count by this one function.
struct SiteTotals {
    int matched = 0;
    int differs = 0;
    int noReply = 0;
    int unfinished = 0;
    int writeCut = 0;
    bool applied = false;  // the results are an apply's: the text names 中途中断 too
    bool operator==(const SiteTotals&) const = default;
};
SiteTotals CountResults(const std::vector<SiteResult>& results);
// "一致 N 台 · 不一致 N · 没有回复 N · 未完成 N", after an apply "… · 中途中断 N".
QString TotalsText(const SiteTotals& totals);

// The 18 delays in brief, as the delay table holds them (minute values with m), then the
// cascade and the lock: "开机 1 1 … 关机 … · 非级联 · 未锁定".
QString SettingsBrief(const MachineSettings& settings);
// The same with each delay as a time (DelayTime): "开机 0.5 秒、5 秒、… · 关机 … · 非级联 ·
// 未锁定".
QString SettingsTimes(const MachineSettings& settings);
// One delay as a person reads it: "15 秒", "0.5 秒" (a value without the minute flag counts half
// seconds), "2 分".
QString DelayTime(const Delay& delay);

// The report's content as markup: the heading, the site's texts, the totals, what needs
// attention (each machine, each line whose port failed), each settings profile once as a delay
// table (and a machine's own settings likewise, headed by its output names), a table per line
// (the same fixed column widths on every line, each table's header row in <thead>; under the row
// of a machine of a profile, its named outputs), and the sign-off. The HTML file and the PDF both
// lay out this one text; the PDF draws each page's header and footer itself.
QString SiteReportBody(const SiteReport& report);
// What was done: 调试报告 after an apply, 验收报告 after a check; a run that left machines undone
// says why beside it: 调试报告（未完成：已取消）, 验收报告（未完成：串口故障）. An apply that wrote
// to no machine says so under its heading.
QString SiteReportKind(const SiteReport& report);
QString SiteReportKind(SiteResult::Operation operation);
// "调试报告 <site name>": the heading, the HTML's title, the PDF's.
QString SiteReportTitle(const SiteReport& report);
// Each page's header and footer: the site's name (left) and the report's kind (right) above,
// the date (left) and "第 N 页，共 M 页" (right) below.
QString SiteReportDate(const SiteReport& report);
QString SiteReportPageText(int page, int pages);

QByteArray SiteReportHtml(const SiteReport& report);

// Why `path` cannot take a report (neither .html nor .pdf, or in a folder that does not exist),
// before anything is sent; empty when it can.
QString SiteReportPathError(const QString& path);
bool IsPdfReportPath(const QString& path);

// Writes `path` whole or not at all: `fill` writes the content and returns an empty text, or the
// message why it could not (then nothing is left at `path`). An empty text when written, else
// the message.
QString SaveSiteReport(const QString& path, const std::function<QString(QIODevice&)>& fill);
// The same for any document: `cannotWrite` the message when the file cannot be made or
// committed, %1 the path and %2 the reason ("无法写入报告 %1：%2").
QString SaveFileWhole(const QString& path, const QString& cannotWrite,
                      const std::function<QString(QIODevice&)>& fill);
// The report as HTML to `path`, whatever its name ends with.
QString WriteSiteReportHtml(const QString& path, const SiteReport& report);

}  // namespace cmdlookup
