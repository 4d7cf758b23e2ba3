// The command line, run as a user's script runs it: the cmdlookup program with a subcommand, no
// display, its output, messages and exit code; send and scan against cmdlookup-sim.
#include <QProcess>
#include <QSerialPortInfo>
#include <QTest>

#include "cli/command_line.h"
#include "tests/sim_process.h"

namespace cmdlookup {

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table. The helpers stand in the plain private section so that they are not
// taken for tests.
class CommandLineTest : public QObject {
    Q_OBJECT

private:
    struct Run {
        // Stays -1 when the program timed out, did not start or crashed, so such a run fails the
        // comparison with an expected exit code.
        int code = -1;
        QString out;
        QString err;
    };

    // Runs the program to its end and returns both output streams in full. The call blocks, for at
    // most 60 seconds, so a hanging subcommand fails its test instead of stalling the whole run.
    static Run Cmdlookup(const QStringList& arguments) {
        QProcess process;
        // Starts from the caller's environment, so that search paths and the like are kept and
        // only the display settings go.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No display at all: the subcommands must not need one.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        // A platform plugin chosen by the caller, such as offscreen, would hide a subcommand that
        // needs a display.
        environment.remove("QT_QPA_PLATFORM");
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(CMDLOOKUP_PROGRAM), arguments);
        if (!process.waitForFinished(60000)) {
            process.kill();
            return {};
        }
        // After a crash exitCode means nothing, so it is used only for a normal exit.
        Run run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
#ifdef Q_OS_WIN
        // Text written on Windows ends its lines with CR LF.
        run.out.replace("\r\n", "\n");
        run.err.replace("\r\n", "\n");
#endif
        return run;
    }

private slots:
    void frameAndDecode_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");  // the whole output, or its start when ending in …

