// "设备通信" reaching the line through a serial device server, as a user types it: Debian's
// ser2net in front of cmdlookup-sim, its URL typed into the port field, the main window's command
// sent and answered, the URL offered again; a server that is not there named in red.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "tests/support/device_window_driver.h"
#include "tests/support/ser2net_process.h"
#include "window/device/line_log.h"
#include "window/device/log_panel.h"

using namespace cmdlookup;

namespace {

constexpr int kStatusQueryType = 13;

}  // namespace

class NetworkWindowTest : public QObject, DeviceWindowDriver {
    Q_OBJECT

private:
    int rowsOf(LogEntry::Kind kind) const {
        const LineLog* log = device->logPanel()->log();
        int rows = 0;
        for (int i = 0; i < log->rowCount(); ++i) {
            rows += log->entry(i).kind == kind ? 1 : 0;
        }
        return rows;
    }

private slots:
    void initTestCase() { keepSettingsApart(); }
    void init() { showFreshMainWindow(); }
    void cleanup() { form.reset(); }

    void talksThroughASerialDeviceServer_data() {
        QTest::addColumn<bool>("rfc2217");
        QTest::newRow("socket://") << false;
        QTest::newRow("rfc2217://") << true;
    }
    void talksThroughASerialDeviceServer() {
        QFETCH(bool, rfc2217);
        QTemporaryDir dir;
        const QString path = dir.filePath("line");
        SimProcess sim({"--address", "5", "--no-wire-time", "--link", path});
        Ser2NetProcess server(path);
        QVERIFY2(server.ready(), qPrintable(server.output()));
        const QString url = rfc2217 ? server.rfc2217Url() : server.socketUrl();

        openDeviceWindow();
        connectTo(url);
        const QString state = device->connection()->stateLabel()->text();
        QVERIFY2(rfc2217 ? state.startsWith("已打开：" + url + "，9600 波特")
                         : state == "已打开：" + url + "（线路设置由服务器决定）",
                 qPrintable(state));

        chooseType(kStatusQueryType);
        typeInto(Field::Edit2, "05");
        click(device->sending()->sendButton());
        QTRY_COMPARE(rowsOf(LogEntry::Received), 1);
        QCOMPARE(sim.received(), QStringList{"55 05 A8 00 00 AD"});

        // Closed, the URL is offered in the list for next time.
        click(device->connection()->openButton());
        QTRY_VERIFY(!device->link().isOpen());
        QVERIFY(device->connection()->portBox()->findText(url) >= 0);
    }

    void aServerThatIsNotThereIsNamed() {
        openDeviceWindow();
        const QString url = QStringLiteral("socket://127.0.0.1:%1").arg(Ser2NetProcess::FreePort());
        typeInto(device->connection()->portBox()->lineEdit(), url);
        click(device->connection()->openButton());
        QLabel* state = device->connection()->stateLabel();
        QTRY_COMPARE(state->text(), QStringLiteral("出错：无法连接 %1：服务器拒绝连接").arg(url));
        QVERIFY(!device->link().isOpen());
        QVERIFY(device->connection()->portBox()->isEnabled());
        QCOMPARE(device->connection()->portBox()->findText(url), -1);  // only ports that opened

        typeInto(device->connection()->portBox()->lineEdit(), "tcp://127.0.0.1:1");
        click(device->connection()->openButton());
        QCOMPARE(
            state->text(),
            QString("出错：端口“tcp://127.0.0.1:1”不是 socket://主机:端口 或 rfc2217://主机:端口"));
    }
};

QTEST_MAIN(NetworkWindowTest)
#include "network_window_test.moc"
