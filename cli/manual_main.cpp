// Writes the manual pages and the bash completion at build time, from the command line's own
// tables: `cmdlookup-manual page`, `cmdlookup-manual completion`, and
// `cmdlookup-sim --help | cmdlookup-manual sim-page`.
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <cstring>

#include "cli/manual_page.h"
#include "cli/qt_texts.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("cmdlookup");
    cmdlookup::LoadQtTexts();
    QString out;
    if (argc == 2 && std::strcmp(argv[1], "page") == 0) {
        out = cmdlookup::cli::ManualPage();
    } else if (argc == 2 && std::strcmp(argv[1], "sim-page") == 0) {
        out = cmdlookup::cli::SimManualPage(QTextStream(stdin).readAll());
    } else if (argc == 2 && std::strcmp(argv[1], "completion") == 0) {
        out = cmdlookup::cli::BashCompletion();
    } else {
        std::fputs("usage: cmdlookup-manual page | sim-page | completion\n", stderr);
        return 2;
    }
    std::fputs(out.toUtf8().constData(), stdout);
    return 0;
}
