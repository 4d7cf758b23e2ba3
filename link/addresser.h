// Giving one new machine its planned address on a MachineLink, every step checked.
//
// New machines all come with the same address, the line's stock address. For one machine:
//
//   1. Find it. While the stock address is not known, 读出机器地址 at 00: the machine must be
//      alone on the line, and exactly one clean address reply must come back; its address is
//      the stock address from then on. Once the stock address is known, 状态查询 to it instead
//      (machines already addressed stay quiet), and exactly one clean status reply must come.
//      Nothing back: 没有机器回复. Anything else (a reply whose check byte fails, bytes that are
//      no frame, a second reply or any bytes after the first within the settle time): 线上不止
//      一台机器或线路故障. Either way nothing is written.
//   2. A machine found at its planned address already is said to be so and not written.
//      (startProbe asks the planned address alone, before the technician connects anything.)
//   3. 状态查询 to the planned address: any answer means another machine has it; nothing is
//      written.
//   4. 写入机器地址 (present → planned), then a pause for the machine to store it.
//   5. Confirm: the planned address answers 状态查询 with exactly one clean reply, and the
//      present (former) address answers nothing.
//
// "More than one reply" is read from the link without changing it: every piece the link reports
// (pieceReceived: frames, and bytes that are no frame, echoes excluded) from when the request
// goes out until the settle time after its exchange ends is counted. A clean exchange is one
// Answered exchange whose reply is the only piece, with nothing more within the settle time (the
// link's reply timeout by default), or a NoReply exchange with no piece at all. Colliding replies
// arrive as bytes that are no frame (or as a frame whose check byte fails), and machines that
// answer one after another as more than one frame: both are caught.
//
// Each step ends in one line (stepDone), the whole in one result (finished). The line is reserved
// meanwhile (MachineLink::setReserved), so that the status watch sends nothing whose reply would
// count as a second one. Everything runs on the event loop.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

#include "link/machine_link.h"

namespace cmdlookup {

struct AddressResult {
    enum Outcome {
        Addressed,     // written, and confirmed at the planned address
        AlreadyThere,  // found at its planned address: nothing written
        NoMachine,     // nothing answered the search: nothing written
        LineFault,     // more than one machine, or a damaged reply: nothing written
        Taken,         // another machine answers at the planned address: nothing written
        NotTaken,      // written, but not confirmed at the planned address
        PortLost,      // the port closed or failed on the way
    };
    Outcome outcome = PortLost;
    std::uint8_t planned = 0;
    std::optional<std::uint8_t> found;  // the address the machine was found at
    // The stock address learnt by 读出机器地址 (only when it was not known before).
    std::optional<std::uint8_t> learntStock;
    bool written = false;  // 写入机器地址 was sent
};

struct AddressStep {
    QString text;  // one line: the step and its outcome
    bool ok = true;
};

class Addresser final : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultPauseMs = 100;

    explicit Addresser(MachineLink& link, QObject* parent = nullptr);

    void setPauseMs(int ms) { pauseMs_ = ms; }
    // How long after an answer further bytes are still counted; the link's timeout by default.
    void setSettleMs(int ms) { settleMs_ = ms; }

    // Starts on one machine: `planned` (01..FF), the stock address if known, and the names of
    // the machines the site knows on this line by address, to name one that holds the planned
    // address. Returns false and sends nothing when under way, the port is not open, or an
    // address is 00.
    bool start(std::uint8_t planned, std::optional<std::uint8_t> stock,
               const QMap<int, QString>& names = {});
    // Asks the planned address alone (状态查询), writing nothing: exactly one clean reply ends
    // AlreadyThere (found at the planned address), nothing NoMachine, anything else LineFault.
    // For a machine planned in a site that may have been given its address already.
    bool startProbe(std::uint8_t planned);
    bool running() const { return stage_ != Stage::Idle; }

signals:
    void stepDone(const cmdlookup::AddressStep& step);
    void finished(const cmdlookup::AddressResult& result);

private:
    enum class Stage { Idle, Probe, Find, CheckFree, Write, Pause, ConfirmPlanned, ConfirmFormer };
    // What one exchange came to, counting the pieces around it.
    enum class Heard { Nothing, One, Fault };

    void query(Stage stage, const Bytes& frame);
    void handleFrameSent(const Bytes& frame);
    void handlePiece(const Piece& piece);
    void handleExchange(const Exchange& exchange);
    void settled();
    void judge(Heard heard);
    void step(const QString& text, bool ok);
    void end(AddressResult::Outcome outcome);

    MachineLink& link_;
    QTimer settle_;
    QTimer pause_;
    int pauseMs_ = kDefaultPauseMs;
    std::optional<int> settleMs_;
    Stage stage_ = Stage::Idle;
    AddressResult result_;
    std::optional<std::uint8_t> stock_;
    QMap<int, QString> names_;
    Bytes request_;           // the frame whose exchange is awaited
    bool listening_ = false;  // counting pieces: from the request written until settled
    int pieces_ = 0;
    std::optional<Decoded> reply_;
    Exchange::Outcome outcome_ = Exchange::NoReply;
};

// The result in one line, as the command line prints it last for the machine.
QString AddressResultText(const AddressResult& result);

}  // namespace cmdlookup
