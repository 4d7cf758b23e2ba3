// "设定地址" in the device window as a technician meets it, against cmdlookup-sim's new machines
// on a pseudo-terminal: the tab chosen, the addresses typed and the machine addressed with real
// clicks and keys, every step listed.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include "tests/support/device_window_driver.h"
#include "window/device/address_panel.h"
#include "window/shared/device_texts.h"

using namespace cmdlookup;

class AddressWindowTest : public QObject, DeviceWindowDriver {
    Q_OBJECT

private:
    AddressPanel* panel() const { return device->addressing(); }

    static bool Tell(SimProcess& sim, const QByteArray& line) {
        sim.input(line);
        for (int i = 0; i < 100; ++i) {
            if (sim.output().contains("on the line")) {
                return true;
            }
        }
        return false;
    }

    QStringList steps() const {
        QStringList rows;
        for (int i = 0; i < panel()->steps()->count(); ++i) {
            rows << panel()->steps()->item(i)->text();
        }
        return rows;
    }

    void waitUntilDone() {
        QTRY_VERIFY_WITH_TIMEOUT(
            !panel()->note()->text().isEmpty() && panel()->startButton()->isEnabled(), 10000);
    }

private slots:
    void initTestCase() { keepSettingsApart(); }
    void init() { showFreshMainWindow(); }
    void cleanup() { form.reset(); }

    // Two new machines, one after the other: the first by mouse, reading the stock address; the
    // second by Enter, with the stock address the first left in its field.
    void addressesNewMachinesByKeysAndMouse() {
        SimProcess sim({"--stock", "2"});
        openDeviceWindow();
        connectTo(sim.path());
        QTabBar* bar = device->tabs()->tabBar();
        const int tab = device->tabs()->indexOf(panel());
        QCOMPARE(device->tabs()->tabText(tab), QString(device_texts::kAddressing));
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        QCOMPARE(device->tabs()->currentWidget(), panel());

        // Nothing read strictly is sent.
        typeInto(panel()->plannedEdit(), "3g");
        click(panel()->startButton());
        QCOMPARE(panel()->note()->text(), QString("计划地址应为 01 到 FF 的十六进制数：3g"));
        QCOMPARE(panel()->steps()->count(), 0);

        QVERIFY(Tell(sim, "plug"));
        sim.output();
        typeInto(panel()->plannedEdit(), "03");
        click(panel()->startButton());
        waitUntilDone();
        QCOMPARE(steps(),
                 QStringList({"✓ 读出机器地址：找到一台机器，地址 01",
                              "✓ 状态查询 地址 03：没有回复，地址空闲",
                              "✓ 写入机器地址 01 → 03：已发送", "✓ 状态查询 地址 03：有回复",
                              "✓ 状态查询 地址 01：没有回复，旧地址已空"}));
        QCOMPARE(panel()->note()->text(), QString("地址 01 → 03：已写入并确认"));
        QCOMPARE(panel()->stockEdit()->text(), QString("01"));
        QVERIFY(sim.output().contains("< 55 01 AA 00 03 A8"));

        // The next by the keyboard: Alt+J to the planned address, Enter starts.
        QVERIFY(Tell(sim, "plug"));
        QTest::keyClick(device, Qt::Key_J, Qt::AltModifier);
        QTRY_VERIFY(panel()->plannedEdit()->hasFocus());
        QTest::keyClick(panel()->plannedEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(panel()->plannedEdit(), "11");
        QTest::keyClick(panel()->plannedEdit(), Qt::Key_Return);
        QTRY_VERIFY(!panel()->note()->text().isEmpty());
        waitUntilDone();
        QCOMPARE(steps().first(), QString("✓ 状态查询 地址 01：找到一台新机器"));
        QCOMPARE(panel()->note()->text(), QString("地址 01 → 11：已写入并确认"));

        // Both taken off the line: the next attempt finds nobody at the stock address.
        QVERIFY(Tell(sim, "unplug 0x11"));
        QVERIFY(Tell(sim, "unplug 3"));
        click(panel()->startButton());
        waitUntilDone();
        QCOMPARE(steps().last(), QString("✗ 状态查询 地址 01：没有机器回复，不写入"));
        QCOMPARE(panel()->note()->text(), QString("没有机器回复，未写入"));
    }
};

QTEST_MAIN(AddressWindowTest)
#include "address_window_test.moc"
