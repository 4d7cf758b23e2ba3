// Writing settings to machines with a read-back check, on a MachineLink.
//
// For each address in turn: the interval command, 级联保存 or 非级联保存, 锁定 or 非锁定 (the
// frames of SettingsFrames), each followed by a pause once it has crossed the line, so that a
// slow machine has stored it before the next arrives; then 机器查询, and every field of the reply
// compared with what was written. A machine is called written (Matched) only when its read-back
// matched in every field. Each machine gets one result; one machine's failure does not stop the
// others. The port closing mid-batch ends it with PortLost for the machine under way and every
// one after it; cancel() ends it with Cancelled for them. The command line's write and the
// device window's "写入并校验" / "写入所选机器" use it.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>
#include <vector>

#include "device/machine_settings.h"
#include "link/machine_link.h"

namespace cmdlookup {

struct WriteResult {
    enum Outcome {
        Matched,    // written and read back the same in every field
        Differs,    // read back, and at least one field differs (see checks)
        NoReply,    // 机器查询 went unanswered: nothing is known of what the machine took
        BadCheck,   // the read-back reply's check byte failed: nothing is known either
        PortLost,   // the port closed or failed before the machine was done
        Cancelled,  // cancelled before the machine was done
    };
    int address = 0;
    Outcome outcome = Cancelled;
    std::vector<FieldCheck> checks;   // every field, when a reply was read back
    std::optional<Decoded> readBack;  // the reply to 机器查询, when there was one
    // PortLost, Cancelled: at least one of its frames had gone out to the line, so that it may
    // hold some of the settings; false when nothing was sent to it.
    bool sent = false;
    // How often the read-back was asked for: more than once when a reply came damaged.
    int tries = 1;
    // The fields that differ.
    std::vector<FieldCheck> differences() const;
};

// The result in one line, as the command line prints it and the device window lists it:
// "地址 03：已写入，读回一致", "地址 05：读回不一致：锁定 写入 锁定，读回 未锁定；…", "地址
// 07：没有回复， 未确认写入", …
QString WriteResultText(const WriteResult& result);
// The same without the address in front, for a line that names the machine its own way.
QString WriteOutcomeText(const WriteResult& result);

class SettingsWriter final : public QObject {
    Q_OBJECT

public:
    // The pause after each written frame has crossed the line: a machine that stores its
    // settings in EEPROM needs some milliseconds per byte before it takes the next frame.
    static constexpr int kDefaultPauseMs = 100;

    explicit SettingsWriter(MachineLink& link, QObject* parent = nullptr);

    void setPauseMs(int ms) { pauseMs_ = ms; }
    int pauseMs() const { return pauseMs_; }

    // Starts writing `settings` to each of `addresses` in turn (01..FF). Returns false and sends
    // nothing when a write is under way, the port is not open, there is no address, or the
    // settings cannot be written (SettingsError).
    bool start(const MachineSettings& settings, const std::vector<std::uint8_t>& addresses);
    // Ends the batch: the machine under way and those after it are Cancelled.
    void cancel();
    bool running() const { return running_; }

    // The results so far, in the order of the addresses.
    const std::vector<WriteResult>& results() const { return results_; }

signals:
    // After each machine's result: `done` of `total` machines, the last at `address`.
    void progress(int done, int total, int address);
    void machineWritten(const cmdlookup::WriteResult& result);
    void finished(bool cancelled);

private:
    void sendStep();
    void handleExchange(const Exchange& exchange);
    void handleFrameSent(const Bytes& frame);
    void handleClosed();
    void checkAborted();
    void endMachine(WriteResult result);
    void endRemaining(WriteResult::Outcome outcome);

    MachineLink& link_;
    QTimer pause_;
    int pauseMs_ = kDefaultPauseMs;
    MachineSettings settings_;
    std::vector<std::uint8_t> addresses_;
    std::size_t machine_ = 0;    // the machine under way
    std::vector<Bytes> frames_;  // its frames, 机器查询 last
    std::size_t step_ = 0;       // the frame sent or to send next
    bool sent_ = false;          // a frame of the machine under way has gone out
    Bytes request_;              // the frame whose exchange is awaited, if any
    bool running_ = false;
    std::vector<WriteResult> results_;
};

}  // namespace cmdlookup
