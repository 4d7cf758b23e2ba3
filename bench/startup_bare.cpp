// The reference window as it starts, with the start-up probe on it; with any argument, it also
// shows a line of Chinese text.
#include <QApplication>

#include "bench/bare_window.h"
#include "bench/paint_probe.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    cmdlookup::bench::BareWindow window(argc > 1);
    new cmdlookup::bench::PaintProbe(&window);
    window.show();
    return app.exec();
}
