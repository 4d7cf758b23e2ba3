// The program as it starts for the user, with the start-up probe on its window.
#include <QApplication>

#include "bench/paint_probe.h"
#include "window/tform1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    cmdlookup::TForm1 Form1;
    new cmdlookup::bench::PaintProbe(&Form1);
    Form1.show();
    return app.exec();
}
