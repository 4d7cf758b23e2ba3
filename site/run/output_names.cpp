/*
 * Formats an output's label and finds the output names that belong to a port and an address.
 * OutputNamesAt() lets SamePort() pick the lines on that port, then matches the machines by line
 * name and address.
 */
#include "site/run/output_names.h"

#include <algorithm>
#include <variant>

#include "link/line_port.h"
#include "link/serial_port.h"

namespace cmdlookup {

namespace {

// An output as people read it; %1 its channel, %2 its name.
constexpr char kChannel[] = "CH%1";
constexpr char kNamedChannel[] = "CH%1 %2";

}  // namespace

QString OutputLabel(const std::optional<OutputNames>& names, int channel) {
    // Channels count from 1 and the array from 0, so channel 3 reads entry 2. The range is tested
    // before the entry is read; a channel outside it gets the bare label.
    const QString name = names && channel >= 1 && channel <= kOutputCount
                             ? (*names)[static_cast<std::size_t>(channel - 1)]
                             : QString();
    // The name is filled in last, so a %1 inside it stays as typed.
    return name.isEmpty() ? QString::fromUtf8(kChannel).arg(channel)
                          : QString::fromUtf8(kNamedChannel).arg(channel).arg(name);
}

bool SamePort(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) {
        return false;
    }
    const auto first = ReadPortName(a);
    const auto second = ReadPortName(b);
    const auto* x = std::get_if<PortAddress>(&first);
    const auto* y = std::get_if<PortAddress>(&second);
    if (x == nullptr || y == nullptr || x->kind != y->kind) {
        return false;
    }
    if (x->kind == PortAddress::Local) {
#ifdef Q_OS_WIN
        return PortLocation(a).compare(PortLocation(b), Qt::CaseInsensitive) == 0;
#else
        return PortLocation(a) == PortLocation(b);
#endif
    }
    return x->host.compare(y->host, Qt::CaseInsensitive) == 0 && x->tcpPort == y->tcpPort;
}

std::optional<OutputNames> OutputNamesAt(const Site& site, const QString& port,
                                         std::uint8_t address) {
    for (const SiteLine& line : site.lines) {
        if (!SamePort(line.port, port)) {
            continue;
        }
        for (const SiteMachine& machine : site.machines) {
            // A machine whose names are all empty is passed over and the search goes on, so a
            // result always holds at least one name.
            if (machine.line == line.name && machine.address == address && machine.outputs &&
                std::any_of(machine.outputs->begin(), machine.outputs->end(),
                            [](const QString& name) { return !name.isEmpty(); })) {
                return machine.outputs;
            }
        }
    }
    return std::nullopt;
}

}  // namespace cmdlookup
