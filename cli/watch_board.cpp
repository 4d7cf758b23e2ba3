#include "cli/watch_board.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "cli/monitor_texts.h"
#include "cli/options.h"
#include "site/run/output_names.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>
#endif

namespace cmdlookup::cli {

namespace {

constexpr int kRedrawMs = 100;
constexpr int kTickMs = 1000;  // the times follow the replies
constexpr qsizetype kNotesKept = 20;
constexpr qsizetype kMaxTyped = 1024;
constexpr int kDefaultColumns = 100;
constexpr int kDefaultRows = 24;

const char kRed[] = "\x1b[31m";
const char kYellow[] = "\x1b[33m";
const char kDim[] = "\x1b[2m";
const char kReset[] = "\x1b[0m";

QString Padded(const QString& text, int columns) {
    return text + QString(std::max(0, columns - Columns(text)), u' ');
}

// `text` cut to `columns`, its last character an ellipsis when something was left out.
QString Cut(const QString& text, int columns) {
    if (Columns(text) <= columns) {
        return text;
    }
    QString cut;
    int used = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        const int width = Columns(character);
        if (used + width > columns - 1) {
            break;
        }
        cut += character;
        used += width;
        i += length - 1;
    }
    return cut + QStringLiteral("…");
}

QString Clock(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QString::fromLatin1(kClockFormat));
}

QString Minute(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QString::fromLatin1(kMinuteFormat));
}

// The machines counted by what they are now: answering, silent, their last reply damaged, not
// reachable (their line's port gone), each machine in one of them at most.
struct Counts {
    int answering = 0;
    int silent = 0;
    int damaged = 0;
    int unreachable = 0;
    void add(const MachineLive& machine) {
        if (machine.unreachable) {
            ++unreachable;
        } else if (machine.silent) {
            ++silent;
        } else if (machine.lastReplyDamaged) {
            ++damaged;
        } else if (machine.state) {
            ++answering;
        }
    }
};

struct Widths {
    int line = 0;
    int name = 0;
};

Widths WidthsOf(const SiteMonitor& monitor) {
    Widths widths{Columns(Text(kBoardLine)), Columns(Text(kBoardName))};
    for (const MachineLive& machine : monitor.machines()) {
        widths.line = std::max(widths.line, Columns(machine.line));
        widths.name = std::max(widths.name, Columns(machine.name));
    }
    return widths;
}

QString HeadRow(const Widths& widths) {
    return Padded(Text(kBoardLine), widths.line) + "  " + Text(kBoardAddress) + "  " +
           Padded(Text(kBoardName), widths.name) + "  " + Text(kBoardHeads);
}

// One machine's row, cut to `columns`, in its colour: red when silent, dim when it cannot be
// reached, yellow when its last reply was damaged.
QString MachineRow(const MachineLive& machine, const Widths& widths, int columns) {
    QString row = Padded(machine.line, widths.line) + "  " + Hex(machine.address) + "    " +
                  Padded(machine.name, widths.name) + "  ";
    const std::optional<StatusReply> state = machine.currentState();
    if (state) {
        row += Text(state->lcd() ? kLampOn : kLampOff) + "    ";
        for (int channel = 0; channel < kOutputCount; ++channel) {
            const bool on = (state->outputs >> channel) & 1;
            const bool masked = (state->masks >> channel) & 1;
            row += Text(masked ? kLampMasked : on ? kLampOn : kLampOff);
        }
        row += "  " + Padded(Text(state->locked() ? kBoardLocked : kBoardUnlocked), 6) +
               Padded(Text(state->running() ? kBoardRunning : kBoardStopped), 6);
    } else {
        row += Padded(QStringLiteral("-"), 5) + Padded(QStringLiteral("--------"), 10) +
               Padded(QStringLiteral("-"), 6) + Padded(QStringLiteral("-"), 6);
    }
    row += machine.lastSeenMs ? Clock(*machine.lastSeenMs) : QStringLiteral("--:--:--");
    QStringList said;
    const char* colour = nullptr;
    if (machine.unreachable) {
        said << Text(kBoardUnreachable);
        colour = kDim;
    } else if (machine.silent) {
        said << Text(kBoardSilent).arg(Minute(*machine.silentSinceMs));
        colour = kRed;
    } else if (machine.lastReplyDamaged && machine.lastReplyMs) {
        said << Text(kBoardLastDamaged).arg(Clock(*machine.lastReplyMs));
        colour = kYellow;
    }
    if (machine.damaged > 0) {
        said << Text(kBoardDamaged).arg(machine.damaged);
    }
    QStringList named;
    for (int channel = 1; channel <= kOutputCount; ++channel) {
        if (!machine.outputNames[static_cast<std::size_t>(channel - 1)].isEmpty()) {
            named << OutputLabel(machine.outputNames, channel);
        }
    }
    if (!said.isEmpty()) {
        row += "  " + said.join(QStringLiteral("，"));
    }
    if (!named.isEmpty()) {
        row += "  " + named.join(QStringLiteral(" "));
    }
    row = Cut(row, columns);
    return colour != nullptr ? QString::fromLatin1(colour) + row + QString::fromLatin1(kReset)
                             : row;
}

