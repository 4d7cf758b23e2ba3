// Opens the one window and runs until it is closed. An error that escapes start-up or an event
// handler is shown with its message, and the program then ends normally.
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "window/tform1.h"

namespace {

void ShowError(const char* message) {
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), QString::fromUtf8(message));
}

class Application final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            ShowError(e.what());
        } catch (...) {
            ShowError("");
        }
        exit(0);
        return false;
    }
};

bool HasDisplay() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
           std::getenv("QT_QPA_PLATFORM") != nullptr;
#else
    return true;
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
    if (!HasDisplay()) {
        std::fputs("cmdlookup: no display to open the window on; try: xvfb-run build/cmdlookup\n",
                   stderr);
        return 1;
    }
    Application app(argc, argv);
    app.setApplicationName("cmdlookup");
    try {
        cmdlookup::TForm1 Form1;
        Form1.show();
        return app.exec();
    } catch (const std::exception& e) {
        ShowError(e.what());
    } catch (...) {
        ShowError("");
    }
    return 0;
}
