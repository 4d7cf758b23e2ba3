// The device window's file dialogs (settings files, the log, the write results). Each starts in
// the folder the last one of them was used in during this run of the program, where the user is
// likely to keep the files of one site together; the first starts in the working directory.
// Nothing of it is kept after the program ends.
#pragma once

#include <QString>

class QWidget;

namespace cmdlookup {

// Asks for a file to write, suggesting `name` in the last folder used; empty when cancelled.
QString AskSaveFileName(QWidget* parent, const QString& title, const QString& name,
                        const QString& filter);
// Asks for a file to read, starting in the last folder used; empty when cancelled.
QString AskOpenFileName(QWidget* parent, const QString& title, const QString& filter);
// The folder the next dialog starts in: the last one used, or empty for the working directory.
QString LastFileFolder();

}  // namespace cmdlookup