QString TotalsRow(const SiteMonitor& monitor, int columns) {
    Counts counts;
    for (const MachineLive& machine : monitor.machines()) {
        counts.add(machine);
    }
    return Cut(Text(kBoardTotals)
                   .arg(monitor.lines().size())
                   .arg(monitor.machines().size())
                   .arg(counts.answering)
                   .arg(counts.silent)
                   .arg(counts.damaged)
                   .arg(counts.unreachable),
               columns);
}

QStringList GoneRows(const SiteMonitor& monitor, int columns) {
    QStringList rows;
    for (const LineLive& line : monitor.lines()) {
        if (line.goneSinceMs) {
            rows << kRed +
                        Cut(Text(kBoardPortGone)
                                .arg(line.name, Minute(*line.goneSinceMs), line.portMessage),
                            columns) +
                        kReset;
        }
    }
    return rows;
}

QString InputRow(const BoardMessages& messages, int columns) {
    const QString prompt = Text(kBoardPrompt);
    if (messages.typed.isEmpty()) {
        return prompt + kDim + Cut(Text(kBoardHint), columns - Columns(prompt) - 1) + kReset;
    }
    // The end of a long line is what is being typed: shown, its start left out.
    QString typed = messages.typed;
    while (Columns(prompt + typed) > columns - 1 && !typed.isEmpty()) {
        typed.remove(0, 1);
    }
    return prompt + typed;
}

}  // namespace

int Columns(const QString& text) {
    int columns = 0;
    for (const QChar c : text) {
        if (c.isLowSurrogate()) {
            continue;
        }
        // Symbols and lamps (U+2000..U+2BFF) take one column, as most terminals draw them.
        const bool wide = c.unicode() >= 0x1100 && (c.unicode() < 0x2000 || c.unicode() > 0x2BFF);
        columns += wide ? 2 : 1;
    }
    return columns;
}

