#include "site/live/json_lines.h"

#include <QFile>

#include "settings/file_errors.h"

namespace cmdlookup {

QString AppendJsonLine(const QString& path, const QByteArray& line, bool* opened) {
    QFile file(path);
    *opened = file.open(QIODevice::ReadWrite | QIODevice::Append);
    if (!*opened) {
        return FileErrorText(path, file);
    }
    QByteArray text;
    // A record cut short by a power loss is left as it is; the new one begins a line of its own.
    if (file.size() > 0 && file.seek(file.size() - 1) && file.read(1) != "\n") {
        text += '\n';
    }
    text += line;
    text += '\n';
    if (file.write(text) != text.size() || !file.flush()) {
        return FileErrorText(path, file);
    }
    return {};
}

void ForEachLine(const QByteArray& text, const std::function<bool(QByteArrayView, int)>& visit) {
    qsizetype start = 0;
    int number = 1;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0) {
            end = text.size();
        }
        if (!visit(QByteArrayView(text).sliced(start, end - start), number)) {
            return;
        }
        start = end + 1;
        ++number;
    }
}

}  // namespace cmdlookup
