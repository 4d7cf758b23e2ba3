// The result of a machine of a site run, in the words the command line, the window and the report
// show.
#include <QStringList>

#include "link/machine_link.h"
#include "settings/text_helpers.h"
#include "site/run/output_names.h"
#include "site/run/site_run.h"

namespace cmdlookup {

namespace {

// A machine's result; %1 its line, %2 its address, %3 its name in brackets or nothing.
// check; NotRead and WriteCut are apply's own (kNotRead, kWriteCutCancelled, kWriteCutPort).
constexpr const char* kOutcomeTexts[] = {
    "一致", "不一致：", "没有回复", "回复校验错误", "串口已断开", "已取消", "", "",
};
// apply: the same outcomes after a write. PortLost and Cancelled come only to a machine none of
// whose frames had gone out.
constexpr const char* kWrittenTexts[] = {
    "已写入，读回一致",
    "读回不一致：",
    "没有回复，未确认写入",
    "读回的回复校验错误，未确认写入",
    "串口已断开，未写入",
    "已取消，未写入",
    "",
    "",
};
// A lost port's result in its own words: check, %1 the port's message; apply, a machine not
// written.
constexpr char kPortMessageWritten[] = "%1，未写入";
// apply, a machine that could not be read first: %1 why.
constexpr char kNotRead[] = "写入前读不出设置（%1），未写入";
constexpr const char* kNotReadReasons[] = {"",           "",      "没有回复", "回复无法读取",
                                           "串口已断开", "已取消"};
// apply, a machine that had some of its frames when the write was cut short: by a cancel, or by
// its port (%1 the port's message).
constexpr char kWriteCutCancelled[] = "写入中途取消，机器状态未知（可用备份恢复）";
constexpr char kWriteCutPort[] = "写入中途中断（%1），机器状态未知（可用备份恢复）";
constexpr char kPortLost[] = "串口已断开";
constexpr char kCheckDifference[] = "%1 文件 %2，机器 %3";
constexpr char kWriteDifference[] = "%1 写入 %2，读回 %3";
constexpr char kDifferenceSeparator[] = "；";

// A field as the decoding names it ("开机延时 CH3"), its output's name after the channel when the
// machine gives it one ("开机延时 CH3 功放 1").
QString FieldName(const FieldCheck& check, const std::optional<OutputNames>& outputs) {
    const QString name = QString::fromStdString(check.name);
    const QString channel = OutputLabel(std::nullopt, check.output);
    if (check.output < 1 || !name.endsWith(channel)) {
        return name;
    }
    return name.chopped(channel.size()) + OutputLabel(outputs, check.output);
}

}  // namespace

std::vector<FieldCheck> SiteResult::differences() const {
    std::vector<FieldCheck> fields;
    for (const FieldCheck& check : checks) {
        if (check.verdict == FieldCheck::Different) {
            fields.push_back(check);
        }
    }
    return fields;
}

QString SiteOutcomeText(const SiteResult& result) {
    const QString portMessage = result.portMessage.isEmpty() ? Text(kPortLost) : result.portMessage;
    if (result.outcome == SiteResult::NotRead) {
        return Text(kNotRead).arg(result.readOutcome == SiteResult::PortLost
                                      ? portMessage
                                      : Text(kNotReadReasons[result.readOutcome]));
    }
    if (result.outcome == SiteResult::WriteCut) {
        return result.readOutcome == SiteResult::PortLost ? Text(kWriteCutPort).arg(portMessage)
                                                          : Text(kWriteCutCancelled);
    }
    if (result.outcome == SiteResult::PortLost && !result.portMessage.isEmpty()) {
        return result.operation == SiteResult::Apply
                   ? Text(kPortMessageWritten).arg(result.portMessage)
                   : result.portMessage;
    }
    const bool written = result.operation == SiteResult::Apply;
    QString text = Text(written ? kWrittenTexts[result.outcome] : kOutcomeTexts[result.outcome]);
    if (result.outcome == SiteResult::Differs) {
        QStringList fields;
        for (const FieldCheck& check : result.differences()) {
            fields << Text(written ? kWriteDifference : kCheckDifference)
                          .arg(FieldName(check, result.outputs),
                               QString::fromStdString(check.wanted),
                               QString::fromStdString(check.readBack));
        }
        text += fields.join(Text(kDifferenceSeparator));
    }
    return text + TriesNote(result.tries);
}

QString SiteResultText(const SiteResult& result) {
    return SiteMachineHead(result.line, result.address, result.name) + SiteOutcomeText(result);
}

}  // namespace cmdlookup
