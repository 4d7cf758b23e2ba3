// The "复制为" entry of the command text's context menu: the frame in each of the frame text
// forms (spaced, compact, C array, escaped, dollar), put on the clipboard when chosen.
#pragma once

#include <QString>

class QMenu;

namespace cmdlookup {

// Adds the entry to `menu`, below what is there, for the frame `command` shows. When the text
// holds no bytes (empty, or edited into something unreadable) the entry is there but disabled.
void AddCopyAsMenu(QMenu& menu, const QString& command);

}  // namespace cmdlookup
