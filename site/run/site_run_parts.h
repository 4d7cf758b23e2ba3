// What the parts of the site run share (site_run.cpp, site_line.cpp, site_backup.cpp,
// site_scan.cpp): the driver of one line, and the profiles that machines with identical settings
// come to share. Not for use outside the site run.
#pragma once

#include <vector>

#include "link/bus_scan.h"
#include "link/machine_link.h"
#include "link/settings_writer.h"
#include "site/run/site_run.h"

namespace cmdlookup {

// A run started while another is under way.
inline constexpr char kSiteRunBusy[] = "已有操作在进行";

// Machines with identical settings of their own come to share one profile (设置1, 设置2, …, a
// name the site does not use yet); a machine whose settings no other has keeps its own.
void ShareProfiles(Site& site);

// One line of the site: its link, and its machines in turn.
struct SiteRun::LineRun {
    // Calls queued for later go with the line when it goes.
    QObject context;
    SiteRun& run;
    SiteLine line;
    int pauseMs = SettingsWriter::kDefaultPauseMs;
    MachineLink link;
    SettingsWriter writer{link};
    BusScan scan{link};
    std::vector<std::size_t> machines;  // indices into the site's machines
    std::vector<std::size_t> queue;     // those of the phase under way
    std::size_t next = 0;               // the one under way in `queue`
    Bytes request;
    bool done = true;
    bool open = false;
    bool foundKept = false;
    QString portError;

    LineRun(SiteRun& r, const SiteLine& l);

    // Starts the phase under way on `queue`: opens the port first when it is not open.
    void start(std::vector<std::size_t> indices);
    void openThenBegin();
    void begin();
    void step();
    SiteResult resultFor(std::size_t index) const { return run.resultFor(index); }

    // apply's first phase: the machines are read for the backup.
    bool reading() const;

    // A read (check, or apply's first phase) came back.
    void exchanged(const Exchange& exchange);

    // apply: one machine written.
    void written();
    void scanned();
    // scan: the machines it found go to the run's findings, once; `complete` when the line's
    // scan ran to its end.
    void keepFound(bool complete);

    // The port failed or closed (an empty message: closed, failed() has said why if it did).
    void fail(const QString& message);

    // Every machine not done gets `outcome` (the one under way WriteCut when some of its frames
    // had gone out); the line is done.
    void end(SiteResult::Outcome outcome);
    // apply: the writer has ended (cancelled, or its port lost) after some of the frames of the
    // machine under way had gone out.
    bool cutShort() const;
    void finishLine();
};

}  // namespace cmdlookup
