// The program as it starts for the user, with the start-up probe on its window; with the
// argument no-qt-texts, without Qt's Chinese texts.
#include <QApplication>
#include <cstring>

#include "bench/paint_probe.h"
#include "cli/qt_texts.h"
#include "window/main/tform1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc < 2 || std::strcmp(argv[1], "no-qt-texts") != 0) {
        cmdlookup::LoadQtTexts();
    }
    cmdlookup::TForm1 Form1;
    new cmdlookup::bench::PaintProbe(&Form1);
    Form1.show();
    return app.exec();
}
