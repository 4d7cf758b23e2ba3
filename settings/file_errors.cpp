/*
 * Turns errno values and QFileDevice errors into short phrases by searching two constant tables.
 * WriteTrialError learns whether a folder takes files by making one there and deleting it, and
 * reads errno straight after the attempt. FileErrorText runs that trial first and turns to the
 * device's own error only when the trial succeeds. ReadErrorText makes no trial: it asks about the
 * path in a fixed order.
 */
#include "settings/file_errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace cmdlookup {

namespace {

struct ErrorText {
    int error;
    const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {EACCES, "没有写入权限"},       {EPERM, "没有写入权限"},
    {ENOENT, "文件夹不存在"},       {ENOTDIR, "路径中有一项不是文件夹"},
    {EISDIR, "这是一个文件夹"},     {EROFS, "文件系统是只读的"},
    {ENOSPC, "磁盘已满"},
#ifdef EDQUOT
    {EDQUOT, "超出磁盘配额"},
#endif
    {ENAMETOOLONG, "路径太长"},
#ifdef ELOOP
    {ELOOP, "符号链接层数太多"},
#endif
    {EMFILE, "打开的文件太多"},     {ENFILE, "打开的文件太多"},
    {EIO, "存储设备读写出错"},      {EBUSY, "文件正被占用"},
    {EINVAL, "名称不能用作文件名"},
};
constexpr char kOtherError[] = "系统错误 %1";
// A folder that is there but takes no new file (/proc, /sys): the system says ENOENT of it.
constexpr char kNoNewFiles[] = "这个文件夹里不能新建文件";

// What a file reports when the folder let a file be made after all.
struct DeviceErrorText {
    QFileDevice::FileError error;
    const char* text;
};
constexpr DeviceErrorText kDeviceErrors[] = {
    {QFileDevice::ReadError, "读取出错"},
    {QFileDevice::WriteError, "写入出错（磁盘可能已满）"},
    {QFileDevice::FatalError, "无法写入"},
    {QFileDevice::ResourceError, "系统资源不足（磁盘可能已满）"},
    {QFileDevice::OpenError, "无法创建文件"},
    {QFileDevice::AbortError, "写入被中断"},
    {QFileDevice::TimeOutError, "写入超时"},
    {QFileDevice::RemoveError, "无法删除旧文件"},
    {QFileDevice::RenameError, "无法替换已有的文件"},
    {QFileDevice::PositionError, "写入出错"},
    {QFileDevice::ResizeError, "写入出错"},
    {QFileDevice::PermissionsError, "没有写入权限"},
    {QFileDevice::CopyError, "写入出错"},
};
constexpr char kUnknownDeviceError[] = "无法写入";
constexpr char kNoFileName[] = "没有给出文件名";
constexpr char kNoSuchFile[] = "文件不存在";
constexpr char kNotReadable[] = "没有读取权限";
constexpr char kCannotRead[] = "读取出错";

// The name of the file made to try a folder: hidden, and the program's own.
constexpr char kTrialName[] = ".cmdlookup-写入测试-%1-%2";

// The exclusive flag makes an existing file an error (EEXIST) instead of opening it, so the trial
// can't touch a file of the same name, and WriteTrialError knows to take the next one.
int OpenNew(const QString& path) {
#ifdef Q_OS_WIN
    return _wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                  _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    return ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC,
                  0600);
#endif
}

// Closed before it is deleted, since Windows refuses to delete a file that is still open this way.
void CloseAndRemove(int fd, const QString& path) {
#ifdef Q_OS_WIN
    _close(fd);
    _wunlink(reinterpret_cast<const wchar_t*>(path.utf16()));
#else
    ::close(fd);
    ::unlink(QFile::encodeName(path).constData());
#endif
}

}  // namespace

QString SystemErrorText(int error) {
    for (const ErrorText& e : kErrorTexts) {
        if (e.error == error) {
            return QString::fromUtf8(e.text);
        }
    }
    // An error outside the table keeps its number, so that it can still be looked up.
    return QString::fromUtf8(kOtherError).arg(error);
}

QString WriteTrialError(const QString& path) {
    const QFileInfo info(path);
    // Asked first because the trial is made in the parent folder: it would succeed there and hide
    // that the path itself is a folder.
    if (info.isDir()) {
        return SystemErrorText(EISDIR);
    }
    const QDir folder = info.absoluteDir();
    // A name already taken moves on to the next n. After n = 100, the 101st name, EEXIST itself is
    // reported; it isn't in kErrorTexts, so it reads as 系统错误 with its number.
    for (int n = 0;; ++n) {
        const QString trial = folder.filePath(
            QString::fromUtf8(kTrialName).arg(QCoreApplication::applicationPid()).arg(n));
        errno = 0;
        const int fd = OpenNew(trial);
        if (fd >= 0) {
            CloseAndRemove(fd, trial);
            return {};
        }
        // Must come before the general case, where ENOENT would read as 文件夹不存在 although the folder
        // is there.
        if (errno == ENOENT && folder.exists()) {
            return QString::fromUtf8(kNoNewFiles);
        }
        if (errno != EEXIST || n >= 100) {
            return SystemErrorText(errno);
        }
    }
}

QString FileErrorText(const QString& path, const QFileDevice& file) {
    if (QString trial = WriteTrialError(path); !trial.isEmpty()) {
        return trial;
    }
    for (const DeviceErrorText& e : kDeviceErrors) {
        if (e.error == file.error()) {
            return QString::fromUtf8(e.text);
        }
    }
    return QString::fromUtf8(kUnknownDeviceError);
}

QString ReadErrorText(const QString& path, const QFileDevice& file) {
    const QFileInfo info(path);
    // Asked before exists(), which is false for an empty path too and would give the less exact
    // 文件不存在.
    if (path.isEmpty()) {
        return QString::fromUtf8(kNoFileName);
    }
    if (!info.exists()) {
        return QString::fromUtf8(kNoSuchFile);
    }
    if (info.isDir()) {
        return SystemErrorText(EISDIR);
    }
    if (!info.isReadable() || file.error() == QFileDevice::PermissionsError) {
        return QString::fromUtf8(kNotReadable);
    }
    return QString::fromUtf8(kCannotRead);
}

}  // namespace cmdlookup
