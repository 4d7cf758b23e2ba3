// Writing settings with their read-back check, and the status watch, through a real
// pseudo-terminal against cmdlookup-sim, which each test starts and stops.
#include <QSignalSpy>
#include <QTest>

#include "device/frame_text.h"
#include "link/bus_scan.h"
#include "link/settings_writer.h"
#include "link/status_watch.h"
#include "tests/support/sim_process.h"

Q_DECLARE_METATYPE(cmdlookup::WriteResult)
Q_DECLARE_METATYPE(cmdlookup::Decoded)
Q_DECLARE_METATYPE(cmdlookup::Exchange)
Q_DECLARE_METATYPE(cmdlookup::Bytes)

namespace cmdlookup {

class SettingsLinkTest : public QObject {
    Q_OBJECT

private:
    static SerialSettings Settings(const QString& port, int timeoutMs = 200) {
        SerialSettings settings;
        settings.port = port;
        settings.baudRate = 115200;
        settings.timeoutMs = timeoutMs;
        return settings;
    }

    static MachineSettings Wanted() {
        MachineSettings settings;
        for (int i = 0; i < kDelayEntries; ++i) {
            settings.delays[i] = Delay{10 + i, i >= kDelayOutputs};
        }
        settings.cascaded = true;
        settings.locked = true;
        return settings;
    }

    // Writes and waits for the end; the outcome of each machine in order.
    static QList<int> Written(SettingsWriter& writer, const std::vector<std::uint8_t>& addresses,
                              bool* cancelled = nullptr) {
        QSignalSpy finished(&writer, &SettingsWriter::finished);
        if (!writer.start(Wanted(), addresses) || (finished.isEmpty() && !finished.wait(20000))) {
            return {};
        }
        if (cancelled != nullptr) {
            *cancelled = finished.first().first().toBool();
        }
        QList<int> outcomes;
        for (const WriteResult& result : writer.results()) {
            outcomes << result.outcome;
        }
        return outcomes;
    }

private slots:
    void initTestCase() {
        qRegisterMetaType<WriteResult>();
        qRegisterMetaType<Exchange>();
        qRegisterMetaType<Bytes>();
    }

    void writesAndReadsBackOneMachine() {
        SimProcess sim({"--address", "3"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path())));
        QTRY_VERIFY(link.isOpen());
        SettingsWriter writer(link);
        writer.setPauseMs(5);
        QSignalSpy written(&writer, &SettingsWriter::machineWritten);
        QCOMPARE(Written(writer, {3}), QList<int>{WriteResult::Matched});
        QCOMPARE(written.size(), 1);
        const WriteResult& result = writer.results().front();
        QCOMPARE(result.address, 3);
        QCOMPARE(result.checks.size(), std::size_t(kDelayEntries + 2));
        QCOMPARE(WriteResultText(result), QString("地址 03：已写入，读回一致"));

        // In the order the README gives: the delays, the cascade, the lock, then the read-back.
        QStringList expected;
        for (const Bytes& frame : SettingsFrames(Wanted(), 3)) {
            expected << QString::fromStdString(WriteFrameText(frame, TextForm::Spaced));
        }
        expected << "55 03 A9 00 00 AA";
        QCOMPARE(sim.received(), expected);
    }

