// The serial link end to end: MachineLink and BusScan through a real pseudo-terminal against
// cmdlookup-sim, which each test starts and stops.
#include <QSignalSpy>
#include <QTest>

#include "catalogue/command_logic.h"
#include "catalogue/command_types.h"
#include "command/record_fields.h"
#include "device/frame_text.h"
#include "link/bus_scan.h"
#include "link/machine_link.h"
#include "tests/support/sim_process.h"

Q_DECLARE_METATYPE(cmdlookup::Exchange)

namespace cmdlookup {

class LinkTest : public QObject {
    Q_OBJECT

private:
    static SerialSettings Settings(const QString& port, int timeoutMs = 200) {
        SerialSettings settings;
        settings.port = port;
        settings.baudRate = 115200;
        settings.timeoutMs = timeoutMs;
        return settings;
    }

    // Sends one frame and waits for its exchange to end.
    static Exchange Exchanged(MachineLink& link, const Bytes& frame) {
        QSignalSpy finished(&link, &MachineLink::finished);
        link.send(frame);
        if (finished.isEmpty() && !finished.wait(5000)) {
            return {frame, Exchange::Aborted, std::nullopt, 0};
        }
        return finished.first().first().value<Exchange>();
    }

    static Bytes BytesOf(const char* text) { return ReadFrameText(text).bytes; }

    // The hex of each frame the simulated machine says it received.
    static QStringList Received(SimProcess& sim, int expected) {
        QString output;
        QStringList frames;
        for (int i = 0; i < 100 && frames.size() < expected; ++i) {
            output += sim.output();
            frames = SimProcess::ReceivedIn(output);
        }
        return frames;
    }

private slots:
    void initTestCase() { qRegisterMetaType<Exchange>(); }

    // What the window would show for each type, with every free field filled, is exactly what the
    // machine receives; queries get their replies, other commands none.
    void everyTypeArrivesAsTheWindowShowsIt() {
        SimProcess sim({"--address", "5", "--no-wire-time"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path())));
        QTRY_VERIFY(link.isOpen());

        QStringList sent;
        for (int type = 0; type < kCommandTypeCount; ++type) {
            RecordFields fields;
            CommandLogic logic(fields);
            logic.Start();
            fields.userSelectType(type);
            fields.userEnter(Field::Edit2, "05");
            fields.userEnter(Field::Edit5, "A5");
            fields.userEnter(Field::Edit3, "07");
            fields.userEnter(Field::Edit4, "05");  // 写入机器地址 keeps the machine at 05
            const std::string text = fields.text(Field::Edit1);
            const Exchange exchange = Exchanged(link, ReadFrameText(text).bytes);
            const Reply reply = kCommandTypes[type].reply;
            QVERIFY2(
                exchange.outcome == (reply == Reply::None ? Exchange::Sent : Exchange::Answered),
                qPrintable(QString("type %1: %2").arg(type).arg(QString::fromStdString(text))));
            sent << QString::fromStdString(text);
        }
        const QStringList received = Received(sim, kCommandTypeCount);
        QCOMPARE(received, sent);
    }

    void queriesAreAnsweredAndDecoded() {
        SimProcess sim({"--address", "5", "--address", "7", "--no-wire-time", "--in-turn"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path())));
        QTRY_VERIFY(link.isOpen());

        Exchange status = Exchanged(link, BytesOf("55 07 A4 00 00 A3"));
        QCOMPARE(status.outcome, Exchange::Sent);
        status = Exchanged(link, BytesOf("55 07 A8 00 00 AF"));
        QCOMPARE(status.outcome, Exchange::Answered);
        const auto& reply = std::get<StatusReply>(status.reply->message);
        QCOMPARE(reply.address, 0x07);
        QVERIFY(reply.running() && reply.lcd() && !reply.locked());
        QCOMPARE(reply.outputs, 0xFF);

        const Exchange machine = Exchanged(link, BytesOf("55 05 A9 00 00 AC"));
        QCOMPARE(machine.outcome, Exchange::Answered);
        QCOMPARE(std::get<MachineReply>(machine.reply->message).cascade, kNotCascaded);

        // Both machines answer at the broadcast address, one after the other (--in-turn); the
        // exchange takes the first.
        const Exchange address = Exchanged(link, BytesOf("55 00 AB 00 00 AB"));
        QCOMPARE(address.outcome, Exchange::Answered);
        QCOMPARE(std::get<AddressReply>(address.reply->message).address, 0x05);

