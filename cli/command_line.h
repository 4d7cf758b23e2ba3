// The command line: cmdlookup with a subcommand runs without a window and needs no display.
//
//   cmdlookup frame --type N [--address A] [--data1 X] [--data2 Y] [--mode M] [--delays …]
//   cmdlookup decode TEXT
//   cmdlookup send --port P [serial options] --type N …
//   cmdlookup scan --port P [--from A] [--to B]
//   cmdlookup read --port P --address A [--output FILE]
//   cmdlookup write FILE --port P --address A[,B…] [--pause MS]
//   cmdlookup watch --port P --address A [--every MS] [--count N]
//   cmdlookup list
//   cmdlookup ports
//
// Frames are built by the same logic the window runs, on plain-record fields. Unlike the window,
// where the user sees the frame before sending it, every number is read strictly
// (command/strict_number.h): a text the window would read as 0 or FF is refused with a message
// naming it and nothing is sent. Results go to standard output, messages to standard error, and
// the exit code tells the cases apart.
#pragma once

#include <memory>

class QTemporaryDir;

namespace cmdlookup {

enum ExitCode {
    kExitOk = 0,
    kExitPortError = 1,    // the port could not be opened, or failed
    kExitUsage = 2,        // bad options or input: an unknown type, a byte text refused, …
    kExitNoReply = 3,      // a query went unanswered; a scan found no machine
    kExitBadCheck = 4,     // a reply or decoded frame whose check byte fails, unknown bytes, or
                           // settings that did not read back as written
    kExitNotSaved = 5,     // site check, apply: the machines were done, but the report (or the
                           // backup, and then nothing was written) could not be written
    kExitCancelled = 130,  // cancelled with Ctrl+C, as the shell counts a program it interrupted
};

// Whether the first argument names a subcommand (or asks for help), so that no window opens.
bool IsCommandLine(const char* firstArgument);

int RunCommandLine(int argc, char* argv[]);

// Qt Gui looks into the session's runtime folder as it starts (XDG_RUNTIME_DIR). A session with
// none (root, cron, a login that did not make one) gets a private folder of the program's own
// for the run, made before the application and removed when the result goes, instead of Qt's
// English note on standard error. Nothing where the session has one, or on Windows.
std::unique_ptr<QTemporaryDir> RuntimeFolder();

}  // namespace cmdlookup
