// The log's folding of repeated entries and exchanges, on the model alone: sequences of entries
// as the device window's log panel adds them, and the rows they leave.
#include <QSignalSpy>
#include <QtTest>

#include "device/frame_text.h"
#include "link/machine_link.h"
#include "tests/support/sim_process.h"
#include "window/device/line_log.h"
#include "window/device/log_panel.h"

using namespace cmdlookup;

namespace {

const QTime kStart(12, 0);

// Entries by a short name, as the log panel makes them for a watch of machine 05.
LogEntry Named(const QString& name) {
    if (name == "S") {
        return {{}, LogEntry::Sent, "55 05 A8 00 00 AD", "状态查询，地址 05", "校验正确"};
    }
    if (name == "T") {
        return {{}, LogEntry::Sent, "55 05 A0 00 03 A6", "开启某一路，地址 05", "校验正确"};
    }
    if (name == "R") {
        return {{},
                LogEntry::Received,
                "57 05 B0 05 FF 00 5F",
                "状态回复，地址 05：运行中",
                "校验正确"};
    }
    if (name == "R2") {  // the machine stopped
        return {
            {}, LogEntry::Received, "57 05 B0 01 FF 00 5B", "状态回复，地址 05：停止", "校验正确"};
    }
    if (name == "U") {
        return {{}, LogEntry::Unrecognised, "57 05 B0 05 FF 00 5E", "无法识别的字节（7 个）", {}};
    }
    if (name == "B") {
        return {{},
                LogEntry::BadCheck,
                "57 05 B0 05 FF 00 5E",
                "回复校验错误：状态回复",
                "校验错误，应为 5F"};
    }
    if (name == "X") {  // the frame of S coming back, as an echo or a looped line brings it
        return {{}, LogEntry::Received, "55 05 A8 00 00 AD", "状态查询，地址 05", "校验正确"};
    }
    if (name == "U1") {
        return {{}, LogEntry::Unrecognised, "01 02", "无法识别的字节（2 个）", {}};
    }
    if (name == "U2") {
        return {{}, LogEntry::Unrecognised, "01 03", "无法识别的字节（2 个）", {}};
    }
    if (name == "N") {
        return {{}, LogEntry::NoReply, "55 05 A8 00 00 AD", "无回复（500 毫秒内）", {}};
    }
    if (name == "E") {
        return {{}, LogEntry::Event, {}, "串口已关闭", {}};
    }
    qFatal("no entry named %s", qPrintable(name));
}

QString NameOf(const LineLog& log, int row) {
    for (const char* name : {"S", "T", "R", "R2", "U", "B", "X", "U1", "U2", "N", "E"}) {
        if (LineLog::Same(Named(name), log.entry(row))) {
            const int count = log.count(row);
            return count > 1 ? QString("%1×%2").arg(name).arg(count) : QString(name);
        }
    }
    return "?";
}

// Adds the named entries 100 ms apart.
void AddAll(LineLog& log, const QString& names, QTime start = kStart) {
    QTime time = start;
    for (const QString& name : names.split(u' ', Qt::SkipEmptyParts)) {
        LogEntry entry = Named(name);
        entry.time = time;
        log.add(entry);
        time = time.addMSecs(100);
    }
}

QString Rows(const LineLog& log) {
    QStringList rows;
    for (int row = 0; row < log.rowCount(); ++row) {
        rows << NameOf(log, row);
    }
    return rows.join(u' ');
}

}  // namespace

