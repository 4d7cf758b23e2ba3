// Renders the window for type 0 and for the interval type into PNG files in the given folder,
// for the README. Run it under a real X server (xvfb-run) so that fonts render as on a desktop.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>

#include "catalogue/command_types.h"
#include "window/tform1.h"

namespace {

void Choose(cmdlookup::TForm1& form, int type) {
    form.typeSelector()->setCurrentIndex(type);
    emit form.typeSelector()->activated(type);
    QApplication::processEvents();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QDir out(argc > 1 ? argv[1] : ".");
    cmdlookup::TForm1 form;
    form.show();
    QApplication::processEvents();
    Choose(form, 0);
    bool saved = form.grab().save(out.filePath("window-type0.png"));
    Choose(form, cmdlookup::kIntervalType);
    saved = form.grab().save(out.filePath("window-type3.png")) && saved;
    Choose(form, 14);
    saved = form.grab().save(out.filePath("window-type14.png")) && saved;
    return saved ? 0 : 1;
}
