// The operations on a whole site: every line at once, one link a line (opened from the line's
// port, baud, framing, timeout and pause), the machines of a line in turn; one result a machine.
//
// - check: 机器查询 to every machine, every field compared with the file.
// - apply: first every machine is read into a backup site file (written before anything is
//   written to any machine; an existing file is never replaced; identical settings share one
//   profile, as a scan's do), then each machine that could
//   be read gets its settings with the read-back check of SettingsWriter. A machine that could
//   not be read is not written, and its result says so.
// - scan: each port a line, every address of a range asked with 机器查询, and a site file made of
//   the machines that answered (identical settings share one profile, names left empty).
//
// A line whose port cannot be opened, or fails, ends its own machines (PortLost); the other
// lines go on. cancel() ends every line: what was not done is Cancelled; a scan keeps what each
// line found until then. Qt Core only (no Gui).
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "device/machine_settings.h"
#include "link/serial_settings.h"
#include "site/file/site_file.h"

namespace cmdlookup {

// The serial settings of a line, its defaults those of the command line; the pause after each
// written frame goes to `pauseMs`.
SerialSettings LineSerialSettings(const SiteLine& line, int* pauseMs);

// Where an apply keeps its backup unless told otherwise: beside the site file at `sitePath`, its
// name carrying the date and time `at` (SITE-备份-yyyyMMdd-HHmmss.json, -2, -3, … after it when
// that is taken); never a file that exists.
QString SiteBackupPath(const QString& sitePath, const QDateTime& at = QDateTime::currentDateTime());
// Why a backup cannot be written at `backupPath` (a file is there, its folder is missing or
// takes no file), before anything is sent; empty when it can.
QString SiteBackupPathError(const QString& backupPath);

// Why a site cannot be run before anything is sent: a port name that is no port (a URL of
// another form, a host that does not resolve); empty when it can.
QString SitePortsError(const Site& site);
// Why `lines` cannot run together: two of them on one port (by two names of one device, or one
// server port), named both; empty when each has its own.
QString SharedPortError(const std::vector<SiteLine>& lines);

struct SiteResult {
    enum Outcome {
        Matched,    // check: every field as the file has it; apply: written, read back the same
        Differs,    // at least one field differs (see differences())
        NoReply,    // 机器查询 went unanswered
        BadCheck,   // the reply's check byte failed, or its settings cannot be kept
        PortLost,   // the line's port could not be opened, or failed, before the machine was done
        Cancelled,  // cancelled before the machine was done
        NotRead,    // apply: its present settings could not be read first, so it was not written
        WriteCut,   // apply: cancelled or its port lost after some of its frames went out, so
                    // what it holds now is not known (the backup is the way back)
    };
    enum Operation { Check, Apply };
    Operation operation = Check;
    std::size_t machine = 0;  // its index in the site's machines
    QString line;
    std::uint8_t address = 0;
    QString name;
    Outcome outcome = Cancelled;
    // NotRead: why (NoReply, BadCheck, PortLost or Cancelled); WriteCut: what cut the write
    // short (PortLost or Cancelled).
    Outcome readOutcome = Cancelled;
    // PortLost (and NotRead for a lost port): why the line's port could not be opened or failed,
    // in the port's own words (找不到串口, 没有权限, 服务器拒绝连接, …); empty when not known.
    QString portMessage;
    std::vector<FieldCheck> checks;  // every field, when a reply was read
    // The names of its outputs, when the site file gives them: a differing delay of a named
    // output reads "开机延时 CH3 功放 1".
    std::optional<OutputNames> outputs = std::nullopt;
    QDateTime at;  // when the result came
    // How often its reply was asked for: more than once when one came damaged.
    int tries = 1;
    std::vector<FieldCheck> differences() const;
};

// The result in one line, as the command line prints it: "1号线 地址 03（3楼配电间）：一致",
// "… 不一致：开机延时 CH1 文件 30 = 15秒，机器 1 = 0.5秒" (an output with a name: "开机延时 CH1
// 投影机 文件 …"), "… 已写入，读回一致", "… 写入前没有回复，未写入", "… 找不到串口
// /dev/ttyUSB7" (a port's own words when it failed), "…
// 写入中途取消，机器状态未知（可用备份恢复）", …
QString SiteResultText(const SiteResult& result);
// The outcome alone (no line, address or name), as the report shows it.
QString SiteOutcomeText(const SiteResult& result);

// A machine found by a scan, and why one that answered is not in the site.
struct ScanFinding {
    QString line;
    std::uint8_t address = 0;
    QString error;  // empty when its settings are in the site
};

class SiteRun final : public QObject {
    Q_OBJECT

public:
    explicit SiteRun(QObject* parent = nullptr);
    ~SiteRun() override;

