/*
 * Tests the reading and writing of machine settings at two levels: the JSON text in memory and the
 * file on disk. Random settings are turned into text and back, while a valid JSON object is spoilt
 * one fault at a time and the exact error message compared. The disk tests work in temporary
 * directories and check how errors name the path, where a JSON fault is placed and how an existing
 * file is replaced. A read yields settings and an error text, the error being empty on success; a
 * write returns just the error text. The expected Chinese messages are part of what is tested, so
 * a change of wording has to be made here too.
 */
#include "settings/settings_file.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <random>

namespace cmdlookup {

// GoogleTest finds this overload by argument-dependent lookup, so it stands outside the unnamed
// namespace. A failed comparison then shows both settings as JSON rather than as raw bytes.
void PrintTo(const MachineSettings& settings, std::ostream* out) {
    *out << SettingsToJson(settings).toStdString();
}

namespace {

// Takes the generator by reference so that successive calls go on through one sequence and give
// different settings.
MachineSettings RandomSettings(std::mt19937& random) {
    // Gives 0 to n - 1; n must be positive, as the remainder by zero is undefined.
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    MachineSettings settings;
    for (Delay& delay : settings.delays) {
        // The + 1 makes the greatest delay itself possible. Braces evaluate their elements from
        // left to right, so the value is drawn before the flag.
        delay = Delay{below(kMaxDelayValue + 1), below(2) == 1};
    }
    settings.cascaded = below(2) == 1;
    settings.locked = below(2) == 1;
    // About half the settings get no source, so the round trip covers both its presence and its
    // absence.
    if (below(2) == 1) {
        SettingsSource source;
        // Gives 1 to 255: address 00 is refused on reading, so a zero here would fail the round
        // trip.
        source.address = static_cast<std::uint8_t>(1 + below(255));
        // Any millisecond from 1970 to 2100.
        source.readAtMs = static_cast<std::int64_t>(random()) * 1000 + below(1000);
        source.cascadeStart = static_cast<std::uint8_t>(below(256));
        // The length is fixed and just the bytes vary, because a reply of another length is
        // refused.
        for (std::size_t i = 0; i < kMachineReplySize; ++i) {
            source.reply.push_back(static_cast<std::uint8_t>(below(256)));
        }
        settings.source = source;
    }
    return settings;
}

// The fixed seed lets a failure be repeated by running the test again.
TEST(SettingsFile, ReadsBackEverySettingsItWrites) {
    std::mt19937 random(17);
    for (int i = 0; i < 2000; ++i) {
        const MachineSettings settings = RandomSettings(random);
        const SettingsRead read = SettingsFromJson(SettingsToJson(settings));
        // Must come before the next line: ASSERT leaves the test on an error, so the settings are
        // not dereferenced when there are none.
        ASSERT_EQ(read.error, "");
        ASSERT_EQ(*read.settings, settings);
    }
}

// Pins the spelling of keys and values in the text, which a round trip alone would not notice if
// writer and reader changed together.
TEST(SettingsFile, IsTextAPersonCanRead) {
    MachineSettings settings;
    settings.delays[0] = {20, false};
    settings.delays[9] = {3, true};
    // 1797350400000 ms after the start of 1970 is 2026-12-15 16:00 UTC, the readAt expected below.
    // The address 0x03 must keep its leading zero as "03".
    settings.source = SettingsSource{0x03, 1797350400000, 0x00, Bytes(kMachineReplySize, 0x56)};
    const QString text = QString::fromUtf8(SettingsToJson(settings));
    EXPECT_TRUE(text.contains(R"("format": "cmdlookup-machine-settings")")) << text.toStdString();
    EXPECT_TRUE(text.contains(R"("version": 1)"));
    // Cascade and lock are not set above, so this and the next check rest on both being false by
    // default.
    EXPECT_TRUE(text.contains(R"("cascade": "非级联")"));
    EXPECT_TRUE(text.contains(R"("lock": "未锁定")"));
    EXPECT_TRUE(text.contains(R"("readAt": "2026-12-15T16:00:00.000Z")"));
    EXPECT_TRUE(text.contains(R"("address": "03")"));
}

// A good file as a JSON object, for the malformed cases to spoil one field each.
QJsonObject GoodFile() {
    MachineSettings settings;
    // The source is filled in so that the cases that spoil a source field have one to change.
    settings.source = SettingsSource{0x03, 0, 0x00, Bytes(kMachineReplySize, 0x56)};
    return QJsonDocument::fromJson(SettingsToJson(settings)).object();
}

// Changes one element of a delay array: keys in change are set or added, keys in remove are
// dropped, the rest stay. It alters the caller's object and also returns a copy, so it needs a
// named object, not a temporary. The index must exist in the array.
QJsonObject Entry(QJsonObject& file, const char* direction, int index, QJsonObject change,
                  const QStringList& remove = {}) {
    QJsonArray entries = file[direction].toArray();
    QJsonObject entry = entries[index].toObject();
    for (auto it = change.begin(); it != change.end(); ++it) {
        entry[it.key()] = it.value();
    }
    for (const QString& key : remove) {
        entry.remove(key);
    }
    // toArray and toObject gave copies, so the entry has to go back into the array and the array
    // into the file, or the change would be lost.
    entries[index] = entry;
    file[direction] = entries;
    return file;
}

// Takes the file by value, unlike Entry, so GoodFile() can be passed directly.
QJsonObject Source(QJsonObject file, const char* key, const QJsonValue& value) {
    QJsonObject source = file["source"].toObject();
    // Undefined asks for the key to be removed; a JSON null would be stored as a value instead.
    if (value.isUndefined()) {
        source.remove(key);
    } else {
        source[key] = value;
    }
    file["source"] = source;
    return file;
}

QByteArray Json(const QJsonObject& object) {
    return QJsonDocument(object).toJson();
}

// One row of the table below. The text is a function, so it is built when its case runs, and the
// name identifies the row in a failure.
struct Malformed {
    const char* name;
    std::function<QByteArray()> text;
    const char* message;  // ending in … : the message starts so
};

// Each row holds one fault, so the expected message does not depend on the order in which the
// reader checks fields. The check of the unspoilt file at the end shows that the refusals come
// from the faults and not from the common base.
TEST(SettingsFile, RefusesAMalformedFileNamingTheFieldAndValue) {
    // 24 times "56 " and a last "56" without a space make 25 bytes with single spaces between
    // them.
    const QString reply25(QString("56 ").repeated(24) + "56");
    const Malformed cases[] = {
        {"not JSON", [] { return QByteArray("{\"format\": "); }, "不是 JSON 文本：…"},
        {"empty", [] { return QByteArray(); }, "不是 JSON 文本：…"},
        {"an array", [] { return QByteArray("[]"); }, "不是机器设置文件：应为一个 JSON 对象"},
        {"too large", [] { return QByteArray(70000, ' ') + "{}"; },
         "设置文件太大：70002 字节（最多 65536 字节）"},
        {"another format",
         [] {
             QJsonObject f = GoodFile();
             f["format"] = "other";
             return Json(f);
         },
         "不是机器设置文件：format 为 \"other\"（应为 \"cmdlookup-machine-settings\"）"},
        {"no format",
         [] {
             QJsonObject f = GoodFile();
             f.remove("format");
             return Json(f);
         },
         "缺少字段 format"},
        {"another version",
         [] {
             QJsonObject f = GoodFile();
             f["version"] = 2;
             return Json(f);
         },
         "不支持的设置文件版本：version 为 2（能读的版本为 1）"},
        {"version as text",
         [] {
             QJsonObject f = GoodFile();
             f["version"] = "1";
             return Json(f);
         },
         "不支持的设置文件版本：version 为 \"1\"（能读的版本为 1）"},
        {"no cascade",
         [] {
             QJsonObject f = GoodFile();
             f.remove("cascade");
             return Json(f);
         },
         "缺少字段 cascade"},
        {"a key twice",
         [] {
             // A QJsonObject cannot hold a key twice, so the duplicate is put into the text. The
             // pattern includes the closing quote and colon, so it does not match "cascadeStart".
             QByteArray text = Json(GoodFile());
             return text.replace("\"cascade\": ", "\"cascade\": \"级联\", \"cascade\": ");
         },
         "字段 cascade 出现了两次"},
        {"a misspelt key",
         [] {
             QJsonObject f = GoodFile();
             // The correct cascade key stays in place, so the unknown key is the fault and not a
             // missing one.
             f["cascde"] = "级联";
             return Json(f);
         },
         "未知字段 cascde"},
        {"a key with a line break",
         [] {
             QJsonObject f = GoodFile();
             // The message shows this key quoted and escaped, so the line break does not split the
             // error text.
             f["a\nb"] = 1;
             return Json(f);
         },
         "未知字段 \"a\\nb\""},
        {"delays not an array",
         [] {
             QJsonObject f = GoodFile();
             f["powerOn"] = QJsonObject();
             return Json(f);
         },
         "字段 powerOn 应为数组：{}"},
        {"eight delays",
         [] {
             QJsonObject f = GoodFile();
             QJsonArray a = f["powerOff"].toArray();
             a.removeLast();
             f["powerOff"] = a;
             return Json(f);
         },
         "字段 powerOff 应有 9 项：8"},
        {"delay 121",
         [] {
             QJsonObject f = GoodFile();
             // 121 is the first value above the range. Index 2 is reported as CH2, since index 0
             // is the LCD.
             return Json(Entry(f, "powerOn", 2, {{"value", 121}}));
         },
         "字段 powerOn[2].value（开机延时 CH2） 超出范围（0 到 120）：121"},
        {"delay -1",
         [] {
             QJsonObject f = GoodFile();
             return Json(Entry(f, "powerOff", 8, {{"value", -1}}));
         },
         "字段 powerOff[8].value（关机延时 CH8） 超出范围（0 到 120）：-1"},
        {"delay 2.5",
         [] {
             QJsonObject f = GoodFile();
             return Json(Entry(f, "powerOff", 0, {{"value", 2.5}}));
         },
         "字段 powerOff[0].value（关机延时 LCD） 应为整数：2.5"},
        {"delay as text",
         [] {
             QJsonObject f = GoodFile();
             return Json(Entry(f, "powerOn", 0, {{"value", "20"}}));
         },
         "字段 powerOn[0].value（开机延时 LCD） 应为整数：\"20\""},
        {"delay null",
         [] {
             QJsonObject f = GoodFile();
             return Json(Entry(f, "powerOn", 1, {{"value", QJsonValue()}}));
         },
         "字段 powerOn[1].value（开机延时 CH1） 应为整数：null"},
        {"minutes as text",
         [] {
             QJsonObject f = GoodFile();
             return Json(Entry(f, "powerOn", 0, {{"minutes", "yes"}}));
         },
         "字段 powerOn[0].minutes（开机延时 LCD） 应为 true 或 false：\"yes\""},
        {"no minutes",
         [] {
             QJsonObject f = GoodFile();
             return Json(Entry(f, "powerOn", 3, {}, {"minutes"}));
         },
         "缺少字段 powerOn[3].minutes"},
        {"an entry's extra key",
         [] {
             QJsonObject f = GoodFile();
             return Json(Entry(f, "powerOn", 3, {{"unit", "s"}}));
         },
         "未知字段 powerOn[3].unit"},
        {"cascade unknown",
         [] {
             QJsonObject f = GoodFile();
             f["cascade"] = "cascaded";
             return Json(f);
         },
         "字段 cascade 无法识别（级联 或 非级联）：\"cascaded\""},
        {"lock as boolean",
         [] {
             QJsonObject f = GoodFile();
             f["lock"] = true;
             return Json(f);
         },
         "字段 lock 应为文本：true"},
        {"lock as the command's name",
         [] {
             QJsonObject f = GoodFile();
             // Differs from the accepted 未锁定 in its first character alone; a near synonym is
             // refused, not taken as unlocked.
             f["lock"] = "非锁定";
             return Json(f);
         },
         "字段 lock 无法识别（锁定 或 未锁定）：\"非锁定\""},
        {"source address 0x03", [] { return Json(Source(GoodFile(), "address", "0x03")); },
         "字段 source.address 无法识别（01 到 FF 的十六进制数）：\"0x03\""},
        {"source address 00", [] { return Json(Source(GoodFile(), "address", "00")); },
         "字段 source.address 无法识别（01 到 FF 的十六进制数）：\"00\""},
        {"source address as number", [] { return Json(Source(GoodFile(), "address", 3)); },
         "字段 source.address 应为文本：3"},
        {"cascade start 100", [] { return Json(Source(GoodFile(), "cascadeStart", "100")); },
         "字段 source.cascadeStart 无法识别（00 到 FF 的十六进制数）：\"100\""},
        {"time of reading", [] { return Json(Source(GoodFile(), "readAt", "yesterday")); },
         "字段 source.readAt 无法识别（ISO 8601 时间，例如 2026-12-15T16:00:00.000Z）："
         "\"yesterday\""},
        {"reply of 24 bytes",
         [] { return Json(Source(GoodFile(), "reply", QString("56 ").repeated(23) + "56")); },
         "字段 source.reply 无法识别（25 个十六进制字节，以一个空格分开）：…"},
        {"reply with commas",
         [&reply25] {
             // Works on a copy because replace changes the string in place. The count of bytes
             // stays 25, so the separators are the sole fault.
             return Json(Source(GoodFile(), "reply", QString(reply25).replace(' ', ',')));
         },
         "字段 source.reply 无法识别（25 个十六进制字节，以一个空格分开）：…"},
        {"no reply", [] { return Json(Source(GoodFile(), "reply", QJsonValue::Undefined)); },
         "缺少字段 source.reply"},
        {"source not an object",
         [] {
             QJsonObject f = GoodFile();
             f["source"] = "machine 3";
             return Json(f);
         },
         "字段 source 应为对象：\"machine 3\""},
    };
    for (const Malformed& c : cases) {
        const SettingsRead read = SettingsFromJson(c.text());
        // Settings must be absent whenever there is an error. EXPECT rather than ASSERT lets the
        // remaining rows run.
        EXPECT_FALSE(read.settings) << c.name;
        const std::string error = read.error.toStdString();
        std::string expected = c.message;
        const std::string ellipsis = "…";
        if (expected.ends_with(ellipsis)) {
            // The ellipsis takes several bytes in UTF-8, so its whole size is cut off, not one
            // char.
            expected.resize(expected.size() - ellipsis.size());
            EXPECT_TRUE(error.starts_with(expected)) << c.name << ": " << error;
        } else {
            EXPECT_EQ(error, expected) << c.name;
        }
    }
    // The good file itself is read.
    EXPECT_EQ(SettingsFromJson(Json(GoodFile())).error, "");
}

TEST(SettingsFile, NamesTheFileItCannotRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath("big.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(200000, ' '));
    // Closing flushes the buffered bytes, so the reader meets the full 200000.
    file.close();
    EXPECT_EQ(ReadSettingsFile(path).error.toStdString(),
              "设置文件 " + path.toStdString() + "：设置文件太大：200000 字节（最多 65536 字节）");
    // Why a file cannot be opened, in the program's words whatever the system's language.
    const struct {
        QString path;
        const char* why;
    } unread[] = {
        {dir.filePath("none.json"), "文件不存在"},
        {"", "没有给出文件名"},
        {dir.path(), "这是一个文件夹"},
    };
    for (const auto& u : unread) {
        const SettingsRead read = ReadSettingsFile(u.path);
        // These files cannot be opened at all, and their message begins differently from that of a
        // file that opens but has bad content.
        EXPECT_FALSE(read.settings);
        EXPECT_EQ(read.error.toStdString(),
                  "无法读取设置文件 " + u.path.toStdString() + "：" + u.why);
    }
}

// A text that is no JSON is named by line and column, the column counted in characters: the
// Chinese before the fault counts one each, not three bytes.
TEST(SettingsFile, NamesTheLineAndColumnOfAJsonFault) {
    QTemporaryDir dir;
    const struct {
        QByteArray text;
        const char* message;
    } cases[] = {
        {"{\n  \"cascade\": \"级联\", \"lock\": 未锁定\n}\n", "第 2 行第 28 列，无法识别的值"},
        {"{\r\n  \"cascade\": \"级联\",\r\n  \"lock\": \"未锁定\r\n}",
         "第 4 行第 2 列，文本（字符串）没有结束"},
        {"{\"cascade\": \"级联\"}\n{}", "第 2 行第 1 列，结尾有多余的内容"},
        {" \n\t\n", "文件是空的"},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath("bad.json");
        QFile file(path);
        // The same name serves all cases, so Truncate drops the previous text; otherwise the tail
        // of a longer one would remain.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        EXPECT_EQ(ReadSettingsFile(path).error.toStdString(),
                  "设置文件 " + path.toStdString() + "：不是 JSON 文本：" + c.message);
    }
}

// Which file the path leads to (its inode; on Windows its file index), 0 if none.
std::uint64_t FileIdentity(const QString& path) {
#ifdef _WIN32
    // Asks for no read or write access, which is enough to query the file, and shares everything
    // so as not to block other users of it. OPEN_EXISTING never creates the file.
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.utf16()), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info);
    // Closed before returning on either outcome, so no handle is left open on the file when it is
    // next replaced.
    CloseHandle(file);
    // The high half is widened to 64 bits before the shift; shifting a 32-bit value by 32 would be
    // undefined.
    return known ? (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow : 0;
#else
    // The struct keyword is needed because a function of the same name hides the type.
    struct stat st {};
    return stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
#endif
}

// A write replaces the file by renaming a finished one over it, so the old file stays whole until
// the new one is: writing in place would keep the file's identity, and a reader could meet it
// truncated or half written.
TEST(SettingsFile, IsReplacedWholeOrNotAtAll) {
    QTemporaryDir dir;
    const QString path = dir.filePath("machine.json");
    std::mt19937 random(3);
    const MachineSettings first = RandomSettings(random);
    ASSERT_EQ(WriteSettingsFile(path, first), "");
    const std::uint64_t before = FileIdentity(path);
    // 0 stands for no file, so without this check the later comparison could pass although the
    // first identity was never found.
    ASSERT_NE(before, 0u);
    const MachineSettings second = RandomSettings(random);
    ASSERT_EQ(WriteSettingsFile(path, second), "");
    EXPECT_NE(FileIdentity(path), before);
    EXPECT_EQ(*ReadSettingsFile(path).settings, second);
    // The replaced directory listing must hold the one name, so a leftover working file visible to
    // it would fail here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"machine.json"});

    // A write that cannot be done leaves nothing behind, and an existing file as it was.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // A folder already has the target name, so the write must fail with an error instead of
    // replacing it.
    EXPECT_TRUE(WriteSettingsFile(dir.filePath("folder"), first).startsWith("无法写入设置文件 "));
    // The parent folders do not exist, and the write is expected to report that rather than create
    // them.
    EXPECT_FALSE(WriteSettingsFile(dir.filePath("no/such/folder.json"), first).isEmpty());
    // QDir::Files leaves folders out, so the folder made above does not appear in the list.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"machine.json"});
    EXPECT_EQ(*ReadSettingsFile(path).settings, second);
}

}  // namespace
}  // namespace cmdlookup
