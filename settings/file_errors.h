// Why a file cannot be written, in the user's words rather than the system's (which may be
// English, and says "Operation not permitted" where a technician needs 没有写入权限).
//
// Before a run sends anything, the folder a report or a backup will go to is tried: a file is
// made there and removed again, so that a folder the user may not write to is found before the
// first machine is written, not after the last. Qt Core only.
#pragma once

#include <QFileDevice>
#include <QString>

namespace cmdlookup {

// The reason in a few words for the system's error number `error` (errno): 没有写入权限,
// 文件夹不存在, 磁盘已满, …
QString SystemErrorText(int error);

// Why nothing can be written at `path`: a file is made beside it (in its folder) and removed
// again; also a `path` that is a folder. Empty when it can be written; else the reason in a few
// words (SystemErrorText).
QString WriteTrialError(const QString& path);

// Why `file`, meant for `path`, could not be opened or written: the folder tried again for the
// system's reason, else the kind of failure the file reports.
QString FileErrorText(const QString& path, const QFileDevice& file);

// Why the file at `path` could not be opened for reading, in a few words: 没有给出文件名,
// 文件不存在, 这是一个文件夹, 没有读取权限, else the kind of failure `file` reports.
QString ReadErrorText(const QString& path, const QFileDevice& file);

}  // namespace cmdlookup
