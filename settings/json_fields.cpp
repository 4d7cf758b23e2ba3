/*
 * Reads JSON in two stages. JsonFileRoot takes the raw bytes through size, syntax, root type,
 * repeated keys, format and version, in that order, and hands out the root object. A
 * JsonFieldReader then checks single values: each of its failing checks ends in fail(), which
 * keeps the message and returns false, so calls joined by && stop at the first fault. ReadJsonFile
 * limits what is read from a device, passes it to a callback and puts the file's name before the
 * callback's message.
 */
#include "settings/json_fields.h"

#include "settings/file_errors.h"
#include "settings/text_helpers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>
#include <algorithm>
#include <vector>

#include "command/strict_number.h"

namespace cmdlookup {

namespace {

// Messages; %1 is the field as a path (powerOn[2].value), the value follows as the file holds it.
constexpr char kNotJson[] = "不是 JSON 文本：第 %1 行第 %2 列，%3";
constexpr char kNoText[] = "不是 JSON 文本：文件是空的";
// What QJsonParseError found, by its code.
constexpr const char* kParseErrors[] = {
    "",                               // NoError
    "缺少逗号，或对象没有以 } 结束",  // UnterminatedObject
    "字段名后缺少冒号",               // MissingNameSeparator
    "缺少逗号，或数组没有以 ] 结束",  // UnterminatedArray
    "缺少逗号",                       // MissingValueSeparator
    "无法识别的值",                   // IllegalValue
    "数字没有结束",                   // TerminationByNumber
    "无法识别的值",                   // IllegalNumber
    "无法识别的转义序列",             // IllegalEscapeSequence
    "不是有效的 UTF-8 文本",          // IllegalUTF8String
    "文本（字符串）没有结束",         // UnterminatedString
    "逗号后缺少字段",                 // MissingObject
    "嵌套太深",                       // DeepNesting
    "文件太大",                       // DocumentTooLarge
    "结尾有多余的内容",               // GarbageAtEnd
};
constexpr char kMissing[] = "缺少字段 %1";
constexpr char kRepeated[] = "字段 %1 出现了两次";
constexpr char kElementMessage[] = "%1：%2";
constexpr char kUnknownField[] = "未知字段 %1";
constexpr char kWrongType[] = "字段 %1 应为%2：%3";
constexpr char kOutOfRange[] = "字段 %1 超出范围（%2）：%3";
constexpr char kUnreadable[] = "字段 %1 无法识别（%2）：%3";
constexpr char kInteger[] = "整数";
constexpr char kBoolean[] = " true 或 false";
constexpr char kText[] = "文本";
constexpr char kArray[] = "数组";
constexpr char kObject[] = "对象";

// A field with the name a person sees it by.
QString Named(const QString& path, const QString& name) {
    return name.isEmpty() ? path : path + "（" + name + "）";
}

// A JSON string token's text (`token` without its quotes, as the file holds it), its escapes
// read. The text is known to be valid JSON.
QString JsonStringText(QByteArrayView token) {
    // Plain bytes are copied in runs between escapes, so a character of several UTF-8 bytes is
    // decoded whole. For the four bytes a\nb: the backslash at 1 flushes "a", the n adds a line
    // feed, run becomes 3, and the return adds "b".
    QString text;
    qsizetype run = 0;  // where the current run of plain bytes began
    for (qsizetype i = 0; i < token.size(); ++i) {
        if (token[i] != '\\') {
            continue;
        }
        text += QString::fromUtf8(token.sliced(run, i - run));
        const char escaped = token[++i];
        switch (escaped) {
            case 'b':
                text += u'\b';
                break;
            case 'f':
                text += u'\f';
                break;
            case 'n':
                text += u'\n';
                break;
            case 'r':
                text += u'\r';
                break;
            case 't':
                text += u'\t';
                break;
            case 'u':
                // A UTF-16 unit; the two halves of a surrogate pair come as two escapes, each
                // appended as it is, so that together they make the character.
                text += QChar(char16_t(token.sliced(i + 1, 4).toInt(nullptr, 16)));
                i += 4;
                break;
            default:
                text += QLatin1Char(escaped);  // " \ /
        }
        run = i + 1;
    }
    return text + QString::fromUtf8(token.sliced(run));
}

// The first key that an object of `text` (valid JSON) holds twice, as a path
// (profiles.走廊, lines[1].name); empty when there is none. Qt's parser keeps only the last of
// the two, so a file that says one thing twice would be read as whichever came last.
QString RepeatedKey(QByteArrayView text) {
    // One open object or array. The innermost is at the back of `levels`, and the unused half of
    // the fields (index or keys) keeps its default.
    struct Level {
        bool object = false;
        QString path;
        qsizetype index = 0;  // an array's element being read
        QSet<QString> keys;   // an object's keys so far
        QString key;          // the last of them
        bool keyNext = true;  // an object: the next string is a key
    };
    std::vector<Level> levels;
    // The path of a container about to be opened, from the key or index its parent has reached;
    // empty for the root. It has to be called before the new level is pushed, while the parent is
    // still at the back.
    const auto childPath = [&levels]() -> QString {
        if (levels.empty()) {
            return {};
        }
        const Level& top = levels.back();
        return top.object ? JsonFieldReader::Join(top.path, JsonKeyText(top.key))
                          : JsonFieldReader::Index(top.path, top.index);
    };
    // Only structure characters and strings matter here; numbers, literals and spaces fall
    // through. There are no bounds checks, because the text has already been parsed as valid JSON.
    // In {"lines":[{},{"name":1,"name":2}]} the comma in the array sets its index to 1, the second
    // inner object gets the path lines[1], and its second key returns lines[1].name.
    for (qsizetype i = 0; i < text.size(); ++i) {
        switch (text[i]) {
            case '{':
            case '[': {
                Level level;
                level.object = text[i] == '{';
                level.path = childPath();
                levels.push_back(std::move(level));
                break;
            }
            case '}':
            case ']':
                levels.pop_back();
                break;
            case ',':
                if (levels.back().object) {
                    levels.back().keyNext = true;
                } else {
                    ++levels.back().index;
                }
                break;
            case '"': {
                qsizetype end = i + 1;
                while (text[end] != '"') {
                    // An escape is passed as two bytes, so that an escaped quote does not end the
                    // string.
                    end += text[end] == '\\' ? 2 : 1;
                }
                // In an object a string is a key only at its start or after a comma. keyNext is
                // cleared once the key is taken, so a string value is not mistaken for one.
                if (!levels.empty() && levels.back().object && levels.back().keyNext) {
                    Level& top = levels.back();
                    top.key = JsonStringText(text.sliced(i + 1, end - i - 1));
                    if (top.keys.contains(top.key)) {
                        return JsonFieldReader::Join(top.path, JsonKeyText(top.key));
                    }
                    top.keys.insert(top.key);
                    top.keyNext = false;
                }
                // Goes on from the closing quote, so brackets and commas inside the string are not
                // taken for structure.
                i = end;
                break;
            }
            default:
                break;
        }
    }
    return {};
}

}  // namespace

QString JsonValueText(const QJsonValue& value) {
    // QJsonDocument writes only arrays and objects, so the value is wrapped in an array and the
    // brackets are cut off again: 12 becomes [12], then 12.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString JsonKeyText(const QString& key) {
    const bool plain = std::none_of(key.begin(), key.end(), [](QChar ch) {
        return ch.unicode() < 0x20 || ch == u'"' || ch == u'\\';
    });
    return plain ? key : JsonValueText(key);
}

bool JsonFieldReader::object(const QJsonValue& value, const QString& path, QJsonObject* out,
                             const QStringList& keys, const QStringList& optional) {
    if (!value.isObject()) {
        // One arg() call with all the texts fills the markers in a single pass, so a %1 inside the
        // value itself is left as it is. The other messages that quote a value together with other
        // texts do the same.
        return fail(Text(kWrongType).arg(path, Text(kObject), JsonValueText(value)));
    }
    *out = value.toObject();
    // Unknown keys are looked for before missing ones, so a misspelt key is reported as it stands
    // in the file. A key in `optional` must be in `keys` as well: `optional` excuses only its
    // absence.
    for (const QString& key : out->keys()) {
        if (!keys.contains(key)) {
            return fail(Text(kUnknownField).arg(Join(path, JsonKeyText(key))));
        }
    }
    for (const QString& key : keys) {
        if (!out->contains(key) && !optional.contains(key)) {
            return fail(Text(kMissing).arg(Join(path, key)));
        }
    }
    return true;
}

bool JsonFieldReader::names(const QJsonValue& value, const QString& path, QJsonObject* out) {
    if (!value.isObject()) {
        return fail(Text(kWrongType).arg(path, Text(kObject), JsonValueText(value)));
    }
    *out = value.toObject();
    return true;
}

bool JsonFieldReader::array(const QJsonValue& value, const QString& path, QJsonArray* out) {
    if (!value.isArray()) {
        return fail(Text(kWrongType).arg(path, Text(kArray), JsonValueText(value)));
    }
    *out = value.toArray();
    return true;
}

bool JsonFieldReader::integer(const QJsonValue& value, const QString& path, int low, int high,
                              int* out, const QString& name) {
    // toInteger() gives its default 0 for a number that is no whole one, so 2.5 is compared with 0
    // and refused, while 2.0 equals 2 and passes.
    if (!value.isDouble() || value.toDouble() != static_cast<double>(value.toInteger())) {
        return fail(Text(kWrongType).arg(Named(path, name), Text(kInteger), JsonValueText(value)));
    }
    const qint64 number = value.toInteger();
    // Compared as 64 bits before the cast to int; 4294967297 would otherwise shrink to 1 and could
    // pass.
    if (number < low || number > high) {
        return fail(Text(kOutOfRange)
                        .arg(Named(path, name), QStringLiteral("%1 到 %2").arg(low).arg(high),
                             JsonValueText(value)));
    }
    *out = static_cast<int>(number);
    return true;
}

bool JsonFieldReader::boolean(const QJsonValue& value, const QString& path, bool* out,
                              const QString& name) {
    if (!value.isBool()) {
        return fail(Text(kWrongType).arg(Named(path, name), Text(kBoolean), JsonValueText(value)));
    }
    *out = value.toBool();
    return true;
}

bool JsonFieldReader::text(const QJsonValue& value, const QString& path, QString* out) {
    if (!value.isString()) {
        return fail(Text(kWrongType).arg(path, Text(kText), JsonValueText(value)));
    }
    *out = value.toString();
    return true;
}

bool JsonFieldReader::choice(const QJsonValue& value, const QString& path, const QString& yes,
                             const QString& no, bool* out) {
    QString text;
    // Written with this-> because the local `text` hides the method of that name.
    if (!this->text(value, path, &text)) {
        return false;
    }
    // The match is exact, case and spaces included.
    if (text != yes && text != no) {
        return unreadable(path, yes + " 或 " + no, value);
    }
    *out = text == yes;
    return true;
}

bool JsonFieldReader::hexByte(const QJsonValue& value, const QString& path, int low,
                              const char* rule, std::uint8_t* out) {
    QString text;
    if (!this->text(value, path, &text)) {
        return false;
    }
    // The upper limit 0xFF is what lets the result fit the one-byte cast below; `low` is expected
    // to be 0 or more.
    const std::optional<std::int32_t> byte =
        ReadStrictNumber(Radix::Hex, text.toStdString(), low, 0xFF);
    if (!byte) {
        return unreadable(path, Text(rule), value);
    }
    *out = static_cast<std::uint8_t>(*byte);
    return true;
}

bool JsonFieldReader::unreadable(const QString& path, const QString& rule,
                                 const QJsonValue& value) {
    return fail(Text(kUnreadable).arg(path, rule, JsonValueText(value)));
}

bool JsonFieldReader::fail(const QString& message) {
    // A later success does not clear the message, so `error` tells something only after a method
    // returned false.
    error = message;
    return false;
}

QString JsonFieldReader::Join(const QString& path, const QString& key) {
    // At the root the path is empty and the key stands alone, without a leading dot.
    return path.isEmpty() ? key : path + "." + key;
}

QString JsonFieldReader::Index(const QString& path, qsizetype index) {
    return QStringLiteral("%1[%2]").arg(path).arg(index);
}

JsonTextPlace JsonPlaceOf(const QByteArray& text, qsizetype offset) {
    const QString before =
        QString::fromUtf8(text.left(std::clamp<qsizetype>(offset, 0, text.size())));
    const qsizetype lineStart = before.lastIndexOf(u'\n') + 1;
    return {static_cast<int>(before.count(u'\n')) + 1,
            static_cast<int>(QStringView(before).sliced(lineStart).toUcs4().size()) + 1};
}

std::optional<QJsonObject> JsonFileRoot(const QByteArray& text, const JsonFileKind& kind,
                                        QString* error) {
    // Checked before parsing, so an oversized text costs no parse; a text of exactly maxSize bytes
    // is accepted.
    if (text.size() > kind.maxSize) {
        *error = Text(kind.tooLarge).arg(text.size()).arg(kind.maxSize);
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        // A text of nothing but white space gets its own message, since a line and column would
        // say little about it.
        if (text.trimmed().isEmpty()) {
            *error = Text(kNoText);
            return std::nullopt;
        }
        const JsonTextPlace place = JsonPlaceOf(text, parseError.offset);
        // A code a later Qt may add reads as the most general one.
        std::size_t code = static_cast<std::size_t>(parseError.error);
        if (code >= std::size(kParseErrors)) {
            code = QJsonParseError::IllegalValue;
        }
        *error = Text(kNotJson).arg(place.line).arg(place.column).arg(Text(kParseErrors[code]));
        return std::nullopt;
    }
    if (!document.isObject()) {
        *error = Text(kind.notObject);
        return std::nullopt;
    }
    // Runs only after the parser accepted the text, which RepeatedKey() relies on.
    if (const QString repeated = RepeatedKey(text); !repeated.isEmpty()) {
        *error = Text(kRepeated).arg(repeated);
        // In an element counted from 1: its name, then the key's path within it.
        const QString elements = kind.elements == nullptr ? QString() : Text(kind.elements) + "[";
        // With `elements` set to machines, the path machines[3].name is taken apart like this: the
        // prefix machines[ is 9 long, the bracket closes at 10, the index reads as 3, the message
        // names element 4, and the rest from 12 on is name.
        if (!elements.isEmpty() && repeated.startsWith(elements)) {
            const qsizetype close = repeated.indexOf(u']', elements.size());
            bool read = false;
            const qsizetype index =
                repeated.mid(elements.size(), close - elements.size()).toLongLong(&read);
            // Only a path that goes on with a dot after the bracket has a key of the element to
            // name; anything else keeps the message with the full path.
            if (read && close + 1 < repeated.size() && repeated[close + 1] == u'.') {
                *error = Text(kElementMessage)
                             .arg(Text(kind.element).arg(index + 1),
                                  Text(kRepeated).arg(repeated.mid(close + 2)));
            }
        }
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    // Another program's file, or another version of ours, is told apart from a damaged one.
    if (!root.contains("format")) {
        *error = Text(kMissing).arg("format");
        return std::nullopt;
    }
    // Compared as JSON values, type included: a version written as the text "2" does not equal the
    // number 2. The same holds for the version below.
    if (root.value("format") != QJsonValue(kind.format)) {
        *error = Text(kind.wrongFormat).arg(JsonValueText(root.value("format")), kind.format);
        return std::nullopt;
    }
    if (root.value("version") != QJsonValue(kind.version)) {
        *error =
            Text(kind.wrongVersion).arg(JsonValueText(root.value("version"))).arg(kind.version);
        return std::nullopt;
    }
    return root;
}

QString ReadJsonFile(QIODevice& device, const QString& name, const JsonFileKind& kind,
                     const std::function<QString(const QByteArray&)>& read) {
    // One byte more than allowed is enough to tell a text that is too large; the rest is counted,
    // not kept.
    QByteArray text;
    // A device may hand over less than asked for. With a limit of 10, the first call asks for 11
    // bytes; if 4 come, the next asks for 7. An empty piece ends the reading.
    for (QByteArray piece; text.size() <= kind.maxSize &&
                           !(piece = device.read(kind.maxSize + 1 - text.size())).isEmpty();) {
        text += piece;
    }
    QString error = read(text);
    if (!error.isEmpty()) {
        // The callback has seen at most maxSize + 1 bytes, so a size in its message would be the
        // cut one. The rest is read in pieces of 65536 bytes just to be counted, and the message
        // is made anew with the full size.
        if (text.size() > kind.maxSize) {
            qint64 size = text.size();
            for (QByteArray more; !(more = device.read(1 << 16)).isEmpty();) {
                size += more.size();
            }
            error = Text(kind.tooLarge).arg(size).arg(kind.maxSize);
        }
        error = Text(kind.inFile).arg(name, error);
    }
    return error;
}

QString ReadJsonFile(const QString& path, const JsonFileKind& kind,
                     const std::function<QString(const QByteArray&)>& read) {
    QFile file(path);
    // An empty name is not tried: Qt would warn on the terminal besides.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        // ReadErrorText() has its own answer for the empty path, which was never opened.
        return Text(kind.cannotRead).arg(path, ReadErrorText(path, file));
    }
    return ReadJsonFile(file, path, kind, read);
}

QString WriteJsonFile(const QString& path, const QByteArray& text, const JsonFileKind& kind) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return Text(kind.cannotWrite).arg(path, FileErrorText(path, file));
    }
    // The result is not looked at here: QSaveFile remembers a failed write, and commit() then
    // returns false and leaves the old file in place.
    file.write(text);
    if (!file.commit()) {
        return Text(kind.cannotWrite).arg(path, FileErrorText(path, file));
    }
    return {};
}

}  // namespace cmdlookup
