// The token file followed while serving: read again whenever it (or its folder: an editor or
// `cmdlookup token add` replaces it) changes, and when asked (SIGHUP). What it holds then holds
// from the next request on: a person removed is refused without a restart. A file that can no
// longer be read (removed, made readable by others, a line broken) lets nobody in until it is
// mended, rather than keeping tokens someone meant to take away.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <vector>

#include "serve/access.h"

namespace cmdlookup {

class TokenFileWatch final : public QObject {
    Q_OBJECT

public:
    TokenFileWatch(const QString& path, std::vector<Person> people, QObject* parent = nullptr);
    // Reads the file again; emits `changed` when its people differ from the last read.
    void reread();

signals:
    void changed(const std::vector<cmdlookup::Person>& people);
    // The file could not be read: nobody is let in; the message names the file and why.
    void failed(const QString& message);

private:
    void watch();

    QString path_;
    std::vector<Person> people_;
    QString lastError_;
    QFileSystemWatcher watcher_;
};

}  // namespace cmdlookup
