// The command line, run as a user's script runs it: the cmdlookup program with a subcommand, no
// display, its output, messages and exit code; send and scan against cmdlookup-sim.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

#include "cli/command_line.h"
#include "settings/settings_file.h"
#include "tests/support/program_run.h"
#include "tests/support/ser2net_process.h"
#include "tests/support/sim_process.h"

namespace cmdlookup {

// Runs the built program as a child process for each case and checks three things separately: the
// exit code, standard output (results) and standard error (messages). Tests that need machines
// start their own SimProcess and pass its path as --port, so no state passes from one test to the
// next. A slot whose name ends in _data fills the table for the slot of the same name, which Qt
// Test then runs once per row.
class CommandLineTest : public QObject {
    Q_OBJECT

private:
    using Run = ProgramRun;
    // The second argument becomes the program's standard input, which only the "write -" case
    // below fills; elsewhere the program gets empty input.
    static Run Cmdlookup(const QStringList& arguments, const QByteArray& input = {}) {
        return RunCmdlookup(arguments, input);
    }

private slots:
    // Qt Test checks the type of each value streamed into a row against its column, so the exit
    // codes are cast to int to match the "code" column, and values must come in column order.
    void frameAndDecode_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");  // the whole output, or its start when ending in …

        // Only the address and the last data byte are given; the type supplies the rest. The check
        // byte is the XOR of the bytes after the start byte: 01 ^ A0 ^ 00 ^ 03 = A2.
        QTest::newRow("frame type 4")
            << QStringList{"frame", "--type", "4", "--address", "01", "--data2", "03"}
            << int(kExitOk) << "55 01 A0 00 03 A2\n";
        // With --decimal the address 5 goes out as 05, and AE AA 00 come from the type itself: 05
        // ^ AE ^ AA ^ 00 = 01.
        QTest::newRow("frame type 15 decimal")
            << QStringList{"frame", "--type", "15", "--address", "5", "--decimal"} << int(kExitOk)
            << "55 05 AE AA 00 01\n";
        // Eighteen delays, in hex because --decimal is absent. The m on the last one sets the top
        // bit, 78 | 80 = F8. The check byte is 01 ^ A7 = A6, then seventeen times 01 gives A7, and
        // A7 ^ F8 = 5F.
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
        // The fifth and sixth bytes are bit masks with CH1 in the lowest bit: 0F lists CH1 to CH4
        // as on, F0 lists CH5 to CH8 as masked. The check holds: 05 ^ B0 ^ 05 ^ 0F ^ F0 = 4F.
        QTest::newRow("decode status reply")
            << QStringList{"decode", "57 05 B0 05 0F F0 4F"} << int(kExitOk)
            << "57 05 B0 05 0F F0 4F\n"
               "  状态回复，地址 05：LCD 开，未锁定，运行中；输出开 CH1 CH2 CH3 CH4；屏蔽 CH5 CH6 "
               "CH7 CH8\n"
               "  校验正确\n"
               "    地址：05  [05]\n…";
        // The same reply with its last byte one too low, written with $ signs and commas, which
        // the reader of pasted text accepts. The frame is still decoded in full; only the verdict
        // and the exit code change.
        QTest::newRow("decode bad check")
            << QStringList{"decode", "$57,$05,$B0,$05,$0F,$F0,$4E"} << int(kExitBadCheck)
            << "57 05 B0 05 0F F0 4E\n  状态回复，地址 05：LCD 开，"
               "未锁定，运行中；输出开 CH1 CH2 CH3 CH4；屏蔽 CH5 "
               "CH6 CH7 CH8\n  校验错误，应为 4F\n…";
        // The three arguments are read as one text. Both frames have correct check bytes (AB ^ 11
        // = BA, 05 ^ A8 = AD), so the stray 00 alone is what makes the exit code kExitBadCheck.
        QTest::newRow("decode two frames and noise")
            << QStringList{"decode", "00", "55 00 AB 00 11 BA", "55 05 A8 00 00 AD"}
            << int(kExitBadCheck) << "未识别的字节：00\n55 00 AB 00 11 BA\n  地址回复，地址 11\n…";
        QTest::newRow("list")
            << QStringList{"list"} << int(kExitOk)
            << " 0  任意设置  (起始+本机地址+模式+数据55+数据00+校验位)\n"
               " 1  读出机器地址  (起始+广播地址00+模式ab+数据00+本机地址+校验位)\n…";
    }
    // A trailing … in the table asks for a prefix match and is cut off before comparing, so out
    // must stay modifiable. Rows without it are compared whole, including the final newline.
    void frameAndDecode() {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, out);
        const Run run = Cmdlookup(arguments);
        QCOMPARE(run.code, code);
        if (out.endsWith(u'…')) {
            out.chop(1);
            QVERIFY2(run.out.startsWith(out), qPrintable(run.out));
        } else {
            QCOMPARE(run.out, out);
        }
    }

    // Each row gives the arguments, the exit code and the message without its "cmdlookup: " prefix
    // and newline, which the test slot adds. Many rows name a port "x" or a path that does not
    // exist: a usage code there shows that the arguments were judged before the port was opened.
    void badInputGetsOneLineAndItsCode_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("err");

        QTest::newRow("unknown subcommand") << QStringList{"fram"} << int(kExitUsage)
                                            << "未知的子命令：fram（见 cmdlookup --help）";
        // --retries is a decimal 0 to 5, read before anything is sent.
        for (const auto& [command, value] : {std::pair{"scan", "6"}, std::pair{"read", "-1"},
                                             std::pair{"write", "1.5"}, std::pair{"scan", ""}}) {
            // The other arguments a subcommand requires are filled in, an address for read and
            // write and a file for write, so that the retry count is the one thing left to refuse.
            // The values cover one above the range, a negative, a fraction and an empty text.
            QStringList arguments{command, "--port", "/nonexistent/tty", "--retries", value};
            if (QString(command) != "scan") {
                arguments << "--address"
                          << "03";
            }
            if (QString(command) == "write") {
                arguments << "-";
            }
            QTest::newRow(qPrintable(QString("%1 --retries %2").arg(command, value)))
                << arguments << int(kExitUsage)
                << QString("--retries 应为 0 到 5 次：%1").arg(value);
        }
        // Qt's own message, in Chinese as Qt translates it.
        QTest::newRow("unknown option")
            << QStringList{"frame", "--colour"} << int(kExitUsage) << "未知选项“colour”。";
        // 18 is the highest type, so 19 is the first number refused at the upper end.
        QTest::newRow("unknown type") << QStringList{"frame", "--type", "19"} << int(kExitUsage)
                                      << "未知的指令类型：19（应为 0 到 18）";
        QTest::newRow("fixed field")
            << QStringList{"frame", "--type", "11", "--data1", "05"} << int(kExitUsage)
            << "类型 11（级联保存）的 --data1 是固定的，不能输入";
        // The length is checked apart from the value: 0001 would be 1, a valid address, but has
        // four characters where three are the most.
        QTest::newRow("too long for the field")
            << QStringList{"frame", "--type", "4", "--address", "0001"} << int(kExitUsage)
            << "--address 最多 3 个字符：0001";
        // Hex 78 is 120, the largest delay; 79 is 121. The message counts values from 1 and names
        // the delay that the position stands for, so the first is the power-on delay of the LCD.
        QTest::newRow("hex delay out of range")
            << QStringList{"frame", "--type", "3", "--delays",
                           "79,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1"}
            << int(kExitUsage)
            << "--delays 第 1 个值（开机延时 LCD）应为十六进制数 0 到 78，分钟值后加 m：79";
        // The limit applies to the number before the m, so 121m is refused just as 121 would be.
        // Position 18 is the last of the nine power-off delays, CH8.
        QTest::newRow("decimal delay out of range")
            << QStringList{"frame",     "--type",   "3",
                           "--decimal", "--delays", "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,121m"}
            << int(kExitUsage)
            << "--delays 第 18 个值（关机延时 CH8）应为十进制数 0 到 120，分钟值后加 m：121m";
        // The values are split at commas without trimming, so the tenth is " 1", and the message
        // repeats it with its space.
        QTest::newRow("delay with a space")
            << QStringList{"frame", "--type", "3", "--delays",
                           "1,1,1,1,1,1,1,1,1, 1,1,1,1,1,1,1,1,1"}
            << int(kExitUsage)
            << "--delays 第 10 个值（关机延时 LCD）应为十六进制数 0 到 78，分钟值后加 m： 1";
        // 3E7 passes the length check with three characters, but it is 999, above FF. It is
        // refused rather than cut down to FF, so what goes out is what was typed.
        QTest::newRow("byte the window reads as FF")
            << QStringList{"frame", "--type", "0", "--address", "3E7", "--mode", "A0"}
            << int(kExitUsage)
            << "--address 应为十六进制数 00 到 FF（只有数字，不带 0x、符号或空格）：3E7";
        QTest::newRow("byte the window reads as 0")
            << QStringList{"frame", "--type", "0", "--address", "01", "--mode", "XY"}
            << int(kExitUsage)
            << "--mode 应为十六进制数 00 到 FF（只有数字，不带 0x、符号或空格）：XY";
        QTest::newRow("decimal byte 256")
            << QStringList{"frame", "--type", "4", "--decimal", "--data2", "256"} << int(kExitUsage)
            << "--data2 应为十进制数 0 到 255（只有数字，不带符号或空格）：256";
        // Common number parsers take +4 as 4; here only plain digits count as a type.
        QTest::newRow("type with a sign") << QStringList{"frame", "--type", "+4"} << int(kExitUsage)
                                          << "未知的指令类型：+4（应为 0 到 18）";
        QTest::newRow("scan from 0x10")
            << QStringList{"scan", "--port", "x", "--from", "0x10"} << int(kExitUsage)
            << "--from 应为 01 到 FF 的十六进制地址：0x10";
        QTest::newRow("scan to with a space")
            << QStringList{"scan", "--port", "x", "--to", " 20"} << int(kExitUsage)
            << "--to 应为 01 到 FF 的十六进制地址： 20";
        // 1e3 would be 1000 to a floating-point parser, well inside the range; the option takes
        // digits only.
        QTest::newRow("timeout 1e3") << QStringList{"scan", "--port", "x", "--timeout", "1e3"}
                                     << int(kExitUsage) << "超时应为 1 到 60000 毫秒：1e3";
        QTest::newRow("read without address")
            << QStringList{"read", "--port", "x"} << int(kExitUsage) << "需要 --address";
        QTest::newRow("read at 00")
            << QStringList{"read", "--port", "x", "--address", "00"} << int(kExitUsage)
            << "--address 应为 01 到 FF 的十六进制地址，多个以逗号分开：00";
        // Both addresses are valid, so the complaint is about their number: read handles one
        // machine for each run, while write takes a list.
        QTest::newRow("read two machines") << QStringList{"read", "--port", "x", "--address", "3,4"}
                                           << int(kExitUsage) << "--address 只能有一个地址：3,4";
        QTest::newRow("write without a file")
            << QStringList{"write", "--port", "x"} << int(kExitUsage)
            << "需要一个设置文件（- 为标准输入）";
        // The empty element between the two commas is an error rather than skipped, and the
        // message shows the whole list as given.
        QTest::newRow("write to a bad list")
            << QStringList{"write", "f.json", "--port", "x", "--address", "3,,4"} << int(kExitUsage)
            << "--address 应为 01 到 FF 的十六进制地址，多个以逗号分开：3,,4";
        // Repeats are found by value, not by spelling: 3 and 03 are the same address. The message
        // gives it in two digits and then the list as typed.
        QTest::newRow("write to one machine twice")
            << QStringList{"write", "f.json", "--port", "x", "--address", "3,4,03"}
            << int(kExitUsage) << "--address 里地址 03 出现了不止一次：3,4,03";
        QTest::newRow("write decimal 256")
            << QStringList{"write", "f.json", "--port", "x", "--decimal", "--address", "3,256"}
            << int(kExitUsage) << "--address 应为 1 到 255 的十进制地址，多个以逗号分开：3,256";
        // A settings file that cannot be read is a usage error, reported before the port "x" is
        // tried.
        QTest::newRow("write no such file")
            << QStringList{"write", "/nonexistent/f.json", "--port", "x", "--address", "3"}
            << int(kExitUsage) << "无法读取设置文件 /nonexistent/f.json：文件不存在";
        // One below the smallest interval, 100 ms.
        QTest::newRow("watch every 99")
            << QStringList{"watch", "--port", "x", "--address", "3", "--every", "99"}
            << int(kExitUsage) << "--every 应为 100 到 60000 毫秒：99";
        QTest::newRow("watch count 0")
            << QStringList{"watch", "--port", "x", "--address", "3", "--count", "0"}
            << int(kExitUsage) << "--count 应为 1 到 2147483647：0";
        QTest::newRow("too few delays")
            << QStringList{"frame", "--type", "3", "--delays", "1,2"} << int(kExitUsage)
            << "--delays 需要 18 个值，以逗号分开，分钟值后加 m：1,2";
        // The position counts from 1 and includes the space: 5, 5, space, 0, G makes G the fifth
        // character.
        QTest::newRow("pasted text not hex") << QStringList{"decode", "55 0G"} << int(kExitUsage)
                                             << "不是十六进制数字：G（第5个字符）";
        // The arguments are valid in this row, so the run gets as far as the port and ends with
        // the port's code instead of the usage code.
        QTest::newRow("no such port")
            << QStringList{"send",      "--port", "/dev/cmdlookup-none", "--type", "13",
                           "--address", "03"}
            << int(kExitPortError) << "找不到串口 /dev/cmdlookup-none";
        QTest::newRow("no port") << QStringList{"scan"} << int(kExitUsage) << "需要 --port";
        // An empty value counts as no port, with the same message as leaving the option out.
        QTest::newRow("empty port") << QStringList{"send", "--port", "", "--type", "13"}
                                    << int(kExitUsage) << "需要 --port";
        // Network ports: only the two forms, a port number in range, a host that resolves.
        QTest::newRow("unknown URL form")
            << QStringList{"send", "--port", "tcp://127.0.0.1:7001", "--type", "13"}
            << int(kExitUsage)
            << "端口“tcp://127.0.0.1:7001”不是 socket://主机:端口 或 rfc2217://主机:端口";
        QTest::newRow("no host")
            << QStringList{"send", "--port", "socket://:7001", "--type", "13"} << int(kExitUsage)
            << "端口“socket://:7001”不是 socket://主机:端口 或 rfc2217://主机:端口";
        // A network port has no default port number, so leaving it out gets the same message as
        // one out of range.
        QTest::newRow("no port number")
            << QStringList{"scan", "--port", "rfc2217://127.0.0.1"} << int(kExitUsage)
            << "端口“rfc2217://127.0.0.1”的端口号不是 1 到 65535 的数";
        QTest::newRow("port number out of range")
            << QStringList{"scan", "--port", "socket://127.0.0.1:65536"} << int(kExitUsage)
            << "端口“socket://127.0.0.1:65536”的端口号不是 1 到 65535 的数";
        QTest::newRow("port number with a sign")
            << QStringList{"scan", "--port", "socket://127.0.0.1:+80"} << int(kExitUsage)
            << "端口“socket://127.0.0.1:+80”的端口号不是 1 到 65535 的数";
        // The .invalid domain is reserved and does not resolve. A host that cannot be found counts
        // as bad input; a host that is found but refuses the connection is a port error, as the
        // serial device server test checks.
        QTest::newRow("host that does not resolve")
            << QStringList{"send", "--port", "socket://no-such-host.invalid:7001", "--type", "13"}
            << int(kExitUsage) << "找不到主机 no-such-host.invalid";
        QTest::newRow("bad baud") << QStringList{"scan", "--port", "x", "--baud", "300"}
                                  << int(kExitUsage) << "不支持的波特率：300（1200 到 115200）";
        // Each end is a valid address by itself; the range is empty because 9 comes after 3. The
        // message gives both ends in two digits.
        QTest::newRow("empty range")
            << QStringList{"scan", "--port", "x", "--from", "9", "--to", "3"} << int(kExitUsage)
            << "地址范围为空：09 到 03";
    }
    // Requires exactly one line on standard error and nothing on standard output, so a script that
    // reads the output cannot take a message for a result.
    void badInputGetsOneLineAndItsCode() {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, err);
        const Run run = Cmdlookup(arguments);
        QCOMPARE(run.code, code);
        if (err.endsWith(u'…')) {
            err.chop(1);
            QVERIFY2(run.err.startsWith("cmdlookup: " + err) && run.err.count(u'\n') == 1,
                     qPrintable(run.err));
        } else {
            QCOMPARE(run.err, "cmdlookup: " + err + "\n");
        }
        QCOMPARE(run.out, QString());
    }

    void helpForEach() {
        // None of these runs has the options its subcommand otherwise requires, such as --port or
        // --address: --help answers first, on standard output and with exit code 0.
        for (const char* subcommand :
             {"frame", "decode", "send", "scan", "read", "write", "watch", "list", "ports"}) {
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

    // Each positional argument says what it is, not what its command does; a report is named by
    // the run that makes it; a group's help does not send the reader to itself.
    void helpSaysWhatEachArgumentIs_data() {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("line");  // a line the help must have, its columns apart
        QTest::newRow("decode") << QStringList{"decode"} << "TEXT 回复或指令的文本";
        QTest::newRow("write") << QStringList{"write"} << "FILE 设置文件（- 为标准输入）";
        QTest::newRow("sheet") << QStringList{"sheet"}
                               << "[SITE] 现场文件（或用 --address 给出机器，二者只用其一）";
        // These four share one expected line, so the site file has to be described in the same
        // words by each of them.
        for (const char* child : {"apply", "check", "address", "lines"}) {
            QTest::newRow(child) << QStringList{"site", child} << "SITE 现场文件";
        }
        QTest::newRow("check's report")
            << QStringList{"site", "check"} << "--report <FILE> 验收报告（.html 或 .pdf）的路径";
        QTest::newRow("apply's report")
            << QStringList{"site", "apply"} << "--report <FILE> 调试报告（.html 或 .pdf）的路径";
    }
    void helpSaysWhatEachArgumentIs() {
        QFETCH(QStringList, words);
        QFETCH(QString, line);
        const Run run = Cmdlookup(words + QStringList{"--help"});
        QCOMPARE(run.code, int(kExitOk));
        QStringList lines;
        // simplified() reduces each run of spaces to one and trims the ends, so the expected line
        // does not depend on how wide the help's columns are. The whole line has to match, so a
        // description with extra words fails.
        for (const QString& shown : run.out.split('\n')) {
            lines << shown.simplified();
        }
        QVERIFY2(lines.contains(line), qPrintable(run.out));
        // The help of the site group is checked again for each row, although it does not depend on
        // the row's data.
        const Run group = Cmdlookup({"site", "--help"});
        QCOMPARE(group.code, int(kExitOk));
        QVERIFY2(!group.out.contains("cmdlookup site --help"), qPrintable(group.out));
    }

    // site lines: the site file's lines as --line takes them (the completion offers them), read as
    // strictly as every site file.
    void siteLinesListsTheLines() {
        // Two versions of one file. The first has a machine with empty settings, which the list of
        // lines does not need, yet the whole file is refused. The second has no machines and is
        // accepted.
        QTemporaryDir dir;
        const QString site = dir.filePath("现场.json");
        QFile file(site);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"format": "cmdlookup-site", "version": 1, "lines": [
            {"name": "1号线", "port": "ttyUSB0"}, {"name": "2号 线", "port": "ttyUSB1"}],
            "machines": [{"line": "2号 线", "address": "03", "settings": {}}]})");
        file.close();
        Run run = Cmdlookup({"site", "lines", site});
        QCOMPARE(run.code, int(kExitUsage));  // a machine's settings must be whole
        QVERIFY2(run.out.isEmpty() && run.err.contains(site), qPrintable(run.err));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"format": "cmdlookup-site", "version": 1, "lines": [
            {"name": "1号线", "port": "ttyUSB0"}, {"name": "2号 线", "port": "ttyUSB1"}],
            "machines": []})");
        file.close();
        run = Cmdlookup({"site", "lines", site});
        QCOMPARE(run.code, int(kExitOk));
        // One name to a line, in the file's order. The name with a space is printed as it stands,
        // without quotes, so a reader has to split at newlines and not at spaces.
        QCOMPARE(run.out, QString("1号线\n2号 线\n"));
        QCOMPARE(run.err, QString());
        run = Cmdlookup({"site", "lines"});
        QCOMPARE(run.code, int(kExitUsage));
        QCOMPARE(run.err, QString("cmdlookup: 需要一个现场文件\n"));
    }

    // --version and -v answer before anything else, with the version of the program and of the Qt
    // it runs on; the program is started with no display set (tests/version_help_test.sh asks
    // them where no window could open, on Linux).
    void versionOfTheProgramAndOfQt() {
        for (const char* asked : {"--version", "-v"}) {
            const Run run = Cmdlookup({asked});
            QCOMPARE(run.code, int(kExitOk));
            // qVersion() is the Qt library loaded at run time, here the test's own; the comparison
            // holds as long as the program loads the same one.
            QCOMPARE(run.out, QString("cmdlookup %1\nQt %2\n").arg(CMDLOOKUP_VERSION, qVersion()));
            QCOMPARE(run.err, QString());
        }
    }

    // Each port by the name --port takes, with what Qt knows of its adapter; on Windows the COM
    // names.
    void portsListsEveryPortByItsName() {
        // The expected text is built in this process from the same Qt call, so the test works with
        // whatever ports the computer has. A port plugged in or removed between the two calls
        // would make them differ.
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
            // Description and manufacturer follow the name only when they are not empty, so a port
            // without either has a line with just its name and no trailing spaces.
            expected += info.portName() + (about.isEmpty() ? "" : "  " + about.join(" · ")) + "\n";
#ifdef Q_OS_WIN
            QVERIFY2(info.portName().startsWith("COM"), qPrintable(info.portName()));
#endif
        }
        QCOMPARE(run.out, expected);
        // Having no ports is not a failure: the exit code stays kExitOk, the output is empty and
        // the note goes to standard error.
        QCOMPARE(run.err, expected.isEmpty() ? QString("cmdlookup: 没有找到串口\n") : QString());
    }

    void sendAndScanThroughTheSimulatedMachine() {
        // The simulator takes its addresses in decimal and the program in hex: 17 is 11 and 200 is
        // C8 in the commands and results below.
        SimProcess sim({"--address", "3", "--address", "17", "--address", "200", "--no-wire-time"});
        const QStringList line{"--port", sim.path(), "--baud", "115200", "--timeout", "60"};

        // No reply is printed for this type, and its absence is not an error: the output is the
        // sent frame alone.
        Run run = Cmdlookup(QStringList{"send", "--type", "8", "--address", "11"} + line);
        QCOMPARE(run.code, int(kExitOk));
        QCOMPARE(run.out, "> 55 11 A4 00 00 B5\n");

        // Depends on the command just sent: the machine now reports that it is running with every
        // output on (05 FF 00). A machine that was sent nothing answers 00 00 00, as in the serial
        // device server test.
        run = Cmdlookup(QStringList{"send", "--type", "13", "--address", "11"} + line);
        QCOMPARE(run.code, int(kExitOk));
        QVERIFY2(run.out.startsWith("> 55 11 A8 00 00 B9\n< 57 11 B0 05 FF 00 5B\n  状态回复，地址 "
                                    "11：LCD 开，未锁定，运行中"),
                 qPrintable(run.out));

        run = Cmdlookup(QStringList{"send", "--type", "14", "--address", "04"} + line);
        QCOMPARE(run.code, int(kExitNoReply));
        QCOMPARE(run.err, "cmdlookup: 没有回复：地址 04 没有机器\n");

        // DC is 220, so the range includes C8 (200). The results come in address order: 03, 11,
        // C8.
        run = Cmdlookup(QStringList{"scan", "--to", "DC"} + line);
        QCOMPARE(run.code, int(kExitOk));
        const QStringList found = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(found.size(), 3);
        QVERIFY(found[0].startsWith("机器回复，地址 03：") && found[0].endsWith("校验正确"));
        QVERIFY(found[1].startsWith("机器回复，地址 11："));
        QVERIFY(found[2].startsWith("机器回复，地址 C8："));
        QVERIFY2(run.err.isEmpty(), "no progress line when standard error is not a terminal");

        // 4 to 9 lies between the machines at 3 and 11. An empty result ends with kExitNoReply,
        // the same code as a single query without an answer.
        run = Cmdlookup(QStringList{"scan", "--from", "4", "--to", "9"} + line);
        QCOMPARE(run.code, int(kExitNoReply));
        QCOMPARE(run.err, "cmdlookup: 没有找到机器\n");
    }

    // The same through a serial device server: Debian's ser2net in front of the simulated line,
    // raw and RFC 2217; a server that is not there is a port error.
    void sendAndWatchThroughASerialDeviceServer() {
        QTemporaryDir dir;
        const QString path = dir.filePath("line");
        // --link gives the simulated line a fixed path, which the server is then started on. The
        // program below sees only the server's network address.
        SimProcess sim({"--address", "17", "--no-wire-time", "--link", path});
        Ser2NetProcess server(path);
        QVERIFY2(server.ready(), qPrintable(server.output()));

        Run run =
            Cmdlookup({"send", "--port", server.socketUrl(), "--type", "13", "--address", "11"});
        QCOMPARE(run.code, int(kExitOk));
        QVERIFY2(run.out.startsWith("> 55 11 A8 00 00 B9\n< 57 11 B0 00 00 00 A1\n"),
                 qPrintable(run.out));

        // ser2net lets go of the line a moment after a connection ends, and turns the next one
        // away until it has.
        QTest::qWait(300);
        // RFC 2217 carries the serial settings over the network, so the baud rate given here is
        // passed on to the server. --count ends the watch by itself after two queries.
        run = Cmdlookup({"watch", "--port", server.rfc2217Url(), "--baud", "19200", "--address",
                         "11", "--count", "2", "--every", "100"});
        QCOMPARE(run.code, int(kExitOk));
        QVERIFY2(run.out.contains("状态回复，地址 11："), qPrintable(run.out));

        // A port number on which nothing listens: the URL is well formed and the host exists, so
        // the connection is tried and its refusal is a port error.
        const QString nobody =
            QStringLiteral("socket://127.0.0.1:%1").arg(Ser2NetProcess::FreePort());
        run = Cmdlookup({"send", "--port", nobody, "--type", "13", "--address", "11"});
        QCOMPARE(run.code, int(kExitPortError));
        QCOMPARE(run.err, QStringLiteral("cmdlookup: 无法连接 %1：服务器拒绝连接\n").arg(nobody));
        QCOMPARE(run.out, QString());
    }

    // A text the window would read as 0, FF or another number is refused with its message before
    // the port is even opened: the simulated machine sees no frame.
    void refusedTextsSendNothing() {
        // Machines at 3 and 10 (16 in decimal) are there to hear a text that was read leniently:
        // "3g", " 3" or "$3" taken as 3, or "0x10" taken as 10, would reach one of them.
        SimProcess sim({"--address", "3", "--address", "16", "--no-wire-time"});
        QTemporaryDir dir;
        const QString file = dir.filePath("machine.json");
        // A valid file, so that the two write cases can be refused only for their address or
        // pause.
        QCOMPARE(WriteSettingsFile(file, MachineSettings{}), QString());
        const QList<QStringList> refused = {
            {"send", "--type", "13", "--address", "zz"},
            {"send", "--type", "13", "--address", "3g"},
            {"send", "--type", "13", "--address", " 3"},
            {"send", "--type", "13", "--address", "-1"},
            {"send", "--type", "13", "--address", "300"},
            {"send", "--type", "13", "--decimal", "--address", "0x3"},
            {"send", "--type", "4", "--address", "03", "--data2", "1 "},
            {"send", "--type", "3", "--address", "03", "--delays",
             "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,-1"},
            {"scan", "--from", "0x10"},
            {"scan", "--from", "+1"},
            {"read", "--address", "$3"},
            {"watch", "--address", "3", "--every", "0x100"},
            {"write", file, "--address", "03,zz"},
            {"write", file, "--address", "03", "--pause", "-5"},
        };
        // The refused text is the last argument of each case, and --port is added only in the
        // call, so arguments.last() still finds it. section(',', -1) takes the last element of a
        // list: "03,zz" gives "zz", which the message has to contain.
        for (const QStringList& arguments : refused) {
            const Run run = Cmdlookup(arguments + QStringList{"--port", sim.path()});
            QCOMPARE(run.code, int(kExitUsage));
            QVERIFY2(run.err.startsWith("cmdlookup: ") && run.err.count('\n') == 1 &&
                         run.err.contains(arguments.last().section(',', -1)),
                     qPrintable(arguments.join(' ') + " -> " + run.err));
        }
        QVERIFY2(!sim.output().contains("\n< "), "no frame reached the line");

        // 010 is sixteen: the range is hex, as every address.
        const Run run = Cmdlookup(
            {"scan", "--port", sim.path(), "--from", "010", "--to", "016", "--timeout", "30"});
        QCOMPARE(run.code, int(kExitOk));
        QVERIFY2(run.out.startsWith("机器回复，地址 10：") && run.out.count('\n') == 1,
                 qPrintable(run.out));
    }

    // What would reach more than it should is refused, the line hearing nothing of it: send
    // without --address (00, the broadcast every machine obeys, is asked for by name); read
    // --output onto a file that is there (left as it was); a second program on a port that
    // one holds, named through a symbolic link to it.
    void refusalsKeepTheLineAndTheFile() {
        // received() returns the frames heard since the previous call, so each check below covers
        // just the run before it, and their order matters.
        SimProcess sim({"--address", "3", "--address", "17", "--no-wire-time"});
        const QStringList line{"--port", sim.path(), "--baud", "115200", "--timeout", "60"};
        Run run = Cmdlookup(QStringList{"send", "--type", "7"} + line);
        QCOMPARE(run.code, int(kExitUsage));
        QCOMPARE(
            run.err,
            QString("cmdlookup: 需要 --address（发给线上每台机器的广播地址写作 --address 00）\n"));
        QCOMPARE(sim.received(), QStringList());
        // The broadcast is allowed once it is asked for by name. The frame goes out once, with the
        // check byte 00 ^ A3 = A3.
        run = Cmdlookup(QStringList{"send", "--type", "7", "--address", "00"} + line);
        QCOMPARE(run.code, int(kExitOk));
        QCOMPARE(run.out, QString("> 55 00 A3 00 00 A3\n"));
        QCOMPARE(sim.received(), QStringList{"55 00 A3 00 00 A3"});

        QTemporaryDir dir;
        const QString kept = dir.filePath("machine.json");
        QCOMPARE(WriteSettingsFile(kept, MachineSettings{}), QString());
        QFile before(kept);
        // The file's bytes are kept for comparison after the refused run, since the message alone
        // would not show that the file was left untouched. The machine at 11 hears nothing either,
        // so the file is checked before the settings are read.
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray text = before.readAll();
        before.close();
        run = Cmdlookup(QStringList{"read", "--address", "11", "--output", kept} + line);
        QCOMPARE(run.code, int(kExitUsage));
        QCOMPARE(run.err, "cmdlookup: 设置文件已存在，不会覆盖：" + kept + "\n");
        QVERIFY(before.open(QIODevice::ReadOnly));
        QCOMPARE(before.readAll(), text);
        QCOMPARE(sim.received(), QStringList());
#ifdef Q_OS_UNIX
        const QString link = dir.filePath("line");
        // A second name for the same device. The refusal below has to recognise the device behind
        // the link, while its message gives the name that was typed.
        QVERIFY(QFile::link(sim.path(), link));
        QProcess watch;
        watch.start(QStringLiteral(CMDLOOKUP_PROGRAM),
                    QStringList{"watch", "--address", "03", "--every", "100"} + line);
        QVERIFY(watch.waitForStarted());
        QStringList heard;
        // waitForStarted() says only that the process runs, not that it has opened the port. The
        // first query heard proves it, and only then is the second program started; otherwise that
        // one could get the port first.
        for (int i = 0; i < 100 && heard.isEmpty(); ++i) {
            heard = sim.received();
        }
        QVERIFY(!heard.isEmpty());
        run = Cmdlookup({"send", "--port", link, "--type", "8", "--address", "11"});
        QCOMPARE(run.code, int(kExitPortError));
        // Who holds it is named.
        QCOMPARE(run.err, QString("cmdlookup: 串口 %1 已被 cmdlookup watch（进程 %2）占用\n")
                              .arg(link)
                              .arg(watch.processId()));
        // A4 is the mode byte of the type 8 frame, 55 11 A4 00 00 B5. The queries from the watch
        // go on meanwhile, so the check is for this byte and not for a silent line.
        QVERIFY2(!sim.output().contains(" A4 "), "the sequence reached the line");
        ::kill(static_cast<pid_t>(watch.processId()), SIGINT);
        QVERIFY(watch.waitForFinished(5000));
#endif
    }

    void readAndWriteSettings() {
        // The delay to keep is counted from 1, so 2 is the power-on delay of CH1, delays[1] below.
        // --faulty confines the fault to 200 (C8); the machines at 3 and 11 take every setting.
        SimProcess sim({"--address", "3", "--address", "17", "--address", "200", "--keep-delay",
                        "2", "--faulty", "200"});
        const QStringList line{"--port", sim.path(), "--baud", "115200", "--timeout", "100"};
        QTemporaryDir dir;

        Run run = Cmdlookup(QStringList{"read", "--address", "11"} + line);
        QCOMPARE(run.code, int(kExitOk));
        // Without --output the settings go to standard output as JSON, which has to parse by the
        // same rules as a settings file.
        const SettingsRead read = SettingsFromJson(run.out.toUtf8());
        QVERIFY2(read.settings, qPrintable(read.error));
        QCOMPARE(read.settings->source->address, 0x11);
        QCOMPARE(read.settings->delays, MachineSettings::DefaultDelays());

        // Changes one delay in half-second units (30 is 15 seconds), one in minutes and the lock,
        // so that both kinds of delay and a flag make the round trip. Positions 0 to 8 are the
        // power-on delays and 9 to 17 the power-off ones, each beginning with the LCD, so 12 is
        // CH3 off.
        MachineSettings edited = *read.settings;
        edited.delays[1] = {30, false};
        edited.delays[12] = {2, true};
        edited.locked = true;
        const QString file = dir.filePath("site.json");
        QCOMPARE(WriteSettingsFile(file, edited), QString());

        run = Cmdlookup(QStringList{"write", file, "--address", "3,11", "--pause", "5"} + line);
        QCOMPARE(run.code, int(kExitOk));
        QCOMPARE(run.out, QString("地址 03：已写入，读回一致\n地址 11：已写入，读回一致\n"));

        // A new file name, because read does not overwrite a file that exists. A separate run
        // reads the machine at 3, so the values come from the machine and not from what the
        // writing run remembered.
        const QString back = dir.filePath("back.json");
        run = Cmdlookup(QStringList{"read", "--address", "3", "--output", back} + line);
        QCOMPARE(run.code, int(kExitOk));
        QCOMPARE(run.out, QString());
        const SettingsRead reread = ReadSettingsFile(back);
        QVERIFY2(reread.settings, qPrintable(reread.error));
        QCOMPARE(reread.settings->delays, edited.delays);
        QVERIFY(reread.settings->locked);

        // The machine at C8 keeps its CH1 power-on delay.
        run = Cmdlookup(QStringList{"write", file, "--address", "C8", "--pause", "5"} + line);
        // The machine answered, so this is not kExitNoReply; a setting that reads back differently
        // ends with the code of a failing check, and the line gives both values, raw and in
        // seconds.
        QCOMPARE(run.code, int(kExitBadCheck));
        QCOMPARE(run.out,
                 QString("地址 C8：读回不一致：开机延时 CH1 写入 30 = 15秒，读回 1 = 0.5秒\n"));

        // No machine at 04; the file from standard input.
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // One failure does not stop the others: 3 is written after 4 gave no answer. The missing
        // reply decides the exit code, although C8, whose faulty delay failed the read-back above,
        // is in the same run.
        run = Cmdlookup(QStringList{"write", "-", "--address", "C8,4,3", "--pause", "0"} + line,
                        in.readAll());
        QCOMPARE(run.code, int(kExitNoReply));
        // mid(1) leaves out the line for C8. The empty last element comes from the newline that
        // ends the output.
        QCOMPARE(run.out.split('\n').mid(1),
                 (QStringList{"地址 04：没有回复，未确认写入", "地址 03：已写入，读回一致", ""}));

        // A bad file: its message, and nothing sent.
        sim.output();
        QFile broken(dir.filePath("broken.json"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        // Starts from text that was valid and changes one number, 30 to 300, so the range of this
        // field is the only thing wrong. The message names the field by its place in the JSON,
        // counted from 0.
        broken.write(QString::fromUtf8(SettingsToJson(edited))
                         .replace("\"value\": 30", "\"value\": 300")
                         .toUtf8());
        broken.close();
        run = Cmdlookup(QStringList{"write", broken.fileName(), "--address", "3"} + line);
        QCOMPARE(run.code, int(kExitUsage));
        QCOMPARE(run.err,
                 "cmdlookup: 设置文件 " + broken.fileName() +
                     "：字段 powerOn[1].value（开机延时 CH1） 超出范围（0 到 120）：300\n");
        // The simulator's output was read empty before this run, so a "< " here could come only
        // from a frame that this run sent.
        QVERIFY(!sim.output().contains("< "));

        run = Cmdlookup(QStringList{"read", "--address", "4"} + line);
        QCOMPARE(run.code, int(kExitNoReply));
        QCOMPARE(run.err, QString("cmdlookup: 没有回复：地址 04 没有机器\n"));
    }

    // A line whenever the state changes, with the time; --count ends it, so does Ctrl+C.
    void watchPrintsEachChange() {
        // The 50 ms timeout is shorter than the 100 ms between queries, so a missed reply is
        // settled before the next query is due.
        SimProcess sim({"--address", "5", "--no-wire-time", "--no-reply-every", "3"});
        const QStringList line{"--port", sim.path(), "--timeout", "50"};
        const Run run = Cmdlookup(
            QStringList{"watch", "--address", "5", "--every", "100", "--count", "6"} + line);
        QCOMPARE(run.code, int(kExitOk));
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        // Queries 1, 2 answered, 3 not, 4, 5 answered, 6 not: four changes.
        QCOMPARE(lines.size(), 4);
        // Two spaces separate the time from the state, which lets the lines be split again by a
        // script.
        const QRegularExpression time("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ");
        for (const QString& printed : lines) {
            QVERIFY2(time.match(printed).hasMatch(), qPrintable(printed));
        }
        QVERIFY(lines[0].endsWith("状态回复，地址 05：LCD 关，未锁定，停止；输出开 无；屏蔽 无"));
        QVERIFY(lines[1].endsWith("  没有回复"));
        QVERIFY(lines[2].endsWith("屏蔽 无"));
        QVERIFY(lines[3].endsWith("  没有回复"));

#ifdef Q_OS_UNIX
        QProcess watch;
        watch.start(QStringLiteral(CMDLOOKUP_PROGRAM),
                    QStringList{"watch", "--address", "5", "--every", "100"} + line);
        // The first line of output shows that the watch is up and has had a reply before it is
        // interrupted.
        QVERIFY(watch.waitForReadyRead(5000));
        ::kill(static_cast<pid_t>(watch.processId()), SIGINT);
        QVERIFY(watch.waitForFinished(5000));
        // NormalExit means that the program handled the signal and returned by itself; a process
        // ended by SIGINT's default action would be reported as crashed.
        QCOMPARE(watch.exitStatus(), QProcess::NormalExit);
        QCOMPARE(watch.exitCode(), int(kExitOk));
#endif
    }

    // watch --reconnect outlives the port: a line when it goes and when it is back, and the
    // machine's state again after; without it, the port gone ends the watch with exit 1.
    void watchReconnects() {
        QTemporaryDir dir;
        const QString path = dir.filePath("line");
        // Kept for two starts: the second simulator has to appear at the same path, since that is
        // the name the watch is waiting for.
        const QStringList simArgs{"--address", "5", "--no-wire-time", "--link", path};
        auto sim = std::make_unique<SimProcess>(simArgs);
        QProcess watch;
        watch.start(QStringLiteral(CMDLOOKUP_PROGRAM),
                    {"watch", "--reconnect", "--port", path, "--address", "5", "--every", "100",
                     "--count", "100000"});
        QString out;
        // Collects output until the text appears or 100 waits of up to 100 ms have passed. It
        // searches everything printed so far, so it is fit only for a text that has not been
        // printed before.
        auto waitFor = [&](const QString& text) {
            for (int i = 0; i < 100 && !out.contains(text); ++i) {
                watch.waitForReadyRead(100);
                out += QString::fromUtf8(watch.readAllStandardOutput());
            }
            return out.contains(text);
        };
        QVERIFY2(waitFor("状态回复，地址 05"), qPrintable(out));
        sim->kill();
        QFile::remove(path);  // the device goes, and its name with it
        QVERIFY2(waitFor(QString("串口 %1 已断开；等它回来后继续").arg(path)), qPrintable(out));
        sim = std::make_unique<SimProcess>(simArgs);
        QVERIFY2(waitFor(QString("串口 %1 已回来，继续监视").arg(path)), qPrintable(out));
        // The machine's state was already printed before the port went, so waitFor would find that
        // old line at once. The search for the new one starts from the notice of return.
        const qsizetype back = out.indexOf("已回来");
        for (int i = 0; i < 100 && out.indexOf("状态回复，地址 05", back) < 0; ++i) {
            watch.waitForReadyRead(100);
            out += QString::fromUtf8(watch.readAllStandardOutput());
        }
        QVERIFY2(out.indexOf("状态回复，地址 05", back) > back, qPrintable(out));
        // The same process has lived through the loss of its port. The high --count keeps it from
        // ending by itself meanwhile, so it has to be killed.
        QCOMPARE(watch.state(), QProcess::Running);
        watch.kill();
        watch.waitForFinished(5000);

        const Run run =
            Cmdlookup({"watch", "--port", "/dev/cmdlookup-none", "--address", "5", "--reconnect"});
        QCOMPARE(run.code, int(kExitPortError));  // a port that never opened is not waited for
    }

    void badCheckExitsWithItsOwnCode() {
        // Every reply is damaged. The message gives the check byte that the received bytes call
        // for: 05 ^ B0 ^ 00 ^ 00 ^ 00 = B5.
        SimProcess sim({"--address", "5", "--no-wire-time", "--bad-check-every", "1"});
        const Run run = Cmdlookup({"send", "--port", sim.path(), "--type", "13", "--address", "5"});
        QCOMPARE(run.code, int(kExitBadCheck));
        QVERIFY2(run.out.contains("校验错误，应为 B5"), qPrintable(run.out));
    }

    // A machine whose reply fails its check byte is listed, marked so, and ends the scan with the
    // code of a failing check; a line holding only that machine is not an empty line. It is
    // asked again as often as --retries says (once by default), and one that then falls silent
    // answered all the same.
    void scanListsADamagedReply_data() {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QStringList>("retries");
        // How often the machine at 05 is asked in all: the first query plus the retries, so 2 by
        // default, 1 with --retries 0 and 4 with --retries 3.
        QTest::addColumn<int>("queries");
        QTest::newRow("damaged every time") << QStringList{} << QStringList{} << 2;
        QTest::newRow("--retries 0") << QStringList{} << QStringList{"--retries", "0"} << 1;
        QTest::newRow("--retries 3") << QStringList{} << QStringList{"--retries", "3"} << 4;
        // The first query gets a damaged reply and the second none. The machine still has to be
        // listed, with the damaged reply as its result.
        QTest::newRow("damaged, then silent")
            << QStringList{"--echo", "--no-reply-every", "2"} << QStringList{} << 2;
    }
    void scanListsADamagedReply() {
        QFETCH(QStringList, faults);
        QFETCH(QStringList, retries);
        QFETCH(int, queries);
        SimProcess sim(QStringList{"--address", "5", "--no-wire-time", "--bad-check-every", "1"} +
                       faults);
        const Run run = Cmdlookup(QStringList{"scan", "--port", sim.path(), "--baud", "115200",
                                              "--timeout", "30", "--to", "10"} +
                                  retries);
        QCOMPARE(run.code, int(kExitBadCheck));
        // No "no machine found" message: a damaged reply still counts as a machine.
        QCOMPARE(run.err, QString());
        const QStringList found = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(found.size(), 1);
        // The note on repeated queries appears only when there was more than one, so with
        // --retries 0 the line ends at the check byte.
        const QString note = queries > 1 ? QString("（回复损坏，共询问 %1 次）").arg(queries) : "";
        QVERIFY2(found[0].startsWith("机器回复，地址 05：") &&
                     found[0].endsWith("校验错误，应为 F2" + note),
                 qPrintable(run.out));
        // Counts the queries that reached the line for address 05 alone, leaving out those for the
        // other addresses up to 10. This checks the number in the note against what was really
        // sent.
        QCOMPARE(sim.received().filter("55 05 A9").size(), queries);
    }

    // On a terminal the scan's progress is a line of its own, redrawn in place and cleared before
    // each result and at the end: what stays on the screen is the results alone.
    void scanProgressNeverRunsIntoResults() {
#ifdef Q_OS_WIN
        QSKIP("the progress is drawn on POSIX terminals only");
#endif
        SimProcess sim({"--address", "3", "--address", "9", "--address", "14", "--no-wire-time"});
        QProcess terminal;
        // script runs the program on a pseudo-terminal, so the program sees a terminal and draws
        // its progress. -e passes on the program's exit code, which is checked below, and the
        // recording itself goes to /dev/null.
        terminal.start("script", {"-qec",
                                  QStringList{CMDLOOKUP_PROGRAM, "scan", "--port", sim.path(),
                                              "--baud", "115200", "--timeout", "20", "--to", "10"}
                                      .join(' '),
                                  "/dev/null"});
        QVERIFY(terminal.waitForFinished(30000));
        QCOMPARE(terminal.exitCode(), int(kExitOk));
        QString screen = QString::fromUtf8(terminal.readAllStandardOutput());
        // --to 10 is hex, hence 16 addresses. The first and last progress lines are both looked
        // for, with the number of machines found by then.
        QVERIFY2(screen.contains("扫描 1/16，地址 01，已找到 0 台") &&
                     screen.contains("扫描 16/16，地址 10，已找到 3 台"),
                 qPrintable(screen));
        // The terminal turns each newline into CR LF. Undoing this first leaves the CR before an
        // erase sequence as the mark of a redraw.
        screen.replace("\r\n", "\n");
        QStringList shown;  // each line as the terminal leaves it
        for (const QString& line : screen.split('\n')) {
            // CR goes back to the first column and ESC [K erases to the end of the line, so what
            // stays visible is the text after the last such pair: progress, the pair and then a
            // result leaves just the result.
            shown << line.section("\r\x1b[K", -1);
        }
        // What follows the last newline is the final progress text; it is empty here only if the
        // program erased it before ending.
        QCOMPARE(shown.takeLast(), QString());  // cleared at the end
        QCOMPARE(shown.size(), 3);
        const QStringList addresses{"03", "09", "0E"};
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(shown[i].startsWith("机器回复，地址 " + addresses[i] + "：") &&
                         shown[i].endsWith("校验正确"),
                     qPrintable(shown[i]));
        }
    }

    // A damaged reply among sound ones still ends the scan with the code of a failing check,
    // wherever it falls: the second of three replies is damaged, the first and last are sound.
    void scanWithADamagedReplyBesideSoundOnes() {
        // 05's replies are always damaged, however often a slow line has it asked.
        SimProcess sim({"--address", "3", "--address", "5", "--address", "9", "--no-wire-time",
                        "--bad-check-at", "5"});
        // --retries 0 asks each address once, so no later reply can take the place of the damaged
        // one.
        const Run run = Cmdlookup({"scan", "--port", sim.path(), "--baud", "115200", "--timeout",
                                   "30", "--to", "10", "--retries", "0"});
        const QStringList found = run.out.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(found.size() == 3, qPrintable(run.out + run.err));
        QVERIFY2(found[0].startsWith("机器回复，地址 03：") && found[0].endsWith("校验正确"),
                 qPrintable(run.out));
        QVERIFY2(found[1].startsWith("机器回复，地址 05：") && found[1].contains("校验错误"),
                 qPrintable(run.out));
        QVERIFY2(found[2].startsWith("机器回复，地址 09：") && found[2].endsWith("校验正确"),
                 qPrintable(run.out));
        // The sound reply from 09 comes after the damaged one and must not reset the exit code.
        QCOMPARE(run.code, int(kExitBadCheck));
        QCOMPARE(run.err, QString());
    }
};

}  // namespace cmdlookup

QTEST_GUILESS_MAIN(cmdlookup::CommandLineTest)
#include "command_line_test.moc"
