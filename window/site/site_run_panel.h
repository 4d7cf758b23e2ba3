// The run of the 现场 window: a scan, a check or a write with its read-back check, every line at
// once (site/site_run.h), with a progress bar a line that has work, in the site's order; what it
// ends with is told as a note, and the last check or write kept as the commissioning report.
// Hidden while there are no bars.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "site/run/site_report.h"
#include "site/run/site_run.h"

class QProgressBar;
class QVBoxLayout;

namespace cmdlookup {

class SiteRunPanel final : public QWidget {
    Q_OBJECT

public:
    explicit SiteRunPanel(QWidget* parent = nullptr);
    ~SiteRunPanel() override;

    // Each refuses, with the run's message noted, what the run cannot start. A scan's lines are
    // named by the site's own names, as the tables show them.
    void startScan(const Site& site, int from, int to);
    void startCheck(const Site& site, const QStringList& lines = {});
    // `backupOf`: the site file the backup is of (SiteRun::setBackupOf).
    void startApply(const Site& site, const QString& backup, const QStringList& lines = {},
                    const QString& backupOf = {});
    void cancel();

    enum class Running { None, Scan, Check, Apply };
    bool running() const { return running_ != Running::None; }
    // What the last run was (None before the first).
    Running lastRun() const { return lastRun_; }
    SiteRun& run() { return run_; }
    // The last check or write, once ended.
    const std::optional<SiteReport>& report() const { return report_; }
    void forgetReport();
    // What the last scan could not keep and the lines whose port failed; true when there is any.
    bool scanFaults(QStringList* lines) const;
    // A line of the last run by the name the tables give it.
    QString shownLineName(const QString& runName) const;
    QList<QProgressBar*> progressBars() const;
    void removeBars();

signals:
    void runningChanged(bool running);
    // A machine's outcome in a check or a write; `result.machine` is its row.
    void machineDone(const cmdlookup::SiteResult& result);
    // A scan ended, not cancelled: its machines are in run().scannedSite().
    void scanned();
    void noted(const QString& text, bool error);

private:
    void begin(Running what, const Site& site, int scanCount, const std::function<bool()>& start);
    void handleFinished(bool cancelled);

    SiteRun run_;
    Running running_ = Running::None;
    Running lastRun_ = Running::None;
    std::vector<QString> scanLineNames_;  // the lines scanned, in the order given to the run
    QStringList portFailures_;            // the lines whose port failed in the run, and why
    std::optional<SiteReport> report_;
    QVBoxLayout* layout_ = nullptr;
    std::vector<QProgressBar*> progress_;  // a line's, in the site's order; none for an idle line
};

}  // namespace cmdlookup
