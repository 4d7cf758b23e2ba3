#include "window/site/site_run_panel.h"

#include <QFileInfo>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "window/shared/device_format.h"
#include "window/site/site_texts.h"

namespace cmdlookup {

namespace t = site_texts;

SiteRunPanel::SiteRunPanel(QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    hide();

    connect(&run_, &SiteRun::lineProgress, this, [this](const QString& line, int done, int total) {
        const std::vector<SiteLine>& lines = run_.site().lines;
        for (std::size_t i = 0; i < lines.size() && i < progress_.size(); ++i) {
            if (lines[i].name == line && progress_[i] != nullptr) {
                progress_[i]->setRange(0, total);
                progress_[i]->setValue(done);
            }
        }
    });
    connect(&run_, &SiteRun::machineDone, this, [this](const SiteResult& result) {
        if (running_ != Running::Scan) {
            emit machineDone(result);
        }
    });
    connect(&run_, &SiteRun::portFailed, this, [this](const QString& line, const QString& message) {
        portFailures_ << QString(t::kPortFailed).arg(shownLineName(line), message);
    });
    connect(&run_, &SiteRun::backupWritten, this, [this](const QString& path) {
        // The writes begin: each bar counts them from none, not the reads that ended.
        const std::vector<SiteLine>& lines = run_.site().lines;
        for (std::size_t i = 0; i < lines.size() && i < progress_.size(); ++i) {
            if (progress_[i] != nullptr) {
                progress_[i]->setValue(0);
                progress_[i]->setFormat(QString(t::kWriteProgress).arg(lines[i].name));
            }
        }
        emit noted(QString(t::kBackupWritten).arg(path), false);
    });
    connect(&run_, &SiteRun::finished, this, &SiteRunPanel::handleFinished);
}

SiteRunPanel::~SiteRunPanel() {
    run_.disconnect(this);
    run_.cancel();
}

void SiteRunPanel::startScan(const Site& site, int from, int to) {
    scanLineNames_.clear();
    for (const SiteLine& line : site.lines) {
        scanLineNames_.push_back(line.name);
    }
    begin(Running::Scan, site, std::max(to - from + 1, 1),
          [&] { return run_.startScan(site.lines, from, to); });
}

void SiteRunPanel::startCheck(const Site& site, const QStringList& lines) {
    begin(Running::Check, site, 0, [&] { return run_.startCheck(site, lines); });
}

void SiteRunPanel::startApply(const Site& site, const QString& backup, const QStringList& lines,
                              const QString& backupOf) {
    run_.setBackupOf(backupOf);
    begin(Running::Apply, site, 0, [&] { return run_.startApply(site, backup, lines); });
}

void SiteRunPanel::cancel() {
    run_.cancel();
}

void SiteRunPanel::forgetReport() {
    report_.reset();
}

void SiteRunPanel::removeBars() {
    for (QProgressBar* bar : progress_) {
        delete bar;
    }
    progress_.clear();
    hide();
}

// Everything the run reports is heard from its start on: a line whose port fails at once reports
// before the start returns, and a run whose every line fails so has ended by then.
void SiteRunPanel::begin(Running what, const Site& site, int scanCount,
                         const std::function<bool()>& start) {
    removeBars();
    // A bar a line that has work, in the order of the site's lines, which the run keeps.
    for (const SiteLine& line : site.lines) {
        const auto count =
            what == Running::Scan
                ? scanCount
                : std::count_if(site.machines.begin(), site.machines.end(),
                                [&](const SiteMachine& m) { return m.line == line.name; });
        QProgressBar* bar = nullptr;
        if (count > 0) {
            bar = new QProgressBar;
            bar->setRange(0, static_cast<int>(count));
            bar->setValue(0);
            bar->setFormat(
                QString(what == Running::Apply ? t::kReadProgress : t::kProgress).arg(line.name));
            layout_->addWidget(bar);
        }
        progress_.push_back(bar);
    }
    setVisible(!progressBars().isEmpty());
    portFailures_.clear();
    running_ = what;
    lastRun_ = what;
    emit runningChanged(true);
    emit noted(t::kRunning, false);
    if (!start()) {
        running_ = Running::None;
        emit runningChanged(false);
        emit noted(run_.error(), true);
        removeBars();
    }
}

void SiteRunPanel::handleFinished(bool cancelled) {
    const Running was = std::exchange(running_, Running::None);
    emit runningChanged(false);
    if (was == Running::Scan) {
        if (cancelled) {
            emit noted(t::kScanCancelled, false);
            return;
        }
        emit scanned();
        return;
    }
    SiteReport report;
    report.site = run_.site();
    report.operation = was == Running::Apply ? SiteResult::Apply : SiteResult::Check;
    report.at = QDateTime::currentDateTime();
    report.version = QStringLiteral(CMDLOOKUP_VERSION);
    report.backup = QFileInfo(run_.backupPath()).fileName();
    report.results = run_.results();
    if (!run_.error().isEmpty()) {
        // The backup could not be written: nothing was.
        emit noted(run_.error(), true);
        return;
    }
    const SiteTotals totals = CountResults(report.results);
    QStringList lines;
    lines << QString(cancelled ? t::kCancelled : t::kFinished).arg(TotalsText(totals));
    if (!report.backup.isEmpty()) {
        lines << QString(t::kBackupWritten).arg(run_.backupPath());
    }
    lines << portFailures_;
    report_ = std::move(report);
    const bool allMatched = totals.differs == 0 && totals.noReply == 0 && totals.unfinished == 0;
    emit noted(lines.join(u'\n'), !allMatched);
}

bool SiteRunPanel::scanFaults(QStringList* lines) const {
    bool fault = !portFailures_.isEmpty();
    for (const ScanFinding& finding : run_.findings()) {
        if (!finding.error.isEmpty()) {
            *lines << QString(t::kScanNotKept)
                          .arg(shownLineName(finding.line), Hex(finding.address), finding.error);
            fault = true;
        }
    }
    *lines << portFailures_;
    return fault;
}

// A scan names its lines by their place (1号线, 2号线, …); the table's own names are shown.
QString SiteRunPanel::shownLineName(const QString& runName) const {
    if (running_ != Running::Scan && lastRun_ != Running::Scan) {
        return runName;
    }
    const std::vector<SiteLine>& lines = run_.site().lines;
    for (std::size_t i = 0; i < lines.size() && i < scanLineNames_.size(); ++i) {
        if (lines[i].name == runName) {
            return scanLineNames_[i];
        }
    }
    return runName;
}

QList<QProgressBar*> SiteRunPanel::progressBars() const {
    QList<QProgressBar*> bars;
    for (QProgressBar* bar : progress_) {
        if (bar != nullptr) {
            bars << bar;
        }
    }
    return bars;
}

}  // namespace cmdlookup