        // Nobody at 09: 机器查询 gets no reply, which means the machine is not there.
        QCOMPARE(Exchanged(link, BytesOf("55 09 A9 00 00 A0")).outcome, Exchange::NoReply);
    }

    void scanFindsTheMachinesOnTheLine() {
        SimProcess sim({"--address", "3", "--address", "17", "--address", "200", "--no-wire-time"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path(), 20)));
        QTRY_VERIFY(link.isOpen());
        // Machine 17 gets cascaded first, so the scan has a setting to report.
        QCOMPARE(Exchanged(link, BytesOf("55 11 A6 02 00 B5")).outcome, Exchange::Sent);

        BusScan scan(link);
        QSignalSpy progress(&scan, &BusScan::progress);
        QSignalSpy finished(&scan, &BusScan::finished);
        scan.start(1, 255);
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(progress.size(), 255);
        QCOMPARE(progress.last().at(0).toInt(), 255);

        QList<int> addresses;
        for (const Decoded& reply : scan.found()) {
            QVERIFY(reply.checkHolds);
            addresses << std::get<MachineReply>(reply.message).address;
        }
        QCOMPARE(addresses, (QList<int>{3, 17, 200}));
        QCOMPARE(std::get<MachineReply>(scan.found()[1].message).cascade, kCascaded);
        QCOMPARE(std::get<MachineReply>(scan.found()[2].message).cascade, kNotCascaded);
    }

    // A machine whose reply fails its check byte is found, its reply kept and marked so.
    void scanKeepsADamagedReply() {
        SimProcess sim(
            {"--address", "3", "--address", "17", "--bad-check-every", "2", "--no-wire-time"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path(), 20)));
        QTRY_VERIFY(link.isOpen());
        BusScan scan(link);
        QSignalSpy found(&scan, &BusScan::machineFound);
        QSignalSpy finished(&scan, &BusScan::finished);
        scan.start(1, 20);
        QVERIFY(finished.wait(10000));
        QCOMPARE(scan.found().size(), std::size_t(2));
        QCOMPARE(found.size(), 2);
        const Decoded& damaged = scan.found()[1];
        QCOMPARE(std::get<MachineReply>(damaged.message).address, 17);
        QVERIFY(!damaged.checkHolds);
        QCOMPARE(found.last().first().value<Decoded>().bytes, damaged.bytes);
        QVERIFY(scan.found()[0].checkHolds);
    }

    void scanCanBeCancelled() {
        SimProcess sim({"--address", "3", "--no-wire-time"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path(), 50)));
        QTRY_VERIFY(link.isOpen());
        BusScan scan(link);
        QSignalSpy finished(&scan, &BusScan::finished);
        connect(&scan, &BusScan::progress, &scan, [&scan](int done) {
            if (done == 5) {
                scan.cancel();
            }
        });
        scan.start(1, 255);
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(!scan.running() && !link.busy());
        QCOMPARE(scan.found().size(), size_t(1));
        // The link goes on as before.
        QCOMPARE(Exchanged(link, BytesOf("55 03 A8 00 00 AB")).outcome, Exchange::Answered);
    }

    void faultsOfTheLine_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("exchanges");
        QTest::newRow("no reply") << QStringList{"--no-reply-every", "1"} << int(Exchange::NoReply)
                                  << 2;
        QTest::newRow("wrong check byte")
            << QStringList{"--bad-check-every", "1"} << int(Exchange::BadCheck) << 2;
        QTest::newRow("noise before the reply")
            << QStringList{"--noise", "40"} << int(Exchange::Answered) << 2;
        QTest::newRow("single bytes with pauses")
            << QStringList{"--split", "1", "--pause", "10"} << int(Exchange::Answered) << 2;
        QTest::newRow("reply delay within the timeout")
            << QStringList{"--delay", "100"} << int(Exchange::Answered) << 2;
        // Once: the late reply would answer the next query, as it would on a real line.
        QTest::newRow("reply delay past the timeout")
            << QStringList{"--delay", "400"} << int(Exchange::NoReply) << 1;
    }
    void faultsOfTheLine() {
        QFETCH(QStringList, options);
        QFETCH(int, outcome);
        QFETCH(int, exchanges);
        SimProcess sim(QStringList{"--address", "5"} + options);
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path(), 250)));
        QTRY_VERIFY(link.isOpen());
        QSignalSpy pieces(&link, &MachineLink::pieceReceived);
        for (int i = 0; i < exchanges; ++i) {
            const Exchange exchange = Exchanged(link, BytesOf("55 05 A8 00 00 AD"));
            QCOMPARE(int(exchange.outcome), outcome);
            if (exchange.reply) {
                QCOMPARE(std::get<StatusReply>(exchange.reply->message).address, 0x05);
                QCOMPARE(exchange.reply->checkHolds, outcome == Exchange::Answered);
            }
        }
        // Noise is reported as such, apart from the frames.
        if (options.contains("--noise")) {
            QVERIFY(std::any_of(pieces.begin(), pieces.end(), [](const QList<QVariant>& args) {
                return !args.first().value<Piece>().frame;
            }));
        }
    }

    // A reply still arriving when the timeout ends gets its own line time on top, once. At 1200
    // baud the request takes 50 ms on the line and the machine reply's 25 bytes 208 ms, so with a
    // timeout of 260 ms the wait ends 310 ms after the request is written or, with a reply begun
    // by then, 228 ms later, at 538 ms. The simulated machine sends the reply in two pieces, of
    // 13 bytes (108 ms) and 12 (100 ms): the first is in at 158 ms, well within the timeout; with
    // 92 ms between them the last comes at 350 ms, past the plain timeout and well within the
    // extension; with 430 ms between them, at 688 ms, well past both. Few pieces, so that a busy
    // machine delays the simulated one's wake-ups little.
    void replyStillArrivingWhenTheTimeoutEnds_data() {
        QTest::addColumn<QString>("pause");
        QTest::addColumn<int>("outcome");
        QTest::newRow("last piece within the extension") << "92" << int(Exchange::Answered);
        QTest::newRow("last piece after the extension") << "430" << int(Exchange::NoReply);
    }
    void replyStillArrivingWhenTheTimeoutEnds() {
        QFETCH(QString, pause);
        QFETCH(int, outcome);
        SimProcess sim({"--address", "5", "--split", "13", "--pause", pause});
        MachineLink link;
        SerialSettings settings = Settings(sim.baudPath(), 260);
        settings.baudRate = 1200;
        QVERIFY(link.open(settings));
        QTRY_VERIFY(link.isOpen());
        const Exchange exchange = Exchanged(link, BytesOf("55 05 A9 00 00 AC"));
        QCOMPARE(int(exchange.outcome), outcome);
        if (outcome == Exchange::Answered) {
            QVERIFY(exchange.reply->checkHolds);
            QCOMPARE(std::get<MachineReply>(exchange.reply->message).address, 0x05);
        }
    }

    void floodOfNoiseNeitherBlocksNorGrows() {
        SimProcess sim({"--address", "5", "--noise", "1048576", "--quiet", "--no-wire-time"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path(), 3000)));
        QTRY_VERIFY(link.isOpen());
        std::size_t noise = 0;
        std::size_t largest = 0;
        connect(&link, &MachineLink::pieceReceived, &link, [&](const Piece& piece) {
            noise += piece.frame ? 0 : piece.bytes.size();
            largest = std::max(largest, piece.bytes.size());
        });
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, &ticker, [&ticks] { ++ticks; });
        ticker.start(0);
        const Exchange exchange = Exchanged(link, BytesOf("55 05 A8 00 00 AD"));
        QCOMPARE(exchange.outcome, Exchange::Answered);
        QCOMPARE(noise, std::size_t(1048576));
        QVERIFY(largest <= StreamReader::kMaxNoiseRun);
        QVERIFY2(ticks > 10, "the event loop kept running while the noise came in");
    }

    void portErrors() {
        MachineLink link;
        QSignalSpy failed(&link, &MachineLink::failed);
        QVERIFY(!link.open(Settings("/dev/cmdlookup-no-such-port")));
        QCOMPARE(failed.last().first().toString(),
                 QString("找不到串口 /dev/cmdlookup-no-such-port"));
        QVERIFY(!link.isOpen());

        SimProcess sim({"--address", "5", "--no-wire-time"});
        QVERIFY(link.open(Settings(sim.path())));
        QTRY_VERIFY(link.isOpen());
        MachineLink other;
        QSignalSpy otherFailed(&other, &MachineLink::failed);
        QVERIFY(!other.open(Settings(sim.path())));
        QVERIFY2(otherFailed.last().first().toString().contains("占用"),
                 qPrintable(otherFailed.last().first().toString()));
    }

    // An adapter pulled out mid-session: the link says so, closes, and opens again.
    void portGoneMidSession() {
        auto sim = std::make_unique<SimProcess>(QStringList{"--address", "5", "--no-wire-time"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim->path(), 2000)));
        QTRY_VERIFY(link.isOpen());
        QSignalSpy failed(&link, &MachineLink::failed);
        QSignalSpy closed(&link, &MachineLink::closed);
        QSignalSpy finished(&link, &MachineLink::finished);
        sim->kill();
        link.send(BytesOf("55 05 A8 00 00 AD"));
        QVERIFY(failed.wait(5000) || !failed.isEmpty());
        QCOMPARE(failed.last().first().toString(), "串口 " + sim->path() + " 已断开");
        QVERIFY(!link.isOpen());
        QCOMPARE(closed.size(), 1);
        QVERIFY(!finished.isEmpty());
        QCOMPARE(finished.last().first().value<Exchange>().outcome, Exchange::Aborted);

        sim = std::make_unique<SimProcess>(QStringList{"--address", "5", "--no-wire-time"});
        QVERIFY(link.open(Settings(sim->path())));
        QTRY_VERIFY(link.isOpen());
        QCOMPARE(Exchanged(link, BytesOf("55 05 A8 00 00 AD")).outcome, Exchange::Answered);
    }
};

}  // namespace cmdlookup

Q_DECLARE_METATYPE(cmdlookup::Piece)
Q_DECLARE_METATYPE(cmdlookup::Decoded)

QTEST_GUILESS_MAIN(cmdlookup::LinkTest)
#include "link_test.moc"
