// A scan of the line for machines: 机器查询 to each address of a range, one at a time, each
// waiting for its reply or the timeout. A machine that is not there does not answer.
#pragma once

#include <QObject>
#include <vector>

#include "link/machine_link.h"

namespace cmdlookup {

class BusScan final : public QObject {
    Q_OBJECT

public:
    explicit BusScan(MachineLink& link, QObject* parent = nullptr);

    // Addresses from..to, both included (1..255 by default on the command line and window).
    void start(int from, int to);
    void cancel();
    bool running() const { return next_ <= to_; }

    // The replies so far, in address order; a reply whose check byte failed is kept, marked so.
    const std::vector<Decoded>& found() const { return found_; }

signals:
    void progress(int done, int total, int address);
    void machineFound(const cmdlookup::Decoded& reply);
    void finished(bool cancelled);

private:
    void handleExchange(const Exchange& exchange);
    void queryNext();

    MachineLink& link_;
    int from_ = 1;
    int to_ = 0;
    int next_ = 1;
    Bytes request_;
    std::vector<Decoded> found_;
};

}  // namespace cmdlookup
