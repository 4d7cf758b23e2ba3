// Opens the one window and runs until it is closed. An error that escapes start-up or an event
// handler is shown with its message, and the program then ends normally.
#include <QApplication>
#include <QLibrary>
#include <QMessageBox>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <exception>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "cli/command_line.h"
#include "program/start_up.h"
#include "window/main/tform1.h"

namespace {

// No display to open the window on: how to open it on a virtual one, and that the subcommands
// need none. Both %s are the program as it was started.
constexpr const char* kNoDisplay =
    "cmdlookup: 没有可以打开窗口的显示器；可以用 xvfb-run %s 在虚拟显示器上打开窗口，子命令（见 %s "
    "--help）不需要显示器\n";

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

#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
// Whether an X server answers at $DISPLAY, asked through the same library Qt's X11 plugin uses,
// loaded at run time so that building needs no X headers. Without it, Qt could not use X either.
bool XServerAnswers() {
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        return false;
    }
    QLibrary xcb("xcb", 1);
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);
    const auto connect = reinterpret_cast<Connect>(xcb.resolve("xcb_connect"));
    const auto hasError = reinterpret_cast<HasError>(xcb.resolve("xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<Disconnect>(xcb.resolve("xcb_disconnect"));
    if (connect == nullptr || hasError == nullptr || disconnect == nullptr) {
        return false;
    }
    // Never null: a failed connection is an error object that still has to be freed.
    void* connection = connect(display.constData(), nullptr);
    const bool answers = hasError(connection) == 0;
    disconnect(connection);
    return answers;
}
#endif

// Whether the window has somewhere to open. On X11 (Qt's default here, or asked for first by
// name) that means a server that answers; any other platform asked for by name, and a Wayland
// session, are left to Qt.
bool HasDisplay() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform.split(';').first().split(':').first() != "xcb") {
        return true;
    }
    if (XServerAnswers()) {
        return true;
    }
    return platform.isEmpty() && !qgetenv("WAYLAND_DISPLAY").isEmpty();
#else
    return true;
#endif
}

#ifdef Q_OS_WIN
// The program is a window program, which Windows starts with no console: the command line
// writes its results and messages to the console it was typed in, in UTF-8, unless they are
// redirected to a file or a pipe.
void WriteToParentConsole() {
    const bool outRedirected = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN;
    const bool errRedirected = GetFileType(GetStdHandle(STD_ERROR_HANDLE)) != FILE_TYPE_UNKNOWN;
    if ((outRedirected && errRedirected) || !AttachConsole(ATTACH_PARENT_PROCESS)) {
        return;
    }
    SetConsoleOutputCP(CP_UTF8);
    if (!outRedirected) {
        std::freopen("CONOUT$", "w", stdout);
    }
    if (!errRedirected) {
        std::freopen("CONOUT$", "w", stderr);
    }
}
#endif

}  // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && cmdlookup::IsCommandLine(argv[1])) {
#ifdef Q_OS_WIN
        WriteToParentConsole();
#endif
        return cmdlookup::RunCommandLine(argc, argv);
    }
    if (!HasDisplay()) {
        // Named as it was started (build/cmdlookup, cmdlookup), so that the hint can be typed.
        std::fprintf(stderr, kNoDisplay, argv[0], argv[0]);
        return 1;
    }
    const std::unique_ptr<QTemporaryDir> runtime = cmdlookup::RuntimeFolder();
    cmdlookup::PrepareWindowLocale();
    Application app(argc, argv);
    cmdlookup::PrepareWindowProgram();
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
