// The strict reading of the tool's JSON files (settings files, site files): the fields one by
// one, each checked for its type and range, the first fault ending it with one message that names
// the field by its path (machines[3].settings.powerOn[2].value) and the value as the file holds
// it; and the rules every such file shares: a size limit, its format name and version, the whole
// file read from a device, and writing through QSaveFile. Qt Core only.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace cmdlookup {

// What a machine's address in a file is: plain hex, 00 (the broadcast address) refused.
inline constexpr char kAddressRule[] = "01 到 FF 的十六进制数";

// A JSON value as the file holds it, for a message; a key as a message shows it (quoted and
// escaped as in JSON when it would break the message's line).
QString JsonValueText(const QJsonValue& value);
QString JsonKeyText(const QString& key);

// Reads the fields one by one; the first fault ends it with its message in `error`.
class JsonFieldReader {
public:
    QString error;

    // An object with exactly `keys`, of which those in `optional` may be missing.
    bool object(const QJsonValue& value, const QString& path, QJsonObject* out,
                const QStringList& keys, const QStringList& optional = {});
    // An object whose keys are names of the file's choosing (a site's profiles).
    bool names(const QJsonValue& value, const QString& path, QJsonObject* out);
    bool array(const QJsonValue& value, const QString& path, QJsonArray* out);
    // `name` is what the field is called where a person sees it (开机延时 CH2), if anywhere.
    bool integer(const QJsonValue& value, const QString& path, int low, int high, int* out,
                 const QString& name = {});
    bool boolean(const QJsonValue& value, const QString& path, bool* out, const QString& name = {});
    bool text(const QJsonValue& value, const QString& path, QString* out);
    // One of two texts, read as the first (true) or the second (false).
    bool choice(const QJsonValue& value, const QString& path, const QString& yes, const QString& no,
                bool* out);
    // A plain hex text (no 0x, no spaces) low..FF; `rule` says what it should be.
    bool hexByte(const QJsonValue& value, const QString& path, int low, const char* rule,
                 std::uint8_t* out);
    // A text the field's rule refuses; `rule` says what it should be.
    bool unreadable(const QString& path, const QString& rule, const QJsonValue& value);
    bool fail(const QString& message);

    static QString Join(const QString& path, const QString& key);
    static QString Index(const QString& path, qsizetype index);
};

// What tells one kind of file apart, and its own messages: %1 and %2 as in the settings file's.
struct JsonFileKind {
    const char* format;
    int version;
    qint64 maxSize;
    const char* tooLarge;      // %1 bytes, at most %2
    const char* notObject;     // the text is JSON but no object
    const char* wrongFormat;   // %1 the format found, %2 the one wanted
    const char* wrongVersion;  // %1 the version found, %2 the one read
    const char* inFile;        // %1 the file, %2 the message
    const char* cannotRead;    // %1 the file, %2 why
    const char* cannotWrite;   // %1 the file, %2 why
    // An array of the root whose elements a person counts from 1 (a site's machines): a
    // message about one of them begins with its name, `element` (%1 its place), and names its
    // fields by their paths within it. None when not given.
    const char* elements = nullptr;
    const char* element = nullptr;
};

// Where a byte offset into a UTF-8 text is, as an editor shows it: line and column from 1, the
// column counted in characters (a Chinese character is one), not bytes.
struct JsonTextPlace {
    int line = 1;
    int column = 1;
};
JsonTextPlace JsonPlaceOf(const QByteArray& text, qsizetype offset);

// The root object of a file of `kind`, once its size, JSON, format and version are right; else
// nothing, with the message in `error`; a text that is no JSON is named by the line and column
// where the parser stopped, and what it found there.
std::optional<QJsonObject> JsonFileRoot(const QByteArray& text, const JsonFileKind& kind,
                                        QString* error);

// Reads `device` to its end (no more than the limit is kept) and hands the text to `read`, which
// returns the empty text when it read it or else its message; the message returned names the
// file as `name`.
QString ReadJsonFile(QIODevice& device, const QString& name, const JsonFileKind& kind,
                     const std::function<QString(const QByteArray&)>& read);
// The same from the file at `path`.
QString ReadJsonFile(const QString& path, const JsonFileKind& kind,
                     const std::function<QString(const QByteArray&)>& read);
// Writes the file whole or not at all; an empty text when written, else the message.
QString WriteJsonFile(const QString& path, const QByteArray& text, const JsonFileKind& kind);

}  // namespace cmdlookup