QStringList BoardRows(const SiteMonitor& monitor, const BoardMessages& messages, int columns,
                      int rows, int* page) {
    columns = std::max(columns, 20);
    rows = std::max(rows, 4);
    const Widths widths = WidthsOf(monitor);
    QStringList top = {TotalsRow(monitor, columns), Cut(HeadRow(widths), columns)};
    const QStringList gone = GoneRows(monitor, columns);
    const int inputRows = messages.input ? 1 : 0;
    // Under the board: the answers to what was typed, the latest first to stay; at most a
    // quarter of the terminal (and no fewer than three rows, when it has them).
    const int answerRoom =
        messages.answers.isEmpty()
            ? 0
            : std::min<int>(static_cast<int>(messages.answers.size()) + 1, std::max(4, rows / 4));
    int machineRoom = rows - static_cast<int>(top.size()) - static_cast<int>(gone.size()) -
                      answerRoom - inputRows;
    const int machines = static_cast<int>(monitor.machines().size());
    int first = 0;
    int shown = machines;
    QString pageRow;
    if (machines > machineRoom) {
        const int perPage = std::max(1, machineRoom - 1);
        const int pages = (machines + perPage - 1) / perPage;
        const int asked = std::clamp(page != nullptr ? *page : 0, 0, pages - 1);
        first = asked * perPage;
        shown = std::min(perPage, machines - first);
        Counts others;
        for (int i = 0; i < machines; ++i) {
            if (i < first || i >= first + shown) {
                others.add(monitor.machines()[static_cast<std::size_t>(i)]);
            }
        }
        pageRow = Cut(Text(kBoardPage)
                          .arg(asked + 1)
                          .arg(pages)
                          .arg(others.answering)
                          .arg(others.silent)
                          .arg(others.damaged)
                          .arg(others.unreachable),
                      columns);
        if (page != nullptr) {
            *page = asked;
        }
        machineRoom = shown + 1;
    } else if (page != nullptr) {
        *page = 0;
    }
    QStringList out = top;
    for (int i = first; i < first + shown; ++i) {
        out << MachineRow(monitor.machines()[static_cast<std::size_t>(i)], widths, columns);
    }
    if (!pageRow.isEmpty()) {
        out << pageRow;
    }
    out << gone;
    // What is left: a blank row, then the latest events.
    const int spare = rows - static_cast<int>(out.size()) - answerRoom - inputRows;
    if (spare >= 2 && !messages.notes.isEmpty()) {
        out << QString();
        const qsizetype notes = std::min<qsizetype>(spare - 1, messages.notes.size());
        for (const QString& note : messages.notes.mid(messages.notes.size() - notes)) {
            out << Cut(note, columns);
        }
    }
    if (answerRoom > 0) {
        const qsizetype fit = answerRoom - 1;
        const qsizetype earlier = std::max<qsizetype>(0, messages.answers.size() - fit);
        out << Cut(earlier > 0 ? Text(kBoardEarlier).arg(earlier) : Text(kBoardAnswers), columns);
        for (const QString& answer : messages.answers.mid(earlier)) {
            out << Cut(answer, columns);
        }
    }
    while (out.size() > rows - inputRows) {
        out.removeLast();
    }
    while (out.size() < rows - inputRows) {
        out << QString();
    }
    if (messages.input) {
        out << InputRow(messages, columns);
    }
    return out;
}

QStringList BoardAll(const SiteMonitor& monitor, const BoardMessages& messages, int columns) {
    const Widths widths = WidthsOf(monitor);
    QStringList out = {TotalsRow(monitor, columns), Cut(HeadRow(widths), columns)};
    for (const MachineLive& machine : monitor.machines()) {
        out << MachineRow(machine, widths, columns);
    }
    out << GoneRows(monitor, columns);
    if (!messages.answers.isEmpty()) {
        out << QString() << Text(kBoardAnswers) << messages.answers;
    }
    return out;
}

#ifdef Q_OS_UNIX
namespace {

// The terminal as it was, for a signal that ends the program while the board holds it.
termios savedTerminal{};
bool terminalSaved = false;
termios keysTerminal{};   // the board's own: keys one by one, not echoed
bool boardHolds = false;  // the board holds the terminal (between its start and finish())
int winchPipe[2] = {-1, -1};
struct sigaction previousTerm {};
struct sigaction previousHup {};
struct sigaction previousWinch {};
struct sigaction previousTstp {};
struct sigaction previousCont {};

const char kEnter[] = "\x1b[?1049h\x1b[H\x1b[2J";
const char kLeave[] = "\x1b[?25h\x1b[?1049l";

void Restore() {
    if (terminalSaved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    }
    [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, kLeave, sizeof kLeave - 1);
}

void OnEndSignal(int signal) {
    Restore();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void OnWinch(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(winchPipe[1], &byte, 1);
}

void OnSuspend(int);

void CatchSuspend() {
    struct sigaction action {};
    action.sa_handler = OnSuspend;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
}

// Ctrl+Z: the shell gets its terminal back as it was; then the watch stops, as any job does.
void OnSuspend(int) {
    Restore();
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);
}

// Back (fg): the board takes the terminal again and is drawn at once.
void OnContinue(int) {
    if (!boardHolds) {
        return;
    }
    if (terminalSaved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &keysTerminal);
    }
    [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, kEnter, sizeof kEnter - 1);
    CatchSuspend();
    OnWinch(0);
}

}  // namespace