class LineLogTest : public QObject {
    Q_OBJECT

private slots:
    void foldsRepetition_data() {
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("rows");
        QTest::newRow("S R S R S R") << "S R S R S R"
                                     << "S×3 R×3";
        QTest::newRow("S N S N") << "S N S N"
                                 << "S×2 N×2";
        QTest::newRow("S U B S U B S U B") << "S U B S U B S U B"
                                           << "S×3 U×3 B×3";
        QTest::newRow("N N N") << "N N N"
                               << "N×3";
        QTest::newRow("T T T") << "T T T"  // a command that gets no reply, sent again
                               << "T×3";
        QTest::newRow("E E") << "E E"
                             << "E×2";
        // Under way: the repeated request is counted before its reply comes.
        QTest::newRow("S R S R S") << "S R S R S"
                                   << "S×3 R×2";
        // A different reply ends the fold, and the next exchange folds into the different one.
        QTest::newRow("S R S R S R2 S R2") << "S R S R S R2 S R2"
                                           << "S×2 R×2 S×2 R2×2";
        QTest::newRow("S R S R2 S R") << "S R S R2 S R"
                                      << "S R S R2 S R";
        // Another frame in between, or one where the reply should be.
        QTest::newRow("S R T S R") << "S R T S R"
                                   << "S R T S R";
        QTest::newRow("S R S T") << "S R S T"
                                 << "S R S T";
        QTest::newRow("S R S N") << "S R S N"
                                 << "S R S N";
        // An exchange that turns out longer than the one it repeated, or shorter.
        QTest::newRow("S R S R U S R") << "S R S R U S R"
                                       << "S×2 R×2 U S R";
        QTest::newRow("S R U S R S R") << "S R U S R S R"
                                       << "S R U S×2 R×2";
        // The port's events are no part of an exchange, and end the fold.
        QTest::newRow("S R E S R") << "S R E S R"
                                   << "S R E S R";
        QTest::newRow("S R S R E S R S R") << "S R S R E S R S R"
                                           << "S×2 R×2 E S×2 R×2";
        // A reply that came again on its own counts once more, not the whole exchange.
        QTest::newRow("S R S R R") << "S R S R R"
                                   << "S×2 R×2 R";
        QTest::newRow("S R R S R") << "S R R S R"
                                   << "S R×2 S R";
        // An entry folds only into an identical one: the same bytes going the other way, or other
        // bytes of the same kind and length, are rows of their own.
        QTest::newRow("S X S X") << "S X S X"
                                 << "S×2 X×2";
        QTest::newRow("S X") << "S X"
                             << "S X";
        QTest::newRow("U1 U2 U2") << "U1 U2 U2"
                                  << "U1 U2×2";
    }

    void foldsRepetition() {
        QFETCH(QString, added);
        QFETCH(QString, rows);
        LineLog log;
        AddAll(log, added);
        QCOMPARE(Rows(log), rows);
    }

    // A folded row tells how often and when: the last time in the view and the text, the first
    // in its tooltip and the text; a row taken back from a fold gets its own time again.
    void aFoldedRowKeepsItsFirstAndLastTimes() {
        LineLog log;
        QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);
        AddAll(log, "S R S R S R");
        QCOMPARE(inserted.count(), 2);
        QCOMPARE(log.count(0), 3);
        QCOMPARE(log.firstTime(0), kStart);
        QCOMPARE(log.entry(0).time, kStart.addMSecs(400));
        QCOMPARE(log.firstTime(1), kStart.addMSecs(100));
        QCOMPARE(log.entry(1).time, kStart.addMSecs(500));

        const QModelIndex count = log.index(0, LineLog::CountColumn);
        QCOMPARE(log.data(count, Qt::DisplayRole).toString(), QString("×3"));
        QCOMPARE(log.data(log.index(0, LineLog::TimeColumn), Qt::DisplayRole).toString(),
                 QString("12:00:00.400"));
        QCOMPARE(log.data(count, Qt::ToolTipRole).toString(),
                 QString("共 3 次，首次 12:00:00.000，最近 12:00:00.400"));
        QCOMPARE(log.text(), QString("12:00:00.400\t×3，首次 12:00:00.000\t发送 →\t55 05 A8 00 00 "
                                     "AD\t校验正确\t状态查询，地址 05\n"
                                     "12:00:00.500\t×3，首次 12:00:00.100\t接收 ←\t57 05 B0 05 FF "
                                     "00 5F\t校验正确\t状态回复，地址 05：运行中\n"));

