/*
 * Checks that a Site turned into JSON text and back is the same site, and that faulty text is
 * refused with an exact message naming the place and the value. GoodSite builds the model,
 * GoodFile gives it as a JSON object, With and Good put one fault into it, and Repeated edits the
 * text itself. The fixture is built anew on each call, so cases do not affect one another, but
 * their paths and messages depend on the order and values of its lines and machines. The last
 * tests go through files on disk, where the path is added to the message.
 */
#include "site/file/site_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <functional>

#include "settings/settings_file.h"

namespace cmdlookup {

// Stands outside the unnamed namespace, where gtest finds it through the argument's own namespace.
// A failed comparison then prints sites as JSON; a difference that the JSON leaves out, such as
// the source of settings, does not show there.
void PrintTo(const Site& site, std::ostream* out) {
    *out << SiteToJson(site).toStdString();
}

namespace {

// Gives neighbouring delays different values, so that two entries swapped in writing or reading
// would show. With first = 20 the values run 20, 27, 34, 41, and entries 0, 3, 6 and so on are in
// minutes. The remainder keeps each value between 0 and kMaxDelayValue.
MachineSettings Settings(int first, bool cascaded, bool locked) {
    MachineSettings settings;
    for (std::size_t i = 0; i < settings.delays.size(); ++i) {
        settings.delays[i] =
            Delay{static_cast<int>((first + i * 7) % (kMaxDelayValue + 1)), i % 3 == 0};
    }
    settings.cascaded = cascaded;
    settings.locked = locked;
    return settings;
}

// Two lines, one with every option, a profile, and three machines: the same address on both
// lines, one machine with settings of its own, one given its address on site, one missing
// since a scan.
Site GoodSite() {
    Site site;
    // The time zone has to be a real IANA name or the file would not read back. The last text, the
    // id, is empty and is therefore left out of the file.
    site.texts = {"2号楼", "照明改造", "某物业", "王工", "第二次调试", "Europe/Berlin", ""};
    // The first line sets each option and the second none, so a case can spoil a field that is
    // there or add one that is not. The values are given by position and follow the order of the
    // members in SiteLine.
    site.lines = {{"1号线", "ttyUSB0", 19200, QString("8E1"), 300, 150, 0x01, 3},
                  {"2号线", "COM3", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                   std::nullopt, std::nullopt}};
    site.profiles.insert("走廊", Settings(20, true, false));
    // Address 03 may occur twice because it has to be unique only within its line. Each machine
    // has either a profile or settings of its own, never both. The times end in 123 and 456 ms, so
    // a writer that dropped the milliseconds would fail the round trip.
    site.machines = {
        {"1号线", 0x03, "3楼配电间", QString("走廊"), std::nullopt, 1797379200123, 0x01},
        {"1号线", 0xC8, "", std::nullopt, Settings(5, false, true), std::nullopt, std::nullopt},
        {"2号线", 0x03, "2楼走廊", QString("走廊"), std::nullopt, std::nullopt, std::nullopt,
         1797379300456}};
    return site;
}

// Goes through the written text rather than building the object by hand, so the cases start from
// what SiteToJson really produces.
QJsonObject GoodFile() {
    return QJsonDocument::fromJson(SiteToJson(GoodSite())).object();
}

QByteArray Json(const QJsonObject& object) {
    return QJsonDocument(object).toJson();
}

// The value at `path` (keys, and indexes into arrays) set to `value`, or removed when it is
// undefined.
QJsonValue With(const QJsonValue& at, QStringList path, const QJsonValue& value) {
    // Works on copies from the outside in: each call takes one step, changes the value below it
    // and returns the rebuilt container. For lines, 0, baud it rebuilds the line, then the array,
    // then the file. The path must not be empty.
    const QString step = path.takeFirst();
    // The value found decides what a step means: in an array "0" is an index, which must exist; in
    // an object it would be a key.
    if (at.isArray()) {
        QJsonArray array = at.toArray();
        const int index = step.toInt();
        array[index] = path.isEmpty() ? value : With(array[index], path, value);
        return array;
    }
    QJsonObject object = at.toObject();
    if (path.isEmpty() && value.isUndefined()) {
        object.remove(step);
    } else {
        // A key that is not there yet gives an undefined value, which toObject turns into an empty
        // object, so a case can add a field. The empty string is a key like any other, which is
        // how the profile without a name is made.
        object[step] = path.isEmpty() ? value : With(object.value(step), path, value);
    }
    return object;
}

// The good file's text with its first `what` made `with`.
QByteArray Repeated(const QByteArray& what, const QByteArray& with) {
    // A QJsonObject holds a key once, so a key given twice can only be made in the text.
    // QJsonDocument writes keys in sorted order, which puts the file's own format and profiles
    // fields where the first match finds them.
    QByteArray text = Json(GoodFile());
    const qsizetype at = text.indexOf(what);
    // Text that is not found gives an empty file, whose message differs from the expected one, so
    // a case that no longer fits the fixture fails instead of passing unnoticed.
    return at < 0 ? QByteArray() : text.replace(at, what.size(), with);
}

QByteArray Good(const QStringList& path, const QJsonValue& value) {
    return Json(With(GoodFile(), path, value).toObject());
}

TEST(SiteFile, ReadsBackTheSiteItWrites) {
    const SiteRead read = SiteFromJson(SiteToJson(GoodSite()));
    // Stops the test here on a failure, since the next line dereferences the optional site.
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(*read.site, GoodSite());

    // An empty site, and texts and optional fields left out, read as empty and unset.
    Site empty;
    EXPECT_EQ(*SiteFromJson(SiteToJson(empty)).site, empty);
    // The smallest file with a machine: format, version, lines and machines are given, while site
    // and profiles are left out. The machine carries its own settings because there is no profile
    // it could name.
    const SiteRead bare = SiteFromJson(
        R"({"format": "cmdlookup-site", "version": 1,
        "lines": [{"name": "A", "port": "ttyUSB1"}],
        "machines": [{"line": "A", "address": "FF", "settings": )" +
        QJsonDocument(SettingsObject(MachineSettings{})).toJson(QJsonDocument::Compact) + "}]}");
    ASSERT_EQ(bare.error, "");
    EXPECT_EQ(bare.site->texts, SiteTexts{});
    EXPECT_EQ(bare.site->lines.front(),
              (SiteLine{"A", "ttyUSB1", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt}));
    // FF is the highest address the file accepts.
    EXPECT_EQ(bare.site->machines.front().address, 0xFF);
    EXPECT_EQ(bare.site->machines.front().settings, MachineSettings{});

    // The site's id, when given, is kept; a file without one is written without one.
    Site withId = GoodSite();
    withId.texts.id = "hall-2_B";
    EXPECT_EQ(*SiteFromJson(SiteToJson(withId)).site, withId);
    EXPECT_FALSE(SiteToJson(GoodSite()).contains("\"id\""));

    // A machine's settings are kept without where they were read from.
    Site withSource = GoodSite();
    // Machine 1 is the one with settings of its own; for the others the optional is empty and
    // could not be dereferenced. The result is compared with the site without a source, because
    // the source is not written.
    withSource.machines[1].settings->source = SettingsSource{0xC8, 0, 0, Bytes(25, 0x56)};
    EXPECT_EQ(*SiteFromJson(SiteToJson(withSource)).site, GoodSite());
}

TEST(SiteFile, IsTextAPersonCanRead) {
    const QString text = QString::fromUtf8(SiteToJson(GoodSite()));
    // Indented, one field a line, Chinese as it is, addresses as the tool writes them.
    EXPECT_TRUE(text.contains("    \"format\": \"cmdlookup-site\",\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"name\": \"3楼配电间\"")) << text.toStdString();
    // Two hex digits without 0x; the reader refuses the form with the prefix.
    EXPECT_TRUE(text.contains("\"address\": \"C8\"")) << text.toStdString();
    // Comes from the profile, which is the cascaded one; the settings of machine 1 are not.
    EXPECT_TRUE(text.contains("\"cascade\": \"级联\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"framing\": \"8E1\"")) << text.toStdString();
    // A machine with no name has its field there to fill in; the site's texts too.
    EXPECT_TRUE(text.contains("\"name\": \"\"")) << text.toStdString();
    // An empty site has seven texts, but the time zone and the id are left out when empty, since
    // the reader refuses them as "". That leaves 5 empty strings.
    EXPECT_EQ(SiteToJson(Site{}).count("\"\""), 5);
}

struct Malformed {
    const char* name;
    QByteArray text;
    // Compared in full unless it ends in an ellipsis, which serves where the end is a parser's
    // detail or a very long value.
    const char* message;  // ending in … : the message starts so
};

TEST(SiteFile, RefusesAMalformedFileNamingTheFieldAndValue) {
    // Faults in the first and the third machine: the reader reports the one that comes first in
    // the file and stops there.
    QJsonObject twoFaults = GoodFile();
    twoFaults = With(twoFaults, {"machines", "0", "address"}, "00").toObject();
    twoFaults = With(twoFaults, {"machines", "2", "line"}, "9号线").toObject();
    // One fault a case, except for the last. Messages count machines from 1 but lines and outputs
    // from 0, so path machines, 1 is 第 2 台机器 while lines, 1 is lines[1]. The oversized text is 9 ×
    // 1048576 spaces and two braces, 9437186 bytes; it would be valid JSON, so its size alone
    // refuses it. Addresses are compared as numbers: "3" collides with 03 and is reported as "03".
    const Malformed cases[] = {
        {"not JSON", "{\"format\": ", "不是 JSON 文本：…"},
        {"an array", "[]", "不是现场文件：应为一个 JSON 对象"},
        {"too large", QByteArray(9 * 1024 * 1024, ' ') + "{}",
         "现场文件太大：9437186 字节（最多 8388608 字节）"},
        {"a settings file", SettingsToJson(MachineSettings{}),
         "不是现场文件：format 为 \"cmdlookup-machine-settings\"（应为 \"cmdlookup-site\"）"},
        {"another version", Good({"version"}, 2),
         "不支持的现场文件版本：version 为 2（能读的版本为 1）"},
        {"no machines", Good({"machines"}, QJsonValue::Undefined), "缺少字段 machines"},
        {"no lines", Good({"lines"}, QJsonValue::Undefined), "缺少字段 lines"},
        {"a misspelt key", Good({"machine"}, QJsonArray()), "未知字段 machine"},
        {"an unknown site text", Good({"site", "owner"}, "x"), "未知字段 site.owner"},
        {"a site text as number", Good({"site", "name"}, 3), "字段 site.name 应为文本：3"},
        {"a time zone no one has", Good({"site", "timeZone"}, "Europe/Atlantis"),
         "字段 site.timeZone 无法识别（IANA 时区名称，例如 Asia/Shanghai 或 Europe/Berlin）："
         "\"Europe/Atlantis\""},
        {"an empty time zone", Good({"site", "timeZone"}, ""),
         "字段 site.timeZone 无法识别（IANA 时区名称，例如 Asia/Shanghai 或 Europe/Berlin）：\"\""},
        {"a site id with a space", Good({"site", "id"}, "hall 2"),
         "字段 site.id 无法识别（1 到 32 个 ASCII 字母、数字、- 或 _）：\"hall 2\""},
        {"a site id not ASCII", Good({"site", "id"}, "二号楼"),
         "字段 site.id 无法识别（1 到 32 个 ASCII 字母、数字、- 或 _）：\"二号楼\""},
        {"an empty site id", Good({"site", "id"}, ""),
         "字段 site.id 无法识别（1 到 32 个 ASCII 字母、数字、- 或 _）：\"\""},
        {"a site id too long", Good({"site", "id"}, QString(33, u'a')),
         "字段 site.id 无法识别（1 到 32 个 ASCII 字母、数字、- 或 _）：\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\""},
        {"a site id as number", Good({"site", "id"}, 2), "字段 site.id 应为文本：2"},
        {"lines not a list", Good({"lines"}, QJsonObject()), "字段 lines 应为数组：{}"},
        {"a line not an object", Good({"lines", "1"}, "2号线"),
         "字段 lines[1] 应为对象：\"2号线\""},
        {"a line's empty name", Good({"lines", "1", "name"}, ""), "字段 lines[1].name 不能为空"},
        {"two lines of one name", Good({"lines", "1", "name"}, "1号线"),
         "字段 lines[1].name 与 lines[0].name 重名：\"1号线\""},
        {"a line without port", Good({"lines", "0", "port"}, QJsonValue::Undefined),
         "缺少字段 lines[0].port"},
        {"an empty port", Good({"lines", "0", "port"}, ""), "字段 lines[0].port 不能为空"},
        {"baud 300", Good({"lines", "0", "baud"}, 300),
         "字段 lines[0].baud 超出范围（1200 到 115200）：300"},
        {"baud 14400", Good({"lines", "0", "baud"}, 14400),
         "字段 lines[0].baud 无法识别（1200、2400、4800、9600、19200、38400、57600 或 "
         "115200）：14400"},
        {"baud as text", Good({"lines", "0", "baud"}, "9600"),
         "字段 lines[0].baud 应为整数：\"9600\""},
        {"framing 8X1", Good({"lines", "0", "framing"}, "8X1"),
         "字段 lines[0].framing 无法识别（数据位、校验和停止位，例如 8N1、7E2）：\"8X1\""},
        {"timeout 0", Good({"lines", "0", "timeoutMs"}, 0),
         "字段 lines[0].timeoutMs 超出范围（1 到 60000）：0"},
        {"pause 10001", Good({"lines", "1", "pauseMs"}, 10001),
         "字段 lines[1].pauseMs 超出范围（0 到 10000）：10001"},
        {"retries 6", Good({"lines", "0", "retries"}, 6),
         "字段 lines[0].retries 超出范围（0 到 5）：6"},
        {"retries as text", Good({"lines", "1", "retries"}, "1"),
         "字段 lines[1].retries 应为整数：\"1\""},
        {"retries 1.5", Good({"lines", "1", "retries"}, 1.5),
         "字段 lines[1].retries 应为整数：1.5"},
        {"a line's unknown key", Good({"lines", "1", "parity"}, "N"), "未知字段 lines[1].parity"},
        {"stock address 00", Good({"lines", "0", "stockAddress"}, "00"),
         "字段 lines[0].stockAddress 无法识别（01 到 FF 的十六进制数）：\"00\""},
        {"stock address as number", Good({"lines", "1", "stockAddress"}, 1),
         "字段 lines[1].stockAddress 应为文本：1"},
        {"addressedAt not a time", Good({"machines", "1", "addressedAt"}, "昨天"),
         "第 2 台机器：字段 addressedAt 无法识别（ISO 8601 时间，例如 "
         "2026-12-15T16:00:00.000Z）：\"昨天\""},
        {"addressedAt 13th month",
         Good({"machines", "0", "addressedAt"}, "2026-13-01T00:00:00.000Z"),
         "第 1 台机器：字段 addressedAt 无法识别（ISO 8601 时间，例如 "
         "2026-12-15T16:00:00.000Z）：\"2026-13-01T00:00:00.000Z\""},
        {"missingSince not a time", Good({"machines", "2", "missingSince"}, "上周"),
         "第 3 台机器：字段 missingSince 无法识别（ISO 8601 时间，例如 "
         "2026-12-15T16:00:00.000Z）：\"上周\""},
        {"missingSince as number", Good({"machines", "2", "missingSince"}, 1797379300456.0),
         "第 3 台机器：字段 missingSince 应为文本：1797379300456"},
        {"formerAddress 0x01", Good({"machines", "0", "formerAddress"}, "0x01"),
         "第 1 台机器：字段 formerAddress 无法识别（01 到 FF 的十六进制数）：\"0x01\""},
        {"profiles as a list", Good({"profiles"}, QJsonArray()), "字段 profiles 应为对象：[]"},
        {"a profile without a name", Good({"profiles", ""}, SettingsObject(MachineSettings{})),
         "字段 profiles 中有一个空的名称"},
        {"a profile not an object", Good({"profiles", "走廊"}, "级联"),
         "字段 profiles.走廊 应为对象：\"级联\""},
        {"an unknown line", Good({"machines", "1", "line"}, "3号线"),
         "第 2 台机器：字段 line 不是任何一条线路的名称：\"3号线\""},
        {"address 00", Good({"machines", "0", "address"}, "00"),
         "第 1 台机器：字段 address 无法识别（01 到 FF 的十六进制数）：\"00\""},
        {"address 0x03", Good({"machines", "0", "address"}, "0x03"),
         "第 1 台机器：字段 address 无法识别（01 到 FF 的十六进制数）：\"0x03\""},
        {"address 100", Good({"machines", "0", "address"}, "100"),
         "第 1 台机器：字段 address 无法识别（01 到 FF 的十六进制数）：\"100\""},
        {"address as number", Good({"machines", "0", "address"}, 3),
         "第 1 台机器：字段 address 应为文本：3"},
        {"no address", Good({"machines", "0", "address"}, QJsonValue::Undefined),
         "第 1 台机器：缺少字段 address"},
        {"two machines at one address on one line", Good({"machines", "1", "address"}, "03"),
         "第 2 台机器：字段 address 与第 1 台机器在同一线路 1号线 上，地址相同：\"03\""},
        {"at one address written otherwise", Good({"machines", "1", "address"}, "3"),
         "第 2 台机器：字段 address 与第 1 台机器在同一线路 1号线 上，地址相同：\"03\""},
        {"both profile and settings",
         Good({"machines", "0", "settings"}, SettingsObject(MachineSettings{})),
         "第 1 台机器：只能有 profile 或 settings 其中之一，不能两个都有"},
        {"neither profile nor settings", Good({"machines", "2", "profile"}, QJsonValue::Undefined),
         "第 3 台机器：缺少 profile 或 settings（应有其中之一）"},
        {"an unknown profile", Good({"machines", "2", "profile"}, "楼梯"),
         "第 3 台机器：字段 profile 不是 profiles 中任何一个名称：\"楼梯\""},
        {"a profile by number", Good({"machines", "2", "profile"}, 1),
         "第 3 台机器：字段 profile 应为文本：1"},
        {"a machine's name as number", Good({"machines", "0", "name"}, 1),
         "第 1 台机器：字段 name 应为文本：1"},
        {"a machine's unknown key", Good({"machines", "0", "place"}, "3楼"),
         "第 1 台机器：未知字段 place"},
        {"seven output names",
         Good({"machines", "0", "outputs"}, QJsonArray{"a", "b", "c", "d", "e", "f", "g"}),
         "第 1 台机器：字段 outputs 应有 8 个名称（CH1 到 CH8，没有名称的写 \"\"），现有 7 个"},
        {"output names not a list", Good({"machines", "0", "outputs"}, "投影机"),
         "第 1 台机器：字段 outputs 应为数组：\"投影机\""},
        {"an output name as number",
         Good({"machines", "0", "outputs"}, QJsonArray{"", "", 3, "", "", "", "", ""}),
         "第 1 台机器：字段 outputs[2] 应为文本：3"},
        {"an output name of 33 characters",
         Good({"machines", "1", "outputs"},
              QJsonArray{"", "", "", "", "", "", "", QString(33, QChar(u'灯'))}),
         "第 2 台机器：字段 outputs[7] 无法识别（最多 32 个字符、不换行的名称）：\"…"},
        {"an output name with a line break",
         Good({"machines", "1", "outputs"}, QJsonArray{"功放\n1", "", "", "", "", "", "", ""}),
         "第 2 台机器：字段 outputs[0] 无法识别（最多 32 个字符、不换行的名称）：\"功放\\n1\""},
        {"a machine's name with a line break", Good({"machines", "1", "name"}, "配电间\n2楼"),
         "第 2 台机器：字段 name 无法识别（不换行的名称）：\"配电间\\n2楼\""},
        {"a machine's name with a line separator", Good({"machines", "0", "name"}, "配电间\u2028"),
         "第 1 台机器：字段 name 无法识别（不换行的名称）：\"配电间\u2028\""},
        {"a machine not an object", Good({"machines", "2"}, 3), "第 3 台机器：应为对象：3"},
        {"settings with a source", Good({"machines", "1", "settings", "source"}, QJsonObject()),
         "第 2 台机器：未知字段 settings.source"},
        // Qt's parser would keep the last of two; the file is refused instead.
        {"format twice", Repeated("\"format\": ", "\"format\": \"cmdlookup-site\", \"format\": "),
         "字段 format 出现了两次"},
        {"a profile named twice", Repeated("\"profiles\": {", "\"profiles\": {\"走廊\": {}, "),
         "字段 profiles.走廊 出现了两次"},
        {"named twice, once escaped",
         Repeated("\"profiles\": {", "\"profiles\": {\"\\u8d70\\u5eca\": {}, "),
         "字段 profiles.走廊 出现了两次"},
        {"a line's key twice", Repeated("\"baud\": 19200", "\"baud\": 19200, \"baud\": 9600"),
         "字段 lines[0].baud 出现了两次"},
        {"a machine's key twice",
         Repeated("\"name\": \"3楼配电间\"", "\"name\": \"3楼配电间\", \"name\": \"\""),
         "第 1 台机器：字段 name 出现了两次"},
        {"the first of two faults", Json(twoFaults),
         "第 1 台机器：字段 address 无法识别（01 到 FF 的十六进制数）：\"00\""},
    };
    for (const Malformed& c : cases) {
        const SiteRead read = SiteFromJson(c.text);
        // A refused file gives no site at all, not the part read before the fault.
        EXPECT_FALSE(read.site) << c.name;
        const std::string error = read.error.toStdString();
        std::string expected = c.message;
        const std::string ellipsis = "…";
        if (expected.ends_with(ellipsis)) {
            // Both sizes are in bytes, so the whole UTF-8 sequence of the ellipsis goes, not just
            // one byte of it.
            expected.resize(expected.size() - ellipsis.size());
            EXPECT_TRUE(error.starts_with(expected)) << c.name << ": " << error;
        } else {
            EXPECT_EQ(error, expected) << c.name;
        }
    }
    // The counterpart to the table: the unchanged file reads without error, so the refusals above
    // come from the change each case makes.
    EXPECT_EQ(SiteFromJson(Json(GoodFile())).error, "");
}

// A machine may name its outputs; a file that names none is written back as it was.
TEST(SiteFile, NamesAMachinesOutputs) {
    Site named = GoodSite();
    // 32 characters, one of them beyond the BMP, are a name; so is none.
    const QString longest = QString(31, QChar(u'灯')) + QString::fromUcs4(U"\U0001F4A1");
    // The names also hold a comma and quotation marks, which have to be escaped in the file, and
    // empty strings, which keep the later names at their channels. The longest has 31 + 1 = 32
    // characters but 33 UTF-16 units, so a limit taken from QString::size() would refuse it.
    named.machines[0].outputs =
        OutputNames{"投影机", "功放 1", "", "灯, \"主\"", longest, "", "", "CH8"};
    const QByteArray text = SiteToJson(named);
    EXPECT_TRUE(text.contains("\"outputs\": [")) << text.toStdString();
    const SiteRead read = SiteFromJson(text);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(*read.site, named);

    const QByteArray plain = SiteToJson(GoodSite());
    EXPECT_FALSE(plain.contains("outputs"));
    // Reading and writing again gives the same bytes, so a file without output names does not gain
    // an empty list.
    EXPECT_EQ(SiteToJson(*SiteFromJson(plain).site), plain);

    EXPECT_EQ(OutputNameError(longest), "");
    // One character more, 33, is too long.
    EXPECT_NE(OutputNameError(longest + "x"), "");
    // A carriage return counts as a line break too, not just \n.
    EXPECT_NE(OutputNameError("a\rb"), "");
}

// A profile's and a machine's settings are read by the settings file's own code: each fault in
// them gets the settings file's message, the field's path under the profile or machine.
TEST(SiteFile, ReadsSettingsObjectsAsSettingsFilesAreRead) {
    // Each entry spoils a settings object in one place: a key missing, misspelt or of the wrong
    // type, a list too short, or a bad delay. No message is written here, because the settings
    // file's reader supplies it below.
    const std::function<void(QJsonObject&)> faults[] = {
        [](QJsonObject& s) { s.remove("cascade"); },
        [](QJsonObject& s) { s["cascde"] = "级联"; },
        [](QJsonObject& s) { s["cascade"] = "级联保存"; },
        [](QJsonObject& s) { s["lock"] = true; },
        [](QJsonObject& s) { s["powerOn"] = QJsonObject(); },
        [](QJsonObject& s) {
            // toArray gives a copy, so the changed list has to be put back into the object.
            QJsonArray a = s["powerOff"].toArray();
            a.removeLast();
            s["powerOff"] = a;
        },
        [](QJsonObject& s) {
            QJsonArray a = s["powerOn"].toArray();
            // The minutes are well formed here, so the value 121 is what gets refused.
            a[2] = QJsonObject{{"minutes", false}, {"value", 121}};
            s["powerOn"] = a;
        },
        [](QJsonObject& s) {
            QJsonArray a = s["powerOff"].toArray();
            a[8] = QJsonObject{{"minutes", "yes"}, {"value", 3}};
            s["powerOff"] = a;
        },
        [](QJsonObject& s) {
            QJsonArray a = s["powerOff"].toArray();
            // Two faults in one entry, a fraction and an unknown key: whichever the settings
            // reader names first, the site reader must name the same.
            a[0] = QJsonObject{{"minutes", false}, {"value", 2.5}, {"unit", "s"}};
            s["powerOff"] = a;
        },
    };
    const QJsonObject settingsFile =
        QJsonDocument::fromJson(SettingsToJson(Settings(9, true, true))).object();
    for (const auto& fault : faults) {
        // A fresh copy for each fault, so that they do not add up.
        QJsonObject file = settingsFile;
        fault(file);
        const QString message = SettingsFromJson(Json(file)).error;
        // The replacement below needs this word in the message; without it indexOf would return
        // -1.
        ASSERT_TRUE(message.contains("字段 ")) << message.toStdString();
        QJsonObject object = file;
        // The site file states its own format and version at the top, so the settings placed
        // inside it go without them.
        object.remove("format");
        object.remove("version");
        // A machine's own settings are named within it, after the machine.
        for (const QString& at : {QString("profiles.走廊"), QString("settings")}) {
            const bool profile = at == "profiles.走廊";
            // Machine 1 already has its own settings. On a machine with a profile the case would
            // be refused for having both, before or instead of the fault meant here.
            const QStringList path = profile ? QStringList{"profiles", "走廊"}
                                             : QStringList{"machines", "1", "settings"};
            QString expected = message;
            // Replaces the three characters of the word and its space, putting the path before the
            // field name: 未知字段 cascde becomes 未知字段 profiles.走廊.cascde, or 第 2 台机器：未知字段
            // settings.cascde for the machine.
            expected.replace(expected.indexOf("字段 "), 3, "字段 " + at + ".");
            if (!profile) {
                expected = "第 2 台机器：" + expected;
            }
            EXPECT_EQ(SiteFromJson(Good(path, object)).error, expected);
        }
    }
}

// The site file's size limit holds four lines of 255 machines, each with its own settings and a
// name, with room to spare.
TEST(SiteFile, HoldsFourFullLinesOfMachinesWithTheirOwnSettings) {
    Site site;
    for (int l = 1; l <= 4; ++l) {
        const QString line = QString("%1号线").arg(l);
        site.lines.push_back(
            {line, QString("ttyUSB%1").arg(l), 115200, QString("8N1"), 500, 100, 0x01, 1});
        // Runs through the whole address range, 01 to FF, on each line: 4 × 255 = 1020 machines.
        // Address 00 is not valid, so a line can hold no more.
        for (int a = 1; a <= 255; ++a) {
            // The longest delays: three digits, minutes false.
            MachineSettings settings;
            settings.delays.fill(Delay{kMaxDelayValue, false});
            site.machines.push_back({line, static_cast<std::uint8_t>(a),
                                     QString("%1号楼 %2层 配电间 %3").arg(l).arg(a % 30).arg(a),
                                     std::nullopt, settings, 1797379200123, 0x01});
        }
    }
    const QByteArray text = SiteToJson(site);
    // Doubled, the text must still fit, so at least half of the 8388608 bytes stays free. That
    // allows about 4100 bytes a machine; a new field in the file uses up some of this room.
    EXPECT_LT(text.size() * 2, kMaxSiteFileSize) << text.size();
    const SiteRead read = SiteFromJson(text);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(*read.site, site);
}

// A site file that is no JSON is named by the line and column of the fault as an editor shows
// them: a comma missing after a Chinese text, counted in characters, not bytes.
TEST(SiteFile, NamesTheLineAndColumnOfAJsonFault) {
    QTemporaryDir dir;
    const QString path = dir.filePath("现场.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The comma is missing on the third line, after nine Chinese characters of three bytes each
    // and a dot of two. A column counted in bytes would come out 19 higher than one counted in
    // characters.
    file.write(
        "{\n"
        "    \"format\": \"cmdlookup-site\",\n"
        "    \"site\": {\"name\": \"二号楼·配电间\", \"note\": \"第二次\" \"project\": \"\"},\n"
        "    \"version\": 1\n"
        "}\n");
    // Closed before reading, so that the buffered text is on disk when ReadSiteFile opens the path
    // by itself.
    file.close();
    EXPECT_EQ(ReadSiteFile(path).error.toStdString(),
              "现场文件 " + path.toStdString() +
                  "：不是 JSON 文本：第 3 行第 48 列，缺少逗号，或对象没有以 } 结束");
}

TEST(SiteFile, IsWrittenWholeAndNamesTheFileItCannotRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath("site.json");
    // An empty string means success; otherwise the return value is the message to show.
    ASSERT_EQ(WriteSiteFile(path, GoodSite()), "");
    const SiteRead read = ReadSiteFile(path);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(*read.site, GoodSite());

    // A site that would not read back is not written, and the old file stays.
    Site wrong = GoodSite();
    // The writer reads its own text back before it touches the file, so a machine on a line that
    // does not exist is found here, with the reader's message inside the writer's.
    wrong.machines[0].line = "9号线";
    EXPECT_EQ(WriteSiteFile(path, wrong).toStdString(),
              "无法写入现场文件 " + path.toStdString() +
                  "：内容读不回来：第 1 台机器：字段 line 不是任何一条线路的名称：\"9号线\"");
    EXPECT_EQ(*ReadSiteFile(path).site, GoodSite());
    // No temporary file is left beside the old one after the refused write. This has to be checked
    // before the test puts other files into the directory.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"site.json"});

    // The directory does not exist. Only the start of the message is compared, since the reason
    // after the colon is not set by this test.
    EXPECT_TRUE(WriteSiteFile(dir.filePath("none/site.json"), GoodSite())
                    .startsWith("无法写入现场文件 " + dir.filePath("none/site.json") + "："));
    const SiteRead missing = ReadSiteFile(dir.filePath("none.json"));
    EXPECT_FALSE(missing.site);
    EXPECT_TRUE(missing.error.startsWith("无法读取现场文件 " + dir.filePath("none.json") + "："));

    QFile big(dir.filePath("big.json"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 8388608 + 100 = 8388708 bytes, the size in the message. Spaces alone are not JSON either, so
    // the message also shows that the size is checked before the text is parsed.
    big.write(QByteArray(kMaxSiteFileSize + 100, ' '));
    big.close();
    EXPECT_EQ(ReadSiteFile(big.fileName()).error.toStdString(),
              "现场文件 " + big.fileName().toStdString() +
                  "：现场文件太大：8388708 字节（最多 8388608 字节）");
}

}  // namespace
}  // namespace cmdlookup
