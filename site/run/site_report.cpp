/*
 * Builds the report of a run as HTML and saves it whole. SiteReportBody() strings together the
 * title, the site's texts, the totals, what needs attention, the settings, one table a line and
 * the sign-off; SiteReportHtml() wraps that body in a page with its style and print boxes. The
 * sections read the results in the report and find each one's machine by its index in the site, so
 * results and site must belong together. Texts are escaped where they join the markup, by
 * Escaped() or Cell() in HTML and by CssString() in the style. SaveFileWhole() does the writing,
 * and the caller's function supplies the content.
 */
#include "site/run/site_report.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

#include "device/replies.h"
#include "settings/file_errors.h"
#include "settings/text_helpers.h"
#include "site/run/output_names.h"

namespace cmdlookup {

namespace {

constexpr char kApplyKind[] = "调试报告";
constexpr char kCheckKind[] = "验收报告";
// A run cut short says so beside its kind, at the top of its first page: %1 the kind, %2 why.
constexpr char kUnfinishedKind[] = "%1（未完成：%2）";
constexpr char kCutByCancel[] = "已取消";
constexpr char kCutByPort[] = "串口故障";
constexpr char kCutSeparator[] = "、";
// An apply that wrote to no machine at all: said under the heading.
constexpr char kNothingWritten[] = "没有写入任何机器：各机器的设置未改动。";
// TotalsText() fills the places in this order: matched, differs, no reply, unfinished.
constexpr char kTotals[] = "一致 %1 台 · 不一致 %2 · 没有回复 %3 · 未完成 %4";
constexpr char kTotalsWriteCut[] = " · 中途中断 %1";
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
constexpr char kPage[] = "第 %1 页，共 %2 页";
// What needs attention.
constexpr char kAttention[] = "需要处理";
constexpr const char* kAttentionColumns[] = {"线路", "地址", "名称", "情况"};
// Per cent of the table's width, one for each column above; they add up to 100, as the other width
// lists do. A column added needs its share taken from the rest.
constexpr int kAttentionWidths[] = {14, 8, 22, 56};
constexpr char kNothingToDo[] = "没有需要处理的机器。";
constexpr char kWayBack[] = "；恢复用备份文件 %1";
constexpr char kPortFailed[] = "串口故障：%1";
constexpr char kPortFailedCount[] = "串口故障（%1）：%2 台未做";
constexpr char kCancelledCount[] = "已取消：%1 台未做";
constexpr char kMachines[] = "%1 台";
constexpr char kNoAddress[] = "—";
// The settings.
constexpr char kSettings[] = "设置";
constexpr char kProfile[] = "方案 %1";
constexpr char kOwnSettings[] = "本机设置";
constexpr char kOwnSettingsOf[] = "本机设置：%1 地址 %2%3";
constexpr char kNameInBrackets[] = "（%1）";
// Indexed by the delay direction. Two Chinese characters take six bytes in UTF-8, and the seventh
// ends the string.
constexpr char kDelayRows[][7] = {"开机", "关机"};
constexpr char kLcdColumn[] = "LCD";
constexpr char kSeconds[] = "%1 秒";
constexpr char kMinutes[] = "%1 分";
constexpr char kSettingsHead[] = "%1：%2 · %3";
// The lines.
constexpr char kLineHeading[] = "线路 %1（%2，%3 波特）";
constexpr const char* kColumns[] = {"名称", "地址", "设置", "结果", "时间"};
constexpr int kColumnWidths[] = {22, 7, 16, 45, 10};
// Under a machine's row, the names of its outputs: "输出名称：CH1 投影机 · CH2 功放 1".
constexpr char kOutputNames[] = "输出名称：%1";
// The sign-off.
constexpr char kSignOff[] = "签字确认";
constexpr char kTechnicianSigns[] = "技术人员 签字";
constexpr char kCustomerSigns[] = "客户 签字";
constexpr char kSignDate[] = "日期";
// Head, space to sign, date head, space for the date.
constexpr int kSignOffWidths[] = {18, 42, 10, 30};
constexpr int kTextsWidths[] = {16, 84};
// Ten columns: the row's head, LCD and CH1 to CH8.
constexpr int kDelayWidths[] = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
constexpr char kPowerOn[] = "开机";
constexpr char kPowerOff[] = "关机";
constexpr char kBriefSeparator[] = " · ";
constexpr char kTimeSeparator[] = "、";
constexpr char kNotReport[] = "报告文件应以 .html 或 .pdf 结尾：%1";
constexpr char kNoReportFolder[] = "报告文件的文件夹不存在：%1";
constexpr char kCannotWrite[] = "无法写入报告 %1：%2";

// Prints on A4: thin rules, every table as wide as the page with fixed column widths (the same
// on every line's table), each table's header repeated on every page it spans, no row cut. The
// page's header and footer follow as @page margin boxes (kPageBoxes).
constexpr char kStyle[] =
    "body { font-family: sans-serif; font-size: 10pt; color: #000; }\n"
    "h1 { font-size: 16pt; margin: 0 0 6pt; }\n"
    "h2 { font-size: 12pt; margin: 14pt 0 4pt; page-break-after: avoid; }\n"
    "p { margin: 4pt 0; }\n"
    "p.totals { font-size: 12pt; font-weight: bold; margin: 8pt 0; }\n"
    "p.setting { margin: 8pt 0 2pt; font-weight: bold; page-break-after: avoid; }\n"
    "p.port, p.nothing { font-weight: bold; }\n"
    "table { border-collapse: collapse; width: 100%; table-layout: fixed; }\n"
    "thead { display: table-header-group; }\n"
    "tr { page-break-inside: avoid; }\n"
    "th, td { border: 0.5pt solid #888; padding: 2pt 4pt; text-align: left; vertical-align: top; "
    "overflow-wrap: anywhere; }\n"
    "th { background: #eee; font-weight: bold; }\n"
    "table.texts th { background: none; }\n"
    "table.delays td { text-align: right; }\n"
    "td.differs, td.unfinished, td.writecut { font-weight: bold; }\n"
    "td.outputs { font-size: 9pt; padding-left: 12pt; }\n"
    "table.signoff { page-break-inside: avoid; }\n"
    "table.signoff td { height: 30pt; vertical-align: bottom; }\n"
    "table.signoff th { background: none; vertical-align: bottom; }\n";

// Cell() calls this itself, so a text meant for a cell is passed plain; escaped twice, an
// ampersand would show as its entity.
QString Escaped(const QString& text) {
    return text.toHtmlEscaped();
}

// A text as a CSS string in the <style> element: quoted, and nothing in it that could end the
// element or the string, or trouble an XML reader.
QString CssString(const QString& text) {
    QString css;
    for (const QChar c : text) {
        switch (c.unicode()) {
            case u'\\':
                css += "\\\\";
                break;
            case u'"':
                css += "\\\"";
                break;
            case u'<':
                // The space ends the hex escape and is not part of the text. Without it a
                // following "a" would be read as one more hex digit, 3Ca in place of 3C and then
                // "a".
                css += "\\3C ";
                break;
            case u'>':
                css += "\\3E ";
                break;
            case u'&':
                css += "\\26 ";
                break;
            case u'\n':
            case u'\r':
                // A is hex for a line feed; a bare line break would end the CSS string. A CR LF
                // pair gives two of them.
                css += "\\A ";
                break;
            default:
                css += c;
        }
    }
    return '"' + css + '"';
}

// A table's opening with its fixed column widths, in per cent, as <colgroup> (which browsers
// lay out by) and on the cells of its first row (which the PDF's layout reads).
template <std::size_t N>
QString TableStart(const char* kind, const int (&widths)[N]) {
    // Leaves the table open: the caller adds the head and the rows, then closes it.
    QString html = "<table class=\"" + Text(kind) + "\" width=\"100%\"><colgroup>";
    for (const int width : widths) {
        html += QStringLiteral("<col style=\"width: %1%\" />").arg(width);
    }
    return html + "</colgroup>\n";
}

template <std::size_t N>
QString Cell(const char* tag, const QString& text, const int (&widths)[N], std::size_t column,
             bool first, const char* kind = nullptr) {
    QString html = "<" + Text(tag);
    if (kind != nullptr) {
        html += " class=\"" + Text(kind) + "\"";
    }
    // `first` means the table's first row, not the row's first cell: the widths need to stand
    // there only. `column` must then be below N, which nothing here checks.
    if (first) {
        html += QStringLiteral(" width=\"%1%\"").arg(widths[column]);
    }
    return html + ">" + Escaped(text) + "</" + Text(tag) + ">";
}

template <std::size_t N, std::size_t M>
QString HeadRow(const char* const (&names)[N], const int (&widths)[M]) {
    // A column named without a width, or a width without a name, stops the build here.
    static_assert(N == M);
    QString html = "<thead><tr>";
    for (std::size_t i = 0; i < N; ++i) {
        html += Cell("th", Text(names[i]), widths, i, true);
    }
    return html + "</tr></thead>\n";
}

// The names are the classes that kStyle refers to, so a change here needs one there. BadCheck,
// PortLost, Cancelled and NotRead share "unfinished".
const char* OutcomeClass(const SiteResult& result) {
    switch (result.outcome) {
        case SiteResult::Matched:
            return "matched";
        case SiteResult::Differs:
            return "differs";
        case SiteResult::NoReply:
            return "noreply";
        case SiteResult::WriteCut:
            return "writecut";
        default:
            return "unfinished";
    }
}

// A machine an apply could not read is NotRead and carries the cause in readOutcome, so both
// places are looked at. A write cut by a lost port is not counted here; it keeps a row of its own
// in the attention table.
bool PortWasLost(const SiteResult& result) {
    return result.outcome == SiteResult::PortLost ||
           (result.outcome == SiteResult::NotRead && result.readOutcome == SiteResult::PortLost);
}

// The same two places for a cancel; a cut write is left out here too.
bool WasCancelled(const SiteResult& result) {
    return result.outcome == SiteResult::Cancelled ||
           (result.outcome == SiteResult::NotRead && result.readOutcome == SiteResult::Cancelled);
}

// Why the run did not do every machine: cancelled, a port that failed, or both ("已取消、串口
// 故障"); empty when every machine was done.
QString CutShortBy(const SiteReport& report) {
    bool cancelled = false;
    bool port = false;
    for (const SiteResult& result : report.results) {
        // A cut write keeps its cause in readOutcome, and the two functions above do not see it,
        // so it is added here. One Matched and one WriteCut with Cancelled as its cause give
        // "已取消". A machine that differs or did not reply was still done and makes no run
        // unfinished.
        const bool cut = result.outcome == SiteResult::WriteCut;
        cancelled = cancelled || WasCancelled(result) ||
                    (cut && result.readOutcome == SiteResult::Cancelled);
        port = port || PortWasLost(result) || (cut && result.readOutcome == SiteResult::PortLost);
    }
    QStringList why;
    if (cancelled) {
        why << Text(kCutByCancel);
    }
    if (port) {
        why << Text(kCutByPort);
    }
    return why.join(Text(kCutSeparator));
}

// An apply none of whose machines had a frame: each was cancelled, lost its port or could not
// be read before anything was written to it.
bool NothingWritten(const SiteReport& report) {
    // One result outside the three, even NoReply or WriteCut, makes this false, since frames may
    // have gone out by then. An apply with no results at all counts as nothing written.
    return report.operation == SiteResult::Apply &&
           std::all_of(report.results.begin(), report.results.end(), [](const SiteResult& r) {
               return r.outcome == SiteResult::Cancelled || r.outcome == SiteResult::PortLost ||
                      r.outcome == SiteResult::NotRead;
           });
}

// Why the port of `line` failed, in the port's own words, as its results carry it; empty when
// none says.
QString PortCause(const std::vector<const SiteResult*>& rows) {
    // The first result that has a message speaks for the line, as its results share one port.
    for (const SiteResult* result : rows) {
        if (PortWasLost(*result) && !result->portMessage.isEmpty()) {
            return result->portMessage;
        }
    }
    return {};
}

// The results of `line`, in the site's order.
std::vector<const SiteResult*> ResultsOf(const SiteReport& report, const QString& line) {
    // The pointers lead into report.results, so the report must outlive them and stay unchanged.
    std::vector<const SiteResult*> rows;
    for (const SiteResult& result : report.results) {
        if (result.line == line) {
            rows.push_back(&result);
        }
    }
    return rows;
}

const SiteMachine* MachineOf(const SiteReport& report, const SiteResult& result) {
    // Null when the result's index lies outside the site's machines; callers test for it before
    // using the machine.
    return result.machine < report.site.machines.size() ? &report.site.machines[result.machine]
                                                        : nullptr;
}

// What needs attention: every machine not 一致 on its own row, but that a line's port failure,
// and the machines a cancel left undone, are one row a line.
QString AttentionSection(const SiteReport& report) {
    QString rows;
    // Rows are gathered before the table is opened, so that a run with none can show a sentence in
    // place of an empty table.
    const auto row = [&rows](const QString& line, const QString& address, const QString& name,
                             const QString& what, const char* kind) {
        rows += "<tr>" + Cell("td", line, kAttentionWidths, 0, false) +
                Cell("td", address, kAttentionWidths, 1, false) +
                Cell("td", name, kAttentionWidths, 2, false) +
                Cell("td", what, kAttentionWidths, 3, false, kind) + "</tr>\n";
    };
    for (const SiteLine& line : report.site.lines) {
        const std::vector<const SiteResult*> results = ResultsOf(report, line.name);
        int lost = 0;
        int cancelled = 0;
        for (const SiteResult* result : results) {
            // Each machine falls into one branch, so none is both counted and listed. A line with
            // one Matched, one Differs and three PortLost gives two rows: the differing machine,
            // then "3 台" for the lost port.
            if (PortWasLost(*result)) {
                ++lost;
            } else if (WasCancelled(*result)) {
                ++cancelled;
            } else if (result->outcome != SiteResult::Matched) {
                QString what = SiteOutcomeText(*result);
                // The backup is named only for a cut write, whose machine may hold part of the new
                // settings, and only when there is one.
                if (result->outcome == SiteResult::WriteCut && !report.backup.isEmpty()) {
                    what += Text(kWayBack).arg(report.backup);
                }
                row(line.name, Hex(result->address), result->name, what, OutcomeClass(*result));
            }
        }
        if (lost > 0) {
            const QString cause = PortCause(results);
            // A joined row stands for several machines: a dash in place of the address, their
            // number in place of the name. The line's port is shown when no result says why it
            // failed.
            row(line.name, Text(kNoAddress), Text(kMachines).arg(lost),
                Text(kPortFailedCount).arg(cause.isEmpty() ? line.port : cause).arg(lost),
                "unfinished");
        }
        if (cancelled > 0) {
            row(line.name, Text(kNoAddress), Text(kMachines).arg(cancelled),
                Text(kCancelledCount).arg(cancelled), "unfinished");
        }
    }
    QString html = "<h2>" + Escaped(Text(kAttention)) + "</h2>\n";
    if (rows.isEmpty()) {
        return html + "<p>" + Escaped(Text(kNothingToDo)) + "</p>\n";
    }
    return html + TableStart("attention", kAttentionWidths) +
           HeadRow(kAttentionColumns, kAttentionWidths) + "<tbody>\n" + rows +
           "</tbody>\n</table>\n";
}

// Settings as a person reads them: a line naming them with the cascade and the lock, then the
// delays, 开机 and 关机 by LCD, CH1..CH8, each with its unit. A machine's own settings name its
// outputs as it does ("CH3 功放 1"); a profile's, shared by machines that name theirs apart,
// keep CH1..CH8.
QString SettingsTable(const QString& name, const MachineSettings& settings,
                      const std::optional<OutputNames>& outputs = std::nullopt) {
    QString html =
        "<p class=\"setting\">" +
        Escaped(Text(kSettingsHead)
                    .arg(name, QString::fromStdString(CascadeText(CascadeByte(settings.cascaded))),
                         QString::fromStdString(LockText(LockByte(settings.locked))))) +
        "</p>\n" + TableStart("delays", kDelayWidths) + "<thead><tr>" +
        Cell("th", QString(), kDelayWidths, 0, true) +
        Cell("th", Text(kLcdColumn), kDelayWidths, 1, true);
    // Output 0 is LCD, which has its column already, so the channels start at 1. With the row's
    // head and LCD in columns 0 and 1, channel n stands in column n + 1, CH3 in column 4.
    for (int channel = 1; channel < kDelayOutputs; ++channel) {
        html += Cell("th", OutputLabel(outputs, channel), kDelayWidths,
                     static_cast<std::size_t>(channel + 1), true);
    }
    html += "</tr></thead>\n<tbody>\n";
    for (int g = 0; g < kDelayDirections; ++g) {
        // No widths on these cells: the head row above is the table's first and has set them.
        html += "<tr><th>" + Escaped(Text(kDelayRows[g])) + "</th>";
        for (int c = 0; c < kDelayOutputs; ++c) {
            html += "<td>" +
                    Escaped(DelayTime(
                        settings.delays[static_cast<std::size_t>(DelayPosition({g, c}))])) +
                    "</td>";
        }
        html += "</tr>\n";
    }
    return html + "</tbody>\n</table>\n";
}

// Each profile the machines of the report use, once; then each machine's settings of its own.
QString SettingsSection(const SiteReport& report) {
    QStringList used;
    std::vector<const SiteResult*> own;
    for (const SiteResult& result : report.results) {
        const SiteMachine* machine = MachineOf(report, result);
        if (machine == nullptr) {
            continue;
        }
        // A profile goes before settings of the machine's own, and its name is noted once however
        // many machines use it.
        if (machine->profile) {
            if (!used.contains(*machine->profile)) {
                used << *machine->profile;
            }
        } else if (machine->settings) {
            own.push_back(&result);
        }
    }
    if (used.isEmpty() && own.empty()) {
        // No heading without a table under it.
        return {};
    }
    QString html = "<h2>" + Escaped(Text(kSettings)) + "</h2>\n";
    // Walks the site's profiles, not the names found, so the tables follow the site's order. A
    // name that the site has no profile for gives no table.
    for (auto profile = report.site.profiles.cbegin(); profile != report.site.profiles.cend();
         ++profile) {
        if (used.contains(profile.key())) {
            html += SettingsTable(Text(kProfile).arg(profile.key()), profile.value());
        }
    }
    for (const SiteResult* result : own) {
        const QString name =
            result->name.isEmpty() ? QString() : Text(kNameInBrackets).arg(result->name);
        const SiteMachine* machine = MachineOf(report, *result);
        // Both pointers hold: a result came into `own` only after its machine was found to have
        // settings.
        html += SettingsTable(Text(kOwnSettingsOf).arg(result->line, Hex(result->address), name),
                              *machine->settings, machine->outputs);
    }
    return html;
}

// The outputs that have a name, "CH1 投影机 · CH2 功放 1"; empty when none has.
QString NamedOutputs(const std::optional<OutputNames>& outputs) {
    QStringList named;
    // The optional is tested in the loop's condition, so without names the loop does not run and
    // the joined text is empty.
    for (int channel = 1; outputs && channel <= kOutputCount; ++channel) {
        if (!(*outputs)[static_cast<std::size_t>(channel - 1)].isEmpty()) {
            named << OutputLabel(outputs, channel);
        }
    }
    return named.join(Text(kBriefSeparator));
}

QString LineSection(const SiteReport& report, const SiteLine& line) {
    const std::vector<const SiteResult*> rows = ResultsOf(report, line.name);
    // A line the run did not cover has no results and gets no section.
    if (rows.empty()) {
        return {};
    }
    QString html =
        "<h2>" +
        Escaped(Text(kLineHeading).arg(line.name, line.port).arg(line.baud.value_or(9600))) +
        "</h2>\n";
    if (const QString cause = PortCause(rows); !cause.isEmpty()) {
        html += "<p class=\"port\">" + Escaped(Text(kPortFailed).arg(cause)) + "</p>\n";
    }
    html += TableStart("machines", kColumnWidths) + HeadRow(kColumns, kColumnWidths) + "<tbody>\n";
    for (const SiteResult* result : rows) {
        const SiteMachine* machine = MachineOf(report, *result);
        // Stays empty when the result's machine is not in the site; the row is still written, from
        // the result alone.
        QString settings;
        if (machine != nullptr) {
            settings =
                machine->profile ? Text(kProfile).arg(*machine->profile) : Text(kOwnSettings);
        }
        html +=
            "<tr>" + Cell("td", result->name, kColumnWidths, 0, false) +
            Cell("td", Hex(result->address), kColumnWidths, 1, false) +
            Cell("td", settings, kColumnWidths, 2, false) +
            Cell("td", SiteOutcomeText(*result), kColumnWidths, 3, false, OutcomeClass(*result)) +
            Cell("td", result->at.toString("HH:mm:ss"), kColumnWidths, 4, false) + "</tr>\n";
        // Named outputs show once: a machine's own settings table names them, a profile's
        // cannot, so they go under its row.
        if (machine != nullptr && machine->profile) {
            if (const QString names = NamedOutputs(machine->outputs); !names.isEmpty()) {
                html += "<tr><td class=\"outputs\" colspan=\"" +
                        QString::number(std::size(kColumnWidths)) + "\">" +
                        Escaped(Text(kOutputNames).arg(names)) + "</td></tr>\n";
            }
        }
    }
    return html + "</tbody>\n</table>\n";
}

QString SignOffSection() {
    QString html = "<h2>" + Escaped(Text(kSignOff)) + "</h2>\n" +
                   TableStart("signoff", kSignOffWidths) + "<tbody>\n";
    // This table has no head row, so the cells of its first body row carry the widths.
    bool first = true;
    for (const char* who : {kTechnicianSigns, kCustomerSigns}) {
        html += "<tr>" + Cell("th", Text(who), kSignOffWidths, 0, first) +
                Cell("td", QString(), kSignOffWidths, 1, first) +
                Cell("th", Text(kSignDate), kSignOffWidths, 2, first) +
                Cell("td", QString(), kSignOffWidths, 3, first) + "</tr>\n";
        first = false;
    }
    return html + "</tbody>\n</table>\n";
}

// Each printed page's header and footer, for the browsers that print @page margin boxes.
QString PageBoxes(const SiteReport& report) {
    // Quoted first, then the places are swapped for counters: each quote added closes the string,
    // names a counter and opens the string again. The result reads "第 " counter(page) " 页，共 "
    // counter(pages) " 页". The other way round, CssString() would escape those quotes.
    QString page = CssString(Text(kPage));
    page.replace("%1", "\" counter(page) \"").replace("%2", "\" counter(pages) \"");
    const QString box = "  @%1 { content: %2; font-size: 8pt; }\n";
    return "@page { size: A4; margin: 18mm 12mm 16mm;\n" +
           box.arg("top-left", CssString(report.site.texts.name)) +
           box.arg("top-right", CssString(SiteReportKind(report))) +
           box.arg("bottom-left", CssString(SiteReportDate(report))) +
           box.arg("bottom-right", page) + "}\n";
}

}  // namespace

SiteTotals CountResults(const std::vector<SiteResult>& results) {
    SiteTotals totals;
    for (const SiteResult& result : results) {
        // One result of an apply is enough.
        totals.applied = totals.applied || result.operation == SiteResult::Apply;
        // A machine that could not be read before the write counts as its row says why: one
        // that did not answer is 没有回复, as it is after a check.
        const SiteResult::Outcome outcome =
            result.outcome == SiteResult::NotRead ? result.readOutcome : result.outcome;
        // Each result adds to one count. There is no default, so an outcome added later must be
        // given a place here or it goes uncounted.
        switch (outcome) {
            case SiteResult::Matched:
                ++totals.matched;
                break;
            case SiteResult::Differs:
                ++totals.differs;
                break;
            case SiteResult::NoReply:
                ++totals.noReply;
                break;
            case SiteResult::WriteCut:
                ++totals.writeCut;
                break;
            case SiteResult::BadCheck:
            case SiteResult::PortLost:
            case SiteResult::Cancelled:
            case SiteResult::NotRead:
                ++totals.unfinished;
                break;
        }
    }
    return totals;
}

QString TotalsText(const SiteTotals& totals) {
    // Three machines matched and one differing read "一致 3 台 · 不一致 1 · 没有回复 0 · 未完成 0".
    QString text = Text(kTotals)
                       .arg(totals.matched)
                       .arg(totals.differs)
                       .arg(totals.noReply)
                       .arg(totals.unfinished);
    // A check writes nothing, so nothing of it can be cut short.
    if (totals.applied || totals.writeCut > 0) {
        text += Text(kTotalsWriteCut).arg(totals.writeCut);
    }
    return text;
}

QString SettingsBrief(const MachineSettings& settings) {
    // The short form shows the stored numbers, not times: a value of 3 is "3" here and "1.5 秒" in
    // SettingsTimes(). Minutes are marked with an m, "3m".
    QString text = Text(kPowerOn);
    for (int i = 0; i < kDelayEntries; ++i) {
        // The first kDelayOutputs entries are the power-on delays and the rest the power-off ones,
        // so the second word goes in where the second half begins.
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

QString SettingsTimes(const MachineSettings& settings) {
    QString text = Text(kPowerOn) + u' ';
    for (int i = 0; i < kDelayEntries; ++i) {
        if (i == kDelayOutputs) {
            // The start of the second half gets the wider separator; the branch below puts the
            // comma between neighbours of the same half and none before the first.
            text += Text(kBriefSeparator) + Text(kPowerOff) + u' ';
        } else if (i > 0) {
            text += Text(kTimeSeparator);
        }
        text += DelayTime(settings.delays[static_cast<std::size_t>(i)]);
    }
    text += Text(kBriefSeparator) +
            QString::fromStdString(CascadeText(CascadeByte(settings.cascaded))) +
            Text(kBriefSeparator) + QString::fromStdString(LockText(LockByte(settings.locked)));
    return text;
}

QString DelayTime(const Delay& delay) {
    if (delay.minutes) {
        return Text(kMinutes).arg(delay.value);
    }
    // Without `minutes` the value counts half seconds: 5 gives 2 and a remainder, so "2.5 秒",
    // while 4 gives "2 秒". The whole part and the ".5" are joined as text, with no rounding.
    return Text(kSeconds).arg(QString::number(delay.value / 2) +
                              (delay.value % 2 != 0 ? ".5" : ""));
}

QString SiteReportBody(const SiteReport& report) {
    const Site& site = report.site;
    QString html;
    html += "<h1>" + Escaped(SiteReportTitle(report)) + "</h1>\n";
    // Comes right under the title, so that a reader does not take the settings listed further down
    // for written ones.
    if (NothingWritten(report)) {
        html += "<p class=\"nothing\">" + Escaped(Text(kNothingWritten)) + "</p>\n";
    }
    html += TableStart("texts", kTextsWidths) + "<tbody>\n";
    bool first = true;
    // This table has no head row either. The first call writes the widths and clears `first`, so
    // whichever row is first must go through here.
    const auto row = [&html, &first](const char* head, const QString& value) {
        html += "<tr>" + Cell("th", Text(head), kTextsWidths, 0, first) +
                Cell("td", value, kTextsWidths, 1, first) + "</tr>\n";
        first = false;
    };
    row(kSiteName, site.texts.name);
    row(kProject, site.texts.project);
    row(kCustomer, site.texts.customer);
    row(kTechnician, site.texts.technician);
    row(kNote, site.texts.note);
    row(kWhen, report.at.toString("yyyy-MM-dd HH:mm:ss"));
    row(kVersion, report.version);
    row(kDone, Text(report.operation == SiteResult::Apply ? kApplied : kChecked));
    // A check makes no backup, so the row appears for an apply only, with "无" when the report
    // names none.
    if (report.operation == SiteResult::Apply) {
        row(kBackup, report.backup.isEmpty() ? Text(kNoBackup) : report.backup);
    }
    html += "</tbody>\n</table>\n";
    html += "<p class=\"totals\">" + Escaped(TotalsText(CountResults(report.results))) + "</p>\n";
    html += AttentionSection(report);
    html += SettingsSection(report);
    // The site's order of lines, which AttentionSection() follows too.
    for (const SiteLine& line : site.lines) {
        html += LineSection(report, line);
    }
    html += SignOffSection();
    return html;
}

QString SiteReportKind(const SiteReport& report) {
    const QString kind = SiteReportKind(report.operation);
    const QString cut = CutShortBy(report);
    // A cancelled apply reads "调试报告（未完成：已取消）"; a run that did every machine keeps the plain kind.
    // The title and the page header both take it from here.
    return cut.isEmpty() ? kind : Text(kUnfinishedKind).arg(kind, cut);
}

QString SiteReportKind(SiteResult::Operation operation) {
    return Text(operation == SiteResult::Apply ? kApplyKind : kCheckKind);
}

QString SiteReportTitle(const SiteReport& report) {
    // The space belongs to the name, so a site without one leaves no blank at the end.
    return SiteReportKind(report) +
           (report.site.texts.name.isEmpty() ? "" : " " + report.site.texts.name);
}

QString SiteReportDate(const SiteReport& report) {
    // To the minute, for the foot of a page; the table in the body gives the seconds as well.
    return report.at.toString("yyyy-MM-dd HH:mm");
}

QString SiteReportPageText(int page, int pages) {
    // From the same pattern as the browser's page box in PageBoxes(), so both kinds of print
    // number their pages alike.
    return Text(kPage).arg(page).arg(pages);
}

QByteArray SiteReportHtml(const SiteReport& report) {
    const QString html =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\" />\n<title>" +
        Escaped(SiteReportTitle(report)) + "</title>\n<style>\n" + PageBoxes(report) +
        Text(kStyle) + "</style>\n</head>\n<body>\n" + SiteReportBody(report) +
        "</body>\n</html>\n";
    // Must stay UTF-8, as the page's meta element says so.
    return html.toUtf8();
}

bool IsPdfReportPath(const QString& path) {
    // In either case, so "Report.PDF" is a PDF too.
    return path.endsWith(".pdf", Qt::CaseInsensitive);
}

QString SiteReportPathError(const QString& path) {
    // Looks at the name's ending and the folder only; whether the file can be written shows when
    // it is saved.
    if (!IsPdfReportPath(path) && !path.endsWith(".html", Qt::CaseInsensitive) &&
        !path.endsWith(".htm", Qt::CaseInsensitive)) {
        return Text(kNotReport).arg(path);
    }
    // Known before anything is sent, rather than once the run is over.
    if (!QFileInfo(path).absoluteDir().exists()) {
        // A relative path is taken from the current folder, and the message gives it in full so
        // that the reader sees which folder was meant.
        return Text(kNoReportFolder).arg(QFileInfo(path).absolutePath());
    }
    return {};
}

QString SaveFileWhole(const QString& path, const QString& cannotWrite,
                      const std::function<QString(QIODevice&)>& fill) {
    // QSaveFile collects the content apart from the target and puts it in place on commit(), so a
    // report already at `path` stays whole until then.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        // `cannotWrite` is the caller's pattern: %1 takes the path and %2 the reason.
        return QString(cannotWrite).arg(path, FileErrorText(path, file));
    }
    // An empty text from `fill` means success. Otherwise its message is returned as it is, and the
    // cancel makes sure that the half-made content does not replace the file.
    if (QString error = fill(file); !error.isEmpty()) {
        file.cancelWriting();
        return error;
    }
    // Fails as well when an earlier write to the file did, so `fill` need not check each write.
    if (!file.commit()) {
        return QString(cannotWrite).arg(path, FileErrorText(path, file));
    }
    return {};
}

QString SaveSiteReport(const QString& path, const std::function<QString(QIODevice&)>& fill) {
    return SaveFileWhole(path, Text(kCannotWrite), fill);
}

QString WriteSiteReportHtml(const QString& path, const SiteReport& report) {
    // The report is captured by reference, which holds because the function is called before
    // SaveSiteReport() returns.
    return SaveSiteReport(path, [&report](QIODevice& file) {
        file.write(SiteReportHtml(report));  // a failed write shows in the commit
        return QString();
    });
}

}  // namespace cmdlookup
