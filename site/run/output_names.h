// A machine's named outputs where people meet them: "CH3 功放 1" in the sheet, in a run's results
// and in the report; and which machine of a site a port and an address stand for, so that the
// device window's state picture can carry the names of the machine it shows.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "site/file/site_file.h"

namespace cmdlookup {

// Output `channel` (1..8) as people read it: "CH3 功放 1" when `names` gives it a name, else
// "CH3".
QString OutputLabel(const std::optional<OutputNames>& names, int channel);

// Whether two port names stand for the same port: a local port by its name or its path
// (ttyUSB0 and /dev/ttyUSB0; COM3 and com3 on Windows), a network port by its kind, host (in
// any case) and port number. A name that is no port matches nothing.
bool SamePort(const QString& a, const QString& b);

// The output names of the machine of `site` at `address` on the line whose port is `port`; none
// when no such machine is in the site, or it names no output.
std::optional<OutputNames> OutputNamesAt(const Site& site, const QString& port,
                                         std::uint8_t address);

}  // namespace cmdlookup
