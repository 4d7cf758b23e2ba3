// Giving new machines their addresses, step by step, against cmdlookup-sim's new machines plugged
// onto a real pseudo-terminal.
#include <QSignalSpy>
#include <QTest>

#include "link/addresser.h"
#include "link/machine_link.h"
#include "tests/support/sim_process.h"

Q_DECLARE_METATYPE(cmdlookup::AddressResult)
Q_DECLARE_METATYPE(cmdlookup::AddressStep)

namespace cmdlookup {

class AddresserTest : public QObject {
    Q_OBJECT

private:
    static SerialSettings Settings(const QString& port) {
        SerialSettings settings;
        settings.port = port;
        settings.baudRate = 115200;
        settings.timeoutMs = 100;
        return settings;
    }

    // Writes a line to the simulator's standard input and waits for its acknowledgement.
    static bool Tell(SimProcess& sim, const QByteArray& line) {
        sim.input(line);
        for (int i = 0; i < 100; ++i) {
            if (sim.output().contains("on the line")) {
                return true;
            }
        }
        return false;
    }

    struct Run {
        AddressResult result;
        QStringList steps;
    };
    static Run Address(Addresser& addresser, std::uint8_t planned,
                       std::optional<std::uint8_t> stock, const QMap<int, QString>& names = {}) {
        QSignalSpy steps(&addresser, &Addresser::stepDone);
        QSignalSpy finished(&addresser, &Addresser::finished);
        Run run;
        if (!addresser.start(planned, stock, names) || !finished.wait(10000)) {
            return run;
        }
        run.result = finished.first().first().value<AddressResult>();
        for (const QList<QVariant>& step : steps) {
            run.steps << step.first().value<AddressStep>().text;
        }
        return run;
    }

private slots:
    void initTestCase() {
        qRegisterMetaType<AddressResult>();
        qRegisterMetaType<AddressStep>();
    }

    // The first machine is found by 读出机器地址, which tells the stock address; the next by
    // 状态查询 to it, while the first stays on the line at its new address.
    void addressesNewMachinesOneAfterAnother() {
        SimProcess sim({"--stock", "2", "--no-wire-time"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path())));
        QTRY_VERIFY(link.isOpen());
        Addresser addresser(link);
        addresser.setPauseMs(10);

        QVERIFY(Tell(sim, "plug"));
        Run run = Address(addresser, 0x03, std::nullopt);
        QCOMPARE(run.result.outcome, AddressResult::Addressed);
        QCOMPARE(run.result.learntStock, std::optional<std::uint8_t>(0x01));
        QCOMPARE(run.steps, QStringList({"读出机器地址：找到一台机器，地址 01",
                                         "状态查询 地址 03：没有回复，地址空闲",
                                         "写入机器地址 01 → 03：已发送", "状态查询 地址 03：有回复",
                                         "状态查询 地址 01：没有回复，旧地址已空"}));
        QCOMPARE(AddressResultText(run.result), QString("地址 01 → 03：已写入并确认"));

        QVERIFY(Tell(sim, "plug"));
        run = Address(addresser, 0x11, 0x01);
        QCOMPARE(run.result.outcome, AddressResult::Addressed);
        QCOMPARE(run.result.learntStock, std::nullopt);
        QCOMPARE(run.steps.first(), QString("状态查询 地址 01：找到一台新机器"));
    }

    // Whatever more than one machine sends, collided or one after the other, and a damaged
    // reply, refuse the machine and write nothing.
    void moreThanOneReplyWritesNothing() {
        const struct {
            const char* name;
            QStringList simArgs;
            std::optional<std::uint8_t> stock;
        } cases[] = {
            {"two collide on 读出机器地址", {}, std::nullopt},
            {"two collide on 状态查询", {}, 0x01},
            {"two answer 读出机器地址 in turn", {"--in-turn"}, std::nullopt},
            {"two answer 状态查询 in turn", {"--in-turn"}, 0x01},
            {"one damaged reply", {"--bad-check-every", "1"}, std::nullopt},
        };
        for (const auto& c : cases) {
            SimProcess sim(QStringList({"--stock", "2", "--no-wire-time"}) + c.simArgs);
            MachineLink link;
            QVERIFY(link.open(Settings(sim.path())));
            QTRY_VERIFY(link.isOpen());
            Addresser addresser(link);
            const bool damaged = c.simArgs.contains("--bad-check-every");
            QVERIFY(Tell(sim, damaged ? "plug" : "plug 2"));
            sim.output();
            const Run run = Address(addresser, 0x05, c.stock);
            QVERIFY2(run.result.outcome == AddressResult::LineFault, c.name);
            QVERIFY2(run.steps.size() == 1 &&
                         run.steps.first().endsWith("线上不止一台机器或线路故障，不写入"),
                     qPrintable(run.steps.join('|')));
            QVERIFY(!run.result.written);
            const QString output = sim.output();
            QVERIFY2(!output.contains("写入机器地址"), c.name);
        }
    }