        // The next request is counted, then its reply differs: both stand as they happened.
        AddAll(log, "S R2", kStart.addMSecs(600));
        QCOMPARE(Rows(log), QString("S×3 R×3 S R2"));
        QCOMPARE(log.entry(0).time, kStart.addMSecs(400));
        QCOMPARE(log.entry(2).time, kStart.addMSecs(600));
        QCOMPARE(log.firstTime(2), kStart.addMSecs(600));
        QCOMPARE(log.data(log.index(2, LineLog::CountColumn), Qt::DisplayRole).toString(),
                 QString());
        QVERIFY(log.text(QList<int>{3}).startsWith("12:00:00.700\t\t接收 ←\t"));
    }

    // An hour of watching at ten a second leaves two rows; at the cap, folding still works, and
    // clearing forgets what was under way.
    void longRepetitionStaysTwoRowsAndTheCapHolds() {
        LineLog log;
        for (int i = 0; i < 36000; ++i) {
            log.add({kStart.addMSecs(i * 100), LogEntry::Sent, "55 05 A8 00 00 AD", "q", {}});
            log.add({kStart.addMSecs(i * 100 + 20), LogEntry::Received, "57", "r", {}});
        }
        QCOMPARE(log.rowCount(), 2);
        QCOMPARE(log.count(1), 36000);
        QCOMPARE(log.firstTime(0), kStart);

        log.clear();
        for (int i = 0; i < LineLog::kMaxEntries; ++i) {
            log.add({kStart, LogEntry::Event, {}, QString::number(i), {}});
        }
        AddAll(log, "S R S R S R S");
        QCOMPARE(log.rowCount(), LineLog::kMaxEntries);
        QCOMPARE(NameOf(log, LineLog::kMaxEntries - 2), QString("S×4"));
        QCOMPARE(NameOf(log, LineLog::kMaxEntries - 1), QString("R×3"));
        QCOMPARE(log.entry(0).decoding, QString("2"));
        AddAll(log, "T");  // the counted request is taken back and written out at the cap
        QCOMPARE(log.rowCount(), LineLog::kMaxEntries);
        QCOMPARE(NameOf(log, LineLog::kMaxEntries - 4), QString("S×3"));
        QCOMPARE(NameOf(log, LineLog::kMaxEntries - 2), QString("S"));
        QCOMPARE(log.entry(0).decoding, QString("4"));

        AddAll(log, "S R S");
        log.clear();
        AddAll(log, "R S R");
        QCOMPARE(Rows(log), QString("R S R"));
    }

    // As the log panel hears it from the line: a reply whose check byte fails is one entry, the
    // exchange's, and only the noise before it is unrecognised.
    void aDamagedReplyIsLoggedOnce_data() {
        QTest::addColumn<int>("noise");
        QTest::newRow("alone") << 0;
        QTest::newRow("after 5 bytes of noise") << 5;
    }
    void aDamagedReplyIsLoggedOnce() {
        QFETCH(int, noise);
        SimProcess sim({"--address", "5", "--bad-check-every", "1", "--no-wire-time", "--noise",
                        QString::number(noise)});
        MachineLink link;
        LogPanel panel(link);
        SerialSettings settings;
        settings.port = sim.path();
        settings.baudRate = 115200;
        settings.timeoutMs = 500;
        QVERIFY(link.open(settings));
        QTRY_VERIFY(link.isOpen());
        link.send(ReadFrameText("55 05 A8 00 00 AD").bytes);
        QTRY_VERIFY(!link.busy());
        QTest::qWait(100);  // anything that came after the reply
        QList<int> kinds;
        qsizetype unrecognised = 0;
        for (int row = 0; row < panel.log()->rowCount(); ++row) {
            const LogEntry& entry = panel.log()->entry(row);
            kinds << entry.kind;
            if (entry.kind == LogEntry::Unrecognised) {
                unrecognised += entry.bytes.split(u' ').size();
            }
        }
        QList<int> expected = {LogEntry::Event, LogEntry::Sent};
        if (noise > 0) {
            expected << LogEntry::Unrecognised;
        }
        expected << LogEntry::BadCheck;
        QCOMPARE(kinds, expected);
        QCOMPARE(unrecognised, qsizetype(noise));
    }

    // On a line that hands each frame back, the echo is a row of its own within the exchange,
    // not a command received; one that came back changed stands out.
    void anEchoIsLoggedAsSuch() {
        SimProcess sim({"--address", "5", "--no-wire-time", "--echo", "--bad-echo-every", "2"});
        MachineLink link;
        LogPanel panel(link);
        SerialSettings settings;
        settings.port = sim.path();
        settings.baudRate = 115200;
        QVERIFY(link.open(settings));
        QTRY_VERIFY(link.isOpen());
        for (int i = 0; i < 2; ++i) {
            link.send(ReadFrameText("55 05 A8 00 00 AD").bytes);
            QTRY_VERIFY(!link.busy());
        }
        QStringList rows;
        for (int row = 0; row < panel.log()->rowCount(); ++row) {
            const LogEntry& entry = panel.log()->entry(row);
            rows << QString::number(entry.kind) + " " + entry.bytes + " " + entry.decoding;
        }
        const QString query =
            "55 05 A8 00 00 AD 指令 状态查询，地址 05：模式 A8，数据1 00，数据2 00";
        const QString reply =
            "57 05 B0 00 00 00 B5 状态回复，地址 05：LCD 关，未锁定，停止；输出开 无；屏蔽 无";
        auto row = [](LogEntry::Kind kind, const QString& text) {
            return QString::number(kind) + " " + text;
        };
        QCOMPARE(
            rows,
            (QStringList{
                row(LogEntry::Event, QString(" 串口 %1 已打开").arg(sim.path())),
                row(LogEntry::Sent, query),
                row(LogEntry::Echo, "55 05 A8 00 00 AD 回显"),
                row(LogEntry::Received, reply),
                row(LogEntry::Sent, query),
                row(LogEntry::BadEcho, "55 05 A8 00 00 AC 回显不符：发送的是 55 05 A8 00 00 AD"),
                row(LogEntry::Received, reply),
            }));
        QVERIFY(LineLog::StandsOut(LogEntry::BadEcho) && !LineLog::StandsOut(LogEntry::Echo));
    }
};

QTEST_MAIN(LineLogTest)
#include "line_log_test.moc"
