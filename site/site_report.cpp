/*
 * Turns the results of a check or an apply into HTML and puts it on disk. SiteReportBody builds
 * the markup from the site's texts and the results, grouped by line; SiteReportHtml wraps it in a
 * page with its style, and WriteSiteReportHtml hands that to SaveSiteReport, which replaces the
 * target file in one step. No state is kept between calls. Functions that can fail return a
 * message, and an empty text means success.
 */
#include "site/site_report.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "device/replies.h"
#include "link/file_errors.h"

namespace cmdlookup {

namespace {

constexpr char kTitle[] = "调试报告";
// TotalsText fills these with chained arg calls, each taking the lowest number left, so the order
// must stay matched, differs, no reply, unfinished.
constexpr char kTotals[] = "一致 %1 台 · 不一致 %2 · 没有回复 %3 · 未完成 %4";
constexpr char kSiteName[] = "现场";
constexpr char kProject[] = "项目";
constexpr char kCustomer[] = "客户";
constexpr char kTechnician[] = "技术员";
constexpr char kNote[] = "备注";
constexpr char kWhen[] = "日期时间";
constexpr char kVersion[] = "程序版本";
constexpr char kDone[] = "操作";
constexpr char kApplied[] = "写入并校验";
constexpr char kChecked[] = "仅校验";
constexpr char kBackup[] = "备份文件";
constexpr char kNoBackup[] = "无";
constexpr char kLineHeading[] = "线路 %1（%2，%3 波特）";
// In the order of the cells SiteReportBody writes for each machine; a column added here needs its
// cell there.
constexpr const char* kColumns[] = {"名称", "地址", "设置", "结果", "时间"};
constexpr char kPowerOn[] = "开机";
constexpr char kPowerOff[] = "关机";
constexpr char kBriefSeparator[] = " · ";
constexpr char kNotReport[] = "报告文件应以 .html 或 .pdf 结尾：%1";
constexpr char kNoReportFolder[] = "报告文件的文件夹不存在：%1";
constexpr char kCannotWrite[] = "无法写入报告 %1：%2";

// Prints on A4; each table's header is repeated on every page it spans, and no row is cut.
constexpr char kStyle[] =
    "@page { size: A4; margin: 12mm; }\n"
    "body { font-family: sans-serif; font-size: 10pt; color: #000; }\n"
    "h1 { font-size: 16pt; margin: 0 0 4pt; }\n"
    "h2 { font-size: 12pt; margin: 14pt 0 4pt; page-break-after: avoid; }\n"
    "p.totals { font-size: 12pt; font-weight: bold; margin: 4pt 0 8pt; }\n"
    "table { border-collapse: collapse; width: 100%; }\n"
    "thead { display: table-header-group; }\n"
    "tr { page-break-inside: avoid; }\n"
    "th, td { border: 0.5pt solid #666; padding: 2pt 4pt; text-align: left; vertical-align: top; "
    "}\n"
    "th { background: #eee; }\n"
    "table.texts th { width: 6em; }\n"
    "td.brief { font-family: monospace; font-size: 8pt; }\n"
    "td.differs, td.unfinished { font-weight: bold; }\n";

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

QString Escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// Always two digits, zero-padded: 3 gives 03 and 160 gives A0.
QString Hex(std::uint8_t byte) {
    return QStringLiteral("%1").arg(byte, 2, 16, QChar(u'0')).toUpper();
}

// Escapes both texts itself, so callers pass plain text; markup passed in would show up literally.
QString Row(const QString& head, const QString& value) {
    return "<tr><th>" + Escaped(head) + "</th><td>" + Escaped(value) + "</td></tr>\n";
}

// The names pair with the td selectors in kStyle. The default takes every remaining outcome, as it
// does in CountResults, so a cell's class and the counter its machine falls in agree.
const char* OutcomeClass(const SiteResult& result) {
    switch (result.outcome) {
        case SiteResult::Matched:
            return "matched";
        case SiteResult::Differs:
            return "differs";
        case SiteResult::NoReply:
            return "noreply";
        default:
            return "unfinished";
    }
}

}  // namespace

// Each result goes into exactly one counter, so the four add up to the number of results.
SiteTotals CountResults(const std::vector<SiteResult>& results) {
    SiteTotals totals;
    for (const SiteResult& result : results) {
        switch (result.outcome) {
            case SiteResult::Matched:
                ++totals.matched;
                break;
            case SiteResult::Differs:
                ++totals.differs;
                break;
            case SiteResult::NoReply:
                ++totals.noReply;
                break;
            default:
                ++totals.unfinished;
                break;
        }
    }
    return totals;
}

QString TotalsText(const SiteTotals& totals) {
    return Text(kTotals)
        .arg(totals.matched)
        .arg(totals.differs)
        .arg(totals.noReply)
        .arg(totals.unfinished);
}

QString SettingsBrief(const MachineSettings& settings) {
    QString text = Text(kPowerOn);
    // The array holds the power-on delays first and the power-off delays from index kDelayOutputs
    // on, which is where the second label goes in. A value of 5 in minutes is written 5m,
    // otherwise plain 5.
    for (int i = 0; i < kDelayEntries; ++i) {
        if (i == kDelayOutputs) {
            text += " " + Text(kPowerOff);
        }
        const Delay& delay = settings.delays[static_cast<std::size_t>(i)];
        text += " " + QString::number(delay.value) + (delay.minutes ? "m" : "");
    }
    text += Text(kBriefSeparator) +
            QString::fromStdString(CascadeText(CascadeByte(settings.cascaded))) +
            Text(kBriefSeparator) + QString::fromStdString(LockText(LockByte(settings.locked)));
    return text;
}

// The tables follow the site's lines and pick up results by line name, while the totals count the
// whole result list.
QString SiteReportBody(const SiteReport& report) {
    const Site& site = report.site;
    QString html;
    html += "<h1>" + Escaped(Text(kTitle)) + "</h1>\n";
    html += "<p class=\"totals\">" + Escaped(TotalsText(CountResults(report.results))) + "</p>\n";
    html += "<table class=\"texts\">\n";
    html += Row(Text(kSiteName), site.texts.name);
    html += Row(Text(kProject), site.texts.project);
    html += Row(Text(kCustomer), site.texts.customer);
    html += Row(Text(kTechnician), site.texts.technician);
    html += Row(Text(kNote), site.texts.note);
    html += Row(Text(kWhen), report.at.toString("yyyy-MM-dd HH:mm:ss"));
    html += Row(Text(kVersion), report.version);
    html += Row(Text(kDone), Text(report.operation == SiteResult::Apply ? kApplied : kChecked));
    // A check writes nothing to the machines and so has no backup row; an apply always has one,
    // with 无 when the backup name is empty.
    if (report.operation == SiteResult::Apply) {
        html += Row(Text(kBackup), report.backup.isEmpty() ? Text(kNoBackup) : report.backup);
    }
    html += "</table>\n";
    for (const SiteLine& line : site.lines) {
        std::vector<const SiteResult*> rows;
        for (const SiteResult& result : report.results) {
            if (result.line == line.name) {
                rows.push_back(&result);
            }
        }
        // A line without results, such as one left out of the run, gets no heading and no table.
        if (rows.empty()) {
            continue;
        }
        // A line that gives no baud rate is shown with 9600.
        html +=
            "<h2>" +
            Escaped(Text(kLineHeading).arg(line.name, line.port).arg(line.baud.value_or(9600))) +
            "</h2>\n<table class=\"machines\">\n<thead><tr>";
        for (const char* column : kColumns) {
            html += "<th>" + Escaped(Text(column)) + "</th>";
        }
        html += "</tr></thead>\n<tbody>\n";
        for (const SiteResult* result : rows) {
            // The settings column shows what the site file wants, not what the machine answered;
            // differing values appear in the outcome column. An index beyond the site's machines
            // leaves the cell empty.
            const QString brief =
                result->machine < site.machines.size()
                    ? SettingsBrief(WantedOf(site, site.machines[result->machine]))
                    : QString();
            html += "<tr><td>" + Escaped(result->name) + "</td><td>" +
                    Escaped(Hex(result->address)) + "</td><td class=\"brief\">" + Escaped(brief) +
                    "</td><td class=\"" + OutcomeClass(*result) + "\">" +
                    Escaped(SiteOutcomeText(*result)) + "</td><td>" +
                    Escaped(result->at.toString("HH:mm:ss")) + "</td></tr>\n";
        }
        html += "</tbody>\n</table>\n";
    }
    return html;
}

QString SiteReportTitle(const SiteReport& report) {
    return Text(kTitle) + (report.site.texts.name.isEmpty() ? "" : " " + report.site.texts.name);
}

// The body is already markup and goes in as it is; only the title is escaped here. The declared
// charset must match the toUtf8 at the end.
QByteArray SiteReportHtml(const SiteReport& report) {
    const QString html =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\" />\n<title>" +
        Escaped(SiteReportTitle(report)) + "</title>\n<style>\n" + Text(kStyle) +
        "</style>\n</head>\n<body>\n" + SiteReportBody(report) + "</body>\n</html>\n";
    return html.toUtf8();
}

bool IsPdfReportPath(const QString& path) {
    return path.endsWith(".pdf", Qt::CaseInsensitive);
}

// Endings are compared without regard to case, and .htm passes too. A bare file name is resolved
// against the current folder.
QString SiteReportPathError(const QString& path) {
    if (!IsPdfReportPath(path) && !path.endsWith(".html", Qt::CaseInsensitive) &&
        !path.endsWith(".htm", Qt::CaseInsensitive)) {
        return Text(kNotReport).arg(path);
    }
    // Known before anything is sent, rather than once the run is over.
    if (!QFileInfo(path).absoluteDir().exists()) {
        return Text(kNoReportFolder).arg(QFileInfo(path).absolutePath());
    }
    return {};
}

// QSaveFile collects the content in a temporary file and replaces the target only in commit(), so
// an earlier report at the path stays as it was when opening, filling or committing fails.
QString SaveSiteReport(const QString& path, const std::function<QString(QIODevice&)>& fill) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return Text(kCannotWrite).arg(path, FileErrorText(path, file));
    }
    if (QString error = fill(file); !error.isEmpty()) {
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) {
        return Text(kCannotWrite).arg(path, FileErrorText(path, file));
    }
    return {};
}

QString WriteSiteReportHtml(const QString& path, const SiteReport& report) {
    return SaveSiteReport(path, [&report](QIODevice& file) {
        file.write(SiteReportHtml(report));  // a failed write shows in the commit
        return QString();
    });
}

}  // namespace cmdlookup