struct TerminalBoard::State {
    const SiteMonitor& monitor;
    std::function<void(const QString&)> act;
    BoardMessages messages;
    QTimer redraw;
    QTimer tick;
    std::unique_ptr<QSocketNotifier> keys;
    std::unique_ptr<QSocketNotifier> winch;
    QByteArray typed;   // UTF-8, as it came
    QByteArray escape;  // a key's escape sequence under way
    bool finished = false;
    int columns = kDefaultColumns;
    int rows = kDefaultRows;

    State(const SiteMonitor& m, std::function<void(const QString&)> a)
        : monitor(m), act(std::move(a)) {}

    void measure() {
        winsize size{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
            columns = size.ws_col;
            rows = size.ws_row;
        }
    }

    void draw() {
        if (finished) {
            return;
        }
        messages.typed = QString::fromUtf8(typed);
        const QStringList rowsShown = BoardRows(monitor, messages, columns, rows, &messages.page);
        // Each row written in its place and the rest of it cleared: nothing scrolls, and the
        // scrollback gets nothing.
        QString text = QStringLiteral("\x1b[?25l");
        for (qsizetype i = 0; i < rowsShown.size(); ++i) {
            text += QStringLiteral("\x1b[%1;1H").arg(i + 1) + rowsShown[i] + "\x1b[K";
        }
        if (!messages.input) {
            text += QStringLiteral("\x1b[J");
        }
        text += QStringLiteral("\x1b[?25h");
        std::fputs(text.toUtf8().constData(), stdout);
        std::fflush(stdout);
    }

    void changed() {
        if (!redraw.isActive()) {
            redraw.start(kRedrawMs);
        }
    }

    void key(char byte) {
        if (!escape.isEmpty()) {
            escape += byte;
            const bool ended = escape.size() > 2 && byte >= 0x40 && byte <= 0x7E;
            if (escape == "\x1b[5~") {
                messages.page = std::max(0, messages.page - 1);
            } else if (escape == "\x1b[6~") {
                ++messages.page;  // held within the pages there are when drawn
            }
            if (ended || escape.size() > 8 || (escape.size() == 2 && byte != '[' && byte != 'O')) {
                escape.clear();
            }
            return;
        }
        switch (byte) {
            case '\x1b':
                escape = QByteArray(1, byte);
                return;
            case '\r':
            case '\n': {
                const QString line = QString::fromUtf8(typed);
                typed.clear();
                if (!line.trimmed().isEmpty()) {
                    act(line);
                }
                return;
            }
            case '\x7f':
            case '\b':
                // One character: its continuation bytes, then its first.
                while (!typed.isEmpty() &&
                       (static_cast<unsigned char>(typed.back()) & 0xC0) == 0x80) {
                    typed.chop(1);
                }
                typed.chop(1);
                return;
            case '\x15':  // Ctrl+U: the whole line
                typed.clear();
                return;
            default:
                if (static_cast<unsigned char>(byte) >= 0x20 && typed.size() < kMaxTyped) {
                    typed += byte;
                }
        }
    }

    void readKeys() {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            keys->setEnabled(false);
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            key(chunk[i]);
        }
        draw();  // what is typed shows at once
    }
};

TerminalBoard::TerminalBoard(const SiteMonitor& monitor, std::function<void(const QString&)> act)
    : state_(std::make_unique<State>(monitor, std::move(act))) {
    State& s = *state_;
    s.measure();
    s.redraw.setSingleShot(true);
    QObject::connect(&s.redraw, &QTimer::timeout, [&s] { s.draw(); });
    s.tick.start(kTickMs);
    QObject::connect(&s.tick, &QTimer::timeout, [&s] { s.draw(); });
    if (winchPipe[0] < 0 && pipe(winchPipe) == 0) {
        fcntl(winchPipe[0], F_SETFL, O_NONBLOCK);
        fcntl(winchPipe[1], F_SETFL, O_NONBLOCK);
    }
    if (winchPipe[0] >= 0) {
        s.winch = std::make_unique<QSocketNotifier>(winchPipe[0], QSocketNotifier::Read);
        QObject::connect(s.winch.get(), &QSocketNotifier::activated, [&s] {
            char bytes[16];
            while (::read(winchPipe[0], bytes, sizeof bytes) > 0) {
            }
            s.measure();
            s.draw();
        });
        struct sigaction action {};
        action.sa_handler = OnWinch;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &action, &previousWinch);
    }
    if (isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &savedTerminal) == 0) {
        terminalSaved = true;
        keysTerminal = savedTerminal;
        // Keys one by one and not echoed (the board shows the line); Ctrl+C still interrupts.
        keysTerminal.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        keysTerminal.c_cc[VMIN] = 1;
        keysTerminal.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &keysTerminal);
        s.messages.input = true;
        std::signal(SIGTTIN, SIG_IGN);
        s.keys = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(s.keys.get(), &QSocketNotifier::activated, [&s] { s.readKeys(); });
    }
    struct sigaction end {};
    end.sa_handler = OnEndSignal;
    sigemptyset(&end.sa_mask);
    sigaction(SIGTERM, &end, &previousTerm);
    sigaction(SIGHUP, &end, &previousHup);
    sigaction(SIGTSTP, nullptr, &previousTstp);
    CatchSuspend();
    struct sigaction resume {};
    resume.sa_handler = OnContinue;
    sigemptyset(&resume.sa_mask);
    sigaction(SIGCONT, &resume, &previousCont);
    boardHolds = true;
    std::fputs(kEnter, stdout);
    s.draw();
}

