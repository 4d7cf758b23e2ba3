// What the program does to the application before its first window, shared by the program and
// by the screenshots of it, so that the pictures show what a user sees: the application's name
// and Qt's own texts (context menus, dialogs, buttons) in Chinese.
#pragma once

namespace cmdlookup {

// Call once the QApplication exists. Whether Qt's Chinese texts were found; without them Qt's
// own texts stay English.
bool PrepareWindowProgram();

}  // namespace cmdlookup
