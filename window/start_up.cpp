/*
 * Sets the application's name, then returns whether loading Qt's own texts worked.
 */
#include "window/start_up.h"

#include <QCoreApplication>

#include "cli/qt_texts.h"

namespace cmdlookup {

bool PrepareWindowProgram() {
    QCoreApplication::setApplicationName(QStringLiteral("cmdlookup"));
    return LoadQtTexts();
}

}  // namespace cmdlookup
