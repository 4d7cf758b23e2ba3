// Drives the main window and "设备通信" as a user does, with real key and mouse events: the
// helpers the device window's tests share.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "tests/support/sim_process.h"
#include "tests/support/widget_driver.h"
#include "window/device/connection_panel.h"
#include "window/device/device_window.h"
#include "window/device/sending_panel.h"
#include "window/main/tform1.h"

namespace cmdlookup {

class DeviceWindowDriver : protected WidgetDriver {
protected:
    std::unique_ptr<TForm1> form;
    DeviceWindow* device = nullptr;

    // A fresh main window, shown, with nothing remembered from the test before.
    void showFreshMainWindow() {
        QSettings("cmdlookup", "cmdlookup").clear();
        form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        device = nullptr;
    }

    QLineEdit* edit(Field f) const { return form->lineEdit(f); }
    QString command() const { return edit(Field::Edit1)->text(); }

    using WidgetDriver::typeInto;
    void typeInto(Field f, const QString& text) { typeInto(edit(f), text); }

    void chooseType(int index) {
        QComboBox* combo = form->typeSelector();
        combo->setFocus();
        const int steps = index - combo->currentIndex();
        for (int i = 0; i < std::abs(steps); ++i) {
            QTest::keyClick(combo, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
        }
        QCOMPARE(form->selectedType(), index);
    }

    void openDeviceWindow() {
        QTest::mouseClick(form->deviceButton(), Qt::LeftButton);
        device = form->deviceWindow();
        QVERIFY(device != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(device));
    }

    // Opens the simulated machine's port with a short timeout, typed as a user types. At 100 ms
    // a loaded sanitizer build has missed a reply that came late.
    void connectTo(const QString& path, int timeoutMs = 250) {
        typeInto(device->connection()->portBox()->lineEdit(), path);
        typeInto(device->connection()->timeoutBox(), QString::number(timeoutMs));
        QCOMPARE(device->connection()->timeoutBox()->value(), timeoutMs);
        click(device->connection()->openButton());
        QTRY_VERIFY(device->link().isOpen());
        QVERIFY(device->sending()->sendButton()->isEnabled());
    }
};

}  // namespace cmdlookup
