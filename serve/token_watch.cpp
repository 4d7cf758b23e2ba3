/*
 * Both watcher signals, for the file and for its folder, end in reread(), which renews the watch,
 * reads the file and compares the people found with people_ before announcing them.
 */
#include "serve/token_watch.h"

#include <QFileInfo>

namespace cmdlookup {

TokenFileWatch::TokenFileWatch(const QString& path, std::vector<Person> people, QObject* parent)
    : QObject(parent), path_(QFileInfo(path).absoluteFilePath()), people_(std::move(people)) {
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &TokenFileWatch::reread);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &TokenFileWatch::reread);
    watch();
}

void TokenFileWatch::watch() {
    // A file replaced by a rename is a new file: watched again each time.
    if (!watcher_.files().contains(path_) && QFileInfo::exists(path_)) {
        watcher_.addPath(path_);
    }
    const QString folder = QFileInfo(path_).absolutePath();
    if (!watcher_.directories().contains(folder)) {
        watcher_.addPath(folder);
    }
}

void TokenFileWatch::reread() {
    watch();
    const TokenFile read = ReadTokenFile(path_);
    if (!read.error.isEmpty()) {
        // The same error twice in a row is announced once. people_ is emptied here, so a mended
        // file that names anyone differs from it and is announced again, even if it holds the same
        // people as before.
        if (read.error != lastError_) {
            lastError_ = read.error;
            people_.clear();
            emit changed(people_);
            emit failed(read.error);
        }
        return;
    }
    lastError_.clear();
    if (read.people != people_) {
        people_ = read.people;
        emit changed(people_);
    }
}

}  // namespace cmdlookup
