// Qt's own texts in Chinese: the line edits' context menus, the file dialog, message box buttons,
// --help's standard lines and Qt Serial Port's errors come from Qt, in English unless Qt's
// Simplified Chinese translation is loaded. The window and the command line load it at start,
// before anything shows.
#pragma once

namespace cmdlookup {

// Installs Qt's Simplified Chinese translations into the running application, from the program's
// own translations/ folder (the Windows release) or else Qt's (Linux: qt6-translations-l10n).
// Whether Qt Base's was found; without it Qt's texts stay English.
bool LoadQtTexts();

}  // namespace cmdlookup