        // The last byte is the xor of the bytes after the first: 01 ^ A0 ^ 00 ^ 03 = A2.
        QTest::newRow("frame type 4")
            << QStringList{"frame", "--type", "4", "--address", "01", "--data2", "03"}
            << int(kExitOk) << "55 01 A0 00 03 A2\n";
        // Only the address is given; AE AA 00 come from the type itself.
        QTest::newRow("frame type 15 decimal")
            << QStringList{"frame", "--type", "15", "--address", "5", "--decimal"} << int(kExitOk)
            << "55 05 AE AA 00 01\n";
        // Here the lenient rules apply: 3E7 is above a byte and becomes FF, and XY is no number
        // and becomes 00. The command still succeeds.
        QTest::newRow("frame lenient byte rules")
            << QStringList{"frame", "--type", "0", "--address", "3E7", "--mode", "XY"}
            << int(kExitOk) << "55 FF 00 00 00 FF\n";
        // Delays are hex unless --decimal is given, and m sets the top bit: 78 is 120, and with
        // the minute mark it is sent as F8.
        QTest::newRow("frame interval")
            << QStringList{"frame",
                           "--type",
                           "3",
                           "--address",
                           "01",
                           "--delays",
                           "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,78m"}
            << int(kExitOk)
            << "56 01 A7 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 F8 5F\n";
        QTest::newRow("frame c array")
            << QStringList{"frame", "--type", "13", "--address", "05", "--format", "c"}
            << int(kExitOk) << "0x55, 0x05, 0xA8, 0x00, 0x00, 0xAD\n";
        QTest::newRow("frame escaped")
            << QStringList{"frame", "--type", "13", "--address", "05", "--format", "escaped"}
            << int(kExitOk) << "\\x55\\x05\\xA8\\x00\\x00\\xAD\n";
        // The two bytes before the check are bit sets with CH1 in the lowest bit: 0F lists CH1 to
        // CH4 as on, F0 lists CH5 to CH8 as masked.
        QTest::newRow("decode status reply")
            << QStringList{"decode", "57 05 B0 05 0F F0 4F"} << int(kExitOk)
            << "57 05 B0 05 0F F0 4F\n"
               "  状态回复，地址 05：LCD 开，未锁定，运行中；输出开 CH1 CH2 CH3 CH4；屏蔽 CH5 CH6 "
               "CH7 CH8\n"
               "  校验正确\n"
               "    地址：05  [05]\n…";
        // Only the check byte differs from the row above, 4E for 4F. The frame is still explained
        // in full, and the failure shows in the added line and in the exit code.
        QTest::newRow("decode bad check")
            << QStringList{"decode", "$57,$05,$B0,$05,$0F,$F0,$4E"} << int(kExitBadCheck)
            << "57 05 B0 05 0F F0 4E\n  状态回复，地址 05：LCD 开，"
               "未锁定，运行中；输出开 CH1 CH2 CH3 CH4；屏蔽 CH5 "
               "CH6 CH7 CH8\n  校验错误，应为 4F\n…";
        // The arguments are read as one run of bytes. Both frames have correct check bytes, so it
        // is the stray 00 alone that brings the exit code of a bad check.
        QTest::newRow("decode two frames and noise")
            << QStringList{"decode", "00", "55 00 AB 00 11 BA", "55 05 A8 00 00 AD"}
            << int(kExitBadCheck) << "未识别的字节：00\n55 00 AB 00 11 BA\n  地址回复，地址 11\n…";
        QTest::newRow("list")
            << QStringList{"list"} << int(kExitOk)
            << " 0  任意设置  (起始+本机地址+模式+数据55+数据00+校验位)\n"
               " 1  读出机器地址  (起始+广播地址00+模式ab+数据00+本机地址+校验位)\n…";
    }
    void frameAndDecode() {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, out);
        const Run run = Cmdlookup(arguments);
        QCOMPARE(run.code, code);
        // The mark is a single UTF-16 unit, so chopping one character leaves exactly the expected
        // start.
        if (out.endsWith(u'…')) {
            out.chop(1);
            QVERIFY2(run.out.startsWith(out), qPrintable(run.out));
        } else {
            QCOMPARE(run.out, out);
        }
    }

    // Each row names the text after the program's own prefix; the test adds that prefix and the
    // line end.
    void badInputGetsOneLineAndItsCode_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("err");

        QTest::newRow("unknown subcommand") << QStringList{"fram"} << int(kExitUsage)
                                            << "未知的子命令：fram（见 cmdlookup --help）";
        // Qt's own message, in Chinese as Qt translates it.
        QTest::newRow("unknown option")
            << QStringList{"frame", "--colour"} << int(kExitUsage) << "未知选项“colour”。";
        QTest::newRow("unknown type") << QStringList{"frame", "--type", "19"} << int(kExitUsage)
                                      << "未知的指令类型：19（应为 0 到 18）";
        QTest::newRow("fixed field")
            << QStringList{"frame", "--type", "11", "--data1", "05"} << int(kExitUsage)
            << "类型 11（级联保存）的 --data1 是固定的，不能输入";
        // The limit counts characters, as in the window's field: 0001 is refused although its
        // value would fit.
        QTest::newRow("too long for the field")
            << QStringList{"frame", "--type", "4", "--address", "0001"} << int(kExitUsage)
            << "--address 最多 3 个字符：0001";
        // Hex 79 is 121, one above the table's limit. The wording of the message depends on the
        // radix, hence a row for each.
        QTest::newRow("hex delay out of range")
            << QStringList{"frame", "--type", "3", "--delays",
                           "79,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1"}
            << int(kExitUsage) << "错误：请输入正确的值,范围为1秒-60分钟,且应为数值1的倍数";
        QTest::newRow("decimal delay out of range")
            << QStringList{"frame",     "--type",   "3",
                           "--decimal", "--delays", "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,121"}
            << int(kExitUsage) << "错误：请输入正确的值,范围为1秒-60分钟,且应为整数数值";
        QTest::newRow("too few delays")
            << QStringList{"frame", "--type", "3", "--delays", "1,2"} << int(kExitUsage)
            << "--delays 需要 18 个值，以逗号分开，分钟值后加 m：1,2";
        // The position counts the space as well: in 55 0G the G is the fifth character.
        QTest::newRow("pasted text not hex") << QStringList{"decode", "55 0G"} << int(kExitUsage)
                                             << "不是十六进制数字：G（第5个字符）";
        QTest::newRow("no such port")
            << QStringList{"send", "--port", "/dev/cmdlookup-none", "--type", "13"}
            << int(kExitPortError) << "找不到串口 /dev/cmdlookup-none";
        QTest::newRow("no port") << QStringList{"scan"} << int(kExitUsage) << "需要 --port";
        // The message is about the baud rate and not about port x, so the options are checked
        // before the port is looked for.
        QTest::newRow("bad baud") << QStringList{"scan", "--port", "x", "--baud", "300"}
                                  << int(kExitUsage) << "不支持的波特率：300（1200 到 115200）";
        // A reversed range is refused, not swapped.
        QTest::newRow("empty range")
            << QStringList{"scan", "--port", "x", "--from", "9", "--to", "3"} << int(kExitUsage)
            << "地址范围为空：9 到 3";
    }
    void badInputGetsOneLineAndItsCode() {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, err);
        const Run run = Cmdlookup(arguments);
        QCOMPARE(run.code, code);
        // Compares the whole of standard error, so a second line or a usage text after the message
        // would fail.
        QCOMPARE(run.err, "cmdlookup: " + err + "\n");
        QCOMPARE(run.out, QString());
    }

    void helpForEach() {
        for (const char* subcommand : {"frame", "decode", "send", "scan", "list", "ports"}) {
            const Run run = Cmdlookup({subcommand, "--help"});
            QCOMPARE(run.code, int(kExitOk));
            QVERIFY2(run.out.contains(QString("cmdlookup ") + subcommand), qPrintable(run.out));
            // The lines that Qt writes, in Qt's Chinese.
            QVERIFY2(run.out.startsWith("用法：") && run.out.contains("在命令行选项上显示帮助。"),
                     qPrintable(run.out));
        }
        const Run overview = Cmdlookup({"--help"});
        QCOMPARE(overview.code, int(kExitOk));
        QVERIFY(overview.out.contains("scan"));
    }

    // Each port by the name --port takes, with what Qt knows of its adapter; on Windows the COM
    // names.
    void portsListsEveryPortByItsName() {
        const Run run = Cmdlookup({"ports"});
        QCOMPARE(run.code, int(kExitOk));
        QString expected;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
            QStringList about;
            for (const QString& part : {info.description(), info.manufacturer()}) {
                if (!part.isEmpty()) {
                    about << part;
                }
            }
            // A port with neither description nor manufacturer is listed by its name alone,
            // without the two spaces.
            expected += info.portName() + (about.isEmpty() ? "" : "  " + about.join(" · ")) + "\n";
#ifdef Q_OS_WIN
            QVERIFY2(info.portName().startsWith("COM"), qPrintable(info.portName()));
#endif
        }
        QCOMPARE(run.out, expected);
        // Finding no port is not an error: the exit code stays kExitOk, and the notice goes to
        // standard error so that a script reading the output gets an empty list.
        QCOMPARE(run.err, expected.isEmpty() ? QString("cmdlookup: 没有找到串口\n") : QString());
    }

    void sendAndScanThroughTheSimulatedMachine() {
        // The simulator takes its addresses in decimal, while send reads --address as hex: machine
        // 17 is addressed as 11, and 200 shows up as C8. One simulator serves all the calls below,
        // so each finds the machines as the one before left them.
        SimProcess sim({"--address", "3", "--address", "17", "--address", "200", "--no-wire-time"});
        const QStringList line{"--port", sim.path(), "--baud", "115200", "--timeout", "30"};

        // A command that brings no reply succeeds with just the sent line, so silence counts as
        // kExitNoReply only where a reply is expected, as for type 14 below.
        Run run = Cmdlookup(QStringList{"send", "--type", "8", "--address", "11"} + line);
        QCOMPARE(run.code, int(kExitOk));
        QCOMPARE(run.out, "> 55 11 A4 00 00 B5\n");

        run = Cmdlookup(QStringList{"send", "--type", "13", "--address", "11"} + line);
        QCOMPARE(run.code, int(kExitOk));
        QVERIFY2(run.out.startsWith("> 55 11 A8 00 00 B9\n< 57 11 B0 05 FF 00 5B\n  状态回复，地址 "
                                    "11：LCD 开，未锁定，运行中"),
                 qPrintable(run.out));

        run = Cmdlookup(QStringList{"send", "--type", "14", "--address", "04"} + line);
        QCOMPARE(run.code, int(kExitNoReply));
        QCOMPARE(run.err, "cmdlookup: 没有回复：地址 04 没有机器\n");

        // The scan bounds are decimal, unlike send's address: 220 takes in the machine at 200, and
        // the results come in ascending order of address.
        run = Cmdlookup(QStringList{"scan", "--to", "220"} + line);
        QCOMPARE(run.code, int(kExitOk));
        const QStringList found = run.out.split('\n', Qt::SkipEmptyParts);
        // QCOMPARE leaves the test on a mismatch, so the indexing below cannot run past the end of
        // the list.
        QCOMPARE(found.size(), 3);
        QVERIFY(found[0].startsWith("机器回复，地址 03：") && found[0].endsWith("校验正确"));
        QVERIFY(found[1].startsWith("机器回复，地址 11："));
        QVERIFY(found[2].startsWith("机器回复，地址 C8："));
        QVERIFY2(run.err.isEmpty(), "no progress line when standard error is not a terminal");

        // The range 4 to 9 lies between the machines at 3 and 17, so nothing answers.
        run = Cmdlookup(QStringList{"scan", "--from", "4", "--to", "9"} + line);
        QCOMPARE(run.code, int(kExitNoReply));
        QCOMPARE(run.err, "cmdlookup: 没有找到机器\n");
    }

    void badCheckExitsWithItsOwnCode() {
        // With 1, every reply is damaged, so a single query is enough to see the failure.
        SimProcess sim({"--address", "5", "--no-wire-time", "--bad-check-every", "1"});
        const Run run = Cmdlookup({"send", "--port", sim.path(), "--type", "13", "--address", "5"});
        QCOMPARE(run.code, int(kExitBadCheck));
        QVERIFY2(run.out.contains("校验错误，应为 B5"), qPrintable(run.out));
    }

    // A machine whose reply fails its check byte is listed, marked so, and ends the scan with the
    // code of a failing check; a line holding only that machine is not an empty line.
    void scanListsADamagedReply() {
        SimProcess sim({"--address", "5", "--no-wire-time", "--bad-check-every", "1"});
        const Run run = Cmdlookup(
            {"scan", "--port", sim.path(), "--baud", "115200", "--timeout", "30", "--to", "10"});
        QCOMPARE(run.code, int(kExitBadCheck));
        // An empty standard error also shows that the notice for finding no machine was not
        // written.
        QCOMPARE(run.err, QString());
        const QStringList found = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(found.size(), 1);
        QVERIFY2(
            found[0].startsWith("机器回复，地址 05：") && found[0].endsWith("校验错误，应为 F2"),
            qPrintable(run.out));
    }
};

}  // namespace cmdlookup

// Gives the test a QCoreApplication and no GUI, so the test program itself also runs without a
// display. The moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(cmdlookup::CommandLineTest)
#include "command_line_test.moc"