    // Reads every machine of `site` on `lines` (all when empty) and compares it with the file.
    // Returns false, with error(), when nothing could be started.
    bool startCheck(const Site& site, const QStringList& lines = {});
    // Reads every machine into a backup at `backupPath` (which must not exist), then writes.
    bool startApply(const Site& site, const QString& backupPath, const QStringList& lines = {});
    // The site file the next apply's backup is of (the backup names it, so that applying the
    // backup later is a restore of that site); none when not set.
    void setBackupOf(const QString& sitePath) { backupOf_ = sitePath; }
    // Scans `ports` (each a line) from..to and builds a site.
    bool startScan(const std::vector<SiteLine>& ports, int from, int to);
    // Scans each of `ports` for the addresses given for it (as many lists as ports), in order.
    bool startScan(const std::vector<SiteLine>& ports,
                   const std::vector<std::vector<std::uint8_t>>& addresses);
    // How often a damaged reply is asked for again on every line; when not set, each line's own
    // (the site file's `retries`), once by default.
    void setRetries(std::optional<int> retries) { retries_ = retries; }
    // Scans wait the full timeout at every address instead of learning their line.
    void setSteadyScan(bool steady) { steadyScan_ = steady; }
    void cancel();
    bool running() const { return running_; }
    QString error() const { return error_; }

    const Site& site() const { return site_; }
    // In the order of the site's machines (check, apply).
    const std::vector<SiteResult>& results() const { return results_; }
    // apply: the backup, once written (empty before, or when it could not be written: error()).
    QString backupPath() const { return backupWritten_ ? backupPath_ : QString(); }
    // scan: what was found, line by line as each line's scan ended (each by address; in the
    // site's line order once the run has finished); the site made of it is scannedSite().
    const std::vector<ScanFinding>& findings() const { return findings_; }
    const Site& scannedSite() const { return scanned_; }
    // The lines whose port failed, each with its message.
    const QStringList& portErrors() const { return portErrors_; }

signals:
    void lineProgress(const QString& line, int done, int total);
    void machineDone(const cmdlookup::SiteResult& result);
    void portFailed(const QString& line, const QString& message);
    // scan: `line`'s scan has ended, its machines in findings(); `complete` unless it was cut
    // short (cancelled, or its port lost), when findings() holds what it found until then.
    void lineScanned(const QString& line, bool complete);
    // apply: the backup is on disk; the writes begin.
    void backupWritten(const QString& path);
    void finished(bool cancelled);

private:
    struct LineRun;
    bool prepare(const Site& site, const QStringList& lines);
    void startLines();
    void lineDone();
    void readDone();
    void finishScan();
    void report(SiteResult result);
    SiteResult resultFor(std::size_t index) const;

    enum class Phase { Idle, Read, Write, Scan };
    Site site_;
    Phase phase_ = Phase::Idle;
    SiteResult::Operation operation_ = SiteResult::Check;
    std::vector<std::unique_ptr<LineRun>> lines_;
    std::vector<SiteResult> results_;
    std::vector<std::optional<MachineSettings>> present_;  // apply: what each machine had
    QString backupPath_;
    QString backupOf_;
    bool backupWritten_ = false;
    bool running_ = false;
    bool cancelled_ = false;
    QString error_;
    QStringList portErrors_;
    int from_ = 1;
    int to_ = 255;
    std::vector<std::vector<std::uint8_t>> scanAddresses_;  // one list a line
    std::optional<int> retries_;
    bool steadyScan_ = false;
    std::vector<ScanFinding> findings_;
    std::vector<std::optional<MachineSettings>> scannedSettings_;  // one a finding
    Site scanned_;
};

}  // namespace cmdlookup
