// Acts on widgets as a user does, with real key and mouse events, and keeps the settings a
// window remembers apart from the user's: the helpers every window's tests share.
#pragma once

#include <QAbstractButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

namespace cmdlookup {

class WidgetDriver {
protected:
    QTemporaryDir settingsDir;

    // The remembered serial settings go to a folder of the test's own.
    void keepSettingsApart() {
        QVERIFY(settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    }

    static void typeInto(QWidget* widget, const QString& text) {
        widget->activateWindow();
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(widget, text);
    }

    static void click(QAbstractButton* button) {
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

}  // namespace cmdlookup
