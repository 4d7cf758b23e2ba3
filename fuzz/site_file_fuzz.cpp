// Any bytes as a site file: nothing crashes; a text that is read holds a site whose settings can
// be written (every delay 0..120), whose lines have unique names and whose machines name a known
// line and exactly one of a known profile or settings of their own, at an address 01..FF not
// shared on their line; it writes out and reads back the same. A text that is refused says why in
// one line.
#include <QByteArray>
#include <QSet>

#include "fuzz/fuzz_target.h"
#include "site/file/site_file.h"

using namespace cmdlookup;
using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const SiteRead read = SiteFromJson(text);
    if (!read.site) {
        Require(!read.error.isEmpty() && !read.error.contains(u'\n'));
        return 0;
    }
    Require(read.error.isEmpty());
    const Site& site = *read.site;
    QSet<QString> lines;
    for (const SiteLine& line : site.lines) {
        Require(!line.name.isEmpty() && !line.port.isEmpty() && !lines.contains(line.name));
        lines.insert(line.name);
    }
    for (const MachineSettings& settings : site.profiles) {
        Require(SettingsError(settings).empty() && !settings.source);
    }
    QSet<QString> places;
    for (const SiteMachine& machine : site.machines) {
        Require(lines.contains(machine.line) && machine.address != 0);
        const QString place = machine.line + u'\n' + QString::number(machine.address);
        Require(!places.contains(place));
        places.insert(place);
        Require(machine.profile.has_value() != machine.settings.has_value());
        Require(!machine.profile || site.profiles.contains(*machine.profile));
        Require(!machine.settings ||
                (SettingsError(*machine.settings).empty() && !machine.settings->source));
    }
    const SiteRead again = SiteFromJson(SiteToJson(site));
    Require(again.site && *again.site == site);
    return 0;
}
