// The command line: cmdlookup with a subcommand runs without a window and needs no display.
//
//   cmdlookup frame --type N [--address A] [--data1 X] [--data2 Y] [--mode M] [--delays …]
//   cmdlookup decode TEXT
//   cmdlookup send --port P [serial options] --type N …
//   cmdlookup scan --port P [--from A] [--to B]
//   cmdlookup list
//   cmdlookup ports
//
// Frames are built by the same logic the window runs, on plain-record fields. Results go to
// standard output, messages to standard error, and the exit code tells the cases apart.
#pragma once

namespace cmdlookup {

enum ExitCode {
    kExitOk = 0,
    kExitPortError = 1,  // the port could not be opened, or failed
    kExitUsage = 2,      // bad options or input: an unknown type, a byte text refused, …
    kExitNoReply = 3,    // a query went unanswered; a scan found no machine
    kExitBadCheck = 4,   // a reply or decoded frame whose check byte fails, or unknown bytes
};

// Whether the first argument names a subcommand (or asks for help), so that no window opens.
bool IsCommandLine(const char* firstArgument);

int RunCommandLine(int argc, char* argv[]);

}  // namespace cmdlookup
