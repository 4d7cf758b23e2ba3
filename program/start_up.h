// What the program does to the application before its first window, shared by the program and
// by the screenshots of it, so that the pictures show what a user sees: the application's name,
// and Qt's own texts (context menus, dialogs, buttons, the file dialogs' types and dates) in
// Chinese.
#pragma once

namespace cmdlookup {

// Call before the QApplication is made. Qt reads the system's locale once, from the environment,
// as the application starts, and its file dialogs write dates and sizes in it: on Linux the
// program asks for Chinese ones (LC_TIME, LC_MESSAGES), whatever the system's language, where the
// C library has the Chinese locale and LC_ALL does not decide every category; whether it did.
// Elsewhere the system's own stay (Qt's Chinese texts need no locale). Windows' own file dialogs
// follow Windows.
bool PrepareWindowLocale();

// Call once the QApplication exists. Whether Qt's Chinese texts were found; without them Qt's
// own texts stay English.
bool PrepareWindowProgram();

}  // namespace cmdlookup
