// apply's backup: where it goes, and every machine as it was, written before anything is
// written to any machine; then the writes begin.
#include <QDir>
#include <QFileInfo>

#include "settings/file_errors.h"
#include "settings/text_helpers.h"
#include "site/run/site_run_parts.h"

namespace cmdlookup {

namespace {

// The backup's name beside the site file: %1 the site file's name, %2 the date and time, %3 a
// number when that name is taken.
constexpr char kBackupName[] = "%1-备份-%2%3.json";
constexpr char kBackupExists[] = "备份文件已存在，不会覆盖：%1";
constexpr char kBackupFolder[] = "备份文件的文件夹不存在：%1";
// %1 the backup's path, %2 why (SystemErrorText).
constexpr char kBackupNotWritable[] = "无法写入备份文件 %1：%2";

}  // namespace

QString SiteBackupPath(const QString& sitePath, const QDateTime& at) {
    const QFileInfo site(sitePath);
    const QString stamp = at.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1;; ++n) {
        const QString name = Text(kBackupName)
                                 .arg(site.completeBaseName(), stamp,
                                      n == 1 ? QString() : QStringLiteral("-%1").arg(n));
        const QString path = site.path() == "." ? name : site.dir().filePath(name);
        if (!QFileInfo::exists(path)) {
            return path;
        }
    }
}

QString SiteBackupPathError(const QString& backupPath) {
    const QFileInfo info(backupPath);
    if (info.exists() || info.isSymLink()) {
        return Text(kBackupExists).arg(backupPath);
    }
    if (!info.absoluteDir().exists()) {
        return Text(kBackupFolder).arg(info.absolutePath());
    }
    // Tried where it goes before anything is sent, rather than found once the machines are read.
    if (const QString why = WriteTrialError(backupPath); !why.isEmpty()) {
        return Text(kBackupNotWritable).arg(backupPath, why);
    }
    return {};
}

bool SiteRun::startApply(const Site& site, const QString& backupPath, const QStringList& lines) {
    if (QString error = SiteBackupPathError(backupPath); !error.isEmpty()) {
        error_ = error;
        return false;
    }
    if (!prepare(site, lines)) {
        return false;
    }
    operation_ = SiteResult::Apply;
    phase_ = Phase::Read;
    backupPath_ = backupPath;
    startLines();
    return true;
}

void SiteRun::readDone() {
    // The backup: every machine that was read, as it was, before anything is written.
    Site backup;
    backup.texts = site_.texts;
    for (const auto& line : lines_) {
        backup.lines.push_back(line->line);
    }
    for (std::size_t i = 0; i < present_.size(); ++i) {
        if (present_[i]) {
            SiteMachine machine = site_.machines[i];
            machine.profile.reset();
            machine.settings = *present_[i];
            machine.settings->source.reset();
            backup.machines.push_back(machine);
        }
    }
    ShareProfiles(backup);
    if (!backupOf_.isEmpty()) {
        backup.backupOf = QFileInfo(backupPath_)
                              .absoluteDir()
                              .relativeFilePath(QFileInfo(backupOf_).absoluteFilePath());
    }
    if (backup.machines.empty()) {
        // Nothing could be read, so nothing is written, and there is nothing to keep.
        phase_ = Phase::Write;
        lineDone();
        return;
    }
    QString error;
    if (QFileInfo::exists(backupPath_)) {
        error = Text(kBackupExists).arg(backupPath_);
    } else {
        error = WriteSiteFile(backupPath_, backup);
        if (!error.isEmpty()) {
            // In the user's words where the system's reason is known.
            if (const QString why = WriteTrialError(backupPath_); !why.isEmpty()) {
                error = Text(kBackupNotWritable).arg(backupPath_, why);
            }
        }
    }
    if (!error.isEmpty()) {
        error_ = error;
        phase_ = Phase::Write;
        for (std::size_t i = 0; i < present_.size(); ++i) {
            if (present_[i]) {
                SiteResult result = resultFor(i);
                result.outcome = SiteResult::Cancelled;
                report(result);
            }
        }
        lineDone();
        return;
    }
    backupWritten_ = true;
    emit backupWritten(backupPath_);
    phase_ = Phase::Write;
    for (auto& line : lines_) {
        line->done = !line->open;
    }
    for (auto& line : lines_) {
        std::vector<std::size_t> readable;
        for (std::size_t index : line->machines) {
            if (present_[index]) {
                readable.push_back(index);
            }
        }
        if (line->open) {
            line->start(readable);
        } else {
            // Read, but its port failed before the write: not written.
            for (std::size_t index : readable) {
                SiteResult result = resultFor(index);
                result.outcome = SiteResult::PortLost;
                result.portMessage = line->portError;
                report(result);
            }
        }
    }
    lineDone();
}

}  // namespace cmdlookup