TerminalBoard::~TerminalBoard() {
    finish();
    sigaction(SIGTERM, &previousTerm, nullptr);
    sigaction(SIGHUP, &previousHup, nullptr);
    sigaction(SIGWINCH, &previousWinch, nullptr);
    sigaction(SIGTSTP, &previousTstp, nullptr);
    sigaction(SIGCONT, &previousCont, nullptr);
}

bool TerminalBoard::readsKeys() const {
    return state_->messages.input;
}

void TerminalBoard::finish() {
    State& s = *state_;
    if (s.finished) {
        return;
    }
    s.finished = true;
    s.tick.stop();
    s.redraw.stop();
    s.keys.reset();
    std::fflush(stdout);
    boardHolds = false;
    Restore();
    terminalSaved = false;
    s.messages.input = false;
    std::fputs(
        (BoardAll(s.monitor, s.messages, s.columns).join(u'\n') + u'\n').toUtf8().constData(),
        stdout);
    std::fflush(stdout);
}
#else
struct TerminalBoard::State {
    const SiteMonitor& monitor;
    BoardMessages messages;
    QTimer redraw;
    bool finished = false;
    explicit State(const SiteMonitor& m) : monitor(m) {}
    void draw() {
        if (finished) {
            return;
        }
        const QStringList rows =
            BoardRows(monitor, messages, kDefaultColumns, kDefaultRows, nullptr);
        std::fputs(("\x1b[H\x1b[2J" + rows.join(u'\n')).toUtf8().constData(), stdout);
        std::fflush(stdout);
    }
    void changed() {
        if (!redraw.isActive()) {
            redraw.start(kRedrawMs);
        }
    }
};

TerminalBoard::TerminalBoard(const SiteMonitor& monitor, std::function<void(const QString&)>)
    : state_(std::make_unique<State>(monitor)) {
    state_->redraw.setSingleShot(true);
    QObject::connect(&state_->redraw, &QTimer::timeout, [this] { state_->draw(); });
    state_->draw();
}

TerminalBoard::~TerminalBoard() {
    finish();
}

bool TerminalBoard::readsKeys() const {
    return false;
}

void TerminalBoard::finish() {
    if (state_->finished) {
        return;
    }
    state_->finished = true;
    std::fputs((BoardAll(state_->monitor, state_->messages, kDefaultColumns).join(u'\n') + u'\n')
                   .toUtf8()
                   .constData(),
               stdout);
    std::fflush(stdout);
}
#endif

void TerminalBoard::changed() {
    state_->changed();
}

void TerminalBoard::note(const QString& text) {
    QStringList& notes = state_->messages.notes;
    notes << Clock(QDateTime::currentMSecsSinceEpoch()) + "  " + text;
    while (notes.size() > kNotesKept) {
        notes.removeFirst();
    }
    changed();
}

int TerminalBoard::answer(const QString& text, int id) {
    QStringList& answers = state_->messages.answers;
    if (id >= 0 && id < answers.size()) {
        answers[id] = text;
    } else {
        answers << text;
        id = static_cast<int>(answers.size() - 1);
    }
    changed();
    return id;
}

}  // namespace cmdlookup::cli
