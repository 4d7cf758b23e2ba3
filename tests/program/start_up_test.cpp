// The program's start-up (program/start_up.h) as the program runs it, in an English environment
// (LANG and LC_TIME set to C.UTF-8 by the test's CMake), on a machine whose C library has the
// Chinese locale and on one that has none (CMDLOOKUP_CHINESE_LOCALE 1 or 0, LOCPATH as it says):
// Qt's file dialog, as the user meets it in its detail view, shows its labels, buttons, column
// heads, a folder's type and a file's date in Chinese either way (Qt's own locale data); and the
// C library keeps a UTF-8 locale, never falling back to plain "C", with Chinese dates and
// messages only where it has them.
#include <langinfo.h>
#include <locale.h>
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include "program/start_up.h"

namespace {

bool ChineseLocale() {
    return qgetenv("CMDLOOKUP_CHINESE_LOCALE") == "1";
}

// Every text of the dialog a user reads: labels, buttons, choices, column heads, and the rows of
// the folder shown.
QStringList ShownTexts(const QFileDialog& dialog) {
    QStringList texts;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        if (label->isVisible()) {
            texts << label->text();
        }
    }
    for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (button->isVisible()) {
            texts << button->text() << button->toolTip();
        }
    }
    for (const QComboBox* box : dialog.findChildren<QComboBox*>()) {
        if (box->isVisible()) {
            for (int i = 0; i < box->count(); ++i) {
                texts << box->itemText(i);
            }
        }
    }
    const auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    const QAbstractItemModel* model = tree->model();
    for (int column = 0; column < model->columnCount(); ++column) {
        texts << model->headerData(column, Qt::Horizontal).toString();
    }
    for (int row = 0; row < model->rowCount(tree->rootIndex()); ++row) {
        for (int column = 1; column < model->columnCount(); ++column) {
            texts << model->index(row, column, tree->rootIndex()).data().toString();
        }
    }
    texts.removeAll(QString());
    return texts;
}

}  // namespace

class StartUpTest : public QObject {
    Q_OBJECT

private slots:
    void fileDialogsSpeakChinese() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("备份")));
        QFile file(dir.filePath(QStringLiteral("机器-03.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{}");
        QVERIFY(file.flush());
        const QDateTime saved(QDate(2026, 12, 31), QTime(8, 5));
        QVERIFY(file.setFileTime(saved, QFileDevice::FileModificationTime));
        file.close();

        QFileDialog dialog(nullptr, QStringLiteral("保存设置"), dir.path(),
                           QStringLiteral("设置文件 (*.json)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.resize(900, 500);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(tree != nullptr);
        QTRY_COMPARE(tree->model()->rowCount(tree->rootIndex()), 2);
        // The rows' dates and types come in as the folder is read.
        QTRY_VERIFY2(ShownTexts(dialog).contains(QStringLiteral("文件夹")),
                     qPrintable(ShownTexts(dialog).join(u'|')));
        QTRY_VERIFY2(ShownTexts(dialog).contains(QStringLiteral("2026/12/31 08:05")),
                     qPrintable(ShownTexts(dialog).join(u'|')));
        if (!qEnvironmentVariableIsEmpty("CMDLOOKUP_SHOT")) {
            QVERIFY(dialog.grab().save(qEnvironmentVariable("CMDLOOKUP_SHOT")));
        }
        // Nothing English: no word of Latin letters but the folder's path, the filter's pattern,
        // the file type's own name and size units.
        static const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
        static const QRegularExpression allowed(
            QStringLiteral("\\*\\.json|\\bJSON\\b|\\b[KMG]iB\\b"));
        for (const QString& text : ShownTexts(dialog)) {
            QString rest = text;
            rest.remove(dir.path()).remove(allowed);
            QVERIFY2(!english.match(rest).hasMatch(), qPrintable(text));
        }
        QVERIFY(ShownTexts(dialog).contains(QStringLiteral("修改日期")));
    }

    // Chinese dates and messages are asked of the C library only where it has them: elsewhere
    // it would refuse the whole environment, and the program would run in ASCII.
    void theCLibraryKeepsAUtf8Locale() {
        QCOMPARE(QByteArray(nl_langinfo(CODESET)), QByteArray("UTF-8"));
        QCOMPARE(QByteArray(setlocale(LC_CTYPE, nullptr)), QByteArray("C.UTF-8"));
        const QByteArray time = ChineseLocale() ? "zh_CN.UTF-8" : "C.UTF-8";
        QCOMPARE(QByteArray(setlocale(LC_TIME, nullptr)), time);
        QCOMPARE(QByteArray(setlocale(LC_MESSAGES, nullptr)), time);
        QCOMPARE(qgetenv("LC_TIME"), time);
    }
};

int main(int argc, char* argv[]) {
    // As window/main.cpp starts the program.
    cmdlookup::PrepareWindowLocale();
    QApplication app(argc, argv);
    if (!cmdlookup::PrepareWindowProgram()) {
        std::fprintf(stderr, "start_up_test: Qt's Chinese texts not found\n");
        return 1;
    }
    StartUpTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "start_up_test.moc"
