// The manual pages and the bash completion, made from the very tables and help texts the program
// answers --help with, so that a subcommand or an option added to a table appears in them.
#pragma once

#include <QString>

namespace cmdlookup::cli {

// cmdlookup(1) in roff. Needs a QCoreApplication with Qt's Chinese texts loaded, as --help does.
QString ManualPage();

// cmdlookup-sim(1) in roff, from what `cmdlookup-sim --help` prints.
QString SimManualPage(const QString& simHelp);

// The bash completion of cmdlookup: subcommands, site's subcommands, each one's options; ports
// after --port, as `cmdlookup ports` lists them when asked; file names for files.
QString BashCompletion();

}  // namespace cmdlookup::cli
