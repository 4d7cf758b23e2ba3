// The visit log beside a site file: records appended and read back, a record cut mid-write
// skipped with a note (and kept skipped after later appends), a line that is no record named and
// skipped with the others read, the file never rewritten.
#include "site/live/visit_log.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

namespace cmdlookup {
namespace {

VisitRecord Record(qint64 timeMs, VisitKind kind, const QString& outcome) {
    VisitRecord record;
    record.timeMs = timeMs;
    record.technician = QStringLiteral("张工");
    record.kind = kind;
    record.lines = {QStringLiteral("1号线"), QStringLiteral("2号线")};
    record.machines = {{QStringLiteral("1号线"), 0x03, QStringLiteral("3楼配电间"), outcome},
                       {QStringLiteral("2号线"), 0xC8, QString(), outcome}};
    record.backup = QStringLiteral("现场-备份-20261216-100000.json");
    record.report = QStringLiteral("报告.pdf");
    return record;
}

QByteArray FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Append(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

class VisitLogTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString site() const { return dir.filePath(QStringLiteral("现场.json")); }
    QString log() const { return VisitLogPath(site()); }
};

TEST_F(VisitLogTest, LivesBesideTheSiteFile) {
    EXPECT_EQ(log(), dir.filePath(QStringLiteral("现场-记录.jsonl")));
    EXPECT_EQ(VisitLogPath(QStringLiteral("/a/b/site")), QStringLiteral("/a/b/site-记录.jsonl"));
}

TEST_F(VisitLogTest, EveryKindAppendedAndReadBackInOrder) {
    // No log yet reads as none.
    VisitLogRead read = ReadVisitLog(site());
    EXPECT_TRUE(read.error.isEmpty());
    EXPECT_TRUE(read.records.empty());

    std::vector<VisitRecord> written;
    const VisitKind kinds[] = {VisitKind::Scan,  VisitKind::Address, VisitKind::Apply,
                               VisitKind::Check, VisitKind::Restore, VisitKind::Switch};
    qint64 at = 1'797'000'000'000;
    QByteArray before;
    for (const VisitKind kind : kinds) {
        written.push_back(Record(at += 60'000, kind, QStringLiteral("一致")));
        ASSERT_EQ(AppendVisit(site(), written.back()), QString());
        // Append only: what was there stays byte for byte, one line more each time.
        const QByteArray now = FileText(log());
        EXPECT_TRUE(now.startsWith(before));
        EXPECT_EQ(now.count('\n'), before.count('\n') + 1);
        before = now;
    }
    read = ReadVisitLog(site());
    EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    EXPECT_TRUE(read.notes.isEmpty());
    EXPECT_EQ(read.records, written);

    // Since a time: the later records only.
    read = ReadVisitLog(site(), written[4].timeMs);
    ASSERT_EQ(read.records.size(), 2u);
    EXPECT_EQ(read.records.front(), written[4]);
}

TEST_F(VisitLogTest, RecordCutMidWriteIsSkippedWithANoteAndStaysSkipped) {
    const VisitRecord first = Record(1'797'000'000'000, VisitKind::Check, QStringLiteral("一致"));
    const VisitRecord second =
        Record(1'797'000'100'000, VisitKind::Apply, QStringLiteral("已写入"));
    ASSERT_EQ(AppendVisit(site(), first), QString());
    // The power went mid-write: half a record, no line end.
    const QByteArray whole = VisitRecordToJson(second);
    Append(log(), whole.left(whole.size() / 2));

    VisitLogRead read = ReadVisitLog(site());
    EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    EXPECT_EQ(read.records, std::vector<VisitRecord>{first});
    ASSERT_EQ(read.notes.size(), 1);
    EXPECT_TRUE(read.notes.front().contains(QStringLiteral("第 2 行")))
        << read.notes.front().toStdString();

    // The next run's record begins a line of its own; the cut one stays where it was, skipped.
    const QByteArray cut = FileText(log());
    ASSERT_EQ(AppendVisit(site(), second), QString());
    EXPECT_TRUE(FileText(log()).startsWith(cut));
    read = ReadVisitLog(site());
    EXPECT_TRUE(read.error.isEmpty());
    EXPECT_EQ(read.records, (std::vector<VisitRecord>{first, second}));
    EXPECT_EQ(read.notes.size(), 1);
}

// A line that is no record, or no JSON at all, among good ones: named with what is wrong with
// it, and the records before and after it read as ever. Only the start of a record ended early
// is said to be cut short.
TEST_F(VisitLogTest, ABadLineIsNamedAndHidesNoRecord) {
    const VisitRecord first = Record(1'797'000'000'000, VisitKind::Check, "一致");
    const VisitRecord last = Record(1'797'000'100'000, VisitKind::Switch, "已开启，机器确认");
    struct Case {
        const char* line;
        const char* named;  // in the note
    };
    const Case cases[] = {
        {R"({"hello": 1})", "不是一条记录"},
        {R"({"time":"2026-12-16T02:00:00.000Z","kind":"dance","lines":[],"machines":[]})", "kind"},
        {R"({"time":"yesterday","kind":"check","lines":[],"machines":[]})", "time"},
        {R"({"time":"2026-12-16T02:00:00.000Z","kind":"check","lines":[],"machines":[],"x":1})",
         "x"},
        {R"({"time":"2026-12-16T02:00:00.000Z","kind":"check","lines":[],"machines":[{"line":"1号线","address":"00","outcome":""}]})",
         "machines[0].address"},
        {R"([1, 2])", "JSON"},
        {"hello world", "不是 JSON"},
        {R"({"time": "2026-12-16T02:00:00.000Z"} trailing)", "不是 JSON"},
    };
    for (const Case& c : cases) {
        QFile file(log());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(VisitRecordToJson(first) + "\n" + c.line + "\n" + VisitRecordToJson(last) +
                   "\n");
        file.close();
        const VisitLogRead read = ReadVisitLog(site());
        EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
        EXPECT_EQ(read.records, (std::vector<VisitRecord>{first, last})) << c.line;
        ASSERT_EQ(read.notes.size(), 1) << c.line;
        EXPECT_TRUE(read.notes.front().contains(QStringLiteral("第 2 行")))
            << read.notes.front().toStdString();
        EXPECT_TRUE(read.notes.front().contains(QString::fromUtf8(c.named)))
            << read.notes.front().toStdString();
        EXPECT_FALSE(read.notes.front().contains(QStringLiteral("不完整")))
            << read.notes.front().toStdString();
    }
}

// A record's machines in short, the count first: one machine by its place, all alike once, and
// each outcome with its count.
TEST(VisitOutcomesText, TheCountFirst) {
    const VisitMachine a{QStringLiteral("1号线"), 0x03, QString(), QStringLiteral("一致")};
    const VisitMachine b{QStringLiteral("2号线"), 0xC8, QString(), QStringLiteral("一致")};
    const VisitMachine c{QStringLiteral("2号线"), 0x05, QString(), QStringLiteral("没有回复")};
    const struct {
        std::vector<VisitMachine> machines;
        const char* text;
    } cases[] = {
        {{a}, "1 台：1号线 地址 03 一致"},
        {{a, b}, "2 台：一致"},
        {{a, c, b}, "3 台：2 台一致；1 台没有回复"},
    };
    for (const auto& c : cases) {
        VisitRecord record;
        record.machines = c.machines;
        EXPECT_EQ(VisitOutcomesText(record), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(ScanOutcomeText(QString()), QStringLiteral("已读出设置"));
    EXPECT_EQ(ScanOutcomeText(QStringLiteral("回复校验错误")),
              QStringLiteral("无法读出设置：回复校验错误"));
}

TEST_F(VisitLogTest, AFolderThatCannotBeWrittenIsSaid) {
    const QString missing = dir.filePath(QStringLiteral("没有这个文件夹/现场.json"));
    const QString error = AppendVisit(missing, Record(1, VisitKind::Check, "一致"));
    EXPECT_TRUE(error.contains(VisitLogPath(missing))) << error.toStdString();
}

}  // namespace
}  // namespace cmdlookup
