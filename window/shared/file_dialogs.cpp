#include "window/shared/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace cmdlookup {

namespace {

QString& Folder() {
    static QString folder;
    return folder;
}

QString Remember(const QString& path) {
    if (!path.isEmpty()) {
        Folder() = QFileInfo(path).absolutePath();
    }
    return path;
}

}  // namespace

QString LastFileFolder() {
    return Folder();
}

QString AskSaveFileName(QWidget* parent, const QString& title, const QString& name,
                        const QString& filter) {
    const QString start = Folder().isEmpty() ? name : QDir(Folder()).filePath(name);
    return Remember(QFileDialog::getSaveFileName(parent, title, start, filter));
}

QString AskOpenFileName(QWidget* parent, const QString& title, const QString& filter) {
    return Remember(QFileDialog::getOpenFileName(parent, title, Folder(), filter));
}

}  // namespace cmdlookup