    // A probe asks the planned address alone and writes nothing: one machine there, none, or
    // more than one (two new machines colliding at the stock address).
    void probeTellsWhetherAMachineIsThere() {
        SimProcess sim({"--address", "3", "--stock", "2", "--no-wire-time"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path())));
        QTRY_VERIFY(link.isOpen());
        Addresser addresser(link);
        QVERIFY(Tell(sim, "plug 2"));
        sim.output();
        const struct {
            std::uint8_t planned;
            AddressResult::Outcome outcome;
            const char* step;
        } cases[] = {
            {0x03, AddressResult::AlreadyThere,
             "状态查询 地址 03：已有机器回复，它已在计划地址，不写入"},
            {0x05, AddressResult::NoMachine, "状态查询 地址 05：没有回复"},
            {0x01, AddressResult::LineFault,
             "状态查询 地址 01：线上不止一台机器或线路故障，不写入"},
        };
        for (const auto& c : cases) {
            QSignalSpy steps(&addresser, &Addresser::stepDone);
            QSignalSpy finished(&addresser, &Addresser::finished);
            QVERIFY(addresser.startProbe(c.planned));
            QVERIFY(!addresser.startProbe(c.planned));  // one at a time
            QVERIFY(finished.wait(10000));
            const auto result = finished.first().first().value<AddressResult>();
            QCOMPARE(result.outcome, c.outcome);
            QCOMPARE(result.found.has_value(), c.outcome == AddressResult::AlreadyThere);
            QVERIFY(!result.written);
            QCOMPARE(steps.size(), 1);
            QCOMPARE(steps.first().first().value<AddressStep>().text, QString(c.step));
        }
        QVERIFY(!addresser.startProbe(0x00));
        const QString output = sim.output();
        QVERIFY2(!output.contains("写入机器地址"), qPrintable(output));
    }

    void refusesWhatItCannotCheck() {
        SimProcess sim(
            {"--address", "3", "--stock", "2", "--ignore-address-write", "2", "--no-wire-time"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path())));
        QTRY_VERIFY(link.isOpen());
        Addresser addresser(link);
        addresser.setPauseMs(10);

        // Nothing plugged: nobody answers at the stock address.
        Run run = Address(addresser, 0x05, 0x01);
        QCOMPARE(run.result.outcome, AddressResult::NoMachine);
        QCOMPARE(run.steps, QStringList({"状态查询 地址 01：没有机器回复，不写入"}));

        QVERIFY(Tell(sim, "plug"));
        // 03 is taken, by a machine the site names.
        run = Address(addresser, 0x03, 0x01, {{0x03, "3楼配电间"}});
        QCOMPARE(run.result.outcome, AddressResult::Taken);
        QCOMPARE(run.steps.last(), QString("状态查询 地址 03：地址已被 3楼配电间 占用，不写入"));
        QVERIFY(!run.result.written);
        // Planned at the stock address: it is there already.
        run = Address(addresser, 0x01, 0x01);
        QCOMPARE(run.result.outcome, AddressResult::AlreadyThere);
        QCOMPARE(run.steps.last(), QString("机器已在计划地址 01，不写入"));

        // The second new machine ignores 写入机器地址.
        QVERIFY(Tell(sim, "unplug 1"));
        QVERIFY(Tell(sim, "plug"));
        run = Address(addresser, 0x05, 0x01);
        QCOMPARE(run.result.outcome, AddressResult::NotTaken);
        QVERIFY(run.result.written);
        QCOMPARE(run.steps.last(), QString("状态查询 地址 05：没有机器回复，机器没有接受新地址"));
    }

    // Over a half-duplex adapter that hands every frame back: the echoes are not replies, and a
    // collision is still caught.
    void echoingLine() {
        SimProcess sim({"--stock", "3", "--echo"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path())));
        QTRY_VERIFY(link.isOpen());
        Addresser addresser(link);
        addresser.setPauseMs(10);
        QVERIFY(Tell(sim, "plug"));
        Run run = Address(addresser, 0x03, std::nullopt);
        QCOMPARE(run.result.outcome, AddressResult::Addressed);
        QCOMPARE(run.steps.size(), 5);
        QVERIFY(Tell(sim, "plug 2"));
        run = Address(addresser, 0x11, 0x01);
        QCOMPARE(run.result.outcome, AddressResult::LineFault);
        QVERIFY(!run.result.written);
    }

    void portClosedMidWay() {
        SimProcess sim({"--stock", "1", "--delay", "300"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path())));
        QTRY_VERIFY(link.isOpen());
        Addresser addresser(link);
        QVERIFY(Tell(sim, "plug"));
        QSignalSpy finished(&addresser, &Addresser::finished);
        QVERIFY(addresser.start(0x05, std::nullopt));
        QVERIFY(!addresser.start(0x06, std::nullopt));  // one at a time
        link.close();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().value<AddressResult>().outcome, AddressResult::PortLost);
        QVERIFY(!addresser.start(0x05, std::nullopt));  // the port is closed
    }
};

}  // namespace cmdlookup

QTEST_GUILESS_MAIN(cmdlookup::AddresserTest)
#include "addresser_test.moc"
