#include "program/start_up.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <cstring>
#include <string>
#ifndef Q_OS_WIN
#include <locale.h>
#endif

#include "cli/qt_texts.h"

namespace cmdlookup {

namespace {

// Qt's own texts that its Chinese catalogue lacks, as its file dialogs show them: a row's type
// (context, English, Chinese).
constexpr const char* kMissingQtTexts[][3] = {
    {"QAbstractFileIconProvider", "Folder", "文件夹"},
    {"QAbstractFileIconProvider", "File Folder", "文件夹"},
    {"QAbstractFileIconProvider", "Drive", "驱动器"},
    {"QAbstractFileIconProvider", "Shortcut", "快捷方式"},
    {"QAbstractFileIconProvider", "Alias", "替身"},
    {"QAbstractFileIconProvider", "Unknown", "未知"},
    {"QAbstractFileIconProvider", "File", "文件"},
    {"QAbstractFileIconProvider", "%1 File", "%1 文件"},
};

class MissingQtTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                      int /*n*/) const override {
        for (const auto& [textContext, english, chinese] : kMissingQtTexts) {
            if (std::strcmp(context, textContext) == 0 && std::strcmp(source, english) == 0) {
                return QString::fromUtf8(chinese);
            }
        }
        return {};
    }
    bool isEmpty() const override { return false; }
};

#ifndef Q_OS_WIN
// Whether the C library has `locale` for `category`: set and set back.
bool CLibraryHas(int category, const char* locale) {
    const std::string previous = setlocale(category, nullptr);
    const bool has = setlocale(category, locale) != nullptr;
    setlocale(category, previous.c_str());
    return has;
}
#endif

}  // namespace

bool PrepareWindowLocale() {
#ifndef Q_OS_WIN
    if (!qEnvironmentVariableIsEmpty("LC_ALL")) {
        return false;
    }
    constexpr char kChinese[] = "zh_CN.UTF-8";
    if (CLibraryHas(LC_TIME, kChinese) && CLibraryHas(LC_MESSAGES, kChinese)) {
        qputenv("LC_TIME", kChinese);
        qputenv("LC_MESSAGES", kChinese);
        return true;
    }
    // The C library lacks it: named in the environment, it would make the library refuse the
    // whole environment as the application starts, and the program would run in plain "C" (ASCII:
    // the window's title garbled in X11, among others). Qt's own locale data has Chinese: Qt reads
    // the system's locale from the environment once, here, and the environment is then as it was.
    const QByteArray time = qgetenv("LC_TIME");
    const QByteArray messages = qgetenv("LC_MESSAGES");
    qputenv("LC_TIME", kChinese);
    qputenv("LC_MESSAGES", kChinese);
    (void)QLocale::system();
    for (const auto& [name, value] :
         {std::pair{"LC_TIME", time}, std::pair{"LC_MESSAGES", messages}}) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    return false;
#else
    return false;
#endif
}

bool PrepareWindowProgram() {
    QCoreApplication::setApplicationName(QStringLiteral("cmdlookup"));
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QCoreApplication::installTranslator(new MissingQtTexts(QCoreApplication::instance()));
    return LoadQtTexts();
}

}  // namespace cmdlookup
