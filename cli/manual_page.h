// The manual pages and the bash completion, made from the very tables and help texts the program
// answers --help with, so that a subcommand or an option added to a table appears in them.
#pragma once

#include <QString>
#include <QStringList>

namespace cmdlookup::cli {

// cmdlookup(1) in roff. Needs a QCoreApplication with Qt's Chinese texts loaded, as --help does.
QString ManualPage();

// cmdlookup-sim(1) in roff, from what `cmdlookup-sim --help` prints.
QString SimManualPage(const QString& simHelp);

// The texts of every option and argument of a help text as QCommandLineParser writes it, each
// joined whole again from the lines it was wrapped into, as the manual page gives them.
QStringList HelpEntryTexts(const QString& help);

// The bash completion of cmdlookup: subcommands, site's subcommands, each one's options; ports
// after --port, as `cmdlookup ports` lists them when asked; file names for files.
QString BashCompletion();

}  // namespace cmdlookup::cli
