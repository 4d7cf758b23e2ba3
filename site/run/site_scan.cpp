// scan: each port a line, every address of a range asked, and a site made of the machines that
// answered; and the profiles that machines with identical settings come to share, in a scanned
// site as in a backup.
#include <algorithm>
#include <numeric>
#include <utility>

#include "settings/text_helpers.h"
#include "site/run/site_run_parts.h"

namespace cmdlookup {

namespace {

// A scanned line's name: %1 its place among the ports; a shared profile's: %1 its number.
constexpr char kScannedLineName[] = "%1号线";
constexpr char kScannedProfileName[] = "设置%1";

}  // namespace

// Machines with identical settings of their own come to share one profile (设置1, 设置2, …, a
// name the site does not use yet); a machine whose settings no other has keeps its own.
void ShareProfiles(Site& site) {
    std::vector<MachineSettings> kinds;
    std::vector<int> counts;
    const auto kindOf = [&kinds](const MachineSettings& settings) {
        return static_cast<std::size_t>(std::find(kinds.begin(), kinds.end(), settings) -
                                        kinds.begin());
    };
    for (const SiteMachine& machine : site.machines) {
        if (!machine.settings) {
            continue;
        }
        if (const std::size_t k = kindOf(*machine.settings); k < kinds.size()) {
            ++counts[k];
        } else {
            kinds.push_back(*machine.settings);
            counts.push_back(1);
        }
    }
    std::vector<QString> profileOf(kinds.size());
    int profiles = 0;
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        if (counts[k] > 1) {
            do {
                profileOf[k] = Text(kScannedProfileName).arg(++profiles);
            } while (site.profiles.contains(profileOf[k]));
            site.profiles.insert(profileOf[k], kinds[k]);
        }
    }
    for (SiteMachine& machine : site.machines) {
        if (machine.settings) {
            if (const QString& profile = profileOf[kindOf(*machine.settings)]; !profile.isEmpty()) {
                machine.profile = profile;
                machine.settings.reset();
            }
        }
    }
}

bool SiteRun::startScan(const std::vector<SiteLine>& ports, int from, int to) {
    std::vector<std::uint8_t> range;
    for (int address = from; address <= to; ++address) {
        range.push_back(static_cast<std::uint8_t>(address));
    }
    from_ = from;
    to_ = to;
    return startScan(ports, std::vector<std::vector<std::uint8_t>>(ports.size(), range));
}

bool SiteRun::startScan(const std::vector<SiteLine>& ports,
                        const std::vector<std::vector<std::uint8_t>>& addresses) {
    Site site;
    site.lines = ports;
    for (std::size_t i = 0; i < site.lines.size(); ++i) {
        site.lines[i].name = Text(kScannedLineName).arg(i + 1);
    }
    error_.clear();
    if (running_) {
        error_ = Text(kSiteRunBusy);
        return false;
    }
    if (QString error = SitePortsError(site); !error.isEmpty()) {
        error_ = error;
        return false;
    }
    if (QString error = SharedPortError(site.lines); !error.isEmpty()) {
        error_ = error;
        return false;
    }
    site_ = site;
    scanAddresses_ = addresses;
    scanAddresses_.resize(site.lines.size());
    lines_.clear();
    results_.clear();
    portErrors_.clear();
    findings_.clear();
    scannedSettings_.clear();
    cancelled_ = false;
    for (const SiteLine& line : site.lines) {
        lines_.push_back(std::make_unique<LineRun>(*this, line));
    }
    phase_ = Phase::Scan;
    startLines();
    return true;
}

void SiteRun::finishScan() {
    Site site;
    site.lines = site_.lines;
    // Line by line in the site's order, each by address, however the lines' scans ended in time.
    const auto lineIndex = [this](const QString& name) {
        return std::find_if(site_.lines.begin(), site_.lines.end(),
                            [&name](const SiteLine& line) { return line.name == name; }) -
               site_.lines.begin();
    };
    std::vector<std::size_t> order(findings_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::pair(lineIndex(findings_[a].line), findings_[a].address) <
               std::pair(lineIndex(findings_[b].line), findings_[b].address);
    });
    std::vector<ScanFinding> findings;
    std::vector<std::optional<MachineSettings>> settings;
    for (const std::size_t i : order) {
        findings.push_back(std::move(findings_[i]));
        settings.push_back(std::move(scannedSettings_[i]));
    }
    findings_ = std::move(findings);
    scannedSettings_ = std::move(settings);
    for (std::size_t i = 0; i < findings_.size(); ++i) {
        if (!scannedSettings_[i]) {
            continue;
        }
        SiteMachine machine;
        machine.line = findings_[i].line;
        machine.address = findings_[i].address;
        machine.settings = *scannedSettings_[i];
        machine.settings->source.reset();
        site.machines.push_back(machine);
    }
    ShareProfiles(site);
    scanned_ = site;
}

}  // namespace cmdlookup
