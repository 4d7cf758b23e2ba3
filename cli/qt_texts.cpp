/*
 * Tries two folders in turn for each catalogue and installs the first that loads; the application
 * object must already exist, since it owns the translators.
 */
#include "cli/qt_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace cmdlookup {

namespace {

bool Install(const QString& catalogue) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    for (const QString& folder : {QCoreApplication::applicationDirPath() + "/translations",
                                  QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        if (translator->load(catalogue, folder)) {
            return QCoreApplication::installTranslator(translator);
        }
    }
    delete translator;
    return false;
}

}  // namespace

bool LoadQtTexts() {
    const bool base = Install(QStringLiteral("qtbase_zh_CN"));
    // The result is ignored: a missing serial port catalogue does not change what is returned.
    Install(QStringLiteral("qtserialport_zh_CN"));
    return base;
}

}  // namespace cmdlookup
