#include "program/start_up.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <cstring>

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

}  // namespace

void PrepareWindowLocale() {
#ifndef Q_OS_WIN
    if (qEnvironmentVariableIsEmpty("LC_ALL")) {
        qputenv("LC_TIME", "zh_CN.UTF-8");
        qputenv("LC_MESSAGES", "zh_CN.UTF-8");
    }
#endif
}

bool PrepareWindowProgram() {
    QCoreApplication::setApplicationName(QStringLiteral("cmdlookup"));
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QCoreApplication::installTranslator(new MissingQtTexts(QCoreApplication::instance()));
    return LoadQtTexts();
}

}  // namespace cmdlookup