    // One machine that keeps a delay and ignores the lock among three: it alone differs, by
    // exactly those fields, with both values.
    void threeMachinesOneOfThemDiffers() {
        SimProcess sim({"--address", "3", "--address", "17", "--address", "200", "--keep-delay",
                        "5", "--ignore-lock", "--faulty", "17"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path())));
        QTRY_VERIFY(link.isOpen());
        SettingsWriter writer(link);
        writer.setPauseMs(5);
        QSignalSpy progress(&writer, &SettingsWriter::progress);
        QCOMPARE(Written(writer, {3, 17, 200}),
                 (QList<int>{WriteResult::Matched, WriteResult::Differs, WriteResult::Matched}));
        QCOMPARE(progress.size(), 3);
        QCOMPARE(progress.at(1), (QList<QVariant>{2, 3, 17}));
        const std::vector<FieldCheck> differences = writer.results()[1].differences();
        QCOMPARE(differences.size(), std::size_t(2));
        QCOMPARE(WriteResultText(writer.results()[1]),
                 QString("地址 11：读回不一致：开机延时 CH4 写入 14 = 7秒，读回 1 = 0.5秒；锁定 "
                         "写入 锁定，读回 未锁定"));
    }

    // A machine's reply to 机器查询 begins as the interval command written to it does (its
    // delays), and for one address its cascade byte is that command's check byte: the reply then
    // starts with every byte of the command. Over a line that hands nothing back it is the
    // read-back all the same, not the command's echo come late.
    void aReadBackThatBeginsLikeTheWrittenCommand() {
        std::uint8_t address = 0;
        for (int a = 1; a <= 255 && address == 0; ++a) {
            const Bytes interval = SettingsFrames(Wanted(), std::uint8_t(a)).front();
            if (interval.back() == CascadeByte(Wanted().cascaded)) {
                address = std::uint8_t(a);
            }
        }
        QVERIFY(address != 0);
        SimProcess sim({"--address", QString::number(address)});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path())));
        QTRY_VERIFY(link.isOpen());
        SettingsWriter writer(link);
        for (const int pauseMs : {0, 20}) {
            writer.setPauseMs(pauseMs);
            QCOMPARE(Written(writer, {address}), QList<int>{WriteResult::Matched});
        }
    }

    // A machine that does not answer is reported as such, and the next is written all the same.
    void noReplyInTheMiddleOfABatch() {
        SimProcess sim({"--address", "3", "--address", "5", "--no-wire-time"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path(), 50)));
        QTRY_VERIFY(link.isOpen());
        SettingsWriter writer(link);
        writer.setPauseMs(0);
        QCOMPARE(Written(writer, {3, 4, 5}),
                 (QList<int>{WriteResult::Matched, WriteResult::NoReply, WriteResult::Matched}));
        QCOMPARE(WriteResultText(writer.results()[1]), QString("地址 04：没有回复，未确认写入"));
        QVERIFY(writer.results()[1].checks.empty());
    }

    void damagedReadBackIsNotCalledWritten() {
        SimProcess sim({"--address", "3", "--no-wire-time", "--bad-check-every", "1"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path(), 50)));
        QTRY_VERIFY(link.isOpen());
        SettingsWriter writer(link);
        QCOMPARE(Written(writer, {3}), QList<int>{WriteResult::BadCheck});
    }

    // Cancelled after the first machine: the others are reported cancelled and get no frame.
    void cancelStopsTheBatch() {
        SimProcess sim({"--address", "3", "--address", "5", "--no-wire-time"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path())));
        QTRY_VERIFY(link.isOpen());
        SettingsWriter writer(link);
        writer.setPauseMs(0);
        connect(&writer, &SettingsWriter::machineWritten, &writer,
                [&writer](const WriteResult& result) {
                    if (result.outcome == WriteResult::Matched) {
                        writer.cancel();
                    }
                });
        bool cancelled = false;
        QCOMPARE(
            Written(writer, {3, 5, 5}, &cancelled),
            (QList<int>{WriteResult::Matched, WriteResult::Cancelled, WriteResult::Cancelled}));
        QVERIFY(cancelled && !writer.running() && !link.busy());
        QCOMPARE(sim.received().size(), 4);

        // Cancelled in the pause after the first frame: nothing more is sent.
        writer.setPauseMs(100);
        connect(&link, &MachineLink::frameSent, &writer, [&writer](const Bytes&) {
            QTimer::singleShot(20, &writer, [&writer] { writer.cancel(); });
        });
        QCOMPARE(Written(writer, {5}), QList<int>{WriteResult::Cancelled});
        QTest::qWait(100);
        QCOMPARE(sim.received().size(), 1);
    }

    // The line gone while the second machine is being written: it and the third are reported
    // lost, and none of them is called written.
    void portLostMidBatch() {
        SimProcess sim({"--address", "3", "--address", "5", "--address", "7"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path(), 500)));
        QTRY_VERIFY(link.isOpen());
        SettingsWriter writer(link);
        writer.setPauseMs(20);
        int frames = 0;
        connect(&link, &MachineLink::frameSent, &link, [&](const Bytes&) {
            if (++frames == 6) {
                sim.kill();
            }
        });
        QCOMPARE(Written(writer, {3, 5, 7}),
                 (QList<int>{WriteResult::Matched, WriteResult::PortLost, WriteResult::PortLost}));
        QVERIFY(!link.isOpen());
        QCOMPARE(WriteResultText(writer.results()[2]), QString("地址 07：串口已断开，未确认写入"));
    }

    void refusesWhatItCannotWrite() {
        MachineLink link;
        SettingsWriter writer(link);
        QVERIFY(!writer.start(Wanted(), {3}));  // no port open
        SimProcess sim({"--address", "3", "--no-wire-time"});
        QVERIFY(link.open(Settings(sim.path())));
        QTRY_VERIFY(link.isOpen());
        QVERIFY(!writer.start(Wanted(), {}));
        QVERIFY(!writer.start(Wanted(), {3, 0}));  // the broadcast address
        MachineSettings bad = Wanted();
        bad.delays[3].value = 121;
        QVERIFY(!writer.start(bad, {3}));
        QVERIFY(!writer.running());
        QCOMPARE(sim.received(), QStringList{});
    }

    // The watch follows the machine: each status as it comes, a change as soon as the machine
    // changes, and it stops with the port.
    void watchFollowsTheMachine() {
        SimProcess sim({"--address", "5", "--no-wire-time"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path())));
        QTRY_VERIFY(link.isOpen());
        StatusWatch watch(link);
        QSignalSpy status(&watch, &StatusWatch::status);
        QSignalSpy stopped(&watch, &StatusWatch::stopped);
        QVERIFY(!watch.start(5, 99));
        QVERIFY(!watch.start(5, 60001));
        QVERIFY(watch.start(5, 100));
        QVERIFY(status.wait(2000));
        QCOMPARE(std::get<StatusReply>(status.last().first().value<Decoded>().message).d1, 0);
        link.send(ReadFrameText("55 05 A4 00 00 A1").bytes);  // 顺序开启
        for (int i = 0;
             i < 50 &&
             std::get<StatusReply>(status.last().first().value<Decoded>().message).d1 == 0;
             ++i) {
            QVERIFY(status.wait(2000));
        }
        QVERIFY(std::get<StatusReply>(status.last().first().value<Decoded>().message).running());
        link.close();
        QCOMPARE(stopped.size(), 1);
        QVERIFY(!watch.running());
    }

    // Each query waits its turn: while one waits for a machine that does not answer, the ticks
    // that fall due send nothing more, and every query ends in noReply.
    void watchWaitsItsTurn() {
        SimProcess sim({"--address", "5", "--no-wire-time"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path(), 300)));
        QTRY_VERIFY(link.isOpen());
        StatusWatch watch(link);
        QSignalSpy noReply(&watch, &StatusWatch::noReply);
        QSignalSpy sent(&link, &MachineLink::frameSent);
        QVERIFY(watch.start(6, 100));
        QTest::qWait(1000);
        QVERIFY2(sent.size() <= 4, qPrintable(QString::number(sent.size())));
        QVERIFY(noReply.size() >= 2);
        QCOMPARE(noReply.first().first().toInt(), 6);
        // Nothing of the watch's was left queued behind the query under way: once stopped, that
        // query ends (and is still counted) and nothing more goes out.
        watch.stop();
        sent.clear();
        const qsizetype counted = noReply.size();
        QTest::qWait(800);
        QCOMPARE(sent.size(), 0);
        QCOMPARE(noReply.size(), counted + 1);
        QVERIFY(!link.busy());
    }

    // A line whose adapter hands every frame back (half-duplex RS-485): each frame's echo is
    // reported as such and nothing else sees it; a send, scan, write with read-back and watch
    // give exactly what they give over a plain line. An echo that comes back changed is told.
    void anEchoingLineGivesThePlainResults() {
        QList<QStringList> runs;
        for (const QStringList& echo : {QStringList{}, QStringList{"--echo"},
                                        QStringList{"--echo", "--bad-echo-every", "3"}}) {
            SimProcess sim(QStringList{"--address", "3", "--address", "5", "--no-wire-time"} +
                           echo);
            MachineLink link;
            QVERIFY(link.open(Settings(sim.path())));
            QTRY_VERIFY(link.isOpen());
            QSignalSpy echoes(&link, &MachineLink::echoed);
            QStringList seen;  // every frame the link's readers were handed
            connect(&link, &MachineLink::pieceReceived, &link, [&seen](const Piece& piece) {
                seen << QString::fromStdString(WriteFrameText(piece.bytes, TextForm::Spaced));
            });
            QStringList results;
            QSignalSpy finished(&link, &MachineLink::finished);
            link.send(ReadFrameText("55 05 A8 00 00 AD").bytes);
            QVERIFY(finished.wait(2000));
            results << QString::number(finished.first().first().value<Exchange>().outcome);

            BusScan scan(link);
            QSignalSpy scanned(&scan, &BusScan::finished);
            scan.start(1, 6);
            QVERIFY(scanned.wait(5000));
            for (const Decoded& reply : scan.found()) {
                results << QString::fromStdString(WriteFrameText(reply.bytes, TextForm::Spaced));
            }
            SettingsWriter writer(link);
            writer.setPauseMs(0);
            QCOMPARE(Written(writer, {3, 5}),
                     (QList<int>{WriteResult::Matched, WriteResult::Matched}));
            StatusWatch watch(link);
            QSignalSpy watched(&watch, &StatusWatch::status);
            QVERIFY(watch.start(5, 100));
            QVERIFY(watched.wait(2000));
            watch.stop();
            results << QString::fromStdString(
                WriteFrameText(watched.first().first().value<Decoded>().bytes, TextForm::Spaced));
            runs << results;

            QVERIFY2(!seen.contains("55 05 A8 00 00 AD"), qPrintable(seen.join(" | ")));
            if (echo.isEmpty()) {
                QCOMPARE(echoes.size(), 0);
                continue;
            }
            // One echo for each frame written: 1 query, 6 scanned, 2 × 4 written, 1 watched.
            QTRY_COMPARE(echoes.size(), 16);
            int changed = 0;
            for (const QList<QVariant>& args : echoes) {
                changed += args.at(2).toBool() ? 0 : 1;
                QCOMPARE(args.at(0).value<Bytes>().size(), args.at(1).value<Bytes>().size());
            }
            QCOMPARE(changed, echo.size() == 1 ? 0 : 5);
        }
        QCOMPARE(runs[1], runs[0]);
        QCOMPARE(runs[2], runs[0]);
    }

    // Every frame the link accepts gets exactly one outcome, however the queue is emptied: the
    // exchange under way and each queued frame are reported aborted.
    void everyFrameGetsOneOutcome_data() {
        QTest::addColumn<bool>("portLost");
        QTest::newRow("port closed") << false;
        QTest::newRow("port lost") << true;
    }
    void everyFrameGetsOneOutcome() {
        QFETCH(bool, portLost);
        SimProcess sim({"--address", "5", "--no-wire-time"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path(), 2000)));
        QTRY_VERIFY(link.isOpen());
        QSignalSpy finished(&link, &MachineLink::finished);
        const QStringList silent = {"55 06 A8 00 00 AE", "55 07 A8 00 00 AF", "55 08 A8 00 00 A0"};
        for (const QString& frame : silent) {
            link.send(ReadFrameText(frame.toStdString()).bytes);
        }
        QTest::qWait(50);
        if (portLost) {
            sim.kill();
            QTRY_VERIFY(!link.isOpen());
        } else {
            link.close();
        }
        QCOMPARE(finished.size(), silent.size());
        for (qsizetype i = 0; i < silent.size(); ++i) {
            const Exchange exchange = finished[i].first().value<Exchange>();
            QCOMPARE(QString::fromStdString(WriteFrameText(exchange.request, TextForm::Spaced)),
                     silent[i]);
            QCOMPARE(exchange.outcome, Exchange::Aborted);
        }
    }

    // A watch goes on after someone else's queries are cancelled under it: its own query, queued
    // behind them, is neither dropped nor left waiting for an answer.
    void watchGoesOnAfterACancel_data() {
        QTest::addColumn<bool>("batch");
        QTest::newRow("cancelled scan") << false;
        QTest::newRow("cancelled batch") << true;
    }
    void watchGoesOnAfterACancel() {
        QFETCH(bool, batch);
        SimProcess sim({"--address", "3", "--address", "5", "--no-wire-time"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path(), 2000)));
        QTRY_VERIFY(link.isOpen());
        StatusWatch watch(link);
        BusScan scan(link);
        SettingsWriter writer(link);
        writer.setPauseMs(50);
        QSignalSpy status(&watch, &StatusWatch::status);
        QVERIFY(watch.start(3, 100));
        QVERIFY(status.wait(2000));
        if (batch) {
            QVERIFY(writer.start(Wanted(), {0x0A, 0x0B}));  // nobody there: the read-back waits
        } else {
            scan.start(0x0A, 0x20);
        }
        QTest::qWait(600);
        batch ? writer.cancel() : scan.cancel();
        status.clear();
        QVERIFY(status.wait(2000));
        QVERIFY(watch.running());
    }

    // A frame cancelled while it waits in the link's queue behind the watch's query never goes
    // out: the machine, slow to answer the query, receives the query and nothing of the cancelled
    // scan or write, then or after; the cancelled frame gets its outcome, aborted, once.
    void aCancelledFrameWaitingItsTurnNeverReachesTheMachine_data() {
        QTest::addColumn<bool>("batch");
        QTest::newRow("scan") << false;
        QTest::newRow("settings write") << true;
    }
    void aCancelledFrameWaitingItsTurnNeverReachesTheMachine() {
        QFETCH(bool, batch);
        SimProcess sim({"--address", "3", "--address", "0x0A", "--no-wire-time", "--delay", "400"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path(), 2000)));
        QTRY_VERIFY(link.isOpen());
        StatusWatch watch(link);
        BusScan scan(link);
        SettingsWriter writer(link);
        QSignalSpy finished(&link, &MachineLink::finished);
        QSignalSpy sent(&link, &MachineLink::frameSent);
        QSignalSpy status(&watch, &StatusWatch::status);
        QVERIFY(watch.start(3, 100));
        QCOMPARE(sent.size(), 1);  // the query is out, and its reply 400 ms away
        if (batch) {
            QVERIFY(writer.start(Wanted(), {0x0A}));
        } else {
            scan.start(0x0A, 0x0A);
        }
        QCOMPARE(sent.size(), 1);
        QTest::qWait(100);
        QVERIFY(link.busy());
        batch ? writer.cancel() : scan.cancel();
        QCOMPARE(finished.size(), 1);
        const Exchange cancelled = finished.first().first().value<Exchange>();
        QCOMPARE(cancelled.outcome, Exchange::Aborted);
        const QString cancelledText =
            QString::fromStdString(WriteFrameText(cancelled.request, TextForm::Spaced));
        QVERIFY(status.wait(2000));
        QVERIFY(status.wait(2000));  // and the watch has asked again since
        watch.stop();
        QTRY_VERIFY(!link.busy());
        const QStringList received = sim.received();
        QVERIFY2(received.size() >= 2 && !received.contains(cancelledText),
                 qPrintable(cancelledText + " in " + received.join(" | ")));
        QVERIFY2(received.filter(QStringLiteral("55 03 A8 00 00 AB")).size() == received.size(),
                 qPrintable(received.join(" | ")));
        for (const QList<QVariant>& args : sent) {
            QVERIFY(args.first().value<Bytes>() != cancelled.request);
        }
        int aborted = 0;
        for (const QList<QVariant>& args : finished) {
            aborted += args.first().value<Exchange>().request == cancelled.request ? 1 : 0;
        }
        QCOMPARE(aborted, 1);
    }

    // A write has the line to itself from its first frame to its result: the watch sends no
    // query into the pauses after its frames, says that it waits, and goes on after.
    void watchWaitsForAWrite() {
        SimProcess sim({"--address", "3", "--no-wire-time"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path())));
        QTRY_VERIFY(link.isOpen());
        StatusWatch watch(link);
        SettingsWriter writer(link);
        QSignalSpy waiting(&watch, &StatusWatch::waiting);
        QSignalSpy status(&watch, &StatusWatch::status);
        QVERIFY(watch.start(3, 100));
        QVERIFY(status.wait(2000));
        sim.received();
        QCOMPARE(Written(writer, {3}), QList<int>{WriteResult::Matched});
        QVERIFY(status.wait(2000));
        const QStringList frames = sim.received();
        const QString query = "55 03 A8 00 00 AB";
        const auto first = std::find_if(frames.begin(), frames.end(),
                                        [&query](const QString& f) { return f != query; });
        const QString readBack = "55 03 A9 00 00 AA";
        const auto last = std::find(frames.begin(), frames.end(), readBack);
        QVERIFY2(first != frames.end() && last != frames.end(), qPrintable(frames.join(" | ")));
        QVERIFY2(std::find(first, last, query) == last, qPrintable(frames.join(" | ")));
        QCOMPARE(waiting.size(), 2);
        QCOMPARE(waiting[0].first().toBool(), true);
        QCOMPARE(waiting[1].first().toBool(), false);
        QVERIFY(!link.reserved());
    }

    void watchStopsOnAPortError() {
        SimProcess sim({"--address", "5", "--no-wire-time"});
        MachineLink link;
        QVERIFY(link.open(Settings(sim.path())));
        QTRY_VERIFY(link.isOpen());
        StatusWatch watch(link);
        QSignalSpy stopped(&watch, &StatusWatch::stopped);
        QVERIFY(watch.start(5, 100));
        sim.kill();
        QVERIFY(stopped.wait(5000));
        QVERIFY(!watch.running() && !link.isOpen());
    }
};

}  // namespace cmdlookup

QTEST_GUILESS_MAIN(cmdlookup::SettingsLinkTest)
#include "settings_link_test.moc"
