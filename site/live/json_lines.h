// What the site's JSON Lines files share (the visit log, the operations record): a record
// appended as one write, flushed at once, beginning a line of its own after a record cut short;
// and a file read line by line, a line that is not whole JSON told apart from one that is.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace cmdlookup {

// Appends `line` (no line end) to the file at `path`, made when there is none. Empty when
// written; else the reason (FileErrorText), `opened` saying whether the file could be opened.
QString AppendJsonLine(const QString& path, const QByteArray& line, bool* opened);

// Each line of `text` but the empty one after the last line end, with its number from 1; the
// visitor returns false to stop.
void ForEachLine(const QByteArray& text, const std::function<bool(QByteArrayView, int)>& visit);

}  // namespace cmdlookup
